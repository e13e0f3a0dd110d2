// Interrupts, divide errors, single-stepping, ports, budgets, unknown opcodes and the host trap
// mechanism with nested runs, stops and abandonment.
#include "CpuFixture.h"

#include <stdexcept>
#include <utility>

namespace marlune::pc::test {
namespace {

constexpr std::uint16_t handlerSegment = 0x4000; // interrupt handlers written by the tests
constexpr std::uint16_t romSegment = 0xF000;     // host trap stubs

void setVector(Cpu &cpu, std::uint8_t vector, std::uint16_t segment, std::uint16_t offset) {
    cpu.memory().writeWord(0, static_cast<std::uint16_t>(vector * 4), offset);
    cpu.memory().writeWord(0, static_cast<std::uint16_t>(vector * 4 + 2), segment);
}

void put(Cpu &cpu, std::uint16_t segment, std::uint16_t offset, std::vector<std::uint8_t> bytes) {
    cpu.memory().load(Memory::linear(segment, offset), bytes);
}

std::uint16_t stackWord(Cpu &cpu, std::uint16_t offset) { return cpu.memory().readWord(stackSegment, offset); }

// --- Interrupts -------------------------------------------------------------------------------

TEST(Interrupts, IntPushesFlagsAndReturnAddressAndEntersTheVector) {
    Cpu cpu;
    prepare(cpu, {0xCD, 0x21, 0xF4});
    setVector(cpu, 0x21, handlerSegment, 0x0010);
    put(cpu, handlerSegment, 0x0010, {0xF4});
    cpu.setFlags(flag::interrupt | flag::carry);
    ASSERT_EQ(cpu.run(100), StopReason::halted);
    EXPECT_EQ(cpu.cs(), handlerSegment);
    EXPECT_EQ(cpu.ip(), 0x0011);
    EXPECT_EQ(stackWord(cpu, 0x00FE), flag::alwaysSet | flag::interrupt | flag::carry);
    EXPECT_EQ(stackWord(cpu, 0x00FC), codeSegment);
    EXPECT_EQ(stackWord(cpu, 0x00FA), 0x0102);
    EXPECT_FALSE(cpu.flag(flag::interrupt));
    EXPECT_TRUE(cpu.flag(flag::carry));
}

TEST(Interrupts, IretRestoresFlagsAndReturns) {
    Cpu cpu;
    prepare(cpu, {0xCD, 0x21, 0xF4});
    setVector(cpu, 0x21, handlerSegment, 0x0000);
    put(cpu, handlerSegment, 0x0000, {0xF8, 0xFA, 0xCF}); // CLC, CLI, IRET
    cpu.setFlags(flag::interrupt | flag::carry | flag::zero);
    ASSERT_EQ(cpu.run(100), StopReason::halted);
    EXPECT_EQ(cpu.cs(), codeSegment);
    EXPECT_EQ(cpu.ip(), 0x0103);
    EXPECT_EQ(cpu.flags(), flag::alwaysSet | flag::interrupt | flag::carry | flag::zero);
    EXPECT_EQ(cpu.sp(), stackStart);
}

TEST(Interrupts, Int3AndIntoUseTheirVectors) {
    Cpu cpu;
    prepare(cpu, {0xCE, 0xCC, 0xF4});
    setVector(cpu, 3, handlerSegment, 0x0030);
    setVector(cpu, 4, handlerSegment, 0x0040);
    put(cpu, handlerSegment, 0x0030, {0xF4});
    put(cpu, handlerSegment, 0x0040, {0xF4});
    ASSERT_EQ(cpu.run(100), StopReason::halted); // INTO without overflow does nothing
    EXPECT_EQ(cpu.ip(), 0x0031);

    prepare(cpu, {0xCE, 0xF4});
    cpu.setFlag(flag::overflow, true);
    ASSERT_EQ(cpu.run(100), StopReason::halted);
    EXPECT_EQ(cpu.ip(), 0x0041);
    EXPECT_EQ(stackWord(cpu, 0x00FA), 0x0101);
}

struct DivideErrorCase {
    const char *name;
    std::vector<std::uint8_t> code;
    std::string start;
    std::uint16_t pushedIp; // the 8086 pushes the address after the instruction
};

class DivideErrors : public ::testing::TestWithParam<DivideErrorCase> {};

TEST_P(DivideErrors, EnterVectorZeroAfterTheInstruction) {
    const DivideErrorCase &record = GetParam();
    Cpu cpu;
    std::vector<std::uint8_t> code = record.code;
    code.push_back(0xF4);
    prepare(cpu, code);
    applyState(cpu, record.start, StateUse::set);
    setVector(cpu, 0, handlerSegment, 0x0000);
    put(cpu, handlerSegment, 0x0000, {0xF4});
    ASSERT_EQ(cpu.run(100), StopReason::halted);
    EXPECT_EQ(cpu.cs(), handlerSegment) << "no divide error";
    EXPECT_EQ(stackWord(cpu, 0x00FA), record.pushedIp);
    EXPECT_EQ(stackWord(cpu, 0x00FC), codeSegment);
}

const DivideErrorCase divideErrorCases[] = {
    {"div byte by zero", {0xF6, 0xF3}, "ax=0010 bl=00", 0x0102},
    {"div word by zero", {0xF7, 0xF3}, "ax=0010 bx=0000", 0x0102},
    {"div byte quotient too large", {0xF6, 0xF3}, "ax=0100 bl=01", 0x0102},
    {"div word quotient too large", {0xF7, 0xF3}, "dx=0002 ax=0000 bx=0002", 0x0102},
    {"idiv byte quotient minus 128", {0xF6, 0xFB}, "ax=FF80 bl=01", 0x0102},
    {"idiv word quotient minus 32768", {0xF7, 0xFB}, "dx=FFFF ax=8000 bx=0001", 0x0102},
    {"idiv byte quotient 128", {0xF6, 0xFB}, "ax=0080 bl=01", 0x0102},
    {"div memory by zero", {0xF7, 0x36, 0x00, 0x02}, "[0200]=0000", 0x0104},
    {"aam zero", {0xD4, 0x00}, "al=10", 0x0102},
};
INSTANTIATE_TEST_SUITE_P(All, DivideErrors, ::testing::ValuesIn(divideErrorCases),
                         [](const auto &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p != 0; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(Interrupts, ExternalRequestWaitsForInterruptsEnabled) {
    Cpu cpu;
    prepare(cpu, {0x40, 0xFB, 0x41, 0xF4}); // INC AX, STI, INC CX, HLT
    setVector(cpu, 8, handlerSegment, 0x0000);
    put(cpu, handlerSegment, 0x0000, {0xF4});
    cpu.requestInterrupt(8);
    EXPECT_TRUE(cpu.interruptPending());
    ASSERT_EQ(cpu.run(100), StopReason::halted);
    EXPECT_EQ(cpu.cs(), handlerSegment);
    EXPECT_EQ(cpu.ax(), 1);
    EXPECT_EQ(stackWord(cpu, 0x00FA), 0x0102); // taken once STI had run
    EXPECT_FALSE(cpu.interruptPending());
}

TEST(Interrupts, RequestsForTheSameVectorMergeAndLowerVectorsGoFirst) {
    Cpu cpu;
    prepare(cpu, {0xF4});
    setVector(cpu, 8, handlerSegment, 0x0000);
    setVector(cpu, 9, handlerSegment, 0x0010);
    put(cpu, handlerSegment, 0x0000, {0x40, 0xFB, 0xCF}); // INC AX, STI, IRET
    put(cpu, handlerSegment, 0x0010, {0x41, 0xFB, 0xCF}); // INC CX, STI, IRET
    cpu.setFlags(flag::interrupt);
    cpu.requestInterrupt(9);
    cpu.requestInterrupt(8);
    cpu.requestInterrupt(8);
    ASSERT_EQ(cpu.run(100), StopReason::halted);
    EXPECT_EQ(cpu.ax(), 1);
    EXPECT_EQ(cpu.cx(), 1);
    EXPECT_EQ(cpu.cs(), codeSegment);
    EXPECT_EQ(cpu.ip(), 0x0101);
}

TEST(Interrupts, HaltStopsAndRunContinuesAfterIt) {
    Cpu cpu;
    prepare(cpu, {0xF4, 0x40, 0xF4});
    ASSERT_EQ(cpu.run(100), StopReason::halted);
    EXPECT_EQ(cpu.ip(), 0x0101);
    ASSERT_EQ(cpu.run(100), StopReason::halted);
    EXPECT_EQ(cpu.ax(), 1);
}

TEST(Interrupts, TraceFlagInterruptsAfterEachInstruction) {
    Cpu cpu;
    prepare(cpu, {0x9D, 0x40, 0x41, 0xF4}); // POPF (sets TF), INC AX, INC CX, HLT
    cpu.memory().writeWord(stackSegment, stackStart, flag::trap);
    setVector(cpu, 1, romSegment, 0x0000);
    put(cpu, romSegment, 0x0000, {0xF1, 0x01, 0xCF}); // trap 1, IRET
    std::vector<std::uint16_t> tracedAddresses;
    cpu.setTrap(1, [&](Cpu &c) { tracedAddresses.push_back(c.memory().readWord(c.ss(), c.sp())); });
    ASSERT_EQ(cpu.run(100), StopReason::halted);
    EXPECT_EQ(tracedAddresses, (std::vector<std::uint16_t>{0x0102, 0x0103}));
}

// --- Ports ------------------------------------------------------------------------------------

TEST(Ports, InAndOutReachTheHandlerOfThePort) {
    Cpu cpu;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    cpu.addPortHandler(0x40, 0x43, [](std::uint16_t port) { return static_cast<std::uint8_t>(0xA0 + port); },
                       [&](std::uint16_t port, std::uint8_t value) { writes.emplace_back(port, value); });
    cpu.addPortHandler(0x61, 0x61, nullptr, [&](std::uint16_t port, std::uint8_t value) { writes.emplace_back(port, value); });
    prepare(cpu, {
                     0xE4, 0x42,             // IN AL,42h
                     0xE6, 0x61,             // OUT 61h,AL
                     0xE5, 0x40,             // IN AX,40h: bytes from 40h and 41h
                     0x89, 0xC3,             // MOV BX,AX
                     0xB8, 0x34, 0x12,       // MOV AX,1234h
                     0xE7, 0x42,             // OUT 42h,AX: 34h to 42h, 12h to 43h
                     0xBA, 0xF8, 0x03, 0xEC, // MOV DX,3F8h; IN AL,DX (nobody there)
                     0x88, 0xC1,             // MOV CL,AL
                     0xBA, 0x61, 0x00, 0xEC, // MOV DX,61h; IN AL,DX (write-only handler)
                     0xF4,
                 });
    ASSERT_EQ(cpu.run(100), StopReason::halted);
    EXPECT_EQ(cpu.bx(), 0xE1E0);
    EXPECT_EQ(cpu.reg(Reg8::cl), 0xFF);
    EXPECT_EQ(cpu.al(), 0xFF);
    const std::vector<std::pair<std::uint16_t, std::uint8_t>> expected{{0x61, 0xE2}, {0x42, 0x34}, {0x43, 0x12}};
    EXPECT_EQ(writes, expected);
}

TEST(Ports, LaterRangeWins) {
    Cpu cpu;
    cpu.addPortHandler(0x3D0, 0x3DF, [](std::uint16_t) { return std::uint8_t{1}; }, nullptr);
    cpu.addPortHandler(0x3DA, 0x3DA, [](std::uint16_t) { return std::uint8_t{2}; }, nullptr);
    EXPECT_EQ(cpu.portIn(0x3D4), 1);
    EXPECT_EQ(cpu.portIn(0x3DA), 2);
    EXPECT_THROW(cpu.addPortHandler(5, 4, nullptr, nullptr), std::invalid_argument);
}

// --- Budget and faults ------------------------------------------------------------------------

TEST(RunControl, BudgetStopsAndTheNextRunContinues) {
    Cpu cpu;
    std::vector<std::uint8_t> code(10, 0x40);
    code.push_back(0xF4);
    prepare(cpu, code);
    ASSERT_EQ(cpu.run(4), StopReason::budgetExhausted);
    EXPECT_EQ(cpu.ax(), 4);
    EXPECT_EQ(cpu.ip(), 0x0104);
    ASSERT_EQ(cpu.run(0), StopReason::budgetExhausted);
    EXPECT_EQ(cpu.ax(), 4);
    ASSERT_EQ(cpu.run(100), StopReason::halted);
    EXPECT_EQ(cpu.ax(), 10);
    EXPECT_EQ(cpu.instructionCount(), 11u);
}

TEST(RunControl, PrefixesAndRepeatsCountAsOneInstruction) {
    Cpu cpu;
    prepare(cpu, {0x26, 0xF3, 0xAA, 0x40});
    cpu.setCx(50);
    ASSERT_EQ(cpu.run(1), StopReason::budgetExhausted);
    EXPECT_EQ(cpu.cx(), 0);
    EXPECT_EQ(cpu.ip(), 0x0103);
}

TEST(RunControl, EndlessPrefixesDoNotHoldTheHost) {
    Cpu cpu;
    std::vector<std::uint8_t> prefixes(0x10000, 0x26);
    cpu.memory().load(Memory::linear(codeSegment, 0), prefixes);
    cpu.jump(codeSegment, 0);
    EXPECT_EQ(cpu.run(100000), StopReason::budgetExhausted);
}

// An instruction whose ModRM byte lies past the end of its segment (offset FFFFh) or past the
// last byte of memory comes from offset 0 of the segment or from address 0, not from the next
// linear byte; the chain reads an instruction's first two bytes as one word and must notice.
// The byte after the opcode in linear order, were it taken, would make ADD CX,AX (C1h) or
// ADD [BX+SI],AX (the zero past the 1 MiB).
struct SegmentEndCase {
    const char *name;
    std::uint16_t codeSegment;
    std::uint16_t start;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> bytes; // linear address, value
    std::uint64_t budget;
    std::uint16_t finalIp;
};

class InstructionsAtTheEnd : public ::testing::TestWithParam<SegmentEndCase> {};

TEST_P(InstructionsAtTheEnd, TakeTheirModrmByteFromTheWrappedAddress) {
    const SegmentEndCase &c = GetParam();
    Cpu cpu;
    for (const auto &[address, value] : c.bytes)
        cpu.memory().writeByte(address, value);
    cpu.jump(c.codeSegment, c.start);
    cpu.setSegment(Segment::ds, dataSegment);
    cpu.setAx(1);
    cpu.setBx(2);
    cpu.setCx(0x10);
    ASSERT_EQ(cpu.run(c.budget), StopReason::budgetExhausted);
    EXPECT_EQ(cpu.ax(), 3);
    EXPECT_EQ(cpu.cx(), 0x10);
    EXPECT_EQ(cpu.memory().readWord(dataSegment, 2), 0); // [BX+SI] untouched
    EXPECT_EQ(cpu.ip(), c.finalIp);
}

const SegmentEndCase segmentEndCases[] = {
    {"offset_ffff_after_another_instruction", 0x1000, 0xFFFE,
     {{0x1FFFE, 0x90}, {0x1FFFF, 0x01}, {0x10000, 0xD8}, {0x20000, 0xC1}}, 2, 0x0001},
    {"offset_ffff_first_in_the_run", 0x1000, 0xFFFF,
     {{0x1FFFF, 0x01}, {0x10000, 0xD8}, {0x20000, 0xC1}}, 1, 0x0001},
    {"last_byte_of_memory_after_another_instruction", 0xFFFF, 0x000E,
     {{0xFFFFE, 0x90}, {0xFFFFF, 0x01}, {0x00000, 0xD8}}, 2, 0x0011},
    {"last_byte_of_memory_first_in_the_run", 0xFFFF, 0x000F, {{0xFFFFF, 0x01}, {0x00000, 0xD8}}, 1, 0x0011},
};
INSTANTIATE_TEST_SUITE_P(All, InstructionsAtTheEnd, ::testing::ValuesIn(segmentEndCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct UnknownCase {
    const char *name;
    std::vector<std::uint8_t> code;
    std::uint16_t faultOffset;
};

class UnknownOpcodes : public ::testing::TestWithParam<UnknownCase> {};

TEST_P(UnknownOpcodes, StopWithTheAddressOfTheInstruction) {
    const UnknownCase &record = GetParam();
    Cpu cpu;
    prepare(cpu, record.code);
    ASSERT_EQ(cpu.run(100), StopReason::unknownOpcode);
    EXPECT_EQ(cpu.faultSegment(), codeSegment);
    EXPECT_EQ(cpu.faultOffset(), record.faultOffset);
    EXPECT_EQ(cpu.cs(), codeSegment);
    EXPECT_EQ(cpu.ip(), record.faultOffset);
    // The run ends at the fault: the budget is not spent on the faulting instruction again.
    EXPECT_LE(cpu.instructionCount(), record.faultOffset - 0x0100u + 1u);
    EXPECT_EQ(cpu.run(100), StopReason::unknownOpcode) << "the fault repeats";
}

const UnknownCase unknownCases[] = {
    {"fe reg 2", {0xFE, 0xD0}, 0x0100},
    {"ff reg 7", {0x90, 0xFF, 0xF8}, 0x0101},
    {"far call to a register", {0xFF, 0xD8}, 0x0100},
    {"far jump to a register", {0xFF, 0xE8}, 0x0100},
    {"pop with reg 1", {0x8F, 0xC8}, 0x0100},
    {"lea of a register", {0x8D, 0xC0}, 0x0100},
    {"les of a register", {0xC4, 0xC0}, 0x0100},
    {"lds of a register", {0xC5, 0xC0}, 0x0100},
    {"mov immediate with reg 1", {0xC6, 0xC8, 0x00}, 0x0100},
    {"shift group 6", {0xD0, 0xF0}, 0x0100},
    {"test group reg 1", {0xF7, 0xC8, 0x00, 0x00}, 0x0100},
    {"prefixes belong to the instruction", {0x90, 0x26, 0xF3, 0xFE, 0xF8}, 0x0101},
};
INSTANTIATE_TEST_SUITE_P(All, UnknownOpcodes, ::testing::ValuesIn(unknownCases), [](const auto &info) {
    std::string name;
    for (const char *p = info.param.name; *p != 0; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// --- Host traps -------------------------------------------------------------------------------

// A far-called stub: trap n, RETF.
void farStub(Cpu &cpu, std::uint16_t offset, std::uint8_t number) { put(cpu, romSegment, offset, {0xF1, number, 0xCB}); }

// CALL FAR F000:offset
std::vector<std::uint8_t> callRom(std::uint16_t offset) {
    return {0x9A, static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8), 0x00, 0xF0};
}

std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(HostTraps, HandlerRunsWithIpPastTheTrap) {
    Cpu cpu;
    farStub(cpu, 0x0010, 5);
    prepare(cpu, concat({callRom(0x0010), {0xF4}}));
    int calls = 0;
    cpu.setTrap(5, [&](Cpu &c) {
        ++calls;
        EXPECT_EQ(c.cs(), romSegment);
        EXPECT_EQ(c.ip(), 0x0012);
        EXPECT_EQ(c.currentTrap(), 5);
        EXPECT_EQ(c.nestingDepth(), 1);
        c.setAx(0x4242);
    });
    ASSERT_EQ(cpu.run(100), StopReason::halted);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(cpu.ax(), 0x4242);
    EXPECT_EQ(cpu.ip(), 0x0106);
}

TEST(HostTraps, ReachedThroughTheVectorTable) {
    Cpu cpu;
    setVector(cpu, 0x21, romSegment, 0x0020);
    put(cpu, romSegment, 0x0020, {0xF1, 0x21, 0xCF});
    cpu.setTrap(0x21, [](Cpu &c) { c.setAl(static_cast<std::uint8_t>(c.ah() + 1)); });
    prepare(cpu, {0xB4, 0x09, 0xCD, 0x21, 0xF4});
    ASSERT_EQ(cpu.run(100), StopReason::halted);
    EXPECT_EQ(cpu.al(), 0x0A);
    EXPECT_EQ(cpu.sp(), stackStart);
}

TEST(HostTraps, UnregisteredTrapIsAnUnknownOpcode) {
    Cpu cpu;
    put(cpu, romSegment, 0x0030, {0xF1, 0x77});
    prepare(cpu, {0xEA, 0x30, 0x00, 0x00, 0xF0});
    ASSERT_EQ(cpu.run(100), StopReason::unknownOpcode);
    EXPECT_EQ(cpu.faultSegment(), romSegment);
    EXPECT_EQ(cpu.faultOffset(), 0x0030);
    cpu.setTrap(0x77, [](Cpu &c) { c.setAx(1); });
    cpu.clearTrap(0x77);
    EXPECT_EQ(cpu.run(100), StopReason::unknownOpcode);
    EXPECT_THROW(cpu.setTrap(Cpu::nestedReturnTrap, [](Cpu &) {}), std::invalid_argument);
}

TEST(HostTraps, RequestedStopEndsTheRunWhichCanContinue) {
    Cpu cpu;
    farStub(cpu, 0x0010, 7);
    prepare(cpu, concat({callRom(0x0010), {0x40, 0xF4}}));
    cpu.setTrap(7, [](Cpu &c) { c.requestStop(StopReason::trapStop); });
    ASSERT_EQ(cpu.run(100), StopReason::trapStop);
    EXPECT_EQ(cpu.cs(), romSegment);
    EXPECT_EQ(cpu.ip(), 0x0012);
    ASSERT_EQ(cpu.run(100), StopReason::halted);
    EXPECT_EQ(cpu.ax(), 1);
}

TEST(HostTraps, StopOutsideARunIsIgnored) {
    Cpu cpu;
    prepare(cpu, {0x40, 0xF4});
    cpu.requestStop(StopReason::programEnd);
    cpu.abandonRun();
    ASSERT_EQ(cpu.run(100), StopReason::halted);
    EXPECT_EQ(cpu.ax(), 1);
}

// A handler sees the exact count of the instructions before its trap, wherever the slice began:
// the run goes in budgets of every size, and a slice ends at the INT's trap between the two far
// calls and at the handler's own nested call.
class TrapCounts : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(TrapCounts, AreExactInsideTheSlice) {
    Cpu cpu;
    farStub(cpu, 0x0010, 5);
    setVector(cpu, 0x21, romSegment, 0x0020);
    put(cpu, romSegment, 0x0020, {0xF1, 0x21, 0xCF}); // trap 21h, IRET
    put(cpu, romSegment, 0x0030, {0x26, 0xF1, 0x06, 0xCB}); // a prefixed trap 6, RETF
    put(cpu, codeSegment, 0x0200, {0x90, 0xCB});            // NOP, RETF
    // 0: NOP, 1: NOP, 2: CALL FAR trap 5 (3: trap, 4: RETF), 5: INC AX, 6: INT 21h (7: trap,
    // 8: IRET), 9: NOP, 10: CALL FAR trap 5 (11, 12), 13: CALL FAR prefixed trap 6 (14, 15),
    // 16: HLT; the nested run adds three (NOP, RETF and the trap it returns to) before 13.
    prepare(cpu, concat({{0x90, 0x90}, callRom(0x0010), {0x40, 0xCD, 0x21, 0x90}, callRom(0x0010),
                         callRom(0x0030), {0xF4}}));
    std::vector<std::uint64_t> seen;
    cpu.setTrap(5, [&](Cpu &c) {
        seen.push_back(c.trapInstructionCount());
        if (seen.size() == 3) { // the second trap 5: a nested run does not change it
            EXPECT_EQ(c.callFar(codeSegment, 0x0200, 100), StopReason::returned);
            seen.push_back(c.trapInstructionCount());
        }
    });
    cpu.setTrap(6, [&](Cpu &c) { seen.push_back(c.trapInstructionCount()); });
    cpu.setTrap(0x21, [&](Cpu &c) { seen.push_back(c.trapInstructionCount()); });
    StopReason reason = StopReason::budgetExhausted;
    for (int runs = 0; reason == StopReason::budgetExhausted && runs < 100; ++runs)
        reason = cpu.run(GetParam());
    ASSERT_EQ(reason, StopReason::halted);
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{3, 7, 11, 11, 14 + 3}));
    EXPECT_EQ(cpu.instructionCount(), 17u + 3u);
}

// A trap whose handler only touches registers and memory leaves the chain running: here it
// returns for its caller (CS:IP and SP set by the handler, the stub has no RETF) and the counts
// stay exact.
TEST_P(TrapCounts, StayExactWhenTheChainGoesOnAfterTheTrap) {
    Cpu cpu;
    put(cpu, romSegment, 0x0040, {0xF1, 0x08}); // trap 8 and nothing after it
    put(cpu, codeSegment, 0x0300, {0xEA, 0x40, 0x00, 0x00, 0xF0}); // JMP FAR F000:0040
    // 0: MOV CX,3; loop: 1: CALL 0300h (2: JMP FAR, 3: trap), 4: INC AX, 5: LOOP; ...; HLT
    prepare(cpu, {0xB9, 0x03, 0x00, 0xE8, 0xFA, 0x01, 0x40, 0xE2, 0xFA, 0xF4});
    std::vector<std::uint64_t> seen;
    cpu.setTrap(
        8,
        [&](Cpu &c) {
            seen.push_back(c.trapInstructionCount());
            c.jump(codeSegment, c.memory().readWord(c.ss(), c.sp()));
            c.setSp(static_cast<std::uint16_t>(c.sp() + 2));
        },
        TrapHandling::registersAndMemoryOnly);
    StopReason reason = StopReason::budgetExhausted;
    for (int runs = 0; reason == StopReason::budgetExhausted && runs < 100; ++runs)
        reason = cpu.run(GetParam());
    ASSERT_EQ(reason, StopReason::halted);
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{3, 8, 13}));
    EXPECT_EQ(cpu.ax(), 3);
    EXPECT_EQ(cpu.sp(), stackStart);
    EXPECT_EQ(cpu.instructionCount(), 17u);
}

INSTANTIATE_TEST_SUITE_P(Budgets, TrapCounts, ::testing::Values(1000, 1, 2, 3, 4, 7));

// Outside the ROM, F1h is a trap only at the window's address: elsewhere, and once the window
// is closed, it is the LOCK prefix of the next instruction (here F1h 40h is LOCK INC AX).
TEST(HostTraps, TheTrapWindowMakesF1hATrapInsideItOnly) {
    Cpu cpu;
    prepare(cpu, {0xF1, 0x40, 0xF1, 0x40, 0xF4});
    cpu.setTrapWindow(Memory::linear(codeSegment, codeOffset), 1, 0x40);
    int calls = 0;
    cpu.setTrap(0x40, [&](Cpu &c) {
        ++calls;
        EXPECT_EQ(c.ip(), codeOffset + 2);
        EXPECT_EQ(c.trapInstructionCount(), 0u);
    });
    ASSERT_EQ(cpu.run(100), StopReason::halted);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(cpu.ax(), 1) << "the second F1h is a LOCK prefix";

    cpu.setTrapWindow(0, 0, 0x40);
    cpu.jump(codeSegment, codeOffset);
    ASSERT_EQ(cpu.run(100), StopReason::halted);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(cpu.ax(), 3);
}

// Inside the window only the window's own trap is a trap: a program that writes another
// number there (a service's, the debugger's) gets the LOCK prefix, with or without a prefix
// before it.
TEST(HostTraps, TheTrapWindowHonoursOnlyItsOwnTrap) {
    for (const std::vector<std::uint8_t>& code : {std::vector<std::uint8_t>{0xF1, 0x40, 0xF4},
                                                  std::vector<std::uint8_t>{0x2E, 0xF1, 0x40, 0xF4}}) {
        Cpu cpu;
        prepare(cpu, code);
        const std::uint16_t trapAt = static_cast<std::uint16_t>(codeOffset + (code[0] == 0x2E ? 1 : 0));
        cpu.setTrapWindow(Memory::linear(codeSegment, trapAt), 1, 0x41);
        int calls = 0;
        cpu.setTrap(0x40, [&](Cpu &) { ++calls; });
        ASSERT_EQ(cpu.run(100), StopReason::halted);
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(cpu.ax(), 1) << "F1h 40h ran as LOCK INC AX";
    }
}

TEST(HostTraps, NestedCallRunsEmulatedCodeAndComesBack) {
    Cpu cpu;
    farStub(cpu, 0x0010, 9);
    prepare(cpu, concat({callRom(0x0010), {0x42, 0xF4}}));     // CALL trap 9; INC DX; HLT
    put(cpu, codeSegment, 0x0200, {0xB8, 0x07, 0x00, 0xCB});   // MOV AX,7; RETF
    StopReason nested = StopReason::trapStop;
    cpu.setTrap(9, [&](Cpu &c) {
        const std::uint16_t sp = c.sp();
        nested = c.callFar(codeSegment, 0x0200, 1000);
        EXPECT_EQ(c.sp(), sp);
        EXPECT_EQ(c.cs(), romSegment);
        EXPECT_EQ(c.ip(), 0x0012);
        c.setBx(static_cast<std::uint16_t>(c.ax() * 2));
    });
    ASSERT_EQ(cpu.run(100), StopReason::halted);
    EXPECT_EQ(nested, StopReason::returned);
    EXPECT_EQ(cpu.bx(), 14);
    EXPECT_EQ(cpu.dx(), 1);
    EXPECT_EQ(cpu.sp(), stackStart);
    EXPECT_EQ(cpu.nestingDepth(), 0);
}

TEST(HostTraps, NestedCallsNestAndStopsStayInTheirLevel) {
    Cpu cpu;
    farStub(cpu, 0x0010, 1);
    farStub(cpu, 0x0020, 2);
    farStub(cpu, 0x0030, 3);
    prepare(cpu, concat({callRom(0x0010), {0xF4}}));
    put(cpu, codeSegment, 0x0200, concat({callRom(0x0020), {0x41, 0xCB}})); // trap 2; INC CX; RETF
    put(cpu, codeSegment, 0x0300, concat({callRom(0x0030), {0x43, 0xCB}})); // trap 3; INC BX; RETF
    std::vector<int> depths;
    StopReason level1 = StopReason::abandoned, level2 = StopReason::abandoned;
    cpu.setTrap(1, [&](Cpu &c) {
        depths.push_back(c.nestingDepth());
        level1 = c.callFar(codeSegment, 0x0200, 1000);
    });
    cpu.setTrap(2, [&](Cpu &c) {
        depths.push_back(c.nestingDepth());
        const std::uint16_t sp = c.sp();
        level2 = c.callFar(codeSegment, 0x0300, 1000);
        c.setSp(sp); // the stopped code left its return addresses behind
    });
    cpu.setTrap(3, [&](Cpu &c) {
        depths.push_back(c.nestingDepth());
        c.requestStop(StopReason::programEnd); // ends only the innermost nested run
    });
    ASSERT_EQ(cpu.run(100), StopReason::halted);
    EXPECT_EQ(depths, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(level2, StopReason::programEnd);
    EXPECT_EQ(level1, StopReason::returned);
    EXPECT_EQ(cpu.bx(), 0) << "the stopped level did not go on";
    EXPECT_EQ(cpu.cx(), 1);
}

TEST(HostTraps, AbandonFromANestedRunEndsEveryLevel) {
    Cpu cpu;
    farStub(cpu, 0x0010, 1);
    farStub(cpu, 0x0020, 2);
    prepare(cpu, concat({callRom(0x0010), {0x42, 0xF4}}));              // trap 1; INC DX; HLT
    put(cpu, codeSegment, 0x0200, concat({callRom(0x0020), {0x41, 0xCB}})); // trap 2; INC CX; RETF
    StopReason seenByHandler = StopReason::returned;
    StopReason secondCall = StopReason::returned;
    cpu.setTrap(1, [&](Cpu &c) {
        seenByHandler = c.callFar(codeSegment, 0x0200, 1000);
        EXPECT_TRUE(c.abandoning());
        secondCall = c.callFar(codeSegment, 0x0200, 1000); // refused while abandoning
    });
    cpu.setTrap(2, [](Cpu &c) { c.abandonRun(StopReason::abandoned); });
    ASSERT_EQ(cpu.run(1000), StopReason::abandoned);
    EXPECT_EQ(seenByHandler, StopReason::abandoned);
    EXPECT_EQ(secondCall, StopReason::abandoned);
    EXPECT_EQ(cpu.cx(), 0);
    EXPECT_EQ(cpu.dx(), 0);
    EXPECT_FALSE(cpu.abandoning());
    EXPECT_EQ(cpu.nestingDepth(), 0);

    prepare(cpu, {0x40, 0xF4}); // the machine runs again afterwards
    ASSERT_EQ(cpu.run(100), StopReason::halted);
    EXPECT_EQ(cpu.ax(), 1);
}

TEST(HostTraps, AbandonKeepsTheReasonGiven) {
    Cpu cpu;
    farStub(cpu, 0x0010, 1);
    prepare(cpu, concat({callRom(0x0010), {0xF4}}));
    cpu.setTrap(1, [](Cpu &c) {
        c.abandonRun(StopReason::programEnd);
        c.abandonRun(StopReason::abandoned); // the first reason stays
    });
    EXPECT_EQ(cpu.run(100), StopReason::programEnd);
}

TEST(HostTraps, NestedRunHasItsOwnBudget) {
    Cpu cpu;
    farStub(cpu, 0x0010, 1);
    prepare(cpu, concat({callRom(0x0010), {0x42, 0xF4}}));
    put(cpu, codeSegment, 0x0200, {0x40, 0xEB, 0xFD}); // INC AX; JMP back: never returns
    StopReason nested = StopReason::returned;
    cpu.setTrap(1, [&](Cpu &c) {
        const std::uint16_t sp = c.sp();
        nested = c.callFar(codeSegment, 0x0200, 10);
        c.setSp(sp);
    });
    ASSERT_EQ(cpu.run(100), StopReason::halted);
    EXPECT_EQ(nested, StopReason::budgetExhausted);
    EXPECT_EQ(cpu.ax(), 5);
    EXPECT_EQ(cpu.dx(), 1);
}

TEST(HostTraps, ReturnStubOutsideANestedCallIsAnUnknownOpcode) {
    Cpu cpu;
    cpu.setNestedReturnStub(0xF000, 0xFF00);
    prepare(cpu, {0xEA, 0x00, 0xFF, 0x00, 0xF0});
    EXPECT_EQ(cpu.run(100), StopReason::unknownOpcode);
    EXPECT_EQ(cpu.faultOffset(), 0xFF00);
    EXPECT_THROW(cpu.setNestedReturnStub(0x1000, 0), std::invalid_argument);
}

TEST(HostTraps, RunawayNestingIsAbandoned) {
    Cpu cpu;
    farStub(cpu, 0x0010, 1);
    prepare(cpu, concat({callRom(0x0010), {0xF4}}));
    int deepest = 0;
    cpu.setTrap(1, [&](Cpu &c) {
        deepest = std::max(deepest, c.nestingDepth());
        c.callFar(codeSegment, 0x0100, 1000); // calls this trap again
    });
    EXPECT_EQ(cpu.run(1000), StopReason::abandoned);
    EXPECT_EQ(deepest, Cpu::maximumNesting);
    EXPECT_EQ(cpu.nestingDepth(), 0);
}

TEST(HostTraps, ExceptionFromAHandlerLeavesTheMachineUsable) {
    Cpu cpu;
    farStub(cpu, 0x0010, 1);
    farStub(cpu, 0x0020, 2);
    prepare(cpu, concat({callRom(0x0010), {0xF4}}));
    put(cpu, codeSegment, 0x0200, concat({callRom(0x0020), {0xCB}}));
    cpu.setTrap(1, [](Cpu &c) { c.callFar(codeSegment, 0x0200, 1000); });
    cpu.setTrap(2, [](Cpu &) { throw std::runtime_error("host failure"); });
    EXPECT_THROW(cpu.run(1000), std::runtime_error);
    EXPECT_EQ(cpu.nestingDepth(), 0);
    prepare(cpu, {0x40, 0xF4});
    ASSERT_EQ(cpu.run(100), StopReason::halted);
    EXPECT_EQ(cpu.ax(), 1);
}

} // namespace
} // namespace marlune::pc::test
