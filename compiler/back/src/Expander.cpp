// The p-code expander: each operation becomes its fixed 8086 byte sequence in the code buffer.
// One case per operation, written like its row of the operation table.
#include "compiler/Backend.h"

#include "runtime/Layout.h"

namespace marlune::compiler {

namespace {
constexpr std::uint16_t errorEntry = runtime::entryNumber(runtime::Entry::rtError);

// Code offset of a place in the run-time block, which lies right before code offset 0.
constexpr std::uint16_t blockTarget(std::uint16_t blockOffset) {
    return static_cast<std::uint16_t>(blockOffset - runtime::runtimeLength);
}
constexpr std::uint16_t entryTarget(std::uint16_t entry) {
    return blockTarget(static_cast<std::uint16_t>(runtime::vectorStart + runtime::vectorEntryLength * entry));
}
} // namespace

// E8h or E9h and the displacement that reaches `target` from the byte after the instruction.
void Backend::emitRelative(std::uint8_t opcode, std::uint16_t target) {
    emitByte(opcode);
    const std::uint16_t next = static_cast<std::uint16_t>(codePos_ + 2);
    emitWord(static_cast<std::uint16_t>(target - next));
}

// [check]: pop di; shl di,1; cmp cx,di; jae +6; mov ax,13; call rtError.
void Backend::emitIndexCheck() {
    emitByte(0x5F);
    emitTwo(0xD1, 0xE7);
    emitTwo(0x39, 0xF9);
    emitTwo(0x73, 0x06);
    emitByteWord(0xB8, 0x000D);
    expandPCode(PCode::CALL_RUNTIME, errorEntry);
}

// DIVIDE and MODULO: pop cx; pop ax; or cx,cx; jnz +6; mov ax,11; call rtError. Then a divisor
// of 1 or -1 is handled without the division instruction, which traps on -32768 / -1 (the
// quotient does not fit) and, on the 8086, on -32768 / 1 too (it takes -32768 as out of range):
// the quotient is the dividend or its wrapped negation, the remainder 0. Every other divisor
// goes through cwd; idiv cx.
//   cmp cx,1; je one; cmp cx,-1; jne divide; neg ax; one: xor dx,dx; jmp done;
//   divide: cwd; idiv cx; done: push ax (quotient) or push dx (remainder)
void Backend::emitDivision(DivisionResult result) {
    emitByte(0x59);
    emitOpcode(popAx);
    emitTwo(0x09, 0xC9);
    emitTwo(0x75, 0x06);
    emitByteWord(0xB8, 0x000B);
    expandPCode(PCode::CALL_RUNTIME, errorEntry);
    emitTwo(0x83, 0xF9);
    emitByte(0x01);
    emitTwo(0x74, 0x07);
    emitTwo(0x83, 0xF9);
    emitByte(0xFF);
    emitTwo(0x75, 0x06);
    emitTwo(0xF7, 0xD8);
    emitTwo(0x31, 0xD2);
    emitTwo(0xEB, 0x03);
    emitByte(0x99);
    emitTwo(0xF7, 0xF9);
    if (result == DivisionResult::quotient) {
        emitOpcode(pushAx);
        return;
    }
    emitByte(0x52); // push dx
}

void Backend::recordLine() {
    const std::uint16_t line = lineSource_ != nullptr ? *lineSource_ : std::uint16_t{0};
    // A gap too long for one entry is carried by extra entries of FFh with no code of their
    // own, so the running sum a reader forms stays the true line of every marker. An entry of
    // FFh always carries 255 lines and is never a marker: a marker's own entry is below FFh
    // (a gap of 255 is FF 00), so a reader can tell the two apart.
    std::uint16_t step = static_cast<std::uint16_t>(line - previousLine_);
    if (line < previousLine_) {
        step = static_cast<std::uint16_t>(step & 0xFF);
    }
    for (;;) {
        if (static_cast<std::size_t>(lineTableCount_) - 1 >= lineTableCapacity) {
            throw CompileError{errorcode::programTooLarge};
        }
        const std::uint16_t part = step >= lineCarryEntry ? lineCarryEntry : step;
        lineTable_[lineTableCount_ - 1u] = static_cast<std::uint8_t>(part);
        ++lineTableCount_;
        if (part < lineCarryEntry) {
            break;
        }
        step = static_cast<std::uint16_t>(step - part);
    }
    previousLine_ = line;
}

void Backend::expandPCode(std::uint16_t number, std::uint16_t operand) {
    const std::uint8_t operation = static_cast<std::uint8_t>(number & 0xFF);
    if (inFlushSet(operation) && pendingPush_) {
        pendingPush_ = false;
        emitByte(pushAx);
    }
    if (operation > highestPCode) {
        message("pcode out of range error");
        return;
    }
    const std::uint16_t w = operand;
    switch (static_cast<PCode>(operation)) {
    case PCode::EMIT_BYTE:
        emitByte(static_cast<std::uint8_t>(w & 0xFF));
        return;
    case PCode::EMIT_WORD:
        emitWord(w);
        return;
    case PCode::JUMP:
        if (w == 0) {
            emitByteWord(0xE9, 0);
            return;
        }
        emitRelative(0xE9, w);
        return;
    case PCode::JUMP_IF_FALSE:
        emitByte(0x59);
        emitTwo(0xE3, 0x03);
        if (w == 0) {
            emitByteWord(0xE9, 0);
            return;
        }
        emitRelative(0xE9, w);
        return;
    case PCode::CASE_JUMP: {
        const std::uint16_t afterCall = static_cast<std::uint16_t>(codePos_ + 3);
        emitByteWord(0xE8, 0);             // call q+3
        emitByte(0x5B);                    // pop bx
        emitTwoWord(0x81, 0xEB, afterCall); // sub bx,q+3
        emitByte(0x5F);                    // pop di
        emitTwo(0xD1, 0xE7);               // shl di,1
        emitByte(0x2E);                    // cs:
        emitTwoWord(0x03, 0x99, 0);        // add bx,[bx+di+table], patched
        emitTwo(0xFF, 0xE3);               // jmp bx
        return;
    }
    case PCode::CASE_CHECK:
        emitByte(0x5B);                   // pop bx
        emitByte(0x53);                   // push bx
        emitTwoWord(0x81, 0xFB, 0x00FA);  // cmp bx,highest (patched)
        emitTwo(0x77, 0x06);              // ja p+14
        emitTwoWord(0x81, 0xFB, 0x0001);  // cmp bx,lowest (patched)
        emitTwo(0x73, 0x06);              // jae p+20
        emitByteWord(0xB8, 0x000E);       // mov ax,14
        expandPCode(PCode::CALL_RUNTIME, errorEntry);
        return;
    case PCode::CALL:
        emitRelative(0xE8, w);
        return;
    case PCode::RETURN:
        if (w == 0) {
            emitByte(0xC3);
            return;
        }
        emitByteWord(0xC2, w);
        return;
    case PCode::ENTER:
        emitByte(0x55);
        emitTwo(0x8B, 0xEC);
        if (w != 0) {
            emitByteWord(0xB9, static_cast<std::uint16_t>(w / 2));
            emitByteWord(0xB8, 0);
            emitOpcode(pushAx);
            emitTwo(0xE2, 0xFD);
        }
        return;
    case PCode::COPY_TO_STACK:
        emitByte(0x5E);
        emitByteWord(0xB9, w);
        emitTwo(0x29, 0xCC);
        emitTwo(0x89, 0xE7);
        emitTwo(0x1E, 0x07);
        emitByte(0xFC);
        emitTwo(0xF3, 0xA4);
        return;
    case PCode::CHAR_TO_STRING:
        emitOpcode(popAx);
        emitTwoWord(0x81, 0xEC, w);
        emitTwo(0x89, 0xE7);
        emitTwoWord(0xC7, 0x05, 0x0001);
        emitTwo(0x89, 0x45);
        emitByte(0x02);
        return;
    case PCode::LEAVE:
        if (w != 0) {
            emitTwo(0x8B, 0xE5);
        }
        emitByte(0x5D);
        return;
    case PCode::NEGATE:
        emitOpcode(popAx);
        emitTwo(0xF7, 0xD8);
        emitOpcode(pushAx);
        return;
    case PCode::NOT:
        emitOpcode(popAx);
        emitTwo(0xF7, 0xD0);
        emitOpcode(pushAx);
        return;
    case PCode::ADD:
        emitOpcode(popAx);
        emitByte(0x59);
        emitTwo(0x03, 0xC1);
        emitOpcode(pushAx);
        return;
    case PCode::SUBTRACT:
        emitByte(0x59);
        emitOpcode(popAx);
        emitTwo(0x2B, 0xC1);
        emitOpcode(pushAx);
        return;
    case PCode::MULTIPLY:
        emitOpcode(popAx);
        emitByte(0x59);
        emitTwo(0xF7, 0xE9);
        emitOpcode(pushAx);
        return;
    case PCode::DIVIDE:
        emitDivision(DivisionResult::quotient);
        return;
    case PCode::MODULO:
        emitDivision(DivisionResult::remainder);
        return;
    case PCode::AND:
        emitOpcode(popAx);
        emitByte(0x59);
        emitTwo(0x23, 0xC1);
        emitOpcode(pushAx);
        return;
    case PCode::OR:
        emitOpcode(popAx);
        emitByte(0x59);
        emitTwo(0x0B, 0xC1);
        emitOpcode(pushAx);
        return;
    case PCode::PUSH_CONST:
    case PCode::PUSH_ADDRESS:
        emitByteWord(0xB8, w);
        emitOpcode(pushAx);
        return;
    case PCode::LABEL:
        return;
    case PCode::LOAD_AX:
        emitByteWord(0xB8, w);
        return;
    case PCode::LOAD_BOUND:
        emitByteWord(0xB9, w);
        return;
    case PCode::PUSH_INDIRECT:
        emitTwoWord(0x8B, 0x9E, w);
        emitTwo(0xFF, 0x37);
        return;
    case PCode::STORE_INDIRECT:
        emitOpcode(popAx);
        emitTwoWord(0x8B, 0x9E, w);
        emitTwo(0x89, 0x07);
        return;
    case PCode::PUSH_FRAME_WORD:
        emitTwoWord(0xFF, 0xB6, w);
        return;
    case PCode::INC_GLOBAL:
        emitTwoWord(0xFF, 0x06, w);
        return;
    case PCode::INC_LOCAL:
        emitTwoWord(0xFF, 0x86, w);
        return;
    case PCode::DEC_GLOBAL:
        emitTwoWord(0xFF, 0x0E, w);
        return;
    case PCode::DEC_LOCAL:
        emitTwoWord(0xFF, 0x8E, w);
        return;
    case PCode::PRED:
        emitOpcode(popAx);
        emitByte(0x48);
        emitOpcode(pushAx);
        return;
    case PCode::SUCC:
        emitOpcode(popAx);
        emitByte(0x40);
        emitOpcode(pushAx);
        return;
    case PCode::FOR_TEST_UP_GLOBAL:
    case PCode::FOR_TEST_UP_LOCAL:
    case PCode::FOR_TEST_DOWN_GLOBAL:
    case PCode::FOR_TEST_DOWN_LOCAL: {
        const bool local = operation == pcodeNumber(PCode::FOR_TEST_UP_LOCAL) ||
                           operation == pcodeNumber(PCode::FOR_TEST_DOWN_LOCAL);
        const bool up = operation == pcodeNumber(PCode::FOR_TEST_UP_GLOBAL) ||
                        operation == pcodeNumber(PCode::FOR_TEST_UP_LOCAL);
        emitOpcode(popAx);
        emitTwoWord(0x3B, local ? std::uint8_t{0x86} : std::uint8_t{0x06}, w); // cmp ax,[..]
        emitTwo(up ? std::uint8_t{0x7D} : std::uint8_t{0x7E}, 0x03);          // jge/jle +3
        emitByteWord(0xE9, 0);                                                // jmp exit
        return;
    }
    case PCode::LINE: {
        const std::uint16_t line = lineSource_ != nullptr ? *lineSource_ : std::uint16_t{0};
        emitTwoWord(0xC7, 0x06, runtime::lineCell);
        emitWord(line);
        emitRelative(0xE8, blockTarget(runtime::statementHookSlot));
        recordLine();
        return;
    }
    case PCode::PROC_HOOK:
        emitByteWord(0xBB, w);
        emitRelative(0xE8, blockTarget(runtime::scopeHookSlot));
        return;
    case PCode::PUSH_GLOBAL_ELEMENT_ADDRESS:
        emitIndexCheck();
        emitTwoWord(0x8D, 0x85, w);
        emitOpcode(pushAx);
        return;
    case PCode::PUSH_LOCAL_ELEMENT_ADDRESS:
        emitIndexCheck();
        emitTwoWord(0x8D, 0x86, w);
        emitTwo(0x01, 0xF8);
        emitOpcode(pushAx);
        return;
    case PCode::PUSH_INDIRECT_ELEMENT_ADDRESS:
        emitIndexCheck();
        emitTwoWord(0x8B, 0x86, w);
        emitTwo(0x01, 0xF8);
        emitOpcode(pushAx);
        return;
    case PCode::PUSH_GLOBAL:
        emitByteWord(0xA1, w);
        emitOpcode(pushAx);
        return;
    case PCode::PUSH_GLOBAL_ELEMENT:
        emitIndexCheck();
        emitTwoWord(0xFF, 0xB5, w);
        return;
    case PCode::PUSH_LOCAL:
        emitTwoWord(0x8B, 0x86, w);
        emitOpcode(pushAx);
        return;
    case PCode::PUSH_LOCAL_ADDRESS:
        emitTwoWord(0x8D, 0x86, w);
        emitOpcode(pushAx);
        return;
    case PCode::PUSH_LOCAL_ELEMENT:
        emitIndexCheck();
        emitTwoWord(0xFF, 0xB3, w);
        return;
    case PCode::STORE_GLOBAL:
        emitOpcode(popAx);
        emitByteWord(0xA3, w);
        return;
    case PCode::STORE_GLOBAL_ELEMENT:
        emitOpcode(popAx);
        emitIndexCheck();
        emitTwoWord(0x89, 0x85, w);
        return;
    case PCode::STORE_LOCAL:
        emitOpcode(popAx);
        emitTwoWord(0x89, 0x86, w);
        return;
    case PCode::STORE_LOCAL_ELEMENT:
        emitOpcode(popAx);
        emitIndexCheck();
        emitTwoWord(0x89, 0x83, w);
        return;
    case PCode::POP_GLOBAL:
        emitTwoWord(0x8F, 0x06, w);
        return;
    case PCode::SAVE_SP:
        emitTwoWord(0x89, 0x26, w);
        return;
    case PCode::PUSH_INDIRECT_ELEMENT:
        emitIndexCheck();
        emitTwoWord(0x8B, 0x9E, w);
        emitTwo(0xFF, 0x31);
        return;
    case PCode::STORE_INDIRECT_ELEMENT:
        emitOpcode(popAx);
        emitIndexCheck();
        emitTwoWord(0x8B, 0x9E, w);
        emitTwo(0x89, 0x01);
        return;
    case PCode::CALL_RUNTIME:
        emitRelative(0xE8, entryTarget(w));
        return;
    }
}

} // namespace marlune::compiler
