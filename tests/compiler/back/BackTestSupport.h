// Helpers for the back-end tests: byte strings written as hex text, and a Backend's code as hex.
#pragma once

#include "compiler/Backend.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marlune::compiler::testing {

// "B8 05 00 A3" -> {0xB8, 0x05, 0x00, 0xA3}; blanks separate, nothing else is allowed.
inline std::vector<std::uint8_t> hexBytes(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    std::size_t index = 0;
    while (index < text.size()) {
        if (text[index] == ' ') {
            ++index;
            continue;
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(std::string(text.substr(index, 2)), nullptr, 16)));
        index += 2;
    }
    return bytes;
}

inline std::string hexText(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X", byte);
        if (!text.empty()) {
            text += ' ';
        }
        text += part;
    }
    return text;
}

inline std::string codeText(const Backend& backend) { return hexText(backend.code()); }

inline std::uint16_t wordAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

} // namespace marlune::compiler::testing
