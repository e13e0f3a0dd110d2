// The ANSI console driver: sequences and teletype rules, checked in display memory.
#include "TestSupport.h"

namespace marlune::pc {
namespace {

// Sends text with escape sequences through the machine's console output and checks the result
// where a PC program would see it, in the character and attribute bytes of display memory and in
// the cursor position. The fixture builds a fresh machine for each test, but the table test runs
// its cases on one machine and so has to reset screen and attribute between them. The last tests
// follow the other ways out of the driver: replies that arrive as keys, and the captured copy of
// the bytes.
struct Cell {
    std::uint8_t character;
    std::uint8_t attribute;
};

class AnsiDriverTest : public ::testing::Test {
protected:
    // The folder is declared before the machine, so it exists when the machine takes its path and
    // is removed only after the machine is gone.
    AnsiDriverTest() : folder(), machine(folder.path()) {}
    void write(const std::string& text) {
        machine.consoleOutput(OutputStream::out,
                              std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    Cell cell(int row, int column) const {
        // A row has 80 cells of two bytes, the character first and its attribute after it. Row 4,
        // column 9 lies at (4 * 80 + 9) * 2 = 658 from the start.
        std::uint32_t address = colourMemory + static_cast<std::uint32_t>((row * 80 + column) * 2);
        return {machine.memory().readByte(address), machine.memory().readByte(address + 1)};
    }
    Video::Position cursor() const { return machine.video().cursor(0); }

    test::TemporaryFolder folder;
    Machine machine;
};

TEST_F(AnsiDriverTest, SequencesMoveTheCursorAndSetAttributes) {
    struct Case {
        const char* what;
        std::string text;
        int row, column;           // the cursor afterwards
        int checkRow, checkColumn; // a cell to look at
        Cell expected;
    };
    // Sequences count from 1 and the expected positions from 0. In the movement case, 10;10 is row
    // 9, column 9; up 2 and down 3 give row 10, forward 4 and back 1 give column 12. An attribute
    // holds the background in its high half: 0x17 is blue (1) behind the normal 7, 0x0A is green
    // (2) plus 8 for intensity, and 0x80 is the blink bit.
    const Case cases[] = {
        {"plain text", "ab", 0, 2, 0, 1, {'b', 0x07}},
        {"cursor position counts from 1", "\x1B[5;10Hx", 4, 10, 4, 9, {'x', 0x07}},
        {"H alone is home", "abc\x1B[Hz", 0, 1, 0, 0, {'z', 0x07}},
        {"f is the same as H", "\x1B[3;3fq", 2, 3, 2, 2, {'q', 0x07}},
        {"positions are clamped", "\x1B[99;99H", 24, 79, 0, 0, {' ', 0x07}},
        {"up, down, forward, back", "\x1B[10;10H\x1B[2A\x1B[3B\x1B[4C\x1B[D", 10, 12, 0, 0, {' ', 0x07}},
        {"foreground colour (ANSI red is PC 4)", "\x1B[31mr", 0, 1, 0, 0, {'r', 0x04}},
        {"background colour (ANSI blue is PC 1)", "\x1B[44mb", 0, 1, 0, 0, {'b', 0x17}},
        {"bold sets intensity", "\x1B[1;32mg", 0, 1, 0, 0, {'g', 0x0A}},
        {"blink", "\x1B[5mk", 0, 1, 0, 0, {'k', 0x87}},
        {"reverse", "\x1B[7mv", 0, 1, 0, 0, {'v', 0x70}},
        {"reset", "\x1B[31;44m\x1B[0mn", 0, 1, 0, 0, {'n', 0x07}},
        {"empty SGR resets", "\x1B[31m\x1B[mn", 0, 1, 0, 0, {'n', 0x07}},
        {"save and restore", "\x1B[4;4H\x1B[s\x1B[10;10H\x1B[u*", 3, 4, 3, 3, {'*', 0x07}},
        {"carriage return", "abc\rX", 0, 1, 0, 0, {'X', 0x07}},
        {"line feed keeps the column", "ab\nc", 1, 3, 1, 2, {'c', 0x07}},
        {"backspace does not erase", "ab\bX", 0, 2, 0, 1, {'X', 0x07}},
        {"backspace stops at column 0", "\b\bY", 0, 1, 0, 0, {'Y', 0x07}},
        {"tab to the next multiple of 8", "a\tb", 0, 9, 0, 8, {'b', 0x07}},
        {"bell writes nothing", "\a", 0, 0, 0, 0, {' ', 0x07}},
        {"an unknown sequence is swallowed", "\x1B[5zQ", 0, 1, 0, 0, {'Q', 0x07}},
        {"ESC without [ is shown", "\x1BQ", 0, 2, 0, 1, {'Q', 0x07}},
        {"the line wraps at column 80", std::string(80, '-') + "w", 1, 1, 1, 0, {'w', 0x07}},
    };
    for (const Case& test : cases) {
        // The cases expect a blank screen with the cursor at home. The attribute needs its own
        // reset, or the blink case would colour the reverse case after it.
        machine.video().setMode(3);
        write("\x1B[0m");
        write(test.text);
        EXPECT_EQ(cursor().row, test.row) << test.what;
        EXPECT_EQ(cursor().column, test.column) << test.what;
        Cell got = cell(test.checkRow, test.checkColumn);
        EXPECT_EQ(got.character, test.expected.character) << test.what;
        EXPECT_EQ(got.attribute, test.expected.attribute) << test.what;
    }
}

TEST_F(AnsiDriverTest, EraseDisplayFillsWithTheCurrentAttributeAndHomes) {
    write("hello\x1B[10;10Hthere\x1B[44m\x1B[2J");
    EXPECT_EQ(cursor().row, 0);
    EXPECT_EQ(cursor().column, 0);
    // Samples the corners and the old text: cells (0,0) and (9,10) each held an 'h' before the
    // erase.
    for (int row : {0, 9, 24}) {
        for (int column : {0, 10, 79}) {
            EXPECT_EQ(cell(row, column).character, ' ');
            EXPECT_EQ(cell(row, column).attribute, 0x17);
        }
    }
}

TEST_F(AnsiDriverTest, EraseLineClearsFromTheCursorToTheEnd) {
    // Column 3 is index 2, so "ab" stays, "cdef" goes and the cursor does not move.
    write("abcdef\x1B[1;3H\x1B[K");
    EXPECT_EQ(cell(0, 1).character, 'b');
    EXPECT_EQ(cell(0, 2).character, ' ');
    EXPECT_EQ(cell(0, 5).character, ' ');
    EXPECT_EQ(cursor().column, 2);
    // With parameter 2 the cells left of the cursor are cleared too.
    write("\x1B[2K");
    EXPECT_EQ(cell(0, 0).character, ' ');
}

TEST_F(AnsiDriverTest, OutputBelowTheLastRowScrollsTheScreenUp) {
    // The line feed on row 24 moves everything up by one, so "bottom" ends on row 23 and "next"
    // takes the freed row.
    write("top\x1B[25;1Hbottom\r\nnext");
    EXPECT_EQ(cell(0, 0).character, ' '); // "top" has gone
    EXPECT_EQ(cell(23, 0).character, 'b');
    EXPECT_EQ(cell(24, 0).character, 'n');
    EXPECT_EQ(cursor().row, 24);
}

TEST_F(AnsiDriverTest, DeviceStatusReportAnswersAsTypedKeys) {
    write("\x1B[3;7H\x1B[6n");
    std::string reply;
    // The reply has six characters, and its numbers count from 1 as in the sequence that set the
    // cursor.
    for (int index = 0; index < 6; ++index) {
        // The reply waits in the keyboard feed: ESC [ 3 ; 7 R
        std::optional<std::uint16_t> key = machine.console().takeKey();
        ASSERT_TRUE(key);
        // The character is in the low byte of the key word.
        reply.push_back(static_cast<char>(*key & 0xFF));
    }
    EXPECT_EQ(reply, "\x1B[3;7R");
}

TEST_F(AnsiDriverTest, TextOnlyOutputIsNotDisplayUse) {
    write("\x1B[2J\x1B[31mred\r\n");
    // Clearing and colouring through console output does not count as use of the display, though
    // both change display memory.
    EXPECT_FALSE(machine.usedDisplay());
    EXPECT_EQ(machine.capturedOutput(), "\x1B[2J\x1B[31mred\r\n"); // the bytes go out unchanged
    EXPECT_EQ(machine.console().takeCapturedOutput(), "\x1B[2J\x1B[31mred\r\n");
    write("more");
    EXPECT_EQ(machine.capturedOutput(), "more"); // taken output is not kept
}

} // namespace
} // namespace marlune::pc
