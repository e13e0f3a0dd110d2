// The line profiler (see Profiler.h).
#include "pc/Profiler.h"

#include "runtime/ImageTables.h"
#include "runtime/Layout.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace marlune::pc {
namespace {

// Where a statement marker stores its line.
constexpr std::uint32_t lineCellAddress = Memory::linear(pspSegment, runtime::lineCell);

} // namespace

// The fast path: one statement has started. The time since the last start goes to the line of
// the statement before, and this line's count goes up. The trap returns for the slot's RET,
// behind the marker's call, with SP as it was before that call.
inline void LineProfiler::statementStarted(Cpu& cpu) {
    const Memory& memory = cpu.memory();
    const std::uint16_t sp = cpu.sp();
    cpu.setIp(memory.readWord(cpu.segment(Segment::ss), sp));
    cpu.setSp(static_cast<std::uint16_t>(sp + 2));

    const std::uint64_t before = cpu.trapInstructionCount();
    // Only a marker's call reaches the slot, so neither check fails for a compiled program; they
    // keep one that jumps into the slot some other way from wrapping the figures around.
    std::uint64_t start = before >= instructionsBeforeTrap ? before - instructionsBeforeTrap : 0;
    start = std::max(start, currentStart_);
    slots_[current_].instructions += start - currentStart_;
    currentStart_ = start;
    current_ = memory.readWord(lineCellAddress);
    ++slots_[current_].count;
}

std::unique_ptr<LineProfiler>
LineProfiler::attach(Machine& machine, std::span<const std::uint8_t> image, std::string& problem) {
    const runtime::ImageCheck check = runtime::readImageTables(image);
    if (!check.tables) {
        problem = "not a program image: " + check.problem;
        return nullptr;
    }
    const runtime::ImageTables& tables = *check.tables;
    const auto slot = static_cast<std::uint16_t>(runtime::loadAddress + tables.runtimeOffset +
                                                 runtime::statementHookSlot);
    std::unique_ptr<LineProfiler> profiler(new LineProfiler(
        machine,
        runtime::statementLines(image.subspan(tables.lineTableOffset, tables.lineTableLength))));
    LineProfiler* const self = profiler.get();
    machine.setCodeTrap(
        pspSegment, slot, trapNumber, [self](Cpu& cpu) { self->statementStarted(cpu); },
        TrapHandling::registersAndMemoryOnly);
    return profiler;
}

LineProfiler::LineProfiler(Machine& machine, std::vector<std::uint16_t> statementLines)
    : machine_(machine), statementLines_(std::move(statementLines)), slots_(startupSlot + 1) {}

LineProfiler::~LineProfiler() {
    machine_.cpu().clearTrap(trapNumber);
}

profile::Profile LineProfiler::result(std::string program, std::string ending) const {
    profile::Profile profile;
    profile.program = std::move(program);
    profile.ending = std::move(ending);
    const std::uint64_t end = std::max(machine_.instructionCount(), currentStart_);
    std::vector<Slot> slots = slots_;
    slots[current_].instructions += end - currentStart_;
    std::vector<bool> hasStatement(startupSlot, false);
    for (const std::uint16_t line : statementLines_) {
        hasStatement[line] = true;
    }
    profile.startup = slots[startupSlot].instructions;
    for (std::size_t line = 1; line < startupSlot; ++line) {
        const Slot& slot = slots[line];
        if (hasStatement[line] || slot.count != 0 || slot.instructions != 0) {
            profile.lines.push_back(
                {static_cast<std::uint16_t>(line), slot.count, slot.instructions});
        }
    }
    // A statement with line 0 cannot come from a source; should one run, its share is not lost.
    profile.startup += slots[0].instructions;
    return profile;
}

std::string openProfileFile(const std::string& path, std::ofstream& output) {
    std::ifstream existing(path, std::ios::binary);
    std::string start(64, '\0');
    existing.read(start.data(), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<std::size_t>(existing.gcount()));
    if (!start.empty() && !profile::beginsAsProfile(start)) {
        return path + " is not a line profile: it is left as it is";
    }
    output.open(path, std::ios::binary | std::ios::trunc);
    if (!output) {
        return "cannot write the profile " + path + ": " + std::strerror(errno);
    }
    return {};
}

std::string describeEnding(const RunResult& result) {
    switch (result.outcome) {
    case RunOutcome::exited:
        return "exit code " + std::to_string(result.exitCode);
    case RunOutcome::budget:
        return "the instruction budget was used up";
    case RunOutcome::fault:
        return "the program failed: " + result.message;
    case RunOutcome::inputExhausted:
        return "the program waited for input after its end";
    case RunOutcome::timedOut:
        return "the time limit ran out";
    case RunOutcome::outputClosed:
        return "standard output was closed";
    case RunOutcome::abandoned:
    case RunOutcome::stopped:
    case RunOutcome::returned:
        break;
    }
    return "the run was stopped";
}

} // namespace marlune::pc
