// The tty console in-process, on a pseudo-terminal: keys in, frames out, size, resize and the
// end of input.
#include "term/Terminal.h"
#include "VirtualTerminal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace marlune::term {
namespace {

// Drives a Terminal inside the test process over a pseudo-terminal: the test types into the master
// end, and the Terminal reads and writes the slave end. What the Terminal writes stays in the
// pseudo-terminal until collect moves it both into a raw byte log, searched for escape sequences,
// and into the emulator, asked for the visible screen. Tests therefore collect before they look at
// either. The descriptors belong to the PseudoTerminal, so it is declared before the Terminal and
// outlives it.
class PseudoTerminal {
  public:
    explicit PseudoTerminal(unsigned short columns = 80, unsigned short rows = 25) {
        winsize size{};
        size.ws_col = columns;
        size.ws_row = rows;
        if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0)
            ADD_FAILURE() << "openpty failed";
    }
    // A descriptor of -1 is skipped, which lets a test close the master early, provided it then
    // sets the field to -1.
    ~PseudoTerminal() {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
    // A copy would close the same two descriptors a second time.
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    TerminalOptions options(FullScreen fullScreen = FullScreen::Now) const {
        TerminalOptions result;
        result.fullScreen = fullScreen;
        result.inputDescriptor = slave;
        result.outputDescriptor = slave;
        result.colourDepth = ColourDepth::Ansi16;
        return result;
    }
    // A failed ASSERT returns from this helper only; the calling test goes on.
    void type(const std::string& bytes) const {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Everything written to the terminal so far, also fed into the emulator.
    void collect() {
        for (;;) {
            pollfd watched{master, POLLIN, 0};
            // Output counts as complete after 50 ms of silence, so every call costs at least that
            // wait unless poll or read ends it sooner.
            if (::poll(&watched, 1, 50) <= 0)
                return;
            char buffer[8192];
            const ssize_t count = ::read(master, buffer, sizeof buffer);
            if (count <= 0)
                return;
            output.append(buffer, static_cast<std::size_t>(count));
            screen.feed(std::string(buffer, static_cast<std::size_t>(count)));
        }
    }

    int master = -1;
    int slave = -1;
    std::string output;
    VirtualTerminal screen;
};

TEST(Terminal, KeysArriveAsKeyWords) {
    PseudoTerminal pty;
    Terminal terminal(pty.options());
    EXPECT_EQ(terminal.pollKey(std::chrono::milliseconds(0)).status, KeyStatus::Timeout);
    EXPECT_FALSE(terminal.keyWaiting());

    // One write carries three keys: a, the Ctrl-PageDown sequence and byte 0x03. The last arrives
    // as a key only if the driver does not turn it into an interrupt signal.
    pty.type("a\x1b[6;5~\x03");
    EXPECT_EQ(terminal.readKey(), 0x1E61);
    EXPECT_TRUE(terminal.keyWaiting());
    EXPECT_EQ(terminal.readKey(), key::ctrlPageDown);
    EXPECT_EQ(terminal.readKey(), ctrlKey('c'));

    pty.type("\x1b");
    EXPECT_EQ(terminal.readKey(), key::escape) << "a lone Esc is taken after the timeout";
}

TEST(Terminal, PastedKeysArriveMarkedAndTheModeFollowsRawInput) {
    PseudoTerminal pty;
    Terminal terminal(pty.options(FullScreen::OnFirstUse));
    terminal.enterRawInput();
    pty.collect();
    EXPECT_NE(pty.output.find("\x1b[?2004h"), std::string::npos) << "raw input asks for paste markers";

    // The markers ESC [200~ and ESC [201~ yield no keys themselves. The LF between them counts as
    // Enter, and b, after the end marker, is no longer marked as pasted.
    pty.type("\x1b[200~a\n\x1b[201~b");
    struct Expected {
        KeyWord key;
        bool pasted;
    };
    for (const Expected expected : {Expected{0x1E61, true}, Expected{key::enter, true},
                                    Expected{0x3062, false}}) {
        const KeyRead read = terminal.pollKey(std::chrono::seconds(5)); // a hang guard only
        ASSERT_EQ(read.status, KeyStatus::Key);
        EXPECT_EQ(read.key, expected.key);
        EXPECT_EQ(read.pasted, expected.pasted);
    }
    terminal.leaveRawInput();
    pty.collect();
    EXPECT_NE(pty.output.find("\x1b[?2004l"), std::string::npos) << "and ends them with it";
}

TEST(Terminal, LinesTypedAheadInCookedModeKeepTheirEnter) {
    PseudoTerminal pty;
    Terminal terminal(pty.options(FullScreen::OnFirstUse));
    // Nothing has been read yet, so the driver still edits the line: DEL erases b and CR becomes
    // LF, leaving "ac" and LF. The literal is split because \x7fc would be taken as a single hex
    // escape.
    pty.type("ab\x7f"
             "c\r");
    // The line has to be finished by the driver before the first readKey changes the input mode,
    // or its bytes might not be edited as a cooked line.
    pollfd line{pty.slave, POLLIN, 0};
    ASSERT_EQ(::poll(&line, 1, 5000), 1) << "the cooked line is ready to read";
    EXPECT_EQ(terminal.readKey(), 0x1E61);
    EXPECT_EQ(terminal.readKey(), 0x2E63) << "the driver already applied the erase";
    EXPECT_EQ(terminal.readKey(), key::enter) << "Enter became LF in cooked mode";
    pty.type("\n");
    EXPECT_EQ(terminal.readKey(), key::ctrlEnter) << "in raw mode LF is Ctrl-Enter";
}

TEST(Terminal, FramesReachTheTerminalAndOnlyChangesFollow) {
    PseudoTerminal pty;
    {
        Terminal terminal(pty.options());
        Screen screen;
        screen.write(0, 0, "Line 1", 0x70);
        screen.write(23, 0, "\xb1\xb1 status", 0x07);
        screen.cursor = Cursor{5, 10, true, CursorShape::Underline};
        terminal.present(screen);
        pty.collect();
        EXPECT_EQ(pty.screen.rowText(0).substr(0, 6), "Line 1");
        // Byte 0xB1 is U+2592 in code page 437, three bytes in UTF-8, so the length is 2 * 3 + 7 =
        // 13 bytes for 9 columns.
        EXPECT_EQ(pty.screen.rowText(23).substr(0, 13), "\u2592\u2592 status");
        EXPECT_EQ(pty.screen.cursor().row, 5);
        EXPECT_EQ(pty.screen.cursor().col, 10);

        // The size is noted so that only the bytes of the second frame are counted.
        const std::size_t before = pty.output.size();
        screen.write(0, 5, "2", 0x70);
        terminal.present(screen);
        pty.collect();
        EXPECT_EQ(pty.screen.rowText(0).substr(0, 6), "Line 2");
        EXPECT_LT(pty.output.size() - before, 60u) << "one changed cell is a short write";
        EXPECT_EQ(terminal.size(), (ConsoleSize{80, 25}));
    }
    // The Terminal is gone but the pseudo-terminal is not, so the bytes its destructor wrote,
    // among them the switch back from the alternate screen, can still be read.
    pty.collect();
    EXPECT_NE(pty.output.find("\x1b[?1049l"), std::string::npos)
        << "the destructor gives the screen back";
}

TEST(Terminal, ResizeIsReportedAndRedrawn) {
    PseudoTerminal pty;
    Terminal terminal(pty.options());
    Screen screen;
    screen.write(2, 0, "visible", 0x07);
    terminal.present(screen);
    pty.collect();
    const std::size_t before = pty.output.size();

    winsize size{};
    size.ws_col = 120;
    size.ws_row = 40;
    ::ioctl(pty.master, TIOCSWINSZ, &size);
    // raise returns only after a handler has run, so the next poll can already act on the new
    // size.
    std::raise(SIGWINCH); // the test process is not in the terminal's session
    EXPECT_EQ(terminal.pollKey(std::chrono::milliseconds(0)).status, KeyStatus::Timeout);
    EXPECT_TRUE(terminal.takeResized());
    EXPECT_FALSE(terminal.takeResized());
    EXPECT_EQ(terminal.size(), (ConsoleSize{120, 40}));
    pty.collect();
    // The search starts at the old end of the log; otherwise the first drawing of the word would
    // match.
    EXPECT_NE(pty.output.find("visible", before), std::string::npos)
        << "the last screen drawn again";
}

TEST(Terminal, ClosedInputEndsReading) {
    PseudoTerminal pty;
    Terminal terminal(pty.options());
    pty.type("z");
    EXPECT_EQ(terminal.readKey(), 0x2C7A);
    ::close(pty.master); // the terminal hangs up
    pty.master = -1;
    // After the hangup even a wait without limit has to return. readKey has no status to hand
    // back, so it throws.
    EXPECT_EQ(terminal.pollKey(Console::forever).status, KeyStatus::Exhausted);
    EXPECT_THROW(terminal.readKey(), InputExhausted);
}

TEST(Terminal, RefusalsAreClearErrors) {
    {
        // One column too few, while 30 rows are enough, so the width alone causes the refusal.
        PseudoTerminal small(79, 30);
        // The modes are read before the Terminal exists, so the later comparison covers its
        // constructor as well as the failed present.
        const termios before = [&] {
            termios modes{};
            ::tcgetattr(small.slave, &modes);
            return modes;
        }();
        Terminal lazy(small.options(FullScreen::OnFirstUse));
        EXPECT_FALSE(lazy.inFullScreen());
        try {
            // With OnFirstUse the constructor accepts the small terminal; the size is refused only
            // here, when the screen is first needed.
            lazy.present(Screen());
            ADD_FAILURE() << "a 79-column terminal was accepted";
        } catch (const TerminalError& error) {
            EXPECT_STREQ(error.what(),
                         "the terminal is 79x30; it must be at least 80 columns by 25 rows");
        }
        termios after{};
        ::tcgetattr(small.slave, &after);
        EXPECT_EQ(after.c_lflag, before.c_lflag) << "a refused terminal is left as it was";

        // This one has the default 80x25, so its size is no reason to refuse it; lazy still
        // exists, even though its present failed.
        PseudoTerminal other;
        EXPECT_THROW(Terminal second(other.options()), TerminalError)
            << "only one terminal at a time";
    }
    // The device opens for reading and writing but is not a tty. lazy ended with the block above,
    // so it cannot be the cause of this refusal.
    const int file = ::open("/dev/null", O_RDWR);
    ASSERT_GE(file, 0);
    TerminalOptions options;
    options.inputDescriptor = file;
    options.outputDescriptor = file;
    EXPECT_THROW(Terminal notATerminal(options), TerminalError);
    EXPECT_FALSE(Terminal::available(file, file));
    ::close(file);
}

} // namespace
} // namespace marlune::term
