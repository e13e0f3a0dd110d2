// A bare 8086 PC for testing the run-time block in-process: the unicorn emulator with just the
// DOS and BIOS services the block uses, recording console output, files, exit code, hand-off
// record, pixels, video modes, palette calls and port writes.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace marlune::runtime::testing {

struct Pixel {
    std::uint16_t column;
    std::uint16_t row;
    std::uint8_t colour;
    bool operator==(const Pixel&) const = default;
    bool operator<(const Pixel& other) const {
        return row != other.row ? row < other.row : column < other.column;
    }
};

struct PortWrite {
    std::uint16_t port;
    std::uint8_t value;
    bool operator==(const PortWrite&) const = default;
};

// Whether the program runs as DOS starts it or as a debugger does (far return at 0103h).
enum class StartMode { dos, debugger };

struct RunResult {
    std::string standardOutput;
    std::string standardError;
    std::string printer;
    bool ended = false;           // INT 20h, function 4Ch or the debugger's far return
    bool budgetExhausted = false; // the instruction budget ran out (a hang)
    std::string fault;            // an emulation error, empty when none
    int exitCode = -1;
    std::uint16_t ax = 0; // AX at the end
    std::array<std::uint8_t, 16> handoff{};
    std::uint16_t equipmentWord = 0;
    std::vector<Pixel> pixels;                 // write-dot calls in order
    std::vector<std::uint8_t> modes;           // video modes set
    std::vector<std::uint16_t> paletteCalls;   // BH << 8 | BL of each palette call
    std::vector<PortWrite> portWrites;
    std::vector<std::uint16_t> scopeHookCalls; // BX of each INT FEh (a scope slot patched by a test)
    std::map<std::string, std::vector<std::uint8_t>> files; // by upper-case DOS name
    std::vector<std::uint8_t> memory; // the program's 64 KiB segment at the end

    std::uint16_t word(std::uint16_t offset) const {
        return static_cast<std::uint16_t>(memory[offset] | memory[offset + 1u] << 8);
    }
};

class ProgramRig {
public:
    std::string standardInput;                              // bytes read from handle 0
    std::deque<std::uint8_t> keys;                          // bytes for functions 08h / 0Bh
    std::map<std::string, std::vector<std::uint8_t>> files; // the disk, by upper-case name
    std::uint16_t standardErrorWriteResult = 0xFFFF; // FFFFh: write everything, else this count
    std::uint16_t fileWriteResult = 0xFFFF;          // the same for disk files
    std::uint16_t consoleWriteResult = 0xFFFF;       // the same for handle 1
    std::size_t fileReadsBeforeFailure = ~std::size_t{0}; // later reads of disk files fail
    std::uint64_t instructionBudget = 20'000'000;
    StartMode startMode = StartMode::dos;
    // The program's segment is filled with this byte before the PSP and the image are put in
    // place, so that what a program leaves uncleared shows; 0 as on a fresh machine.
    std::uint8_t segmentFill = 0;
    // The hand-off record as the program finds it.
    std::array<std::uint8_t, 16> handoffBefore{};
    // Image file offsets far-called one after another once the program has returned (debugger
    // mode), as a debugger far-calls the flush entry to release held output.
    std::vector<std::uint16_t> farCallsAfterEnd;

    RunResult run(const std::vector<std::uint8_t>& image);
};

} // namespace marlune::runtime::testing
