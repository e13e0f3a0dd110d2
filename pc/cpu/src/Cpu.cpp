// The processor's host-side interface: reset, flags, the stack helpers, run levels and nested
// far calls, interrupt requests, trap and port registration.
#include "pc/Cpu.h"

#include <algorithm>

#include <stdexcept>
#include <utility>

namespace marlune::pc {

// The switch has no default, so a compiler can warn when a StopReason is added without a name
// here. The last return serves values outside the enumeration.
const char *stopReasonName(StopReason reason) {
    switch (reason) {
    case StopReason::returned: return "returned";
    case StopReason::programEnd: return "program end";
    case StopReason::trapStop: return "stopped by a trap";
    case StopReason::budgetExhausted: return "instruction budget exhausted";
    case StopReason::unknownOpcode: return "unknown opcode";
    case StopReason::halted: return "halted";
    case StopReason::abandoned: return "abandoned";
    }
    return "unknown stop reason";
}

// memory_ has to be declared before cells_ in the class, because members are initialised in
// declaration order and cells_ is taken from memory_.
Cpu::Cpu() : cells_(memory_.cells()) {
    // The dispatch tables are filled once, by the first processor made (whenever that is).
    [[maybe_unused]] static const bool handlerTablesFilled = fillHandlerTables();
    reset();
}

// Resets registers, flags and queued interrupts only. Trap and port registrations and the nesting
// counters are not assigned here.
void Cpu::reset() {
    registers_.fill(0);
    for (unsigned s = 0; s < 4; ++s)
        setSegment(static_cast<Segment>(s), 0);
    // CS FFFFh with IP 0 is linear FFFF0h, where an 8086 fetches its first instruction after a
    // reset.
    setSegment(Segment::cs, 0xFFFF);
    ip_ = 0;
    storedFlags_ = flag::alwaysSet;
    flagSource_ = FlagSource::stored;
    carry_ = 0;
    pendingInterrupts_.fill(0);
    pendingInterruptCount_ = 0;
}

void Cpu::setFlags(std::uint16_t value) {
    constexpr std::uint16_t writable = flag::carry | flag::parity | flag::auxiliary | flag::zero |
                                       flag::sign | flag::trap | flag::interrupt |
                                       flag::direction | flag::overflow;
    storedFlags_ = static_cast<std::uint16_t>((value & writable) | flag::alwaysSet);
    // flags() takes carry from carry_ and ignores that bit in storedFlags_, so carry_ must be
    // updated along with the word.
    carry_ = static_cast<std::uint8_t>(value & flag::carry);
    flagSource_ = FlagSource::stored;
    // A trace flag or an interrupt window must be seen by the run loop before the next
    // instruction.
    if ((storedFlags_ & flag::trap) != 0 ||
        ((storedFlags_ & flag::interrupt) != 0 && pendingInterruptCount_ != 0))
        breakSlice();
}

void Cpu::setFlag(std::uint16_t mask, bool on) {
    // Starting from flags() folds in arithmetic flags not yet in stored form; starting from
    // storedFlags_ could bring back old values.
    const std::uint16_t current = flags();
    setFlags(static_cast<std::uint16_t>(on ? (current | mask) : (current & ~mask)));
}

void Cpu::push(std::uint16_t value) {
    // SP wraps at 16 bits: a push with SP 0 stores its word at SS:FFFEh.
    const std::uint16_t sp = static_cast<std::uint16_t>(reg(Reg16::sp) - 2);
    setReg(Reg16::sp, sp);
    memory_.writeWord(segment(Segment::ss), sp, value);
}

std::uint16_t Cpu::pop() {
    const std::uint16_t sp = reg(Reg16::sp);
    const std::uint16_t value = memory_.readWord(segment(Segment::ss), sp);
    setReg(Reg16::sp, static_cast<std::uint16_t>(sp + 2));
    return value;
}

// Runs one nesting level. The per-level state is saved first and put back on both exits, so a trap
// handler may call run() without disturbing the level that called it. An abandon is deliberately
// not saved: it has to reach every enclosing level.
StopReason Cpu::run(std::uint64_t budget) {
    if (abandonPending_ && nestingDepth_ > 0)
        return abandonReason_;
    // Running out of nesting abandons all levels, not just this call, so the enclosing runs unwind
    // too.
    if (nestingDepth_ >= maximumNesting) {
        abandonRun(StopReason::abandoned);
        return StopReason::abandoned;
    }
    // The slice and the stop request belong to the level that is running now.
    const bool savedSliceBroken = sliceBroken_;
    const bool savedStopPending = stopPending_;
    const StopReason savedStop = pendingStop_;
    const std::uint8_t savedTrap = currentTrap_;
    const std::uint64_t savedChainStartCount = chainStartCount_;
    const std::uint32_t savedChainStartLength = chainStartLength_;
    const std::uint32_t savedPrefixChainLeft = prefixChainLeft_;
    // A stop already requested for the outer level must not end this one; it is restored from
    // savedStopPending afterwards.
    stopPending_ = false;
    ++nestingDepth_;
    StopReason reason;
    try {
        reason = runLevel(budget);
    } catch (...) {
        // An exception can leave stepReadingOpcode before it clears the override, which would then
        // apply to the next instruction run.
        hasOverride_ = false;
        --nestingDepth_;
        if (nestingDepth_ == 0) {
            abandonPending_ = false;
            callDepth_ = 0;
        }
        sliceBroken_ = savedSliceBroken;
        stopPending_ = savedStopPending;
        pendingStop_ = savedStop;
        currentTrap_ = savedTrap;
        chainStartCount_ = savedChainStartCount;
        chainStartLength_ = savedChainStartLength;
        prefixChainLeft_ = savedPrefixChainLeft;
        throw;
    }
    --nestingDepth_;
    sliceBroken_ = savedSliceBroken;
    stopPending_ = savedStopPending;
    pendingStop_ = savedStop;
    currentTrap_ = savedTrap;
    chainStartCount_ = savedChainStartCount;
    chainStartLength_ = savedChainStartLength;
    prefixChainLeft_ = savedPrefixChainLeft;
    // At the outermost level the abandon has done its work and is dropped, so that the next run()
    // can start.
    if (nestingDepth_ == 0)
        abandonPending_ = false;
    else if (abandonPending_)
        breakSlice(); // the enclosing level stops as soon as the handler returns
    return reason;
}

// Calls emulated code as a far CALL would, with the stub as return address. The callee's RETF
// lands on the stub, whose trap makes handleTrap stop this level with StopReason::returned.
// Afterwards only CS and IP are put back; the other registers, SP included, stay as the called
// code left them.
StopReason Cpu::callFar(std::uint16_t codeSegment, std::uint16_t offset, std::uint64_t budget) {
    if (abandonPending_)
        return abandonReason_;
    const std::uint16_t savedCs = segment(Segment::cs);
    const std::uint16_t savedIp = ip_;
    // The return stub is rewritten on every call so that a program or a loader that wrote
    // over it cannot send the return elsewhere.
    memory_.writeByte(stubSegment_, stubOffset_, trapOpcode);
    memory_.writeByte(stubSegment_, static_cast<std::uint16_t>(stubOffset_ + 1), nestedReturnTrap);
    // Segment first, then offset, so that RETF pops the offset and then the segment.
    push(stubSegment_);
    push(stubOffset_);
    jump(codeSegment, offset);
    ++callDepth_;
    StopReason reason;
    try {
        reason = run(budget);
    } catch (...) {
        --callDepth_;
        jump(savedCs, savedIp);
        throw;
    }
    --callDepth_;
    jump(savedCs, savedIp);
    return reason;
}

// Stops only the level now running, at its next check in runLevel. Outside a run there is nothing
// to stop and the call is ignored.
void Cpu::requestStop(StopReason reason) {
    if (nestingDepth_ == 0)
        return;
    stopPending_ = true;
    pendingStop_ = reason;
    breakSlice();
}

void Cpu::abandonRun(StopReason reason) {
    if (nestingDepth_ == 0)
        return;
    // The first reason is kept; later calls during the same unwinding do not replace it.
    if (!abandonPending_) {
        abandonPending_ = true;
        abandonReason_ = reason;
    }
    breakSlice();
}

void Cpu::requestInterrupt(std::uint8_t vector) {
    // A vector is pending at most once, so repeated requests before delivery merge into one. The
    // counter must equal the number of set entries, since setFlags and runLevel test it instead of
    // scanning the array.
    if (pendingInterrupts_[vector] == 0) {
        pendingInterrupts_[vector] = 1;
        ++pendingInterruptCount_;
    }
    breakSlice();
}

void Cpu::takePendingInterrupt() {
    // The lowest pending vector goes first: with 8 and 9 both waiting, 8 is delivered and 9 stays
    // queued.
    for (unsigned vector = 0; vector < pendingInterrupts_.size(); ++vector) {
        if (pendingInterrupts_[vector] == 0)
            continue;
        // The request is removed before delivery, so a new request for the same vector can be
        // queued from then on.
        pendingInterrupts_[vector] = 0;
        --pendingInterruptCount_;
        interrupt(static_cast<std::uint8_t>(vector));
        return;
    }
}

void Cpu::setTrap(std::uint8_t number, TrapHandler handler, TrapHandling handling) {
    // callFar depends on this number having no handler, because handleTrap recognises a nested
    // return by the empty entry.
    if (number == nestedReturnTrap)
        throw std::invalid_argument("trap 255 is reserved for nested calls");
    traps_[number] = std::move(handler);
    trapHandlings_[number] = handling;
}

void Cpu::clearTrap(std::uint8_t number) {
    if (number == nestedReturnTrap)
        return;
    traps_[number] = nullptr;
    trapHandlings_[number] = TrapHandling::mayChangeRun;
}

void Cpu::setTrapWindow(std::uint32_t start, std::uint32_t length, std::uint8_t number) {
    trapWindowStart_ = start & Memory::addressMask;
    trapWindowLength_ = std::min(length, Memory::size);
    trapWindowNumber_ = number;
}

// The stub takes two bytes, the trap opcode and its number. Linear FFFFFh is refused because the
// second byte would wrap to address 0, outside the trap area.
void Cpu::setNestedReturnStub(std::uint16_t codeSegment, std::uint16_t offset) {
    if (Memory::linear(codeSegment, offset) < trapAreaStart ||
        Memory::linear(codeSegment, offset) == Memory::addressMask)
        throw std::invalid_argument("the nested return stub must lie in the trap area");
    stubSegment_ = codeSegment;
    stubOffset_ = offset;
    memory_.writeByte(codeSegment, offset, trapOpcode);
    memory_.writeByte(codeSegment, static_cast<std::uint16_t>(offset + 1), nestedReturnTrap);
}

void Cpu::addPortHandler(std::uint16_t first, std::uint16_t last, PortReader reader,
                         PortWriter writer) {
    if (last < first)
        throw std::invalid_argument("port range ends before it starts");
    // Both ends are inclusive, so first equal to last claims a single port. Either function may be
    // empty; the lookup then passes over this range for that direction.
    portRanges_.push_back({first, last, std::move(reader), std::move(writer)});
}

std::uint8_t Cpu::portIn(std::uint16_t port) {
    // The search runs backwards, so the range added last wins where ranges overlap. An earlier
    // range still answers if the later one has no reader.
    for (auto range = portRanges_.rbegin(); range != portRanges_.rend(); ++range) {
        if (port < range->first || port > range->last || !range->reader)
            continue;
        return range->reader(port);
    }
    // An unclaimed port reads with all bits set.
    return 0xFF;
}

void Cpu::portOut(std::uint16_t port, std::uint8_t value) {
    // Same order as portIn; a write that no range accepts is dropped.
    for (auto range = portRanges_.rbegin(); range != portRanges_.rend(); ++range) {
        if (port < range->first || port > range->last || !range->writer)
            continue;
        range->writer(port, value);
        return;
    }
}

} // namespace marlune::pc
