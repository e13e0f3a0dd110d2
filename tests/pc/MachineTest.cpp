// The Machine as the debugger uses it: code loaded into a segment of its own, far-called as the
// outermost run, hook stubs that far-call host routines, nested runs and abandoning a run.
#include "TestSupport.h"

#include "term/Keys.h"

namespace marlune::pc {
namespace {

constexpr std::uint16_t programSegment = 0x2000;
constexpr std::uint8_t hookTrap = Machine::firstUserTrap;

// call far F000:hook / mov ax,1234h / retf / nested: mov ax,0099h / retf
std::vector<std::uint8_t> hookedProgram() {
    const std::uint16_t stub = Machine::farStubOffset(hookTrap);
    return {0x9A, static_cast<std::uint8_t>(stub & 0xFF), static_cast<std::uint8_t>(stub >> 8), 0x00, 0xF0,
            0xB8, 0x34, 0x12, 0xCB, 0xB8, 0x99, 0x00, 0xCB};
}

class MachineTest : public ::testing::Test {
protected:
    MachineTest() : machine(folder.path()) {
        machine.buildProgramSegmentPrefix(programSegment, {});
        machine.loadAt(programSegment, 0x100, hookedProgram());
        Cpu& cpu = machine.cpu();
        cpu.setSegment(Segment::ss, programSegment);
        cpu.setSp(0xFFFE);
        cpu.setSegment(Segment::ds, programSegment);
        cpu.setSegment(Segment::es, programSegment);
    }
    test::TemporaryFolder folder;
    Machine machine;
};

TEST_F(MachineTest, AHookFarCallsBackIntoTheProgramAndTheCallReturns) {
    int hooks = 0;
    StopReason nested = StopReason::abandoned;
    machine.setFarTrap(hookTrap, [&](Cpu& cpu) {
        ++hooks;
        nested = cpu.callFar(programSegment, 0x109, 1000);
        cpu.setBx(cpu.ax());
    });
    RunResult result = machine.callProgram(programSegment, 0x100, 100000);
    ASSERT_EQ(result.outcome, RunOutcome::returned) << result.message;
    EXPECT_EQ(result.returnValue, 0x1234);
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(nested, StopReason::returned);
    EXPECT_EQ(machine.cpu().bx(), 0x0099);
    EXPECT_EQ(machine.cpu().sp(), 0xFFFE); // the stack is as before the call
}

TEST_F(MachineTest, AHookCanAbandonTheWholeRun) {
    machine.setFarTrap(hookTrap, [](Cpu& cpu) { cpu.abandonRun(); });
    RunResult result = machine.callProgram(programSegment, 0x100, 100000);
    EXPECT_EQ(result.outcome, RunOutcome::abandoned);
    EXPECT_NE(machine.cpu().ax(), 0x1234); // the program did not go on
}

TEST_F(MachineTest, ABreakHandlerOfTheHostSeesCtrlBreak) {
    int breaks = 0;
    machine.setInterruptTrap(0x23, Machine::firstUserTrap + 1, [&](Cpu&) { ++breaks; });
    machine.pushKey(term::key::ctrlBreak);
    EXPECT_EQ(machine.waitingKey(), std::optional<std::uint16_t>(0x0000));
    // mov ah,0Bh / int 21h: DOS looks for Ctrl-Break, calls INT 23h, then makes the call again.
    test::runSnippet(machine, {0xB4, 0x0B, 0xCD, 0x21}, {});
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(machine.exitCode(), 0); // the host's handler returned: the program went on
    EXPECT_FALSE(machine.waitingKey().has_value());
}

TEST_F(MachineTest, TwoMachinesKeepTheirOwnState) {
    Machine other(folder.path());
    other.video().setMode(4);
    other.setHandoffBytes({0xAC, 0xDC, 7});
    EXPECT_EQ(machine.videoMode(), 3);
    EXPECT_EQ(machine.handoffBytes()[2], 0);
    EXPECT_EQ(other.handoffBytes()[2], 7);
    EXPECT_EQ(other.memory().readByte(0x4F0), 0xAC);
}

TEST(MachineRom, EveryVectorLeadsSomewhereSafe) {
    test::TemporaryFolder folder;
    Machine machine(folder.path());
    EXPECT_EQ(machine.memory().readByte(modelByteAddress), modelByte);
    // INT n for every n without a service returns at once; the program then ends normally.
    for (unsigned vector = 0; vector < 256; ++vector) {
        if (vector == 0x00 || vector == 0x16 || vector == 0x1D || vector == 0x1F) {
            continue; // a divide error, a wait for a key, and two vectors that point at tables
        }
        test::Registers out = test::runSnippet(machine, {0xCD, static_cast<std::uint8_t>(vector)}, {});
        (void)out;
        ASSERT_TRUE(machine.ended()) << "INT " << std::hex << vector;
    }
}

} // namespace
} // namespace marlune::pc
