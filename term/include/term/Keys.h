// PC key words as the BIOS keyboard buffer holds them: scan code in the high byte, ASCII in the
// low byte (0 for extended keys). Ctrl-Break is stored as 0000h.
#pragma once

#include <cstdint>

namespace marlune::term {

using KeyWord = std::uint16_t;

constexpr KeyWord keyWord(std::uint8_t scan, std::uint8_t ascii) {
    return static_cast<KeyWord>((scan << 8) | ascii);
}
constexpr std::uint8_t scanOf(KeyWord key) {
    return static_cast<std::uint8_t>(key >> 8);
}
constexpr std::uint8_t asciiOf(KeyWord key) {
    return static_cast<std::uint8_t>(key & 0xFF);
}

namespace key {
inline constexpr KeyWord ctrlBreak = 0x0000;
inline constexpr KeyWord escape = 0x011B;
inline constexpr KeyWord backspace = 0x0E08;
inline constexpr KeyWord ctrlBackspace = 0x0E7F;
inline constexpr KeyWord altBackspace = 0x0E00;
inline constexpr KeyWord tab = 0x0F09;
inline constexpr KeyWord shiftTab = 0x0F00;
inline constexpr KeyWord ctrlTab = 0x9400;
inline constexpr KeyWord enter = 0x1C0D;
inline constexpr KeyWord ctrlEnter = 0x1C0A;
inline constexpr KeyWord altEnter = 0x1C00;
inline constexpr KeyWord space = 0x3920;

// F1..F10 and their Shift, Ctrl and Alt forms: index 1..10.
constexpr KeyWord f(int n) {
    return keyWord(static_cast<std::uint8_t>(0x3A + n), 0);
}
constexpr KeyWord shiftF(int n) {
    return keyWord(static_cast<std::uint8_t>(0x53 + n), 0);
}
constexpr KeyWord ctrlF(int n) {
    return keyWord(static_cast<std::uint8_t>(0x5D + n), 0);
}
constexpr KeyWord altF(int n) {
    return keyWord(static_cast<std::uint8_t>(0x67 + n), 0);
}
inline constexpr KeyWord f1 = f(1), f2 = f(2), f3 = f(3), f4 = f(4), f5 = f(5), f6 = f(6),
                         f7 = f(7), f8 = f(8), f9 = f(9), f10 = f(10);
inline constexpr KeyWord shiftF2 = shiftF(2);
inline constexpr KeyWord ctrlF2 = ctrlF(2), ctrlF3 = ctrlF(3), ctrlF4 = ctrlF(4);
inline constexpr KeyWord f11 = 0x8500, f12 = 0x8600;
inline constexpr KeyWord shiftF11 = 0x8700, shiftF12 = 0x8800;
inline constexpr KeyWord ctrlF11 = 0x8900, ctrlF12 = 0x8A00;
inline constexpr KeyWord altF11 = 0x8B00, altF12 = 0x8C00;

inline constexpr KeyWord home = 0x4700;
inline constexpr KeyWord up = 0x4800;
inline constexpr KeyWord pageUp = 0x4900;
inline constexpr KeyWord left = 0x4B00;
inline constexpr KeyWord right = 0x4D00;
inline constexpr KeyWord end = 0x4F00;
inline constexpr KeyWord down = 0x5000;
inline constexpr KeyWord pageDown = 0x5100;
inline constexpr KeyWord insert = 0x5200;
inline constexpr KeyWord del = 0x5300;
inline constexpr KeyWord ctrlLeft = 0x7300;
inline constexpr KeyWord ctrlRight = 0x7400;
inline constexpr KeyWord ctrlEnd = 0x7500;
inline constexpr KeyWord ctrlPageDown = 0x7600;
inline constexpr KeyWord ctrlHome = 0x7700;
inline constexpr KeyWord ctrlPageUp = 0x8400;
inline constexpr KeyWord ctrlUp = 0x8D00;
inline constexpr KeyWord ctrlDown = 0x9100;
inline constexpr KeyWord ctrlInsert = 0x9200;
inline constexpr KeyWord ctrlDelete = 0x9300;
} // namespace key

// The key word the PC keyboard gives for a typed character: ASCII 20h-7Eh with the scan code of
// its key on the US layout (A gives 1E41h, a 1E61h), control characters 01h-1Fh as their Ctrl
// keys (Ctrl-A 1E01h, Tab 0F09h, Enter 1C0Dh, Esc 011Bh, Backspace 0E08h), 7Fh Ctrl-Backspace,
// and characters 80h-FFh (typed with Alt and the keypad) with scan 0.
KeyWord characterKey(std::uint8_t ascii);

// Ctrl with a letter 'A'..'Z' or 'a'..'z' (Ctrl-C gives 2E03h).
KeyWord ctrlKey(char letter);

// Alt with a letter or digit (Alt-X gives 2D00h, Alt-1 7800h); 0 for other characters.
KeyWord altKey(char character);

} // namespace marlune::term
