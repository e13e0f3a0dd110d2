// The back end's buffers: code buffer with the deferred push, jump patches, constant area,
// VarTable, and the writer that assembles the program image.
#include "compiler/Backend.h"

#include "runtime/Layout.h"

#include <algorithm>
#include <stdexcept>

namespace marlune::compiler {

namespace {
// Holds a growing program in two fixed buffers, one for constants and one for code, and joins them
// around the run-time block at the end. Constants are placed at constTop_ and code at codePos_;
// both only have meaning as offsets until writeImage fixes the final layout. Jumps are completed
// later by overwriting words already emitted, while the variable and line tables grow separately
// and are appended to the code last. Running out of room in a buffer or table ends the compile
// with a thrown CompileError.
constexpr std::uint8_t lowByte(std::uint16_t word) { return static_cast<std::uint8_t>(word & 0xFF); }
constexpr std::uint8_t highByte(std::uint16_t word) { return static_cast<std::uint8_t>(word >> 8); }

[[noreturn]] void programTooLarge() { throw CompileError{errorcode::programTooLarge}; }
} // namespace

VarTableEntry VarTableEntry::variable(std::uint8_t typeCode, std::uint8_t placement,
                                      std::uint16_t sizeBytes, std::uint16_t location,
                                      std::uint16_t declLine) {
    VarTableEntry entry;
    entry.kindByte = static_cast<std::uint8_t>(typeCode + placement);
    // Halving rounds down: 3 bytes give 1, and 510 and 511 already give FFh.
    entry.sizeWords = sizeBytes < 512 ? static_cast<std::uint8_t>(sizeBytes / 2) : 0xFF;
    entry.location = location;
    entry.declLine = declLine;
    return entry;
}

VarTableEntry VarTableEntry::routine(std::uint8_t typeCode, std::uint16_t entriesBefore) {
    VarTableEntry entry;
    entry.kindByte = typeCode;
    entry.location = entriesBefore;
    return entry;
}

Backend::Backend() = default;

void Backend::setMessageSink(std::function<void(std::string_view)> sink) {
    messageSink_ = std::move(sink);
}

void Backend::setLineSource(const std::uint16_t* lineNumber) { lineSource_ = lineNumber; }

void Backend::message(std::string_view text) const {
    // Calling an empty std::function would throw, so the sink is tested first.
    if (messageSink_) {
        messageSink_(text);
    }
}

// --- Code buffer -----------------------------------------------------------------------------

void Backend::patchJump(std::uint16_t position) {
    // The processor adds the displacement to the address after the 3-byte instruction: a jump at
    // 10 patched when codePos_ is 50 gets 37, as 13 + 37 = 50. A pending push is not counted in
    // codePos_, so one that belongs before the target must be written first, as LABEL does.
    patchWord(static_cast<std::uint16_t>(position + 1),
              static_cast<std::uint16_t>(codePos_ - position - 3));
}

void Backend::patchJumpAfterTest(std::uint16_t position) {
    // The E9h byte comes after a one-byte pop cx and a two-byte jcxz.
    patchJump(static_cast<std::uint16_t>(position + 3));
}

void Backend::patchWord(std::uint16_t offset, std::uint16_t value) {
    // A patch only ever lands on code already written; anything else would be a front-end
    // slip, which must not write past the buffer.
    if (static_cast<std::size_t>(offset) + 2 > codePos_) {
        return;
    }
    codeBuffer_[offset] = lowByte(value);
    codeBuffer_[offset + 1u] = highByte(value);
}

std::span<const std::uint8_t> Backend::code() const {
    return std::span<const std::uint8_t>(codeBuffer_.data(), codePos_);
}

std::span<const std::uint8_t> Backend::lineTable() const {
    return std::span<const std::uint8_t>(lineTable_.data(), lineTableCount_ - 1u);
}

// --- Constant area ---------------------------------------------------------------------------

void Backend::requireConstRoom(std::uint16_t count) const {
    // Two limits apply: the start must be below 8000, but the end may reach 8192. From 7990, 202
    // bytes fit and 203 do not.
    if (constTop_ >= constLimit) {
        programTooLarge();
    }
    if (static_cast<std::size_t>(constTop_) + count > imageBufferSize) {
        programTooLarge();
    }
}

void Backend::setConstTop(std::uint16_t offset) {
    if (offset > imageBufferSize) {
        programTooLarge();
    }
    constTop_ = offset;
}

std::uint16_t Backend::storeString(std::span<const std::uint8_t> characters) {
    const std::size_t bytes = 2 * characters.size() + 2;
    // Checked before the cast to 16 bits, since 32767 characters need 65536 bytes, which would
    // wrap to 0 and pass the room check.
    if (bytes > imageBufferSize) {
        programTooLarge();
    }
    requireConstRoom(static_cast<std::uint16_t>(bytes));
    // Kept because constTop_ moves on below. "AB" stored at 50h becomes 02 00 41 00 42 00, leaves
    // constTop_ at 56h and returns 150h.
    const std::uint16_t start = constTop_;
    storeConstWord(constTop_, static_cast<std::uint16_t>(characters.size()));
    constTop_ = static_cast<std::uint16_t>(constTop_ + 2);
    for (const std::uint8_t character : characters) {
        storeConstWord(constTop_, character);
        constTop_ = static_cast<std::uint16_t>(constTop_ + 2);
    }
    return static_cast<std::uint16_t>(runtime::loadAddress + start);
}

std::uint16_t Backend::storeString(std::string_view characters) {
    return storeString(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(characters.data()), characters.size()));
}

std::uint16_t Backend::clearConstBytes(std::uint16_t count) {
    requireConstRoom(count);
    std::fill_n(imageBuffer_.begin() + constTop_, count, std::uint8_t{0});
    return constTop_;
}

void Backend::storeConstByte(std::uint16_t offset, std::uint8_t value) {
    if (offset >= imageBufferSize) {
        programTooLarge();
    }
    imageBuffer_[offset] = value;
}

void Backend::storeConstWord(std::uint16_t offset, std::uint16_t value) {
    if (static_cast<std::size_t>(offset) + 2 > imageBufferSize) {
        programTooLarge();
    }
    imageBuffer_[offset] = lowByte(value);
    imageBuffer_[offset + 1u] = highByte(value);
}

// Reading outside the buffer yields 0, whereas the store methods throw.
std::uint8_t Backend::constByte(std::uint16_t offset) const {
    return offset < imageBufferSize ? imageBuffer_[offset] : std::uint8_t{0};
}

// --- VarTable --------------------------------------------------------------------------------

std::uint8_t Backend::addVarTableEntry(const VarTableEntry& entry) {
    const std::uint8_t index = varTableCount_;
    // The entry is stored before the limit test. Index 255 still fits the 256-entry array, and the
    // throw keeps the 8-bit count from wrapping to 0.
    varTable_[index] = entry;
    if (varTableCount_ >= varTableLastCount) {
        throw CompileError{errorcode::tableFull};
    }
    ++varTableCount_;
    return index;
}

void Backend::setVarTableLocation(std::uint8_t index, std::uint16_t location) {
    varTable_[index].location = location;
}

// --- Image -----------------------------------------------------------------------------------

void Backend::writeImageHeader() {
    // constTop_ must be final here, because the offsets below are derived from it.
    const std::uint16_t constantSize = constTop_;
    imageBuffer_[runtime::headerMainCall] = 0xE8;
    // The displacement counts from offset 3, the end of the call. With 256 constant bytes, a
    // run-time block of 2936 and mainEntry_ 32, it is 3221.
    storeConstWord(runtime::headerMainCall + 1,
                   static_cast<std::uint16_t>(constantSize + runtime::runtimeLength + mainEntry_ - 3));
    imageBuffer_[runtime::headerReturn] = 0xC3;
    storeConstWord(runtime::headerRuntimeOffset, constantSize);
    storeConstWord(runtime::headerStatementHook,
                   static_cast<std::uint16_t>(constantSize + runtime::statementHookSlot));
    imageBuffer_[runtime::headerSpaceCell] = 0x20;
    imageBuffer_[runtime::headerSpaceCell + 1] = 0x00;
}

std::vector<std::uint8_t> Backend::writeImage(std::span<const std::uint8_t> runtimeBlock) {
    if (runtimeBlock.size() != runtime::runtimeLength) {
        throw std::invalid_argument("the run-time block must be exactly 2936 bytes");
    }
    writeImageHeader();

    // The tables go through the code buffer's own emission, so they count against its limit.
    pendingPush_ = false;
    // Starts at the unused entry 0, so the number of entries written equals the count byte that
    // follows them.
    for (std::size_t index = 0; index < varTableCount_; ++index) {
        const VarTableEntry& entry = varTable_[index];
        emitByte(entry.kindByte);
        emitByte(entry.sizeWords);
        emitWord(entry.location);
        emitWord(entry.declLine);
    }
    emitByte(varTableCount_);
    for (const std::uint8_t step : lineTable()) {
        emitByte(step);
    }
    // Each count follows its table, so both tables can be located backwards from the end of the
    // image.
    emitWord(static_cast<std::uint16_t>(lineTableCount_ - 1));

    // Measured after the tables are emitted, so codePos_ includes them.
    const std::size_t imageSize =
        static_cast<std::size_t>(constTop_) + runtime::runtimeLength + codePos_;
    if (imageSize >= imageSizeLimit) {
        programTooLarge();
    }

    std::vector<std::uint8_t> image;
    image.reserve(imageSize);
    // The order is fixed: the expander computes run-time calls as if the block ended right before
    // code offset 0, and the header's main call skips constants and block to reach the code.
    image.insert(image.end(), imageBuffer_.begin(), imageBuffer_.begin() + constTop_);
    image.insert(image.end(), runtimeBlock.begin(), runtimeBlock.end());
    image.insert(image.end(), codeBuffer_.begin(), codeBuffer_.begin() + codePos_);
    return image;
}

} // namespace marlune::compiler
