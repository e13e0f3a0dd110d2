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

class AnsiDriver {
public:
    explicit AnsiDriver(Video& video) : video_(video) {}

    void reset();
    void write(std::uint8_t byte);

    std::uint8_t attribute() const { return attribute_; }
    int bellCount() const { return bells_; }

    // Receives the reply to a device status report (ESC [ 6 n), which DOS would make typed input.
    std::function<void(const std::string&)> reply;

private:
    enum class State { text, escape, parameters };

    void perform(std::uint8_t final);
    void selectGraphicRendition();
    int parameter(std::size_t index, int fallback) const;
    void putText(std::uint8_t byte);

    Video& video_;
    State state_ = State::text;
    std::array<int, 16> parameters_{};
    std::size_t parameterCount_ = 0;
    bool privateMarker_ = false;
    std::uint8_t attribute_ = 0x07;
    Video::Position saved_{};
    int bells_ = 0;
};

} // namespace marlune::pc
