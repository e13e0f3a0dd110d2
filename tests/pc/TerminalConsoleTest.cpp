// comrun on a real terminal (a pseudo-terminal): keys typed are read with DOS's line editing
// and echo, and a program that only writes text stays a plain stream on the terminal.
#include "TestSupport.h"

#include <chrono>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace marlune::pc {
namespace {

struct PtyRun {
    std::string output;
    int exitCode = -1;
};

struct Typing {
    std::string waitFor; // type once the output holds this (from where the last step matched)
    std::string keys;
};

// Runs comrun PROGRAM in a pseudo-terminal of 80x25, typing each step's keys once the program
// has shown the step's text, and collects everything it shows.
PtyRun runInPty(const std::string& program, const std::vector<Typing>& steps, const std::filesystem::path& folder) {
    PtyRun run;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) {
        ADD_FAILURE() << "forkpty failed";
        return run;
    }
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(126);
        }
        ::setenv("TERM", "xterm", 1);
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        ::execl(COMRUN_PATH, COMRUN_PATH, program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::size_t step = 0;
    std::size_t searchFrom = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        if (step < steps.size()) {
            std::size_t found = run.output.find(steps[step].waitFor, searchFrom);
            if (found != std::string::npos) {
                searchFrom = found + steps[step].waitFor.size();
                const std::string& keys = steps[step].keys;
                if (::write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
                    ADD_FAILURE() << "cannot type";
                }
                ++step;
            }
        }
        pollfd descriptor{master, POLLIN, 0};
        int ready = ::poll(&descriptor, 1, 100);
        if (ready > 0) {
            char buffer[4096];
            ssize_t count = ::read(master, buffer, sizeof buffer);
            if (count <= 0) {
                break; // the child closed the terminal
            }
            run.output.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ADD_FAILURE() << "comrun did not finish; it showed:\n" << run.output;
            break;
        }
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            child = -1;
            // Collect what is still on its way.
            while (::poll(&descriptor, 1, 50) > 0) {
                char buffer[4096];
                ssize_t count = ::read(master, buffer, sizeof buffer);
                if (count <= 0) {
                    break;
                }
                run.output.append(buffer, static_cast<std::size_t>(count));
            }
            break;
        }
    }
    if (child > 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(master);
    return run;
}

TEST(TerminalConsole, TypedLinesAreEditedAndEchoed) {
    test::TemporaryFolder folder;
    const std::string program = (std::filesystem::path(PC_TEST_PROGRAMS) / "lineinput.com").string();
    // The first line with a correction (DEL is the terminal's backspace), then the second.
    PtyRun run = runInPty(program, {{"> ", "ab\x7f" "c\rxyzwv\r"}}, folder.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("0002 0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\nac\r"), std::string::npos) << run.output; // the terminal may add CR to LF
    EXPECT_NE(run.output.find("0004 0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("0003 0"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("\x1B[?1049h"), std::string::npos) << "a text-only program needs no full screen";
}

TEST(TerminalConsole, AProgramThatUsesTheVideoBiosGetsTheFullScreen) {
    test::TemporaryFolder folder;
    const std::string program = (std::filesystem::path(PC_TEST_PROGRAMS) / "video.com").string();
    PtyRun run = runInPty(program, {}, folder.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("\x1B[?1049h"), std::string::npos) << run.output; // the alternate screen
    EXPECT_NE(run.output.find("\x1B[?1049l"), std::string::npos) << "the terminal was not given back";
}

TEST(TerminalConsole, CtrlCIsCtrlBreakAndReachesInt23h) {
    test::TemporaryFolder folder;
    const std::string program = (std::filesystem::path(PC_TEST_PROGRAMS) / "breaks.com").string();
    // The program's own handler counts the first Ctrl-C; the default one ends it at the second.
    PtyRun run = runInPty(program, {{"> ", "\x03x"}, {"0001 0", "\x03"}}, folder.path());
    EXPECT_EQ(run.exitCode, Machine::breakExitCode) << run.output;
    EXPECT_NE(run.output.find("^C"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("0078 0"), std::string::npos) << run.output;
}

TEST(TerminalConsole, ARunawayProgramEndsAfterThreeCtrlC) {
    test::TemporaryFolder folder;
    // print "> " / endless: jmp endless
    std::ofstream(folder.path() / "loop.com", std::ios::binary)
        << std::string("\xBA\x09\x01\xB4\x09\xCD\x21\xEB\xFE> $", 12);
    PtyRun run = runInPty("loop.com", {{"> ", "\x03\x03\x03"}}, folder.path());
    EXPECT_EQ(run.exitCode, Machine::breakExitCode) << run.output;
    // Behind twenty other keys, of which the BIOS buffer takes fifteen: the three Ctrl-C wait in
    // the host's queue and count all the same.
    PtyRun behind = runInPty("loop.com", {{"> ", "12345678901234567890\x03\x03\x03"}}, folder.path());
    EXPECT_EQ(behind.exitCode, Machine::breakExitCode) << behind.output;
}

TEST(TerminalConsole, APasteArrivesAsTypedKeysWithoutItsMarkers) {
    test::TemporaryFolder folder;
    const std::string program = (std::filesystem::path(PC_TEST_PROGRAMS) / "lineinput.com").string();
    // Pasted lines end in LF, which is Enter inside a paste; then a typed Enter ends the reads.
    PtyRun run = runInPty(program, {{"> ", "\x1b[200~ab\ncd\n\x1b[201~"}, {"0004 0", "\r"}}, folder.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("\x1b[?2004h"), std::string::npos) << "raw input asks for paste markers";
    EXPECT_NE(run.output.find("0002 0"), std::string::npos) << run.output; // "ab", as typed
    EXPECT_NE(run.output.find("\nab\r"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("200~"), std::string::npos) << "no marker reached the program";
    EXPECT_EQ(run.output.find("201~"), std::string::npos) << "no marker reached the program";
    EXPECT_NE(run.output.find("\x1b[?2004l"), std::string::npos) << "and the terminal is given back";
}

// What a terminal shows of `sent` after the pty's output processing (LF as CR LF).
std::string throughPty(const std::string& sent) {
    std::string shown;
    for (char character : sent) {
        if (character == '\n') {
            shown += '\r';
        }
        shown += character;
    }
    return shown;
}

TEST(TerminalConsole, TheTerminalShowsWhatThePcShowsAndNothingElse) {
    test::TemporaryFolder folder;
    const std::string program = (std::filesystem::path(PC_STREAM_PROGRAMS) / "stream.com").string();
    PtyRun run = runInPty(program, {}, folder.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Titles, clipboard strings, queries and mode changes show as text with the escape glyph or
    // not at all; CLS homes; the PC's characters are UTF-8; handle 2 is translated too; the
    // colours the program left set are put back at the end. Around it all the raw input that
    // comrun takes from the start asks for paste markers and ends them again.
    const std::string expected =
        "\x1B[?2004h1\r\n2\r\n3\r\n4\r\n5\r\n\x1B[2J\x1B[Htop\r\n╔═╗ café ☺⌂■\r\n"
        "←]2;owned\a←]52;c;ZWNobyBoaQ==\a\r\nq←P+q\r\n"
        "ab\x1B[1Dc      d\x1B[3;5He\x1B[2A\x1B[10Cf\x1B[11Dg\n\x1B[7Gh\r\n" +
        std::string(80, 'x') + "\r\ny\r\n\x1B[0;1;31;44mred\x1B[0K←]0;err\a\r\n\x1B[0m\x1B[?2004l";
    EXPECT_EQ(run.output, throughPty(expected));
}

TEST(TerminalConsole, TypedCharactersArriveAsPcBytesAndAreShownAsTheirGlyphs) {
    test::TemporaryFolder folder;
    const std::string program = (std::filesystem::path(PC_TEST_PROGRAMS) / "lineinput.com").string();
    // é is 82h and ╬ CEh in the PC's character set; € has no PC byte and is dropped.
    PtyRun run = runInPty(program, {{"> ", "é€╬\r\r"}}, folder.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("0002 0"), std::string::npos) << run.output; // two characters read
    EXPECT_NE(run.output.find("\né╬\r"), std::string::npos) << run.output;
}

} // namespace
} // namespace marlune::pc
