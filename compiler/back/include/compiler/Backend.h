// The compiler's back end: the code buffer with its deferred PUSH AX, the p-code expander, the
// constant area of the image buffer, the VarTable and LineTable, and the program-image writer.
// The front end owns one Backend per compile; it holds all back-end state (no globals).
#pragma once

#include "compiler/CompileError.h"
#include "compiler/PCode.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace marlune::compiler {

// One 6-byte VarTable entry as it is written into the image.
//
//   field      variable (global, local, parameter)         routine (its own entry)
//   kindByte   type code + placement (0 global, 50h local   type code of the routine (result
//              or value parameter, A0h VAR parameter)       type, 1 for a procedure)
//   sizeWords  size / 2, FFh for 512 bytes or more          0
//   location   absolute address (global) or signed frame   number of entries of its parameters
//              offset from BP (local, parameter, VAR slot)  and locals (the entries before it)
//   declLine   source line of the declaration              0
struct VarTableEntry {
    std::uint8_t kindByte = 0;
    std::uint8_t sizeWords = 0;
    std::uint16_t location = 0;
    std::uint16_t declLine = 0;

    // A variable or parameter of `sizeBytes` bytes; sizeWords is capped at FFh from 512 bytes.
    static VarTableEntry variable(std::uint8_t typeCode, std::uint8_t placement,
                                  std::uint16_t sizeBytes, std::uint16_t location,
                                  std::uint16_t declLine);
    // A routine's own entry, made at the start of its body.
    static VarTableEntry routine(std::uint8_t typeCode, std::uint16_t entriesBefore);
};

class Backend {
public:
    // Code buffer: 8000 usable bytes inside an area of 8192.
    static constexpr std::uint16_t codeLimit = 8000;
    static constexpr std::size_t codeAreaSize = 0x2000;
    // Image buffer: header and constant area.
    static constexpr std::size_t imageBufferSize = 0x2000;
    // The constant area may be extended only while its fill offset is below this.
    static constexpr std::uint16_t constLimit = 8000;
    // VarTable: 256 entries of 6 bytes; indices 1 to 254 reach the image.
    static constexpr std::size_t varTableCapacity = 256;
    static constexpr std::uint8_t varTableLastCount = 255;
    // LineTable: one byte per entry.
    static constexpr std::size_t lineTableCapacity = 1024;
    // The LineTable entry that carries 255 lines without being a marker; a marker's own entry
    // is below it, so a gap of 255 or more is split (see expandPCode).
    static constexpr std::uint16_t lineCarryEntry = 0xFF;
    // An image must end below address 4000h: file size below 3F00h.
    static constexpr std::size_t imageSizeLimit = 0x3F00;

    Backend();

    // --- Diagnostics and the scanner's line --------------------------------------------------

    // Receives each message the back end writes to standard error, without its line end (the
    // driver adds CR LF). Without a sink messages are dropped.
    void setMessageSink(std::function<void(std::string_view)> sink);
    // The scanner's `lineNumber`, read by every LINE at the moment it is expanded. The variable
    // must outlive the Backend's use of it. Without a source LINE uses line 0.
    void setLineSource(const std::uint16_t* lineNumber);

    // --- Code buffer -------------------------------------------------------------------------

    std::uint16_t codePos() const { return codePos_; }
    bool pendingPush() const { return pendingPush_; }
    // After the call of a user function: its result in AX counts as pushed, nothing is written.
    void markPushPending() { pendingPush_ = true; }
    // After the load of a function's result at the end of its body: the value stays in AX.
    void dropPendingPush() { pendingPush_ = false; }

    // Store a byte at codePos and count it; throws CompileError 5 when codePos is already 8000.
    // A pending push is written first. (Defined here, as the expander calls it for every byte.)
    void emitByte(std::uint8_t value) {
        if (pendingPush_) {
            // Cleared first: should the limit stop the compile here, no state claims a push.
            pendingPush_ = false;
            storeCodeByte(pushAx);
        }
        storeCodeByte(value);
    }
    // A one-byte instruction through the push/pop rule (50h deferred, 58h cancels a pending 50h).
    void emitOpcode(std::uint8_t value) {
        if (value == pushAx) {
            if (pendingPush_) {
                pendingPush_ = false;
                storeCodeByte(pushAx); // writes the earlier push ...
            }
            pendingPush_ = true; // ... and this one waits
            return;
        }
        if (value == popAx && pendingPush_) {
            pendingPush_ = false; // the push and the pop cancel
            return;
        }
        emitByte(value);
    }
    void emitTwo(std::uint8_t first, std::uint8_t second) {
        emitByte(first);
        emitByte(second);
    }
    void emitByteWord(std::uint8_t value, std::uint16_t word) {
        emitByte(value);
        emitWord(word);
    }
    void emitTwoWord(std::uint8_t first, std::uint8_t second, std::uint16_t word) {
        emitTwo(first, second);
        emitWord(word);
    }

    // The 3-byte jump or call at p reaches the current codePos: word at p + 1 = codePos - p - 3.
    void patchJump(std::uint16_t position);
    // The jump inside JUMP_IF_FALSE, 3 bytes after the operation's start.
    void patchJumpAfterTest(std::uint16_t position);
    // Overwrite the word at a code offset (CASE_CHECK bounds at p + 4 and p + 10, the CASE_JUMP
    // table displacement at q + 14). Offsets outside the written code are ignored.
    void patchWord(std::uint16_t offset, std::uint16_t value);

    // The code written so far (codePos bytes, tables included once writeImage has run).
    std::span<const std::uint8_t> code() const;

    // --- P-code expansion --------------------------------------------------------------------

    // Write the code of one operation; only the number's low 8 bits count. An operation of the
    // flush set first writes a pending push out. A number above 57 writes "pcode out of range
    // error" to the message sink, emits nothing and leaves a pending push pending.
    // LINE also adds the line of the scanner to the LineTable: one entry of (line - previous
    // line), or, for a gap of 255 lines or more, entries of FFh (255 lines each, never a
    // marker) and then the rest, below FFh, as the marker's own entry, so that the running sum
    // stays the line of every marker. CompileError 5 when the table's 1024 entries
    // are used up.
    void expandPCode(std::uint16_t number, std::uint16_t operand);
    void expandPCode(PCode code, std::uint16_t operand = 0) {
        expandPCode(pcodeNumber(code), operand);
    }

    // --- LineTable ---------------------------------------------------------------------------

    // Number of entries plus one (starts at 1), and the line of the last marker (starts at 0).
    std::uint16_t lineTableCount() const { return lineTableCount_; }
    std::uint16_t previousLine() const { return previousLine_; }
    std::span<const std::uint8_t> lineTable() const;

    // --- Constant area (image buffer) --------------------------------------------------------

    std::uint16_t constTop() const { return constTop_; }
    // Move the fill offset (e.g. to 50h after the scratch text, or past a file record or a set
    // constant). Throws CompileError 5 beyond the image buffer.
    void setConstTop(std::uint16_t offset);
    // Store a STRING constant at constTop (length word, one word per character) and return its
    // run-time address, 100h + its offset. CompileError 5 when constTop has reached 8000, or when
    // the string would not fit inside the image buffer.
    std::uint16_t storeString(std::span<const std::uint8_t> characters);
    std::uint16_t storeString(std::string_view characters);
    // Make room for `count` bytes at constTop, clear them and return their offset, without
    // moving constTop (a set constant clears 32 bytes, fills them, then moves constTop by its
    // length). CompileError 5 when constTop has reached 8000 or the bytes pass the buffer.
    std::uint16_t clearConstBytes(std::uint16_t count);
    // Write into the image buffer at an offset; CompileError 5 outside the buffer.
    void storeConstByte(std::uint16_t offset, std::uint8_t value);
    void storeConstWord(std::uint16_t offset, std::uint16_t value);
    std::uint8_t constByte(std::uint16_t offset) const;

    // --- VarTable ----------------------------------------------------------------------------

    // Index of the next entry = entries including the unused entry 0 (starts at 1).
    std::uint8_t varTableCount() const { return varTableCount_; }
    // Fill the entry at varTableCount and return its index. CompileError 1 when the entry made
    // is index 255 (at most 254 entries reach the image).
    std::uint8_t addVarTableEntry(const VarTableEntry& entry);
    // Later fix of an entry's location (parameters, once the frame offsets are known).
    void setVarTableLocation(std::uint8_t index, std::uint16_t location);
    const VarTableEntry& varTableEntry(std::uint8_t index) const { return varTable_[index]; }

    // --- Image -------------------------------------------------------------------------------

    std::uint16_t mainEntry() const { return mainEntry_; }
    void setMainEntry(std::uint16_t offset) { mainEntry_ = offset; }

    // Fill the first 10 bytes of the image buffer from constTop, runtimeLength and mainEntry.
    void writeImageHeader();
    // Write the header, append the VarTable, its count, the LineTable and N to the code, and
    // return the whole image: header and constant area, the run-time block, code and tables.
    // CompileError 5 when the tables overflow the code buffer or the image would reach 3F00h
    // bytes. `runtimeBlock` must be exactly runtimeLength bytes (std::invalid_argument if not).
    // Call once, after the main program's final RETURN.
    std::vector<std::uint8_t> writeImage(std::span<const std::uint8_t> runtimeBlock);

private:
    static constexpr std::uint8_t pushAx = 0x50;
    static constexpr std::uint8_t popAx = 0x58;

    // The byte at codePos, counted; CompileError 5 when codePos has already reached 8000.
    void storeCodeByte(std::uint8_t value) {
        if (codePos_ >= codeLimit) {
            throw CompileError{errorcode::programTooLarge};
        }
        codeBuffer_[codePos_] = value;
        ++codePos_;
    }
    void emitWord(std::uint16_t word) {
        emitByte(static_cast<std::uint8_t>(word & 0xFF));
        emitByte(static_cast<std::uint8_t>(word >> 8));
    }
    void emitRelative(std::uint8_t opcode, std::uint16_t target);
    void emitIndexCheck();
    enum class DivisionResult { quotient, remainder };
    void emitDivision(DivisionResult result);
    void recordLine();
    void requireConstRoom(std::uint16_t count) const;
    void message(std::string_view text) const;

    std::array<std::uint8_t, codeAreaSize> codeBuffer_{};
    std::uint16_t codePos_ = 0;
    bool pendingPush_ = false;

    std::array<std::uint8_t, lineTableCapacity> lineTable_{};
    std::uint16_t lineTableCount_ = 1;
    std::uint16_t previousLine_ = 0;
    const std::uint16_t* lineSource_ = nullptr;

    std::array<std::uint8_t, imageBufferSize> imageBuffer_{};
    std::uint16_t constTop_ = 0;

    std::array<VarTableEntry, varTableCapacity> varTable_{};
    std::uint8_t varTableCount_ = 1;

    std::uint16_t mainEntry_ = 0;
    std::function<void(std::string_view)> messageSink_;
};

} // namespace marlune::compiler
