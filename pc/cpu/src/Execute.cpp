// The 8086 instruction set and the run loop: one switch on the opcode byte, operands decoded
// from the ModRM byte, arithmetic flags kept lazily as the last operation's operands and result.
#include "pc/Cpu.h"

#include <array>
#include <cstring>
#include <utility>

namespace marlune::pc {

namespace {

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
constexpr std::array<bool, 256> evenParity = makeParityTable();

constexpr std::uint16_t controlMask = flag::trap | flag::interrupt | flag::direction;

constexpr unsigned esIndex = 0, csIndex = 1, ssIndex = 2, dsIndex = 3;
constexpr std::uint32_t chainLength = 128; // instructions per chain of threaded handlers

// Repeat prefixes as seen by the string instructions.
constexpr std::uint8_t noRepeat = 0;
constexpr std::uint8_t repeatWhileEqual = 0xF3;    // REP / REPE
// F2h (REPNE) is any other value but noRepeat.

} // namespace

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

std::uint16_t Cpu::flags() const {
    if (flagSource_ == FlagSource::stored)
        return static_cast<std::uint16_t>((storedFlags_ & ~flag::carry) | carry_);
    std::uint16_t value = static_cast<std::uint16_t>(
        (storedFlags_ & (flag::trap | flag::interrupt | flag::direction)) | flag::alwaysSet);
    if (carryFlag()) value |= flag::carry;
    if (parityFlag()) value |= flag::parity;
    if (auxiliaryFlag()) value |= flag::auxiliary;
    if (zeroFlag()) value |= flag::zero;
    if (signFlag()) value |= flag::sign;
    if (overflowFlag()) value |= flag::overflow;
    return value;
}

void Cpu::materialiseFlags() {
    if (flagSource_ == FlagSource::stored)
        return;
    storedFlags_ = flags();
    flagSource_ = FlagSource::stored;
}

[[gnu::always_inline]] inline void Cpu::setArithmetic(FlagSource source, bool byteOperation, std::uint32_t destination,
                               std::uint32_t sourceOperand, std::uint32_t result) {
    flagSource_ = source;
    flagByteOperation_ = byteOperation;
    flagDestination_ = destination;
    flagSourceOperand_ = sourceOperand;
    flagResult_ = result;
}

// Logic results: an addition of zero gives OF = AF = 0 and SF, ZF, PF from the result.
[[gnu::always_inline]] inline void Cpu::setLogic(bool byteOperation, std::uint32_t result) {
    carry_ = 0;
    setArithmetic(FlagSource::add, byteOperation, result, 0, result);
}

// Replaces the arithmetic flags named by mask, keeping the others.
void Cpu::setStoredArithmetic(std::uint16_t bits, std::uint16_t mask) {
    materialiseFlags();
    storedFlags_ = static_cast<std::uint16_t>((storedFlags_ & ~mask) | (bits & mask));
    if ((mask & flag::carry) != 0)
        carry_ = static_cast<std::uint8_t>(bits & flag::carry);
}

// SF, ZF, PF from a result, AF clear, CF and OF as given; everything in stored form.
void Cpu::setResultFlags(bool byteOperation, std::uint32_t value, std::uint16_t carryAndOverflow) {
    const std::uint32_t masked = value & (byteOperation ? 0xFFu : 0xFFFFu);
    std::uint16_t bits = carryAndOverflow;
    if (masked == 0) bits |= flag::zero;
    if ((masked & (byteOperation ? 0x80u : 0x8000u)) != 0) bits |= flag::sign;
    if (evenParity[masked & 0xFFu]) bits |= flag::parity;
    storedFlags_ = static_cast<std::uint16_t>((storedFlags_ & controlMask) | flag::alwaysSet | bits);
    carry_ = static_cast<std::uint8_t>(bits & flag::carry);
    flagSource_ = FlagSource::stored;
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
        cells_[address] = static_cast<MemoryCell>(value);
        cells_[address + 1] = static_cast<MemoryCell>(value >> 8);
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

[[gnu::always_inline]] inline Cpu::Operand Cpu::decode(std::uint8_t modrm, std::uint16_t &ip) const {
    const unsigned mod = modrm >> 6;
    const unsigned rm = modrm & 7u;
    if (mod == 3)
        return {true, static_cast<std::uint8_t>(rm), 0, 0};
    std::uint16_t offset;
    bool stackBased = false;
    switch (rm) {
    case 0: offset = static_cast<std::uint16_t>(reg(Reg16::bx) + reg(Reg16::si)); break;
    case 1: offset = static_cast<std::uint16_t>(reg(Reg16::bx) + reg(Reg16::di)); break;
    case 2: offset = static_cast<std::uint16_t>(reg(Reg16::bp) + reg(Reg16::si)); stackBased = true; break;
    case 3: offset = static_cast<std::uint16_t>(reg(Reg16::bp) + reg(Reg16::di)); stackBased = true; break;
    case 4: offset = reg(Reg16::si); break;
    case 5: offset = reg(Reg16::di); break;
    case 6:
        if (mod == 0) {
            offset = fetch16(ip);
        } else {
            offset = reg(Reg16::bp);
            stackBased = true;
        }
        break;
    default: offset = reg(Reg16::bx); break;
    }
    if (mod == 1)
        offset = static_cast<std::uint16_t>(offset + static_cast<std::int8_t>(fetch8(ip)));
    else if (mod == 2)
        offset = static_cast<std::uint16_t>(offset + fetch16(ip));
    std::uint32_t base;
    if (hasOverride_)
        base = overrideBase_;
    else
        base = segmentBases_[stackBased ? ssIndex : dsIndex];
    return {false, 0, base, offset};
}

[[gnu::always_inline]] inline std::uint8_t Cpu::read8(const Operand &operand) const {
    if (operand.isRegister)
        return reg(static_cast<Reg8>(operand.index));
    return readMemory8(operand.base, operand.offset);
}

[[gnu::always_inline]] inline std::uint16_t Cpu::read16(const Operand &operand) const {
    if (operand.isRegister)
        return reg(static_cast<Reg16>(operand.index));
    return readMemory16(operand.base, operand.offset);
}

[[gnu::always_inline]] inline void Cpu::write8(const Operand &operand, std::uint8_t value) {
    if (operand.isRegister) {
        setReg(static_cast<Reg8>(operand.index), value);
        return;
    }
    writeMemory8(operand.base, operand.offset, value);
}

[[gnu::always_inline]] inline void Cpu::write16(const Operand &operand, std::uint16_t value) {
    if (operand.isRegister) {
        setReg(static_cast<Reg16>(operand.index), value);
        return;
    }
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
std::uint16_t Cpu::shiftRotate(unsigned operation, std::uint16_t value, unsigned count) {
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

void Cpu::divideError(std::uint16_t &ip) {
    ip_ = ip;
    interrupt(0);
    ip = ip_;
}

// TEST NOT NEG MUL IMUL DIV IDIV (reg field 1 is TEST again on the 8086).
template <bool Word>
void Cpu::group3(const Operand &operand, unsigned operation, std::uint16_t &ip) {
    if constexpr (!Word) {
        const std::uint8_t value = read8(operand);
        switch (operation) {
        case 0:
        case 1: alu<false>(4, value, fetch8(ip)); return;
        case 2: write8(operand, static_cast<std::uint8_t>(~value)); return;
        case 3: write8(operand, static_cast<std::uint8_t>(alu<false>(5, 0, value))); return;
        case 4: {
            const std::uint16_t product = static_cast<std::uint16_t>(reg(Reg8::al) * value);
            setAx(product);
            const std::uint16_t co = (product >> 8) != 0 ? (flag::carry | flag::overflow) : 0;
            setResultFlags(true, product, co);
            return;
        }
        case 5: {
            const int product = static_cast<std::int8_t>(reg(Reg8::al)) * static_cast<std::int8_t>(value);
            setAx(static_cast<std::uint16_t>(product));
            const std::uint16_t co = (product < -128 || product > 127) ? (flag::carry | flag::overflow) : 0;
            setResultFlags(true, static_cast<std::uint32_t>(product), co);
            return;
        }
        case 6: {
            const std::uint16_t dividend = ax();
            if (value == 0 || dividend / value > 0xFF) {
                divideError(ip);
                return;
            }
            setAl(static_cast<std::uint8_t>(dividend / value));
            setAh(static_cast<std::uint8_t>(dividend % value));
            return;
        }
        default: {
            const int dividend = static_cast<std::int16_t>(ax());
            const int divisor = static_cast<std::int8_t>(value);
            if (divisor == 0) {
                divideError(ip);
                return;
            }
            const int quotient = dividend / divisor;
            if (quotient > 127 || quotient < -127) {
                divideError(ip);
                return;
            }
            setAl(static_cast<std::uint8_t>(quotient));
            setAh(static_cast<std::uint8_t>(dividend % divisor));
            return;
        }
        }
    } else {
        const std::uint16_t value = read16(operand);
        switch (operation) {
        case 0:
        case 1: alu<true>(4, value, fetch16(ip)); return;
        case 2: write16(operand, static_cast<std::uint16_t>(~value)); return;
        case 3: write16(operand, alu<true>(5, 0, value)); return;
        case 4: {
            const std::uint32_t product = static_cast<std::uint32_t>(ax()) * value;
            setAx(static_cast<std::uint16_t>(product));
            setDx(static_cast<std::uint16_t>(product >> 16));
            const std::uint16_t co = (product >> 16) != 0 ? (flag::carry | flag::overflow) : 0;
            setResultFlags(false, product, co);
            return;
        }
        case 5: {
            const std::int32_t product = static_cast<std::int32_t>(static_cast<std::int16_t>(ax())) *
                                         static_cast<std::int16_t>(value);
            setAx(static_cast<std::uint16_t>(product));
            setDx(static_cast<std::uint16_t>(static_cast<std::uint32_t>(product) >> 16));
            const std::uint16_t co = (product < -32768 || product > 32767) ? (flag::carry | flag::overflow) : 0;
            setResultFlags(false, static_cast<std::uint32_t>(product), co);
            return;
        }
        case 6: {
            const std::uint32_t dividend = (static_cast<std::uint32_t>(dx()) << 16) | ax();
            if (value == 0 || dividend / value > 0xFFFF) {
                divideError(ip);
                return;
            }
            setAx(static_cast<std::uint16_t>(dividend / value));
            setDx(static_cast<std::uint16_t>(dividend % value));
            return;
        }
        default: {
            const std::int64_t dividend =
                static_cast<std::int32_t>((static_cast<std::uint32_t>(dx()) << 16) | ax());
            const std::int64_t divisor = static_cast<std::int16_t>(value);
            if (divisor == 0) {
                divideError(ip);
                return;
            }
            const std::int64_t quotient = dividend / divisor;
            if (quotient > 32767 || quotient < -32767) {
                divideError(ip);
                return;
            }
            setAx(static_cast<std::uint16_t>(quotient));
            setDx(static_cast<std::uint16_t>(dividend % divisor));
            return;
        }
        }
    }
}

// DAA DAS AAA AAS.
void Cpu::decimalAdjust(std::uint8_t opcode) {
    const std::uint8_t oldAl = al();
    const bool oldCarry = carryFlag();
    const bool oldAuxiliary = auxiliaryFlag();
    switch (opcode) {
    case 0x27: { // DAA
        std::uint8_t value = oldAl;
        bool carry = false;
        bool auxiliary = false;
        if ((oldAl & 0x0F) > 9 || oldAuxiliary) {
            carry = oldCarry || oldAl >= 0xFA;
            value = static_cast<std::uint8_t>(value + 6);
            auxiliary = true;
        }
        if (oldAl > 0x99 || oldCarry) {
            value = static_cast<std::uint8_t>(value + 0x60);
            carry = true;
        }
        setAl(value);
        setResultFlags(true, value, static_cast<std::uint16_t>((carry ? flag::carry : 0) | (auxiliary ? flag::auxiliary : 0)));
        return;
    }
    case 0x2F: { // DAS
        std::uint8_t value = oldAl;
        bool carry = false;
        bool auxiliary = false;
        if ((oldAl & 0x0F) > 9 || oldAuxiliary) {
            carry = oldCarry || oldAl < 6; // the borrow of the first adjustment
            value = static_cast<std::uint8_t>(value - 6);
            auxiliary = true;
        }
        if (oldAl > 0x99 || oldCarry) {
            value = static_cast<std::uint8_t>(value - 0x60);
            carry = true;
        }
        setAl(value);
        setResultFlags(true, value, static_cast<std::uint16_t>((carry ? flag::carry : 0) | (auxiliary ? flag::auxiliary : 0)));
        return;
    }
    default: { // AAA (37h), AAS (3Fh): the 8086 adjusts AL alone, then AH by one
        const bool adjust = (oldAl & 0x0F) > 9 || oldAuxiliary;
        std::uint8_t value = oldAl;
        std::uint8_t high = ah();
        if (adjust) {
            if (opcode == 0x37) {
                value = static_cast<std::uint8_t>(value + 6);
                high = static_cast<std::uint8_t>(high + 1);
            } else {
                value = static_cast<std::uint8_t>(value - 6);
                high = static_cast<std::uint8_t>(high - 1);
            }
        }
        value &= 0x0F;
        setAl(value);
        setAh(high);
        const std::uint16_t co = adjust ? (flag::carry | flag::auxiliary) : 0;
        setResultFlags(true, value, co);
        return;
    }
    }
}

// MOVS CMPS STOS LODS SCAS, once or repeated. A repeated instruction runs to its end as one
// instruction of the budget.
template <bool Word>
void Cpu::stringInstruction(std::uint8_t opcode, std::uint8_t repeat) {
    constexpr std::uint16_t size = Word ? 2 : 1;
    const std::uint16_t delta = (storedFlags_ & flag::direction) != 0 ? static_cast<std::uint16_t>(-size) : size;
    const std::uint32_t sourceBase = dataBase();
    const std::uint32_t targetBase = segmentBases_[esIndex];
    std::uint16_t si = this->si();
    std::uint16_t di = this->di();
    std::uint16_t count = cx();
    const bool repeated = repeat != noRepeat;
    if (repeated && count == 0)
        return;
    switch (opcode & 0xFEu) {
    case 0xA4: // MOVS
        do {
            if constexpr (Word)
                writeMemory16(targetBase, di, readMemory16(sourceBase, si));
            else
                writeMemory8(targetBase, di, readMemory8(sourceBase, si));
            si = static_cast<std::uint16_t>(si + delta);
            di = static_cast<std::uint16_t>(di + delta);
        } while (repeated && --count != 0);
        break;
    case 0xA6: // CMPS
        do {
            if constexpr (Word)
                alu<true>(7, readMemory16(sourceBase, si), readMemory16(targetBase, di));
            else
                alu<false>(7, readMemory8(sourceBase, si), readMemory8(targetBase, di));
            si = static_cast<std::uint16_t>(si + delta);
            di = static_cast<std::uint16_t>(di + delta);
            if (!repeated)
                break;
            --count;
        } while (count != 0 && zeroFlag() == (repeat == repeatWhileEqual));
        break;
    case 0xAA: // STOS
        do {
            if constexpr (Word)
                writeMemory16(targetBase, di, ax());
            else
                writeMemory8(targetBase, di, al());
            di = static_cast<std::uint16_t>(di + delta);
        } while (repeated && --count != 0);
        break;
    case 0xAC: // LODS
        do {
            if constexpr (Word)
                setAx(readMemory16(sourceBase, si));
            else
                setAl(readMemory8(sourceBase, si));
            si = static_cast<std::uint16_t>(si + delta);
        } while (repeated && --count != 0);
        break;
    default: // SCAS
        do {
            if constexpr (Word)
                alu<true>(7, ax(), readMemory16(targetBase, di));
            else
                alu<false>(7, al(), readMemory8(targetBase, di));
            di = static_cast<std::uint16_t>(di + delta);
            if (!repeated)
                break;
            --count;
        } while (count != 0 && zeroFlag() == (repeat == repeatWhileEqual));
        break;
    }
    setSi(si);
    setDi(di);
    if (repeated)
        setCx(count);
}

void Cpu::interrupt(std::uint8_t vector) {
    stackPush(flags());
    storedFlags_ = static_cast<std::uint16_t>(flags() & ~(flag::interrupt | flag::trap));
    flagSource_ = FlagSource::stored;
    stackPush(segment(Segment::cs));
    stackPush(ip_);
    const std::uint32_t entry = static_cast<std::uint32_t>(vector) * 4u;
    const std::uint16_t offset = memory_.readWord(entry);
    const std::uint16_t codeSegment = memory_.readWord(entry + 2);
    jump(codeSegment, offset);
}

// ---------------------------------------------------------------------------------------------
// Run control

void Cpu::fault(std::uint16_t offset) {
    faultSegment_ = segment(Segment::cs);
    faultOffset_ = offset;
    ip_ = offset;
    stopPending_ = true;
    pendingStop_ = StopReason::unknownOpcode;
    breakSlice();
}

void Cpu::handleTrap(std::uint8_t number, std::uint16_t trapOffset) {
    if (number == nestedReturnTrap) {
        if (callDepth_ == 0) {
            fault(trapOffset);
            return;
        }
        stopPending_ = true;
        pendingStop_ = StopReason::returned;
        breakSlice();
        return;
    }
    TrapHandler &handler = traps_[number];
    if (!handler) {
        fault(trapOffset);
        return;
    }
    currentTrap_ = number;
    handler(*this);
    // Whatever the handler changed (flags, a stop, an interrupt), the loop looks again.
    breakSlice();
}

StopReason Cpu::runLevel(std::uint64_t budget) {
    std::uint64_t left = budget;
    for (;;) {
        if (abandonPending_)
            return abandonReason_;
        if (stopPending_) {
            stopPending_ = false;
            return pendingStop_;
        }
        if (left == 0)
            return StopReason::budgetExhausted;
        if (pendingInterruptCount_ != 0 && (flags() & flag::interrupt) != 0)
            takePendingInterrupt();
        const bool tracing = (storedFlags_ & flag::trap) != 0;
        const std::uint64_t slice = tracing ? 1 : left;
        std::uint64_t sliceLeft = slice;
        sliceBroken_ = false;
        std::uint16_t ip = ip_;
        while (sliceLeft != 0) {
            const std::uint32_t chain = sliceLeft < chainLength ? static_cast<std::uint32_t>(sliceLeft) : chainLength;
            ip = threadedHandlers()[readMemory8(segmentBases_[csIndex], ip)](*this, ip, chain);
            sliceLeft -= chain - chainLeft_;
            if (sliceBroken_) [[unlikely]]
                break;
        }
        ip_ = ip;
        const std::uint64_t executed = slice - sliceLeft;
        left -= executed;
        instructionCount_ += executed;
        if (tracing && !stopPending_ && !abandonPending_)
            interrupt(1);
    }
}

// The ALU instructions 00h-3Dh: Form is the opcode's low three bits (r/m,reg byte and word;
// reg,r/m byte and word; accumulator,immediate byte and word), Operation its bits 3 to 5.
template <unsigned Form, unsigned Operation>
[[gnu::always_inline]] inline std::uint16_t Cpu::aluInstruction(std::uint16_t ip) {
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
        const std::uint8_t modrm = fetch8(ip);
        const Operand operand = decode(modrm, ip);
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
    }
}

// Executes one instruction with its prefixes.
// With FixedOpcode from 0 to 255 the opcode at ip is known to be that one (never a prefix), and
// the switch folds to its one case; with -1 it is read.
template <int FixedOpcode>
[[gnu::always_inline]] inline std::uint16_t Cpu::step(std::uint16_t ip, bool &faulted) {
    const std::uint16_t start = ip;
    std::uint8_t repeat = noRepeat;
    // hasOverride_ is false between instructions: only a prefix sets it, and the instruction
    // after the prefix clears it when it is done (stepReadingOpcode).
    // An endless run of prefixes must not hold the host: after this many the instruction ends,
    // as an interrupt between prefixes would end it on the 8086.
    int prefixesLeft = 16;
    for (;;) {
        std::uint8_t opcode;
        if constexpr (FixedOpcode >= 0) {
            opcode = static_cast<std::uint8_t>(FixedOpcode);
            ip = static_cast<std::uint16_t>(ip + 1);
        } else {
            opcode = fetch8(ip);
        }
        switch (opcode) {
        // ALU r/m, register and register, r/m; accumulator, immediate: one case per opcode, so
        // that the operation is known when the case is compiled.
        case 0x00: return aluInstruction<0, 0>(ip);
        case 0x01: return aluInstruction<1, 0>(ip);
        case 0x02: return aluInstruction<2, 0>(ip);
        case 0x03: return aluInstruction<3, 0>(ip);
        case 0x04: return aluInstruction<4, 0>(ip);
        case 0x05: return aluInstruction<5, 0>(ip);
        case 0x08: return aluInstruction<0, 1>(ip);
        case 0x09: return aluInstruction<1, 1>(ip);
        case 0x0A: return aluInstruction<2, 1>(ip);
        case 0x0B: return aluInstruction<3, 1>(ip);
        case 0x0C: return aluInstruction<4, 1>(ip);
        case 0x0D: return aluInstruction<5, 1>(ip);
        case 0x10: return aluInstruction<0, 2>(ip);
        case 0x11: return aluInstruction<1, 2>(ip);
        case 0x12: return aluInstruction<2, 2>(ip);
        case 0x13: return aluInstruction<3, 2>(ip);
        case 0x14: return aluInstruction<4, 2>(ip);
        case 0x15: return aluInstruction<5, 2>(ip);
        case 0x18: return aluInstruction<0, 3>(ip);
        case 0x19: return aluInstruction<1, 3>(ip);
        case 0x1A: return aluInstruction<2, 3>(ip);
        case 0x1B: return aluInstruction<3, 3>(ip);
        case 0x1C: return aluInstruction<4, 3>(ip);
        case 0x1D: return aluInstruction<5, 3>(ip);
        case 0x20: return aluInstruction<0, 4>(ip);
        case 0x21: return aluInstruction<1, 4>(ip);
        case 0x22: return aluInstruction<2, 4>(ip);
        case 0x23: return aluInstruction<3, 4>(ip);
        case 0x24: return aluInstruction<4, 4>(ip);
        case 0x25: return aluInstruction<5, 4>(ip);
        case 0x28: return aluInstruction<0, 5>(ip);
        case 0x29: return aluInstruction<1, 5>(ip);
        case 0x2A: return aluInstruction<2, 5>(ip);
        case 0x2B: return aluInstruction<3, 5>(ip);
        case 0x2C: return aluInstruction<4, 5>(ip);
        case 0x2D: return aluInstruction<5, 5>(ip);
        case 0x30: return aluInstruction<0, 6>(ip);
        case 0x31: return aluInstruction<1, 6>(ip);
        case 0x32: return aluInstruction<2, 6>(ip);
        case 0x33: return aluInstruction<3, 6>(ip);
        case 0x34: return aluInstruction<4, 6>(ip);
        case 0x35: return aluInstruction<5, 6>(ip);
        case 0x38: return aluInstruction<0, 7>(ip);
        case 0x39: return aluInstruction<1, 7>(ip);
        case 0x3A: return aluInstruction<2, 7>(ip);
        case 0x3B: return aluInstruction<3, 7>(ip);
        case 0x3C: return aluInstruction<4, 7>(ip);
        case 0x3D: return aluInstruction<5, 7>(ip);

        // Segment registers on the stack; POP CS is an ordinary pop on the 8086
        case 0x06: case 0x0E: case 0x16: case 0x1E:
            stackPush(segments_[opcode >> 3]);
            return ip;
        case 0x07: case 0x0F: case 0x17: case 0x1F:
            setSegment(static_cast<Segment>(opcode >> 3), stackPop());
            return ip;

        // Prefixes
        case 0x26: case 0x2E: case 0x36: case 0x3E:
            hasOverride_ = true;
            overrideBase_ = segmentBases_[(opcode >> 3) & 3u];
            break;
        case 0xF0: // LOCK
            break;
        case 0xF2: case 0xF3:
            repeat = opcode;
            break;
        case 0xF1: {
            // In the trap area F1h nn is a host trap; elsewhere it is LOCK, as on the 8086.
            const std::uint16_t trapOffset = static_cast<std::uint16_t>(ip - 1);
            if (((segmentBases_[csIndex] + trapOffset) & Memory::addressMask) >= trapAreaStart) {
                const std::uint8_t number = fetch8(ip);
                ip_ = ip;
                handleTrap(number, trapOffset);
                return ip_;
            }
            break;
        }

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

        // Conditional jumps, one case each so that no second table is needed; 60h-6Fh are the
        // same jumps on the 8086.
        case 0x70: case 0x60: { // JO
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8(ip));
            return (overflowFlag()) ? static_cast<std::uint16_t>(ip + displacement) : ip;
        }
        case 0x71: case 0x61: { // JNO
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8(ip));
            return (!overflowFlag()) ? static_cast<std::uint16_t>(ip + displacement) : ip;
        }
        case 0x72: case 0x62: { // JB
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8(ip));
            return (carryFlag()) ? static_cast<std::uint16_t>(ip + displacement) : ip;
        }
        case 0x73: case 0x63: { // JAE
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8(ip));
            return (!carryFlag()) ? static_cast<std::uint16_t>(ip + displacement) : ip;
        }
        case 0x74: case 0x64: { // JZ
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8(ip));
            return (zeroFlag()) ? static_cast<std::uint16_t>(ip + displacement) : ip;
        }
        case 0x75: case 0x65: { // JNZ
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8(ip));
            return (!zeroFlag()) ? static_cast<std::uint16_t>(ip + displacement) : ip;
        }
        case 0x76: case 0x66: { // JBE
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8(ip));
            return (carryFlag() || zeroFlag()) ? static_cast<std::uint16_t>(ip + displacement) : ip;
        }
        case 0x77: case 0x67: { // JA
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8(ip));
            return (!(carryFlag() || zeroFlag())) ? static_cast<std::uint16_t>(ip + displacement) : ip;
        }
        case 0x78: case 0x68: { // JS
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8(ip));
            return (signFlag()) ? static_cast<std::uint16_t>(ip + displacement) : ip;
        }
        case 0x79: case 0x69: { // JNS
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8(ip));
            return (!signFlag()) ? static_cast<std::uint16_t>(ip + displacement) : ip;
        }
        case 0x7A: case 0x6A: { // JP
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8(ip));
            return (parityFlag()) ? static_cast<std::uint16_t>(ip + displacement) : ip;
        }
        case 0x7B: case 0x6B: { // JNP
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8(ip));
            return (!parityFlag()) ? static_cast<std::uint16_t>(ip + displacement) : ip;
        }
        case 0x7C: case 0x6C: { // JL
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8(ip));
            return (signFlag() != overflowFlag()) ? static_cast<std::uint16_t>(ip + displacement) : ip;
        }
        case 0x7D: case 0x6D: { // JGE
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8(ip));
            return (signFlag() == overflowFlag()) ? static_cast<std::uint16_t>(ip + displacement) : ip;
        }
        case 0x7E: case 0x6E: { // JLE
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8(ip));
            return (zeroFlag() || signFlag() != overflowFlag()) ? static_cast<std::uint16_t>(ip + displacement) : ip;
        }
        case 0x7F: case 0x6F: { // JG
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8(ip));
            return (!zeroFlag() && signFlag() == overflowFlag()) ? static_cast<std::uint16_t>(ip + displacement) : ip;
        }

        // ALU r/m, immediate
        case 0x80: case 0x82: {
            const std::uint8_t modrm = fetch8(ip);
            const Operand operand = decode(modrm, ip);
            const unsigned operation = (modrm >> 3) & 7u;
            const std::uint16_t result = alu<false>(operation, read8(operand), fetch8(ip));
            if (operation != 7)
                write8(operand, static_cast<std::uint8_t>(result));
            return ip;
        }
        case 0x81: case 0x83: {
            const std::uint8_t modrm = fetch8(ip);
            const Operand operand = decode(modrm, ip);
            const unsigned operation = (modrm >> 3) & 7u;
            const std::uint16_t destination = read16(operand);
            const std::uint16_t source = opcode == 0x81
                ? fetch16(ip)
                : static_cast<std::uint16_t>(static_cast<std::int8_t>(fetch8(ip)));
            const std::uint16_t result = alu<true>(operation, destination, source);
            if (operation != 7)
                write16(operand, result);
            return ip;
        }
        case 0x84: {
            const std::uint8_t modrm = fetch8(ip);
            const Operand operand = decode(modrm, ip);
            alu<false>(4, read8(operand), reg(static_cast<Reg8>((modrm >> 3) & 7u)));
            return ip;
        }
        case 0x85: {
            const std::uint8_t modrm = fetch8(ip);
            const Operand operand = decode(modrm, ip);
            alu<true>(4, read16(operand), reg(static_cast<Reg16>((modrm >> 3) & 7u)));
            return ip;
        }
        case 0x86: {
            const std::uint8_t modrm = fetch8(ip);
            const Operand operand = decode(modrm, ip);
            const Reg8 other = static_cast<Reg8>((modrm >> 3) & 7u);
            const std::uint8_t value = read8(operand);
            write8(operand, reg(other));
            setReg(other, value);
            return ip;
        }
        case 0x87: {
            const std::uint8_t modrm = fetch8(ip);
            const Operand operand = decode(modrm, ip);
            const Reg16 other = static_cast<Reg16>((modrm >> 3) & 7u);
            const std::uint16_t value = read16(operand);
            write16(operand, reg(other));
            setReg(other, value);
            return ip;
        }

        // MOV
        case 0x88: {
            const std::uint8_t modrm = fetch8(ip);
            write8(decode(modrm, ip), reg(static_cast<Reg8>((modrm >> 3) & 7u)));
            return ip;
        }
        case 0x89: {
            const std::uint8_t modrm = fetch8(ip);
            write16(decode(modrm, ip), reg(static_cast<Reg16>((modrm >> 3) & 7u)));
            return ip;
        }
        case 0x8A: {
            const std::uint8_t modrm = fetch8(ip);
            const Operand operand = decode(modrm, ip);
            setReg(static_cast<Reg8>((modrm >> 3) & 7u), read8(operand));
            return ip;
        }
        case 0x8B: {
            const std::uint8_t modrm = fetch8(ip);
            const Operand operand = decode(modrm, ip);
            setReg(static_cast<Reg16>((modrm >> 3) & 7u), read16(operand));
            return ip;
        }
        case 0x8C: { // the 8086 decodes two bits of the segment number
            const std::uint8_t modrm = fetch8(ip);
            write16(decode(modrm, ip), segments_[(modrm >> 3) & 3u]);
            return ip;
        }
        case 0x8D: {
            const std::uint8_t modrm = fetch8(ip);
            const Operand operand = decode(modrm, ip);
            if (operand.isRegister) {
                faulted = true;
                fault(start);
                return start;
            }
            setReg(static_cast<Reg16>((modrm >> 3) & 7u), operand.offset);
            return ip;
        }
        case 0x8E: {
            const std::uint8_t modrm = fetch8(ip);
            const Operand operand = decode(modrm, ip);
            setSegment(static_cast<Segment>((modrm >> 3) & 3u), read16(operand));
            return ip;
        }
        case 0x8F: {
            const std::uint8_t modrm = fetch8(ip);
            if (((modrm >> 3) & 7u) != 0) {
                faulted = true;
                fault(start);
                return start;
            }
            const Operand operand = decode(modrm, ip);
            write16(operand, stackPop());
            return ip;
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
            const std::uint8_t modrm = fetch8(ip);
            const Operand operand = decode(modrm, ip);
            if (operand.isRegister) {
                faulted = true;
                fault(start);
                return start;
            }
            const std::uint16_t offset = readMemory16(operand.base, operand.offset);
            const std::uint16_t loaded = readMemory16(operand.base, static_cast<std::uint16_t>(operand.offset + 2));
            setReg(static_cast<Reg16>((modrm >> 3) & 7u), offset);
            setSegment(opcode == 0xC4 ? Segment::es : Segment::ds, loaded);
            return ip;
        }
        case 0xC6: {
            const std::uint8_t modrm = fetch8(ip);
            if (((modrm >> 3) & 7u) != 0) {
                faulted = true;
                fault(start);
                return start;
            }
            const Operand operand = decode(modrm, ip);
            write8(operand, fetch8(ip));
            return ip;
        }
        case 0xC7: {
            const std::uint8_t modrm = fetch8(ip);
            if (((modrm >> 3) & 7u) != 0) {
                faulted = true;
                fault(start);
                return start;
            }
            const Operand operand = decode(modrm, ip);
            write16(operand, fetch16(ip));
            return ip;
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
            const std::uint8_t modrm = fetch8(ip);
            const unsigned operation = (modrm >> 3) & 7u;
            if (operation == 6) {
                faulted = true;
                fault(start);
                return start;
            }
            const Operand operand = decode(modrm, ip);
            const unsigned count = (opcode & 2u) != 0 ? reg(Reg8::cl) : 1u;
            if ((opcode & 1u) != 0)
                write16(operand, shiftRotate<true>(operation, read16(operand), count));
            else
                write8(operand, static_cast<std::uint8_t>(shiftRotate<false>(operation, read8(operand), count)));
            return ip;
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
            decode(fetch8(ip), ip);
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
            const std::uint8_t modrm = fetch8(ip);
            const unsigned operation = (modrm >> 3) & 7u;
            if (operation == 1) {
                faulted = true;
                fault(start);
                return start;
            }
            const Operand operand = decode(modrm, ip);
            if (opcode == 0xF6)
                group3<false>(operand, operation, ip);
            else
                group3<true>(operand, operation, ip);
            return ip;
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
            const std::uint8_t modrm = fetch8(ip);
            const unsigned operation = (modrm >> 3) & 7u;
            if (operation > 1) {
                faulted = true;
                fault(start);
                return start;
            }
            const Operand operand = decode(modrm, ip);
            const std::uint32_t d = static_cast<std::uint32_t>(read8(operand)) << 8;
            const std::uint32_t r = operation == 0 ? d + 0x100u : d - 0x100u;
            setArithmetic(operation == 0 ? FlagSource::add : FlagSource::subtract, true, d, 0x100u, r);
            write8(operand, static_cast<std::uint8_t>(r >> 8));
            return ip;
        }
        case 0xFF: {
            const std::uint8_t modrm = fetch8(ip);
            const unsigned operation = (modrm >> 3) & 7u;
            if (operation == 7 || ((operation == 3 || operation == 5) && modrm >= 0xC0)) {
                faulted = true;
                fault(start);
                return start;
            }
            const Operand operand = decode(modrm, ip);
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
            case 3: {
                const std::uint16_t offset = readMemory16(operand.base, operand.offset);
                const std::uint16_t codeSegment =
                    readMemory16(operand.base, static_cast<std::uint16_t>(operand.offset + 2));
                stackPush(segments_[csIndex]);
                stackPush(ip);
                setSegment(Segment::cs, codeSegment);
                return offset;
            }
            case 4:
                ip = read16(operand);
                return ip;
            case 5: {
                const std::uint16_t offset = readMemory16(operand.base, operand.offset);
                const std::uint16_t codeSegment =
                    readMemory16(operand.base, static_cast<std::uint16_t>(operand.offset + 2));
                setSegment(Segment::cs, codeSegment);
                return offset;
            }
            default: {
                // As PUSH reg: SP goes down first, so PUSH SP stores the new value.
                const std::uint16_t sp = static_cast<std::uint16_t>(this->sp() - 2);
                setSp(sp);
                writeMemory16(segmentBases_[ssIndex], sp, read16(operand));
                return ip;
            }
            }
        }
        default:
            // Every byte value is covered above; this keeps the compiler's switch complete.
            faulted = true;
            fault(start);
            return start;
        }
        // A prefix: go on with the next byte.
        if (--prefixesLeft == 0)
            return ip;
    }
}

std::uint16_t Cpu::stepReadingOpcode(std::uint16_t ip) {
    bool faulted = false; // the slice state says so too
    ip = step<-1>(ip, faulted);
    hasOverride_ = false;
    return ip;
}

namespace {
constexpr bool isPrefix(std::uint8_t opcode) {
    return opcode == 0x26 || opcode == 0x2E || opcode == 0x36 || opcode == 0x3E || opcode == 0xF0 ||
           opcode == 0xF1 || opcode == 0xF2 || opcode == 0xF3;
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
} // namespace

// One handler per opcode; each ends by dispatching the next instruction itself (a tail call), so
// the host predicts every jump from the instruction before it. The chain is cut after `chain`
// instructions or when the run loop must look at its state; without tail calls (unoptimised
// builds) the depth is bounded by the chain length.
template <std::uint8_t Opcode>
std::uint16_t Cpu::threaded(Cpu &cpu, std::uint16_t ip, std::uint32_t chain) {
    bool faulted = false;
    if constexpr (isPrefix(Opcode))
        ip = cpu.stepReadingOpcode(ip); // F1h included: the trap check needs the address
    else
        ip = cpu.step<Opcode>(ip, faulted);
    if (--chain == 0 || faulted || (mayBreakSlice(Opcode) && cpu.sliceBroken_)) [[unlikely]] {
        cpu.chainLeft_ = chain;
        return ip;
    }
    return threadedHandlers()[cpu.readMemory8(cpu.segmentBases_[csIndex], ip)](cpu, ip, chain);
}

const Cpu::ThreadedHandler *Cpu::threadedHandlers() {
    static constexpr auto table = []<std::size_t... Opcodes>(std::index_sequence<Opcodes...>) {
        return std::array<ThreadedHandler, 256>{&Cpu::threaded<static_cast<std::uint8_t>(Opcodes)>...};
    }(std::make_index_sequence<256>{});
    return table.data();
}

} // namespace marlune::pc
