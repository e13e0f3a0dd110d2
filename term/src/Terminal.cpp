// The console on a real terminal: raw input without signals, the alternate screen, diff
// rendering in one write per frame, and restoring of the terminal on every way out.
//
// Signal handlers cannot reach an object, so the little that they need (descriptors, the
// original modes, the bytes that undo the screen set-up) lives in one process-wide record,
// filled before any handler is installed. Only one Terminal may exist at a time.
#include "term/Terminal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace marlune::term {

namespace {

// Full screen: alternate screen, no auto-wrap, cursor hidden, cleared; and the key reporting
// that tells Ctrl-Enter, Ctrl-Backspace and Esc apart (xterm modifyOtherKeys, the CSI u
// "disambiguate" mode). Terminals that know neither ignore those two requests.
constexpr char enterScreenBytes[] =
    "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[>4;1m\x1b[>1u\x1b[0m\x1b[H\x1b[2J";
constexpr char leaveScreenBytes[] = "\x1b[<u\x1b[>4m\x1b[0m\x1b[0 q\x1b[?7h\x1b[?25h\x1b[?1049l";

// Raw input: bracketed paste, so that pasted text arrives between markers and can be told from
// typing (terminals that do not know the mode ignore it).
constexpr char enterRawBytes[] = "\x1b[?2004h";
constexpr char leaveRawBytes[] = "\x1b[?2004l";

// What the signal handlers need; written only while no handler of ours is installed or with
// the signals blocked, read by the handlers.
struct SignalRecord {
    int inputDescriptor = 0;
    int outputDescriptor = 1;
    bool inputIsTerminal = false;
    termios originalModes{};
    termios rawModes{};
    volatile sig_atomic_t rawActive = 0;
    volatile sig_atomic_t screenActive = 0;
    int wakeRead = -1;
    int wakeWrite = -1;
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t continued = 0;
};

SignalRecord record;
std::atomic<bool> terminalExists{false};
Terminal::State* owner = nullptr;

void writeRaw(int descriptor, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(descriptor, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd wait{descriptor, POLLOUT, 0};
                ::poll(&wait, 1, 100);
                continue;
            }
            return; // the terminal went away: nothing more can be shown
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

void wake() {
    if (record.wakeWrite < 0)
        return;
    const char byte = 1;
    const int savedErrno = errno;
    [[maybe_unused]] const ssize_t ignored = ::write(record.wakeWrite, &byte, 1);
    errno = savedErrno;
}

// Async-signal-safe: put the terminal back as it was found.
void restoreFromSignal() {
    if (record.screenActive)
        writeRaw(record.outputDescriptor, leaveScreenBytes, sizeof leaveScreenBytes - 1);
    if (record.rawActive && record.inputIsTerminal) {
        writeRaw(record.outputDescriptor, leaveRawBytes, sizeof leaveRawBytes - 1);
        ::tcsetattr(record.inputDescriptor, TCSANOW, &record.originalModes);
    }
}

// Async-signal-safe: take the terminal over again after a stop.
void reenterFromSignal() {
    if (record.rawActive && record.inputIsTerminal) {
        ::tcsetattr(record.inputDescriptor, TCSANOW, &record.rawModes);
        writeRaw(record.outputDescriptor, enterRawBytes, sizeof enterRawBytes - 1);
    }
    if (record.screenActive)
        writeRaw(record.outputDescriptor, enterScreenBytes, sizeof enterScreenBytes - 1);
}

void onFatalSignal(int signalNumber) {
    const int savedErrno = errno;
    restoreFromSignal();
    std::signal(signalNumber, SIG_DFL);
    errno = savedErrno;
    std::raise(signalNumber); // delivered with the default action once this handler returns
}

void onStopSignal(int signalNumber) {
    const int savedErrno = errno;
    restoreFromSignal();
    struct sigaction ours {};
    sigaction(signalNumber, nullptr, &ours);
    std::signal(signalNumber, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signalNumber);
    std::raise(signalNumber);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr); // the process stops here until SIGCONT
    sigaction(signalNumber, &ours, nullptr);
    // Continued, or never stopped (the system discards the stop in an orphaned process
    // group): either way the program runs on and needs its terminal modes back.
    reenterFromSignal();
    record.continued = 1;
    wake();
    errno = savedErrno;
}

void onContinueSignal(int) {
    const int savedErrno = errno;
    reenterFromSignal();
    record.continued = 1;
    wake();
    errno = savedErrno;
}

void onResizeSignal(int) {
    record.resized = 1;
    wake();
}

ColourDepth colourDepthFromEnvironment() {
    const char* colourTerm = std::getenv("COLORTERM");
    if (colourTerm == nullptr)
        return ColourDepth::Ansi16;
    const std::string_view value(colourTerm);
    return value == "truecolor" || value == "24bit" ? ColourDepth::TrueColour : ColourDepth::Ansi16;
}

constexpr std::array<int, 5> fatalSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};

void restoreAtExit();

} // namespace

struct Terminal::State {
    TerminalOptions options;
    KeyDecoder decoder;
    Renderer renderer;
    std::deque<DecodedKey> keys;
    std::optional<Screen> lastShown; // what the program presented last, for redraws and KeepVisible
    bool rawRequested = false; // raw input asked for on its own (stays after leaving full screen)
    bool inputClosed = false;
    bool resizeReported = false;
    bool tooSmallShown = false;
    bool handlersInstalled = false;
    bool redrawPending = false;
    bool firstLook = false;      // lets a zero-timeout fill look at the input once
    std::size_t cookedBytes = 0; // bytes still to read that the cooked-mode driver handled
    std::chrono::steady_clock::time_point lastByte{};
    std::array<struct sigaction, fatalSignals.size()> savedFatal{};
    struct sigaction savedStop {
    }, savedContinue{}, savedResize{};

    ConsoleSize currentSize() const {
        winsize size{};
        if (::ioctl(options.outputDescriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
            size.ws_row > 0)
            return {size.ws_col, size.ws_row};
        return {80, 25};
    }

    void write(const std::string& bytes) {
        writeRaw(options.outputDescriptor, bytes.data(), bytes.size());
    }

    void installHandlers() {
        if (handlersInstalled)
            return;
        handlersInstalled = true;
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        for (const int signalNumber : fatalSignals)
            sigaddset(&action.sa_mask, signalNumber);
        for (std::size_t index = 0; index < fatalSignals.size(); ++index) {
            sigaction(fatalSignals[index], nullptr, &savedFatal[index]);
            if (savedFatal[index].sa_handler == SIG_IGN)
                continue; // e.g. SIGHUP under nohup stays ignored
            action.sa_handler = onFatalSignal;
            action.sa_flags = 0;
            sigaction(fatalSignals[index], &action, nullptr);
        }
        action.sa_handler = onStopSignal;
        action.sa_flags = SA_RESTART;
        sigaction(SIGTSTP, &action, &savedStop);
        action.sa_handler = onContinueSignal;
        sigaction(SIGCONT, &action, &savedContinue);
        action.sa_handler = onResizeSignal;
        sigaction(SIGWINCH, &action, &savedResize);
    }

    void removeHandlers() {
        if (!handlersInstalled)
            return;
        handlersInstalled = false;
        for (std::size_t index = 0; index < fatalSignals.size(); ++index)
            sigaction(fatalSignals[index], &savedFatal[index], nullptr);
        sigaction(SIGTSTP, &savedStop, nullptr);
        sigaction(SIGCONT, &savedContinue, nullptr);
        sigaction(SIGWINCH, &savedResize, nullptr);
    }

    void enterRaw() {
        if (record.rawActive || !record.inputIsTerminal)
            return;
        installHandlers();
        // Lines typed ahead in cooked mode have had Enter turned into LF by the terminal driver:
        // count them, so that their LFs are read as Enter and not as Ctrl-Enter.
        const tcflag_t inputFlags = record.originalModes.c_iflag;
        int queued = 0;
        if ((record.originalModes.c_lflag & ICANON) && (inputFlags & ICRNL) &&
            !(inputFlags & IGNCR) && ::ioctl(options.inputDescriptor, FIONREAD, &queued) == 0 &&
            queued > 0)
            cookedBytes = static_cast<std::size_t>(queued);
        if (::tcsetattr(options.inputDescriptor, TCSANOW, &record.rawModes) != 0)
            throw TerminalError(std::string("cannot set the terminal to raw input: ") +
                                std::strerror(errno));
        write(enterRawBytes);
        record.rawActive = 1;
    }

    void leaveRaw() {
        if (!record.rawActive)
            return;
        record.rawActive = 0;
        write(leaveRawBytes);
        ::tcsetattr(options.inputDescriptor, TCSANOW, &record.originalModes);
        decoder.endPaste(); // a paste cut short by the end of raw input does not go on later
    }

    void enterScreen() {
        if (record.screenActive)
            return;
        const ConsoleSize size = currentSize();
        if (size.columns < 80 || size.rows < 25)
            throw TerminalError("the terminal is " + std::to_string(size.columns) + "x" +
                                std::to_string(size.rows) +
                                "; it must be at least 80 columns by 25 rows");
        installHandlers();
        enterRaw();
        write(enterScreenBytes);
        record.screenActive = 1;
        renderer.invalidate();
    }

    void leaveScreen() {
        if (!record.screenActive)
            return;
        record.screenActive = 0;
        std::string bytes = leaveScreenBytes;
        if (options.lastScreen == LastScreen::KeepVisible && lastShown)
            appendLastScreen(*lastShown, bytes);
        write(bytes);
        renderer.invalidate();
        if (!rawRequested)
            leaveRaw();
    }

    // The last text screen, printed as lines on the normal screen (blank rows at the end and
    // blank cells at the end of each row left out).
    void appendLastScreen(const Screen& screen, std::string& out) const {
        auto blank = [&](int row, int column) {
            const Cell cell = screen.at(row, column);
            return (cell.character == 0x20 || cell.character == 0x00 || cell.character == 0xFF) &&
                   (cell.attribute & 0x70) == 0;
        };
        auto rowEnd = [&](int row) {
            int end = screen.columns();
            while (end > 0 && blank(row, end - 1))
                --end;
            return end;
        };
        int lastRow = Screen::rows - 1;
        while (lastRow >= 0 && rowEnd(lastRow) == 0)
            --lastRow;
        for (int row = 0; row <= lastRow; ++row) {
            renderer.appendRow(screen, row, rowEnd(row), out);
            out += "\x1b[0m\r\n";
        }
    }

    // After a resize or a continue: the last screen again, in full.
    void redrawIfPending() {
        if (!redrawPending || !record.screenActive || tooSmallShown || !lastShown)
            return;
        redrawPending = false;
        std::string bytes;
        renderer.render(*lastShown, bytes);
        if (!bytes.empty())
            write(bytes);
    }

    // Reads what has arrived (waiting up to `timeout`, -1 = forever) into `keys`.
    void fill(std::chrono::milliseconds timeout);
    void handleSignalFlags();
};

namespace {

// The notice of a window too small for the screen, broken into lines at blanks to fit the
// window's width (line wrap is off in the full screen, so a longer line would lose its end), as
// many lines as the window has rows.
std::string tooSmallNotice(ConsoleSize size) {
    const std::string text = "The terminal is " + std::to_string(size.columns) + "x" +
                             std::to_string(size.rows) +
                             ": make it at least 80 columns by 25 rows.";
    const std::size_t width = static_cast<std::size_t>(size.columns > 0 ? size.columns : 80);
    std::string bytes = "\x1b[0m\x1b[2J\x1b[?25l";
    std::size_t start = 0;
    int row = 1;
    while (start < text.size() && (row <= size.rows || row == 1)) {
        std::size_t end = text.size();
        if (end - start > width) {
            end = text.rfind(' ', start + width);
            if (end == std::string::npos || end <= start)
                end = start + width; // a word longer than the window is cut
        }
        bytes += "\x1b[" + std::to_string(row) + ";1H" + text.substr(start, end - start);
        ++row;
        start = end;
        while (start < text.size() && text[start] == ' ')
            ++start;
    }
    return bytes;
}

void restoreAtExit() {
    if (owner == nullptr)
        return;
    owner->leaveScreen();
    owner->leaveRaw();
}

} // namespace

void Terminal::State::handleSignalFlags() {
    if (!record.resized && !record.continued)
        return;
    record.resized = 0;
    record.continued = 0;
    resizeReported = true;
    redrawPending = true;
    renderer.invalidate();
    if (!record.screenActive)
        return;
    const ConsoleSize size = currentSize();
    if (size.columns < 80 || size.rows < 25) {
        write(tooSmallNotice(size));
        tooSmallShown = true;
        return;
    }
    tooSmallShown = false;
}

void Terminal::State::fill(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const bool waitForever = timeout < std::chrono::milliseconds::zero();
    const auto deadline =
        Clock::now() + (waitForever ? std::chrono::milliseconds::zero() : timeout);
    auto takeDecoded = [this] {
        while (const auto key = decoder.nextDecoded())
            keys.push_back(*key);
    };
    for (;;) {
        handleSignalFlags();
        redrawIfPending();
        takeDecoded();
        if (!keys.empty() || inputClosed)
            return;

        auto now = Clock::now();
        // A lone ESC or an unfinished sequence becomes keys once no byte followed it in time.
        if (decoder.pending() && now - lastByte >= KeyDecoder::escapeTimeout) {
            decoder.expire();
            continue;
        }
        if (!waitForever && now >= deadline && !firstLook)
            return;
        firstLook = false;

        int waitMilliseconds = -1;
        if (!waitForever)
            waitMilliseconds = static_cast<int>(std::max<std::int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()));
        if (decoder.pending()) {
            const auto escapeLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                lastByte + KeyDecoder::escapeTimeout - now);
            const int escapeWait = static_cast<int>(std::max<std::int64_t>(1, escapeLeft.count()));
            if (waitMilliseconds < 0 || waitMilliseconds > escapeWait)
                waitMilliseconds = escapeWait;
        }
        std::array<pollfd, 2> watched{
            {{options.inputDescriptor, POLLIN, 0}, {record.wakeRead, POLLIN, 0}}};
        const int ready = ::poll(watched.data(), record.wakeRead >= 0 ? 2 : 1, waitMilliseconds);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            inputClosed = true;
            return;
        }
        if (ready == 0)
            continue;
        if (watched[1].revents & POLLIN) {
            std::array<char, 64> drain{};
            while (::read(record.wakeRead, drain.data(), drain.size()) > 0) {
            }
        }
        if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            std::array<std::uint8_t, 256> bytes{};
            const ssize_t count = ::read(options.inputDescriptor, bytes.data(), bytes.size());
            if (count < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (count <= 0) { // end of input: the terminal or the pipe is gone
                decoder.expire();
                takeDecoded();
                inputClosed = true;
                return;
            }
            lastByte = Clock::now();
            for (ssize_t index = 0; index < count && cookedBytes > 0; ++index, --cookedBytes) {
                if (bytes[static_cast<std::size_t>(index)] == '\n')
                    bytes[static_cast<std::size_t>(index)] = '\r';
            }
            decoder.feed(
                std::span<const std::uint8_t>(bytes.data(), static_cast<std::size_t>(count)));
        }
    }
}

Terminal::Terminal(TerminalOptions options) {
    if (terminalExists.exchange(true))
        throw TerminalError("a terminal console is already open");
    if (!::isatty(options.outputDescriptor)) {
        terminalExists = false;
        throw TerminalError("the output is not a terminal");
    }
    state_ = std::make_unique<State>();
    state_->options = options;
    record.inputDescriptor = options.inputDescriptor;
    record.outputDescriptor = options.outputDescriptor;
    record.inputIsTerminal = ::isatty(options.inputDescriptor) != 0;
    record.rawActive = 0;
    record.screenActive = 0;
    record.resized = 0;
    record.continued = 0;
    KeyDecoderOptions decoderOptions;
    decoderOptions.flavour = flavourFromTerm(std::getenv("TERM"));
    if (record.inputIsTerminal) {
        if (::tcgetattr(options.inputDescriptor, &record.originalModes) != 0) {
            terminalExists = false;
            throw TerminalError(std::string("cannot read the terminal modes: ") +
                                std::strerror(errno));
        }
        termios raw = record.originalModes;
        raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                              ICRNL | IXON | IXOFF);
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        record.rawModes = raw;
        const auto erase = static_cast<std::uint8_t>(record.originalModes.c_cc[VERASE]);
        if (erase == 0x08 || erase == 0x7F)
            decoderOptions.backspaceByte = erase;
    }
    state_->decoder = KeyDecoder(decoderOptions);
    state_->renderer = Renderer(options.colourDepth.value_or(colourDepthFromEnvironment()));
    std::array<int, 2> pipeEnds{};
    if (::pipe(pipeEnds.data()) == 0) {
        for (const int end : pipeEnds) {
            ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
            ::fcntl(end, F_SETFD, FD_CLOEXEC);
        }
        record.wakeRead = pipeEnds[0];
        record.wakeWrite = pipeEnds[1];
    }
    owner = state_.get();
    static const bool registered = std::atexit(restoreAtExit) == 0;
    (void)registered;
    if (options.fullScreen == FullScreen::Now) {
        try {
            state_->enterScreen();
        } catch (...) {
            release();
            throw;
        }
    }
}

Terminal::~Terminal() {
    release();
}

void Terminal::release() {
    if (!state_)
        return;
    state_->leaveScreen();
    state_->leaveRaw();
    state_->removeHandlers();
    owner = nullptr;
    if (record.wakeRead >= 0)
        ::close(record.wakeRead);
    if (record.wakeWrite >= 0)
        ::close(record.wakeWrite);
    record.wakeRead = record.wakeWrite = -1;
    state_.reset();
    terminalExists = false;
}

void Terminal::enterFullScreen() {
    state_->enterScreen();
}
void Terminal::leaveFullScreen() {
    state_->leaveScreen();
}
bool Terminal::inFullScreen() const {
    return record.screenActive != 0;
}

void Terminal::enterRawInput() {
    state_->rawRequested = true;
    state_->enterRaw();
}

void Terminal::leaveRawInput() {
    state_->rawRequested = false;
    if (!record.screenActive)
        state_->leaveRaw();
}

void Terminal::present(const Screen& screen) {
    state_->enterScreen();
    state_->lastShown = screen;
    state_->handleSignalFlags();
    if (state_->tooSmallShown) {
        const ConsoleSize size = state_->currentSize();
        if (size.columns < 80 || size.rows < 25)
            return;
        state_->tooSmallShown = false;
        state_->renderer.invalidate();
    }
    state_->redrawPending = false;
    std::string bytes;
    state_->renderer.render(screen, bytes);
    if (!bytes.empty())
        state_->write(bytes);
}

void Terminal::present(const PixelFrame& frame) {
    present(Renderer::graphicsScreen(frame));
}

KeyRead Terminal::pollKey(std::chrono::milliseconds timeout) {
    if (!state_->rawRequested && !record.rawActive)
        state_->enterRaw();
    State& state = *state_;
    state.firstLook = true;
    state.fill(timeout);
    if (!state.keys.empty()) {
        const DecodedKey key = state.keys.front();
        state.keys.pop_front();
        return {KeyStatus::Key, key.key, key.pasted};
    }
    if (state.inputClosed)
        return {KeyStatus::Exhausted, 0};
    return {KeyStatus::Timeout, 0};
}

bool Terminal::keyWaiting() {
    state_->firstLook = true;
    state_->fill(std::chrono::milliseconds::zero());
    return !state_->keys.empty();
}

ConsoleSize Terminal::size() const {
    return state_->currentSize();
}

bool Terminal::takeResized() {
    state_->handleSignalFlags();
    const bool was = state_->resizeReported;
    state_->resizeReported = false;
    return was;
}

void Terminal::beep() {
    state_->write("\a");
}

int Terminal::inputDescriptor() const {
    return state_->options.inputDescriptor;
}

bool Terminal::available(int inputDescriptor, int outputDescriptor) {
    return ::isatty(inputDescriptor) != 0 && ::isatty(outputDescriptor) != 0;
}

} // namespace marlune::term
