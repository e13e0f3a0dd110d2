// Generated code run on the hosted PC's 8086 core: division (including the -32768 / -1 case the
// division instruction cannot take), the zero-divisor and index checks, and CASE dispatch.
#include "BackTestSupport.h"

#include "pc/Cpu.h"
#include "runtime/Layout.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace marlune::compiler {
namespace {

using pc::Cpu;
using pc::Segment;
using pc::StopReason;

// Builds small programs from p-codes, runs them on the emulated 8086 and judges them by where they
// stop and what they leave in AX and in one result word. run() ends the code with a HLT, fills the
// area for run-time routines with HLTs, loads everything into one segment and starts the
// processor. Since normal end, run-time error and divide trap each meet a different HLT, the stop
// offset tells them apart. Tests compare it with endOfCode() or afterErrorCall(), the former only
// after run() has added its HLT.
constexpr std::uint16_t programSegment = 0x1000;
// Code offset 0 lies here; the run-time block before it is all HLT, so a run-time call stops.
constexpr std::uint16_t codeBase = 0x2000;
// The block ends exactly where the code begins, so the routines keep their fixed distance from the
// code that calls them.
constexpr std::uint16_t blockBase = codeBase - runtime::runtimeLength;
// A divide trap (INT 0) would land on a HLT of its own.
constexpr std::uint16_t divideTrapOffset = 0x0500;

// What is left after a run. The reason alone cannot prove success, since an error call also ends
// in a HLT; stopOffset has to be checked with it.
struct RunResult {
    StopReason reason;
    std::uint16_t stopOffset; // IP after the HLT that stopped the run
    std::uint16_t ax;
    std::uint16_t result;     // the word at 5000h
};

constexpr std::uint16_t resultAddress = 0x5000;

// Appends to the backend it is given, so a backend serves for one run. The globals are pairs of
// address and word, stored in the program segment before the start.
RunResult run(Backend& backend, const std::vector<std::pair<std::uint16_t, std::uint16_t>>& globals = {}) {
    backend.expandPCode(PCode::LABEL);
    backend.emitByte(0xF4); // the end: HLT
    auto cpu = std::make_unique<Cpu>();
    auto& memory = cpu->memory();
    for (std::uint32_t offset = blockBase; offset < codeBase; ++offset) {
        memory.writeByte(programSegment, static_cast<std::uint16_t>(offset), 0xF4);
    }
    memory.writeByte(0, divideTrapOffset, 0xF4);
    // Interrupt vector 0 lies at 0000:0000, offset first and segment second. A divide trap
    // therefore goes to 0000:0500 and stops with IP 0501h, which matches neither of the expected
    // stops.
    memory.writeWord(0, 0, divideTrapOffset);
    memory.writeWord(0, 2, 0);
    const auto code = backend.code();
    for (std::size_t index = 0; index < code.size(); ++index) {
        memory.writeByte(programSegment, static_cast<std::uint16_t>(codeBase + index), code[index]);
    }
    for (const auto& [address, value] : globals) {
        memory.writeWord(programSegment, address, value);
    }
    // Code, globals and stack share one segment, so an address such as 5000h names the same word
    // through any of these registers.
    for (const Segment segment : {Segment::ds, Segment::es, Segment::ss}) {
        cpu->setSegment(segment, programSegment);
    }
    // The stack grows down from the top of the segment, far from the code and the test data.
    cpu->setSp(0xFFFE);
    cpu->setFlag(pc::flag::interrupt, false);
    cpu->jump(programSegment, codeBase);
    // The limit keeps a program that never reaches a HLT from hanging the test.
    const StopReason reason = cpu->run(100000);
    return {reason, cpu->ip(), cpu->ax(), memory.readWord(programSegment, resultAddress)};
}

// IP stands behind the HLT once it has run, and codePos() already counts that HLT, so nothing is
// added here.
std::uint16_t endOfCode(const Backend& backend) { return static_cast<std::uint16_t>(codeBase + backend.codePos()); }
// The routine's entry is itself a HLT, so a call to it stops one byte past the entry. No return
// takes place, and AX still holds what the caller put there.
std::uint16_t afterErrorCall() {
    return static_cast<std::uint16_t>(blockBase + runtime::entryOffset(runtime::Entry::rtError) + 1);
}

// One division with both of its results; the rows satisfy dividend = quotient * divisor +
// remainder in 16-bit arithmetic.
struct DivisionCase {
    std::int16_t dividend;
    std::int16_t divisor;
    std::int16_t quotient;
    std::int16_t remainder;
};

class Division : public ::testing::TestWithParam<DivisionCase> {};

TEST_P(Division, QuotientAndRemainderAsSigned16BitWords) {
    const DivisionCase& division = GetParam();
    for (const PCode operation : {PCode::DIVIDE, PCode::MODULO}) {
        // A new backend per operation, because run() has closed the code of the previous one.
        auto backend = std::make_unique<Backend>();
        // The cast keeps the bit pattern: -32768 is passed as 8000h.
        backend->expandPCode(PCode::PUSH_CONST, static_cast<std::uint16_t>(division.dividend));
        backend->expandPCode(PCode::PUSH_CONST, static_cast<std::uint16_t>(division.divisor));
        backend->expandPCode(operation);
        backend->expandPCode(PCode::STORE_GLOBAL, resultAddress);
        const RunResult result = run(*backend);
        ASSERT_EQ(result.reason, StopReason::halted);
        ASSERT_EQ(result.stopOffset, endOfCode(*backend)) << "stopped elsewhere (a divide trap?)";
        const std::int16_t expected = operation == PCode::DIVIDE ? division.quotient : division.remainder;
        EXPECT_EQ(static_cast<std::int16_t>(result.result), expected)
            << division.dividend << (operation == PCode::DIVIDE ? " / " : " MOD ") << division.divisor;
    }
}

// The true quotient of -32768 / -1 is 32768, which does not fit and wraps to -32768. For -7 / 2
// the quotient is cut to -3, which leaves -7 + 6 = -1; for 7 / -2 it is also -3 and leaves 7 - 6 =
// 1.
INSTANTIATE_TEST_SUITE_P(Cases, Division,
                         ::testing::Values(DivisionCase{-32768, -1, -32768, 0}, // wraps, no trap
                                           DivisionCase{32767, -1, -32767, 0},
                                           DivisionCase{7, -1, -7, 0},
                                           DivisionCase{0, -1, 0, 0},
                                           DivisionCase{-32768, 1, -32768, 0},
                                           DivisionCase{-7, 2, -3, -1},  // toward zero
                                           DivisionCase{7, -2, -3, 1},   // sign of the dividend
                                           DivisionCase{100, 7, 14, 2},
                                           DivisionCase{-32768, 2, -16384, 0}));

TEST(GeneratedCode, ADivisorOfZeroCallsTheRunTimeErrorWith11) {
    for (const PCode operation : {PCode::DIVIDE, PCode::MODULO}) {
        auto backend = std::make_unique<Backend>();
        backend->expandPCode(PCode::PUSH_CONST, 5);
        backend->expandPCode(PCode::PUSH_CONST, 0);
        backend->expandPCode(operation);
        backend->expandPCode(PCode::STORE_GLOBAL, resultAddress);
        const RunResult result = run(*backend);
        EXPECT_EQ(result.reason, StopReason::halted);
        EXPECT_EQ(result.stopOffset, afterErrorCall());
        // The error number travels in AX.
        EXPECT_EQ(result.ax, 11);
    }
}

// The check works on the doubled index as an unsigned word. Index 9 gives 18 and just passes, 10
// gives 20 and fails, and -1 gives FFFEh, so one comparison rejects negative values as well.
TEST(GeneratedCode, TheIndexCheckPassesZeroToTheBoundAndStopsOtherwise) {
    struct IndexCase {
        std::int16_t index;
        bool valid;
        std::uint16_t element; // element index read when valid
    };
    // ARRAY[0..9]: bound 18. -32768 doubles to 0 and reads element 0.
    const IndexCase cases[] = {{0, true, 0}, {9, true, 9}, {10, false, 0}, {-1, false, 0}, {-32768, true, 0}};
    std::vector<std::pair<std::uint16_t, std::uint16_t>> array;
    // Element n lies at 4000h + 2n and holds 100 + n, so the value read back names the element
    // that was reached.
    for (std::uint16_t element = 0; element < 10; ++element) {
        array.emplace_back(static_cast<std::uint16_t>(0x4000 + 2 * element), static_cast<std::uint16_t>(100 + element));
    }
    for (const IndexCase& check : cases) {
        auto backend = std::make_unique<Backend>();
        backend->expandPCode(PCode::PUSH_CONST, static_cast<std::uint16_t>(check.index));
        backend->expandPCode(PCode::LOAD_BOUND, 18);
        backend->expandPCode(PCode::PUSH_GLOBAL_ELEMENT, 0x4000);
        backend->expandPCode(PCode::STORE_GLOBAL, resultAddress);
        const RunResult result = run(*backend, array);
        ASSERT_EQ(result.reason, StopReason::halted) << check.index;
        if (!check.valid) {
            EXPECT_EQ(result.stopOffset, afterErrorCall()) << check.index;
            // Error 13 marks a failed index check, as 11 marks a zero divisor.
            EXPECT_EQ(result.ax, 13) << check.index;
            continue;
        }
        EXPECT_EQ(result.stopOffset, endOfCode(*backend)) << check.index;
        EXPECT_EQ(result.result, 100 + check.element) << check.index;
    }
}

TEST(GeneratedCode, AnElementStoreTakesTheIndexBelowTheValue) {
    // a[3] := 77 with a pending push before LOAD_BOUND.
    auto backend = std::make_unique<Backend>();
    backend->expandPCode(PCode::PUSH_CONST, 3);
    backend->expandPCode(PCode::PUSH_CONST, 77);
    backend->expandPCode(PCode::LOAD_BOUND, 18);
    // The base is chosen so that element 3 falls on the result word: 4FFAh + 2 * 3 = 5000h.
    backend->expandPCode(PCode::STORE_GLOBAL_ELEMENT, resultAddress - 6);
    const RunResult result = run(*backend);
    ASSERT_EQ(result.stopOffset, endOfCode(*backend));
    EXPECT_EQ(result.result, 77);
}

// CASE as the front end lays it out: check, jump, exit jump, arms, table.
TEST(GeneratedCode, CaseDispatchesThroughItsTableAndRejectsValuesWithoutAnArm) {
    struct CaseRun {
        std::uint16_t selector;
        bool hasArm;
        std::uint16_t stored;
    };
    // Only 2 and 5 have arms. 3 lies between them, 1 and 6 lie just outside, and FFFFh is -1 when
    // signed, so the rows cover a gap in the table and both ends of the range.
    const CaseRun runs[] = {{2, true, 20}, {5, true, 50}, {3, false, 0}, {1, false, 0}, {6, false, 0}, {0xFFFF, false, 0}};
    for (const CaseRun& caseRun : runs) {
        auto backend = std::make_unique<Backend>();
        backend->emitByte(0x90); // the statement does not start at offset 0
        backend->expandPCode(PCode::PUSH_CONST, caseRun.selector);
        backend->expandPCode(PCode::LABEL);
        // The position is taken right after LABEL, and the patches below count their offsets from
        // it.
        const std::uint16_t check = backend->codePos();
        backend->expandPCode(PCode::CASE_CHECK);
        backend->expandPCode(PCode::LABEL);
        const std::uint16_t jump = backend->codePos();
        backend->expandPCode(PCode::CASE_JUMP);
        backend->expandPCode(PCode::LABEL);
        const std::uint16_t exit = backend->codePos();
        // Placed before the arms so that they can jump back to a known address; its own target is
        // patched once the table is complete.
        backend->expandPCode(PCode::JUMP, 0);
        const std::uint16_t armTwo = backend->codePos();
        backend->expandPCode(PCode::PUSH_CONST, 20);
        backend->expandPCode(PCode::STORE_GLOBAL, resultAddress);
        backend->expandPCode(PCode::JUMP, exit);
        const std::uint16_t armFive = backend->codePos();
        backend->expandPCode(PCode::PUSH_CONST, 50);
        backend->expandPCode(PCode::STORE_GLOBAL, resultAddress);
        backend->expandPCode(PCode::JUMP, exit);
        backend->expandPCode(PCode::LABEL);
        // The table starts at the current position, and its offset goes into the operand 14 bytes
        // into the jump sequence.
        backend->patchWord(static_cast<std::uint16_t>(jump + 14), backend->codePos());
        // The check receives the highest label, 5, and then the lowest, 2.
        backend->patchWord(static_cast<std::uint16_t>(check + 4), 5);
        backend->patchWord(static_cast<std::uint16_t>(check + 10), 2);
        // Points into the check sequence, at its error exit. A selector such as 3 passes both
        // limits, and its table entry sends it back here to end in error 14 like one out of range.
        const std::uint16_t noArm = static_cast<std::uint16_t>(check + 14);
        // Entries are indexed by the selector itself, starting from 0, so values 0 and 1 need
        // fillers although the lowest label is 2.
        for (const std::uint16_t target : {noArm, noArm, armTwo, noArm, noArm, armFive}) {
            backend->expandPCode(PCode::EMIT_WORD, target);
        }
        // Must follow the last table word: the exit jump has to land behind the table, where run()
        // puts the final HLT, or the table would be executed as code.
        backend->patchJump(exit);
        const RunResult result = run(*backend);
        ASSERT_EQ(result.reason, StopReason::halted) << caseRun.selector;
        if (!caseRun.hasArm) {
            EXPECT_EQ(result.stopOffset, afterErrorCall()) << caseRun.selector;
            EXPECT_EQ(result.ax, 14) << caseRun.selector;
            continue;
        }
        EXPECT_EQ(result.stopOffset, endOfCode(*backend)) << caseRun.selector;
        EXPECT_EQ(result.result, caseRun.stored) << caseRun.selector;
    }
}

} // namespace
} // namespace marlune::compiler
