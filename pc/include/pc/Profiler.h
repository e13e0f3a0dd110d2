// The line profiler: per source line, how many statements on it started and how many
// instructions ran from each statement's start to the next one's (run-time routines and called
// routines included). It patches the statement hook slot of the loaded program, in memory only,
// into a host trap that does the counting.
#pragma once

#include "pc/Machine.h"
#include "profile/Profile.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace marlune::pc {

class LineProfiler {
  public:
    // The host trap in the slot.
    static constexpr std::uint8_t trapNumber = 0xD0;
    // A statement marker runs "MOV [010Eh],line / CALL slot" and the slot's RET. Patched, the
    // slot begins with the trap (Machine::setCodeTrap), whose handler returns behind the
    // marker's call itself: the trap stands for the RET, so the run executes as many
    // instructions as without the patch, and the counts are those of the plain run. (The
    // debugger's far call to a ROM stub, with the stub's RETF and the slot's RET, costs three
    // instructions more at every statement: too slow for a hook that runs at every one.)
    static constexpr std::uint64_t instructionsBeforeTrap = 2; // MOV, CALL

    // Attaches to the program image that `machine` has just loaded with loadCom. Returns null,
    // with `problem` saying why, when `image` is no program image this compiler wrote.
    static std::unique_ptr<LineProfiler>
    attach(Machine& machine, std::span<const std::uint8_t> image, std::string& problem);

    // Takes the trap's handler away: a run after this stops at the slot as at an unknown
    // instruction instead of counting into a profiler that is gone.
    ~LineProfiler();
    LineProfiler(const LineProfiler&) = delete;
    LineProfiler& operator=(const LineProfiler&) = delete;

    // The profile of the run so far (after run() has returned, for any outcome). `program` and
    // `ending` are written into it as they are.
    profile::Profile result(std::string program, std::string ending) const;

  private:
    struct Slot {
        std::uint64_t count = 0;
        std::uint64_t instructions = 0;
    };
    // Slots 0 to FFFFh are lines; the last is the start-up before the first statement.
    static constexpr std::size_t startupSlot = 0x10000;

    LineProfiler(Machine& machine, std::vector<std::uint16_t> statementLines);
    void statementStarted(Cpu& cpu);

    Machine& machine_;
    std::vector<std::uint16_t> statementLines_;
    std::vector<Slot> slots_;
    std::size_t current_ = startupSlot;
    std::uint64_t currentStart_ = 0; // the instruction count at the current statement's start
};

// Opens `path` for a profile. An existing file that is no profile is refused and left as it is:
// a source or the program named there by mistake would be lost. Returns an empty string or the
// problem as a message.
std::string openProfileFile(const std::string& path, std::ofstream& output);

// How a run ended, as the profile's one short phrase.
std::string describeEnding(const RunResult& result);

} // namespace marlune::pc
