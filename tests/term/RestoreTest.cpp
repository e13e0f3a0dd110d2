// The terminal is restored on every way out: a small full-screen program runs in a
// pseudo-terminal and ends normally, by exit, by exception, by abort and by signals; the
// terminal modes afterwards must equal those before, and the screen set-up must be undone.
#include "VirtualTerminal.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Each test starts the probe program on the slave side of a pseudo-terminal and plays the user
// from the master side: it types keys, sends signals, changes the window size and reads what comes
// back. The bytes read go both into a raw log, searched for escape sequences, and into an emulated
// screen, searched for visible text. Tests first wait for the probe's text, then note the log's
// length as a mark, so that later searches see only what an action caused. The end of the process
// is collected before the final modes and output are judged.
constexpr const char* leaveAlternateScreen = "\x1b[?1049l";
// In these sequences a final h switches a terminal mode on and a final l switches it off.
constexpr const char* enterAlternateScreen = "\x1b[?1049h";
constexpr const char* showCursor = "\x1b[?25h";
constexpr const char* enterBracketedPaste = "\x1b[?2004h";
constexpr const char* leaveBracketedPaste = "\x1b[?2004l";

// Compares the fields one by one instead of the structs' bytes, which may include padding. Line
// speeds and control characters other than VMIN, VTIME and VINTR do not take part.
bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
           a.c_cc[VTIME] == b.c_cc[VTIME] && a.c_cc[VINTR] == b.c_cc[VINTR];
}

// Owns the pseudo-terminal pair and the child process. The parent keeps its own slave descriptor
// open for the whole test, so the modes can still be read after the child has ended.
class Probe {
  public:
    explicit Probe(const char* mode = "full", unsigned short columns = 80,
                   unsigned short rows = 25) {
        winsize size{};
        size.ws_col = columns;
        size.ws_row = rows;
        // A constructor cannot use gtest's ASSERT macros, so the failure is recorded and pid_
        // stays -1, which tells the destructor that there is no child.
        if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
            ADD_FAILURE() << "openpty failed: " << std::strerror(errno);
            return;
        }
        ::tcgetattr(slave_, &before);
        // The modes were saved before this fork, so `before` cannot already hold changes made by
        // the probe.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0); // its own process group, so that a stop signal really stops it
            // SIGABRT and SIGQUIT dump core by default; the limit of 0 keeps the tests from
            // leaving core files behind.
            rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::dup2(slave_, 0);
            ::dup2(slave_, 1);
            ::dup2(slave_, 2);
            ::close(master_);
            ::close(slave_);
            ::setenv("TERM", "xterm", 1);
            ::execl(TERMINAL_PROBE_PATH, TERMINAL_PROBE_PATH, mode, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Probe() {
        // A test that stops early at an ASSERT leaves its child running or stopped; SIGKILL ends
        // it in both states. The check on pid_ matters because kill with -1 addresses every
        // process the user may signal, and a reaped pid may already belong to another process.
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            ::close(master_);
        if (slave_ >= 0)
            ::close(slave_);
    }
    // A copy would kill the same child and close the same descriptors a second time.
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // Reads the program's output until `text` appears after position `from` (or 10 s pass,
    // a safety net against a hang, not a time being tested).
    bool waitFor(const std::string& text, std::size_t from = 0) {
        // Searches the raw bytes, so escape sequences can be found too, but a text matches only if
        // the program sent it in one unbroken piece.
        return waitUntil([&] { return output.find(text, from) != std::string::npos; });
    }
    // Reads until a row of the emulated screen holds `text` at its start.
    bool waitForRow(int row, const std::string& text) {
        // Looks at the resulting screen, so it does not matter in which pieces or order the
        // program sent the characters.
        return waitUntil([&] { return screen.rowText(row).starts_with(text); });
    }
    // Tests the condition before reading, so output that has already arrived counts without any
    // wait. The steady clock keeps the limit independent of changes to the system time.
    template <typename Condition> bool waitUntil(Condition condition) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            readAvailable(50);
        }
        return true;
    }
    // Does at most one read of up to 4096 bytes and returns quietly on timeout or error; callers
    // loop. The same bytes go to `output` and `screen`, which keeps the two in step.
    void readAvailable(int waitMilliseconds) {
        pollfd watched{master_, POLLIN, 0};
        if (::poll(&watched, 1, waitMilliseconds) <= 0)
            return;
        char buffer[4096];
        const ssize_t count = ::read(master_, buffer, sizeof buffer);
        if (count <= 0)
            return;
        output.append(buffer, static_cast<std::size_t>(count));
        screen.feed(std::string(buffer, static_cast<std::size_t>(count)));
    }
    // Runs all ten rounds even when nothing comes, so a silent terminal costs about 10 x 20 = 200
    // ms.
    void drain() {
        for (int round = 0; round < 10; ++round)
            readAvailable(20);
    }
    // Bytes written to the master reach the program as keyboard input. A failed ASSERT here leaves
    // only this method, not the calling test.
    void type(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    termios modes() const {
        termios now{};
        ::tcgetattr(slave_, &now);
        return now;
    }
    // All three flags must be off: a single one left on makes the result non-zero.
    bool raw() const { return (modes().c_lflag & (ICANON | ECHO | ISIG)) == 0; }
    void signal(int signalNumber) { ::kill(pid_, signalNumber); }
    // With WUNTRACED the call also returns when the child merely stops. It then still exists, so
    // reaped_ stays false and the destructor will kill it. The drain afterwards collects what the
    // program wrote on its way out, so callers can search `output` at once.
    int waitStatus(int options = 0) {
        int status = 0;
        ::waitpid(pid_, &status, options);
        if (!(options & WUNTRACED) || !WIFSTOPPED(status))
            reaped_ = true;
        drain();
        return status;
    }
    // The size is set before the signal, so the program finds the new size when it reacts. The
    // emulated `screen` is not resized.
    void resize(unsigned short columns, unsigned short rows) {
        winsize size{};
        size.ws_col = columns;
        size.ws_row = rows;
        ::ioctl(master_, TIOCSWINSZ, &size);
        signal(SIGWINCH); // the probe is not in the terminal's session, so send it ourselves
    }

    termios before{};
    std::string output;                    // everything the program wrote
    marlune::term::VirtualTerminal screen; // and what it looks like

  private:
    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// signalNumber decides whether `keys` is used, and expectedSignal whether expectedExitCode is. The
// two are independent: "terminate" is started by typing "a" yet ends by SIGABRT.
struct WayOut {
    const char* name;
    int signalNumber;     // sent to the program, or 0
    const char* keys;     // typed, when no signal
    int expectedSignal;   // the program ends by this signal, or 0
    int expectedExitCode; // else by this exit code
};

// googletest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const WayOut& wayOut, std::ostream* out) {
    *out << wayOut.name;
}

class RestoreOnExit : public ::testing::TestWithParam<WayOut> {};

TEST_P(RestoreOnExit, ModesAndScreenAreRestored) {
    const WayOut& wayOut = GetParam();
    Probe probe;
    ASSERT_TRUE(probe.waitFor("PROBE READY")) << probe.output;
    ASSERT_TRUE(probe.raw()) << "the program runs in raw mode";
    EXPECT_FALSE(sameModes(probe.modes(), probe.before));
    EXPECT_NE(probe.output.find(enterBracketedPaste), std::string::npos) << "paste mode asked for";
    // The undoing sequences must come after this point; the set-up output before it does not
    // count.
    const std::size_t mark = probe.output.size();

    if (wayOut.signalNumber != 0)
        probe.signal(wayOut.signalNumber);
    else
        probe.type(wayOut.keys);
    const int status = probe.waitStatus();

    // For a signal case the program must really die of that signal after restoring, not turn it
    // into an exit code: SIGTERM has to show as WTERMSIG 15, while "x" has to show as exit code 3.
    if (wayOut.expectedSignal != 0) {
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), wayOut.expectedSignal);
    } else {
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), wayOut.expectedExitCode);
    }
    EXPECT_TRUE(sameModes(probe.modes(), probe.before)) << "terminal modes restored";
    const std::string after = probe.output.substr(mark);
    EXPECT_NE(after.find(leaveAlternateScreen), std::string::npos) << "normal screen back";
    EXPECT_NE(after.find(showCursor), std::string::npos) << "cursor shown again";
    EXPECT_NE(after.find(leaveBracketedPaste), std::string::npos) << "paste mode ended";
}

INSTANTIATE_TEST_SUITE_P(WaysOut, RestoreOnExit,
                         ::testing::Values(WayOut{"normal return", 0, "q", 0, 0},
                                           WayOut{"std::exit", 0, "x", 0, 3},
                                           WayOut{"exception", 0, "e", 0, 4},
                                           WayOut{"terminate", 0, "a", SIGABRT, 0},
                                           WayOut{"SIGINT", SIGINT, "", SIGINT, 0},
                                           WayOut{"SIGTERM", SIGTERM, "", SIGTERM, 0},
                                           WayOut{"SIGHUP", SIGHUP, "", SIGHUP, 0},
                                           WayOut{"SIGQUIT", SIGQUIT, "", SIGQUIT, 0}),
                         [](const ::testing::TestParamInfo<WayOut>& info) {
                             // googletest does not accept blanks or colons in test names, so
                             // "std::exit" becomes "stdexit". The shortened names must stay
                             // different from each other.
                             std::string name;
                             for (const char character : std::string(info.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(character)))
                                     name += character;
                             return name;
                         });

// Each key waits for its echo before the next is typed, and each expected word differs from the
// one before, so a row left by the previous key cannot satisfy the wait.
TEST(Restore, KeysArriveDecodedAndCtrlCIsAnOrdinaryKey) {
    Probe probe;
    ASSERT_TRUE(probe.waitFor("PROBE READY"));
    probe.type("\x03");
    EXPECT_TRUE(probe.waitForRow(1, "KEY 2E03")) << "Ctrl-C arrives as its key word, no signal";
    // The sequence xterm sends for Ctrl with the left arrow: six bytes that must arrive as one
    // key.
    probe.type("\x1b[1;5D");
    EXPECT_TRUE(probe.waitForRow(1, "KEY 7300"));
    probe.type("\x1b");
    EXPECT_TRUE(probe.waitForRow(1, "KEY 011B")) << "a lone Esc is delivered after the timeout";
    // The two UTF-8 bytes of é must give one key word; its low byte 82 is é in code page 437.
    probe.type("\xc3\xa9");
    EXPECT_TRUE(probe.waitForRow(1, "KEY 0082"));
    probe.type("\r");
    EXPECT_TRUE(probe.waitForRow(1, "KEY 1C0D")) << "Enter is CR, not translated to LF";
    probe.type("q");
    const int status = probe.waitStatus();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Restore, StopRestoresAndContinueTakesTheTerminalBack) {
    Probe probe;
    ASSERT_TRUE(probe.waitFor("PROBE READY"));
    std::size_t mark = probe.output.size();
    probe.signal(SIGTSTP);
    // Without WUNTRACED this would block, since the program is stopped and not ended.
    const int stopped = probe.waitStatus(WUNTRACED);
    ASSERT_TRUE(WIFSTOPPED(stopped)) << "status " << stopped;
    EXPECT_TRUE(sameModes(probe.modes(), probe.before)) << "modes restored while stopped";
    EXPECT_NE(probe.output.find(leaveAlternateScreen, mark), std::string::npos);
    EXPECT_NE(probe.output.find(leaveBracketedPaste, mark), std::string::npos);

    // Moved forward so that the first "PROBE READY" cannot be taken for the redraw.
    mark = probe.output.size();
    probe.signal(SIGCONT);
    ASSERT_TRUE(probe.waitFor("PROBE READY", mark)) << "the screen is drawn again after continuing";
    EXPECT_NE(probe.output.find(enterAlternateScreen, mark), std::string::npos);
    EXPECT_NE(probe.output.find(enterBracketedPaste, mark), std::string::npos);
    EXPECT_TRUE(probe.raw());
    // Shows that input works again after continuing: 7A is the ASCII code of z.
    probe.type("z");
    EXPECT_TRUE(probe.waitForRow(1, "KEY 2C7A"));
    probe.type("q");
    const int status = probe.waitStatus();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(sameModes(probe.modes(), probe.before));
}

TEST(Restore, ResizeRedrawsAndATooSmallWindowGetsAMessage) {
    Probe probe;
    ASSERT_TRUE(probe.waitFor("PROBE READY"));
    std::size_t mark = probe.output.size();
    probe.resize(60, 20);
    // "rows." is the last word of the notice, so waiting for it lets the words before it arrive
    // too.
    EXPECT_TRUE(probe.waitFor("rows.", mark));
    // The notice is broken at blanks to fit the narrow window: seen in a terminal of its size,
    // every word of it is there.
    marlune::term::VirtualTerminal narrow(20, 60);
    narrow.feed("\x1b[?7l"); // line wrap off, as in the full screen
    // Only output after the mark is replayed; what came earlier was drawn for 80 columns.
    narrow.feed(probe.output.substr(mark));
    std::string shown;
    for (int row = 0; row < 20; ++row) {
        std::string text = narrow.rowText(row);
        // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole row is
        // erased and then skipped. Joining the others with one blank makes the result independent
        // of where the notice was broken.
        text.erase(text.find_last_not_of(' ') + 1);
        if (!text.empty())
            shown += (shown.empty() ? "" : " ") + text;
    }
    EXPECT_EQ(shown, "The terminal is 60x20: make it at least 80 columns by 25 rows.");
    mark = probe.output.size();
    probe.resize(100, 30);
    EXPECT_TRUE(probe.waitFor("PROBE READY", mark))
        << "full redraw once the window is large enough";
    probe.type("q");
    probe.waitStatus();
    EXPECT_TRUE(sameModes(probe.modes(), probe.before));
}

TEST(Restore, TooSmallTerminalIsRefusedAndLeftAlone) {
    // One column short of the required 80, with just enough rows.
    Probe probe("full", 79, 25);
    ASSERT_TRUE(probe.waitFor("probe:"));
    const int status = probe.waitStatus();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(probe.output.find("the terminal is 79x25; it must be at least 80 columns by 25 rows"),
              std::string::npos)
        << probe.output;
    // The refusal must come before the screen is touched, so not even the entering sequence may
    // appear.
    EXPECT_EQ(probe.output.find(enterAlternateScreen), std::string::npos);
    EXPECT_TRUE(sameModes(probe.modes(), probe.before));
}

TEST(Restore, StreamModeTakesTheScreenLateAndKeepsTheLastScreen) {
    Probe probe("stream");
    ASSERT_TRUE(probe.waitFor("STREAM LINE"));
    EXPECT_EQ(probe.output.find(enterAlternateScreen), std::string::npos)
        << "no full screen before it is needed";
    // The probe writes a bare "\n"; the added "\r" comes from the terminal's own output
    // processing, which must therefore still be on.
    ASSERT_TRUE(probe.waitFor("STREAM LINE\r\n")) << "output processing stays as it was";
    probe.type("g");
    // The "g" is used up as the first key, 67 being its ASCII code, and only then is the full
    // screen drawn.
    ASSERT_TRUE(probe.waitFor("FIRST 2267"));
    EXPECT_LT(probe.output.find("STREAM LINE"), probe.output.find(enterAlternateScreen));
    const std::size_t mark = probe.output.size();
    probe.type("q");
    const int status = probe.waitStatus();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Text found after this position was written to the normal screen, so the copy shown earlier
    // on the alternate screen cannot satisfy the checks below.
    const std::size_t leave = probe.output.find(leaveAlternateScreen, mark);
    ASSERT_NE(leave, std::string::npos);
    EXPECT_NE(probe.output.find("PROBE READY", leave), std::string::npos)
        << "the last screen stays visible";
    EXPECT_NE(probe.output.find("FIRST 2267", leave), std::string::npos);
    EXPECT_TRUE(sameModes(probe.modes(), probe.before));
}

} // namespace
