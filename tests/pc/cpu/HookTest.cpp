// Compiled programs run with their statement hook slot patched the way the debugger patches it:
// every statement reaches a host trap, which records the line, far-calls the run-time's flush
// entry as a nested run, or abandons the whole run.
#include "compiler/Compiler.h"
#include "pc/Machine.h"
#include "runtime/Layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace marlune::pc::test {
namespace {

// Checks that a patched statement hook carries a compiled program into a host trap. HookedProgram
// compiles the source, loads the image and overwrites the hook slot; a test then installs its
// handler with setFarTrap and starts the machine. The handler runs inside that outer run and works
// on the same processor and memory, so it can read the line cell, end the run or start a nested
// one. The slot is already patched when the constructor returns, so the handler has to be set
// before the run.
constexpr std::uint8_t hookTrap = Machine::firstUserTrap;

// A machine with a compiled program loaded and its statement hook slot turned into
// "MOV [0148h],BP / CALL FAR hook stub" (the byte after the slot stays a near return).
class HookedProgram {
public:
    // The order is fixed: the slot's address is computed from a word in the loaded image, so the
    // program must be compiled and loaded before the patch is built. A compile or load error
    // throws, and the test ends before any code runs.
    explicit HookedProgram(const std::string &source) : folder_(makeFolder()), machine_(folder_) {
        const compiler::CompileResult compiled = compiler::compileSource(source);
        if (compiled.exitCode != 0)
            throw std::runtime_error("test program does not compile: " + compiled.standardError);
        image_ = compiled.image;
        machine_.setPresentation(Presentation::capture);
        machine_.setIdleWait(IdleWait::none);
        const std::string error = machine_.loadCom(image_);
        if (!error.empty())
            throw std::runtime_error("test program does not load: " + error);
        // A COM image starts at offset 0100h, so this word lies four bytes into it and is relative
        // to the image start: a stored 0020h would give block 0120h.
        block_ = static_cast<std::uint16_t>(0x0100 + memory().readWord(pspSegment, 0x0104));
        const std::uint16_t stub = Machine::farStubOffset(hookTrap);
        // Nine bytes: 89 2E and a 16-bit address, then 9A with offset before segment. Words are
        // stored low byte first, so address 0148h becomes 48 01.
        const std::vector<std::uint8_t> slot{0x89, 0x2E, static_cast<std::uint8_t>(runtime::debuggerBP),
                                             static_cast<std::uint8_t>(runtime::debuggerBP >> 8), 0x9A,
                                             static_cast<std::uint8_t>(stub), static_cast<std::uint8_t>(stub >> 8),
                                             static_cast<std::uint8_t>(romSegment),
                                             static_cast<std::uint8_t>(romSegment >> 8)};
        machine_.loadAt(pspSegment, static_cast<std::uint16_t>(block_ + runtime::statementHookSlot), slot);
    }
    ~HookedProgram() {
        // The error_code overload keeps a failed removal from throwing out of the destructor. The
        // machine still exists here, because members are destroyed after this body.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    Machine &machine() { return machine_; }
    Memory &memory() { return machine_.cpu().memory(); }
    std::uint16_t block() const { return block_; }
    std::uint16_t currentLine() { return memory().readWord(pspSegment, runtime::lineCell); }

    // The line of every statement marker, in code order, from the image's LineTable.
    std::vector<std::uint16_t> markerLines() const {
        const std::size_t size = image_.size();
        const std::size_t count = image_[size - 2] | (image_[size - 1] << 8);
        const std::size_t first = size - 2 - count;
        std::vector<std::uint16_t> lines;
        std::uint16_t line = 0;
        for (std::size_t i = 0; i < count; ++i) {
            line = static_cast<std::uint16_t>(line + image_[first + i]);
            lines.push_back(line);
        }
        return lines;
    }

private:
    static std::filesystem::path makeFolder() {
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable
        // string; afterwards it holds the real folder name.
        std::string pattern = (std::filesystem::temp_directory_path() / "cpu-hook-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder");
        return pattern;
    }

    // Must stay declared before machine_: members are initialised in declaration order, and
    // machine_ is built from this path.
    std::filesystem::path folder_;
    Machine machine_;
    std::vector<std::uint8_t> image_;
    std::uint16_t block_ = 0;
};

const char *const countingProgram = "PROGRAM Lines;\r\n"          // 1
                                    "VAR i: INTEGER;\r\n"         // 2
                                    "BEGIN\r\n"                   // 3
                                    "  i := 0;\r\n"               // 4
                                    "  WHILE i < 3 DO\r\n"        // 5
                                    "    i := i + 1;\r\n"         // 6
                                    "  WRITELN(i)\r\n"            // 7
                                    "END.\r\n";                   // 8

TEST(StatementHook, RecordsTheLineOfEveryStatement) {
    HookedProgram program(countingProgram);
    std::vector<std::uint16_t> lines;
    bool framePointerStored = true;
    program.machine().setFarTrap(hookTrap, [&](Cpu &cpu) {
        lines.push_back(program.currentLine());
        // The result is accumulated, so one hook with a wrong stored BP fails the test even if
        // later ones match.
        framePointerStored = framePointerStored && program.memory().readWord(pspSegment, runtime::debuggerBP) == cpu.bp();
    });
    const RunResult result = program.machine().run(10'000'000);
    ASSERT_EQ(result.outcome, RunOutcome::exited) << result.message;
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(program.machine().capturedOutput(), "         3\r\n"); // INTEGER in its field of 10
    EXPECT_TRUE(framePointerStored);

    // Every statement ran, in the order of the source, the loop body once per pass (the loop
    // goes back to its condition behind the WHILE statement's own marker).
    EXPECT_EQ(program.markerLines(), (std::vector<std::uint16_t>{4, 5, 6, 7}));
    EXPECT_EQ(lines, (std::vector<std::uint16_t>{4, 5, 6, 6, 6, 7}));
}

TEST(StatementHook, AbandonsTheRunFromInsideAHook) {
    HookedProgram program(countingProgram);
    std::vector<std::uint16_t> lines;
    program.machine().setFarTrap(hookTrap, [&](Cpu &cpu) {
        lines.push_back(program.currentLine());
        if (lines.size() == 3)
            cpu.abandonRun();
    });
    const RunResult result = program.machine().run(10'000'000);
    EXPECT_EQ(result.outcome, RunOutcome::abandoned);
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_EQ(program.machine().capturedOutput(), "") << "the WRITELN never ran";
    EXPECT_FALSE(program.machine().cpu().abandoning());
}

TEST(StatementHook, FarCallsTheFlushEntryAsANestedRun) {
    HookedProgram program("PROGRAM Held;\r\n"   // 1
                          "BEGIN\r\n"           // 2
                          "  WRITE('ab');\r\n"  // 3
                          "  WRITE('cd');\r\n"  // 4
                          "  WRITE('ef')\r\n"   // 5
                          "END.\r\n");          // 6
    // The debugger holds output back: the flush entry that WRITE calls becomes a return.
    const std::uint16_t flushEntry = static_cast<std::uint16_t>(program.block() + runtime::vectorStart);
    // Only the first byte of the entry becomes a near return; the code three bytes on, which the
    // handler calls, stays intact.
    program.memory().writeByte(pspSegment, flushEntry, 0xC3);
    std::vector<std::string> before, after;
    std::vector<StopReason> nested;
    program.machine().setFarTrap(hookTrap, [&](Cpu &cpu) {
        before.push_back(program.machine().capturedOutput());
        // The nested run uses the interrupted program's own registers, so all eight and ES are put
        // back before the statement continues.
        std::array<std::uint16_t, 8> saved{};
        for (unsigned r = 0; r < 8; ++r)
            saved[r] = cpu.reg(static_cast<Reg16>(r));
        const std::uint16_t savedEs = cpu.es();
        nested.push_back(cpu.callFar(pspSegment, static_cast<std::uint16_t>(flushEntry + 3), 1'000'000));
        for (unsigned r = 0; r < 8; ++r)
            cpu.setReg(static_cast<Reg16>(r), saved[r]);
        cpu.setSegment(Segment::es, savedEs);
        after.push_back(program.machine().capturedOutput());
    });
    const RunResult result = program.machine().run(10'000'000);
    ASSERT_EQ(result.outcome, RunOutcome::exited) << result.message;
    ASSERT_EQ(nested.size(), 3u);
    for (StopReason reason : nested)
        EXPECT_EQ(reason, StopReason::returned);
    // Each hook fires before its statement. At the second, 'ab' has been written but is still
    // held, so output is empty before the nested flush and "ab" after it; the third does the same
    // for 'cd'.
    EXPECT_EQ(before, (std::vector<std::string>{"", "", "ab"}));
    EXPECT_EQ(after, (std::vector<std::string>{"", "ab", "abcd"}));
}

} // namespace
} // namespace marlune::pc::test
