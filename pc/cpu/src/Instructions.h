// The instruction set's inline parts: flags, operands, arithmetic, the instruction switch and
// the threaded handlers. Included by Execute.cpp (the run loop, the reading of prefixes) and by
// the generated handler slices, each of which compiles the handlers of eight opcodes, so
// that the many specialised handlers build in parallel.
#pragma once

#include "pc/Cpu.h"

#include <array>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

// The instruction bodies written as lambdas are forced inline like the helpers of the hot path
// (the attribute's GNU spelling is the one both GCC and Clang accept on a lambda).
#define MARLUNE_INLINE __attribute__((always_inline))

namespace marlune::pc {

// Word accesses copy host words: the host must be little-endian, as the 8086 is.
static_assert(std::endian::native == std::endian::little);

namespace execution {

constexpr std::array<bool, 256> makeParityTable() {
    std::array<bool, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        unsigned bits = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            bits += (value >> bit) & 1u;
        table[value] = (bits % 2) == 0;
    }
    return table;
}
inline constexpr std::array<bool, 256> evenParity = makeParityTable();

inline constexpr std::uint16_t controlMask = flag::trap | flag::interrupt | flag::direction;

inline constexpr unsigned esIndex = 0, csIndex = 1, ssIndex = 2, dsIndex = 3;
inline constexpr std::uint32_t chainLength = 128; // instructions per chain of threaded handlers
inline constexpr unsigned handlerSliceSize = 8;   // opcodes per generated handler slice

template <typename Operand> inline constexpr bool isRegisterOperand = std::remove_cvref_t<Operand>::isRegister;

// Repeat prefixes as seen by the string instructions.
inline constexpr std::uint8_t noRepeat = 0;
inline constexpr std::uint8_t repeatWhileEqual = 0xF3; // REP / REPE
// F2h (REPNE) is any other value but noRepeat.

constexpr bool isPrefix(std::uint8_t opcode) {
    return opcode == 0x26 || opcode == 0x2E || opcode == 0x36 || opcode == 0x3E || opcode == 0xF0 ||
           opcode == 0xF1 || opcode == 0xF2 || opcode == 0xF3;
}

// Opcodes followed by a ModRM byte (ESC, D8h-DFh, only skips it and is left out).
constexpr bool hasModrm(std::uint8_t opcode) {
    if (opcode < 0x40)
        return (opcode & 0x04u) == 0 && (opcode & 0x07u) < 4;
    return (opcode >= 0x80 && opcode <= 0x8F) || (opcode >= 0xC4 && opcode <= 0xC7) ||
           (opcode >= 0xD0 && opcode <= 0xD3) || opcode == 0xF6 || opcode == 0xF7 || opcode == 0xFE ||
           opcode == 0xFF;
}

// Opcodes whose instruction can end the slice other than by a fault (breakSlice, a port handler,
// a flags word that turns on tracing or opens an interrupt window), and the prefixes, whose
// instruction may be anything. Only after these does the chain look at sliceBroken_; a fault
// says so through step's `faulted`. Listing more is harmless, missing one is not, so the
// interrupt and string instructions are listed too.
constexpr bool mayBreakSlice(std::uint8_t opcode) {
    if (isPrefix(opcode))
        return true;
    switch (opcode) {
    case 0x9D:
    case 0xA4: case 0xA5: case 0xA6: case 0xA7: case 0xAA: case 0xAB: case 0xAC: case 0xAD: case 0xAE: case 0xAF:
    case 0xCC: case 0xCD: case 0xCE: case 0xCF: case 0xD4: case 0xD5:
    case 0xE4: case 0xE5: case 0xE6: case 0xE7: case 0xEC: case 0xED: case 0xEE: case 0xEF:
    case 0xF4: case 0xFB:
        return true;
    default:
        return false;
    }
}

} // namespace execution

using namespace execution;

// ---------------------------------------------------------------------------------------------
// Flags

[[gnu::always_inline]] inline bool Cpu::carryFlag() const { return carry_ != 0; }

[[gnu::always_inline]] inline bool Cpu::zeroFlag() const {
    if (flagSource_ == FlagSource::stored)
        return (storedFlags_ & flag::zero) != 0;
    return (flagResult_ & 0xFFFFu) == 0;
}

[[gnu::always_inline]] inline bool Cpu::signFlag() const {
    if (flagSource_ == FlagSource::stored)
        return (storedFlags_ & flag::sign) != 0;
    return (flagResult_ & 0x8000u) != 0;
}

[[gnu::always_inline]] inline bool Cpu::overflowFlag() const {
    switch (flagSource_) {
    case FlagSource::add:
        return (((flagDestination_ ^ flagResult_) & (flagSourceOperand_ ^ flagResult_)) & 0x8000u) != 0;
    case FlagSource::subtract:
        return (((flagDestination_ ^ flagSourceOperand_) & (flagDestination_ ^ flagResult_)) & 0x8000u) != 0;
    case FlagSource::stored: break;
    }
    return (storedFlags_ & flag::overflow) != 0;
}

[[gnu::always_inline]] inline bool Cpu::parityFlag() const {
    if (flagSource_ == FlagSource::stored)
        return (storedFlags_ & flag::parity) != 0;
    return evenParity[(flagByteOperation_ ? (flagResult_ >> 8) : flagResult_) & 0xFFu];
}

[[gnu::always_inline]] inline bool Cpu::auxiliaryFlag() const {
    if (flagSource_ == FlagSource::stored)
        return (storedFlags_ & flag::auxiliary) != 0;
    const std::uint32_t bit = flagByteOperation_ ? 0x1000u : 0x10u;
    return ((flagDestination_ ^ flagSourceOperand_ ^ flagResult_) & bit) != 0;
}

[[gnu::always_inline]] inline void Cpu::setArithmetic(FlagSource source, bool byteOperation, std::uint32_t destination,
                               std::uint32_t sourceOperand, std::uint32_t result) {
    flagSource_ = source;
    flagByteOperation_ = byteOperation;
    flagDestination_ = destination;
    flagSourceOperand_ = sourceOperand;
    flagResult_ = result;
}

// The condition of Jcc by its number (the opcode's low four bits): O, B, Z, BE, S, P, L, LE,
// each pair's odd number its negation.
[[gnu::always_inline]] inline bool Cpu::conditionHolds(unsigned condition) const {
    bool holds;
    switch (condition >> 1) {
    case 0: holds = overflowFlag(); break;
    case 1: holds = carryFlag(); break;
    case 2: holds = zeroFlag(); break;
    case 3: holds = carryFlag() || zeroFlag(); break;
    case 4: holds = signFlag(); break;
    case 5: holds = parityFlag(); break;
    case 6: holds = signFlag() != overflowFlag(); break;
    default: holds = zeroFlag() || signFlag() != overflowFlag(); break;
    }
    return (condition & 1u) != 0 ? !holds : holds;
}

// Logic results: an addition of zero gives OF = AF = 0 and SF, ZF, PF from the result.
[[gnu::always_inline]] inline void Cpu::setLogic(bool byteOperation, std::uint32_t result) {
    carry_ = 0;
    setArithmetic(FlagSource::add, byteOperation, result, 0, result);
}

// ---------------------------------------------------------------------------------------------
// Operands. The helpers of the hot path are forced inline: an operand record returned through
// memory costs a store-forwarding stall on every instruction.

[[gnu::always_inline]] inline std::uint8_t Cpu::fetch8(std::uint16_t &ip) const {
    const std::uint8_t value = readMemory8(segmentBases_[csIndex], ip);
    ip = static_cast<std::uint16_t>(ip + 1);
    return value;
}

[[gnu::always_inline]] inline std::uint16_t Cpu::fetch16(std::uint16_t &ip) const {
    const std::uint16_t value = readMemory16(segmentBases_[csIndex], ip);
    ip = static_cast<std::uint16_t>(ip + 2);
    return value;
}

[[gnu::always_inline]] inline std::uint8_t Cpu::readMemory8(std::uint32_t base, std::uint16_t offset) const {
    return static_cast<std::uint8_t>(cells_[(base + offset) & Memory::addressMask]);
}

// Words: the two bytes at address and address + 1 unless the word lies at offset FFFFh or at
// the end of the 1 MiB, where the 8086 wraps.
[[gnu::always_inline]] inline std::uint16_t Cpu::readMemory16(std::uint32_t base, std::uint16_t offset) const {
    const std::uint32_t address = (base + offset) & Memory::addressMask;
    if (offset != 0xFFFF && address != Memory::addressMask) [[likely]] {
        std::uint16_t value; // a load through memcpy cannot change the registers
        std::memcpy(&value, cells_ + address, 2);
        return value;
    }
    const std::uint32_t next = (base + static_cast<std::uint16_t>(offset + 1)) & Memory::addressMask;
    return static_cast<std::uint16_t>(static_cast<unsigned>(cells_[address]) |
                                      (static_cast<unsigned>(cells_[next]) << 8));
}

[[gnu::always_inline]] inline void Cpu::writeMemory8(std::uint32_t base, std::uint16_t offset, std::uint8_t value) {
    cells_[(base + offset) & Memory::addressMask] = static_cast<MemoryCell>(value);
}

[[gnu::always_inline]] inline void Cpu::writeMemory16(std::uint32_t base, std::uint16_t offset, std::uint16_t value) {
    const std::uint32_t address = (base + offset) & Memory::addressMask;
    if (offset != 0xFFFF && address != Memory::addressMask) [[likely]] {
        // Two cell stores that the compiler merges into one word store; unlike a memcpy, they
        // cannot alias the processor's own fields, which then stay in host registers.
        MemoryCell *const cell = cells_ + address;
        cell[0] = static_cast<MemoryCell>(value);
        cell[1] = static_cast<MemoryCell>(value >> 8);
        return;
    }
    cells_[address] = static_cast<MemoryCell>(value);
    cells_[(base + static_cast<std::uint16_t>(offset + 1)) & Memory::addressMask] = static_cast<MemoryCell>(value >> 8);
}

[[gnu::always_inline]] inline void Cpu::stackPush(std::uint16_t value) {
    const std::uint16_t sp = static_cast<std::uint16_t>(reg(Reg16::sp) - 2);
    setReg(Reg16::sp, sp);
    writeMemory16(segmentBases_[ssIndex], sp, value);
}

[[gnu::always_inline]] inline std::uint16_t Cpu::stackPop() {
    const std::uint16_t sp = reg(Reg16::sp);
    setReg(Reg16::sp, static_cast<std::uint16_t>(sp + 2));
    return readMemory16(segmentBases_[ssIndex], sp);
}

[[gnu::always_inline]] inline std::uint32_t Cpu::dataBase() const { return hasOverride_ ? overrideBase_ : segmentBases_[dsIndex]; }

// One case per mod and r/m pair, so that each form is a straight line after one jump. Only an
// instruction read after a prefix (MayOverride) looks for a segment override.
template <bool MayOverride>
[[gnu::always_inline]] inline Cpu::MemoryOperand Cpu::decodeMemory(std::uint8_t modrm, std::uint16_t &ip) const {
    const auto data = [&](std::uint16_t offset) MARLUNE_INLINE -> MemoryOperand {
        if (MayOverride && hasOverride_)
            return {overrideBase_, offset};
        return {segmentBases_[dsIndex], offset};
    };
    const auto stack = [&](std::uint16_t offset) MARLUNE_INLINE -> MemoryOperand {
        if (MayOverride && hasOverride_)
            return {overrideBase_, offset};
        return {segmentBases_[ssIndex], offset};
    };
    const auto byteDisplacement = [&](unsigned value) MARLUNE_INLINE {
        return static_cast<std::uint16_t>(value + static_cast<std::uint16_t>(static_cast<std::int8_t>(fetch8(ip))));
    };
    const auto wordDisplacement = [&](unsigned value) MARLUNE_INLINE { return static_cast<std::uint16_t>(value + fetch16(ip)); };
    const auto bx = [this]() MARLUNE_INLINE { return registers_[3]; };
    const auto bp = [this]() MARLUNE_INLINE { return registers_[5]; };
    const auto si = [this]() MARLUNE_INLINE { return registers_[6]; };
    const auto di = [this]() MARLUNE_INLINE { return registers_[7]; };
    switch (modrm & 0xC7u) {
    case 0x00: return data(static_cast<std::uint16_t>(bx() + si()));
    case 0x01: return data(static_cast<std::uint16_t>(bx() + di()));
    case 0x02: return stack(static_cast<std::uint16_t>(bp() + si()));
    case 0x03: return stack(static_cast<std::uint16_t>(bp() + di()));
    case 0x04: return data(si());
    case 0x05: return data(di());
    case 0x06: return data(fetch16(ip));
    case 0x07: return data(bx());
    case 0x40: return data(byteDisplacement(bx() + si()));
    case 0x41: return data(byteDisplacement(bx() + di()));
    case 0x42: return stack(byteDisplacement(bp() + si()));
    case 0x43: return stack(byteDisplacement(bp() + di()));
    case 0x44: return data(byteDisplacement(si()));
    case 0x45: return data(byteDisplacement(di()));
    case 0x46: return stack(byteDisplacement(bp()));
    case 0x47: return data(byteDisplacement(bx()));
    case 0x80: return data(wordDisplacement(bx() + si()));
    case 0x81: return data(wordDisplacement(bx() + di()));
    case 0x82: return stack(wordDisplacement(bp() + si()));
    case 0x83: return stack(wordDisplacement(bp() + di()));
    case 0x84: return data(wordDisplacement(si()));
    case 0x85: return data(wordDisplacement(di()));
    case 0x86: return stack(wordDisplacement(bp()));
    default: return data(wordDisplacement(bx())); // 0x87; mod 3 never comes here
    }
}

// The ModRM byte; with a known shape its reg field (and for a register operand its mod field)
// is the shape's, so that everything that depends on them folds.
// A shaped handler has the byte already, read by the dispatch that chose it.
template <int Shape>
[[gnu::always_inline]] inline std::uint8_t Cpu::fetchModrm(std::uint16_t &ip, std::uint8_t prefetched) const {
    if constexpr (Shape == anyShape)
        return fetch8(ip);
    ip = static_cast<std::uint16_t>(ip + 1);
    const std::uint8_t modrm = prefetched;
    if constexpr (shapeIsMemory(Shape))
        return static_cast<std::uint8_t>((modrm & 0xC7u) | (shapeRegField(Shape) << 3));
    else
        return static_cast<std::uint8_t>(0xC0u | (shapeRegField(Shape) << 3) | (modrm & 7u));
}

template <int Shape, typename Body>
[[gnu::always_inline]] inline std::uint16_t Cpu::withOperand(std::uint8_t modrm, std::uint16_t &ip, Body &&body) {
    if constexpr (Shape == anyShape) {
        if (modrm >= 0xC0)
            return body(RegisterOperand{static_cast<std::uint8_t>(modrm & 7u)});
        return body(decodeMemory<true>(modrm, ip));
    } else if constexpr (shapeIsMemory(Shape)) {
        // A shaped handler is never reached after a prefix: it has no override to look for.
        return body(decodeMemory<false>(modrm, ip));
    } else {
        return body(RegisterOperand{static_cast<std::uint8_t>(modrm & 7u)});
    }
}

[[gnu::always_inline]] inline std::uint8_t Cpu::read8(RegisterOperand operand) const {
    return reg(static_cast<Reg8>(operand.index));
}
[[gnu::always_inline]] inline std::uint16_t Cpu::read16(RegisterOperand operand) const {
    return reg(static_cast<Reg16>(operand.index));
}
[[gnu::always_inline]] inline void Cpu::write8(RegisterOperand operand, std::uint8_t value) {
    setReg(static_cast<Reg8>(operand.index), value);
}
[[gnu::always_inline]] inline void Cpu::write16(RegisterOperand operand, std::uint16_t value) {
    setReg(static_cast<Reg16>(operand.index), value);
}
[[gnu::always_inline]] inline std::uint8_t Cpu::read8(MemoryOperand operand) const {
    return readMemory8(operand.base, operand.offset);
}
[[gnu::always_inline]] inline std::uint16_t Cpu::read16(MemoryOperand operand) const {
    return readMemory16(operand.base, operand.offset);
}
[[gnu::always_inline]] inline void Cpu::write8(MemoryOperand operand, std::uint8_t value) {
    writeMemory8(operand.base, operand.offset, value);
}
[[gnu::always_inline]] inline void Cpu::write16(MemoryOperand operand, std::uint16_t value) {
    writeMemory16(operand.base, operand.offset, value);
}

// ---------------------------------------------------------------------------------------------
// Arithmetic

// ADD OR ADC SBB AND SUB XOR CMP, by the operation number of the opcode or ModRM reg field.
template <bool Word>
[[gnu::always_inline]] inline std::uint16_t Cpu::alu(unsigned operation, std::uint16_t destination, std::uint16_t source) {
    constexpr unsigned shift = Word ? 0 : 8;
    constexpr bool byteOperation = !Word;
    const std::uint32_t d = static_cast<std::uint32_t>(destination) << shift;
    const std::uint32_t s = static_cast<std::uint32_t>(source) << shift;
    std::uint32_t r;
    switch (operation) {
    case 0: r = d + s; setArithmetic(FlagSource::add, byteOperation, d, s, r); carry_ = static_cast<std::uint8_t>((r >> 16) & 1u); break;
    case 1: r = d | s; setLogic(byteOperation, r); break;
    case 2: {
        const std::uint32_t carry = carryFlag() ? (1u << shift) : 0u;
        r = d + s + carry;
        setArithmetic(FlagSource::add, byteOperation, d, s, r);
        carry_ = static_cast<std::uint8_t>((r >> 16) & 1u);
        break;
    }
    case 3: {
        const std::uint32_t borrow = carryFlag() ? (1u << shift) : 0u;
        r = d - s - borrow;
        setArithmetic(FlagSource::subtract, byteOperation, d, s, r);
        carry_ = static_cast<std::uint8_t>((r >> 16) & 1u);
        break;
    }
    case 4: r = d & s; setLogic(byteOperation, r); break;
    case 6: r = d ^ s; setLogic(byteOperation, r); break;
    default: r = d - s; setArithmetic(FlagSource::subtract, byteOperation, d, s, r); carry_ = static_cast<std::uint8_t>((r >> 16) & 1u); break;
    }
    return static_cast<std::uint16_t>((r >> shift) & (Word ? 0xFFFFu : 0xFFu));
}

// ROL ROR RCL RCR SHL SHR (6: SHL again) SAR; the count is not masked, as on the 8086.
template <bool Word>
[[gnu::always_inline]] inline std::uint16_t Cpu::shiftRotate(unsigned operation, std::uint16_t value, unsigned count) {
    constexpr unsigned width = Word ? 16 : 8;
    constexpr std::uint32_t mask = Word ? 0xFFFFu : 0xFFu;
    constexpr std::uint32_t top = Word ? 0x8000u : 0x80u;
    if (count == 0)
        return value;
    std::uint32_t v = value & mask;
    switch (operation) {
    case 0: { // ROL
        const unsigned n = count % width;
        if (n != 0)
            v = ((v << n) | (v >> (width - n))) & mask;
        const bool carry = (v & 1u) != 0;
        const bool overflow = ((v & top) != 0) != carry;
        setStoredArithmetic(static_cast<std::uint16_t>((carry ? flag::carry : 0) | (overflow ? flag::overflow : 0)),
                            flag::carry | flag::overflow);
        return static_cast<std::uint16_t>(v);
    }
    case 1: { // ROR
        const unsigned n = count % width;
        if (n != 0)
            v = ((v >> n) | (v << (width - n))) & mask;
        const bool carry = (v & top) != 0;
        const bool overflow = ((v & top) != 0) != ((v & (top >> 1)) != 0);
        setStoredArithmetic(static_cast<std::uint16_t>((carry ? flag::carry : 0) | (overflow ? flag::overflow : 0)),
                            flag::carry | flag::overflow);
        return static_cast<std::uint16_t>(v);
    }
    case 2: { // RCL: through carry, over width + 1 bits
        bool carry = carryFlag();
        const unsigned n = count % (width + 1);
        for (unsigned i = 0; i < n; ++i) {
            const bool out = (v & top) != 0;
            v = ((v << 1) | (carry ? 1u : 0u)) & mask;
            carry = out;
        }
        const bool overflow = ((v & top) != 0) != carry;
        setStoredArithmetic(static_cast<std::uint16_t>((carry ? flag::carry : 0) | (overflow ? flag::overflow : 0)),
                            flag::carry | flag::overflow);
        return static_cast<std::uint16_t>(v);
    }
    case 3: { // RCR
        bool carry = carryFlag();
        const unsigned n = count % (width + 1);
        for (unsigned i = 0; i < n; ++i) {
            const bool out = (v & 1u) != 0;
            v = (v >> 1) | (carry ? top : 0u);
            carry = out;
        }
        const bool overflow = ((v & top) != 0) != ((v & (top >> 1)) != 0);
        setStoredArithmetic(static_cast<std::uint16_t>((carry ? flag::carry : 0) | (overflow ? flag::overflow : 0)),
                            flag::carry | flag::overflow);
        return static_cast<std::uint16_t>(v);
    }
    case 5: { // SHR
        bool carry = false;
        std::uint32_t result = 0;
        if (count <= width) {
            carry = ((v >> (count - 1)) & 1u) != 0;
            result = count == width ? 0 : (v >> count);
        }
        const bool overflow = (v & top) != 0;
        setResultFlags(!Word, result, static_cast<std::uint16_t>((carry ? flag::carry : 0) | (overflow ? flag::overflow : 0)));
        return static_cast<std::uint16_t>(result);
    }
    case 7: { // SAR
        const bool negative = (v & top) != 0;
        std::uint32_t result;
        bool carry;
        if (count >= width) {
            result = negative ? mask : 0;
            carry = negative;
        } else {
            carry = ((v >> (count - 1)) & 1u) != 0;
            result = v >> count;
            if (negative)
                result |= (mask << (width - count)) & mask;
        }
        setResultFlags(!Word, result, static_cast<std::uint16_t>(carry ? flag::carry : 0));
        return static_cast<std::uint16_t>(result);
    }
    default: { // SHL (4, and 6 as its alias)
        bool carry = false;
        std::uint32_t result = 0;
        if (count <= width) {
            carry = ((v >> (width - count)) & 1u) != 0;
            result = (v << count) & mask;
        }
        const bool overflow = ((result & top) != 0) != carry;
        setResultFlags(!Word, result, static_cast<std::uint16_t>((carry ? flag::carry : 0) | (overflow ? flag::overflow : 0)));
        return static_cast<std::uint16_t>(result);
    }
    }
}

// The ALU instructions 00h-3Dh: Form is the opcode's low three bits (r/m,reg byte and word;
// reg,r/m byte and word; accumulator,immediate byte and word), Operation its bits 3 to 5.
template <unsigned Form, unsigned Operation, int Shape>
[[gnu::always_inline]] inline std::uint16_t Cpu::aluInstruction(std::uint16_t ip, std::uint8_t prefetchedModrm) {
    constexpr bool word = (Form & 1u) != 0;
    constexpr bool writes = Operation != 7;
    if constexpr (Form == 4) {
        const std::uint16_t result = alu<false>(Operation, al(), fetch8(ip));
        if constexpr (writes)
            setAl(static_cast<std::uint8_t>(result));
        return ip;
    } else if constexpr (Form == 5) {
        const std::uint16_t result = alu<true>(Operation, ax(), fetch16(ip));
        if constexpr (writes)
            setAx(result);
        return ip;
    } else {
        const std::uint8_t modrm = fetchModrm<Shape>(ip, prefetchedModrm);
        return withOperand<Shape>(modrm, ip, [&](const auto operand) MARLUNE_INLINE -> std::uint16_t {
            const unsigned other = (modrm >> 3) & 7u;
            if constexpr (Form == 0) {
                const std::uint16_t result = alu<false>(Operation, read8(operand), reg(static_cast<Reg8>(other)));
                if constexpr (writes)
                    write8(operand, static_cast<std::uint8_t>(result));
            } else if constexpr (Form == 1) {
                const std::uint16_t result = alu<true>(Operation, read16(operand), reg(static_cast<Reg16>(other)));
                if constexpr (writes)
                    write16(operand, result);
            } else if constexpr (Form == 2) {
                const std::uint16_t result = alu<false>(Operation, reg(static_cast<Reg8>(other)), read8(operand));
                if constexpr (writes)
                    setReg(static_cast<Reg8>(other), static_cast<std::uint8_t>(result));
            } else {
                const std::uint16_t result = alu<true>(Operation, reg(static_cast<Reg16>(other)), read16(operand));
                if constexpr (writes)
                    setReg(static_cast<Reg16>(other), result);
            }
            (void)word;
            return ip;
        });
    }
}

// Executes the instruction whose opcode, FixedOpcode (never a prefix), is at ip; any prefixes
// before it have been read (start, repeat, the segment override).
template <int FixedOpcode, int Shape>
[[gnu::always_inline]] inline std::uint16_t Cpu::step(std::uint16_t ip, bool &faulted, std::uint8_t prefetchedModrm,
                                                  std::uint16_t start, std::uint8_t repeat) {
    static_assert(FixedOpcode >= 0 && FixedOpcode <= 0xFF && !isPrefix(static_cast<std::uint8_t>(FixedOpcode)),
                  "prefixes are read by stepReadingOpcode");
    constexpr std::uint8_t opcode = static_cast<std::uint8_t>(FixedOpcode);
    ip = static_cast<std::uint16_t>(ip + 1);
    {
        // The switch is on a constant, which the compiler resolves before it inlines anything:
        // each handler compiles its own case alone.
        switch (opcode) {
        // ALU r/m, register and register, r/m; accumulator, immediate: one case per opcode, so
        // that the operation is known when the case is compiled.
        case 0x00: return aluInstruction<0, 0, Shape>(ip, prefetchedModrm);
        case 0x01: return aluInstruction<1, 0, Shape>(ip, prefetchedModrm);
        case 0x02: return aluInstruction<2, 0, Shape>(ip, prefetchedModrm);
        case 0x03: return aluInstruction<3, 0, Shape>(ip, prefetchedModrm);
        case 0x04: return aluInstruction<4, 0, Shape>(ip, prefetchedModrm);
        case 0x05: return aluInstruction<5, 0, Shape>(ip, prefetchedModrm);
        case 0x08: return aluInstruction<0, 1, Shape>(ip, prefetchedModrm);
        case 0x09: return aluInstruction<1, 1, Shape>(ip, prefetchedModrm);
        case 0x0A: return aluInstruction<2, 1, Shape>(ip, prefetchedModrm);
        case 0x0B: return aluInstruction<3, 1, Shape>(ip, prefetchedModrm);
        case 0x0C: return aluInstruction<4, 1, Shape>(ip, prefetchedModrm);
        case 0x0D: return aluInstruction<5, 1, Shape>(ip, prefetchedModrm);
        case 0x10: return aluInstruction<0, 2, Shape>(ip, prefetchedModrm);
        case 0x11: return aluInstruction<1, 2, Shape>(ip, prefetchedModrm);
        case 0x12: return aluInstruction<2, 2, Shape>(ip, prefetchedModrm);
        case 0x13: return aluInstruction<3, 2, Shape>(ip, prefetchedModrm);
        case 0x14: return aluInstruction<4, 2, Shape>(ip, prefetchedModrm);
        case 0x15: return aluInstruction<5, 2, Shape>(ip, prefetchedModrm);
        case 0x18: return aluInstruction<0, 3, Shape>(ip, prefetchedModrm);
        case 0x19: return aluInstruction<1, 3, Shape>(ip, prefetchedModrm);
        case 0x1A: return aluInstruction<2, 3, Shape>(ip, prefetchedModrm);
        case 0x1B: return aluInstruction<3, 3, Shape>(ip, prefetchedModrm);
        case 0x1C: return aluInstruction<4, 3, Shape>(ip, prefetchedModrm);
        case 0x1D: return aluInstruction<5, 3, Shape>(ip, prefetchedModrm);
        case 0x20: return aluInstruction<0, 4, Shape>(ip, prefetchedModrm);
        case 0x21: return aluInstruction<1, 4, Shape>(ip, prefetchedModrm);
        case 0x22: return aluInstruction<2, 4, Shape>(ip, prefetchedModrm);
        case 0x23: return aluInstruction<3, 4, Shape>(ip, prefetchedModrm);
        case 0x24: return aluInstruction<4, 4, Shape>(ip, prefetchedModrm);
        case 0x25: return aluInstruction<5, 4, Shape>(ip, prefetchedModrm);
        case 0x28: return aluInstruction<0, 5, Shape>(ip, prefetchedModrm);
        case 0x29: return aluInstruction<1, 5, Shape>(ip, prefetchedModrm);
        case 0x2A: return aluInstruction<2, 5, Shape>(ip, prefetchedModrm);
        case 0x2B: return aluInstruction<3, 5, Shape>(ip, prefetchedModrm);
        case 0x2C: return aluInstruction<4, 5, Shape>(ip, prefetchedModrm);
        case 0x2D: return aluInstruction<5, 5, Shape>(ip, prefetchedModrm);
        case 0x30: return aluInstruction<0, 6, Shape>(ip, prefetchedModrm);
        case 0x31: return aluInstruction<1, 6, Shape>(ip, prefetchedModrm);
        case 0x32: return aluInstruction<2, 6, Shape>(ip, prefetchedModrm);
        case 0x33: return aluInstruction<3, 6, Shape>(ip, prefetchedModrm);
        case 0x34: return aluInstruction<4, 6, Shape>(ip, prefetchedModrm);
        case 0x35: return aluInstruction<5, 6, Shape>(ip, prefetchedModrm);
        case 0x38: return aluInstruction<0, 7, Shape>(ip, prefetchedModrm);
        case 0x39: return aluInstruction<1, 7, Shape>(ip, prefetchedModrm);
        case 0x3A: return aluInstruction<2, 7, Shape>(ip, prefetchedModrm);
        case 0x3B: return aluInstruction<3, 7, Shape>(ip, prefetchedModrm);
        case 0x3C: return aluInstruction<4, 7, Shape>(ip, prefetchedModrm);
        case 0x3D: return aluInstruction<5, 7, Shape>(ip, prefetchedModrm);

        // Segment registers on the stack; POP CS is an ordinary pop on the 8086
        case 0x06: case 0x0E: case 0x16: case 0x1E:
            stackPush(segments_[opcode >> 3]);
            return ip;
        case 0x07: case 0x0F: case 0x17: case 0x1F:
            setSegment(static_cast<Segment>(opcode >> 3), stackPop());
            return ip;

        case 0x27: case 0x2F: case 0x37: case 0x3F:
            decimalAdjust(opcode);
            return ip;

        // INC, DEC, PUSH, POP of word registers
        case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0x45: case 0x46: case 0x47: {
            const Reg16 target = static_cast<Reg16>(opcode & 7u);
            const std::uint32_t d = reg(target);
            const std::uint32_t r = d + 1;
            setArithmetic(FlagSource::add, false, d, 1, r);
            setReg(target, static_cast<std::uint16_t>(r));
            return ip;
        }
        case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F: {
            const Reg16 target = static_cast<Reg16>(opcode & 7u);
            const std::uint32_t d = reg(target);
            const std::uint32_t r = d - 1;
            setArithmetic(FlagSource::subtract, false, d, 1, r);
            setReg(target, static_cast<std::uint16_t>(r));
            return ip;
        }
        case 0x50: case 0x51: case 0x52: case 0x53: case 0x54: case 0x55: case 0x56: case 0x57: {
            // SP is decremented first, so PUSH SP stores the new value, as on the 8086.
            const std::uint16_t sp = static_cast<std::uint16_t>(this->sp() - 2);
            setSp(sp);
            writeMemory16(segmentBases_[ssIndex], sp, reg(static_cast<Reg16>(opcode & 7u)));
            return ip;
        }
        case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F: {
            const std::uint16_t value = stackPop();
            setReg(static_cast<Reg16>(opcode & 7u), value);
            return ip;
        }

        // Conditional jumps; 60h-6Fh are the same jumps on the 8086. The condition is the
        // opcode's low four bits, a constant in each handler.
        case 0x60: case 0x61: case 0x62: case 0x63: case 0x64: case 0x65: case 0x66: case 0x67:
        case 0x68: case 0x69: case 0x6A: case 0x6B: case 0x6C: case 0x6D: case 0x6E: case 0x6F:
        case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x76: case 0x77:
        case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F: {
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8(ip));
            return conditionHolds(opcode & 0x0Fu) ? static_cast<std::uint16_t>(ip + displacement) : ip;
        }

        // ALU r/m, immediate
        case 0x80: case 0x82: {
            const std::uint8_t modrm = fetchModrm<Shape>(ip, prefetchedModrm);
            return withOperand<Shape>(modrm, ip, [&](const auto operand) MARLUNE_INLINE -> std::uint16_t {
                const unsigned operation = (modrm >> 3) & 7u;
                const std::uint16_t result = alu<false>(operation, read8(operand), fetch8(ip));
                if (operation != 7)
                    write8(operand, static_cast<std::uint8_t>(result));
                return ip;
            });
        }
        case 0x81: case 0x83: {
            const std::uint8_t modrm = fetchModrm<Shape>(ip, prefetchedModrm);
            return withOperand<Shape>(modrm, ip, [&](const auto operand) MARLUNE_INLINE -> std::uint16_t {
                const unsigned operation = (modrm >> 3) & 7u;
                const std::uint16_t destination = read16(operand);
                const std::uint16_t source = opcode == 0x81
                    ? fetch16(ip)
                    : static_cast<std::uint16_t>(static_cast<std::int8_t>(fetch8(ip)));
                const std::uint16_t result = alu<true>(operation, destination, source);
                if (operation != 7)
                    write16(operand, result);
                return ip;
            });
        }
        case 0x84: {
            const std::uint8_t modrm = fetchModrm<Shape>(ip, prefetchedModrm);
            return withOperand<Shape>(modrm, ip, [&](const auto operand) MARLUNE_INLINE -> std::uint16_t {
                alu<false>(4, read8(operand), reg(static_cast<Reg8>((modrm >> 3) & 7u)));
                return ip;
            });
        }
        case 0x85: {
            const std::uint8_t modrm = fetchModrm<Shape>(ip, prefetchedModrm);
            return withOperand<Shape>(modrm, ip, [&](const auto operand) MARLUNE_INLINE -> std::uint16_t {
                alu<true>(4, read16(operand), reg(static_cast<Reg16>((modrm >> 3) & 7u)));
                return ip;
            });
        }
        case 0x86: {
            const std::uint8_t modrm = fetchModrm<Shape>(ip, prefetchedModrm);
            return withOperand<Shape>(modrm, ip, [&](const auto operand) MARLUNE_INLINE -> std::uint16_t {
                const Reg8 other = static_cast<Reg8>((modrm >> 3) & 7u);
                const std::uint8_t value = read8(operand);
                write8(operand, reg(other));
                setReg(other, value);
                return ip;
            });
        }
        case 0x87: {
            const std::uint8_t modrm = fetchModrm<Shape>(ip, prefetchedModrm);
            return withOperand<Shape>(modrm, ip, [&](const auto operand) MARLUNE_INLINE -> std::uint16_t {
                const Reg16 other = static_cast<Reg16>((modrm >> 3) & 7u);
                const std::uint16_t value = read16(operand);
                write16(operand, reg(other));
                setReg(other, value);
                return ip;
            });
        }

        // MOV
        case 0x88: {
            const std::uint8_t modrm = fetchModrm<Shape>(ip, prefetchedModrm);
            return withOperand<Shape>(modrm, ip, [&](const auto operand) MARLUNE_INLINE -> std::uint16_t {
                write8(operand, reg(static_cast<Reg8>((modrm >> 3) & 7u)));
                return ip;
            });
        }
        case 0x89: {
            const std::uint8_t modrm = fetchModrm<Shape>(ip, prefetchedModrm);
            return withOperand<Shape>(modrm, ip, [&](const auto operand) MARLUNE_INLINE -> std::uint16_t {
                write16(operand, reg(static_cast<Reg16>((modrm >> 3) & 7u)));
                return ip;
            });
        }
        case 0x8A: {
            const std::uint8_t modrm = fetchModrm<Shape>(ip, prefetchedModrm);
            return withOperand<Shape>(modrm, ip, [&](const auto operand) MARLUNE_INLINE -> std::uint16_t {
                setReg(static_cast<Reg8>((modrm >> 3) & 7u), read8(operand));
                return ip;
            });
        }
        case 0x8B: {
            const std::uint8_t modrm = fetchModrm<Shape>(ip, prefetchedModrm);
            return withOperand<Shape>(modrm, ip, [&](const auto operand) MARLUNE_INLINE -> std::uint16_t {
                setReg(static_cast<Reg16>((modrm >> 3) & 7u), read16(operand));
                return ip;
            });
        }
        case 0x8C: { // the 8086 decodes two bits of the segment number
            const std::uint8_t modrm = fetchModrm<Shape>(ip, prefetchedModrm);
            return withOperand<Shape>(modrm, ip, [&](const auto operand) MARLUNE_INLINE -> std::uint16_t {
                write16(operand, segments_[(modrm >> 3) & 3u]);
                return ip;
            });
        }
        case 0x8D: {
            const std::uint8_t modrm = fetchModrm<Shape>(ip, prefetchedModrm);
            return withOperand<Shape>(modrm, ip, [&](const auto operand) MARLUNE_INLINE -> std::uint16_t {
                if constexpr (isRegisterOperand<decltype(operand)>) {
                    faulted = true;
                    fault(start);
                    return start;
                } else {
                    setReg(static_cast<Reg16>((modrm >> 3) & 7u), operand.offset);
                    return ip;
                }
            });
        }
        case 0x8E: {
            const std::uint8_t modrm = fetchModrm<Shape>(ip, prefetchedModrm);
            return withOperand<Shape>(modrm, ip, [&](const auto operand) MARLUNE_INLINE -> std::uint16_t {
                setSegment(static_cast<Segment>((modrm >> 3) & 3u), read16(operand));
                return ip;
            });
        }
        case 0x8F: {
            const std::uint8_t modrm = fetchModrm<Shape>(ip, prefetchedModrm);
            if (((modrm >> 3) & 7u) != 0) {
                faulted = true;
                fault(start);
                return start;
            }
            return withOperand<Shape>(modrm, ip, [&](const auto operand) MARLUNE_INLINE -> std::uint16_t {
                write16(operand, stackPop());
                return ip;
            });
        }

        case 0x90:
            return ip;
        case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97: {
            const Reg16 other = static_cast<Reg16>(opcode & 7u);
            const std::uint16_t value = reg(other);
            setReg(other, ax());
            setAx(value);
            return ip;
        }
        case 0x98:
            setAh((al() & 0x80u) != 0 ? 0xFF : 0x00);
            return ip;
        case 0x99:
            setDx((ax() & 0x8000u) != 0 ? 0xFFFF : 0x0000);
            return ip;
        case 0x9A: {
            const std::uint16_t offset = fetch16(ip);
            const std::uint16_t codeSegment = fetch16(ip);
            stackPush(segments_[csIndex]);
            stackPush(ip);
            setSegment(Segment::cs, codeSegment);
            return offset;
        }
        case 0x9B: // WAIT
            return ip;
        case 0x9C:
            stackPush(flags());
            return ip;
        case 0x9D:
            setFlags(stackPop());
            return ip;
        case 0x9E:
            setStoredArithmetic(ah(), flag::carry | flag::parity | flag::auxiliary | flag::zero | flag::sign);
            return ip;
        case 0x9F:
            setAh(static_cast<std::uint8_t>(flags()));
            return ip;

        // MOV accumulator, memory
        case 0xA0:
            setAl(readMemory8(dataBase(), fetch16(ip)));
            return ip;
        case 0xA1:
            setAx(readMemory16(dataBase(), fetch16(ip)));
            return ip;
        case 0xA2:
            writeMemory8(dataBase(), fetch16(ip), al());
            return ip;
        case 0xA3:
            writeMemory16(dataBase(), fetch16(ip), ax());
            return ip;

        // String instructions
        case 0xA4: case 0xA6: case 0xAA: case 0xAC: case 0xAE:
            stringInstruction<false>(opcode, repeat);
            return ip;
        case 0xA5: case 0xA7: case 0xAB: case 0xAD: case 0xAF:
            stringInstruction<true>(opcode, repeat);
            return ip;
        case 0xA8:
            alu<false>(4, al(), fetch8(ip));
            return ip;
        case 0xA9:
            alu<true>(4, ax(), fetch16(ip));
            return ip;

        case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB6: case 0xB7:
            setReg(static_cast<Reg8>(opcode & 7u), fetch8(ip));
            return ip;
        case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF:
            setReg(static_cast<Reg16>(opcode & 7u), fetch16(ip));
            return ip;

        // Returns; C0h, C1h, C8h, C9h are the same as C2h, C3h, CAh, CBh on the 8086
        case 0xC0: case 0xC2: {
            const std::uint16_t release = fetch16(ip);
            ip = stackPop();
            setSp(static_cast<std::uint16_t>(sp() + release));
            return ip;
        }
        case 0xC1: case 0xC3:
            ip = stackPop();
            return ip;
        case 0xC8: case 0xCA:
        case 0xC9: case 0xCB: {
            const std::uint16_t release = (opcode & 1u) == 0 ? fetch16(ip) : 0;
            ip = stackPop();
            setSegment(Segment::cs, stackPop());
            setSp(static_cast<std::uint16_t>(sp() + release));
            return ip;
        }

        case 0xC4: case 0xC5: { // LES, LDS
            const std::uint8_t modrm = fetchModrm<Shape>(ip, prefetchedModrm);
            return withOperand<Shape>(modrm, ip, [&](const auto operand) MARLUNE_INLINE -> std::uint16_t {
                if constexpr (isRegisterOperand<decltype(operand)>) {
                    faulted = true;
                    fault(start);
                    return start;
                } else {
                    const std::uint16_t offset = readMemory16(operand.base, operand.offset);
                    const std::uint16_t loaded = readMemory16(operand.base, static_cast<std::uint16_t>(operand.offset + 2));
                    setReg(static_cast<Reg16>((modrm >> 3) & 7u), offset);
                    setSegment(opcode == 0xC4 ? Segment::es : Segment::ds, loaded);
                    return ip;
                }
            });
        }
        case 0xC6: {
            const std::uint8_t modrm = fetchModrm<Shape>(ip, prefetchedModrm);
            if (((modrm >> 3) & 7u) != 0) {
                faulted = true;
                fault(start);
                return start;
            }
            return withOperand<Shape>(modrm, ip, [&](const auto operand) MARLUNE_INLINE -> std::uint16_t {
                write8(operand, fetch8(ip));
                return ip;
            });
        }
        case 0xC7: {
            const std::uint8_t modrm = fetchModrm<Shape>(ip, prefetchedModrm);
            if (((modrm >> 3) & 7u) != 0) {
                faulted = true;
                fault(start);
                return start;
            }
            return withOperand<Shape>(modrm, ip, [&](const auto operand) MARLUNE_INLINE -> std::uint16_t {
                write16(operand, fetch16(ip));
                return ip;
            });
        }

        // Interrupts
        case 0xCC:
            ip_ = ip;
            interrupt(3);
            return ip_;
        case 0xCD: {
            const std::uint8_t vector = fetch8(ip);
            ip_ = ip;
            interrupt(vector);
            return ip_;
        }
        case 0xCE:
            if (!overflowFlag())
                return ip;
            ip_ = ip;
            interrupt(4);
            return ip_;
        case 0xCF: {
            ip = stackPop();
            setSegment(Segment::cs, stackPop());
            setFlags(stackPop());
            return ip;
        }

        // Shifts and rotates by 1 and by CL
        case 0xD0: case 0xD1: case 0xD2: case 0xD3: {
            const std::uint8_t modrm = fetchModrm<Shape>(ip, prefetchedModrm);
            const unsigned operation = (modrm >> 3) & 7u;
            if (operation == 6) {
                faulted = true;
                fault(start);
                return start;
            }
            return withOperand<Shape>(modrm, ip, [&](const auto operand) MARLUNE_INLINE -> std::uint16_t {
                if ((opcode & 2u) == 0 && operation == 4) {
                    // SHL by one is adding the value to itself: CF, OF, SF, ZF and PF agree, AF
                    // is undefined, and the flags stay lazy.
                    constexpr bool word = (opcode & 1u) != 0;
                    const std::uint32_t d = word ? static_cast<std::uint32_t>(read16(operand))
                                                 : static_cast<std::uint32_t>(read8(operand)) << 8;
                    const std::uint32_t r = d + d;
                    setArithmetic(FlagSource::add, !word, d, d, r);
                    carry_ = static_cast<std::uint8_t>((r >> 16) & 1u);
                    if constexpr (word)
                        write16(operand, static_cast<std::uint16_t>(r));
                    else
                        write8(operand, static_cast<std::uint8_t>(r >> 8));
                    return ip;
                }
                const unsigned count = (opcode & 2u) != 0 ? reg(Reg8::cl) : 1u;
                if ((opcode & 1u) != 0)
                    write16(operand, shiftRotate<true>(operation, read16(operand), count));
                else
                    write8(operand, static_cast<std::uint8_t>(shiftRotate<false>(operation, read8(operand), count)));
                return ip;
            });
        }
        case 0xD4: { // AAM
            const std::uint8_t base = fetch8(ip);
            if (base == 0) {
                divideError(ip);
                return ip;
            }
            const std::uint8_t value = al();
            setAh(static_cast<std::uint8_t>(value / base));
            setAl(static_cast<std::uint8_t>(value % base));
            setResultFlags(true, al(), 0);
            return ip;
        }
        case 0xD5: { // AAD
            const std::uint8_t base = fetch8(ip);
            const std::uint8_t value = static_cast<std::uint8_t>(al() + ah() * base);
            setAx(value);
            setResultFlags(true, value, 0);
            return ip;
        }
        case 0xD6: // SALC
            setAl(carryFlag() ? 0xFF : 0x00);
            return ip;
        case 0xD7:
            setAl(readMemory8(dataBase(), static_cast<std::uint16_t>(bx() + al())));
            return ip;
        case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF:
            // ESC: no coprocessor; the operand is decoded and skipped.
            if (const std::uint8_t modrm = fetchModrm<Shape>(ip, prefetchedModrm); modrm < 0xC0)
                decodeMemory<false>(modrm, ip);
            return ip;

        // Loops and jumps
        case 0xE0: case 0xE1: case 0xE2: {
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8(ip));
            const std::uint16_t count = static_cast<std::uint16_t>(cx() - 1);
            setCx(count);
            bool taken = count != 0;
            if (opcode == 0xE0)
                taken = taken && !zeroFlag();
            else if (opcode == 0xE1)
                taken = taken && zeroFlag();
            if (taken)
                ip = static_cast<std::uint16_t>(ip + displacement);
            return ip;
        }
        case 0xE3: {
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8(ip));
            if (cx() == 0)
                ip = static_cast<std::uint16_t>(ip + displacement);
            return ip;
        }
        case 0xE8: {
            const std::uint16_t displacement = fetch16(ip);
            stackPush(ip);
            ip = static_cast<std::uint16_t>(ip + displacement);
            return ip;
        }
        case 0xE9: {
            const std::uint16_t displacement = fetch16(ip);
            ip = static_cast<std::uint16_t>(ip + displacement);
            return ip;
        }
        case 0xEA: {
            const std::uint16_t offset = fetch16(ip);
            const std::uint16_t codeSegment = fetch16(ip);
            setSegment(Segment::cs, codeSegment);
            return offset;
        }
        case 0xEB: {
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8(ip));
            ip = static_cast<std::uint16_t>(ip + displacement);
            return ip;
        }

        // Ports
        case 0xE4:
            setAl(portIn(fetch8(ip)));
            return ip;
        case 0xE5: {
            const std::uint16_t port = fetch8(ip);
            const std::uint8_t low = portIn(port);
            setAx(static_cast<std::uint16_t>(low | (portIn(static_cast<std::uint16_t>(port + 1)) << 8)));
            return ip;
        }
        case 0xE6:
            portOut(fetch8(ip), al());
            return ip;
        case 0xE7: {
            const std::uint16_t port = fetch8(ip);
            portOut(port, al());
            portOut(static_cast<std::uint16_t>(port + 1), ah());
            return ip;
        }
        case 0xEC:
            setAl(portIn(dx()));
            return ip;
        case 0xED: {
            const std::uint16_t port = dx();
            const std::uint8_t low = portIn(port);
            setAx(static_cast<std::uint16_t>(low | (portIn(static_cast<std::uint16_t>(port + 1)) << 8)));
            return ip;
        }
        case 0xEE:
            portOut(dx(), al());
            return ip;
        case 0xEF: {
            const std::uint16_t port = dx();
            portOut(port, al());
            portOut(static_cast<std::uint16_t>(port + 1), ah());
            return ip;
        }

        case 0xF4: // HLT
            if (pendingInterruptCount_ != 0 && (storedFlags_ & flag::interrupt) != 0) {
                breakSlice();
                return ip;
            }
            stopPending_ = true;
            pendingStop_ = StopReason::halted;
            breakSlice();
            return ip;
        case 0xF5:
            carry_ ^= 1u;
            return ip;
        case 0xF6: case 0xF7: {
            const std::uint8_t modrm = fetchModrm<Shape>(ip, prefetchedModrm);
            const unsigned operation = (modrm >> 3) & 7u;
            if (operation == 1) {
                faulted = true;
                fault(start);
                return start;
            }
            return withOperand<Shape>(modrm, ip, [&](const auto operand) MARLUNE_INLINE -> std::uint16_t {
                // TEST is common and short; the rest of the group stays out of line.
                if (operation == 0) {
                    if (opcode == 0xF6)
                        alu<false>(4, read8(operand), fetch8(ip));
                    else
                        alu<true>(4, read16(operand), fetch16(ip));
                    return ip;
                }
                if (opcode == 0xF6)
                    group3<false>(operand, operation, ip);
                else
                    group3<true>(operand, operation, ip);
                return ip;
            });
        }
        case 0xF8:
            carry_ = 0;
            return ip;
        case 0xF9:
            carry_ = 1;
            return ip;
        case 0xFA:
            storedFlags_ = static_cast<std::uint16_t>(storedFlags_ & ~flag::interrupt);
            return ip;
        case 0xFB:
            storedFlags_ = static_cast<std::uint16_t>(storedFlags_ | flag::interrupt);
            if (pendingInterruptCount_ != 0)
                breakSlice();
            return ip;
        case 0xFC:
            storedFlags_ = static_cast<std::uint16_t>(storedFlags_ & ~flag::direction);
            return ip;
        case 0xFD:
            storedFlags_ = static_cast<std::uint16_t>(storedFlags_ | flag::direction);
            return ip;

        case 0xFE: {
            const std::uint8_t modrm = fetchModrm<Shape>(ip, prefetchedModrm);
            const unsigned operation = (modrm >> 3) & 7u;
            if (operation > 1) {
                faulted = true;
                fault(start);
                return start;
            }
            return withOperand<Shape>(modrm, ip, [&](const auto operand) MARLUNE_INLINE -> std::uint16_t {
                const std::uint32_t d = static_cast<std::uint32_t>(read8(operand)) << 8;
                const std::uint32_t r = operation == 0 ? d + 0x100u : d - 0x100u;
                setArithmetic(operation == 0 ? FlagSource::add : FlagSource::subtract, true, d, 0x100u, r);
                write8(operand, static_cast<std::uint8_t>(r >> 8));
                return ip;
            });
        }
        case 0xFF: {
            const std::uint8_t modrm = fetchModrm<Shape>(ip, prefetchedModrm);
            const unsigned operation = (modrm >> 3) & 7u;
            if (operation == 7 || ((operation == 3 || operation == 5) && modrm >= 0xC0)) {
                faulted = true;
                fault(start);
                return start;
            }
            return withOperand<Shape>(modrm, ip, [&](const auto operand) MARLUNE_INLINE -> std::uint16_t {
                switch (operation) {
                case 0:
                case 1: {
                    const std::uint32_t d = read16(operand);
                    const std::uint32_t r = operation == 0 ? d + 1 : d - 1;
                    setArithmetic(operation == 0 ? FlagSource::add : FlagSource::subtract, false, d, 1, r);
                    write16(operand, static_cast<std::uint16_t>(r));
                    return ip;
                }
                case 2: {
                    const std::uint16_t target = read16(operand);
                    stackPush(ip);
                    ip = target;
                    return ip;
                }
                case 3: // CALL FAR: a register operand faulted above
                    if constexpr (!isRegisterOperand<decltype(operand)>) {
                        const std::uint16_t offset = readMemory16(operand.base, operand.offset);
                        const std::uint16_t codeSegment =
                            readMemory16(operand.base, static_cast<std::uint16_t>(operand.offset + 2));
                        stackPush(segments_[csIndex]);
                        stackPush(ip);
                        setSegment(Segment::cs, codeSegment);
                        return offset;
                    }
                    return ip;
                case 4:
                    ip = read16(operand);
                    return ip;
                case 5: // JMP FAR: a register operand faulted above
                    if constexpr (!isRegisterOperand<decltype(operand)>) {
                        const std::uint16_t offset = readMemory16(operand.base, operand.offset);
                        const std::uint16_t codeSegment =
                            readMemory16(operand.base, static_cast<std::uint16_t>(operand.offset + 2));
                        setSegment(Segment::cs, codeSegment);
                        return offset;
                    }
                    return ip;
                default: {
                    // As PUSH reg: SP goes down first, so PUSH SP stores the new value.
                    const std::uint16_t sp = static_cast<std::uint16_t>(this->sp() - 2);
                    setSp(sp);
                    writeMemory16(segmentBases_[ssIndex], sp, read16(operand));
                    return ip;
                }
                }
            });
        }
        default:
            // Every byte value but the prefixes is covered above, and prefixes never come here.
            faulted = true;
            fault(start);
            return start;
        }
    }
}

// One handler per opcode; each ends by dispatching the next instruction itself (a tail call), so
// the host predicts every jump from the instruction before it. The chain is cut after `chain`
// instructions or when the run loop must look at its state; without tail calls (unoptimised
// builds) the depth is bounded by the chain length.
//
// An opcode with a ModRM byte has a handler compiled for each shape of that byte, by its mod and
// reg fields: the register or memory form and the reg field (a register, or the operation of a
// group) are then constants, and the handler carries no test of them. The chain reaches it by
// the opcode and the next byte together (dispatchNext); threaded<Opcode> is the way by the
// opcode alone, which reads the ModRM byte and goes on by a second table.
template <std::uint8_t Opcode>
std::uint16_t Cpu::threaded(Cpu &cpu, std::uint16_t ip, std::uint32_t chain, std::uint32_t) {
    if constexpr (hasModrm(Opcode)) {
        const std::uint8_t modrm = cpu.readMemory8(cpu.segmentBases_[csIndex], static_cast<std::uint16_t>(ip + 1));
        return shapedHandlers<Opcode>()[modrm >> 3](cpu, ip, chain, static_cast<std::uint32_t>(modrm) << 8);
    } else {
        return threadedShaped<Opcode, anyShape>(cpu, ip, chain, 0);
    }
}

// F1h: in the trap area a host trap, the way by which every service is reached, so it goes
// straight to its handler; elsewhere a LOCK prefix.
[[gnu::always_inline]] inline std::uint16_t Cpu::stepTrapOrLock(std::uint16_t ip) {
    const std::uint32_t linear = (segmentBases_[csIndex] + ip) & Memory::addressMask;
    if (!isTrapAddress(linear)) [[unlikely]]
        return stepReadingOpcode(ip);
    std::uint16_t next = static_cast<std::uint16_t>(ip + 1);
    const std::uint8_t number = fetch8(next);
    if (!isTrapAllowed(linear, number)) [[unlikely]]
        return stepReadingOpcode(ip);
    ip_ = next;
    handleTrap(number, ip);
    return ip_;
}

template <std::uint8_t Opcode, int Shape>
std::uint16_t Cpu::threadedShaped(Cpu &cpu, std::uint16_t ip, std::uint32_t chain, std::uint32_t bytes) {
    const auto modrm = static_cast<std::uint8_t>(bytes >> 8);
    bool faulted = false;
    if constexpr (Opcode == trapOpcode) {
        cpu.prefixChainLeft_ = chain; // a trap's handler reckons its exact count from it
        ip = cpu.stepTrapOrLock(ip);
    } else if constexpr (isPrefix(Opcode)) {
        cpu.prefixChainLeft_ = chain;
        ip = cpu.stepReadingOpcode(ip);
    } else
        ip = cpu.step<Opcode, Shape>(ip, faulted, modrm, ip, noRepeat);
    if (--chain == 0 || faulted || (mayBreakSlice(Opcode) && cpu.sliceBroken_)) [[unlikely]] {
        cpu.chainLeft_ = chain;
        return ip;
    }
    return dispatchNext(cpu, ip, chain);
}

// The next instruction by its first two bytes, read as one word. The word is those two bytes
// unless the instruction begins at offset FFFFh or at the last byte of the 1 MiB, where the
// second byte wraps; those go by the opcode alone. (Memory has a byte of padding past the 1 MiB,
// so the word read there stays inside it.)
[[gnu::always_inline]] inline std::uint16_t Cpu::dispatchNext(Cpu &cpu, std::uint16_t ip, std::uint32_t chain) {
    const std::uint32_t address = (cpu.segmentBases_[csIndex] + ip) & Memory::addressMask;
    if (ip == 0xFFFF || address == Memory::addressMask) [[unlikely]]
        return handlerTables_.threaded[static_cast<std::uint8_t>(cpu.cells_[address])](cpu, ip, chain, 0);
    std::uint16_t bytes;
    std::memcpy(&bytes, cpu.cells_ + address, 2);
    return handlerTables_.byOpcodeAndNext[bytes](cpu, ip, chain, bytes);
}

// Indexed by the ModRM byte shifted right by three: mod 0-2 are memory forms, mod 3 the register form.
template <std::uint8_t Opcode>
const Cpu::ThreadedHandler *Cpu::shapedHandlers() {
    static constexpr auto table = []<std::size_t... Index>(std::index_sequence<Index...>) {
        return std::array<ThreadedHandler, 32>{
            &Cpu::threadedShaped<Opcode, makeShape(Index & 7u, (Index >> 3) != 3)>...};
    }(std::make_index_sequence<32>{});
    return table.data();
}

// An instruction after its prefixes: the operand form is tested and a segment override looked
// for. start is the instruction's first prefix, where a fault reports it.
template <std::uint8_t Opcode>
std::uint16_t Cpu::prefixed(Cpu &cpu, std::uint16_t ip, std::uint16_t start, std::uint8_t repeat) {
    if constexpr (isPrefix(Opcode)) {
        cpu.fault(start); // stepReadingOpcode reads every prefix itself
        return start;
    } else {
        bool faulted = false; // the slice state says so too
        return cpu.step<Opcode, anyShape>(ip, faulted, 0, start, repeat);
    }
}

// Fills the table entries of one slice of eight opcodes (compiled in its own generated file).
template <unsigned Slice>
void Cpu::addHandlers(HandlerTables &tables) {
    const auto addOpcode = [&]<std::uint8_t Opcode>() {
        tables.threaded[Opcode] = &Cpu::threaded<Opcode>;
        tables.prefixed[Opcode] = &Cpu::prefixed<Opcode>;
        for (unsigned next = 0; next < 256; ++next) {
            ThreadedHandler handler = &Cpu::threaded<Opcode>;
            if constexpr (hasModrm(Opcode))
                handler = shapedHandlers<Opcode>()[next >> 3];
            tables.byOpcodeAndNext[Opcode | (next << 8)] = handler;
        }
    };
    [&]<std::size_t... Index>(std::index_sequence<Index...>) {
        (addOpcode.template operator()<static_cast<std::uint8_t>(Slice * handlerSliceSize + Index)>(), ...);
    }(std::make_index_sequence<handlerSliceSize>{});
}

} // namespace marlune::pc
