// The one mechanism that ends a compile: whoever detects a compile error throws CompileError
// with its code; the driver catches it, adds the scanner's line and column and writes the
// hand-off record. Nothing is written to standard output once it has been thrown.
#pragma once

#include <cstdint>

namespace marlune::compiler {

// A compile error, code 0 to 76. Thrown by value from where the error is found (the back end
// throws from the code buffer, the constant area, addVarTableEntry, LINE and the image writer) and
// caught by the driver only; no other layer catches it.
struct CompileError {
    std::uint8_t code;
};

// The codes the back end raises.
namespace errorcode {
// VarTable full: a 255th entry was made.
inline constexpr std::uint8_t tableFull = 1;
// The program is too large: code buffer full (8000 bytes of code and tables), constant area full,
// LineTable full (1024 entries), or an image that would reach address 4000h.
inline constexpr std::uint8_t programTooLarge = 5;
} // namespace errorcode

} // namespace marlune::compiler
