// The built-in font: every character has a glyph of its own, letters keep their spacing, line
// characters join their neighbours, and pictures of text screens are drawn with it.
#include "TestSupport.h"

#include "pc/Png.h"

#include <algorithm>
#include <set>

namespace marlune::pc {
namespace {

std::array<std::uint8_t, 8> glyph(int character) {
    const std::uint8_t* rows = fontGlyph(static_cast<std::uint8_t>(character));
    return {rows[0], rows[1], rows[2], rows[3], rows[4], rows[5], rows[6], rows[7]};
}

bool blank(const std::array<std::uint8_t, 8>& rows) {
    return std::all_of(rows.begin(), rows.end(), [](std::uint8_t row) { return row == 0; });
}

TEST(Font, EveryCharacterHasAGlyphOfItsOwn) {
    const std::array<std::uint8_t, 8> hollowBox = {0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00};
    std::set<std::array<std::uint8_t, 8>> seen;
    for (int character = 0; character < 256; ++character) {
        const auto rows = glyph(character);
        if (character == 0x00 || character == 0x20 || character == 0xFF) {
            EXPECT_TRUE(blank(rows)) << "character " << character << " is a blank";
            continue;
        }
        EXPECT_FALSE(blank(rows)) << "character " << character << " has no glyph";
        EXPECT_NE(rows, hollowBox) << "character " << character << " is a stand-in box";
        // Distinct glyphs are also what lets a graphics screen be read back character by character.
        EXPECT_TRUE(seen.insert(rows).second) << "character " << character << " looks like another one";
    }
}

TEST(Font, LettersDigitsAndPunctuationKeepTheLastColumnFree) {
    for (int character = 0x21; character < 0x7F; ++character) {
        if (character == '_') {
            continue; // the underscore runs on under its neighbours
        }
        for (std::uint8_t row : glyph(character)) {
            EXPECT_EQ(row & 0x01, 0) << "character " << character << " touches its right neighbour";
        }
    }
}

TEST(Font, LineCharactersMeetTheirNeighboursAtTheSamePixels) {
    // Every edge of a line character is empty, a single line (column or row 3) or a double line
    // (2 and 4): so any two that are meant to join, do.
    auto columnBits = [](const std::array<std::uint8_t, 8>& rows, int column) {
        std::uint8_t bits = 0;
        for (int row = 0; row < 8; ++row) {
            if ((rows[static_cast<std::size_t>(row)] & (0x80 >> column)) != 0) {
                bits = static_cast<std::uint8_t>(bits | (0x80 >> row));
            }
        }
        return bits;
    };
    const std::set<std::uint8_t> edges = {0x00, 0x10, 0x28};
    for (int character = 0xB3; character <= 0xDA; ++character) {
        const auto rows = glyph(character);
        for (std::uint8_t edge : {rows[0], rows[7], columnBits(rows, 0), columnBits(rows, 7)}) {
            EXPECT_TRUE(edges.count(edge) == 1) << "character " << character << " has an edge " << int(edge);
        }
    }
    // The edges say what the character is: ┼ single all round, ╬ double, ╤ double across and
    // single down, ╒ single down and double to the right.
    struct Case {
        int character;
        std::uint8_t top, bottom, left, right;
    };
    for (const Case& test : {Case{0xC5, 0x10, 0x10, 0x10, 0x10}, Case{0xCE, 0x28, 0x28, 0x28, 0x28},
                             Case{0xD1, 0x00, 0x10, 0x28, 0x28}, Case{0xD5, 0x00, 0x10, 0x00, 0x28},
                             Case{0xBA, 0x28, 0x28, 0x00, 0x00}, Case{0xC4, 0x00, 0x00, 0x10, 0x10}}) {
        const auto rows = glyph(test.character);
        EXPECT_EQ(rows[0], test.top) << test.character;
        EXPECT_EQ(rows[7], test.bottom) << test.character;
        EXPECT_EQ(columnBits(rows, 0), test.left) << test.character;
        EXPECT_EQ(columnBits(rows, 7), test.right) << test.character;
    }
}

TEST(Font, TextScreenPicturesAreDrawnWithTheFont) {
    test::TemporaryFolder folder;
    Machine machine(folder.path());
    // A double frame around "Hé" in the top left corner, white on blue.
    const std::string rows[3] = {"\xC9\xCD\xCD\xBB", "\xBAH\x82\xBA", "\xC8\xCD\xCD\xBC"};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            const std::uint32_t address = colourMemory + static_cast<std::uint32_t>((row * 80 + column) * 2);
            machine.memory().writeByte(address, static_cast<std::uint8_t>(rows[row][static_cast<std::size_t>(column)]));
            machine.memory().writeByte(address + 1, 0x1F);
        }
    }
    PixelPicture picture = machine.video().picture();
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(picture.height, 200);
    auto lit = [&picture](int x, int y) {
        const std::size_t index = static_cast<std::size_t>((y * picture.width + x) * 3);
        return picture.rgb[index] == 0xFF && picture.rgb[index + 1] == 0xFF && picture.rgb[index + 2] == 0xFF;
    };
    auto background = [&picture](int x, int y) {
        const std::size_t index = static_cast<std::size_t>((y * picture.width + x) * 3);
        return picture.rgb[index] == 0x00 && picture.rgb[index + 1] == 0x00 && picture.rgb[index + 2] == 0xAA;
    };
    for (int character : {0x48, 0x82}) { // H and é
        const int left = character == 0x48 ? 8 : 16;
        const auto expected = glyph(character);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const bool set = (expected[static_cast<std::size_t>(y)] & (0x80 >> x)) != 0;
                EXPECT_TRUE(set ? lit(left + x, 8 + y) : background(left + x, 8 + y))
                    << "character " << character << " at " << x << "," << y;
            }
        }
    }
    // The frame's double lines run unbroken from corner to corner: the top's outer line (pixel
    // row 2) from the left line's outer column (2) to the right one's (24 + 4), and the left
    // side's outer column from pixel row 2 down to the bottom's outer line (16 + 4).
    for (int x = 2; x <= 28; ++x) {
        EXPECT_TRUE(lit(x, 2)) << "top line at x " << x;
        EXPECT_TRUE(lit(x, 20)) << "bottom line at x " << x;
    }
    for (int y = 2; y <= 20; ++y) {
        EXPECT_TRUE(lit(2, y)) << "left line at y " << y;
        EXPECT_TRUE(lit(28, y)) << "right line at y " << y;
    }
    EXPECT_TRUE(background(1, 2)) << "nothing outside the corner";
    EXPECT_TRUE(background(3, 6)) << "the double line has its gap";
    EXPECT_TRUE(background(6, 6)) << "the inner lines leave the inside clear";
    std::string error;
    EXPECT_TRUE(writePng(folder.path() / "frame.png", picture, error)) << error;
}

} // namespace
} // namespace marlune::pc
