// The ANSI console driver: a small escape-sequence parser whose actions are cursor moves,
// erasing and attribute changes on the active text page, and teletype output for the rest.
#include "pc/AnsiDriver.h"

#include <algorithm>

namespace marlune::pc {

namespace {
// ANSI colour numbers (black, red, green, yellow, blue, magenta, cyan, white) as PC colours.
constexpr std::uint8_t ansiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
} // namespace

// Drops a half-received escape sequence along with the colours and the saved position. The old
// parameter values can stay, because the next "[" refills them. Screen, cursor and bell count are
// not touched.
void AnsiDriver::reset() {
    state_ = State::text;
    parameterCount_ = 0;
    attribute_ = 0x07;
    saved_ = {};
}

// A negative entry marks a parameter left out, so "ESC[;5H" yields the fallback for the row and 5
// for the column. A typed 0 comes back as 0, and callers that need at least 1 must raise it
// themselves.
int AnsiDriver::parameter(std::size_t index, int fallback) const {
    if (index >= parameterCount_ || parameters_[index] < 0) {
        return fallback;
    }
    return parameters_[index];
}

// The current attribute is also the fill, so a row scrolled in at the bottom takes the current
// colours. The echo gets the cursor as it stands after any wrap or scroll.
void AnsiDriver::draw(std::uint8_t character) {
    video_.putCharacter(character, attribute_, attribute_);
    if (echo_ != nullptr) {
        echo_->drawn(character, video_.cursor(video_.page()));
    }
}

void AnsiDriver::moveCursor(Video::Position to, bool absolute) {
    const std::uint8_t page = video_.page();
    // Must be read before the cursor is set, since the echo needs both ends of the move.
    Video::Position from = video_.cursor(page);
    video_.setCursor(page, to);
    if (echo_ != nullptr) {
        echo_->cursorMoved(from, to, absolute);
    }
}

void AnsiDriver::putText(std::uint8_t byte) {
    const std::uint8_t page = video_.page();
    Video::Position position = video_.cursor(page);
    switch (byte) {
    case 0x07:
        ++bells_;
        if (echo_ != nullptr) {
            echo_->bell();
        }
        return;
    case 0x08:
        if (position.column > 0) {
            --position.column;
            moveCursor(position, false);
        }
        return;
    case 0x09: {
        // In 80 columns, a tab at column 3 gives 8 and draws five blanks; at column 75 it gives
        // 80.
        int next = std::min((position.column / 8 + 1) * 8, video_.columns());
        // Stops one short of the last column: drawing there wraps to column 0, and the loop would
        // then run on along the next row. The last cell is filled separately below.
        while (video_.cursor(page).column < next && video_.cursor(page).column < video_.columns() - 1) {
            draw(' ');
        }
        if (next >= video_.columns()) {
            draw(' ');
        }
        return;
    }
    case 0x0A:
        video_.lineFeed(attribute_);
        if (echo_ != nullptr) {
            echo_->lineFed(video_.cursor(page));
        }
        return;
    case 0x0D:
        position.column = 0;
        video_.setCursor(page, position);
        if (echo_ != nullptr) {
            echo_->carriageReturn();
        }
        return;
    default:
        draw(byte);
        return;
    }
}

// The state lives between calls, so a sequence may arrive split over several writes.
void AnsiDriver::write(std::uint8_t byte) {
    switch (state_) {
    case State::text:
        if (byte == 0x1B) {
            state_ = State::escape;
            return;
        }
        putText(byte);
        return;
    case State::escape:
        if (byte == '[') {
            state_ = State::parameters;
            parameterCount_ = 0;
            // Makes an omitted parameter distinguishable from a typed 0.
            parameters_.fill(-1);
            privateMarker_ = false;
            return;
        }
        // Not a control sequence: the escape character and this byte are shown as text.
        state_ = State::text;
        // Both bytes go straight to putText, so a second escape character here is shown and starts
        // no new sequence.
        putText(0x1B);
        putText(byte);
        return;
    case State::parameters:
        if (byte >= '0' && byte <= '9') {
            if (parameterCount_ == 0) {
                parameterCount_ = 1;
            }
            int& value = parameters_[parameterCount_ - 1];
            // The first digit turns -1 into 0, so "12" goes 1, then 12. Capping at every digit
            // keeps long digit strings from overflowing the int.
            value = std::min((value < 0 ? 0 : value) * 10 + (byte - '0'), 9999);
            return;
        }
        if (byte == ';') {
            if (parameterCount_ == 0) {
                parameterCount_ = 1;
            }
            // The count never exceeds the array size, which keeps the index used for digits in
            // range.
            if (parameterCount_ < parameters_.size()) {
                ++parameterCount_;
            }
            return;
        }
        if (byte == '=' || byte == '?') {
            privateMarker_ = true;
            return;
        }
        state_ = State::text;
        perform(byte);
        return;
    }
}

void AnsiDriver::perform(std::uint8_t final) {
    const std::uint8_t page = video_.page();
    Video::Position position = video_.cursor(page);
    const int lastRow = Video::rows - 1;
    const int lastColumn = video_.columns() - 1;
    // Clamps as int before narrowing: row 2 moved up 5 is -3 and becomes 0, where a byte would
    // have wrapped to 253.
    auto clampRow = [&](int row) { return static_cast<std::uint8_t>(std::clamp(row, 0, lastRow)); };
    auto clampColumn = [&](int column) { return static_cast<std::uint8_t>(std::clamp(column, 0, lastColumn)); };
    switch (final) {
    case 'H':
    case 'f':
        // Parameters count from 1, cells from 0: "ESC[10;200H" on 80 columns goes to row 9, column
        // 79.
        moveCursor({clampRow(parameter(0, 1) - 1), clampColumn(parameter(1, 1) - 1)}, true);
        return;
    case 'A':
        // A typed 0 moves by one, like an omitted parameter. Relative moves stop at the screen's
        // edge and do not scroll.
        moveCursor({clampRow(position.row - std::max(parameter(0, 1), 1)), position.column}, false);
        return;
    case 'B':
        moveCursor({clampRow(position.row + std::max(parameter(0, 1), 1)), position.column}, false);
        return;
    case 'C':
        moveCursor({position.row, clampColumn(position.column + std::max(parameter(0, 1), 1))}, false);
        return;
    case 'D':
        moveCursor({position.row, clampColumn(position.column - std::max(parameter(0, 1), 1))}, false);
        return;
    case 'J': {
        const std::uint8_t right = static_cast<std::uint8_t>(lastColumn);
        const std::uint8_t bottom = static_cast<std::uint8_t>(lastRow);
        const int mode = parameter(0, 0);
        switch (mode) {
        case 0:
            // The area is no single rectangle: from row 5, column 10 it is the rest of row 5, then
            // rows 6 to 24.
            video_.clearRegion(position, {position.row, right}, attribute_);
            if (position.row < lastRow) {
                video_.clearRegion({static_cast<std::uint8_t>(position.row + 1), 0}, {bottom, right}, attribute_);
            }
            break;
        case 1:
            if (position.row > 0) {
                video_.clearRegion({0, 0}, {static_cast<std::uint8_t>(position.row - 1), right}, attribute_);
            }
            // The cursor's own cell is erased too.
            video_.clearRegion({position.row, 0}, position, attribute_);
            break;
        case 2:
            video_.clearRegion({0, 0}, {bottom, right}, attribute_);
            // Set directly and not through moveCursor, so the echo hears only of erase mode 2,
            // which has to imply the homing.
            video_.setCursor(page, {0, 0});
            break;
        default:
            return;
        }
        if (echo_ != nullptr) {
            echo_->erased('J', mode);
        }
        return;
    }
    case 'K': {
        const std::uint8_t right = static_cast<std::uint8_t>(lastColumn);
        const int mode = parameter(0, 0);
        switch (mode) {
        case 0:
            video_.clearRegion(position, {position.row, right}, attribute_);
            break;
        case 1:
            video_.clearRegion({position.row, 0}, position, attribute_);
            break;
        case 2:
            video_.clearRegion({position.row, 0}, {position.row, right}, attribute_);
            break;
        default:
            return;
        }
        if (echo_ != nullptr) {
            echo_->erased('K', mode);
        }
        return;
    }
    case 'm':
        selectGraphicRendition();
        if (echo_ != nullptr) {
            echo_->attributeChanged(attribute_);
        }
        return;
    case 's':
        saved_ = position;
        return;
    case 'u':
        // Clamped again because the mode may have changed since the save: column 70 saved in 80
        // columns becomes 39 in 40.
        moveCursor({clampRow(saved_.row), clampColumn(saved_.column)}, false);
        return;
    case 'n':
        if (parameter(0, 0) == 6 && reply) {
            reply("\x1B[" + std::to_string(position.row + 1) + ";" + std::to_string(position.column + 1) + "R");
        }
        return;
    case 'h':
        // An omitted number reads as 99 and is refused. With at most 7 accepted, the bit that
        // keeps display memory cannot be passed to setMode.
        if (privateMarker_ && parameterCount_ > 0 && parameter(0, 99) <= 7) {
            video_.setMode(static_cast<std::uint8_t>(parameter(0, 3)));
            if (echo_ != nullptr) {
                echo_->modeSet();
            }
        }
        return;
    default:
        return; // unknown sequences are swallowed
    }
}

void AnsiDriver::selectGraphicRendition() {
    if (parameterCount_ == 0) {
        attribute_ = 0x07;
        return;
    }
    // Codes apply left to right, each on the result so far: "0;1;33" gives 07h, 0Fh, 0Eh. An empty
    // code counts as 0 and resets.
    for (std::size_t index = 0; index < parameterCount_; ++index) {
        int value = parameter(index, 0);
        if (value == 0) {
            attribute_ = 0x07;
        } else if (value == 1) {
            attribute_ |= 0x08;
        } else if (value == 4) {
            // On the monochrome adapter foreground 1 means underline; in the other modes the code
            // has no effect.
            if (video_.monochrome()) {
                attribute_ = static_cast<std::uint8_t>((attribute_ & 0xF8) | 0x01);
            }
        } else if (value == 5) {
            attribute_ |= 0x80;
        } else if (value == 7) {
            // Swaps the two 3-bit colours and leaves intensity and blink in place: 1Fh becomes
            // 79h.
            attribute_ = static_cast<std::uint8_t>((attribute_ & 0x88) | ((attribute_ & 0x07) << 4) | ((attribute_ >> 4) & 0x07));
        } else if (value == 8) {
            // Hides text by giving it the background's colour, which also clears the intensity
            // bit: 1Fh becomes 11h.
            attribute_ = static_cast<std::uint8_t>((attribute_ & 0xF0) | ((attribute_ >> 4) & 0x07));
        } else if (value >= 30 && value <= 37) {
            attribute_ = static_cast<std::uint8_t>((attribute_ & 0xF8) | ansiToPc[value - 30]);
        } else if (value >= 40 && value <= 47) {
            // Keeps blink and the whole foreground: code 44 turns 07h into 17h.
            attribute_ = static_cast<std::uint8_t>((attribute_ & 0x8F) | (ansiToPc[value - 40] << 4));
        }
    }
}

} // namespace marlune::pc
