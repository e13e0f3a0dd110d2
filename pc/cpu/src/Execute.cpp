// The 8086 instruction set and the run loop: one switch on the opcode byte, operands decoded
// from the ModRM byte, arithmetic flags kept lazily as the last operation's operands and result.
#include "pc/Cpu.h"

#include <array>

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

// Repeat prefixes as seen by the string instructions.
constexpr std::uint8_t noRepeat = 0;
constexpr std::uint8_t repeatWhileEqual = 0xF3;    // REP / REPE
// F2h (REPNE) is any other value but noRepeat.

} // namespace

// ---------------------------------------------------------------------------------------------
// Flags

[[gnu::always_inline]] inline bool Cpu::carryFlag() const {
    switch (flagSource_) {
    case FlagSource::add:
    case FlagSource::subtract: return ((flagResult_ >> 16) & 1u) != 0;
    case FlagSource::increment:
    case FlagSource::decrement: return keptCarry_;
    case FlagSource::stored: break;
    }
    return (storedFlags_ & flag::carry) != 0;
}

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
    case FlagSource::increment:
        return (((flagDestination_ ^ flagResult_) & (flagSourceOperand_ ^ flagResult_)) & 0x8000u) != 0;
    case FlagSource::subtract:
    case FlagSource::decrement:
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
        return storedFlags_;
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

// Logic results: an addition of zero gives CF = OF = AF = 0 and SF, ZF, PF from the result.
[[gnu::always_inline]] inline void Cpu::setLogic(bool byteOperation, std::uint32_t result) {
    setArithmetic(FlagSource::add, byteOperation, result, 0, result);
}

// Replaces the arithmetic flags named by mask, keeping the others.
void Cpu::setStoredArithmetic(std::uint16_t bits, std::uint16_t mask) {
    materialiseFlags();
    storedFlags_ = static_cast<std::uint16_t>((storedFlags_ & ~mask) | (bits & mask));
}

// SF, ZF, PF from a result, AF clear, CF and OF as given; everything in stored form.
void Cpu::setResultFlags(bool byteOperation, std::uint32_t value, std::uint16_t carryAndOverflow) {
    const std::uint32_t masked = value & (byteOperation ? 0xFFu : 0xFFFFu);
    std::uint16_t bits = carryAndOverflow;
    if (masked == 0) bits |= flag::zero;
    if ((masked & (byteOperation ? 0x80u : 0x8000u)) != 0) bits |= flag::sign;
    if (evenParity[masked & 0xFFu]) bits |= flag::parity;
    storedFlags_ = static_cast<std::uint16_t>((storedFlags_ & controlMask) | flag::alwaysSet | bits);
    flagSource_ = FlagSource::stored;
}

[[gnu::always_inline]] inline bool Cpu::condition(unsigned code) const {
    bool result;
    switch (code >> 1) {
    case 0: result = overflowFlag(); break;
    case 1: result = carryFlag(); break;
    case 2: result = zeroFlag(); break;
    case 3: result = carryFlag() || zeroFlag(); break;
    case 4: result = signFlag(); break;
    case 5: result = parityFlag(); break;
    case 6: result = signFlag() != overflowFlag(); break;
    default: result = zeroFlag() || (signFlag() != overflowFlag()); break;
    }
    return result != ((code & 1u) != 0);
}

// ---------------------------------------------------------------------------------------------
// Operands. The helpers of the hot path are forced inline: an operand record returned through
// memory costs a store-forwarding stall on every instruction.

[[gnu::always_inline]] inline std::uint8_t Cpu::fetch8() {
    const std::uint8_t value = bytes_[(segmentBases_[csIndex] + ip_) & Memory::addressMask];
    ip_ = static_cast<std::uint16_t>(ip_ + 1);
    return value;
}

[[gnu::always_inline]] inline std::uint16_t Cpu::fetch16() {
    const std::uint16_t value = readMemory16(segmentBases_[csIndex], ip_);
    ip_ = static_cast<std::uint16_t>(ip_ + 2);
    return value;
}

[[gnu::always_inline]] inline std::uint8_t Cpu::readMemory8(std::uint32_t base, std::uint16_t offset) const {
    return bytes_[(base + offset) & Memory::addressMask];
}

[[gnu::always_inline]] inline std::uint16_t Cpu::readMemory16(std::uint32_t base, std::uint16_t offset) const {
    const std::uint32_t address = (base + offset) & Memory::addressMask;
    if (offset != 0xFFFF && address != Memory::addressMask) [[likely]] {
        std::uint16_t value;
        std::memcpy(&value, bytes_ + address, 2);
        return value;
    }
    return static_cast<std::uint16_t>(
        bytes_[address] |
        (bytes_[(base + static_cast<std::uint16_t>(offset + 1)) & Memory::addressMask] << 8));
}

[[gnu::always_inline]] inline void Cpu::writeMemory8(std::uint32_t base, std::uint16_t offset, std::uint8_t value) {
    bytes_[(base + offset) & Memory::addressMask] = value;
}

[[gnu::always_inline]] inline void Cpu::writeMemory16(std::uint32_t base, std::uint16_t offset, std::uint16_t value) {
    const std::uint32_t address = (base + offset) & Memory::addressMask;
    if (offset != 0xFFFF && address != Memory::addressMask) [[likely]] {
        std::memcpy(bytes_ + address, &value, 2);
        return;
    }
    bytes_[address] = static_cast<std::uint8_t>(value);
    bytes_[(base + static_cast<std::uint16_t>(offset + 1)) & Memory::addressMask] =
        static_cast<std::uint8_t>(value >> 8);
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

[[gnu::always_inline]] inline Cpu::Operand Cpu::decode(std::uint8_t modrm) {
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
            offset = fetch16();
        } else {
            offset = reg(Reg16::bp);
            stackBased = true;
        }
        break;
    default: offset = reg(Reg16::bx); break;
    }
    if (mod == 1)
        offset = static_cast<std::uint16_t>(offset + static_cast<std::int8_t>(fetch8()));
    else if (mod == 2)
        offset = static_cast<std::uint16_t>(offset + fetch16());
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
    case 0: r = d + s; setArithmetic(FlagSource::add, byteOperation, d, s, r); break;
    case 1: r = d | s; setLogic(byteOperation, r); break;
    case 2: {
        const std::uint32_t carry = carryFlag() ? (1u << shift) : 0u;
        r = d + s + carry;
        setArithmetic(FlagSource::add, byteOperation, d, s, r);
        break;
    }
    case 3: {
        const std::uint32_t borrow = carryFlag() ? (1u << shift) : 0u;
        r = d - s - borrow;
        setArithmetic(FlagSource::subtract, byteOperation, d, s, r);
        break;
    }
    case 4: r = d & s; setLogic(byteOperation, r); break;
    case 6: r = d ^ s; setLogic(byteOperation, r); break;
    default: r = d - s; setArithmetic(FlagSource::subtract, byteOperation, d, s, r); break;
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

void Cpu::divideError() { interrupt(0); }

// TEST NOT NEG MUL IMUL DIV IDIV (reg field 1 is TEST again on the 8086).
template <bool Word>
void Cpu::group3(const Operand &operand, unsigned operation, std::uint16_t instructionStart) {
    (void)instructionStart;
    if constexpr (!Word) {
        const std::uint8_t value = read8(operand);
        switch (operation) {
        case 0:
        case 1: alu<false>(4, value, fetch8()); return;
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
                divideError();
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
                divideError();
                return;
            }
            const int quotient = dividend / divisor;
            if (quotient > 127 || quotient < -127) {
                divideError();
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
        case 1: alu<true>(4, value, fetch16()); return;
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
                divideError();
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
                divideError();
                return;
            }
            const std::int64_t quotient = dividend / divisor;
            if (quotient > 32767 || quotient < -32767) {
                divideError();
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

void Cpu::farReturn(std::uint16_t release) {
    const std::uint16_t offset = stackPop();
    const std::uint16_t codeSegment = stackPop();
    jump(codeSegment, offset);
    setSp(static_cast<std::uint16_t>(sp() + release));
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
        sliceLeft_ = slice;
        unusedSlice_ = 0;
        while (sliceLeft_ != 0) {
            --sliceLeft_;
            step();
        }
        const std::uint64_t executed = slice - unusedSlice_;
        left -= executed;
        instructionCount_ += executed;
        if (tracing && !stopPending_ && !abandonPending_)
            interrupt(1);
    }
}

// Executes one instruction with its prefixes.
[[gnu::always_inline]] inline void Cpu::step() {
    const std::uint16_t start = ip_;
    std::uint8_t repeat = noRepeat;
    hasOverride_ = false;
    // An endless run of prefixes must not hold the host: after this many the instruction ends,
    // as an interrupt between prefixes would end it on the 8086.
    int prefixesLeft = 16;
    for (;;) {
        const std::uint8_t opcode = fetch8();
        switch (opcode) {
        // ALU r/m, register and register, r/m; accumulator, immediate
        case 0x00: case 0x08: case 0x10: case 0x18: case 0x20: case 0x28: case 0x30: case 0x38: {
            const std::uint8_t modrm = fetch8();
            const Operand operand = decode(modrm);
            const unsigned operation = opcode >> 3;
            const std::uint16_t result =
                alu<false>(operation, read8(operand), reg(static_cast<Reg8>((modrm >> 3) & 7u)));
            if (operation != 7)
                write8(operand, static_cast<std::uint8_t>(result));
            return;
        }
        case 0x01: case 0x09: case 0x11: case 0x19: case 0x21: case 0x29: case 0x31: case 0x39: {
            const std::uint8_t modrm = fetch8();
            const Operand operand = decode(modrm);
            const unsigned operation = opcode >> 3;
            const std::uint16_t result =
                alu<true>(operation, read16(operand), reg(static_cast<Reg16>((modrm >> 3) & 7u)));
            if (operation != 7)
                write16(operand, result);
            return;
        }
        case 0x02: case 0x0A: case 0x12: case 0x1A: case 0x22: case 0x2A: case 0x32: case 0x3A: {
            const std::uint8_t modrm = fetch8();
            const Operand operand = decode(modrm);
            const unsigned operation = opcode >> 3;
            const Reg8 target = static_cast<Reg8>((modrm >> 3) & 7u);
            const std::uint16_t result = alu<false>(operation, reg(target), read8(operand));
            if (operation != 7)
                setReg(target, static_cast<std::uint8_t>(result));
            return;
        }
        case 0x03: case 0x0B: case 0x13: case 0x1B: case 0x23: case 0x2B: case 0x33: case 0x3B: {
            const std::uint8_t modrm = fetch8();
            const Operand operand = decode(modrm);
            const unsigned operation = opcode >> 3;
            const Reg16 target = static_cast<Reg16>((modrm >> 3) & 7u);
            const std::uint16_t result = alu<true>(operation, reg(target), read16(operand));
            if (operation != 7)
                setReg(target, result);
            return;
        }
        case 0x04: case 0x0C: case 0x14: case 0x1C: case 0x24: case 0x2C: case 0x34: case 0x3C: {
            const unsigned operation = opcode >> 3;
            const std::uint16_t result = alu<false>(operation, al(), fetch8());
            if (operation != 7)
                setAl(static_cast<std::uint8_t>(result));
            return;
        }
        case 0x05: case 0x0D: case 0x15: case 0x1D: case 0x25: case 0x2D: case 0x35: case 0x3D: {
            const unsigned operation = opcode >> 3;
            const std::uint16_t result = alu<true>(operation, ax(), fetch16());
            if (operation != 7)
                setAx(result);
            return;
        }

        // Segment registers on the stack; POP CS is an ordinary pop on the 8086
        case 0x06: case 0x0E: case 0x16: case 0x1E:
            stackPush(segments_[opcode >> 3]);
            return;
        case 0x07: case 0x0F: case 0x17: case 0x1F:
            setSegment(static_cast<Segment>(opcode >> 3), stackPop());
            return;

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
            const std::uint16_t trapOffset = static_cast<std::uint16_t>(ip_ - 1);
            if (((segmentBases_[csIndex] + trapOffset) & Memory::addressMask) >= trapAreaStart) {
                handleTrap(fetch8(), trapOffset);
                return;
            }
            break;
        }

        case 0x27: case 0x2F: case 0x37: case 0x3F:
            decimalAdjust(opcode);
            return;

        // INC, DEC, PUSH, POP of word registers
        case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0x45: case 0x46: case 0x47: {
            const Reg16 target = static_cast<Reg16>(opcode & 7u);
            keptCarry_ = carryFlag();
            const std::uint32_t d = reg(target);
            const std::uint32_t r = d + 1;
            setArithmetic(FlagSource::increment, false, d, 1, r);
            setReg(target, static_cast<std::uint16_t>(r));
            return;
        }
        case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F: {
            const Reg16 target = static_cast<Reg16>(opcode & 7u);
            keptCarry_ = carryFlag();
            const std::uint32_t d = reg(target);
            const std::uint32_t r = d - 1;
            setArithmetic(FlagSource::decrement, false, d, 1, r);
            setReg(target, static_cast<std::uint16_t>(r));
            return;
        }
        case 0x50: case 0x51: case 0x52: case 0x53: case 0x54: case 0x55: case 0x56: case 0x57: {
            // SP is decremented first, so PUSH SP stores the new value, as on the 8086.
            const std::uint16_t sp = static_cast<std::uint16_t>(this->sp() - 2);
            setSp(sp);
            writeMemory16(segmentBases_[ssIndex], sp, reg(static_cast<Reg16>(opcode & 7u)));
            return;
        }
        case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F: {
            const std::uint16_t value = stackPop();
            setReg(static_cast<Reg16>(opcode & 7u), value);
            return;
        }

        // Conditional jumps; 60h-6Fh are the same jumps on the 8086
        case 0x60: case 0x61: case 0x62: case 0x63: case 0x64: case 0x65: case 0x66: case 0x67:
        case 0x68: case 0x69: case 0x6A: case 0x6B: case 0x6C: case 0x6D: case 0x6E: case 0x6F:
        case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x76: case 0x77:
        case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F: {
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8());
            if (condition(opcode & 0x0Fu))
                ip_ = static_cast<std::uint16_t>(ip_ + displacement);
            return;
        }

        // ALU r/m, immediate
        case 0x80: case 0x82: {
            const std::uint8_t modrm = fetch8();
            const Operand operand = decode(modrm);
            const unsigned operation = (modrm >> 3) & 7u;
            const std::uint16_t result = alu<false>(operation, read8(operand), fetch8());
            if (operation != 7)
                write8(operand, static_cast<std::uint8_t>(result));
            return;
        }
        case 0x81: case 0x83: {
            const std::uint8_t modrm = fetch8();
            const Operand operand = decode(modrm);
            const unsigned operation = (modrm >> 3) & 7u;
            const std::uint16_t destination = read16(operand);
            const std::uint16_t source = opcode == 0x81
                ? fetch16()
                : static_cast<std::uint16_t>(static_cast<std::int8_t>(fetch8()));
            const std::uint16_t result = alu<true>(operation, destination, source);
            if (operation != 7)
                write16(operand, result);
            return;
        }
        case 0x84: {
            const std::uint8_t modrm = fetch8();
            const Operand operand = decode(modrm);
            alu<false>(4, read8(operand), reg(static_cast<Reg8>((modrm >> 3) & 7u)));
            return;
        }
        case 0x85: {
            const std::uint8_t modrm = fetch8();
            const Operand operand = decode(modrm);
            alu<true>(4, read16(operand), reg(static_cast<Reg16>((modrm >> 3) & 7u)));
            return;
        }
        case 0x86: {
            const std::uint8_t modrm = fetch8();
            const Operand operand = decode(modrm);
            const Reg8 other = static_cast<Reg8>((modrm >> 3) & 7u);
            const std::uint8_t value = read8(operand);
            write8(operand, reg(other));
            setReg(other, value);
            return;
        }
        case 0x87: {
            const std::uint8_t modrm = fetch8();
            const Operand operand = decode(modrm);
            const Reg16 other = static_cast<Reg16>((modrm >> 3) & 7u);
            const std::uint16_t value = read16(operand);
            write16(operand, reg(other));
            setReg(other, value);
            return;
        }

        // MOV
        case 0x88: {
            const std::uint8_t modrm = fetch8();
            write8(decode(modrm), reg(static_cast<Reg8>((modrm >> 3) & 7u)));
            return;
        }
        case 0x89: {
            const std::uint8_t modrm = fetch8();
            write16(decode(modrm), reg(static_cast<Reg16>((modrm >> 3) & 7u)));
            return;
        }
        case 0x8A: {
            const std::uint8_t modrm = fetch8();
            const Operand operand = decode(modrm);
            setReg(static_cast<Reg8>((modrm >> 3) & 7u), read8(operand));
            return;
        }
        case 0x8B: {
            const std::uint8_t modrm = fetch8();
            const Operand operand = decode(modrm);
            setReg(static_cast<Reg16>((modrm >> 3) & 7u), read16(operand));
            return;
        }
        case 0x8C: { // the 8086 decodes two bits of the segment number
            const std::uint8_t modrm = fetch8();
            write16(decode(modrm), segments_[(modrm >> 3) & 3u]);
            return;
        }
        case 0x8D: {
            const std::uint8_t modrm = fetch8();
            const Operand operand = decode(modrm);
            if (operand.isRegister) {
                fault(start);
                return;
            }
            setReg(static_cast<Reg16>((modrm >> 3) & 7u), operand.offset);
            return;
        }
        case 0x8E: {
            const std::uint8_t modrm = fetch8();
            const Operand operand = decode(modrm);
            setSegment(static_cast<Segment>((modrm >> 3) & 3u), read16(operand));
            return;
        }
        case 0x8F: {
            const std::uint8_t modrm = fetch8();
            if (((modrm >> 3) & 7u) != 0) {
                fault(start);
                return;
            }
            const Operand operand = decode(modrm);
            write16(operand, stackPop());
            return;
        }

        case 0x90:
            return;
        case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97: {
            const Reg16 other = static_cast<Reg16>(opcode & 7u);
            const std::uint16_t value = reg(other);
            setReg(other, ax());
            setAx(value);
            return;
        }
        case 0x98:
            setAh((al() & 0x80u) != 0 ? 0xFF : 0x00);
            return;
        case 0x99:
            setDx((ax() & 0x8000u) != 0 ? 0xFFFF : 0x0000);
            return;
        case 0x9A: {
            const std::uint16_t offset = fetch16();
            const std::uint16_t codeSegment = fetch16();
            stackPush(segments_[csIndex]);
            stackPush(ip_);
            jump(codeSegment, offset);
            return;
        }
        case 0x9B: // WAIT
            return;
        case 0x9C:
            stackPush(flags());
            return;
        case 0x9D:
            setFlags(stackPop());
            return;
        case 0x9E:
            setStoredArithmetic(ah(), flag::carry | flag::parity | flag::auxiliary | flag::zero | flag::sign);
            return;
        case 0x9F:
            setAh(static_cast<std::uint8_t>(flags()));
            return;

        // MOV accumulator, memory
        case 0xA0:
            setAl(readMemory8(dataBase(), fetch16()));
            return;
        case 0xA1:
            setAx(readMemory16(dataBase(), fetch16()));
            return;
        case 0xA2:
            writeMemory8(dataBase(), fetch16(), al());
            return;
        case 0xA3:
            writeMemory16(dataBase(), fetch16(), ax());
            return;

        // String instructions
        case 0xA4: case 0xA6: case 0xAA: case 0xAC: case 0xAE:
            stringInstruction<false>(opcode, repeat);
            return;
        case 0xA5: case 0xA7: case 0xAB: case 0xAD: case 0xAF:
            stringInstruction<true>(opcode, repeat);
            return;
        case 0xA8:
            alu<false>(4, al(), fetch8());
            return;
        case 0xA9:
            alu<true>(4, ax(), fetch16());
            return;

        case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB6: case 0xB7:
            setReg(static_cast<Reg8>(opcode & 7u), fetch8());
            return;
        case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF:
            setReg(static_cast<Reg16>(opcode & 7u), fetch16());
            return;

        // Returns; C0h, C1h, C8h, C9h are the same as C2h, C3h, CAh, CBh on the 8086
        case 0xC0: case 0xC2: {
            const std::uint16_t release = fetch16();
            ip_ = stackPop();
            setSp(static_cast<std::uint16_t>(sp() + release));
            return;
        }
        case 0xC1: case 0xC3:
            ip_ = stackPop();
            return;
        case 0xC8: case 0xCA:
            farReturn(fetch16());
            return;
        case 0xC9: case 0xCB:
            farReturn(0);
            return;

        case 0xC4: case 0xC5: { // LES, LDS
            const std::uint8_t modrm = fetch8();
            const Operand operand = decode(modrm);
            if (operand.isRegister) {
                fault(start);
                return;
            }
            const std::uint16_t offset = readMemory16(operand.base, operand.offset);
            const std::uint16_t loaded = readMemory16(operand.base, static_cast<std::uint16_t>(operand.offset + 2));
            setReg(static_cast<Reg16>((modrm >> 3) & 7u), offset);
            setSegment(opcode == 0xC4 ? Segment::es : Segment::ds, loaded);
            return;
        }
        case 0xC6: {
            const std::uint8_t modrm = fetch8();
            if (((modrm >> 3) & 7u) != 0) {
                fault(start);
                return;
            }
            const Operand operand = decode(modrm);
            write8(operand, fetch8());
            return;
        }
        case 0xC7: {
            const std::uint8_t modrm = fetch8();
            if (((modrm >> 3) & 7u) != 0) {
                fault(start);
                return;
            }
            const Operand operand = decode(modrm);
            write16(operand, fetch16());
            return;
        }

        // Interrupts
        case 0xCC:
            interrupt(3);
            return;
        case 0xCD:
            interrupt(fetch8());
            return;
        case 0xCE:
            if (overflowFlag())
                interrupt(4);
            return;
        case 0xCF: {
            ip_ = stackPop();
            setSegment(Segment::cs, stackPop());
            setFlags(stackPop());
            return;
        }

        // Shifts and rotates by 1 and by CL
        case 0xD0: case 0xD1: case 0xD2: case 0xD3: {
            const std::uint8_t modrm = fetch8();
            const unsigned operation = (modrm >> 3) & 7u;
            if (operation == 6) {
                fault(start);
                return;
            }
            const Operand operand = decode(modrm);
            const unsigned count = (opcode & 2u) != 0 ? reg(Reg8::cl) : 1u;
            if ((opcode & 1u) != 0)
                write16(operand, shiftRotate<true>(operation, read16(operand), count));
            else
                write8(operand, static_cast<std::uint8_t>(shiftRotate<false>(operation, read8(operand), count)));
            return;
        }
        case 0xD4: { // AAM
            const std::uint8_t base = fetch8();
            if (base == 0) {
                divideError();
                return;
            }
            const std::uint8_t value = al();
            setAh(static_cast<std::uint8_t>(value / base));
            setAl(static_cast<std::uint8_t>(value % base));
            setResultFlags(true, al(), 0);
            return;
        }
        case 0xD5: { // AAD
            const std::uint8_t base = fetch8();
            const std::uint8_t value = static_cast<std::uint8_t>(al() + ah() * base);
            setAx(value);
            setResultFlags(true, value, 0);
            return;
        }
        case 0xD6: // SALC
            setAl(carryFlag() ? 0xFF : 0x00);
            return;
        case 0xD7:
            setAl(readMemory8(dataBase(), static_cast<std::uint16_t>(bx() + al())));
            return;
        case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF:
            // ESC: no coprocessor; the operand is decoded and skipped.
            decode(fetch8());
            return;

        // Loops and jumps
        case 0xE0: case 0xE1: case 0xE2: {
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8());
            const std::uint16_t count = static_cast<std::uint16_t>(cx() - 1);
            setCx(count);
            bool taken = count != 0;
            if (opcode == 0xE0)
                taken = taken && !zeroFlag();
            else if (opcode == 0xE1)
                taken = taken && zeroFlag();
            if (taken)
                ip_ = static_cast<std::uint16_t>(ip_ + displacement);
            return;
        }
        case 0xE3: {
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8());
            if (cx() == 0)
                ip_ = static_cast<std::uint16_t>(ip_ + displacement);
            return;
        }
        case 0xE8: {
            const std::uint16_t displacement = fetch16();
            stackPush(ip_);
            ip_ = static_cast<std::uint16_t>(ip_ + displacement);
            return;
        }
        case 0xE9: {
            const std::uint16_t displacement = fetch16();
            ip_ = static_cast<std::uint16_t>(ip_ + displacement);
            return;
        }
        case 0xEA: {
            const std::uint16_t offset = fetch16();
            const std::uint16_t codeSegment = fetch16();
            jump(codeSegment, offset);
            return;
        }
        case 0xEB: {
            const std::int8_t displacement = static_cast<std::int8_t>(fetch8());
            ip_ = static_cast<std::uint16_t>(ip_ + displacement);
            return;
        }

        // Ports
        case 0xE4:
            setAl(portIn(fetch8()));
            return;
        case 0xE5: {
            const std::uint16_t port = fetch8();
            const std::uint8_t low = portIn(port);
            setAx(static_cast<std::uint16_t>(low | (portIn(static_cast<std::uint16_t>(port + 1)) << 8)));
            return;
        }
        case 0xE6:
            portOut(fetch8(), al());
            return;
        case 0xE7: {
            const std::uint16_t port = fetch8();
            portOut(port, al());
            portOut(static_cast<std::uint16_t>(port + 1), ah());
            return;
        }
        case 0xEC:
            setAl(portIn(dx()));
            return;
        case 0xED: {
            const std::uint16_t port = dx();
            const std::uint8_t low = portIn(port);
            setAx(static_cast<std::uint16_t>(low | (portIn(static_cast<std::uint16_t>(port + 1)) << 8)));
            return;
        }
        case 0xEE:
            portOut(dx(), al());
            return;
        case 0xEF: {
            const std::uint16_t port = dx();
            portOut(port, al());
            portOut(static_cast<std::uint16_t>(port + 1), ah());
            return;
        }

        case 0xF4: // HLT
            if (pendingInterruptCount_ != 0 && (storedFlags_ & flag::interrupt) != 0) {
                breakSlice();
                return;
            }
            stopPending_ = true;
            pendingStop_ = StopReason::halted;
            breakSlice();
            return;
        case 0xF5:
            setStoredArithmetic(carryFlag() ? 0 : flag::carry, flag::carry);
            return;
        case 0xF6: case 0xF7: {
            const std::uint8_t modrm = fetch8();
            const unsigned operation = (modrm >> 3) & 7u;
            if (operation == 1) {
                fault(start);
                return;
            }
            const Operand operand = decode(modrm);
            if (opcode == 0xF6)
                group3<false>(operand, operation, start);
            else
                group3<true>(operand, operation, start);
            return;
        }
        case 0xF8:
            setStoredArithmetic(0, flag::carry);
            return;
        case 0xF9:
            setStoredArithmetic(flag::carry, flag::carry);
            return;
        case 0xFA:
            storedFlags_ = static_cast<std::uint16_t>(storedFlags_ & ~flag::interrupt);
            return;
        case 0xFB:
            storedFlags_ = static_cast<std::uint16_t>(storedFlags_ | flag::interrupt);
            if (pendingInterruptCount_ != 0)
                breakSlice();
            return;
        case 0xFC:
            storedFlags_ = static_cast<std::uint16_t>(storedFlags_ & ~flag::direction);
            return;
        case 0xFD:
            storedFlags_ = static_cast<std::uint16_t>(storedFlags_ | flag::direction);
            return;

        case 0xFE: {
            const std::uint8_t modrm = fetch8();
            const unsigned operation = (modrm >> 3) & 7u;
            if (operation > 1) {
                fault(start);
                return;
            }
            const Operand operand = decode(modrm);
            keptCarry_ = carryFlag();
            const std::uint32_t d = static_cast<std::uint32_t>(read8(operand)) << 8;
            const std::uint32_t r = operation == 0 ? d + 0x100u : d - 0x100u;
            setArithmetic(operation == 0 ? FlagSource::increment : FlagSource::decrement, true, d, 0x100u, r);
            write8(operand, static_cast<std::uint8_t>(r >> 8));
            return;
        }
        case 0xFF: {
            const std::uint8_t modrm = fetch8();
            const unsigned operation = (modrm >> 3) & 7u;
            if (operation == 7 || ((operation == 3 || operation == 5) && modrm >= 0xC0)) {
                fault(start);
                return;
            }
            const Operand operand = decode(modrm);
            switch (operation) {
            case 0:
            case 1: {
                keptCarry_ = carryFlag();
                const std::uint32_t d = read16(operand);
                const std::uint32_t r = operation == 0 ? d + 1 : d - 1;
                setArithmetic(operation == 0 ? FlagSource::increment : FlagSource::decrement, false, d, 1, r);
                write16(operand, static_cast<std::uint16_t>(r));
                return;
            }
            case 2: {
                const std::uint16_t target = read16(operand);
                stackPush(ip_);
                ip_ = target;
                return;
            }
            case 3: {
                const std::uint16_t offset = readMemory16(operand.base, operand.offset);
                const std::uint16_t codeSegment =
                    readMemory16(operand.base, static_cast<std::uint16_t>(operand.offset + 2));
                stackPush(segments_[csIndex]);
                stackPush(ip_);
                jump(codeSegment, offset);
                return;
            }
            case 4:
                ip_ = read16(operand);
                return;
            case 5: {
                const std::uint16_t offset = readMemory16(operand.base, operand.offset);
                const std::uint16_t codeSegment =
                    readMemory16(operand.base, static_cast<std::uint16_t>(operand.offset + 2));
                jump(codeSegment, offset);
                return;
            }
            default: {
                // As PUSH reg: SP goes down first, so PUSH SP stores the new value.
                const std::uint16_t sp = static_cast<std::uint16_t>(this->sp() - 2);
                setSp(sp);
                writeMemory16(segmentBases_[ssIndex], sp, read16(operand));
                return;
            }
            }
        }
        default:
            // Every byte value is covered above; this keeps the compiler's switch complete.
            fault(start);
            return;
        }
        // A prefix: go on with the next byte.
        if (--prefixesLeft == 0)
            return;
    }
}

} // namespace marlune::pc
