// Checks and reads the tables of a program image (see ImageTables.h for the format).
#include "runtime/ImageTables.h"

#include "runtime/RuntimeBlock.h"

#include <algorithm>

namespace marlune::runtime {
namespace {

// Finds an image's tables by checking its header and run-time block and then working back from the
// last word of the file, and decodes single tables for callers. Words are stored low byte first.
// The checks run in an order where each one makes the reads and subtractions after it stay in
// range, and the first that fails decides the refusal. Only readImageTables checks bounds;
// varTableEntry relies on tables it accepted and on an index below varCount.
std::uint16_t wordAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

ImageCheck refuse(const char* problem) { return {std::nullopt, problem}; }

} // namespace

ImageCheck readImageTables(std::span<const std::uint8_t> image) {
    const std::size_t size = image.size();
    // Header, the smallest constant area, the block, and the two counts at the least.
    if (size < literalsStart + runtimeLength + 3) {
        return refuse("too short for a program image");
    }
    if (size > largestDebuggedImage) {
        return refuse("longer than a program image can be");
    }
    if (image[headerMainCall] != 0xE8 || image[headerReturn] != 0xC3) {
        return refuse("it does not start as a program image does");
    }
    ImageTables tables;
    tables.runtimeOffset = wordAt(image, headerRuntimeOffset);
    // The 3 bytes kept free behind the block are the count V and the word N.
    if (tables.runtimeOffset < literalsStart || tables.runtimeOffset > size - runtimeLength - 3) {
        return refuse("its header names no run-time block inside the file");
    }
    if (wordAt(image, headerStatementHook) != static_cast<std::uint16_t>(tables.runtimeOffset + statementHookSlot)) {
        return refuse("its header does not match its run-time block");
    }
    // Only the first 183 bytes, the hook slots and the entry vector, are compared. An image whose
    // hook slots are already patched is therefore refused.
    const auto front = runtimeBlock().first(routinesStart);
    if (!std::equal(front.begin(), front.end(), image.begin() + tables.runtimeOffset)) {
        return refuse("there is no run-time block where its header says");
    }
    tables.codeStart = static_cast<std::size_t>(tables.runtimeOffset) + runtimeLength;
    tables.lineTableLength = wordAt(image, size - 2);
    if (static_cast<std::size_t>(tables.lineTableLength) + 3 > size - tables.codeStart) {
        return refuse("its line table does not fit in the file");
    }
    // With size 5000, a block at 368 and N = 100, the code starts at 3304, V lies at 4897 and the
    // LineTable at 4898. If V is 10, its 60 bytes put the VarTable at 4837.
    tables.varCountOffset = size - 3 - tables.lineTableLength;
    tables.lineTableOffset = tables.varCountOffset + 1;
    tables.varCount = image[tables.varCountOffset];
    const std::size_t varBytes = static_cast<std::size_t>(tables.varCount) * varTableEntryLength;
    if (varBytes > tables.varCountOffset - tables.codeStart) {
        return refuse("its variable table does not fit in the file");
    }
    tables.varTableOffset = tables.varCountOffset - varBytes;
    return {tables, {}};
}

std::vector<std::uint16_t> statementLines(std::span<const std::uint8_t> lineTable) {
    std::vector<std::uint16_t> lines;
    std::uint16_t line = 0;
    for (const std::uint8_t entry : lineTable) {
        // The carry entry is added too but yields no line: 05 00 FF 2D gives 5, 5 and 305.
        line = static_cast<std::uint16_t>(line + entry);
        if (entry != lineCarryEntry) {
            lines.push_back(line);
        }
    }
    return lines;
}

VarTableEntry varTableEntry(std::span<const std::uint8_t> image, const ImageTables& tables, std::size_t index) {
    const std::size_t at = tables.varTableOffset + index * varTableEntryLength;
    return {image[at], image[at + 1], wordAt(image, at + 2), wordAt(image, at + 4)};
}

std::array<std::uint8_t, scopeHookSlotLength> scopeHookPatch(std::uint16_t segment, std::uint16_t offset) {
    // The far call holds its offset before its segment, each low byte first: 1234h:5678h gives 53
    // 9A 78 56 34 12 C3.
    return {0x53,
            0x9A,
            static_cast<std::uint8_t>(offset & 0xFF),
            static_cast<std::uint8_t>(offset >> 8),
            static_cast<std::uint8_t>(segment & 0xFF),
            static_cast<std::uint8_t>(segment >> 8),
            0xC3};
}

} // namespace marlune::runtime
