// The ANSI console driver of the hosted PC: console output bytes with their escape sequences
// (cursor position and moves, erase display and line, SGR attributes, save and restore of the
// cursor) and the teletype rules (CR, LF, BS, BEL, TAB, wrapping, scrolling) into display memory.
#pragma once

#include "pc/Video.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace marlune::pc {

// What the driver did to the screen, told after it did it, for a presentation that repeats it
// on another screen (the host terminal in stream mode). Sequences the driver swallows and the
// device status report are not told: they change nothing that is seen.
class AnsiEcho {
public:
    virtual ~AnsiEcho() = default;
    // A glyph was drawn at the cursor; `after` is the cursor then (column 0: it went on to the
    // next line, scrolling at the bottom).
    virtual void drawn(std::uint8_t character, Video::Position after) = 0;
    virtual void bell() = 0;
    virtual void carriageReturn() = 0;
    // Down one line (scrolling at the bottom), the column kept.
    virtual void lineFed(Video::Position after) = 0;
    // The cursor was put somewhere else: `absolute` for a position the program gave (H, f),
    // else a move relative to where it was (A-D, restore, backspace).
    virtual void cursorMoved(Video::Position from, Video::Position to, bool absolute) = 0;
    // Erase in display ('J') or line ('K') with the driver's parameter 0, 1 or 2; erasing the
    // display whole also homes the cursor.
    virtual void erased(char final, int parameter) = 0;
    virtual void attributeChanged(std::uint8_t attribute) = 0;
    // The video mode was set (the screen is cleared, the cursor home).
    virtual void modeSet() = 0;
};

class AnsiDriver {
public:
    explicit AnsiDriver(Video& video) : video_(video) {}

    void reset();
    void write(std::uint8_t byte);

    std::uint8_t attribute() const { return attribute_; }
    std::uint64_t bellCount() const { return bells_; }

    // Told what the driver does from now on (nullptr: nobody); not owned.
    void setEcho(AnsiEcho* echo) { echo_ = echo; }

    // Receives the reply to a device status report (ESC [ 6 n), which DOS would make typed input.
    std::function<void(const std::string&)> reply;

private:
    enum class State { text, escape, parameters };

    void perform(std::uint8_t final);
    void selectGraphicRendition();
    int parameter(std::size_t index, int fallback) const;
    void putText(std::uint8_t byte);
    void draw(std::uint8_t character);
    void moveCursor(Video::Position to, bool absolute);

    Video& video_;
    State state_ = State::text;
    std::array<int, 16> parameters_{};
    std::size_t parameterCount_ = 0;
    bool privateMarker_ = false;
    std::uint8_t attribute_ = 0x07;
    Video::Position saved_{};
    std::uint64_t bells_ = 0; // 64 bits: a program cannot ring it over in any run
    AnsiEcho* echo_ = nullptr;
};

} // namespace marlune::pc
