// The assembled run-time block: its length, hook slots, entry vector, and the constant data
// that other programs rely on (messages in order, colour and tone tables).
#include "runtime/RuntimeBlock.h"

#include <gtest/gtest.h>

#include <string>

namespace marlune::runtime {
namespace {

// Checks the assembled block byte by byte against its named labels, without running it. target()
// finds where a three-byte near call or jump leads: the signed word after the opcode counts from
// the next instruction, so a jump at 12h with the word 0100h leads to 12h + 3 + 100h = 115h. The
// tests use it to follow each vector entry to its routine. The rest compare stored messages,
// tables and spare bytes with literal values, because programs outside the block depend on these
// places and contents.
std::uint16_t target(std::span<const std::uint8_t, runtimeLength> block, std::uint16_t at) {
    return static_cast<std::uint16_t>(at + 3 + (block[at + 1] | block[at + 2] << 8));
}

TEST(RuntimeBlock, FrontIsHookSlotsAndVector) {
    const auto block = runtimeBlock();
    // C3h is a near return, so a hook slot that nobody has patched does nothing.
    for (std::uint16_t at = 0; at < vectorStart; ++at) EXPECT_EQ(block[at], 0xC3) << at;
    const auto flush = runtimeLabelOffset("flushOutput");
    ASSERT_TRUE(flush);
    // E9h is a jump, so the flush routine returns straight to whoever called entry 0.
    EXPECT_EQ(block[0x12], 0xE9);
    EXPECT_EQ(target(block, 0x12), *flush);
    // E8h is a call: after the flush, control comes back to 18h and the far return there leaves
    // the block.
    EXPECT_EQ(block[0x15], 0xE8);
    EXPECT_EQ(target(block, 0x15), *flush);
    EXPECT_EQ(block[0x18], 0xCB); // entry 1 returns into entry 2's far return
    EXPECT_EQ(block[0x19], 0x90);
    EXPECT_EQ(block[0x1A], 0x90);
}

TEST(RuntimeBlock, EveryEntryJumpsToItsNamedRoutine) {
    const char* names[entryCount] = {
        "flushOutput", "rtFlushFar", "rtFarReturn", "rtGe", "rtLt", "rtLe", "rtWriteChar",
        "rtWriteString", "rtWriteBoolean", "rtEq", "rtWriteInteger", "rtStrCopy", "rtReadChar",
        "rtReadString", "rtReadInteger", "rtError", "rtReadLineEnd", "rtStrEq", "rtStrNe",
        "rtStrGt", "rtStrGe", "rtStrLt", "rtStrLe", "rtCharTemp", "rtAssign", "rtReset",
        "rtRewrite", "rtEof", "rtEoln", "rtClose", "rtFill", "rtWriteLineEnd", "rtNe", "rtGt",
        "rtDraw", "rtOdd", "rtKeyPressed", "rtInkey", "rtLength", "rtPos", "rtSetMode",
        "rtPalette", "rtBackground", "rtTextType", "rtTextColor", "rtTextBackground", "rtCls",
        "rtCursor", "rtConcat", "rtCopy", "rtDelete", "rtInsert", "rtTone", "rtIn",
        "rtStoreChar"};
    const auto block = runtimeBlock();
    // Starts at 3 because the first three entries have their own shapes, checked in the test
    // above. The names must stay in the order of the vector, three bytes to an entry.
    for (std::uint16_t entry = 3; entry < entryCount; ++entry) {
        const auto at = static_cast<std::uint16_t>(vectorStart + 3 * entry);
        const auto routine = runtimeLabelOffset(names[entry]);
        ASSERT_TRUE(routine) << names[entry];
        EXPECT_EQ(block[at], 0xE9) << names[entry];
        EXPECT_EQ(target(block, at), *routine) << names[entry];
        EXPECT_GE(*routine, routinesStart) << names[entry];
    }
}

TEST(RuntimeBlock, MessagesAreStoredInOrder) {
    const auto block = runtimeBlock();
    const auto start = runtimeLabelOffset("messageLineEnd");
    ASSERT_TRUE(start);
    // Comparing the texts as one string also pins their order, their numbers and each closing '$',
    // so a text added or changed in the middle fails as well.
    const std::string expected =
        "\r\n$error on line #$message 0$1:file not open$2:file not open for output$"
        "3:file not open for input$4:disk full$5:directory full$6:ASSIGN on open file$"
        "7:0-length filename$8:read past end of file$9:read integer too large$10:not used$"
        "11:div by 0$12:string length error$13:index out of range$14:case index out of range$"
        "15: $";
    ASSERT_LE(*start + expected.size(), block.size());
    EXPECT_EQ(std::string(block.begin() + *start, block.begin() + *start + expected.size()), expected);
}

TEST(RuntimeBlock, ColourAndToneTables) {
    const auto block = runtimeBlock();
    const auto colours = runtimeLabelOffset("colourTable");
    const auto tones = runtimeLabelOffset("toneTable");
    ASSERT_TRUE(colours && tones);
    // The table swaps bits 0 and 2, because the PC counts blue as 1 and red as 4 while ANSI counts
    // them the other way round: 1 becomes 4, 3 becomes 6, and 2 and 5 stay.
    const std::uint8_t ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(block[*colours + i], ansi[i]);
    // Divisors of the 1.193 MHz timer clock, low byte first in memory. Note 0 has 0010h, about 75
    // kHz and far above hearing, so it serves as a rest.
    const std::uint16_t divisors[16] = {0x0010, 0x1400, 0x11E0, 0x1000, 0x0F00, 0x0D60, 0x0BE0, 0x0A80,
                                        0x0A00, 0x08F0, 0x0800, 0x0780, 0x06B0, 0x05F0, 0x0540, 0x0500};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(block[*tones + 2 * i] | block[*tones + 2 * i + 1] << 8, divisors[i]) << "note " << i;
}

TEST(RuntimeBlock, SpareBytesArePaddingAtTheEnd) {
    const auto block = runtimeBlock();
    const auto spare = runtimeSpareBytes();
    // Checked first because the loop subtracts the spare count from the block's length.
    EXPECT_LT(spare, runtimeLength - routinesStart);
    for (std::size_t at = runtimeLength - spare; at < runtimeLength; ++at) EXPECT_EQ(block[at], 0) << at;
}

} // namespace
} // namespace marlune::runtime
