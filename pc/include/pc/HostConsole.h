// The host side of the hosted PC's console: where console input comes from (redirected bytes,
// or keys from the host terminal or a test) and where console output goes (captured in memory,
// or the host's stdout and stderr), plus the host terminal for the full-screen presentation.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace marlune::term {
class Terminal;
}

namespace marlune::pc {

enum class InputMode {
    keyboard,   // keys (BIOS key words): DOS reads lines with editing and echo
    redirected, // raw bytes: handle 0 reads them as they are, 0 bytes at their end
};

enum class OutputStream { out, error };

// What redirected input does with line ends.
enum class InputLineEnds {
    asGiven,       // every byte reaches the program as it is
    hostToDos,     // a line feed without a carriage return before it arrives as CR LF, so text
                   // written on this host reads as DOS text lines
};

// What redirected input's bytes are.
enum class InputCharacters {
    pc,   // the PC's own character bytes, passed on as they are
    utf8, // UTF-8 text (typed at a terminal, or --utf8): each character arrives as its PC byte,
          // characters the PC lacks are dropped, bytes that are not UTF-8 pass as they are
};

class HostConsole {
public:
    HostConsole();
    ~HostConsole();

    // --- Input ---
    void setInputBytes(std::string bytes);
    void setInputDescriptor(int fd, InputLineEnds lineEnds = InputLineEnds::asGiven,
                            InputCharacters characters = InputCharacters::pc);
    // Keys from the host terminal (stdin and stdout both terminals).
    void attachTerminal(std::unique_ptr<term::Terminal> terminal);
    term::Terminal* terminal() { return terminal_.get(); }
    InputMode inputMode() const { return mode_; }

    // Redirected input: the next byte, waiting for it when `wait` (a pipe); none at the end.
    std::optional<std::uint8_t> readByte();
    bool byteAvailable();
    void unreadByte(std::uint8_t byte) { peeked_ = byte; }
    bool inputEnded();

    // Keys: queued by tests or decoded from the terminal.
    void pushKey(std::uint16_t key) {
        keys_.push_back(key);
        mode_ = InputMode::keyboard;
    }
    // An answer of the console device (the cursor position report) as typed input, the way a
    // terminal answers: it never changes where input comes from. Like a terminal's input buffer
    // the queue is finite; an answer that does not fit is dropped.
    void queueReply(const std::string& text);
    static constexpr std::size_t maximumQueuedKeys = 4096;
    std::optional<std::uint16_t> takeKey();
    void pushBackKey(std::uint16_t key) { keys_.push_front(key); }
    // The program wants keys: the host terminal's raw input starts now (not before, so that
    // until then the terminal's interrupt key still stops comrun itself).
    void wantKeys();
    // Moves keys the terminal has delivered into the queue without waiting.
    void pollTerminal();
    // Waits up to `timeout` for a key; false when none came (and none can come: see keysEnded).
    bool waitForKey(std::chrono::milliseconds timeout);
    // No key is queued and none can ever arrive.
    bool keysEnded() const;
    // Ctrl-Breaks (Ctrl-C of the terminal) among the queued keys, which wait there while the
    // BIOS keyboard buffer is full.
    std::size_t breakKeysQueued() const;

    // A blocked read of the input descriptor that a signal interrupts ends as the end of the
    // input when `check` says so (the host wants the run to end).
    void setStopCheck(std::function<bool()> check) { stopCheck_ = std::move(check); }

    // --- Output ---
    void setOutputDescriptors(int out, int error);
    // The host's stdout could not be written (a closed pipe): output is dropped from then on.
    bool outputClosed() const { return outputClosed_; }
    void write(OutputStream stream, std::span<const std::uint8_t> bytes);
    void flush();
    // Throws away what the host terminal sent and nobody read (the end of a run: keys typed for
    // the program must not reach the shell).
    void discardTerminalInput();
    const std::string& capturedOutput() const { return capturedOut_; }
    // The captured output so far, which is then forgotten (for long runs under a debugger).
    std::string takeCapturedOutput() { return std::exchange(capturedOut_, {}); }
    std::string takeCapturedError() { return std::exchange(capturedError_, {}); }
    const std::string& capturedError() const { return capturedError_; }
    bool capturing() const { return outFd_ < 0; }

private:
    static std::uint16_t fromTerminal(std::uint16_t key);
    std::optional<std::uint8_t> readRawByte();
    std::optional<std::uint8_t> nextInputByte();
    std::optional<std::uint8_t> readCharacter();

    InputMode mode_ = InputMode::redirected;
    std::string inputBytes_;
    std::size_t inputPosition_ = 0;
    int inputFd_ = -1;
    bool inputEof_ = false;
    std::optional<std::uint8_t> peeked_;
    InputLineEnds lineEnds_ = InputLineEnds::asGiven;
    InputCharacters characters_ = InputCharacters::pc;
    std::string heldInput_; // bytes read ahead that turned out not to be a UTF-8 character
    bool lineFeedPending_ = false; // the LF of a CR LF made from a lone LF
    std::uint8_t previousByte_ = 0;
    std::deque<std::uint16_t> keys_;
    std::unique_ptr<term::Terminal> terminal_;
    bool terminalEnded_ = false;
    bool rawInput_ = false;
    std::chrono::steady_clock::time_point lastPoll_{};

    std::function<bool()> stopCheck_;
    bool outputClosed_ = false;
    int outFd_ = -1;
    int errorFd_ = -1;
    std::string pendingOut_;
    std::string capturedOut_;
    std::string capturedError_;
};

} // namespace marlune::pc
