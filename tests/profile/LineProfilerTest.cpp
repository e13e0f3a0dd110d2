// The line profiler on compiled programs whose counts are known exactly: a FOR loop, a procedure
// called three times, a branch never taken, a run-time error and a Ctrl-C half way. Every
// profiled run must behave as the plain run does, and its instructions add up to the plain
// run's.
#include "compiler/Compiler.h"
#include "pc/Machine.h"
#include "pc/Profiler.h"
#include "profile/Profile.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marlune::pc::test {
namespace {

std::vector<std::uint8_t> compile(const std::string& source) {
    const compiler::CompileResult compiled = compiler::compileSource(source);
    if (compiled.exitCode != 0) {
        throw std::runtime_error("test program does not compile: " + compiled.standardError);
    }
    return compiled.image;
}

struct Outcome {
    RunResult result;
    std::string output;
    std::array<std::uint8_t, 16> handoff{};
    std::uint64_t instructions = 0;
    profile::Profile profile; // for profiled runs
};

enum class Profiling { off, on };

// A machine with `image` loaded in a folder of its own (removed at the end), its input
// redirected and no timer ticks (a clock that stands still), so that two runs of a program
// execute the very same instructions.
class TestMachine {
  public:
    TestMachine(const std::vector<std::uint8_t>& image, const std::string& input)
        : folder_(makeFolder()), machine_(folder_) {
        machine_.setPresentation(Presentation::capture);
        machine_.setIdleWait(IdleWait::none);
        machine_.setClock([] { return 0.0; });
        machine_.setInput(input);
        const std::string problem = machine_.loadCom(image);
        if (!problem.empty()) {
            throw std::runtime_error("test program does not load: " + problem);
        }
    }
    ~TestMachine() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;
    Machine& machine() { return machine_; }

  private:
    static std::filesystem::path makeFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "profile-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        return pattern;
    }

    std::filesystem::path folder_;
    Machine machine_;
};

Outcome runProgram(const std::vector<std::uint8_t>& image, Profiling profiling,
                   const std::string& input = "", std::uint64_t budget = 50'000'000) {
    TestMachine test(image, input);
    Machine& machine = test.machine();
    std::unique_ptr<LineProfiler> profiler;
    if (profiling == Profiling::on) {
        std::string problem;
        profiler = LineProfiler::attach(machine, image, problem);
        if (!profiler) {
            throw std::runtime_error("cannot profile: " + problem);
        }
    }
    Outcome run;
    run.result = machine.run(budget);
    run.output = machine.capturedOutput();
    run.handoff = machine.handoffBytes();
    run.instructions = machine.instructionCount();
    if (profiler) {
        run.profile = profiler->result("TEST.COM", describeEnding(run.result));
    }
    return run;
}

// The profile as found without the profiler: the plain run one instruction at a time, each
// instruction given to the line of the last statement marker ("MOV word [010Eh],line") met.
profile::Profile steppedProfile(const std::vector<std::uint8_t>& image, const std::string& input) {
    TestMachine test(image, input);
    Machine& machine = test.machine();
    std::map<std::uint16_t, profile::LineProfile> lines;
    profile::Profile stepped;
    std::optional<std::uint16_t> current;
    for (;;) {
        const Cpu& cpu = machine.cpu();
        const Memory& memory = machine.memory();
        const std::uint16_t ip = cpu.ip();
        if (cpu.cs() == pspSegment && memory.readByte(pspSegment, ip) == 0xC7 &&
            memory.readByte(pspSegment, static_cast<std::uint16_t>(ip + 1)) == 0x06 &&
            memory.readWord(pspSegment, static_cast<std::uint16_t>(ip + 2)) == 0x010E) {
            current = memory.readWord(pspSegment, static_cast<std::uint16_t>(ip + 4));
            lines[*current].line = *current;
            ++lines[*current].count;
        }
        const std::uint64_t before = machine.instructionCount();
        const RunResult result = machine.run(1);
        const std::uint64_t executed = machine.instructionCount() - before;
        (current ? lines[*current].instructions : stepped.startup) += executed;
        if (result.outcome != RunOutcome::budget) {
            break;
        }
    }
    for (const auto& [line, entry] : lines) {
        stepped.lines.push_back(entry);
    }
    return stepped;
}

// The count of every line in the profile.
std::map<std::uint16_t, std::uint64_t> counts(const profile::Profile& profile) {
    std::map<std::uint16_t, std::uint64_t> result;
    for (const profile::LineProfile& entry : profile.lines) {
        result[entry.line] = entry.count;
    }
    return result;
}

const char* const loopProgram = "PROGRAM Loop;\r\n"         // 1
                                "VAR i, s: INTEGER;\r\n"    // 2
                                "BEGIN\r\n"                 // 3
                                "  s := 0;\r\n"             // 4
                                "  FOR i := 1 TO 10 DO\r\n" // 5
                                "    s := s + i;\r\n"       // 6
                                "  IF s <> 55 THEN\r\n"     // 7
                                "    WRITELN('wrong');\r\n" // 8
                                "  WRITELN(s)\r\n"          // 9
                                "END.\r\n";                 // 10

const char* const callProgram = "PROGRAM Calls;\n"  // 1
                                "VAR n: INTEGER;\n" // 2
                                "PROCEDURE Bump;\n" // 3
                                "BEGIN\n"           // 4
                                "  n := n + 1\n"    // 5
                                "END;\n"            // 6
                                "BEGIN\n"           // 7
                                "  n := 0;\n"       // 8
                                "  Bump;\n"         // 9
                                "  Bump; Bump;\n"   // 10
                                "  WRITELN(n)\n"    // 11
                                "END.\n";           // 12

// The index check stops the sixth pass: error 4 ("index out of range") in line 6.
const char* const failingProgram = "PROGRAM Fails;\n"                 // 1
                                   "VAR a: ARRAY[1..5] OF INTEGER;\n" // 2
                                   "  i: INTEGER;\n"                  // 3
                                   "BEGIN\n"                          // 4
                                   "  FOR i := 1 TO 10 DO\n"          // 5
                                   "    a[i] := i;\n"                 // 6
                                   "  WRITELN('never')\n"             // 7
                                   "END.\n";                          // 8

// Strings, a recursive procedure with VAR parameters, locals and a function: everything the
// hook must leave as it found it (BP, SP, DS, SS, ES = DS).
const char* const routinesProgram =
    "PROGRAM Routines;\n"
    "VAR a: INTEGER; s: STRING;\n"
    "FUNCTION Max(x, y: INTEGER): INTEGER;\n"
    "BEGIN\n"
    "  IF x > y THEN Max := x ELSE Max := y\n"
    "END;\n"
    "PROCEDURE Factorial(n: INTEGER; VAR result: INTEGER);\n"
    "VAR here: INTEGER;\n"
    "BEGIN\n"
    "  here := n;\n"
    "  IF n <= 1 THEN result := 1\n"
    "  ELSE BEGIN Factorial(n - 1, result); result := result * here END\n"
    "END;\n"
    "BEGIN\n"
    "  s := 'seven';\n"
    "  CONCAT(s, ' factorial');\n"
    "  Factorial(7, a);\n"
    "  WRITELN(s, ' = ', a:1, ' ', Max(a, 9):1, ' ', POS('fact', s):1)\n"
    "END.\n";

TEST(LineProfiler, CountsTheStatementsOfALoopAndMarksTheBranchNeverTaken) {
    const Outcome run = runProgram(compile(loopProgram), Profiling::on);
    ASSERT_EQ(run.result.outcome, RunOutcome::exited) << run.result.message;
    EXPECT_EQ(run.output, "        55\r\n");
    const std::map<std::uint16_t, std::uint64_t> expected{{4, 1}, {5, 1}, {6, 10},
                                                          {7, 1}, {8, 0}, {9, 1}};
    EXPECT_EQ(counts(run.profile), expected);
    const profile::LineProfile* never = run.profile.find(8);
    ASSERT_NE(never, nullptr);
    EXPECT_EQ(never->instructions, 0u);
    EXPECT_EQ(run.profile.ending, "exit code 0");
}

TEST(LineProfiler, CountsAProcedureCalledThreeTimes) {
    const Outcome run = runProgram(compile(callProgram), Profiling::on);
    ASSERT_EQ(run.result.outcome, RunOutcome::exited) << run.result.message;
    EXPECT_EQ(run.output, "         3\r\n");
    const std::map<std::uint16_t, std::uint64_t> got = counts(run.profile);
    EXPECT_EQ(got.at(5), 3u);
    EXPECT_EQ(got.at(8), 1u);
    EXPECT_EQ(got.at(9), 1u);
    EXPECT_EQ(got.at(10), 2u) << "two statements on one line";
    EXPECT_EQ(got.at(11), 1u);
    // The body's three runs each go from its start to the next call's statement: the same work.
    EXPECT_EQ(run.profile.find(5)->instructions % 3, 0u);
}

TEST(LineProfiler, WritesTheProfileOfARunStoppedByARunTimeError) {
    const std::vector<std::uint8_t> image = compile(failingProgram);
    const Outcome plain = runProgram(image, Profiling::off);
    const Outcome run = runProgram(image, Profiling::on);
    ASSERT_EQ(run.result.outcome, RunOutcome::exited);
    EXPECT_EQ(run.result.exitCode, 5);
    EXPECT_EQ(run.profile.ending, "exit code 5");
    const std::map<std::uint16_t, std::uint64_t> expected{{5, 1}, {6, 6}, {7, 0}};
    EXPECT_EQ(counts(run.profile), expected);
    EXPECT_EQ(run.profile.total(), plain.instructions);
    EXPECT_EQ(run.handoff, plain.handoff)
        << "the error's line reaches the hand-off record as without the profile";
    EXPECT_EQ(run.handoff[2] | (run.handoff[3] << 8), 6) << "the failing line";
    // The error's report and the end of the program belong to the failing statement.
    EXPECT_GT(run.profile.find(6)->instructions, run.profile.find(5)->instructions);
}

TEST(LineProfiler, WritesTheProfileOfARunStoppedByCtrlC) {
    // INKEY reads through the console functions that honour Ctrl-C.
    const char* const source = "PROGRAM Waits;\n"  // 1
                               "VAR c: CHAR;\n"    // 2
                               "BEGIN\n"           // 3
                               "  WRITELN('a');\n" // 4
                               "  c := INKEY;\n"   // 5
                               "  WRITELN('b')\n"  // 6
                               "END.\n";           // 7
    const Outcome run = runProgram(compile(source), Profiling::on, "\x03");
    ASSERT_EQ(run.result.outcome, RunOutcome::exited) << run.result.message;
    EXPECT_EQ(run.result.exitCode, Machine::breakExitCode);
    const std::map<std::uint16_t, std::uint64_t> expected{{4, 1}, {5, 1}, {6, 0}};
    EXPECT_EQ(counts(run.profile), expected);
    EXPECT_EQ(run.profile.ending, "exit code 130");
}

TEST(LineProfiler, WritesTheProfileOfARunThatUsedUpItsBudget) {
    const std::vector<std::uint8_t> image = compile(loopProgram);
    // Half way through the loop's body. The hook's trap stands for the slot's return, so the
    // profiled run stops at the very instruction the plain run would stop at.
    const profile::Profile whole = runProgram(image, Profiling::on).profile;
    const std::uint64_t budget = whole.startup + whole.find(4)->instructions +
                                 whole.find(5)->instructions + whole.find(6)->instructions / 2;
    const Outcome run = runProgram(image, Profiling::on, "", budget);
    ASSERT_EQ(run.result.outcome, RunOutcome::budget);
    EXPECT_EQ(run.profile.ending, "the instruction budget was used up");
    const std::map<std::uint16_t, std::uint64_t> got = counts(run.profile);
    EXPECT_GT(got.at(6), 0u);
    EXPECT_LT(got.at(6), 10u);
    EXPECT_EQ(got.at(9), 0u);
    EXPECT_EQ(run.profile.total(), budget);
}

// A profiled run is the plain run: the same output, exit code and hand-off record, and the
// instructions of the profile's lines and start-up add up to the plain run's count exactly.
struct Equivalence {
    const char* name;
    const char* source;
    const char* input;
};

void PrintTo(const Equivalence& equivalence, std::ostream* stream) {
    *stream << equivalence.name;
}

class ProfiledRuns : public ::testing::TestWithParam<Equivalence> {};

TEST_P(ProfiledRuns, BehaveAsThePlainRunAndAddUpToIt) {
    const std::vector<std::uint8_t> image = compile(GetParam().source);
    const Outcome plain = runProgram(image, Profiling::off, GetParam().input);
    const Outcome profiled = runProgram(image, Profiling::on, GetParam().input);
    EXPECT_EQ(profiled.result.outcome, plain.result.outcome);
    EXPECT_EQ(profiled.result.exitCode, plain.result.exitCode);
    EXPECT_EQ(profiled.output, plain.output);
    EXPECT_EQ(profiled.handoff, plain.handoff);
    EXPECT_EQ(profiled.profile.total(), plain.instructions);
    // Line by line as the plain run counted step by step (leaving out the lines never reached,
    // which only the profile knows of).
    const profile::Profile stepped = steppedProfile(image, GetParam().input);
    std::vector<profile::LineProfile> reached;
    for (const profile::LineProfile& entry : profiled.profile.lines) {
        if (entry.count != 0) {
            reached.push_back(entry);
        }
    }
    EXPECT_EQ(reached, stepped.lines);
    EXPECT_EQ(profiled.profile.startup, stepped.startup);
    EXPECT_GT(profiled.profile.startup, 0u);
    // The profile survives its file form.
    const profile::ProfileRead read = profile::readProfile(profile::writeProfile(profiled.profile));
    ASSERT_TRUE(read.profile) << read.error;
    EXPECT_EQ(read.profile->lines, profiled.profile.lines);
    EXPECT_EQ(read.profile->startup, profiled.profile.startup);
}

const Equivalence equivalenceCases[] = {
    {"Loop", loopProgram, ""},
    {"Calls", callProgram, ""},
    {"RunTimeError", failingProgram, ""},
    {"StringsAndRecursion", routinesProgram, ""},
    {"Input", "PROGRAM Echo;\nVAR s: STRING;\nBEGIN\n  READLN(s);\n  WRITELN(s, s)\nEND.\n",
     "hello\n"},
};

INSTANTIATE_TEST_SUITE_P(Programs, ProfiledRuns, ::testing::ValuesIn(equivalenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineProfiler, LeavesNoHandlerBehindWhenItIsGone) {
    const std::vector<std::uint8_t> image = compile(loopProgram);
    TestMachine test(image, "");
    std::string problem;
    LineProfiler::attach(test.machine(), image, problem).reset();
    const RunResult result = test.machine().run(1'000'000);
    EXPECT_EQ(result.outcome, RunOutcome::fault)
        << "the first statement reaches a trap without a handler";
}

TEST(LineProfiler, RefusesWhatIsNoProgramImage) {
    std::vector<std::uint8_t> compiled = compile(loopProgram);
    std::vector<std::uint8_t> wrongStart = compiled;
    wrongStart[0] = 0x90;
    std::vector<std::uint8_t> lineTableTooLong = compiled;
    lineTableTooLong[lineTableTooLong.size() - 1] = 0x7F;
    const std::vector<std::vector<std::uint8_t>> images{wrongStart,
                                                        lineTableTooLong,
                                                        {compiled.begin(), compiled.begin() + 200},
                                                        {0xB8, 0x00, 0x4C, 0xCD, 0x21}};
    for (const std::vector<std::uint8_t>& image : images) {
        Machine machine(std::filesystem::temp_directory_path());
        ASSERT_EQ(machine.loadCom(image), "");
        std::string problem;
        EXPECT_EQ(LineProfiler::attach(machine, image, problem), nullptr);
        EXPECT_EQ(problem.rfind("not a program image: ", 0), 0u) << problem;
    }
}

} // namespace
} // namespace marlune::pc::test
