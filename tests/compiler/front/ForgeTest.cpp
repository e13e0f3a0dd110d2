// The forge executable: banner and messages on standard error, the image on standard output or
// into a named file, exit codes 0, 3, 5 and 2, --help and --version, and the hand-off record.
#include "TestSupport.h"

#include "common/Handoff.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of this array to the program. forge() copies it to build the
// child's environment.
extern char** environ;

namespace marlune::compiler::test {
namespace {

namespace fs = std::filesystem;

// sizeLimited: a file under a file-size limit (ulimit -f) of 1 KiB, smaller than any image.
enum class Output { file, full, closed, terminal, sizeLimited };

// What one run of the executable left behind. An exitCode of -1 means no child was started, since
// an exit status read with WEXITSTATUS lies between 0 and 255.
struct ForgeRun {
    int exitCode = -1;
    std::string standardOutput;
    std::string standardError;
};

// Reads the bytes unchanged, so carriage returns and image bytes survive the comparison. A file
// that cannot be opened gives an empty string, which forge() relies on when standard output went
// somewhere other than out.com.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the real executable as a child process in a folder of its own per test. forge() does the
// running, and the hand-off helpers look at the record the child leaves under the private runtime
// folder.
class ForgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array, and
        // folder_ may take its value only after the call.
        char pattern[] = "/tmp/forge-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        runtimeDir_ = folder_ / "xdg";
        // Just the runtime folder is made here. The marlune folder and the record below it stay
        // absent until something stores one, so a test can prove that nothing was stored by
        // checking that handoffPath() does not exist.
        fs::create_directories(runtimeDir_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path handoffPath() const { return runtimeDir_ / "marlune" / "handoff"; }

    // Writes the source to a file, starts forge with that file as standard input and the wanted
    // kind of standard output, waits for its end and collects the exit code and both streams. The
    // source is also present as source.pas, so a test can name it on the command line.
    ForgeRun forge(const std::string& source, const std::vector<std::string>& arguments = {},
                   Output output = Output::file, const fs::path& runtimeDir = {}) {
        const fs::path input = folder_ / "source.pas";
        const fs::path out = folder_ / "out.com";
        const fs::path err = folder_ / "err.txt";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the child opens it.
        std::ofstream(input, std::ios::binary) << source;
        // A test may call forge() several times. Without the removal, a run whose standard output
        // is not out.com would report the image of the run before it.
        fs::remove(out);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
        if (output == Output::file || output == Output::sizeLimited) {
            posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        } else if (output == Output::terminal) {
            // The master side of a pseudo-terminal; the child gets the slave side. The slave can
            // be opened only after grantpt and unlockpt, and O_NOCTTY keeps it from becoming a
            // controlling terminal.
            terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY);
            EXPECT_GE(terminal_, 0);
            EXPECT_EQ(::grantpt(terminal_), 0);
            EXPECT_EQ(::unlockpt(terminal_), 0);
            posix_spawn_file_actions_addopen(&actions, 1, ::ptsname(terminal_), O_WRONLY | O_NOCTTY, 0);
        } else if (output == Output::full) {
            // Opening this Linux device succeeds and writing to it fails with "no space left", so
            // the failure comes at the write and not at the start.
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
        } else {
            posix_spawn_file_actions_addclose(&actions, 1);
        }
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);

        // The inherited XDG_RUNTIME_DIR is dropped before the test's own is added. With two
        // entries of one name, it would be open which of them the child sees, and it could reach
        // the user's real record.
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::string_view(*entry).starts_with("XDG_RUNTIME_DIR=")) {
                continue;
            }
            environment.emplace_back(*entry);
        }
        environment.push_back("XDG_RUNTIME_DIR=" +
                              (runtimeDir.empty() ? runtimeDir_ : runtimeDir).string());
        // These pointers lead into the strings of environment, so that vector has to be complete
        // before they are taken and must stay alive until the spawn. The same holds for argv and
        // argumentText below.
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::vector<std::string> argumentText{FORGE_PATH};
        argumentText.insert(argumentText.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : argumentText) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);

        pid_t child = 0;
        ForgeRun run;
        // The limit is inherited by the child; this process writes nothing until it is lifted.
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        if (output == Output::sizeLimited) {
            rlimit limited = saved;
            // Only the soft limit is lowered. The hard limit stays as it was, so the old value can
            // be set again without privileges.
            limited.rlim_cur = 1024;
            ::setrlimit(RLIMIT_FSIZE, &limited);
        }
        const int spawned =
            posix_spawn(&child, FORGE_PATH, &actions, nullptr, argv.data(), envp.data());
        ::setrlimit(RLIMIT_FSIZE, &saved);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        // Without a child there is nothing to wait for, and waitpid must not be given the 0 still
        // in child: it would then wait for a process of the same group.
        if (spawned != 0) {
            return run;
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        // Passing the size limit raises SIGXFSZ, whose default action kills the process. This
        // check therefore also shows that forge ends by itself in that case; WEXITSTATUS has a
        // meaning only after a normal exit.
        EXPECT_TRUE(WIFEXITED(status));
        run.exitCode = WEXITSTATUS(status);
        run.standardOutput = readFile(out);
        run.standardError = readFile(err);
        // The master side stays open until the child has ended, so its standard output is a
        // working terminal for the whole run.
        if (terminal_ >= 0) {
            ::close(terminal_);
            terminal_ = -1;
        }
        return run;
    }

    // A record left by someone else: bytes 7 to 15 must survive every compile.
    void seedHandoff() {
        // The pattern gives byte 0 the value A0h and byte 7 the value A7h. None is zero, so a
        // cleared byte can be told from an untouched one.
        HandoffBlock block;
        for (std::size_t i = 0; i < block.bytes.size(); ++i) {
            block.bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
        }
        std::string error;
        // A failed ASSERT leaves just this helper; the test that called it goes on and reports the
        // failure.
        ASSERT_TRUE(HandoffStore(handoffPath()).store(block, error)) << error;
    }

    HandoffBlock storedHandoff() const { return HandoffStore(handoffPath()).load(); }

    // Bytes 0 to 6 are the part a compile rewrites, so the comparison starts at 7 and expects the
    // values of seedHandoff(), which has to run first.
    void expectTailPreserved() const {
        const HandoffBlock block = storedHandoff();
        for (std::size_t i = 7; i < block.bytes.size(); ++i) {
            EXPECT_EQ(block.bytes[i], 0xA0 + i) << "byte " << i;
        }
    }

    fs::path source() const { return folder_ / "source.pas"; }

    fs::path folder_;
    fs::path runtimeDir_;
    int terminal_ = -1;
};

const std::string goodSource = dosText("PROGRAM hello;\nBEGIN\nWRITELN('hello')\nEND.\n");
const std::string badSource = dosText("PROGRAM hello;\nBEGIN\n  WRITELN(x)\nEND.\n");

TEST_F(ForgeTest, SuccessfulCompileWritesTheImage) {
    seedHandoff();
    const ForgeRun run = forge(goodSource);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardError, " \r\n             Marlune-Pascal [Compiler]\r\n \r\n"
                                 "No errors found.\r\n");
    // The expected image comes from compiling the same text inside the test process, so the
    // comparison shows that the executable adds and loses no byte on the way to standard output.
    const std::vector<std::uint8_t> expected = compileRaw(goodSource).result.image;
    EXPECT_EQ(run.standardOutput, std::string(expected.begin(), expected.end()));
    const HandoffBlock block = storedHandoff();
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(block.bytes[i], 0) << "byte " << i;
    }
    expectTailPreserved();
}

TEST_F(ForgeTest, CompileErrorWritesTheRecordAndNoImage) {
    seedHandoff();
    const ForgeRun run = forge(badSource);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.standardError, " \r\n             Marlune-Pascal [Compiler]\r\n \r\n"
                                 "  error(s) in program.\r\n");
    EXPECT_TRUE(run.standardOutput.empty());
    const HandoffBlock block = storedHandoff();
    EXPECT_TRUE(block.valid());
    EXPECT_EQ(block.line(), 3);
    EXPECT_EQ(block.column(), 9); // the x, line 3's ninth character
    // The record keeps the compiler's error code plus 20: error 9, the undeclared name, is stored
    // as 29.
    EXPECT_EQ(block.errorNumber(), 9 + 20);
    expectTailPreserved();
    // The next successful compile clears the record again.
    EXPECT_EQ(forge(goodSource).exitCode, 0);
    EXPECT_FALSE(storedHandoff().valid());
    expectTailPreserved();
}

TEST_F(ForgeTest, FailedImageWriteEndsWithCode5) {
    for (const Output output : {Output::full, Output::closed, Output::sizeLimited}) {
        // Seeded anew for each kind of output. Otherwise the record cleared by one run would let
        // the next one pass without clearing anything.
        seedHandoff();
        const ForgeRun run = forge(goodSource, {}, output);
        EXPECT_EQ(run.exitCode, 5);
        EXPECT_EQ(run.standardError, " \r\n             Marlune-Pascal [Compiler]\r\n \r\n"
                                     "error writing code file; is disk full? \r\n"
                                     "compiler cannot continue.\r\n");
        // The record stays as the compiler's start left it: cleared.
        EXPECT_FALSE(storedHandoff().valid());
        expectTailPreserved();
    }
}

TEST_F(ForgeTest, HelpAndVersion) {
    const ForgeRun help = forge(goodSource, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.standardOutput.find("Usage: forge"), std::string::npos);
    EXPECT_TRUE(help.standardError.empty());
    const ForgeRun version = forge(goodSource, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
    // version text behind it open.
    EXPECT_EQ(version.standardOutput.rfind("forge (Marlune Pascal) ", 0), 0u) << version.standardOutput;
    // Neither compiles nor touches the record.
    EXPECT_FALSE(fs::exists(handoffPath()));
}

TEST_F(ForgeTest, UnstorableRecordIsToldOnceAndKeepsTheExitCode) {
    // The runtime folder is a plain file: the record's folder cannot be made.
    const fs::path blocked = folder_ / "blocked";
    std::ofstream(blocked) << "x";
    for (const auto& [source, code] : {std::pair{goodSource, 0}, std::pair{badSource, 3}}) {
        const ForgeRun run = forge(source, {}, Output::file, blocked);
        EXPECT_EQ(run.exitCode, code);
        const std::string_view text = run.standardError;
        // The second search starts one character behind the first hit, so a repeated message
        // anywhere later in the text is found.
        const std::size_t first = text.find("forge: cannot store the hand-off record");
        EXPECT_NE(first, std::string::npos) << text;
        EXPECT_EQ(text.find("forge: cannot store", first + 1), std::string::npos) << text;
    }
}

TEST_F(ForgeTest, NamedSourceWritesTheImageBesideIt) {
    // The filter's output serves as the reference: naming the source must change where the image
    // goes, not its bytes.
    const std::string filtered = forge(goodSource).standardOutput;
    ASSERT_FALSE(filtered.empty());

    ForgeRun run = forge(goodSource, {source().string()});
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput, "") << "nothing on standard output";
    EXPECT_EQ(readFile(folder_ / "source.pas.COM"), filtered);
    EXPECT_NE(run.standardError.find("No errors found."), std::string::npos);

    // The source follows "--", and -o behind it is still taken as an option. The loop below then
    // checks that no file with .forge-image in its name is left in the folder.
    run = forge(goodSource, {"--", source().string(), "-o", (folder_ / "HELLO.COM").string()});
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(readFile(folder_ / "HELLO.COM"), filtered);
    for (const auto& entry : fs::directory_iterator(folder_)) {
        EXPECT_EQ(entry.path().filename().string().find(".forge-image"), std::string::npos);
    }
}

TEST_F(ForgeTest, NamedSourceErrorIsAlsoOneLineWithTheTextAndKeepsTheLastImage) {
    // The text of error 9 from an ERR.TXT beside the source.
    std::string texts(80 * 30, ' ');
    texts.replace(80 * 29, 13, "Not declared!");
    std::ofstream(folder_ / "ERR.TXT", std::ios::binary) << texts;
    std::ofstream(folder_ / "source.pas.COM", std::ios::binary) << "the last good image";

    const ForgeRun run = forge(badSource, {source().string()});

    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.standardError.find("  error(s) in program.\r\n"), std::string::npos);
    // WRITELN(x) with two blanks before it: the x is column 11.
    EXPECT_NE(run.standardError.find(source().string() + ":3:11: error 9: Not declared!\n"),
              std::string::npos)
        << run.standardError;
    EXPECT_EQ(readFile(folder_ / "source.pas.COM"), "the last good image");
    EXPECT_EQ(storedHandoff().errorNumber(), 29);
}

TEST_F(ForgeTest, WrongCommandLinesAndSourcesThatAreNoFilesAreRefused) {
    // Opening a FIFO for reading blocks until a writer appears. forge has to refuse it before such
    // an open, or waitpid in forge() would not return.
    const fs::path fifo = folder_ / "fifo.pas";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string src = source().string();
    const fs::path link = folder_ / "link.COM";
    // The link may be made before source.pas exists, because forge() writes the source ahead of
    // starting the child. It checks that the source is recognised under a second name and not just
    // by comparing paths.
    fs::create_symlink(source(), link);
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{src, "-x"}, "the command line is forge [SOURCE [-o PROGRAM]]"},
        {{src, "-o"}, "the command line is forge [SOURCE [-o PROGRAM]]"},
        {{(folder_ / "absent.pas").string()}, "cannot read"},
        {{folder_.string()}, "is not a regular file"},
        {{fifo.string()}, "is not a regular file"},
        {{src, "-o", "/dev/null"}, "the program is written only to files"},
        {{src, "-o", src}, "is the source itself"},
        {{src, "-o", link.string()}, "is the source itself"},
    };
    for (const auto& test : cases) {
        const ForgeRun run = forge(goodSource, test.arguments);
        EXPECT_EQ(run.exitCode, 2) << test.message;
        // forge() has just written the source afresh, so a difference here comes from this very
        // run, such as an image written over its own source.
        EXPECT_EQ(readFile(source()), goodSource) << "the source is kept: " << test.message;
        EXPECT_NE(run.standardError.find(test.message), std::string::npos) << run.standardError;
        EXPECT_FALSE(fs::exists(handoffPath())) << "refused before compiling: " << test.message;
    }
}

TEST_F(ForgeTest, FilterRefusesToWriteTheImageOnATerminal) {
    const ForgeRun run = forge(goodSource, {}, Output::terminal);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.standardError.find("standard output is a terminal"), std::string::npos)
        << run.standardError;
    EXPECT_FALSE(fs::exists(handoffPath()));
}

TEST_F(ForgeTest, EmptyInputIsError0) {
    const ForgeRun run = forge("");
    EXPECT_EQ(run.exitCode, 3);
    const HandoffBlock block = storedHandoff();
    EXPECT_EQ(block.line(), 1);
    EXPECT_EQ(block.column(), 0xFFFF);
    EXPECT_EQ(block.errorNumber(), 20);
}

} // namespace
} // namespace marlune::compiler::test
