// The intermediate operations that the front end hands to the back end: a number 0 to 57 with
// one 16-bit operand, each expanded at once into a fixed 8086 byte sequence.
#pragma once

#include <cstdint>

namespace marlune::compiler {

enum class PCode : std::uint8_t {
    EMIT_BYTE = 0,
    EMIT_WORD = 1,
    JUMP = 2,
    JUMP_IF_FALSE = 3,
    CASE_JUMP = 4,
    CASE_CHECK = 5,
    CALL = 6,
    RETURN = 7,
    ENTER = 8,
    COPY_TO_STACK = 9,
    CHAR_TO_STRING = 10,
    LEAVE = 11,
    NEGATE = 12,
    NOT = 13,
    ADD = 14,
    SUBTRACT = 15,
    MULTIPLY = 16,
    DIVIDE = 17,
    MODULO = 18,
    AND = 19,
    OR = 20,
    PUSH_CONST = 21,
    LABEL = 22,
    LOAD_AX = 23,
    LOAD_BOUND = 24,
    PUSH_INDIRECT = 25,
    STORE_INDIRECT = 26,
    PUSH_FRAME_WORD = 27,
    INC_GLOBAL = 28,
    INC_LOCAL = 29,
    DEC_GLOBAL = 30,
    DEC_LOCAL = 31,
    PRED = 32,
    SUCC = 33,
    FOR_TEST_UP_GLOBAL = 34,
    FOR_TEST_UP_LOCAL = 35,
    FOR_TEST_DOWN_GLOBAL = 36,
    FOR_TEST_DOWN_LOCAL = 37,
    LINE = 38,
    PROC_HOOK = 39,
    PUSH_GLOBAL_ELEMENT_ADDRESS = 40,
    PUSH_LOCAL_ELEMENT_ADDRESS = 41,
    PUSH_INDIRECT_ELEMENT_ADDRESS = 42,
    PUSH_GLOBAL = 43,
    PUSH_ADDRESS = 44,
    PUSH_GLOBAL_ELEMENT = 45,
    PUSH_LOCAL = 46,
    PUSH_LOCAL_ADDRESS = 47,
    PUSH_LOCAL_ELEMENT = 48,
    STORE_GLOBAL = 49,
    STORE_GLOBAL_ELEMENT = 50,
    STORE_LOCAL = 51,
    STORE_LOCAL_ELEMENT = 52,
    POP_GLOBAL = 53,
    SAVE_SP = 54,
    PUSH_INDIRECT_ELEMENT = 55,
    STORE_INDIRECT_ELEMENT = 56,
    CALL_RUNTIME = 57,
};

inline constexpr std::uint8_t highestPCode = 57;

constexpr std::uint8_t pcodeNumber(PCode code) { return static_cast<std::uint8_t>(code); }

// The operations before which a pending PUSH AX is written out: every operation whose
// displacement is computed from the code position and every one whose start the front end
// records or patches.
constexpr bool inFlushSet(std::uint8_t number) {
    switch (number) {
    case 2: case 3: case 4: case 5: case 6: case 9: case 10:
    case 22: case 23: case 24: case 38: case 39: case 57:
        return true;
    default:
        return false;
    }
}

} // namespace marlune::compiler
