// PC key words for typed characters, Ctrl and Alt keys (US keyboard layout scan codes).
#include "term/Keys.h"

#include <array>

namespace marlune::term {

namespace {

// Scan code of the key that types each ASCII character 20h-7Eh on the US layout.
constexpr std::array<std::uint8_t, 0x5F> printableScans = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35, //  !"#$%&'()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35, // 0-9:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, // @A-O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C, // P-Z[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, // `a-o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29, // p-z{|}~
};

// The caller must pass 20h to 7Eh: the index is not checked, and a smaller value would wrap to a
// huge one. For example, 'a' (61h) gives index 41h and scan code 1Eh.
std::uint8_t scanOfCharacter(std::uint8_t ascii) {
    return printableScans[static_cast<std::size_t>(ascii - 0x20)];
}

} // namespace

// The scan code goes in the high byte and the character in the low byte. 7Fh passes both range
// tests and is handled in the switch.
KeyWord characterKey(std::uint8_t ascii) {
    if (ascii >= 0x20 && ascii < 0x7F)
        return keyWord(scanOfCharacter(ascii), ascii);
    // The table ends at 7Eh, so these bytes carry scan code 0.
    if (ascii >= 0x80)
        return keyWord(0, ascii);
    switch (ascii) {
    case 0x00:
        return 0x0300; // Ctrl-2 (Ctrl-@)
    case 0x08:
        return key::backspace;
    case 0x09:
        return key::tab;
    case 0x0A:
        return key::ctrlEnter;
    case 0x0D:
        return key::enter;
    case 0x1B:
        return key::escape;
    case 0x1C:
        return 0x2B1C; // Ctrl-backslash
    case 0x1D:
        return 0x1B1D; // Ctrl-]
    case 0x1E:
        return 0x071E; // Ctrl-6
    case 0x1F:
        return 0x0C1F; // Ctrl-minus
    case 0x7F:
        return key::ctrlBackspace;
    default: // Ctrl-A .. Ctrl-Z
        // Adding 40h turns the control code back into its letter: 01h becomes 'A', giving 1E01h.
        // Codes 08h, 09h, 0Ah and 0Dh were taken above, so they never come out as Ctrl-H, I, J or
        // M.
        return keyWord(scanOfCharacter(static_cast<std::uint8_t>(ascii + 0x40)), ascii);
    }
}

// Unlike characterKey, this keeps the letter's own scan code: 'm' gives 320Dh, not key::enter.
// Either case works, and a non-letter gives 0.
KeyWord ctrlKey(char letter) {
    const auto upper =
        static_cast<std::uint8_t>(letter >= 'a' && letter <= 'z' ? letter - 0x20 : letter);
    if (upper < 'A' || upper > 'Z')
        return 0;
    return keyWord(scanOfCharacter(upper), static_cast<std::uint8_t>(upper - 0x40));
}

KeyWord altKey(char character) {
    const auto byte = static_cast<std::uint8_t>(character);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'))
        return keyWord(scanOfCharacter(byte), 0);
    // Alt with a digit has its own scan codes, from 78h for '1' to 80h for '9'. '0' comes before
    // '1' in ASCII but after '9' in this sequence, so it needs its own case.
    if (byte >= '1' && byte <= '9')
        return keyWord(static_cast<std::uint8_t>(0x78 + (byte - '1')), 0);
    if (byte == '0')
        return 0x8100;
    if (byte == '-')
        return 0x8200;
    if (byte == '=')
        return 0x8300;
    return 0;
}

} // namespace marlune::term
