// The editor's DOS wrapper on host files: error numbers, the replacement of a file only once
// its new contents are complete, and free space in the 16-bit fields.
#include "EditorFixture.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marlune::editor::testing {
namespace {

// Drives the editor's DOS layer against real files in the private folder that EditorTest sets up,
// and reads the results back through plain host calls. A call reports through its `error`
// reference, where 0 is success. `create` yields a handle, `write` fills it, and `close` or
// `abandon` then decides whether the new contents take the name, so several tests look at the file
// on both sides of that step. Leaked handles show up in `openHandles`.
TEST(DosErrorTest, HostErrorsBecomeDosNumbers) {
    struct Case {
        int hostError;
        std::uint16_t dosError;
    };
    for (const Case& c : {Case{ENOENT, 2}, Case{ENOTDIR, 3}, Case{ENAMETOOLONG, 3}, Case{EMFILE, 4}, Case{EACCES, 5},
                          Case{EPERM, 5}, Case{EISDIR, 5}, Case{EBADF, 6}, Case{EIO, 255}, Case{EROFS, 255},
                          Case{ENOSPC, 255}})
        EXPECT_EQ(dosErrorFromErrno(c.hostError), c.dosError) << c.hostError;
}

using DosTest = EditorTest;

TEST_F(DosTest, OpenErrors) {
    std::filesystem::create_directory("DIR");
    writeFile("F.PAS", "x");
    struct Case {
        const char* name;
        std::uint16_t error;
    };
    // The host reports ENOENT both for a missing file and for a missing folder on the way to it,
    // while DOS has 2 for the first and 3 for the second, so the wrapper must tell them apart.
    // Blanks around a name are ignored: "  F.PAS  " opens F.PAS.
    for (const Case& c : {Case{"MISSING.PAS", 2}, Case{"NOSUCH/X.PAS", 3}, Case{"F.PAS/X", 3}, Case{"DIR", 5},
                          Case{"", 2}, Case{"  F.PAS  ", 0}}) {
        // Starting at 99 shows that a successful open sets the error to 0 itself.
        std::uint16_t error = 99;
        int handle = dos_->open(c.name, error);
        EXPECT_EQ(error, c.error) << "'" << c.name << "'";
        if (error == 0) dos_->close(handle, error);
    }
    EXPECT_EQ(dos_->openHandles(), 0u);
}

TEST_F(DosTest, ReadOnlyFileIsNotReplaced) {
    writeFile("F.PAS", "old");
    ::chmod("F.PAS", 0444);
    std::uint16_t error = 0;
    // Renaming over a file needs write permission on its folder, not on the file, so `create` has
    // to refuse the read-only file itself.
    dos_->create("F.PAS", error);
    EXPECT_EQ(error, doserror::accessDenied);
    EXPECT_EQ(dos_->openHandles(), 0u);
    EXPECT_EQ(readFile("F.PAS"), "old");

    // In the editor: the save fails in words and the text stays changed.
    EditorOutcome outcome = run("F.PAS", {"x", key::f1, "r"});
    EXPECT_TRUE(outcome.stoppedBySignal); // still in the menu when the keys ran out
    EXPECT_EQ(row(20), "    CAN'T CREATE THAT FILE!");
    EXPECT_EQ(message(), "DISK ERROR!!");
    EXPECT_TRUE(editor_->modified());
    EXPECT_EQ(readFile("F.PAS"), "old");
}

TEST_F(DosTest, ReplacementAppearsOnlyWhenClosed) {
    writeFile("F.PAS", "old");
    ::chmod("F.PAS", 0604);
    std::uint16_t error = 0;
    int handle = dos_->create("F.PAS", error);
    ASSERT_EQ(error, 0);
    const std::string bytes = "new text";
    EXPECT_EQ(dos_->write(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), 8, error), 8);
    EXPECT_EQ(readFile("F.PAS"), "old");
    dos_->close(handle, error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(readFile("F.PAS"), "new text");
    struct stat info {};
    ASSERT_EQ(::stat("F.PAS", &info), 0);
    // 0604 is what neither a common umask nor a private temporary file would give, so finding it
    // means the old file's mode was carried over.
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    int files = 0;
    for (const auto& item : std::filesystem::directory_iterator(".")) files += item.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1) << "a temporary file was left behind";
}

TEST_F(DosTest, AbandonedReplacementLeavesTheOldFile) {
    writeFile("F.PAS", "old");
    std::uint16_t error = 0;
    int handle = dos_->create("F.PAS", error);
    dos_->write(handle, reinterpret_cast<const std::uint8_t*>("new"), 3, error);
    dos_->abandon(handle);
    EXPECT_EQ(readFile("F.PAS"), "old");
    EXPECT_EQ(dos_->openHandles(), 0u);
}

TEST_F(DosTest, SaveThroughASymbolicLinkReplacesItsTarget) {
    writeFile("REAL.PAS", "old");
    std::filesystem::create_symlink("REAL.PAS", "LINK.PAS");
    std::uint16_t error = 0;
    // Renaming onto the link's own name would turn the link into a plain file, so the replacement
    // has to go to the place the link points to.
    int handle = dos_->create("LINK.PAS", error);
    dos_->write(handle, reinterpret_cast<const std::uint8_t*>("new"), 3, error);
    dos_->close(handle, error);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(std::filesystem::is_symlink("LINK.PAS"));
    EXPECT_EQ(readFile("REAL.PAS"), "new");
}

TEST_F(DosTest, DevicesAndPipesAreWrittenInPlaceNotReplaced) {
    // A save to something that is not a plain file (a pipe here; /dev/null or a terminal the
    // same way) writes into it: renaming a new file over it would destroy the device.
    ASSERT_EQ(::mkfifo("PIPE.TXT", 0600), 0);
    std::uint16_t error = 99;
    dos_->create("PIPE.TXT", error);
    EXPECT_NE(error, 0) << "a pipe nobody reads must not make the save wait";
    EXPECT_EQ(dos_->openHandles(), 0u);

    // The reader must be open before `create`, and O_NONBLOCK lets it open while there is no
    // writer yet.
    const int reader = ::open("PIPE.TXT", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    int handle = dos_->create("PIPE.TXT", error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(dos_->write(handle, reinterpret_cast<const std::uint8_t*>("text"), 4, error), 4);
    dos_->close(handle, error);
    EXPECT_EQ(error, 0);
    char received[8] = {};
    // The bytes stay in the pipe after the writer has closed because the reader is still open. The
    // buffer is larger than 4, so surplus bytes would show in the count.
    EXPECT_EQ(::read(reader, received, sizeof received), 4);
    EXPECT_EQ(std::string(received, 4), "text");
    ::close(reader);
    struct stat info {};
    ASSERT_EQ(::lstat("PIPE.TXT", &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(DosTest, SizeIsTheLow16Bits) {
    writeFile("BIG", std::string(70000, 'b'));
    std::uint16_t error = 0;
    int handle = dos_->open("BIG", error);
    // 70000 does not fit in 16 bits, so the result wraps to 4464.
    EXPECT_EQ(dos_->size(handle, error), 70000 - 65536);
    dos_->close(handle, error);
}

TEST_F(DosTest, FreeSpaceFitsTheFields) {
    std::uint16_t error = 0;
    FreeSpace space = dos_->freeSpace(0, "X.PAS", error);
    EXPECT_EQ(space.bytesPerSector, 512);
    EXPECT_GE(space.sectorsPerCluster, 1);
    EXPECT_LE(space.sectorsPerCluster, 128);
    // Drives count from 1 for A, with 0 for the current one, so 27 lies beyond Z. DOS answers an
    // invalid drive with FFFFh in this field.
    EXPECT_EQ(dos_->freeSpace(27, "X.PAS", error).sectorsPerCluster, 0xFFFF);
}

TEST_F(DosTest, FullFileSystemGivesAShortWriteAndKeepsTheOldFile) {
    // The mount is released when the test body ends, before TearDown deletes the folder around it.
    MountedFolder folder(folder_ / "full", "size=16k");
    if (!folder.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    writeFile("full/F.PAS", "old");
    std::uint16_t error = 0;
    int handle = dos_->create("full/F.PAS", error);
    ASSERT_EQ(error, 0);
    std::string bytes(60000, 'n');
    std::uint16_t written = dos_->write(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), 60000, error);
    EXPECT_LT(written, 60000);
    EXPECT_EQ(error, 0); // as DOS reports a full disk
    dos_->close(handle, error);
    // The short write itself gave no error, so `close` is where the incomplete file is reported
    // and the replacement is dropped.
    EXPECT_NE(error, 0);
    EXPECT_EQ(readFile("full/F.PAS"), "old");
}

TEST_F(DosTest, ReadOnlyFileSystemIsACriticalError) {
    MountedFolder folder(folder_ / "ro", "size=16k");
    if (!folder.mounted() || !folder.remountReadOnly()) GTEST_SKIP() << "cannot mount a tmpfs here";
    std::uint16_t error = 0;
    dos_->create("ro/F.PAS", error);
    EXPECT_EQ(error, doserror::critical);
    // A second DosServices keeps the printer setting away from the fixture's own `dos_`.
    DosServices printer;
    printer.setPrinterFile("ro/PRN.TXT");
    EXPECT_EQ(printer.printerStatus(error), 0);
    EXPECT_EQ(error, doserror::critical);
}

} // namespace
} // namespace marlune::editor::testing
