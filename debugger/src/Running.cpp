// Running the program under control: the far call that starts it, the statement hook that
// decides at every statement whether to go on or stop, the scope hook that keeps track of the
// active routines (and of console input), the Ctrl-Break handler, and the checkpoint.
#include "Session.h"

#include "common/Handoff.h"
#include "pc/Video.h"
#include "runtime/ImageTables.h"
#include "runtime/Layout.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace marlune::debugger {

namespace {

// What runProgram returns for a program that stopped in a way no run-time error describes.
constexpr std::uint8_t abnormalEnd = 0xFF;

// The run-time error number of a stack that ran into the program's data.
constexpr std::uint8_t stackOverflowError = 15;

// The program's globals and its output buffer lie below 6000h (the compiler ends the globals by
// 5E00h, and the buffer starts 256 bytes behind them); its stack comes down from the top of the
// segment towards them. A hook that finds the stack below 6000h plus a reserve stops the run, so
// that the calls the debugger makes on the program's stack have room, and a recursion without
// end stops before it spoils the program's data and code.
constexpr std::uint16_t programDataEnd = 0x6000;
constexpr std::uint16_t stackReserve = 0x0200;
constexpr std::uint16_t stackFloor = programDataEnd + stackReserve;

// Counts the hooks that are running, so that emulated calls made meanwhile run nested, and
// leaves ES equal to DS when the hook returns, as the run-time expects.
class HookScope {
public:
    HookScope(int& depth, pc::Cpu& cpu) : depth_(depth), cpu_(cpu) { ++depth_; }
    ~HookScope() {
        --depth_;
        cpu_.setSegment(pc::Segment::es, cpu_.ds());
    }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

private:
    int& depth_;
    pc::Cpu& cpu_;
};

} // namespace

void Session::installHooks() {
    machine_.setFarTrap(scopeHookTrap, [this](pc::Cpu&) { scopeHook(); });
}

// The statement hook slot of the loaded image: the store of BP into the frame pointer cell,
// then the hook's host trap itself where a far call to a stub holding it would be, then the
// near return. The hook runs as it would behind the far call, without the call and its return;
// the slot runs before every statement, so that is much of what the debugger costs a program
// at full speed. The fast path only reads memory, so the processor's chain of instructions goes
// on behind it; a stop ends the chain (see statementHook).
void Session::patchStatementHook() {
    const auto slot = static_cast<std::uint16_t>(runtimeBlock() + runtime::statementHookSlot);
    const std::array<std::uint8_t, 4> storeFramePointer = {0x89, 0x2E, runtime::debuggerBP & 0xFF,
                                                           runtime::debuggerBP >> 8}; // MOV [0148h], BP
    for (std::size_t index = 0; index < storeFramePointer.size(); ++index) {
        setSegmentByte(static_cast<std::uint16_t>(slot + index), storeFramePointer[index]);
    }
    const auto trap = static_cast<std::uint16_t>(slot + storeFramePointer.size());
    machine_.setCodeTrap(sharedSegment, trap, statementHookTrap, [this](pc::Cpu&) { statementHook(); },
                         pc::TrapHandling::registersAndMemoryOnly);
    setSegmentByte(static_cast<std::uint16_t>(trap + 2), 0xC3); // near return
}

// Ctrl-Break (Ctrl-C) seen by DOS during one of the program's calls: the flag stops the program
// at its next statement; the handler's return lets DOS carry on with the call.
void Session::installBreakHandler() {
    machine_.setInterruptTrap(0x23, breakHandlerTrap, [this](pc::Cpu&) { state_.breakRequested = true; });
}

std::uint8_t Session::runProgram() {
    installBreakHandler();
    state_.breakRequested = false;
    state_.keysLookedAt = false;
    pc::Cpu& cpu = machine_.cpu();
    for (pc::Segment segment : {pc::Segment::ds, pc::Segment::es, pc::Segment::ss}) {
        cpu.setSegment(segment, sharedSegment);
    }
    cpu.setSp(stackTop);
    const pc::RunResult result = machine_.callProgram(sharedSegment, runtime::loadAddress, options_.runBudget);
    switch (result.outcome) {
    case pc::RunOutcome::returned:
        return static_cast<std::uint8_t>(result.returnValue & 0xFF);
    case pc::RunOutcome::exited:
        return 0; // the program ended itself through DOS
    case pc::RunOutcome::abandoned:
        // Q or E from a hook (see quitRequested_ and exitCode_), or a stack overflow.
        return stackOverflowed_ ? stackOverflowError : std::uint8_t{0};
    case pc::RunOutcome::inputExhausted:
        keysEnded_ = true;
        leave(exitcode::debuggerDone);
        return 0;
    case pc::RunOutcome::fault:
    case pc::RunOutcome::budget:
    case pc::RunOutcome::stopped:
    case pc::RunOutcome::timedOut:
    case pc::RunOutcome::outputClosed:
        break;
    }
    return abnormalEnd;
}

void Session::statementHook() {
    // The fast path: a look at the keyboard buffer and three comparisons. Keys reach the buffer
    // between the machine's slices of work, so nothing here calls the host.
    const pc::Memory& memory = machine_.memory();
    const std::uint16_t head = memory.readWord(pc::bda::keyboardHead);
    const std::uint16_t tail = memory.readWord(pc::bda::keyboardTail);
    if (head != tail) {
        const std::uint16_t key = memory.readWord(0x400u + head);
        // Ctrl-Break stops the program in any mode, also behind keys the program has not read;
        // Esc, the next key, stops a run at full speed.
        if (key == 0x011B && state_.runMode == RunMode::fullSpeed) {
            state_.breakRequested = true;
        } else if (!state_.keysLookedAt || head != state_.keysLookedAtHead || tail != state_.keysLookedAtTail) {
            if (breakKeyWaiting(head, tail)) {
                state_.breakRequested = true;
            } else {
                state_.keysLookedAt = true;
                state_.keysLookedAtHead = head;
                state_.keysLookedAtTail = tail;
            }
        }
        // A full buffer takes no more keys: a Ctrl-Break typed then waits in the host's queue.
        if (!state_.breakRequested && state_.keysFillBuffer && machine_.breakKeyQueued()) {
            state_.breakRequested = true;
        }
    }
    const std::uint16_t line = memory.readWord(sharedSegment, runtime::lineCell);
    const bool stackOut = stackRanOut();
    if (!stackOut && !state_.breakRequested &&
        ((state_.runMode == RunMode::fullSpeed && line != state_.checkpointLine) || line <= state_.nextLineTarget)) {
        return;
    }
    // A stop draws, runs emulated code and may abandon the run: the run loop must look again.
    struct EndChain {
        pc::Cpu& cpu;
        ~EndChain() { cpu.endChain(); }
    } endChain{machine_.cpu()};
    HookScope scope(hookDepth_, machine_.cpu());
    if (stackOut) {
        stopForStackOverflow();
        return;
    }
    stopAtStatement(line);
}

bool Session::stackRanOut() const {
    return machine_.cpu().sp() < stackFloor;
}

// The stack has run into the program's data: the run ends as a run-time error would end it, with
// the record of the failing line for the editor, and the error is reported at that line.
void Session::stopForStackOverflow() {
    storeHandoffLine(segmentWord(runtime::lineCell), stackOverflowError);
    machine_.memory().writeWord(HandoffBlock::linearAddress + HandoffBlock::columnOffset, 0);
    stackOverflowed_ = true;
    machine_.cpu().abandonRun();
}

// A Ctrl-Break (key word 0000h) among the keys waiting in the BIOS keyboard buffer. Keys that a
// program at full speed never reads would otherwise hide it for ever. The look is bounded by the
// buffer's size, whatever a program did to its pointers; it also notes whether the keys fill
// the buffer.
bool Session::breakKeyWaiting(std::uint16_t head, std::uint16_t tail) {
    const pc::Memory& memory = machine_.memory();
    const std::uint16_t start = memory.readWord(pc::bda::keyboardBufferStartCell);
    const std::uint16_t end = memory.readWord(pc::bda::keyboardBufferEndCell);
    const unsigned slots = start < end ? std::min(static_cast<unsigned>(end - start) / 2u, 128u) : 1u;
    std::uint16_t at = head;
    unsigned keys = 0;
    for (; keys < slots && at != tail; ++keys) {
        if (memory.readWord(0x400u + at) == 0x0000) {
            return true;
        }
        at = static_cast<std::uint16_t>(at + 2);
        if (at >= end) {
            at = start;
        }
    }
    state_.keysFillBuffer = keys + 1 >= slots;
    return false;
}

void Session::stopAtStatement(std::uint16_t line) {
    state_.keysLookedAt = false; // the keys are read at the stop
    if (state_.runMode == RunMode::watch && (line == state_.checkpointLine || state_.breakRequested)) {
        state_.runMode = RunMode::step;
        ensureDebugScreen();
    }
    state_.breakRequested = false;
    state_.nextLineTarget = 0;
    state_.previousCursorLine = state_.cursorLine;
    state_.cursorLine = line;
    state_.statementLine = line;
    if (state_.runMode == RunMode::fullSpeed) {
        ensureDebugScreen(); // the checkpoint or a break stopped the run
    }
    if (state_.firstStop) {
        showDebugScreen(state_.cursorLine);
        state_.firstStop = false;
    } else if (state_.debugScreenShown) {
        showWindowAt(state_.cursorLine);
    }
    if (leaving()) {
        return;
    }
    if (state_.runMode == RunMode::watch) {
        watchPause();
        return;
    }
    commandLoop();
}

// The pause of watching: the screen is shown, then the program waits, unless Ctrl-Break comes.
void Session::watchPause() {
    machine_.present(true);
    if (options_.watchDelay.count() <= 0) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + options_.watchDelay;
    for (;;) {
        const std::optional<std::uint16_t> key = machine_.waitingKey();
        if (key && *key == 0x0000) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(5)));
    }
}

void Session::scopeHook() {
    // The slot pushed BX before its far call; the hook takes it off the stack as it returns, so
    // the far return address moves up over it.
    pc::Cpu& cpu = machine_.cpu();
    pc::Memory& memory = machine_.memory();
    const std::uint16_t sp = cpu.sp();
    const std::uint16_t returnOffset = memory.readWord(cpu.ss(), sp);
    const std::uint16_t returnSegment = memory.readWord(cpu.ss(), static_cast<std::uint16_t>(sp + 2));
    const std::uint16_t value = memory.readWord(cpu.ss(), static_cast<std::uint16_t>(sp + 4));
    memory.writeWord(cpu.ss(), static_cast<std::uint16_t>(sp + 2), returnOffset);
    memory.writeWord(cpu.ss(), static_cast<std::uint16_t>(sp + 4), returnSegment);
    cpu.setSp(static_cast<std::uint16_t>(sp + 2));

    HookScope scope(hookDepth_, cpu);
    if (stackRanOut()) {
        stopForStackOverflow();
        return;
    }
    state_.keysLookedAt = false; // the program's own reads of keys are announced here
    if (value >= runtime::scopeHookInputStart) {
        if (state_.debugScreenShown) {
            blank();
            if (value == runtime::scopeHookInputStart) {
                showInputRequest();
            } else {
                endInputRequest();
            }
            unblank();
        }
        return;
    }
    DebugState& state = state_;
    auto entryOf = [&state](std::int32_t depth) -> std::uint8_t& {
        return state.scopeStack[static_cast<std::size_t>((depth - 1) % static_cast<std::int32_t>(scopeStackSize))];
    };
    auto topKnown = [&state] { return state.scopeDepth > 0 && state.scopeDepth >= state.lowestTrackedDepth; };
    if (value == runtime::scopeHookRoutineEnd) {
        if (state.scopeDepth == 0) {
            return; // an end without a start: nothing is tracked
        }
        if (topKnown()) {
            hideOrShowLocals(entryOf(state.scopeDepth), false);
        }
        --state.scopeDepth;
        if (state.scopeDepth < state.lowestTrackedDepth) {
            state.lowestTrackedDepth = state.scopeDepth + 1;
        }
        if (topKnown()) {
            hideOrShowLocals(entryOf(state.scopeDepth), true);
        }
        return;
    }
    if (topKnown()) {
        hideOrShowLocals(entryOf(state.scopeDepth), false);
    }
    if (state.scopeDepth < INT32_MAX) {
        ++state.scopeDepth;
    }
    // The stack keeps the innermost calls; an older entry that is overwritten is no longer known.
    if (state.scopeDepth - state.lowestTrackedDepth >= static_cast<std::int32_t>(scopeStackSize)) {
        state.lowestTrackedDepth = state.scopeDepth - static_cast<std::int32_t>(scopeStackSize) + 1;
    }
    entryOf(state.scopeDepth) = value < state.varCount ? static_cast<std::uint8_t>(value) : std::uint8_t{0};
    hideOrShowLocals(entryOf(state.scopeDepth), true);
}

// The locals of routine record p are the `address` records directly before it.
void Session::hideOrShowLocals(std::uint8_t routine, bool show) {
    if (routine == 0 || routine >= state_.varCount) {
        return;
    }
    const std::uint16_t count = state_.vars[routine].address;
    for (std::uint32_t k = 1; k <= count && k < routine; ++k) {
        state_.vars[routine - k].inScope = show;
    }
}

// Ins: the checkpoint goes onto a line that starts a statement, the LineTable's markers read in
// order (entries of FFh only carry lines on and are passed over).
void Session::setCheckpoint() {
    std::uint32_t sum = 0;
    std::uint32_t markerLine = 0;
    std::uint32_t previousMarker = 0;
    bool found = false;
    for (std::uint16_t k = 1; k <= state_.lineTableLength; ++k) {
        const std::uint8_t entry = segmentByte(static_cast<std::uint16_t>(state_.lineTableStart + k));
        sum += entry;
        if (entry == runtime::lineCarryEntry) {
            continue;
        }
        previousMarker = markerLine;
        markerLine = sum;
        if (state_.cursorLine <= markerLine) {
            found = true;
            break;
        }
    }
    if (!found) {
        return; // no statement at or below the cursor line
    }
    if (state_.cursorLine < markerLine) {
        if (previousMarker + 1 == state_.cursorLine) {
            --state_.cursorLine;
        } else {
            state_.cursorLine = static_cast<std::uint16_t>(markerLine);
        }
    }
    if (state_.cursorLine == 0) {
        state_.cursorLine = 1;
        return;
    }
    state_.checkpointLine = state_.cursorLine;
    state_.drawnTopLine = 0;
    showWindowAt(state_.cursorLine);
}

} // namespace marlune::debugger
