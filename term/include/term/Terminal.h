// The console on a real terminal: raw keyboard input (Ctrl-C is an ordinary key), the alternate
// screen, a renderer that writes only the cells that changed, and the restoring of the terminal
// on every way out (normal end, exceptions, exit, fatal and stop signals).
#pragma once

#include "term/Console.h"
#include "term/KeyDecoder.h"
#include "term/Render.h"

#include <memory>
#include <optional>
#include <stdexcept>

namespace marlune::term {

// The terminal cannot be used (not a tty, too small, a failing call); the message says why.
class TerminalError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class FullScreen : std::uint8_t {
    Now,        // enter raw mode and the alternate screen in the constructor
    OnFirstUse, // stay a plain output stream until the first present() or enterFullScreen()
};

enum class LastScreen : std::uint8_t {
    Discard,     // leaving full screen returns to the shell's screen as it was
    KeepVisible, // leaving full screen prints the last text screen on the normal screen
};

struct TerminalOptions {
    FullScreen fullScreen = FullScreen::Now;
    LastScreen lastScreen = LastScreen::Discard;
    int inputDescriptor = 0;
    int outputDescriptor = 1;
    // Unset: the exact PC palette when COLORTERM says "truecolor" or "24bit", else the 16 ANSI
    // colours of the terminal's own palette.
    std::optional<ColourDepth> colourDepth;
};

// Only one Terminal may exist at a time (it owns the process's signal handlers while it lives).
class Terminal : public Console {
  public:
    // Throws TerminalError when the output descriptor is not a terminal, or (when entering full
    // screen) the terminal is smaller than 80x25. An input descriptor that is not a terminal
    // (a pipe, a file) is read as it is, without mode changes.
    explicit Terminal(TerminalOptions options = {});
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Raw input, alternate screen, hidden cursor until a screen is presented. Throws
    // TerminalError for a terminal smaller than 80x25.
    void enterFullScreen();
    // Back to the modes found at start (the last screen is printed when KeepVisible).
    void leaveFullScreen();
    bool inFullScreen() const;

    // Raw keyboard input without taking over the screen (for reading keys while output stays a
    // plain stream); full screen implies it.
    void enterRawInput();
    // Back to the input modes found at start (ignored while in full screen).
    void leaveRawInput();

    // Enters the full screen first if needed (and may then throw TerminalError like
    // enterFullScreen).
    void present(const Screen& screen) override;
    void present(const PixelFrame& frame) override;
    // Not thread-safe: call the Terminal from one thread. A caller that must notice keys while
    // busy can call pollKey(0) or keyWaiting() now and then (one poll system call each), or wait
    // on inputDescriptor() itself.
    KeyRead pollKey(std::chrono::milliseconds timeout) override;
    bool keyWaiting() override;
    ConsoleSize size() const override;
    bool takeResized() override;
    void beep() override;

    // The input descriptor, for callers that wait on it together with other things.
    int inputDescriptor() const;

    // True when both descriptors are terminals.
    static bool available(int inputDescriptor = 0, int outputDescriptor = 1);

    struct State;

  private:
    void release();
    std::unique_ptr<State> state_;
};

} // namespace marlune::term
