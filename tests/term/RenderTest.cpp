// The renderer's output fed into a real terminal emulator (libvterm): the emulator's cells,
// colours, attributes and cursor must match the grid, for full frames and for diff frames.
#include "term/Render.h"

#include "VirtualTerminal.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace marlune::term {
namespace {

// PC colour number -> ANSI/xterm palette index (black, red, green, yellow, blue, magenta, cyan,
// white).
constexpr std::array<int, 16> ansiIndexOfPc = {0, 4,  2,  6,  1, 5,  3,  7,
                                               8, 12, 10, 14, 9, 13, 11, 15};

// Palette indices are never negative, so the -1 for a colour that is not indexed fails any
// comparison with an expected index.
int indexOf(const VTermColor& colour) {
    if (!VTERM_COLOR_IS_INDEXED(&colour))
        return -1;
    return colour.indexed.idx;
}

// Checks every cell of a colour screen with blinking attributes against the emulator.
void expectShows(const VirtualTerminal& terminal, const Screen& screen) {
    // Both loops stop after ten mismatches, so a frame that is wrong throughout does not flood the
    // log with thousands of failures.
    int mismatches = 0;
    for (int row = 0; row < Screen::rows && mismatches < 10; ++row) {
        for (int column = 0; column < screen.columns() && mismatches < 10; ++column) {
            const Cell cell = screen.at(row, column);
            const VTermScreenCell shown = terminal.cell(row, column);
            // Character 0 is expected as a blank; the other codes go through the CP437 table.
            const char32_t glyph = cell.character == 0 ? U' ' : cp437ToUnicode(cell.character);
            // The low four bits are the foreground, bits 4 to 6 the background and bit 7 blinking.
            // For 0x9F that means foreground 15, background 1 (ANSI index 4) and blink on.
            const bool same = terminal.character(row, column) == glyph &&
                              indexOf(shown.fg) == ansiIndexOfPc[cell.attribute & 0x0F] &&
                              indexOf(shown.bg) == ansiIndexOfPc[(cell.attribute >> 4) & 0x07] &&
                              shown.attrs.blink == ((cell.attribute & 0x80) ? 1u : 0u);
            if (!same) {
                ++mismatches;
                ADD_FAILURE() << "cell " << row << "," << column << ": character "
                              << int(cell.character) << " attribute " << int(cell.attribute)
                              << " shown as U+" << std::hex
                              << uint32_t(terminal.character(row, column)) << std::dec << " fg "
                              << indexOf(shown.fg) << " bg " << indexOf(shown.bg) << " blink "
                              << shown.attrs.blink;
            }
        }
    }
    EXPECT_EQ(terminal.cursor().row, screen.cursor.row);
    EXPECT_EQ(terminal.cursor().col, screen.cursor.column);
    EXPECT_EQ(terminal.cursorVisible, screen.cursor.visible);
}

// Builds a test picture whose codes run through all 256 characters, because the cell index is cut
// to a byte. Attributes step by 37 along a row, so neighbouring cells differ in colour. Row 1,
// column 0 has index 80: character 0x50 and attribute 80 * 37 + 1 = 2961, cut to 0x91.
Screen everyGlyphAndAttribute() {
    Screen screen;
    for (int row = 0; row < Screen::rows; ++row)
        for (int column = 0; column < screen.columns(); ++column) {
            const int index = row * screen.columns() + column;
            screen.set(row, column,
                       Cell{static_cast<std::uint8_t>(index),
                            static_cast<std::uint8_t>(index * 37 + row)});
        }
    // The cursor sits in the middle of the screen, away from where drawing the last cell would
    // leave it, so the frame must position it explicitly.
    screen.cursor = Cursor{12, 40, true, CursorShape::Underline};
    return screen;
}

TEST(Renderer, FullFrameShowsEveryGlyphColourAndTheCursor) {
    const Screen screen = everyGlyphAndAttribute();
    VirtualTerminal terminal;
    Renderer renderer;
    std::string bytes;
    renderer.render(screen, bytes);
    terminal.feed(bytes);
    expectShows(terminal, screen);
}

TEST(Renderer, Cp437GlyphsReachTheTerminalAsTheirUnicodeCharacters) {
    struct Case {
        std::uint8_t character;
        char32_t shown;
    };
    // 0x01, 0x1A and 0x1B are control codes to a terminal. They must arrive as pictures, since a
    // raw 0x1B would start an escape sequence.
    const Case cases[] = {
        {0x01, U'\u263A'}, {0x1A, U'\u2192'}, {0x1B, U'\u2190'}, {0x7F, U'\u2302'},
        {0x82, U'\u00E9'}, {0xB0, U'\u2591'}, {0xB1, U'\u2592'}, {0xC4, U'\u2500'},
        {0xC9, U'\u2554'}, {0xDB, U'\u2588'}, {0xDF, U'\u2580'}, {0xE1, U'\u00DF'},
        {0xE3, U'\u03C0'}, {0xF9, U'\u2219'}, {0xFE, U'\u25A0'}, {'A', U'A'}};
    Screen screen;
    for (std::size_t index = 0; index < std::size(cases); ++index)
        screen.set(3, static_cast<int>(index), Cell{cases[index].character, 0x07});
    VirtualTerminal terminal;
    Renderer renderer;
    std::string bytes;
    renderer.render(screen, bytes);
    terminal.feed(bytes);
    for (std::size_t index = 0; index < std::size(cases); ++index)
        EXPECT_EQ(uint32_t(terminal.character(3, static_cast<int>(index))),
                  uint32_t(cases[index].shown))
            << "CP437 " << int(cases[index].character);
}

// Relies on the renderer remembering the frame it rendered last: the second call is compared with
// the first, and the emulator keeps its contents between the two feeds.
TEST(Renderer, DiffFrameWritesOnlyTheChangedCells) {
    Screen first = everyGlyphAndAttribute();
    VirtualTerminal terminal;
    Renderer renderer;
    std::string bytes;
    renderer.render(first, bytes);
    terminal.feed(bytes);

    // A mark written behind the renderer's back where nothing changes: a diff frame must not
    // touch it, so it survives.
    terminal.feed("\x1b[11;11H\x1b[0;37;40mZ");

    Screen second = first;
    // Five letters and two single cells make seven changed cells. The one at row 24, column 79 is
    // the bottom right corner, where a careless write could wrap and scroll the whole picture.
    second.write(0, 0, "Hello", 0x1E);
    second.set(24, 79, Cell{0xDB, 0x4F});
    second.set(7, 3, Cell{'!', 0x8C});
    // The cursor is moved and hidden too, so the diff has to carry cursor changes as well as
    // cells.
    second.cursor = Cursor{24, 0, false, CursorShape::Underline};
    // Cleared so that the size check measures the diff frame alone.
    bytes.clear();
    renderer.render(second, bytes);
    EXPECT_LT(bytes.size(), 200u) << "a diff of 7 cells is small";
    terminal.feed(bytes);

    // Terminal positions count from 1, so the mark written at 11;11 is at row 10, column 10 here.
    EXPECT_EQ(terminal.character(10, 10), U'Z');
    // The renderer does not know about the mark, so it is added to the expected picture by hand.
    // Its colours 37 and 40, white on black, correspond to attribute 0x07.
    Screen expected = second;
    expected.set(10, 10, Cell{'Z', 0x07});
    expectShows(terminal, expected);

    // No change at all: nothing is written.
    bytes.clear();
    // The cursor is unchanged as well; even a repeated cursor sequence would make this output
    // non-empty.
    renderer.render(second, bytes);
    EXPECT_TRUE(bytes.empty());
}

// The same screen is rendered twice. Without invalidate the second call would find no difference
// and write nothing, leaving the garbage on the terminal.
TEST(Renderer, InvalidateRedrawsEverythingAfterTheTerminalWasDisturbed) {
    const Screen screen = everyGlyphAndAttribute();
    VirtualTerminal terminal;
    Renderer renderer;
    std::string bytes;
    renderer.render(screen, bytes);
    terminal.feed(bytes);
    // Resets the attributes, erases the display and writes text, as another program sharing the
    // terminal might do.
    terminal.feed("\x1b[0m\x1b[2J\x1b[5;5Hgarbage");
    renderer.invalidate();
    bytes.clear();
    renderer.render(screen, bytes);
    terminal.feed(bytes);
    expectShows(terminal, screen);
}

TEST(Renderer, CursorVisibilityAndShapeFollowTheScreen) {
    Screen screen;
    // The shape is checked even though the cursor is hidden, so the renderer has to send it
    // regardless of visibility.
    screen.cursor = Cursor{5, 7, false, CursorShape::Block};
    VirtualTerminal terminal;
    Renderer renderer;
    std::string bytes;
    renderer.render(screen, bytes);
    terminal.feed(bytes);
    EXPECT_FALSE(terminal.cursorVisible);
    EXPECT_EQ(terminal.cursorShape, VTERM_PROP_CURSORSHAPE_BLOCK);
    EXPECT_EQ(terminal.cursor().row, 5);
    EXPECT_EQ(terminal.cursor().col, 7);

    // Only the cursor changes in this frame. Column 79 is the last one, where a position reached
    // by printing instead of by a cursor move could be left waiting to wrap.
    screen.cursor = Cursor{6, 79, true, CursorShape::Underline};
    bytes.clear();
    renderer.render(screen, bytes);
    terminal.feed(bytes);
    EXPECT_TRUE(terminal.cursorVisible);
    EXPECT_EQ(terminal.cursorShape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
    EXPECT_EQ(terminal.cursor().row, 6);
    EXPECT_EQ(terminal.cursor().col, 79);
}

TEST(Renderer, BitSevenIsBlinkOrBrightBackground) {
    Screen screen;
    // 0x9F has bit 7 set, background bits 1 and foreground 15. Read as blink, the background is PC
    // colour 1, ANSI index 4.
    screen.set(0, 0, Cell{'B', 0x9F}); // blinking white on blue, or white on light blue
    VirtualTerminal blinking;
    Renderer renderer;
    std::string bytes;
    renderer.render(screen, bytes);
    blinking.feed(bytes);
    EXPECT_EQ(blinking.cell(0, 0).attrs.blink, 1u);
    EXPECT_EQ(indexOf(blinking.cell(0, 0).bg), 4);

    // Now bit 7 belongs to the background: 1 + 8 = 9, light blue, which is ANSI index 12.
    screen.blinkBit = BlinkBit::BrightBackground;
    VirtualTerminal bright;
    // A new renderer and a new terminal make this a full frame, so the result does not depend on
    // the mode change being noticed as a difference.
    Renderer second;
    bytes.clear();
    second.render(screen, bytes);
    bright.feed(bytes);
    EXPECT_EQ(bright.cell(0, 0).attrs.blink, 0u);
    EXPECT_EQ(indexOf(bright.cell(0, 0).bg), 12);
    EXPECT_EQ(indexOf(bright.cell(0, 0).fg), 15);
}

// On the monochrome adapter the attribute selects an effect instead of two colours.
TEST(Renderer, MonochromeAttributes) {
    struct Case {
        std::uint8_t attribute;
        bool bold, underline, reverse, blink, hidden;
    };
    // Foreground 1 means underline rather than blue, bit 3 adds bold and bit 7 blinking; 0x09 is
    // therefore bold and underlined. 0x70 is reverse. 0x00 and 0x88 are invisible, and for 0x88
    // neither the bold nor the blink bit may show through.
    const Case cases[] = {
        {0x07, false, false, false, false, false}, {0x0F, true, false, false, false, false},
        {0x01, false, true, false, false, false},  {0x09, true, true, false, false, false},
        {0x70, false, false, true, false, false},  {0x87, false, false, false, true, false},
        {0x00, false, false, false, false, true},  {0x88, false, false, false, false, true},
    };
    Screen screen;
    screen.adapter = Adapter::Monochrome;
    // One case per column of row 0, so a single frame tests them together and also the attribute
    // changes between neighbours.
    for (std::size_t index = 0; index < std::size(cases); ++index)
        screen.set(0, static_cast<int>(index), Cell{'M', cases[index].attribute});
    VirtualTerminal terminal;
    Renderer renderer;
    std::string bytes;
    renderer.render(screen, bytes);
    terminal.feed(bytes);
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& entry = cases[index];
        const VTermScreenCell cell = terminal.cell(0, static_cast<int>(index));
        SCOPED_TRACE(int(entry.attribute));
        EXPECT_EQ(cell.attrs.bold != 0, entry.bold);
        EXPECT_EQ(cell.attrs.underline != 0, entry.underline);
        EXPECT_EQ(cell.attrs.reverse != 0, entry.reverse);
        EXPECT_EQ(cell.attrs.blink != 0, entry.blink);
        // A hidden cell must arrive as a space. Checking the character means that the result does
        // not hang on a terminal supporting concealed text.
        EXPECT_EQ(terminal.character(0, static_cast<int>(index)), entry.hidden ? U' ' : U'M');
    }
}

TEST(Renderer, TrueColourUsesThePcPalette) {
    Screen screen;
    // 0x16 is foreground 6 on background 1. Colour 6 is the telling one: the PC shows brown, AA 55
    // 00, where a plain dark yellow would have equal red and green.
    screen.set(0, 0, Cell{'x', 0x16}); // brown on blue
    VirtualTerminal terminal;
    Renderer renderer(ColourDepth::TrueColour);
    std::string bytes;
    renderer.render(screen, bytes);
    terminal.feed(bytes);
    const VTermScreenCell cell = terminal.cell(0, 0);
    // The union member rgb may only be read once the colour is known to be RGB, hence the fatal
    // assertion first.
    ASSERT_TRUE(VTERM_COLOR_IS_RGB(&cell.fg));
    EXPECT_EQ(cell.fg.rgb.red, 0xAA);
    EXPECT_EQ(cell.fg.rgb.green, 0x55);
    EXPECT_EQ(cell.fg.rgb.blue, 0x00);
    ASSERT_TRUE(VTERM_COLOR_IS_RGB(&cell.bg));
    EXPECT_EQ(cell.bg.rgb.blue, 0xAA);
    EXPECT_EQ(cell.bg.rgb.red, 0x00);
}

// The loops of expectShows stop at the screen's own 40 columns, so the right half needs its own
// checks below.
TEST(Renderer, FortyColumnScreenUsesTheLeftHalf) {
    Screen screen(40);
    screen.fill(Cell{'#', 0x2E});
    // Column 39 is the screen's last column but not the terminal's.
    screen.cursor = Cursor{1, 39, true, CursorShape::Underline};
    VirtualTerminal terminal;
    Renderer renderer;
    std::string bytes;
    renderer.render(screen, bytes);
    terminal.feed(bytes);
    expectShows(terminal, screen);
    // Column 40 is the first one past the screen. It must stay blank, with no fill character or
    // green background text spilling over.
    EXPECT_EQ(terminal.character(0, 40), U' ');
    EXPECT_EQ(terminal.character(24, 79), U' ');
}

TEST(Renderer, LastScreenAsLinesCarriesTextAndColours) {
    Screen screen;
    screen.write(2, 0, "Total: 42", 0x1F);
    std::string bytes;
    Renderer renderer;
    // Row 2 of the screen is appended as a plain line of 9 columns, the length of "Total: 42". It
    // carries no absolute position, so in a fresh terminal it lands on row 0 and the cursor stops
    // after it at column 9.
    renderer.appendRow(screen, 2, 9, bytes);
    VirtualTerminal terminal;
    terminal.feed(bytes);
    EXPECT_EQ(terminal.character(0, 0), U'T');
    EXPECT_EQ(terminal.character(0, 8), U'2');
    EXPECT_EQ(indexOf(terminal.cell(0, 8).fg), 15);
    EXPECT_EQ(indexOf(terminal.cell(0, 8).bg), 4);
    EXPECT_EQ(terminal.cursor().col, 9);
}

// A 320x200 frame is reduced to 80x25 cells, so a cell covers 4x8 pixels and each of its halves
// 4x4.
TEST(GraphicsScreen, HalfBlocksCarryTheUpperAndLowerColours) {
    PixelFrame frame;
    frame.width = 320;
    frame.height = 200;
    frame.pixels.assign(320 * 200, 0);
    frame.palette = {0, 3, 5, 15};
    // Top 4 pixel rows colour 1 (cyan), the next 4 colour 2 (magenta) in the left half, then 0;
    // the right half colour 3 (white) everywhere.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            std::uint8_t index = 3;
            if (x < 160)
                index = y < 4 ? 1 : (y < 8 ? 2 : 0);
            // Pixels are stored row by row, so the position is y * width + x.
            frame.pixels[static_cast<std::size_t>(y * 320 + x)] = index;
        }
    const Screen screen = Renderer::graphicsScreen(frame);
    // 0xDF is the upper half block: the foreground paints the upper half and the background the
    // lower one. Cell (0,0) thus has attribute 0x53, cyan above magenta.
    EXPECT_EQ(screen.at(0, 0).character, 0xDF);
    EXPECT_EQ(screen.at(0, 0).attribute & 0x0F, 3); // upper: cyan
    EXPECT_EQ(screen.at(0, 0).attribute >> 4, 5);   // lower (pixel rows 4-7): magenta
    EXPECT_EQ(screen.at(1, 0).attribute, 0x00);     // pixel rows 8-15: black
    // Colour 15 in the lower half needs all four background bits, so the screen must treat bit 7
    // as brightness and not as blinking. The emulator check at the end confirms index 15 for this
    // cell.
    EXPECT_EQ(screen.at(0, 79).attribute, 0xFF);    // white over white (bright background)
    EXPECT_EQ(screen.at(24, 10).attribute, 0x00);
    EXPECT_FALSE(screen.cursor.visible);

    VirtualTerminal terminal;
    Renderer renderer;
    std::string bytes;
    renderer.render(screen, bytes);
    terminal.feed(bytes);
    EXPECT_EQ(terminal.character(0, 0), U'\u2580');
    EXPECT_EQ(indexOf(terminal.cell(0, 79).bg), 15);
}

// Within a block, colour 0 counts only when nothing else is drawn; otherwise the most frequent
// drawn colour wins. A plain majority over all pixels would make thin lines and small text vanish.
TEST(GraphicsScreen, DrawnPixelsWinOverTheBackground) {
    PixelFrame frame;
    frame.width = 640;
    frame.height = 200;
    frame.pixels.assign(640 * 200, 0);
    frame.palette = {0, 15, 4};
    // Each 8x4 block of pixels becomes one half cell. Block 0: 20 of 32 pixels white. Block 1:
    // a vertical line one pixel wide. Block 2: nothing drawn. Block 3: 3 red pixels and 2
    // white ones on the background.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            frame.pixels[static_cast<std::size_t>(y * 640 + x)] = 1;
    // x = 9 lies in block 1, columns 8 to 15. Four white pixels must win over 28 background ones.
    for (int y = 0; y < 4; ++y)
        frame.pixels[static_cast<std::size_t>(y * 640 + 9)] = 1;
    // Block 3 covers x 24 to 31. Palette entry 2 is PC colour 4, red, and wins by three pixels to
    // two.
    for (int x = 24; x < 27; ++x)
        frame.pixels[static_cast<std::size_t>(x)] = 2;
    for (int x = 28; x < 30; ++x)
        frame.pixels[static_cast<std::size_t>(640 + x)] = 1;
    const Screen screen = Renderer::graphicsScreen(frame);
    EXPECT_EQ(screen.at(0, 0).attribute & 0x0F, 15);
    EXPECT_EQ(screen.at(0, 1).attribute & 0x0F, 15);
    // Nothing is drawn in block 2, so it falls back to palette entry 0, black.
    EXPECT_EQ(screen.at(0, 2).attribute & 0x0F, 0);
    EXPECT_EQ(screen.at(0, 3).attribute & 0x0F, 4);
}

// The buffer holds ten pixels, far fewer than the frame's size calls for. The missing ones must
// read as index 0 instead of past the end, so the last cell gets palette[0] = 1 in both halves:
// 0x11.
TEST(GraphicsScreen, ShortPixelBufferReadsAsColourZero) {
    PixelFrame frame;
    frame.pixels.assign(10, 1);
    frame.palette = {1, 2};
    const Screen screen = Renderer::graphicsScreen(frame);
    EXPECT_EQ(screen.at(24, 79).attribute, 0x11);
}

} // namespace
} // namespace marlune::term
