// The hosted PC's memory: 1 MiB of bytes addressed as on an 8086, linear addresses wrapping at
// 1 MiB and word accesses wrapping inside their segment at offset FFFFh.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace marlune::pc {

// One byte of emulated memory. It is not a character type, so the compiler knows that a store
// into emulated memory cannot change the processor's registers, which then stay in host
// registers across the run loop.
enum class MemoryCell : std::uint8_t {};

class Memory {
public:
    static constexpr std::uint32_t size = 0x100000;
    static constexpr std::uint32_t addressMask = size - 1;

    // Linear address of segment:offset, wrapped at 1 MiB.
    static constexpr std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) {
        return ((static_cast<std::uint32_t>(segment) << 4) + offset) & addressMask;
    }

    Memory();                                // all 1 MiB zero
    Memory(const Memory &) = delete;
    Memory &operator=(const Memory &) = delete;

    // Linear accesses; the address is taken modulo 1 MiB. A word at FFFFFh has its high byte at 0.
    std::uint8_t readByte(std::uint32_t address) const {
        return static_cast<std::uint8_t>(cells_[address & addressMask]);
    }
    void writeByte(std::uint32_t address, std::uint8_t value) {
        cells_[address & addressMask] = static_cast<MemoryCell>(value);
    }
    std::uint16_t readWord(std::uint32_t address) const {
        return static_cast<std::uint16_t>(readByte(address) | (readByte(address + 1) << 8));
    }
    void writeWord(std::uint32_t address, std::uint16_t value) {
        writeByte(address, static_cast<std::uint8_t>(value));
        writeByte(address + 1, static_cast<std::uint8_t>(value >> 8));
    }

    // segment:offset accesses as the processor makes them: a word at offset FFFFh takes its
    // high byte from offset 0 of the same segment.
    std::uint8_t readByte(std::uint16_t segment, std::uint16_t offset) const {
        return readByte(linear(segment, offset));
    }
    void writeByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
        writeByte(linear(segment, offset), value);
    }
    std::uint16_t readWord(std::uint16_t segment, std::uint16_t offset) const {
        if (offset != 0xFFFF) [[likely]]
            return readWord(linear(segment, offset));
        return static_cast<std::uint16_t>(readByte(segment, offset) | (readByte(segment, 0) << 8));
    }
    void writeWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
        if (offset != 0xFFFF) [[likely]] {
            writeWord(linear(segment, offset), value);
            return;
        }
        writeByte(segment, offset, static_cast<std::uint8_t>(value));
        writeByte(segment, 0, static_cast<std::uint8_t>(value >> 8));
    }

    // Direct access to a region (display memory, BIOS data area, a loaded image). The region
    // must lie inside the 1 MiB: otherwise std::out_of_range is thrown.
    std::span<std::uint8_t> region(std::uint32_t address, std::uint32_t length);
    std::span<const std::uint8_t> region(std::uint32_t address, std::uint32_t length) const;

    // Copies bytes in or out starting at a linear address, wrapping at 1 MiB.
    void load(std::uint32_t address, std::span<const std::uint8_t> source);
    void copyOut(std::uint32_t address, std::span<std::uint8_t> target) const;

    void clear();                            // all 1 MiB back to zero

    // The whole 1 MiB as bytes, and as cells for the processor's own fast paths.
    std::uint8_t *data() { return reinterpret_cast<std::uint8_t *>(cells_.get()); }
    const std::uint8_t *data() const { return reinterpret_cast<const std::uint8_t *>(cells_.get()); }
    MemoryCell *cells() { return cells_.get(); }

private:
    // Zeroed memory from the allocator (calloc): pages the machine never touches are never
    // cleared or mapped, which keeps a short program's start-up short.
    struct FreeCells {
        void operator()(MemoryCell *cells) const noexcept;
    };
    std::unique_ptr<MemoryCell[], FreeCells> cells_;
};

} // namespace marlune::pc
