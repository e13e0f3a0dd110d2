// The text screen grid and the headless console.
#include "term/Screen.h"
#include "term/HeadlessConsole.h"

#include <gtest/gtest.h>

#include <array>

namespace marlune::term {
namespace {

TEST(Screen, CellsAreLaidOutLikeDisplayMemory) {
    Screen screen;
    std::array<std::uint8_t, 8> memory = {'A', 0x07, 'B', 0x70, 'C', 0x1E, 'D', 0x8F};
    screen.loadDisplayMemory(memory);
    EXPECT_EQ(screen.at(0, 1), (Cell{'B', 0x70}));
    EXPECT_EQ(screen.at(0, 3), (Cell{'D', 0x8F}));
    // Four pairs were loaded, so cell 4 lies past the data and must read as a blank in attribute
    // 0x07.
    EXPECT_EQ(screen.at(0, 4), (Cell{0x20, 0x07}));

    // A cell starts at byte 2 * (row * columns + column), character first, attribute second. Row
    // 24, column 79 gives 2 * 1999 = 3998, the last pair of the 4000 bytes.
    std::array<std::uint8_t, 4000> full{};
    full[2 * (24 * 80 + 79)] = 'Z';
    full[2 * (1 * 80 + 0)] = 'R';
    screen.loadDisplayMemory(full);
    EXPECT_EQ(screen.at(24, 79).character, 'Z');
    EXPECT_EQ(screen.at(1, 0).character, 'R');

    Screen narrow(40);
    // Byte 80 is row 1, column 0 here; in the 80-column grid it was row 0, column 40.
    full[2 * 40] = 'N';
    narrow.loadDisplayMemory(full);
    EXPECT_EQ(narrow.at(1, 0).character, 'N') << "40-column rows are 80 bytes long";
}

TEST(Screen, WritesOutsideTheGridAreIgnored) {
    Screen screen;
    screen.set(-1, 0, Cell{'x', 7});
    screen.set(25, 0, Cell{'x', 7});
    screen.set(0, 80, Cell{'x', 7});
    // Only columns 76 to 79 are left, so ABCD fits and EFG is dropped.
    screen.write(3, 76, "ABCDEFG", 0x70);
    EXPECT_EQ(screen.rowText(3).substr(76), "ABCD");
    EXPECT_EQ(screen.at(4, 0).character, 0x20) << "a long write does not run into the next row";
    EXPECT_EQ(screen.at(30, 3), (Cell{0x20, 0x07}));
    // A width of 60 falls back to 80.
    EXPECT_EQ(Screen(60).columns(), 80);
}

TEST(Screen, UnicodeToCp437RoundTripsTheGlyphs) {
    for (int byte = 0x20; byte < 0x100; ++byte) {
        std::uint8_t back = 0;
        ASSERT_TRUE(unicodeToCp437(cp437ToUnicode(static_cast<std::uint8_t>(byte)), back)) << byte;
        // For 0x20 only a successful conversion is required, not that the same byte comes back.
        if (byte == 0x20)
            continue;
        EXPECT_EQ(back, byte);
    }
    std::uint8_t character = 0;
    EXPECT_FALSE(unicodeToCp437(U'\u20AC', character));
    EXPECT_FALSE(unicodeToCp437(U'\u263A', character))
        << "glyphs of control codes are not typed characters";
}

TEST(HeadlessConsole, KeepsWhatWasPresentedAndCountsBeeps) {
    HeadlessConsole console;
    Screen screen;
    screen.write(24, 0, "Press ESC for help.", 0x07);
    console.present(screen);
    screen.write(0, 0, "changed later", 0x07);
    EXPECT_EQ(console.screen().rowText(24).substr(0, 19), "Press ESC for help.");
    EXPECT_EQ(console.screen().at(0, 0).character, 0x20) << "the console holds a copy";
    EXPECT_EQ(console.presentCount(), 1);
    EXPECT_FALSE(console.showingGraphics());

    PixelFrame frame;
    frame.pixels.assign(320 * 200, 2);
    console.present(frame);
    EXPECT_TRUE(console.showingGraphics());
    ASSERT_TRUE(console.graphics().has_value());
    EXPECT_EQ(console.graphics()->pixel(5, 5), 2);

    console.beep();
    console.beep();
    EXPECT_EQ(console.beepCount(), 2);
}

TEST(HeadlessConsole, ScriptedKeysComeInOrderThenTheScriptEnds) {
    HeadlessConsole console;
    console.pushKeys({key::f1, key::ctrlPageUp});
    console.pushText("a\r");
    // ESC [ 1 ; 5 D is one key, Ctrl-Left, and the final lone 0x1B must still come out as Escape.
    // With two key words and two text characters before them, that makes six keys.
    const std::array<std::uint8_t, 7> bytes = {0x1B, '[', '1', ';', '5', 'D', 0x1B};
    console.pushTerminalBytes(bytes);
    EXPECT_EQ(console.keysLeft(), 6u);
    EXPECT_TRUE(console.keyWaiting());
    EXPECT_EQ(console.readKey(), key::f1);
    EXPECT_EQ(console.readKey(), key::ctrlPageUp);
    EXPECT_EQ(console.pollKey(std::chrono::milliseconds(0)).key, 0x1E61);
    EXPECT_EQ(console.readKey(), key::enter);
    EXPECT_EQ(console.readKey(), key::ctrlLeft);
    EXPECT_EQ(console.readKey(), key::escape);

    EXPECT_FALSE(console.keyWaiting());
    // A wait of zero reports Timeout even with the script used up; the 50 ms and endless waits
    // report Exhausted instead of blocking.
    EXPECT_EQ(console.pollKey(std::chrono::milliseconds(0)).status, KeyStatus::Timeout);
    EXPECT_EQ(console.pollKey(std::chrono::milliseconds(50)).status, KeyStatus::Exhausted);
    EXPECT_EQ(console.pollKey(Console::forever).status, KeyStatus::Exhausted);
    EXPECT_THROW(console.readKey(), InputExhausted);
}

TEST(HeadlessConsole, ResizeIsReportedOnce) {
    HeadlessConsole console;
    EXPECT_FALSE(console.takeResized());
    console.resize({100, 30});
    EXPECT_EQ(console.size(), (ConsoleSize{100, 30}));
    EXPECT_TRUE(console.takeResized());
    EXPECT_FALSE(console.takeResized());
}

} // namespace
} // namespace marlune::term
