// PC key words of typed characters and Ctrl/Alt keys.
#include "term/Keys.h"

#include <gtest/gtest.h>

namespace marlune::term {
namespace {

// A key word holds the scan code in its high byte and the character in its low byte: 'a' is scan
// 0x1E with 0x61, and 'A' keeps scan 0x1E because it is the same key with Shift.
TEST(Keys, CharactersCarryTheScanCodeOfTheirKey) {
    struct Case {
        std::uint8_t ascii;
        KeyWord expected;
    };
    // 0x0A shares scan 0x1C with Enter, 0x03 and 0x1A take the scans of C and Z, and 0x82 and 0xFF
    // get scan 0.
    const Case cases[] = {
        {'a', 0x1E61},  {'A', 0x1E41},  {'z', 0x2C7A},  {'1', 0x0231},  {'!', 0x0221},
        {'0', 0x0B30},  {' ', 0x3920},  {';', 0x273B},  {'~', 0x297E},  {'{', 0x1A7B},
        {'/', 0x352F},  {'=', 0x0D3D},  {'\r', 0x1C0D}, {'\t', 0x0F09}, {0x08, 0x0E08},
        {0x1B, 0x011B}, {0x7F, 0x0E7F}, {0x0A, 0x1C0A}, {0x03, 0x2E03}, {0x1A, 0x2C1A},
        {0x82, 0x0082}, {0xFF, 0x00FF},
    };
    for (const Case& entry : cases)
        EXPECT_EQ(characterKey(entry.ascii), entry.expected) << int(entry.ascii);
}

TEST(Keys, CtrlAndAltKeys) {
    // Letter case is ignored, and 0 means that no key word exists.
    EXPECT_EQ(ctrlKey('c'), 0x2E03);
    EXPECT_EQ(ctrlKey('Z'), 0x2C1A);
    EXPECT_EQ(ctrlKey('1'), 0);
    EXPECT_EQ(altKey('x'), 0x2D00);
    EXPECT_EQ(altKey('Q'), 0x1000);
    EXPECT_EQ(altKey('1'), 0x7800);
    EXPECT_EQ(altKey('0'), 0x8100);
    EXPECT_EQ(altKey('.'), 0);
}

TEST(Keys, FunctionKeyFamilies) {
    // Numbers start at 1, so f(10) is 0x3B + 9 = 0x44.
    EXPECT_EQ(key::f(1), 0x3B00);
    EXPECT_EQ(key::f(10), 0x4400);
    EXPECT_EQ(key::shiftF(2), 0x5500);
    EXPECT_EQ(key::ctrlF(3), 0x6000);
    EXPECT_EQ(key::altF(10), 0x7100);
    EXPECT_EQ(scanOf(key::ctrlPageUp), 0x84);
    EXPECT_EQ(asciiOf(key::ctrlEnter), 0x0A);
}

} // namespace
} // namespace marlune::term
