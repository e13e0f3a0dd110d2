// The display and keyboard as the editor, the debugger and the hosted PC see them: a text
// screen or a pixel frame goes out, PC key words come in. `Terminal` drives a real tty,
// `HeadlessConsole` keeps everything in memory for tests.
#pragma once

#include "term/Keys.h"
#include "term/Screen.h"

#include <chrono>
#include <stdexcept>

namespace marlune::term {

struct ConsoleSize {
    int columns = 80;
    int rows = 25;
    friend bool operator==(const ConsoleSize&, const ConsoleSize&) = default;
};

enum class KeyStatus : std::uint8_t {
    Key,       // `key` holds a key word
    Timeout,   // no key arrived in the time given
    Exhausted, // no key will ever come (headless script used up, or the input was closed)
};

struct KeyRead {
    KeyStatus status = KeyStatus::Timeout;
    KeyWord key = 0;
    // The key came in a paste (the terminal's bracketed paste), not typed. Readers that take
    // keys as typed ignore it; the markers themselves never arrive as keys.
    bool pasted = false;
};

// Thrown by `readKey` when no key will ever come, so that a test never hangs and a program
// whose terminal went away ends cleanly.
class InputExhausted : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Console {
  public:
    static constexpr std::chrono::milliseconds forever{-1};

    virtual ~Console() = default;

    // Shows the text screen (characters, attributes and cursor).
    virtual void present(const Screen& screen) = 0;

    // Shows a graphics-mode picture (at reduced resolution on a terminal).
    virtual void present(const PixelFrame& frame) = 0;

    // Waits up to `timeout` for a key (0: only look; `forever`: wait until one comes).
    virtual KeyRead pollKey(std::chrono::milliseconds timeout) = 0;

    // Waits for a key; throws InputExhausted when none will come.
    KeyWord readKey();

    // True when a key is waiting (does not consume it).
    virtual bool keyWaiting() = 0;

    // Size of the display in character cells.
    virtual ConsoleSize size() const = 0;

    // True once after each change of size since the last call (the next present redraws all).
    virtual bool takeResized() = 0;

    virtual void beep() = 0;
};

} // namespace marlune::term
