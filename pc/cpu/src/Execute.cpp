// The out-of-line parts of the 8086 core: flags in stored form, the long instructions (multiply
// and divide, decimal adjust, string instructions), interrupts, traps, the run loop, the reading
// of prefixes, and the dispatch tables filled from the handler slices.
#include "Instructions.h"

namespace marlune::pc {

// Builds the flag word from either form. In stored form everything but carry comes from
// storedFlags_. Otherwise only trap, interrupt and direction do, and the six arithmetic flags are
// worked out from the last operation. The three control flags can therefore be read straight from
// storedFlags_ at any time.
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
    // This must come before flagSource_ changes: once the source says stored, flags() would return
    // the old arithmetic bits.
    storedFlags_ = flags();
    flagSource_ = FlagSource::stored;
}

// Replaces the arithmetic flags named by mask, keeping the others.
void Cpu::setStoredArithmetic(std::uint16_t bits, std::uint16_t mask) {
    // The flags outside mask may not be in stored form yet, and without this step they would be
    // lost.
    materialiseFlags();
    storedFlags_ = static_cast<std::uint16_t>((storedFlags_ & ~mask) | (bits & mask));
    if ((mask & flag::carry) != 0)
        carry_ = static_cast<std::uint8_t>(bits & flag::carry);
}

// SF, ZF, PF from a result, AF clear, CF and OF as given; everything in stored form.
void Cpu::setResultFlags(bool byteOperation, std::uint32_t value, std::uint16_t carryAndOverflow) {
    // Zero and sign look only at the operand width. A byte MUL giving 180h is judged on 80h: sign
    // set, zero clear, parity odd. Parity uses the low byte even for words.
    const std::uint32_t masked = value & (byteOperation ? 0xFFu : 0xFFFFu);
    // The given bits are merged unchanged, which is how decimalAdjust gets the auxiliary flag set
    // through this parameter.
    std::uint16_t bits = carryAndOverflow;
    if (masked == 0) bits |= flag::zero;
    if ((masked & (byteOperation ? 0x80u : 0x8000u)) != 0) bits |= flag::sign;
    if (evenParity[masked & 0xFFu]) bits |= flag::parity;
    storedFlags_ = static_cast<std::uint16_t>((storedFlags_ & controlMask) | flag::alwaysSet | bits);
    carry_ = static_cast<std::uint8_t>(bits & flag::carry);
    flagSource_ = FlagSource::stored;
}


// interrupt() pushes ip_, while the running instruction keeps its position in the local ip. So ip
// is written out first and reloaded afterwards, or execution would carry on behind the divide
// instead of in the interrupt 0 handler.
void Cpu::divideError(std::uint16_t &ip) {
    ip_ = ip;
    interrupt(0);
    ip = ip_;
}

// TEST NOT NEG MUL IMUL DIV IDIV (reg field 1 is TEST again on the 8086).
template <bool Word, typename Operand>
void Cpu::group3(Operand operand, unsigned operation, std::uint16_t &ip) {
    if constexpr (!Word) {
        const std::uint8_t value = read8(operand);
        switch (operation) {
        case 0:
        // TEST is operation 4, AND, with the result thrown away; only the flags remain. The
        // immediate is fetched here because the other operations of this group have none.
        case 1: alu<false>(4, value, fetch8(ip)); return;
        // NOT leaves every flag as it was, so it does not go through alu.
        case 2: write8(operand, static_cast<std::uint8_t>(~value)); return;
        // NEG is 0 minus the operand: 01h becomes FFh with carry set, and only 0 leaves carry
        // clear.
        case 3: write8(operand, static_cast<std::uint8_t>(alu<false>(5, 0, value))); return;
        case 4: {
            const std::uint16_t product = static_cast<std::uint16_t>(reg(Reg8::al) * value);
            setAx(product);
            // Carry and overflow tell whether AH holds part of the product: 20h * 10h = 200h sets
            // both, 0Fh * 11h = FFh clears both.
            const std::uint16_t co = (product >> 8) != 0 ? (flag::carry | flag::overflow) : 0;
            setResultFlags(true, product, co);
            return;
        }
        case 5: {
            const int product = static_cast<std::int8_t>(reg(Reg8::al)) * static_cast<std::int8_t>(value);
            setAx(static_cast<std::uint16_t>(product));
            // Both flags are set when AH is more than the sign extension of AL. FFh * 02h is -1 *
            // 2 = -2, AX FFFEh, and they stay clear although AH is FFh.
            const std::uint16_t co = (product < -128 || product > 127) ? (flag::carry | flag::overflow) : 0;
            setResultFlags(true, static_cast<std::uint32_t>(product), co);
            return;
        }
        case 6: {
            const std::uint16_t dividend = ax();
            // The zero test has to come first, or the host itself would divide by zero. The
            // quotient must fit AL: 01FFh / 2 gives FFh remainder 1, but 0200h / 2 gives 100h and
            // raises interrupt 0. AX is unchanged in that case.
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
            // The division is done in int, so -32768 / -1 cannot overflow on the host; its
            // quotient of 32768 is caught by the range test.
            const int quotient = dividend / divisor;
            // The range is symmetric, as on the 8086: a quotient of -128 is an error too, for
            // example FF00h (-256) divided by 2.
            if (quotient > 127 || quotient < -127) {
                divideError(ip);
                return;
            }
            setAl(static_cast<std::uint8_t>(quotient));
            // The remainder takes the sign of the dividend: -7 / 2 leaves -3 in AL and -1 in AH.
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
            // Widening before the multiplication matters: two 16-bit values would be promoted to
            // int, and FFFFh * FFFFh does not fit a signed 32-bit int.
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
            // As for bytes, the flags are set when DX is more than the sign extension of AX. The
            // product always fits 32 bits; its largest value is -32768 * -32768 = 40000000h.
            const std::uint16_t co = (product < -32768 || product > 32767) ? (flag::carry | flag::overflow) : 0;
            setResultFlags(false, static_cast<std::uint32_t>(product), co);
            return;
        }
        case 6: {
            const std::uint32_t dividend = (static_cast<std::uint32_t>(dx()) << 16) | ax();
            // The quotient overflows AX exactly when DX is not below the divisor: DX 1, AX 0
            // divided by 1 would be 10000h.
            if (value == 0 || dividend / value > 0xFFFF) {
                divideError(ip);
                return;
            }
            setAx(static_cast<std::uint16_t>(dividend / value));
            setDx(static_cast<std::uint16_t>(dividend % value));
            return;
        }
        default: {
            // 64 bits are needed because 80000000h / -1 overflows a 32-bit division. The pair is
            // assembled unsigned and then reinterpreted as signed.
            const std::int64_t dividend =
                static_cast<std::int32_t>((static_cast<std::uint32_t>(dx()) << 16) | ax());
            const std::int64_t divisor = static_cast<std::int16_t>(value);
            if (divisor == 0) {
                divideError(ip);
                return;
            }
            const std::int64_t quotient = dividend / divisor;
            // -32768 is refused as well, matching the byte form.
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
    // AL and both flags are read before anything changes, because every test below works on the
    // values from before the adjustment.
    const std::uint8_t oldAl = al();
    const bool oldCarry = carryFlag();
    const bool oldAuxiliary = auxiliaryFlag();
    switch (opcode) {
    case 0x27: { // DAA
        std::uint8_t value = oldAl;
        bool carry = false;
        bool auxiliary = false;
        // Corrects the low digit after a BCD addition: 38h + 45h = 7Dh, the low digit is above 9,
        // and adding 6 gives 83h.
        if ((oldAl & 0x0F) > 9 || oldAuxiliary) {
            carry = oldCarry || oldAl >= 0xFA;
            value = static_cast<std::uint8_t>(value + 6);
            auxiliary = true;
        }
        // Tests the old AL, not the value already raised by 6. For 99h + 01h = 9Ah both
        // corrections apply: 9Ah + 6 = A0h, then + 60h wraps to 00h with carry, which is BCD 100.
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
        // The same for a subtraction: 42h - 15h = 2Dh becomes 27h.
        if ((oldAl & 0x0F) > 9 || oldAuxiliary) {
            carry = oldCarry || oldAl < 6; // the borrow of the first adjustment
            value = static_cast<std::uint8_t>(value - 6);
            auxiliary = true;
        }
        // A borrow from the high digit takes off 60h more: 10h - 20h = F0h with carry set becomes
        // 90h, and carry stays set.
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
        // The high digit of AL is cleared even without an adjustment. After 08h + 09h = 11h with
        // auxiliary set, AAA makes 17h, keeps 07h and adds 1 to AH.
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
// instruction; its repetitions after the first are charged as work.
template <bool Word>
void Cpu::stringInstruction(std::uint8_t opcode, std::uint8_t repeat) {
    // The loops work on local copies of SI, DI and CX, which are written back at the end. The
    // width comes from the template argument, so only the operation is decoded from the opcode.
    constexpr std::uint16_t size = Word ? 2 : 1;
    // Going down, the step is FFFFh or FFFEh; added and cut to 16 bits, it moves the index back by
    // 1 or 2 and wraps inside the segment.
    const std::uint16_t delta = (storedFlags_ & flag::direction) != 0 ? static_cast<std::uint16_t>(-size) : size;
    const std::uint32_t sourceBase = dataBase();
    // The destination uses ES directly, so a segment override cannot move it.
    const std::uint32_t targetBase = segmentBases_[esIndex];
    std::uint16_t si = this->si();
    std::uint16_t di = this->di();
    std::uint16_t count = cx();
    const bool repeated = repeat != noRepeat;
    // With CX zero a repeated instruction touches no memory, index or flag.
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
            // The count is only decremented when repeated, so a plain instruction runs once and
            // leaves CX alone.
            di = static_cast<std::uint16_t>(di + delta);
        } while (repeated && --count != 0);
        break;
    case 0xA6: // CMPS
        do {
            // Operation 7 subtracts for the flags only: source minus destination here, accumulator
            // minus destination in SCAS.
            if constexpr (Word)
                alu<true>(7, readMemory16(sourceBase, si), readMemory16(targetBase, di));
            else
                alu<false>(7, readMemory8(sourceBase, si), readMemory8(targetBase, di));
            si = static_cast<std::uint16_t>(si + delta);
            di = static_cast<std::uint16_t>(di + delta);
            if (!repeated)
                break;
            // CX is counted down before the flag is tested, so the element that ends the loop is
            // counted. With REPE, CX 5 and a difference in the third pair, CX ends at 2 and SI and
            // DI lie just past that pair.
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
            // With REPNE, CX 10 and a match at the fourth element, CX ends at 6 and DI points one
            // element past the match.
            --count;
        } while (count != 0 && zeroFlag() == (repeat == repeatWhileEqual));
        break;
    }
    setSi(si);
    setDi(di);
    if (repeated) {
        // cx() still returns the starting count here, so this must precede setCx. A REP MOVS with
        // CX 100 charges 99, and the instruction itself accounts for the other one.
        const std::uint16_t repetitions = static_cast<std::uint16_t>(cx() - count);
        setCx(count);
        if (repetitions > 1)
            charge(repetitions - 1u);
    }
}

// Enters a handler as the 8086 does. ip_ must already hold the address to return to, since it is
// pushed as it stands. The flags are pushed before interrupt and trap are cleared, so that IRET
// brings both back.
void Cpu::interrupt(std::uint8_t vector) {
    stackPush(flags());
    storedFlags_ = static_cast<std::uint16_t>(flags() & ~(flag::interrupt | flag::trap));
    flagSource_ = FlagSource::stored;
    stackPush(segment(Segment::cs));
    stackPush(ip_);
    // Each vector takes four bytes from linear 0, offset first: vector 8 has its offset at 20h and
    // its segment at 22h.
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
    // IP is left on the instruction that could not be run, not behind it, so the host finds it at
    // CS:IP.
    ip_ = offset;
    stopPending_ = true;
    pendingStop_ = StopReason::unknownOpcode;
    breakSlice();
}

// Runs the host function for a trap. Without one, the trap ends a nested call if it is the return
// stub's, and otherwise counts as an unknown opcode at trapOffset.
void Cpu::handleTrap(std::uint8_t number, std::uint16_t trapOffset) {
    TrapHandler &handler = traps_[number];
    if (!handler) [[unlikely]] { // the nested return trap never has one
        // The return trap means something only while a callFar is active; reached any other way it
        // is a fault.
        if (number != nestedReturnTrap || callDepth_ == 0) {
            fault(trapOffset);
            return;
        }
        stopPending_ = true;
        pendingStop_ = StopReason::returned;
        breakSlice();
        return;
    }
    currentTrap_ = number;
    handler(*this);
    // Whatever the handler changed (flags, a stop, an interrupt), the loop looks again.
    if (trapHandlings_[number] == TrapHandling::mayChangeRun)
        breakSlice();
}

// Alternates between checks and slices of instructions. Stops, interrupts and tracing are looked
// at only between slices, so whatever changes them must call breakSlice() to be noticed before the
// slice is used up.
StopReason Cpu::runLevel(std::uint64_t budget) {
    std::uint64_t left = budget;
    for (;;) {
        // An abandon outranks a stop, and both outrank the budget, so a stop raised by the last
        // instruction allowed is reported under its own reason.
        if (abandonPending_)
            return abandonReason_;
        if (stopPending_) {
            stopPending_ = false;
            return pendingStop_;
        }
        if (left == 0)
            return StopReason::budgetExhausted;
        // Delivery clears the interrupt flag, so at most one request is taken per pass. It uses no
        // budget.
        if (pendingInterruptCount_ != 0 && (flags() & flag::interrupt) != 0)
            takePendingInterrupt();
        // Read after the delivery above, which clears the trap flag, so the handler's first
        // instruction is not traced. A traced slice is one instruction long.
        const bool tracing = (storedFlags_ & flag::trap) != 0;
        const std::uint64_t slice = tracing ? 1 : left;
        std::uint64_t sliceLeft = slice;
        // Earlier break requests have been answered by the checks above; clearing this any later
        // could lose a new one.
        sliceBroken_ = false;
        std::uint16_t ip = ip_;
        while (sliceLeft != 0) {
            const std::uint32_t chain = sliceLeft < chainLength ? static_cast<std::uint32_t>(sliceLeft) : chainLength;
            chainStartCount_ = instructionCount_ + (slice - sliceLeft);
            chainStartLength_ = chain;
            ip = dispatchNext(*this, ip, chain);
            // chainLeft_ is the part of the chain that did not run: a chain of 10 with 4 left
            // takes 6 off the slice.
            sliceLeft -= chain - chainLeft_;
            if (sliceBroken_) [[unlikely]]
                break;
        }
        // During the slice the position lives in the local ip, and the checks and interrupt() need
        // it in ip_.
        ip_ = ip;
        const std::uint64_t executed = slice - sliceLeft;
        left -= executed;
        instructionCount_ += executed;
        if (pendingCharge_ != 0) [[unlikely]] {
            // Charged work uses up budget but can't take it below zero: with 50 left, a charge of
            // 99 leaves 0. chargedWork_ still gets all 99, and instructionCount_ none of it.
            left -= std::min(left, pendingCharge_);
            chargedWork_ += pendingCharge_;
            pendingCharge_ = 0;
        }
        // Uses the value from before the instruction, so one that clears the trap flag is still
        // traced and one that sets it is not. A pending stop or abandon suppresses the interrupt,
        // leaving CS:IP where the host expects it.
        if (tracing && !stopPending_ && !abandonPending_)
            interrupt(1);
    }
}

// An instruction with prefixes: the prefixes are read here, then the instruction's own handler
// for this case runs. hasOverride_ is false between instructions: only a prefix sets it, and it
// is cleared here once the instruction is done.
std::uint16_t Cpu::stepReadingOpcode(std::uint16_t ip) {
    const std::uint16_t start = ip;
    std::uint8_t repeat = noRepeat;
    // An endless run of prefixes must not hold the host: after this many the instruction ends,
    // as an interrupt between prefixes would end it on the 8086.
    for (int prefixesLeft = 16; prefixesLeft > 0; --prefixesLeft) {
        const std::uint8_t opcode = fetch8(ip);
        switch (opcode) {
        case 0x26: case 0x2E: case 0x36: case 0x3E:
            hasOverride_ = true;
            // Bits 3 and 4 of the prefix are the segment number: 26h, 2Eh, 36h and 3Eh give 0 to
            // 3. If several overrides follow each other, the last one counts.
            overrideBase_ = segmentBases_[(opcode >> 3) & 3u];
            continue;
        case 0xF0: // LOCK
            continue;
        case 0xF2: case 0xF3:
            repeat = opcode;
            continue;
        case 0xF1: {
            // In the trap area F1h nn is a host trap; elsewhere it is LOCK, as on the 8086.
            const std::uint16_t trapOffset = static_cast<std::uint16_t>(ip - 1);
            const std::uint32_t trapLinear = (segmentBases_[csIndex] + trapOffset) & Memory::addressMask;
            // The trap number is only peeked at here. If the trap is refused, ip still points at
            // that byte and the loop reads it as the next prefix or opcode.
            if (isTrapAddress(trapLinear) && isTrapAllowed(trapLinear, memory_.readByte(segmentBases_[csIndex] + ip))) {
                const std::uint8_t number = fetch8(ip);
                // The handler must see the address after the trap in ip_, and may change it.
                // Returning ip_ rather than ip makes such a jump, or the address set by fault(),
                // take effect.
                ip_ = ip;
                handleTrap(number, trapOffset);
                hasOverride_ = false;
                return ip_;
            }
            continue;
        }
        default:
            // fetch8 has moved past the opcode, so ip - 1 hands over the opcode's own offset;
            // start is that of the first prefix.
            ip = handlerTables_.prefixed[opcode](*this, static_cast<std::uint16_t>(ip - 1), start, repeat);
            hasOverride_ = false;
            return ip;
        }
    }
    // Sixteen prefixes without an opcode: they are dropped, and decoding starts afresh at the next
    // byte.
    hasOverride_ = false;
    return ip;
}

// These templates are defined in this file, so code in other source files can link to them only
// through these explicit instantiations.
template void Cpu::group3<false>(RegisterOperand, unsigned, std::uint16_t &);
template void Cpu::group3<false>(MemoryOperand, unsigned, std::uint16_t &);
template void Cpu::group3<true>(RegisterOperand, unsigned, std::uint16_t &);
template void Cpu::group3<true>(MemoryOperand, unsigned, std::uint16_t &);
template void Cpu::stringInstruction<false>(std::uint8_t, std::uint8_t);
template void Cpu::stringInstruction<true>(std::uint8_t, std::uint8_t);

// The handler slices are compiled elsewhere; here they only fill the table.
#define MARLUNE_HANDLER_SLICES(X)                                                                    \
    X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15)            \
    X(16) X(17) X(18) X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31)
// Keeps this file from instantiating the slices itself; each of the 32 needs an explicit
// instantiation in another source file, or linking fails.
#define MARLUNE_EXTERN_SLICE(K) extern template void Cpu::addHandlers<K>(HandlerTables &);
MARLUNE_HANDLER_SLICES(MARLUNE_EXTERN_SLICE)
#undef MARLUNE_EXTERN_SLICE
static_assert(32 * handlerSliceSize == 256);

// Returns a value only so that the constructor can run it as the initialiser of a static, which
// the language executes once.
bool Cpu::fillHandlerTables() {
#define MARLUNE_ADD_SLICE(K) addHandlers<K>(handlerTables_);
    MARLUNE_HANDLER_SLICES(MARLUNE_ADD_SLICE)
#undef MARLUNE_ADD_SLICE
    return true;
}
#undef MARLUNE_HANDLER_SLICES

// Filled by the first processor's constructor.
Cpu::HandlerTables Cpu::handlerTables_{};

} // namespace marlune::pc
