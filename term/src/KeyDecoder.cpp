// Decoding of terminal input bytes into PC key words.
//
// A sequence is first recognised as a logical key (cursor key, function key n, Enter, ...) with
// xterm-style modifiers (Shift, Alt, Ctrl), then turned into the key word the PC keyboard gives.
// Alt on keys that the PC keyboard has no Alt form for stands in for Ctrl (see README.md).
#include "term/KeyDecoder.h"

#include "term/Screen.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace marlune::term {

namespace {

enum class Base : std::uint8_t {
    None,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    Function, // function key 1..12 in `number`
    Tab,
    Enter,
    Backspace,
    Escape,
    Character, // an ASCII character in `number`
    PasteStart, // bracketed paste markers: no keys, they switch the paste mark on and off
    PasteEnd,
};

enum Modifier : unsigned { shiftBit = 1, altBit = 2, ctrlBit = 4 };

struct Logical {
    Base base = Base::None;
    unsigned number = 0;
    unsigned modifiers = 0;
};

// xterm modifier parameter: 1 + (Shift 1 | Alt 2 | Ctrl 4 | Meta 8); Meta counts as Alt.
unsigned modifiersFromParameter(unsigned parameter) {
    if (parameter < 2)
        return 0;
    const unsigned bits = parameter - 1;
    unsigned result = bits & 7u;
    if (bits & 8u)
        result |= altBit;
    return result;
}

KeyWord functionKey(unsigned number, unsigned modifiers) {
    if (number >= 1 && number <= 10) {
        const int n = static_cast<int>(number);
        if (modifiers & altBit)
            return key::altF(n);
        if (modifiers & ctrlBit)
            return key::ctrlF(n);
        if (modifiers & shiftBit)
            return key::shiftF(n);
        return key::f(n);
    }
    const bool eleven = number == 11;
    if (modifiers & altBit)
        return eleven ? key::altF11 : key::altF12;
    if (modifiers & ctrlBit)
        return eleven ? key::ctrlF11 : key::ctrlF12;
    if (modifiers & shiftBit)
        return eleven ? key::shiftF11 : key::shiftF12;
    return eleven ? key::f11 : key::f12;
}

KeyWord characterWithModifiers(unsigned character, unsigned modifiers) {
    if (character >= 0x80)
        return 0;
    const auto byte = static_cast<std::uint8_t>(character);
    if (modifiers & ctrlBit) {
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'))
            return ctrlKey(static_cast<char>(byte));
        if (byte == ' ')
            return key::space;
        if (byte >= 0x40 && byte <= 0x5F)
            return characterKey(static_cast<std::uint8_t>(byte & 0x1F));
        if (byte == '2')
            return characterKey(0x00);
        if (byte == '6')
            return characterKey(0x1E);
        if (byte == '-')
            return characterKey(0x1F);
    }
    if (modifiers & altBit) {
        const KeyWord alt = altKey(static_cast<char>(byte));
        if (alt != 0)
            return alt;
    }
    return characterKey(byte);
}

// The PC key word of a logical key; 0 with `valid` false when there is none.
bool pcKey(const Logical& logical, KeyWord& result) {
    const unsigned m = logical.modifiers;
    const bool ctrl = (m & ctrlBit) != 0;
    // Alt on these keys stands in for Ctrl: the PC keyboard has no Alt form for them, and
    // terminals or desktops often keep the Ctrl form for themselves.
    const bool ctrlOrAlt = (m & (ctrlBit | altBit)) != 0;
    switch (logical.base) {
    case Base::None:
    case Base::PasteStart:
    case Base::PasteEnd:
        return false;
    case Base::Up:
        result = ctrl ? key::ctrlUp : key::up;
        return true;
    case Base::Down:
        result = ctrl ? key::ctrlDown : key::down;
        return true;
    case Base::Left:
        result = ctrlOrAlt ? key::ctrlLeft : key::left;
        return true;
    case Base::Right:
        result = ctrlOrAlt ? key::ctrlRight : key::right;
        return true;
    case Base::Home:
        result = ctrlOrAlt ? key::ctrlHome : key::home;
        return true;
    case Base::End:
        result = ctrlOrAlt ? key::ctrlEnd : key::end;
        return true;
    case Base::PageUp:
        result = ctrlOrAlt ? key::ctrlPageUp : key::pageUp;
        return true;
    case Base::PageDown:
        result = ctrlOrAlt ? key::ctrlPageDown : key::pageDown;
        return true;
    case Base::Insert:
        result = ctrl ? key::ctrlInsert : key::insert;
        return true;
    case Base::Delete:
        result = ctrl ? key::ctrlDelete : key::del;
        return true;
    case Base::Function:
        if (logical.number < 1 || logical.number > 12)
            return false;
        result = functionKey(logical.number, m);
        return true;
    case Base::Tab:
        if (ctrl)
            result = key::ctrlTab;
        else if (m & shiftBit)
            result = key::shiftTab;
        else
            result = key::tab;
        return true;
    case Base::Enter:
        result = ctrlOrAlt ? key::ctrlEnter : key::enter;
        return true;
    case Base::Backspace:
        result = ctrlOrAlt ? key::ctrlBackspace : key::backspace;
        return true;
    case Base::Escape:
        result = key::escape;
        return true;
    case Base::Character: {
        const KeyWord word = characterWithModifiers(logical.number, m);
        if (word == 0 && logical.number != 0)
            return false;
        result = word;
        return true;
    }
    }
    return false;
}

// A key given by its Unicode/ASCII code in CSI u and modifyOtherKeys forms.
Logical logicalFromCode(unsigned code, unsigned modifiers) {
    switch (code) {
    case 9:
        return {Base::Tab, 0, modifiers};
    case 13:
        return {Base::Enter, 0, modifiers};
    case 27:
        return {Base::Escape, 0, modifiers};
    case 8:
    case 127:
        return {Base::Backspace, 0, modifiers};
    default:
        return {Base::Character, code, modifiers};
    }
}

// ESC [ n ~ (VT220 / xterm / rxvt / Linux console numbering).
Logical logicalFromTilde(unsigned number, unsigned modifiers, TerminalFlavour flavour) {
    switch (number) {
    case 1:
    case 7:
        return {Base::Home, 0, modifiers};
    case 2:
        return {Base::Insert, 0, modifiers};
    case 3:
        return {Base::Delete, 0, modifiers};
    case 4:
    case 8:
        return {Base::End, 0, modifiers};
    case 5:
        return {Base::PageUp, 0, modifiers};
    case 6:
        return {Base::PageDown, 0, modifiers};
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return {Base::Function, number - 10, modifiers};
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return {Base::Function, number - 11, modifiers};
    case 23:
    case 24:
        if (flavour == TerminalFlavour::Xterm)
            return {Base::Function, number - 12, modifiers};
        return {Base::Function, number - 22, modifiers | shiftBit};
    // F13..F20: the Shift-F keys of rxvt and the Linux console, and of VT220-style layouts.
    case 25:
    case 26:
        return {Base::Function, number - 22, modifiers | shiftBit};
    case 28:
    case 29:
        return {Base::Function, number - 23, modifiers | shiftBit};
    case 31:
    case 32:
    case 33:
    case 34:
        return {Base::Function, number - 24, modifiers | shiftBit};
    case 200:
        return {Base::PasteStart, 0, 0};
    case 201:
        return {Base::PasteEnd, 0, 0};
    default:
        return {};
    }
}

Logical logicalFromFinal(std::uint8_t final, unsigned modifiers) {
    switch (final) {
    case 'A':
        return {Base::Up, 0, modifiers};
    case 'B':
        return {Base::Down, 0, modifiers};
    case 'C':
        return {Base::Right, 0, modifiers};
    case 'D':
        return {Base::Left, 0, modifiers};
    case 'H':
        return {Base::Home, 0, modifiers};
    case 'F':
        return {Base::End, 0, modifiers};
    case 'P':
        return {Base::Function, 1, modifiers};
    case 'Q':
        return {Base::Function, 2, modifiers};
    case 'R':
        return {Base::Function, 3, modifiers};
    case 'S':
        return {Base::Function, 4, modifiers};
    case 'Z':
        return {Base::Tab, 0, modifiers | shiftBit};
    default:
        return {};
    }
}

// SS3 keys: cursor and function keys, and the application keypad.
Logical logicalFromSs3(std::uint8_t final, unsigned modifiers) {
    switch (final) {
    case 'M':
        return {Base::Enter, 0, modifiers};
    case 'a':
        return {Base::Up, 0, modifiers | ctrlBit}; // rxvt Ctrl-cursor keys
    case 'b':
        return {Base::Down, 0, modifiers | ctrlBit};
    case 'c':
        return {Base::Right, 0, modifiers | ctrlBit};
    case 'd':
        return {Base::Left, 0, modifiers | ctrlBit};
    case 'j':
        return {Base::Character, '*', modifiers};
    case 'k':
        return {Base::Character, '+', modifiers};
    case 'l':
        return {Base::Character, ',', modifiers};
    case 'm':
        return {Base::Character, '-', modifiers};
    case 'n':
        return {Base::Character, '.', modifiers};
    case 'o':
        return {Base::Character, '/', modifiers};
    case 'X':
        return {Base::Character, '=', modifiers};
    default:
        if (final >= 'p' && final <= 'y')
            return {Base::Character, static_cast<unsigned>('0' + (final - 'p')), modifiers};
        return logicalFromFinal(final, modifiers);
    }
}

constexpr std::size_t longestSequence = 32;

enum class Parse : std::uint8_t { Complete, Incomplete, Invalid };

// Parses an escape sequence that starts at held[start] (an ESC). On Complete, `length` is the
// number of bytes used and `logical` the key (Base::None for sequences that are not keys).
Parse parseEscape(const std::vector<std::uint8_t>& held, std::size_t start, TerminalFlavour flavour,
                  std::size_t& length, Logical& logical) {
    const std::size_t available = held.size() - start;
    if (available < 2)
        return Parse::Incomplete;
    const std::uint8_t introducer = held[start + 1];
    if (introducer == '[' && available >= 3 && held[start + 2] == '[') {
        // Linux console F1..F5: ESC [ [ A .. E.
        if (available < 4)
            return Parse::Incomplete;
        const std::uint8_t letter = held[start + 3];
        length = 4;
        if (letter >= 'A' && letter <= 'E')
            logical = {Base::Function, static_cast<unsigned>(letter - 'A' + 1), 0};
        else
            logical = {};
        return Parse::Complete;
    }
    if (introducer != '[' && introducer != 'O')
        return Parse::Invalid;

    // Parameters: decimal numbers separated by ';' (sub-parameters after ':' are skipped).
    std::array<unsigned, 4> parameters{};
    std::size_t parameterCount = 0;
    bool inSubParameter = false;
    bool anyDigit = false;
    bool privateMarker = false;
    std::size_t index = start + 2;
    for (;; ++index) {
        if (index - start >= longestSequence) {
            length = index - start;
            logical = {};
            return Parse::Complete; // runaway: dropped
        }
        if (index >= held.size())
            return Parse::Incomplete;
        const std::uint8_t byte = held[index];
        if (byte >= '0' && byte <= '9') {
            if (!inSubParameter && parameterCount < parameters.size()) {
                unsigned& value = parameters[parameterCount];
                if (value < 10000)
                    value = value * 10 + (byte - '0');
            }
            anyDigit = true;
            continue;
        }
        if (byte == ';') {
            if (parameterCount < parameters.size())
                ++parameterCount;
            inSubParameter = false;
            continue;
        }
        if (byte == ':') {
            inSubParameter = true;
            continue;
        }
        if (byte >= '<' && byte <= '?') {
            privateMarker = true;
            continue;
        }
        if (byte >= 0x20 && byte <= 0x2F && byte != '$')
            continue; // intermediates
        if (byte < 0x20 || byte == 0x7F) {
            // A control byte cuts the sequence short: what came before it is dropped, the
            // control byte itself is a key of its own (a typed Esc, Enter, ...).
            length = index - start;
            logical = {};
            return Parse::Complete;
        }
        break;
    }
    const std::uint8_t final = held[index];
    length = index - start + 1;
    if (anyDigit || parameterCount > 0)
        ++parameterCount;
    const unsigned first = parameterCount > 0 ? parameters[0] : 0;
    const unsigned second = parameterCount > 1 ? parameters[1] : 0;
    logical = {};
    if (final < 0x24 || final > 0x7E || privateMarker)
        return Parse::Complete; // not a key: dropped

    if (introducer == 'O') {
        // SS3, possibly with an old-style modifier digit (ESC O 5 P).
        logical =
            logicalFromSs3(final, modifiersFromParameter(parameterCount > 1 ? second : first));
        return Parse::Complete;
    }
    switch (final) {
    case '~':
        if (first == 27 && parameterCount >= 3) { // modifyOtherKeys: ESC [ 27 ; mod ; code ~
            logical = logicalFromCode(parameters[2], modifiersFromParameter(second));
            return Parse::Complete;
        }
        logical = logicalFromTilde(first, modifiersFromParameter(second), flavour);
        return Parse::Complete;
    case '^': // rxvt: Ctrl
        logical = logicalFromTilde(first, ctrlBit, flavour);
        return Parse::Complete;
    case '$': // rxvt: Shift
        logical = logicalFromTilde(first, shiftBit, flavour);
        return Parse::Complete;
    case '@': // rxvt: Ctrl+Shift
        logical = logicalFromTilde(first, ctrlBit | shiftBit, flavour);
        return Parse::Complete;
    case 'u': // CSI u: ESC [ code ; mod u
        logical = logicalFromCode(first, modifiersFromParameter(second));
        return Parse::Complete;
    case 'a':
    case 'b':
    case 'c':
    case 'd': { // rxvt Shift-cursor keys
        static constexpr std::array<Base, 4> cursor = {Base::Up, Base::Down, Base::Right,
                                                       Base::Left};
        logical = {cursor[static_cast<std::size_t>(final - 'a')], 0, shiftBit};
        return Parse::Complete;
    }
    default:
        logical = logicalFromFinal(final, modifiersFromParameter(parameterCount > 1 ? second : 0));
        return Parse::Complete;
    }
}

// Number of bytes of a UTF-8 sequence from its lead byte (0 for a byte that cannot lead).
std::size_t utf8Length(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

} // namespace

TerminalFlavour flavourFromTerm(const char* termValue) {
    if (termValue == nullptr)
        return TerminalFlavour::Xterm;
    const std::string_view term(termValue);
    if (term == "linux" || term.starts_with("linux-"))
        return TerminalFlavour::Linux;
    if (term.starts_with("rxvt"))
        return TerminalFlavour::Rxvt;
    return TerminalFlavour::Xterm;
}

KeyDecoder::KeyDecoder(KeyDecoderOptions options) : options_(options) {}

void KeyDecoder::feed(std::uint8_t byte) {
    held_.push_back(byte);
    decodeHeld(false);
}

void KeyDecoder::feed(std::span<const std::uint8_t> bytes) {
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    decodeHeld(false);
}

std::optional<KeyWord> KeyDecoder::next() {
    if (const auto decoded = nextDecoded())
        return decoded->key;
    return std::nullopt;
}

std::optional<DecodedKey> KeyDecoder::nextDecoded() {
    if (keys_.empty())
        return std::nullopt;
    const DecodedKey key = keys_.front();
    keys_.pop_front();
    return key;
}

void KeyDecoder::endPaste() {
    inPaste_ = false;
    afterPastedReturn_ = false;
}

void KeyDecoder::expire() {
    decodeHeld(true);
}

void KeyDecoder::decodeHeld(bool final) {
    while (!held_.empty()) {
        if (!tryDecode(final))
            return;
    }
}

// Decodes one key from the front of `held_`. Returns false when the bytes so far are the start
// of a longer sequence and more must be waited for (never when `final`).
bool KeyDecoder::tryDecode(bool final) {
    const std::uint8_t first = held_.front();
    const bool afterPastedReturn = std::exchange(afterPastedReturn_, false);
    auto consume = [this](std::size_t count) {
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(count));
    };
    auto emitLogical = [this](const Logical& logical) {
        if (logical.base == Base::PasteStart || logical.base == Base::PasteEnd) {
            inPaste_ = logical.base == Base::PasteStart;
            return;
        }
        KeyWord word = 0;
        if (pcKey(logical, word))
            emit(word);
    };
    auto plainByte = [this](std::uint8_t byte) -> Logical {
        if (byte == options_.backspaceByte)
            return {Base::Backspace, 0, 0};
        if (byte == 0x08 || byte == 0x7F)
            return {Base::Backspace, 0, ctrlBit};
        if (byte == 0x0D)
            return {Base::Enter, 0, 0};
        if (byte == 0x0A)
            return {Base::Enter, 0, ctrlBit}; // Ctrl-J / LF: what terminals send for Ctrl-Enter
        if (byte == 0x09)
            return {Base::Tab, 0, 0};
        if (byte == 0x1B)
            return {Base::Escape, 0, 0};
        return {Base::Character, byte, 0};
    };

    if (first == 0x1B) {
        if (held_.size() == 1) {
            if (!final)
                return false;
            consume(1);
            emit(key::escape);
            return true;
        }
        std::size_t length = 0;
        Logical logical;
        const std::uint8_t second = held_[1];
        if (second == 0x1B) {
            // ESC ESC: Alt with an escape sequence (rxvt, "meta sends escape"), or Esc twice.
            if (held_.size() == 2) {
                if (!final)
                    return false;
                consume(2);
                emit(key::escape);
                emit(key::escape);
                return true;
            }
            const Parse parse = parseEscape(held_, 1, options_.flavour, length, logical);
            if (parse == Parse::Incomplete && !final)
                return false;
            if (parse == Parse::Complete) {
                consume(length + 1);
                logical.modifiers |= altBit;
                emitLogical(logical);
                return true;
            }
            consume(1);
            emit(key::escape);
            return true;
        }
        const Parse parse = parseEscape(held_, 0, options_.flavour, length, logical);
        if (parse == Parse::Incomplete && !final)
            return false;
        // An unfinished sequence after the timeout is taken as typed: ESC O alone is Alt-O.
        if (parse == Parse::Complete) {
            consume(length);
            emitLogical(logical);
            return true;
        }
        // ESC and an ordinary byte: Alt with that key.
        if (second < 0x80) {
            const Logical plain = plainByte(second);
            const bool hasAltForm =
                plain.base != Base::Character || altKey(static_cast<char>(second)) != 0;
            if (hasAltForm && plain.base != Base::Tab && plain.base != Base::Escape) {
                consume(2);
                Logical alt = plain;
                alt.modifiers |= altBit;
                emitLogical(alt);
                return true;
            }
        }
        // No Alt form: the Esc key, then the byte as typed.
        consume(1);
        emit(key::escape);
        return true;
    }

    if (first < 0x80) {
        consume(1);
        if (inPaste_ && first == 0x0A) {
            // A pasted line end: LF alone, or the LF of CR LF (whose CR already gave Enter).
            if (!afterPastedReturn)
                emit(key::enter);
            return true;
        }
        afterPastedReturn_ = inPaste_ && first == 0x0D;
        emitLogical(plainByte(first));
        return true;
    }

    const std::size_t length = utf8Length(first);
    if (length == 0) { // stray continuation or invalid lead byte
        consume(1);
        return true;
    }
    for (std::size_t index = 1; index < length; ++index) {
        if (index >= held_.size()) {
            if (!final)
                return false;
            consume(held_.size()); // truncated character: dropped
            return true;
        }
        if ((held_[index] & 0xC0) != 0x80) { // broken sequence: drop the lead, decode the rest
            consume(1);
            return true;
        }
    }
    char32_t codePoint = static_cast<char32_t>(first & (0x7F >> length));
    for (std::size_t index = 1; index < length; ++index)
        codePoint = (codePoint << 6) | static_cast<char32_t>(held_[index] & 0x3F);
    consume(length);
    std::uint8_t character = 0;
    if (unicodeToCp437(codePoint, character))
        emit(characterKey(character));
    return true;
}

} // namespace marlune::term
