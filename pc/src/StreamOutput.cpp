// The stream presentation's output forms and the translation of the ANSI driver's actions into
// a host terminal's sequences.
#include "pc/StreamOutput.h"

#include "term/Render.h"
#include "term/Screen.h"

#include <array>
#include <unistd.h>

namespace marlune::pc {

namespace {
// PC colour numbers (blue is 1, red 4) as ANSI colour numbers (red is 1, blue 4); the mapping
// is its own inverse.
constexpr std::array<char, 8> pcToAnsi = {'0', '4', '2', '6', '1', '5', '3', '7'};

void appendNumber(int value, std::string& out) { out += std::to_string(value); }
} // namespace

OutputForm outputFormFor(int fd, bool utf8) {
    if (::isatty(fd) == 1) {
        return OutputForm::terminal;
    }
    return utf8 ? OutputForm::text : OutputForm::bytes;
}

void appendPcGlyph(std::uint8_t character, std::string& out) {
    if (character >= 0x20 && character < 0x7F) {
        out += static_cast<char>(character);
        return;
    }
    term::appendUtf8(term::cp437ToUnicode(character), out);
}

std::string textForm(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::uint8_t byte : bytes) {
        if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else {
            appendPcGlyph(byte, out);
        }
    }
    return out;
}

std::string TerminalTranslator::take() {
    std::string made;
    made.swap(out_);
    return made;
}

std::string TerminalTranslator::restore() {
    if (shownAttribute_ == 0x07) {
        return {};
    }
    shownAttribute_ = 0x07;
    return "\x1B[0m";
}

void TerminalTranslator::drawn(std::uint8_t character, Video::Position after) {
    appendPcGlyph(character, out_);
    if (after.column == 0) {
        // The PC went on to the next line at once; a terminal would wait for the next glyph
        // (and not move at all for a CR LF that follows), so it is told.
        out_ += "\r\n";
    }
}

void TerminalTranslator::bell() { out_ += '\a'; }

void TerminalTranslator::carriageReturn() { out_ += '\r'; }

void TerminalTranslator::lineFed(Video::Position after) {
    // The terminal may make LF a CR LF (its output processing); the column is put back then.
    out_ += '\n';
    if (after.column > 0) {
        out_ += "\x1B[";
        appendNumber(after.column + 1, out_);
        out_ += 'G';
    }
}

void TerminalTranslator::cursorMoved(Video::Position from, Video::Position to, bool absolute) {
    if (absolute) {
        out_ += "\x1B[";
        appendNumber(to.row + 1, out_);
        out_ += ';';
        appendNumber(to.column + 1, out_);
        out_ += 'H';
        return;
    }
    auto move = [this](int distance, char forward, char backward) {
        if (distance == 0) {
            return;
        }
        out_ += "\x1B[";
        appendNumber(distance > 0 ? distance : -distance, out_);
        out_ += distance > 0 ? forward : backward;
    };
    move(to.row - from.row, 'B', 'A');
    move(to.column - from.column, 'C', 'D');
}

void TerminalTranslator::erased(char final, int parameter) {
    out_ += "\x1B[";
    appendNumber(parameter, out_);
    out_ += final;
    if (final == 'J' && parameter == 2) {
        out_ += "\x1B[H"; // the driver homes the cursor; a terminal leaves it where it was
    }
}

void TerminalTranslator::attributeChanged(std::uint8_t attribute) {
    if (attribute == shownAttribute_) {
        return;
    }
    shownAttribute_ = attribute;
    out_ += "\x1B[0";
    if ((attribute & 0x08) != 0) {
        out_ += ";1";
    }
    if ((attribute & 0x80) != 0) {
        out_ += ";5";
    }
    // White on black, the PC's normal colours, is left to the terminal's own.
    if ((attribute & 0x07) != 0x07) {
        out_ += ";3";
        out_ += pcToAnsi[attribute & 0x07];
    }
    if ((attribute & 0x70) != 0) {
        out_ += ";4";
        out_ += pcToAnsi[(attribute >> 4) & 0x07];
    }
    out_ += 'm';
}

void TerminalTranslator::modeSet() { out_ += "\x1B[2J\x1B[H"; }

} // namespace marlune::pc
