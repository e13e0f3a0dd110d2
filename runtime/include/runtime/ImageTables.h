// Reading a program image as a debugger or profiler does: the checks that tell a program image
// from any other file, where its VarTable and LineTable lie, the LineTable turned into the line
// of every statement marker, and the bytes that turn the two hook slots into far calls.
//
// The tables at the end of an image (file offsets; S = the image's size):
//
//   ... code | VarTable: V entries of 6 bytes | V (1 byte) | LineTable: N bytes | N (word)
//
// VarTable entry: kind byte (type code + 00h global, 50h local, A0h VAR parameter), size in
// words (FFh: 512 bytes or more), address or frame offset (word), declaration line (word). A
// routine's entry has its result type as its kind (1 for a procedure), size 0 and line 0, and,
// as its address, the number of entries before it that are its own.
//
// LineTable: one entry per statement marker, in code order, holding the marker's line less the
// line of the marker before it (the first counts from line 0). An entry of FFh is never a marker:
// it carries 255 lines on to the next entry, so a gap of 255 lines or more is written as FFh
// entries followed by the marker's own entry, which is below FFh (a gap of 255 is FF 00, of 510
// FF FF 00, of 300 FF 2D). The running sum of the entries read so far is the line of each marker.
#pragma once

#include "runtime/Layout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace marlune::runtime {

// The largest image a debugger loads: the program's globals begin at 4000h and its code, data
// and the debugger's source text share one segment.
inline constexpr std::size_t largestDebuggedImage = 24000;

// The LineTable entry that carries 255 lines and is not a marker.
inline constexpr std::uint8_t lineCarryEntry = 0xFF;

struct ImageTables {
    std::uint16_t runtimeOffset = 0;    // file offset of the run-time block (word at 0004h)
    std::size_t codeStart = 0;          // file offset just past the run-time block
    std::size_t varTableOffset = 0;     // file offset of VarTable entry 0
    std::uint8_t varCount = 0;          // V
    std::size_t varCountOffset = 0;     // file offset of the count byte V
    std::size_t lineTableOffset = 0;    // file offset of the first LineTable entry
    std::uint16_t lineTableLength = 0;  // N
};

struct ImageCheck {
    std::optional<ImageTables> tables; // set when the image is a program image
    std::string problem;               // otherwise why not, as one short phrase
};

// Checks that `image` is a program image: the header's call and return, a run-time block with
// the expected front at the offset the header names, and the two tables fitting between the
// block and the end of the file.
ImageCheck readImageTables(std::span<const std::uint8_t> image);

// The line of every statement marker of a LineTable, in code order.
std::vector<std::uint16_t> statementLines(std::span<const std::uint8_t> lineTable);

// One VarTable entry as it lies in the image.
struct VarTableEntry {
    std::uint8_t kind = 0;
    std::uint8_t words = 0;
    std::uint16_t address = 0;
    std::uint16_t line = 0;
};
VarTableEntry varTableEntry(std::span<const std::uint8_t> image, const ImageTables& tables, std::size_t index);

// The scope hook slot as "PUSH BX / CALL FAR segment:offset / RET" (7 bytes at block + 00h).
std::array<std::uint8_t, scopeHookSlotLength> scopeHookPatch(std::uint16_t segment, std::uint16_t offset);

} // namespace marlune::runtime
