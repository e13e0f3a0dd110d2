// Memory addressing: wrap-around at 1 MiB and inside a segment, regions and bulk copies.
#include "CpuFixture.h"

#include <stdexcept>

namespace marlune::pc::test {
namespace {

// Checks that Memory wraps addresses at two different borders: linear ones at 1 MiB, and words
// given as segment and offset at the end of their 64 KiB segment. Most tests call Memory directly.
// The last two run a few bytes of machine code on a Cpu, so data access and instruction fetch must
// obey the same rules.
TEST(Memory, LinearAddressesWrapAtOneMebibyte) {
    Memory memory;
    EXPECT_EQ(Memory::linear(0xFFFF, 0x0010), 0u);
    EXPECT_EQ(Memory::linear(0xFFFF, 0xFFFF), 0xFFEFu);
    EXPECT_EQ(Memory::linear(0xB800, 0x0002), 0xB8002u);
    memory.writeWord(0xFFFFFu, 0xBEEF);
    EXPECT_EQ(memory.readByte(0xFFFFFu), 0xEF);
    EXPECT_EQ(memory.readByte(0u), 0xBE);
    EXPECT_EQ(memory.readWord(0xFFFFFu), 0xBEEF);
    memory.writeByte(0x100005u, 0x11);
    EXPECT_EQ(memory.readByte(5u), 0x11);
}

TEST(Memory, WordAtOffsetFfffWrapsInsideTheSegment) {
    Memory memory;
    // The low byte lands at linear 2FFFFh. The high byte goes back to offset 0, linear 20000h, and
    // not on to 30000h.
    memory.writeWord(0x2000, 0xFFFF, 0x1234);
    EXPECT_EQ(memory.readByte(0x2000, 0xFFFF), 0x34);
    EXPECT_EQ(memory.readByte(0x2000, 0x0000), 0x12);
    EXPECT_EQ(memory.readByte(0x3000, 0x0000 - 1 + 1), 0x00) << "no spill into the next 64 KiB";
    EXPECT_EQ(memory.readWord(0x2000, 0xFFFF), 0x1234);
}

TEST(Memory, RegionsLieInsideTheMemory) {
    Memory memory;
    auto display = memory.region(0xB8000, 0x4000);
    display[1] = 0x07;
    EXPECT_EQ(memory.readByte(0xB800, 0x0001), 0x07);
    EXPECT_EQ(memory.region(0xFFFF0, 0x10).size(), 0x10u);
    // A region is one contiguous view, so it cannot wrap: FFFF0h + 11h ends one byte past 1 MiB
    // and throws.
    EXPECT_THROW(memory.region(0xFFFF0, 0x11), std::out_of_range);
    EXPECT_THROW(memory.region(0x100001, 0), std::out_of_range);
}

TEST(Memory, LoadAndCopyOutWrap) {
    Memory memory;
    const std::vector<std::uint8_t> bytes{1, 2, 3, 4};
    // Bytes 1 and 2 fill FFFFEh and FFFFFh; 3 and 4 continue at 0 and 1.
    memory.load(0xFFFFE, bytes);
    EXPECT_EQ(memory.readByte(0xFFFFEu), 1);
    EXPECT_EQ(memory.readByte(1u), 4);
    std::vector<std::uint8_t> back(4);
    memory.copyOut(0xFFFFE, back);
    EXPECT_EQ(back, bytes);
    memory.clear();
    EXPECT_EQ(memory.readByte(1u), 0);
}

TEST(Memory, ProcessorAddressesWrapLikeAnEightyEightySix) {
    Cpu cpu;
    prepare(cpu, {0xA1, 0x10, 0x00, 0xF4}); // MOV AX,[0010] with DS = FFFFh reads linear 0
    cpu.setSegment(Segment::ds, 0xFFFF);
    cpu.memory().writeWord(0u, 0x5A5A);
    ASSERT_EQ(cpu.run(10), StopReason::halted);
    EXPECT_EQ(cpu.ax(), 0x5A5A);
}

TEST(Memory, InstructionFetchWrapsInsideTheCodeSegment) {
    Cpu cpu;
    cpu.memory().writeByte(0x1000, 0xFFFF, 0xB8); // MOV AX,imm16 with its immediate at 0000h
    cpu.memory().writeByte(0x1000, 0x0000, 0x34);
    cpu.memory().writeByte(0x1000, 0x0001, 0x12);
    cpu.memory().writeByte(0x1000, 0x0002, 0xF4);
    // The four bytes take IP from FFFFh through 0 to 3.
    cpu.jump(0x1000, 0xFFFF);
    ASSERT_EQ(cpu.run(10), StopReason::halted);
    EXPECT_EQ(cpu.ax(), 0x1234);
    EXPECT_EQ(cpu.ip(), 0x0003);
}

} // namespace
} // namespace marlune::pc::test
