// Drive C:'s sandbox: DOS names map into the root folder (any drive letter, either slash, any
// case) and nothing outside it can be opened, created or deleted.
#include "pc/Sandbox.h"

#include "TestSupport.h"

#include <unistd.h>

namespace marlune::pc {
namespace {

using test::TemporaryFolder;

// Takes over the descriptor: it is read to its end and then closed, so the caller must not use it
// afterwards. A read error ends the loop just as the end of the file does, and the text gathered
// so far is returned.
std::string readDescriptor(int fd) {
    std::string text;
    char buffer[256];
    ssize_t count;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return text;
}

// Each test gets a fresh tree. The temporary folder holds secret.txt and root; root holds
// Hello.TXT, Sub/inner.txt and two symbolic links that lead out, link.txt to the secret and up to
// the temporary folder. The root lies one level down so that a name that climbs out of it lands
// where the test can look for changes.
class SandboxTest : public ::testing::Test {
protected:
    SandboxTest() {
        outside.write("secret.txt", "outside");
        std::filesystem::create_directory(outside.path() / "root");
        root = outside.path() / "root";
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before a test opens it.
        std::ofstream(root / "Hello.TXT") << "hello";
        std::filesystem::create_directory(root / "Sub");
        std::ofstream(root / "Sub" / "inner.txt") << "inner";
        std::filesystem::create_symlink(outside.path() / "secret.txt", root / "link.txt");
        std::filesystem::create_directory_symlink(outside.path(), root / "up");
    }
    TemporaryFolder outside;
    std::filesystem::path root;
};

TEST_F(SandboxTest, NamesReachFilesInsideTheRoot) {
    Sandbox sandbox(root);
    struct Case {
        const char* name;
        const char* content;
    };
    const Case cases[] = {
        {"Hello.TXT", "hello"},          // exact
        {"HELLO.TXT", "hello"},          // another case
        {"c:hello.txt", "hello"},        // a drive letter
        {"A:\\HELLO.TXT", "hello"},      // any drive letter, from the root
        {"sub\\INNER.TXT", "inner"},     // a folder, case-insensitively
        {"C:/Sub/inner.txt", "inner"},   // forward slashes
        {"sub\\..\\hello.txt", "hello"}, // ".." inside the root
        {".\\Sub\\.\\inner.txt", "inner"},
        {"hello.txt  ", "hello"},        // trailing blanks are no part of a DOS name
    };
    for (const Case& test : cases) {
        OpenResult opened = sandbox.open(test.name, OpenMode::read);
        // A failed open or a device has no descriptor to read, so these two checks end the test
        // instead of going on.
        ASSERT_EQ(opened.error, DosError::none) << test.name;
        ASSERT_EQ(opened.device, DosDevice::none) << test.name;
        EXPECT_EQ(readDescriptor(opened.fd), test.content) << test.name;
    }
}

TEST_F(SandboxTest, NothingOutsideTheRootCanBeNamed) {
    Sandbox sandbox(root);
    // As a DOS name this host path starts at the root folder, which has no such folders in it,
    // hence pathNotFound.
    const std::string outsideFile = (outside.path() / "secret.txt").string();
    struct Case {
        std::string name;
        DosError error;
    };
    const Case cases[] = {
        {"..\\secret.txt", DosError::pathNotFound},
        {"sub\\..\\..\\secret.txt", DosError::pathNotFound},
        {"\\..\\secret.txt", DosError::pathNotFound},
        {outsideFile, DosError::pathNotFound},            // an absolute host path stays inside
        {"link.txt", DosError::accessDenied},             // a link to a file outside
        {"up\\secret.txt", DosError::accessDenied},       // a link to a folder outside
        {"missing.txt", DosError::fileNotFound},
        {"nodir\\x.txt", DosError::pathNotFound},
        {"Sub", DosError::accessDenied},                  // a folder is not a file
        {"*.txt", DosError::pathNotFound},                // no wildcards in names
        {"", DosError::fileNotFound},
    };
    for (const Case& test : cases) {
        for (OpenMode mode : {OpenMode::read, OpenMode::readWrite, OpenMode::create}) {
            // Of these cases only missing.txt is skipped, because creating it would succeed. The
            // empty name has the same error code but names no file to make, so it is still tried
            // in create mode.
            if (mode == OpenMode::create && test.error == DosError::fileNotFound && !test.name.empty()) {
                continue; // creating a missing file inside the root is allowed
            }
            OpenResult opened = sandbox.open(test.name, mode);
            EXPECT_EQ(opened.error, test.error) << test.name << " mode " << static_cast<int>(mode);
            EXPECT_LT(opened.fd, 0) << test.name;
        }
        EXPECT_NE(sandbox.remove(test.name), DosError::none) << test.name;
    }
    // A create that followed one of the links would have emptied the secret, so its content is
    // checked as well as the error codes.
    EXPECT_EQ(outside.read("secret.txt"), "outside");
    // exists() follows links, so this holds only if both link.txt and its target survived the
    // calls to remove().
    EXPECT_TRUE(std::filesystem::exists(root / "link.txt"));
    // Nothing was made beside the root.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(outside.path())) {
        ++entries;
    }
    // The two entries are secret.txt and root, as the fixture made them.
    EXPECT_EQ(entries, 2);
}

TEST_F(SandboxTest, CreateEmptiesAnExistingFileFoundInAnyCase) {
    Sandbox sandbox(root);
    OpenResult created = sandbox.open("HELLO.TXT", OpenMode::create);
    ASSERT_EQ(created.error, DosError::none);
    // The new text is shorter than the old "hello", so a create that did not empty the file would
    // leave "newlo" and fail the comparison below.
    ASSERT_EQ(::write(created.fd, "new", 3), 3);
    ::close(created.fd);
    std::ifstream file(root / "Hello.TXT");
    // The extra parentheses around the first argument make this a variable; without them it would
    // be parsed as a function declaration.
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "new");
    // On a host that tells case apart, no second file HELLO.TXT may appear. On one that does not,
    // both names exist but are the same file, which equivalent() accepts.
    EXPECT_FALSE(std::filesystem::exists(root / "HELLO.TXT") && !std::filesystem::equivalent(root / "HELLO.TXT", root / "Hello.TXT"));

    // The folder is found in any case, while the new file keeps the spelling it was given: the
    // result is Sub/NEW.TXT.
    OpenResult fresh = sandbox.open("sub\\NEW.TXT", OpenMode::create);
    ASSERT_EQ(fresh.error, DosError::none);
    ::close(fresh.fd);
    EXPECT_TRUE(std::filesystem::exists(root / "Sub" / "NEW.TXT"));
}

TEST_F(SandboxTest, DeviceNamesAreRecognisedAnywhere) {
    Sandbox sandbox(root);
    struct Case {
        const char* name;
        DosDevice device;
    };
    // The folder, the extension and a trailing separator do not matter, but the rest of the name
    // must match as a whole: "con.txt" is the console and "CONSOLE.TXT" is a file. COM2 to COM4
    // and LPT2 to LPT3 act as NUL, while COM5 and LPT4 are ordinary names.
    const Case cases[] = {
        {"CON", DosDevice::console},   {"con.txt", DosDevice::console}, {"c:\\sub\\Con", DosDevice::console},
        {"PRN", DosDevice::printer},   {"lpt1", DosDevice::printer},    {"NUL", DosDevice::nul},
        {"nul.dat", DosDevice::nul},   {"AUX", DosDevice::aux},         {"COM1", DosDevice::aux},
        {"CONSOLE.TXT", DosDevice::none}, {"PRNT", DosDevice::none},
        {"CON\\", DosDevice::console}, {"con/", DosDevice::console},  {"CON\\.", DosDevice::console},
        {"lpt2", DosDevice::nul},      {"LPT3.DOC", DosDevice::nul},    {"com2", DosDevice::nul},
        {"COM3.X", DosDevice::nul},    {"sub\\com4\\", DosDevice::nul}, {"clock$", DosDevice::unavailable},
        {"CLOCK$.TXT", DosDevice::unavailable}, {"COM5", DosDevice::none}, {"LPT4", DosDevice::none},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Sandbox::deviceOf(test.name), test.device) << test.name;
    }
    OpenResult opened = sandbox.open("nul", OpenMode::write);
    EXPECT_EQ(opened.error, DosError::none);
    EXPECT_EQ(opened.device, DosDevice::nul);
    // A device opens without an error and yet without a descriptor, so a caller must look at the
    // device before it uses fd.
    EXPECT_EQ(opened.fd, -1);
    // Creating any device name, however spelt, makes no host file.
    const auto before = std::distance(std::filesystem::directory_iterator(root), std::filesystem::directory_iterator());
    for (const char* name : {"CLOCK$", "clock$.dat", "COM2", "com4.txt", "LPT2", "lpt3.", "CON\\", "AUX.", "nul\\"}) {
        OpenResult made = sandbox.open(name, OpenMode::create);
        EXPECT_EQ(made.fd, -1) << name;
        // Two outcomes are accepted because CLOCK$ is recognised but cannot be opened: it gives
        // accessDenied, where the other names give their device.
        EXPECT_TRUE(made.device != DosDevice::none || made.error == DosError::accessDenied) << name;
        EXPECT_EQ(sandbox.remove(name), DosError::accessDenied) << name;
    }
    EXPECT_EQ(sandbox.open("CLOCK$", OpenMode::read).error, DosError::accessDenied);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root), std::filesystem::directory_iterator()), before);
}

TEST_F(SandboxTest, RenameMovesOnlyRegularFilesInsideAndNeverReplaces) {
    Sandbox sandbox(root);
    // This rename has to come first, since the cases below start from MOVED.TXT.
    EXPECT_EQ(sandbox.rename("sub\\INNER.TXT", "MOVED.TXT"), DosError::none);
    EXPECT_TRUE(std::filesystem::exists(root / "MOVED.TXT"));
    EXPECT_FALSE(std::filesystem::exists(root / "Sub" / "inner.txt"));
    struct Case {
        const char* from;
        const char* to;
        DosError error;
    };
    const Case cases[] = {
        {"MISSING.TXT", "X.TXT", DosError::fileNotFound},
        {"MOVED.TXT", "..\\OUT.TXT", DosError::pathNotFound},   // above the root
        {"MOVED.TXT", "NODIR\\X.TXT", DosError::pathNotFound},
        {"MOVED.TXT", "moved.txt", DosError::accessDenied},      // itself: it exists
        {"MOVED.TXT", "CON", DosError::accessDenied},
        {"NUL", "X.TXT", DosError::accessDenied},
        {"sub", "FOLDER", DosError::accessDenied},               // folders are not renamed
        {"link.txt", "X.TXT", DosError::accessDenied},           // nor links
        {"up\\secret.txt", "X.TXT", DosError::accessDenied},     // nor files through them
        {"MOVED.TXT", "up\\X.TXT", DosError::accessDenied},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(sandbox.rename(test.from, test.to), test.error) << test.from << " -> " << test.to;
    }
    // The refused renames must leave their source in place. is_symlink() looks at the link itself,
    // so a link replaced by a copy of its target would be noticed too.
    EXPECT_TRUE(std::filesystem::exists(root / "MOVED.TXT"));
    EXPECT_TRUE(std::filesystem::is_symlink(root / "link.txt"));
    // Outside C: there are still only the secret and the root.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside.path()), std::filesystem::directory_iterator()), 2);
}

TEST_F(SandboxTest, RemoveDeletesOnlyRegularFilesInside) {
    Sandbox sandbox(root);
    EXPECT_EQ(sandbox.remove("sub\\INNER.TXT"), DosError::none);
    EXPECT_FALSE(std::filesystem::exists(root / "Sub" / "inner.txt"));
    EXPECT_EQ(sandbox.remove("sub\\inner.txt"), DosError::fileNotFound);
    // Sub is empty by now, so it is refused for being a folder and not for what it contains.
    EXPECT_EQ(sandbox.remove("sub"), DosError::accessDenied);
    EXPECT_EQ(sandbox.remove("con"), DosError::accessDenied);
}

TEST(SandboxRoot, AMissingRootIsRefused) {
    EXPECT_THROW(Sandbox("/nonexistent/folder/for/sure"), std::runtime_error);
}

} // namespace
} // namespace marlune::pc
