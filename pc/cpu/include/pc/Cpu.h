// The hosted PC's 8086 processor: registers, the run loop, interrupts through the vector table,
// port I/O and the host traps through which BIOS, DOS and the debugger reach C++ code.
//
// Contract in brief
// -----------------
// * run(budget) executes instructions until a stop reason; a later run() continues where the
//   last one stopped (CS:IP points at the next instruction to execute).
// * Host traps: the two bytes F1h nn, executed at a linear address in the ROM area
//   (F0000h-FFFFFh) or in the one trap window the host may open elsewhere (setTrapWindow, for
//   a trap patched into a program's own code), call the C++ handler registered for number nn. When the handler runs,
//   IP already points past the two bytes, so a ROM stub reads "F1 nn / IRET" (interrupt
//   vectors) or "F1 nn / RETF" (far-called hook stubs). Anywhere else F1h is what it is on the
//   8086, a LOCK prefix. A trap whose number has no handler stops the run with unknownOpcode.
//   Number 255 (nestedReturnTrap) is reserved for callFar.
// * A handler may read and change registers, flags and memory; it may call interrupt(n) to
//   enter a vector as INT n would; it may run emulated code itself with callFar() (nested run;
//   handlers of traps inside it may nest again); it may requestStop(reason) to end the run it
//   was called from once it returns; or abandonRun(reason) to end every run level: callFar
//   returns that reason at once, the handler that called it should return promptly, and each
//   enclosing run returns the same reason up to the outermost run(). No C++ exception crosses
//   emulated code for any of this. Exceptions thrown by handlers propagate out of run() with
//   the processor state left as it was at the throw; the nesting depth is reset.
// * After a handler the run loop looks at its state again (a new chain of instructions), unless
//   its trap was set with TrapHandling::registersAndMemoryOnly: then the chain goes on at CS:IP
//   as the handler left them. trapInstructionCount() is exact in either case.
// * External interrupts (timer tick, Ctrl-Break): requestInterrupt(n) from the thread that runs
//   the processor (a handler, or between runs). It is taken before the next instruction once IF
//   is set; HLT with nothing to take stops the run with `halted`.
// * Ports: IN/OUT go to the handlers added with addPortHandler for the port (byte-wise: a word
//   access is the byte at port, then the byte at port + 1). Unhandled reads give FFh, unhandled
//   writes are dropped.
// * callFar pushes a far return address that leads to a stub (F1h FFh, written at
//   F000:FFF0 on every call unless setNestedReturnStub moves it) and restores CS:IP afterwards
//   in every case. A nested run that ends for another reason than `returned` leaves its return
//   addresses on the stack: the caller restores SP. A nested run has its own budget and does not
//   use the enclosing run's.
// * A handler reached through "INT n" whose stub ends in IRET changes the caller's flags (DOS's
//   carry) in the flags word that INT pushed, at SS:SP+4 while the handler runs.
// * Counting: an instruction with its prefixes, and a repeated string instruction to its end,
//   count as one. STI and MOV/POP SS do not delay interrupts by one instruction.
// * Work: the budget of run() counts instructions and charged work, so that time is bounded
//   too: each repetition of a string instruction after the first is charged one unit, and a
//   handler may charge() what its service did (characters written, time idle). Charges are
//   settled against the budget at the latest when the handler returns or the string
//   instruction ends a slice; instructionCount() stays the count of instructions.
// * Port handlers are called in the middle of an instruction: they must not rely on IP.
// * Nothing the emulated program does can crash the host: opcodes without a meaning stop the
//   run with unknownOpcode and faultSegment():faultOffset() at the instruction's first byte
//   (its first prefix). Those are the ModRM forms the 8086 leaves undocumented: FE /2-/7,
//   FF /7, FF /3 and /5 and LEA, LES, LDS with a register operand, 8F, C6, C7 with reg
//   field other than 0, D0-D3 /6, F6 and F7 /1, and an unregistered trap. Every other byte is an
//   instruction: 0Fh is POP CS, 60h-6Fh are 70h-7Fh, C0h/C1h/C8h/C9h are C2h/C3h/CAh/CBh,
//   82h is 80h, D6h is SALC, 8Ch/8Eh use two bits of the segment number, D8h-DFh (ESC), 9Bh
//   (WAIT) and F0h (LOCK) do nothing.
#pragma once

#include "pc/Memory.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace marlune::pc {

// Registers in the 8086's own encoding order.
enum class Reg16 : std::uint8_t { ax, cx, dx, bx, sp, bp, si, di };
enum class Reg8 : std::uint8_t { al, cl, dl, bl, ah, ch, dh, bh };
enum class Segment : std::uint8_t { es, cs, ss, ds };

// Bits of the flags word.
namespace flag {
inline constexpr std::uint16_t carry = 0x0001;
inline constexpr std::uint16_t parity = 0x0004;
inline constexpr std::uint16_t auxiliary = 0x0010;
inline constexpr std::uint16_t zero = 0x0040;
inline constexpr std::uint16_t sign = 0x0080;
inline constexpr std::uint16_t trap = 0x0100;
inline constexpr std::uint16_t interrupt = 0x0200;
inline constexpr std::uint16_t direction = 0x0400;
inline constexpr std::uint16_t overflow = 0x0800;
// Bits that read as 1 on an 8086 whatever is written (bit 1 and bits 12-15).
inline constexpr std::uint16_t alwaysSet = 0xF002;
} // namespace flag

enum class StopReason : std::uint8_t {
    returned,        // callFar: the called code made its far return
    programEnd,      // a handler reported the end of the program (DOS exit)
    trapStop,        // a handler asked the run to stop; run() may continue it
    budgetExhausted, // the instruction budget is used up; run() may continue it
    unknownOpcode,   // see faultSegment()/faultOffset(); CS:IP is left at the instruction
    halted,          // HLT with no interrupt to take; CS:IP is after the HLT
    abandoned,       // the usual reason given to abandonRun (the debugger's quit)
};

const char *stopReasonName(StopReason reason);

class Cpu;
using TrapHandler = std::function<void(Cpu &)>;

// What a trap's handler does. Most may do anything the contract allows, and the run loop looks
// at its state once they return. A handler that only reads and writes registers (CS:IP too) and
// memory, and calls nothing of the processor that runs code, stops, abandons or interrupts, and
// leaves IF and TF as they are, lets the chain of instructions go on: the cheapest trap, for
// hooks that count.
enum class TrapHandling : std::uint8_t { mayChangeRun, registersAndMemoryOnly };
using PortReader = std::function<std::uint8_t(std::uint16_t port)>;
using PortWriter = std::function<void(std::uint16_t port, std::uint8_t value)>;

class Cpu {
public:
    static constexpr std::uint8_t trapOpcode = 0xF1;
    static constexpr std::size_t trapCount = 256;
    static constexpr std::uint8_t nestedReturnTrap = 255;
    static constexpr std::uint32_t trapAreaStart = 0xF0000;
    // Where callFar's return stub (F1h FFh) is written, unless setNestedReturnStub moves it.
    static constexpr std::uint16_t defaultStubSegment = 0xF000;
    static constexpr std::uint16_t defaultStubOffset = 0xFFF0;
    // Nested runs deeper than this stop with abandoned (runaway recursion through handlers).
    static constexpr int maximumNesting = 64;

    Cpu();
    Cpu(const Cpu &) = delete;
    Cpu &operator=(const Cpu &) = delete;

    Memory &memory() { return memory_; }
    const Memory &memory() const { return memory_; }

    // Registers and segment registers to their power-on values: all zero except CS = FFFFh,
    // flags = F002h. Memory, handlers and counters are kept.
    void reset();

    // --- Registers ---
    std::uint16_t reg(Reg16 r) const { return registers_[static_cast<unsigned>(r)]; }
    void setReg(Reg16 r, std::uint16_t value) { registers_[static_cast<unsigned>(r)] = value; }
    std::uint8_t reg(Reg8 r) const {
        const unsigned index = static_cast<unsigned>(r);
        return static_cast<std::uint8_t>(registers_[index & 3u] >> ((index & 4u) * 2u));
    }
    void setReg(Reg8 r, std::uint8_t value) {
        const unsigned index = static_cast<unsigned>(r);
        const unsigned shift = (index & 4u) * 2u;
        std::uint16_t &word = registers_[index & 3u];
        word = static_cast<std::uint16_t>((word & ~(0xFFu << shift)) | (static_cast<unsigned>(value) << shift));
    }
    std::uint16_t ax() const { return reg(Reg16::ax); }
    std::uint16_t bx() const { return reg(Reg16::bx); }
    std::uint16_t cx() const { return reg(Reg16::cx); }
    std::uint16_t dx() const { return reg(Reg16::dx); }
    std::uint16_t si() const { return reg(Reg16::si); }
    std::uint16_t di() const { return reg(Reg16::di); }
    std::uint16_t bp() const { return reg(Reg16::bp); }
    std::uint16_t sp() const { return reg(Reg16::sp); }
    std::uint8_t al() const { return reg(Reg8::al); }
    std::uint8_t ah() const { return reg(Reg8::ah); }
    void setAx(std::uint16_t value) { setReg(Reg16::ax, value); }
    void setBx(std::uint16_t value) { setReg(Reg16::bx, value); }
    void setCx(std::uint16_t value) { setReg(Reg16::cx, value); }
    void setDx(std::uint16_t value) { setReg(Reg16::dx, value); }
    void setSi(std::uint16_t value) { setReg(Reg16::si, value); }
    void setDi(std::uint16_t value) { setReg(Reg16::di, value); }
    void setBp(std::uint16_t value) { setReg(Reg16::bp, value); }
    void setSp(std::uint16_t value) { setReg(Reg16::sp, value); }
    void setAl(std::uint8_t value) { setReg(Reg8::al, value); }
    void setAh(std::uint8_t value) { setReg(Reg8::ah, value); }

    std::uint16_t segment(Segment s) const { return segments_[static_cast<unsigned>(s)]; }
    void setSegment(Segment s, std::uint16_t value) {
        segments_[static_cast<unsigned>(s)] = value;
        segmentBases_[static_cast<unsigned>(s)] = static_cast<std::uint32_t>(value) << 4;
    }
    std::uint16_t cs() const { return segment(Segment::cs); }
    std::uint16_t ds() const { return segment(Segment::ds); }
    std::uint16_t es() const { return segment(Segment::es); }
    std::uint16_t ss() const { return segment(Segment::ss); }
    std::uint16_t ip() const { return ip_; }
    void setIp(std::uint16_t value) { ip_ = value; }
    void jump(std::uint16_t codeSegment, std::uint16_t offset) {
        setSegment(Segment::cs, codeSegment);
        ip_ = offset;
    }

    // The flags word as PUSHF would store it (bits 1 and 12-15 set), and its change.
    std::uint16_t flags() const;
    void setFlags(std::uint16_t value);
    bool flag(std::uint16_t mask) const { return (flags() & mask) != 0; }
    void setFlag(std::uint16_t mask, bool on);

    // Stack helpers for host code: SS:SP, as PUSH and POP do.
    void push(std::uint16_t value);
    std::uint16_t pop();

    // --- Running ---
    // Runs until a stop reason; at most `budget` instructions (a prefixed or repeated string
    // instruction counts as one).
    StopReason run(std::uint64_t budget);

    // For handlers: far-calls segment:offset with a return address on the emulated stack that
    // leads to the return stub, runs until the called code returns there (-> returned) or another
    // stop reason. CS:IP are restored to their values before the call in every case; the other
    // registers and the stack are as the called code left them.
    StopReason callFar(std::uint16_t codeSegment, std::uint16_t offset, std::uint64_t budget);

    // For handlers: end the run level that called the handler, once the handler returns.
    void requestStop(StopReason reason);
    // For handlers: end every run level with `reason` (see the contract above).
    void abandonRun(StopReason reason = StopReason::abandoned);
    bool abandoning() const { return abandonPending_; }
    int nestingDepth() const { return nestingDepth_; }

    // Enters vector n now, as INT n does (pushes flags, CS, IP; clears IF and TF).
    void interrupt(std::uint8_t vector);
    // Requests an external interrupt, taken before the next instruction once IF is set. A
    // request for a vector already waiting is merged with it.
    void requestInterrupt(std::uint8_t vector);
    bool interruptPending() const { return pendingInterruptCount_ != 0; }

    // --- Host traps ---
    void setTrap(std::uint8_t number, TrapHandler handler, TrapHandling handling = TrapHandling::mayChangeRun);
    void clearTrap(std::uint8_t number);
    // For the handler of a trap set with registersAndMemoryOnly that, this time, did more (ran
    // emulated code, asked to stop or abandon): the run loop looks at the processor's state
    // again after the handler, as after any other trap.
    void endChain() { breakSlice(); }
    // Opens the trap window: `length` bytes from linear address `start`, where F1h nn is a host
    // trap as in the ROM area, for the one trap `number` only (one window; a new one replaces it,
    // length 0 closes it). With it a host patches a trap into a program's code, which saves a far
    // jump to the ROM and back for a hook that runs very often. Only the host opens it, never the
    // program; and a program that writes another F1h nn there still gets the LOCK prefix, so it
    // cannot reach the services' or the debugger's traps without their stubs.
    void setTrapWindow(std::uint32_t start, std::uint32_t length, std::uint8_t number);
    // Moves callFar's return stub; writes F1h FFh there (it must lie in the trap area).
    void setNestedReturnStub(std::uint16_t codeSegment, std::uint16_t offset);
    std::uint8_t currentTrap() const { return currentTrap_; } // number of the trap being handled

    // --- Ports ---
    // Handlers for ports first..last (inclusive); a later range wins where ranges overlap.
    // Either function may be empty.
    void addPortHandler(std::uint16_t first, std::uint16_t last, PortReader reader, PortWriter writer);
    std::uint8_t portIn(std::uint16_t port);
    void portOut(std::uint16_t port, std::uint8_t value);

    // --- Reports ---
    std::uint16_t faultSegment() const { return faultSegment_; }
    std::uint16_t faultOffset() const { return faultOffset_; }
    // Brought up to date whenever a run slice ends, so a handler sees the count at its slice's
    // start; trapInstructionCount() is exact.
    std::uint64_t instructionCount() const { return instructionCount_; }
    // Instructions and charged work together, as the budget counts them.
    std::uint64_t workCount() const { return instructionCount_ + chargedWork_ + pendingCharge_; }
    // For handlers and the string instructions: work done beyond one instruction.
    void charge(std::uint64_t units) {
        pendingCharge_ += units;
        if (pendingCharge_ >= chargeSettleUnits)
            breakSlice();
    }
    // For handlers: the instructions executed before the trap instruction being handled (the
    // trap's own not counted), exact in the middle of a slice, through the handler's whole call.
    std::uint64_t trapInstructionCount() const {
        // A trap whose handler may run code ends its chain, and one whose handler runs none
        // leaves no nested run behind (run() keeps these across a nested run): either way the
        // chain that reached the trap is still the one that began at chainStartCount_.
        return chainStartCount_ + (chainStartLength_ - prefixChainLeft_);
    }

private:
    // Lazily evaluated arithmetic flags. Byte operations keep their operands and result in the
    // high byte of a 16-bit field, so carry is bit 16 and sign bit 15 for both widths.
    // The carry is kept apart, always evaluated: INC and DEC leave it, and ADC, SBB, RCL, RCR and
    // the jumps read it often.
    enum class FlagSource : std::uint8_t { add, subtract, stored };

    struct PortRange {
        std::uint16_t first;
        std::uint16_t last;
        PortReader reader;
        PortWriter writer;
    };

    // A decoded r/m operand: a register number, or a segment base and an offset. They are two
    // types, so that an instruction's body is compiled once for each and neither tests which
    // one it has.
    struct RegisterOperand {
        static constexpr bool isRegister = true;
        std::uint8_t index;
    };
    struct MemoryOperand {
        static constexpr bool isRegister = false;
        std::uint32_t base;
        std::uint16_t offset;
    };

    // Run control (Execute.cpp; the instruction set and its handlers are in Instructions.h).
    StopReason runLevel(std::uint64_t budget);
    // The shape of an instruction's ModRM byte, when its handler knows it: the reg field and
    // whether the r/m operand is in memory; anyShape when it is read.
    static constexpr int anyShape = -1;
    static constexpr int makeShape(unsigned regField, bool memory) {
        return static_cast<int>(regField | (memory ? 8u : 0u));
    }
    static constexpr unsigned shapeRegField(int shape) { return static_cast<unsigned>(shape) & 7u; }
    static constexpr bool shapeIsMemory(int shape) { return (static_cast<unsigned>(shape) & 8u) != 0; }
    // Executes the instruction FixedOpcode at CS:ip and returns the next ip. The chain keeps IP in
    // a host register; ip_ is brought up to date around every call that may look at it.
    // `faulted` is set when the instruction stopped the run as undefined (the slice state says
    // so as well). prefetchedModrm: the ModRM byte, for a known Shape (the dispatch has read
    // it); start: where the instruction began (its first prefix); repeat: its REP prefix.
    template <int FixedOpcode, int Shape>
    std::uint16_t step(std::uint16_t ip, bool &faulted, std::uint8_t prefetchedModrm, std::uint16_t start,
                       std::uint8_t repeat);
    // An instruction with prefixes: reads them, then runs the instruction's prefixed handler.
    std::uint16_t stepReadingOpcode(std::uint16_t ip);
    std::uint16_t stepTrapOrLock(std::uint16_t ip);
    bool isTrapAddress(std::uint32_t linear) const {
        return linear >= trapAreaStart || linear - trapWindowStart_ < trapWindowLength_;
    }
    // A trap address outside the ROM area honours only the window's own trap.
    bool isTrapAllowed(std::uint32_t linear, std::uint8_t number) const {
        return linear >= trapAreaStart || number == trapWindowNumber_;
    }
    // A handler of the chain: ip at the instruction; `bytes` holds the instruction's first two
    // bytes (the opcode in bits 0-7, the next byte in bits 8-15) when the dispatch has read them
    // (the shaped handlers take their ModRM byte from it).
    using ThreadedHandler = std::uint16_t (*)(Cpu &cpu, std::uint16_t ip, std::uint32_t chain, std::uint32_t bytes);
    template <std::uint8_t Opcode>
    static std::uint16_t threaded(Cpu &cpu, std::uint16_t ip, std::uint32_t chain, std::uint32_t bytes);
    template <std::uint8_t Opcode, int Shape>
    static std::uint16_t threadedShaped(Cpu &cpu, std::uint16_t ip, std::uint32_t chain, std::uint32_t bytes);
    template <std::uint8_t Opcode> static const ThreadedHandler *shapedHandlers();
    static std::uint16_t dispatchNext(Cpu &cpu, std::uint16_t ip, std::uint32_t chain);
    // An instruction after prefixes: ip at its opcode, start at its first prefix.
    using PrefixedHandler = std::uint16_t (*)(Cpu &cpu, std::uint16_t ip, std::uint16_t start, std::uint8_t repeat);
    template <std::uint8_t Opcode>
    static std::uint16_t prefixed(Cpu &cpu, std::uint16_t ip, std::uint16_t start, std::uint8_t repeat);
    // The dispatch tables, filled from the handler slices when the first Cpu is made: by
    // opcode; by opcode for an instruction after prefixes; and by the opcode and the byte after
    // it (a ModRM byte or not) as one little-endian word, which reaches a shaped handler in one
    // jump.
    struct HandlerTables {
        std::array<ThreadedHandler, 256> threaded;
        std::array<PrefixedHandler, 256> prefixed;
        std::array<ThreadedHandler, 65536> byOpcodeAndNext;
    };
    static HandlerTables handlerTables_;
    template <unsigned Slice> static void addHandlers(HandlerTables &tables);
    static bool fillHandlerTables();
    void breakSlice() { sliceBroken_ = true; }
    void fault(std::uint16_t offset);
    void handleTrap(std::uint8_t number, std::uint16_t trapOffset);
    void takePendingInterrupt();

    // Flags.
    bool carryFlag() const;
    bool zeroFlag() const;
    bool signFlag() const;
    bool overflowFlag() const;
    bool parityFlag() const;
    bool auxiliaryFlag() const;
    bool conditionHolds(unsigned condition) const;
    void materialiseFlags();
    void setArithmetic(FlagSource source, bool byteOperation, std::uint32_t destination,
                       std::uint32_t sourceOperand, std::uint32_t result);
    void setLogic(bool byteOperation, std::uint32_t result);
    void setStoredArithmetic(std::uint16_t bits, std::uint16_t mask);
    void setResultFlags(bool byteOperation, std::uint32_t value, std::uint16_t carryAndOverflow);

    // Operands.
    std::uint8_t fetch8(std::uint16_t &ip) const;
    std::uint16_t fetch16(std::uint16_t &ip) const;
    // The memory operand of a ModRM byte whose mod field is not 3; reads the displacement.
    template <bool MayOverride> MemoryOperand decodeMemory(std::uint8_t modrm, std::uint16_t &ip) const;
    // Calls body(operand) with the r/m operand of modrm, a RegisterOperand or a MemoryOperand.
    template <int Shape> std::uint8_t fetchModrm(std::uint16_t &ip, std::uint8_t prefetched) const;
    template <int Shape, typename Body> std::uint16_t withOperand(std::uint8_t modrm, std::uint16_t &ip, Body &&body);
    std::uint8_t readMemory8(std::uint32_t base, std::uint16_t offset) const;
    std::uint16_t readMemory16(std::uint32_t base, std::uint16_t offset) const;
    void writeMemory8(std::uint32_t base, std::uint16_t offset, std::uint8_t value);
    void writeMemory16(std::uint32_t base, std::uint16_t offset, std::uint16_t value);
    std::uint8_t read8(RegisterOperand operand) const;
    std::uint16_t read16(RegisterOperand operand) const;
    void write8(RegisterOperand operand, std::uint8_t value);
    void write16(RegisterOperand operand, std::uint16_t value);
    std::uint8_t read8(MemoryOperand operand) const;
    std::uint16_t read16(MemoryOperand operand) const;
    void write8(MemoryOperand operand, std::uint8_t value);
    void write16(MemoryOperand operand, std::uint16_t value);
    std::uint32_t dataBase() const;
    void stackPush(std::uint16_t value);
    std::uint16_t stackPop();

    // Instruction families.
    template <bool Word> std::uint16_t alu(unsigned operation, std::uint16_t destination, std::uint16_t source);
    template <unsigned Form, unsigned Operation, int Shape>
    std::uint16_t aluInstruction(std::uint16_t ip, std::uint8_t prefetchedModrm);
    template <bool Word> std::uint16_t shiftRotate(unsigned operation, std::uint16_t value, unsigned count);
    template <bool Word, typename Operand> void group3(Operand operand, unsigned operation, std::uint16_t &ip);
    template <bool Word> void stringInstruction(std::uint8_t opcode, std::uint8_t repeat);
    void divideError(std::uint16_t &ip);
    void decimalAdjust(std::uint8_t opcode);

    Memory memory_;
    MemoryCell *cells_;
    std::array<std::uint16_t, 8> registers_{};
    std::array<std::uint16_t, 4> segments_{};
    std::array<std::uint32_t, 4> segmentBases_{};
    std::uint16_t ip_ = 0;

    // Flags: CF lives in carry_; TF, IF, DF always live in storedFlags_; the other five too when
    // flagSource_ is `stored`. Otherwise they follow from the last operation's operands and result.
    std::uint16_t storedFlags_ = flag::alwaysSet;
    FlagSource flagSource_ = FlagSource::stored;
    bool flagByteOperation_ = false;
    std::uint8_t carry_ = 0;
    std::uint32_t flagResult_ = 0;
    std::uint32_t flagDestination_ = 0;
    std::uint32_t flagSourceOperand_ = 0;

    // Per instruction: the segment override, if any.
    bool hasOverride_ = false;
    std::uint32_t overrideBase_ = 0;

    std::array<TrapHandler, trapCount> traps_{};
    std::array<TrapHandling, trapCount> trapHandlings_{};
    std::vector<PortRange> portRanges_;
    std::uint16_t stubSegment_ = defaultStubSegment;
    std::uint16_t stubOffset_ = defaultStubOffset;

    std::array<std::uint8_t, 256> pendingInterrupts_{};
    int pendingInterruptCount_ = 0;

    // Run control; sliceBroken_ (the inner loop must look at its state again) and the stop
    // request belong to one run level and are saved around a nested run.
    bool sliceBroken_ = false;
    std::uint32_t chainLeft_ = 0;
    // Where the running chain began (the instruction count and the chain's length) and the
    // chain's count left at its last prefix or trap: together the exact count at a trap.
    std::uint64_t chainStartCount_ = 0;
    std::uint32_t chainStartLength_ = 0;
    std::uint32_t prefixChainLeft_ = 0;
    // The trap window (setTrapWindow); none when its length is 0.
    std::uint32_t trapWindowStart_ = 0;
    std::uint32_t trapWindowLength_ = 0;
    std::uint8_t trapWindowNumber_ = 0;
    bool stopPending_ = false;
    StopReason pendingStop_ = StopReason::trapStop;
    bool abandonPending_ = false;
    StopReason abandonReason_ = StopReason::abandoned;
    int nestingDepth_ = 0;
    int callDepth_ = 0;
    std::uint8_t currentTrap_ = 0;

    std::uint16_t faultSegment_ = 0;
    std::uint16_t faultOffset_ = 0;
    std::uint64_t instructionCount_ = 0;
    // Charged work not yet settled against the running budget, and all that was settled.
    static constexpr std::uint64_t chargeSettleUnits = 4096;
    std::uint64_t pendingCharge_ = 0;
    std::uint64_t chargedWork_ = 0;
};

} // namespace marlune::pc
