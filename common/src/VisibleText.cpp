// Control bytes as visible placeholders.
#include "common/VisibleText.h"

#include <array>

namespace marlune {

// Builds a printable ASCII copy of the text in one pass, turning control bytes into caret pairs
// and bytes from 80h up into hex escapes.
std::string visibleText(std::string_view text) {
    static constexpr std::array<char, 16> digits{'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, a byte from 80h up would otherwise compare as below 20h.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            // 0Dh gives ^M.
            result += '^';
            result += static_cast<char>(byte + 0x40);
        } else if (byte == 0x7F) {
            result += "^?";
        } else if (byte >= 0x80) {
            result += "\\x";
            result += digits[byte >> 4];
            result += digits[byte & 0x0F];
        } else {
            result += c;
        }
    }
    return result;
}

} // namespace marlune
