// The layout of a program image and of the run-time block it carries: image offsets, run-time
// cell addresses, entry numbers and hook-slot offsets. The compiler writes images to this
// layout, the run-time block is assembled to it, and the debugger reads and patches by it.
#pragma once

#include <cstdint>

namespace marlune::runtime {

// Length of the run-time block; every entry address is computed from it.
inline constexpr std::uint16_t runtimeLength = 2936;

// Offsets inside the run-time block.
inline constexpr std::uint16_t scopeHookSlot = 0x00;     // 7 bytes, C3h in the file
inline constexpr std::uint16_t scopeHookSlotLength = 7;
inline constexpr std::uint16_t statementHookSlot = 0x07; // 10 bytes, C3h in the file
inline constexpr std::uint16_t statementHookSlotLength = 10;
inline constexpr std::uint16_t alwaysReturn = 0x10;      // stays a near return in every case
inline constexpr std::uint16_t vectorStart = 0x12;
inline constexpr std::uint16_t vectorEntryLength = 3;
inline constexpr std::uint16_t entryCount = 55;
inline constexpr std::uint16_t routinesStart = vectorStart + vectorEntryLength * entryCount; // B7h

// Run-time entries, by number; entry n sits at block offset 12h + 3n.
enum class Entry : std::uint8_t {
    flushOutput = 0,
    rtFlushFar = 1,
    rtFarReturn = 2,
    rtGe = 3,
    rtLt = 4,
    rtLe = 5,
    rtWriteChar = 6,
    rtWriteString = 7,
    rtWriteBoolean = 8,
    rtEq = 9,
    rtWriteInteger = 10,
    rtStrCopy = 11,
    rtReadChar = 12,
    rtReadString = 13,
    rtReadInteger = 14,
    rtError = 15,
    rtReadLineEnd = 16,
    rtStrEq = 17,
    rtStrNe = 18,
    rtStrGt = 19,
    rtStrGe = 20,
    rtStrLt = 21,
    rtStrLe = 22,
    rtCharTemp = 23,
    rtAssign = 24,
    rtReset = 25,
    rtRewrite = 26,
    rtEof = 27,
    rtEoln = 28,
    rtClose = 29,
    rtFill = 30,
    rtWriteLineEnd = 31,
    rtNe = 32,
    rtGt = 33,
    rtDraw = 34,
    rtOdd = 35,
    rtKeyPressed = 36,
    rtInkey = 37,
    rtLength = 38,
    rtPos = 39,
    rtSetMode = 40,
    rtPalette = 41,
    rtBackground = 42,
    rtTextType = 43,
    rtTextColor = 44,
    rtTextBackground = 45,
    rtCls = 46,
    rtCursor = 47,
    rtConcat = 48,
    rtCopy = 49,
    rtDelete = 50,
    rtInsert = 51,
    rtTone = 52,
    rtIn = 53,
    rtStoreChar = 54,
};

constexpr std::uint16_t entryNumber(Entry entry) { return static_cast<std::uint16_t>(entry); }
constexpr std::uint16_t entryOffset(Entry entry) {
    return static_cast<std::uint16_t>(vectorStart + vectorEntryLength * entryNumber(entry));
}

// Image layout: the image is loaded at 0100h; file offset f runs at address 0100h + f.
inline constexpr std::uint16_t loadAddress = 0x0100;
inline constexpr std::uint16_t headerLength = 0x10;
// Header fields (file offsets).
inline constexpr std::uint16_t headerMainCall = 0x00;      // E8h rel16: call the main program
inline constexpr std::uint16_t headerReturn = 0x03;        // C3h; CBh when a debugger runs it
inline constexpr std::uint16_t headerRuntimeOffset = 0x04; // word P
inline constexpr std::uint16_t headerStatementHook = 0x06; // word P + 7
inline constexpr std::uint16_t headerSpaceCell = 0x08;     // byte 20h, then 00h

// Run-time cells (absolute run-time addresses).
inline constexpr std::uint16_t spaceCell = 0x0108;
inline constexpr std::uint16_t charCell = 0x010A;
inline constexpr std::uint16_t outBufStart = 0x010C;
inline constexpr std::uint16_t lineCell = 0x010E;
inline constexpr std::uint16_t trueString = 0x0110;
inline constexpr std::uint16_t falseString = 0x011A;
inline constexpr std::uint16_t outBufCount = 0x0126;
inline constexpr std::uint16_t tempStringPtr = 0x0128;
inline constexpr std::uint16_t numberText = 0x012A;
inline constexpr std::uint16_t errorFileRecord = 0x013A;
inline constexpr std::uint16_t lineDrawState = 0x0142;
inline constexpr std::uint16_t savedSP = 0x0146;
inline constexpr std::uint16_t debuggerBP = 0x0148;

// The predefined file records (absolute addresses), 72 bytes each.
inline constexpr std::uint16_t fileRecordLength = 72;
inline constexpr std::uint16_t inputFileRecord = 0x0150;
inline constexpr std::uint16_t outputFileRecord = 0x0198;
inline constexpr std::uint16_t conFileRecord = 0x01E0;
inline constexpr std::uint16_t prnFileRecord = 0x0228;
// Literals and set constants start at this file offset; the smallest constant area is 170h.
inline constexpr std::uint16_t literalsStart = 0x0170;
// Globals are given addresses from here; the image must end below it.
inline constexpr std::uint16_t globalsStart = 0x4000;

// Scope-hook values in BX besides a routine's VarTable index.
inline constexpr std::uint16_t scopeHookRoutineEnd = 0;
inline constexpr std::uint16_t scopeHookInputStart = 1000;
inline constexpr std::uint16_t scopeHookInputEnd = 1001;

// VarTable entries: 6 bytes; kindByte = type code + placement.
inline constexpr std::uint16_t varTableEntryLength = 6;
inline constexpr std::uint8_t placementGlobal = 0x00;
inline constexpr std::uint8_t placementLocal = 0x50;
inline constexpr std::uint8_t placementVarParameter = 0xA0;

} // namespace marlune::runtime
