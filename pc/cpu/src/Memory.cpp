// The hosted PC's 1 MiB memory: allocation, regions and bulk copies.
#include "pc/Memory.h"

#include <algorithm>
#include <stdexcept>

namespace marlune::pc {

Memory::Memory() : bytes_(new std::uint8_t[size]()) {}

std::span<std::uint8_t> Memory::region(std::uint32_t address, std::uint32_t length) {
    if (address > size || length > size - address)
        throw std::out_of_range("memory region lies beyond 1 MiB");
    return {bytes_.get() + address, length};
}

std::span<const std::uint8_t> Memory::region(std::uint32_t address, std::uint32_t length) const {
    if (address > size || length > size - address)
        throw std::out_of_range("memory region lies beyond 1 MiB");
    return {bytes_.get() + address, length};
}

void Memory::load(std::uint32_t address, std::span<const std::uint8_t> source) {
    address &= addressMask;
    while (!source.empty()) {
        const std::size_t chunk = std::min<std::size_t>(source.size(), size - address);
        std::memcpy(bytes_.get() + address, source.data(), chunk);
        source = source.subspan(chunk);
        address = 0;
    }
}

void Memory::copyOut(std::uint32_t address, std::span<std::uint8_t> target) const {
    address &= addressMask;
    while (!target.empty()) {
        const std::size_t chunk = std::min<std::size_t>(target.size(), size - address);
        std::memcpy(target.data(), bytes_.get() + address, chunk);
        target = target.subspan(chunk);
        address = 0;
    }
}

void Memory::clear() { std::memset(bytes_.get(), 0, size); }

} // namespace marlune::pc
