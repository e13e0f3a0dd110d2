// The hosted PC's 1 MiB memory: allocation, regions and bulk copies.
#include "pc/Memory.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <cstring>
#include <stdexcept>

namespace marlune::pc {

// One byte of padding past the 1 MiB, always zero and never an emulated address: the processor
// reads an instruction's first two bytes as one word, also at the last address.
Memory::Memory() : cells_(static_cast<MemoryCell *>(std::calloc(size + 1, 1))) {
    if (!cells_)
        throw std::bad_alloc();
}

void Memory::FreeCells::operator()(MemoryCell *cells) const noexcept { std::free(cells); }

std::span<std::uint8_t> Memory::region(std::uint32_t address, std::uint32_t length) {
    if (address > size || length > size - address)
        throw std::out_of_range("memory region lies beyond 1 MiB");
    return {data() + address, length};
}

std::span<const std::uint8_t> Memory::region(std::uint32_t address, std::uint32_t length) const {
    if (address > size || length > size - address)
        throw std::out_of_range("memory region lies beyond 1 MiB");
    return {data() + address, length};
}

void Memory::load(std::uint32_t address, std::span<const std::uint8_t> source) {
    address &= addressMask;
    while (!source.empty()) {
        const std::size_t chunk = std::min<std::size_t>(source.size(), size - address);
        std::memcpy(data() + address, source.data(), chunk);
        source = source.subspan(chunk);
        address = 0;
    }
}

void Memory::copyOut(std::uint32_t address, std::span<std::uint8_t> target) const {
    address &= addressMask;
    while (!target.empty()) {
        const std::size_t chunk = std::min<std::size_t>(target.size(), size - address);
        std::memcpy(target.data(), data() + address, chunk);
        target = target.subspan(chunk);
        address = 0;
    }
}

void Memory::clear() { std::memset(data(), 0, size); }

} // namespace marlune::pc
