// The video BIOS on display memory: mode setting and the BIOS data area, scrolling windows,
// teletype, dots in the CGA graphics modes, pictures, and what counts as using the display.
#include "TestSupport.h"

#include "pc/Png.h"

namespace marlune::pc {
namespace {

class VideoTest : public ::testing::Test {
protected:
    VideoTest() : machine(folder.path()) {}
    Video& video() { return machine.video(); }
    std::uint8_t character(int row, int column) {
        return machine.memory().readByte(video().textBase() + static_cast<std::uint32_t>((row * video().columns() + column) * 2));
    }
    test::TemporaryFolder folder;
    Machine machine;
};

TEST_F(VideoTest, ModesSetTheDataAreaAndClearTheirMemory) {
    struct Case {
        std::uint8_t mode;
        int columns;
        std::uint32_t base;
        std::uint16_t crtPort;
        std::uint8_t modeControl; // the PC's values; blink only in the text modes
        std::uint8_t colourSelect;
    };
    const Case cases[] = {{0, 40, colourMemory, 0x3D4, 0x2C, 0x30}, {1, 40, colourMemory, 0x3D4, 0x28, 0x30},
                          {2, 80, colourMemory, 0x3D4, 0x2D, 0x30}, {3, 80, colourMemory, 0x3D4, 0x29, 0x30},
                          {4, 40, colourMemory, 0x3D4, 0x2A, 0x30}, {5, 40, colourMemory, 0x3D4, 0x2E, 0x30},
                          {6, 80, colourMemory, 0x3D4, 0x1E, 0x3F}, {7, 80, monochromeMemory, 0x3B4, 0x29, 0x30}};
    for (const Case& test : cases) {
        machine.memory().writeByte(test.base + 10, 0x55);
        video().setCursor(0, {3, 3});
        video().setMode(test.mode);
        EXPECT_EQ(machine.memory().readByte(bda::videoMode), test.mode);
        EXPECT_EQ(machine.memory().readWord(bda::columns), test.columns);
        EXPECT_EQ(machine.memory().readWord(bda::crtPort), test.crtPort);
        EXPECT_EQ(machine.memory().readByte(bda::modeControl), test.modeControl) << int(test.mode);
        EXPECT_EQ(machine.memory().readByte(bda::colourSelect), test.colourSelect) << int(test.mode);
        EXPECT_EQ(video().memoryBase(), test.base);
        EXPECT_EQ(video().cursor(0).row, 0);
        EXPECT_EQ(machine.memory().readByte(test.base + 10), video().graphics() ? 0x00 : 0x20) << int(test.mode);
    }
    machine.memory().writeByte(colourMemory, 'K');
    video().setMode(0x83); // bit 7 keeps display memory
    EXPECT_EQ(machine.memory().readByte(colourMemory), 'K');
    EXPECT_EQ(video().mode(), 3);
    video().setMode(9);    // no such mode: nothing changes
    EXPECT_EQ(video().mode(), 3);
}

TEST_F(VideoTest, ScrollMovesOnlyTheWindow) {
    for (int row = 0; row < 5; ++row) {
        video().setCursor(0, {static_cast<std::uint8_t>(row), 0});
        video().writeCells(0, static_cast<std::uint8_t>('0' + row), 0x07, 80, false);
    }
    video().scroll(ScrollDirection::up, 1, 0x1F, {1, 10}, {3, 20});
    EXPECT_EQ(character(1, 10), '2');
    EXPECT_EQ(character(2, 15), '3');
    EXPECT_EQ(character(3, 20), ' ');
    EXPECT_EQ(character(1, 9), '1');  // left of the window
    EXPECT_EQ(character(1, 21), '1'); // right of it
    EXPECT_EQ(character(4, 15), '4'); // below it
    video().scroll(ScrollDirection::down, 2, 0x07, {0, 0}, {4, 79});
    EXPECT_EQ(character(0, 0), ' ');
    EXPECT_EQ(character(2, 0), '0');
    video().scroll(ScrollDirection::up, 0, 0x07, {0, 0}, {24, 79}); // 0 lines: blank it all
    EXPECT_EQ(character(2, 0), ' ');
}

TEST_F(VideoTest, ScrollKeepsEveryCellOfThePageExact) {
    // Every cell holds its own value; a scroll must move each one exactly, on any page, for a
    // window or the whole width (moved as one block), up and down.
    struct Case {
        ScrollDirection direction;
        int lines, top, left, bottom, right;
    };
    const Case cases[] = {
        {ScrollDirection::up, 3, 2, 5, 20, 70},  {ScrollDirection::down, 2, 4, 10, 12, 11},
        {ScrollDirection::up, 1, 0, 0, 24, 79},  {ScrollDirection::down, 2, 3, 0, 24, 79},
        {ScrollDirection::up, 30, 0, 0, 24, 79}, {ScrollDirection::up, 24, 0, 0, 24, 79},
    };
    for (std::uint8_t page : {std::uint8_t{0}, std::uint8_t{2}}) {
        for (const Case& test : cases) {
            video().setPage(page);
            const std::uint32_t base = video().textBase();
            auto cellAt = [&](int row, int column) { return base + static_cast<std::uint32_t>((row * 80 + column) * 2); };
            std::vector<std::uint16_t> before(80 * 25);
            for (int row = 0; row < 25; ++row) {
                for (int column = 0; column < 80; ++column) {
                    auto value = static_cast<std::uint16_t>(row * 256 + column + 0x1111);
                    before[static_cast<std::size_t>(row * 80 + column)] = value;
                    machine.memory().writeWord(cellAt(row, column), value);
                }
            }
            video().scroll(test.direction, static_cast<std::uint8_t>(test.lines), 0x1E,
                           {static_cast<std::uint8_t>(test.top), static_cast<std::uint8_t>(test.left)},
                           {static_cast<std::uint8_t>(test.bottom), static_cast<std::uint8_t>(test.right)});
            const int shift = test.direction == ScrollDirection::up ? test.lines : -test.lines;
            for (int row = 0; row < 25; ++row) {
                for (int column = 0; column < 80; ++column) {
                    std::uint16_t expected = before[static_cast<std::size_t>(row * 80 + column)];
                    if (row >= test.top && row <= test.bottom && column >= test.left && column <= test.right) {
                        const int source = row + shift;
                        expected = source >= test.top && source <= test.bottom
                                       ? before[static_cast<std::size_t>(source * 80 + column)]
                                       : 0x1E20;
                    }
                    ASSERT_EQ(machine.memory().readWord(cellAt(row, column)), expected)
                        << "page " << int(page) << " lines " << test.lines << " row " << row << " column " << column;
                }
            }
        }
    }
}

TEST_F(VideoTest, ScrollAcrossTheEndOfDisplayMemoryWrapsCellByCell) {
    // Page size 3F00h puts page 1 at 3F00h: its rows wrap round to the start of the memory.
    machine.memory().writeWord(bda::pageSize, 0x3F00);
    machine.memory().writeByte(bda::activePage, 1);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 80; ++column) {
            std::uint32_t offset = (0x3F00u + static_cast<std::uint32_t>((row * 80 + column) * 2)) & 0x3FFF;
            machine.memory().writeByte(colourMemory + offset, static_cast<std::uint8_t>('A' + row));
        }
    }
    video().scroll(ScrollDirection::up, 1, 0x07, {0, 0}, {3, 79});
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 80; ++column) {
            std::uint32_t offset = (0x3F00u + static_cast<std::uint32_t>((row * 80 + column) * 2)) & 0x3FFF;
            EXPECT_EQ(machine.memory().readByte(colourMemory + offset), row < 3 ? 'B' + row : ' ')
                << row << "," << column;
        }
    }
}

TEST_F(VideoTest, GraphicsScreensClearAndScrollToTheBackground) {
    auto write = [&](const std::string& text) {
        machine.consoleOutput(OutputStream::out, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    auto litPixels = [&](int firstRow, int lastRow) {
        int lit = 0;
        for (int y = firstRow; y <= lastRow; ++y) {
            for (int x = 0; x < video().graphicsWidth(); ++x) {
                lit += video().readDot(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)) != 0;
            }
        }
        return lit;
    };
    auto fillScreen = [&] {
        auto area = machine.memory().region(colourMemory, colourMemorySize);
        std::fill(area.begin(), area.end(), std::uint8_t{0xFF});
    };
    for (std::uint8_t mode : {std::uint8_t{4}, std::uint8_t{5}, std::uint8_t{6}}) {
        video().setMode(mode);
        // CLS in any text colour: the whole screen is background.
        for (const char* colour : {"\x1b[0m", "\x1b[36m", "\x1b[1;37;44m"}) {
            fillScreen();
            write(std::string(colour) + "\x1b[2J");
            EXPECT_EQ(litPixels(0, 199), 0) << "mode " << int(mode) << " colour " << colour + 1;
        }
        // Lines written at the bottom row scroll: the line brought in is background, the text
        // that scrolled up is still drawn.
        write("\x1b[2J\x1b[37m\x1b[25;1H");
        for (int line = 0; line < 3; ++line) {
            write("HELLO\r\n");
        }
        EXPECT_EQ(litPixels(192, 199), 0) << "mode " << int(mode);
        EXPECT_GT(litPixels(176, 183), 0) << "mode " << int(mode); // the last HELLO, row 22
        // The BIOS scroll functions, whatever attribute BH holds.
        for (std::uint8_t function : {std::uint8_t{0x06}, std::uint8_t{0x07}}) {
            fillScreen();
            // mov ah,function / mov al,1 / mov bh,0FFh / mov cx,0 / mov dx,184Fh / int 10h
            test::runSnippet(machine, {0xB4, function, 0xB0, 0x01, 0xB7, 0xFF, 0xB9, 0x00, 0x00, 0xBA, 0x4F, 0x18,
                                       0xCD, 0x10}, {});
            const int blankRow = function == 0x06 ? 24 : 0;
            EXPECT_EQ(litPixels(blankRow * 8, blankRow * 8 + 7), 0) << "function " << int(function);
            EXPECT_EQ(litPixels(100, 107), 8 * video().graphicsWidth()) << "function " << int(function);
        }
        video().setMode(mode); // runSnippet's load keeps the mode; start the next one clean
    }
}

TEST_F(VideoTest, TeletypeInterpretsControlsAndScrollsAtTheBottom) {
    video().setCursor(0, {24, 78});
    video().teletype('a', 0);
    video().teletype('b', 0); // the last column: the line is full, the screen scrolls
    EXPECT_EQ(video().cursor(0).row, 24);
    EXPECT_EQ(video().cursor(0).column, 0);
    EXPECT_EQ(character(23, 78), 'a');
    EXPECT_EQ(character(23, 79), 'b');
    video().teletype('x', 0);
    video().teletype(0x08, 0);
    video().teletype('y', 0);
    EXPECT_EQ(character(24, 0), 'y');
    video().teletype(0x0D, 0);
    EXPECT_EQ(video().cursor(0).column, 0);
}

TEST_F(VideoTest, DotsInTheGraphicsModes) {
    struct Case {
        std::uint8_t mode;
        std::uint16_t x, y;
        std::uint8_t colour;
        std::uint32_t byteOffset;
        std::uint8_t byteValue;
    };
    const Case cases[] = {
        {4, 0, 0, 3, 0x0000, 0xC0},      // leftmost pixel: the top two bits
        {4, 3, 0, 1, 0x0000, 0x01},
        {4, 319, 199, 2, 0x2000 + 99 * 80 + 79, 0x02},
        {4, 5, 1, 2, 0x2000 + 1, 0x20}, // odd rows in the second bank
        {6, 0, 0, 1, 0x0000, 0x80},
        {6, 639, 2, 1, 80 + 79, 0x01},
    };
    for (const Case& test : cases) {
        video().setMode(test.mode);
        video().writeDot(test.x, test.y, test.colour);
        EXPECT_EQ(machine.memory().readByte(colourMemory + test.byteOffset), test.byteValue) << test.x << "," << test.y;
        EXPECT_EQ(video().readDot(test.x, test.y), test.colour);
    }
    video().setMode(4);
    video().writeDot(10, 10, 0x01);
    video().writeDot(10, 10, 0x83); // bit 7: XOR
    EXPECT_EQ(video().readDot(10, 10), 2);
    video().writeDot(320, 10, 3);   // outside: ignored
    video().writeDot(10, 200, 3);
    EXPECT_EQ(video().readDot(320, 10), 0);
    video().setMode(3);
    video().writeDot(0, 0, 3);      // a text mode has no dots
    EXPECT_EQ(machine.memory().readByte(colourMemory), 0x20);
}

TEST_F(VideoTest, CharactersInGraphicsModesAreDrawnAndReadBack) {
    video().setMode(4);
    video().setCursor(0, {2, 3});
    video().teletype('A', 3);
    EXPECT_EQ(video().cursor(0).column, 4);
    int lit = 0;
    for (int y = 16; y < 24; ++y) {
        for (int x = 24; x < 32; ++x) {
            lit += video().readDot(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)) == 3;
        }
    }
    EXPECT_GT(lit, 8); // the glyph, in colour 3, in the cell at row 2, column 3
    video().setCursor(0, {2, 3});
    EXPECT_EQ(video().readCell(0) & 0xFF, 'A');
    video().setCursor(0, {2, 4});
    EXPECT_EQ(video().readCell(0) & 0xFF, 0); // an empty cell matches the first blank glyph, 00h
}

// In 640 x 200 a character is its glyph's bits as they are: set pixels whatever the colour
// asked for, only bit 7 (XOR) counts. Reverse text (70h) and even colours stay visible.
TEST_F(VideoTest, CharactersInTheHighResolutionModeIgnoreTheColour) {
    auto litPixels = [&](int column) {
        int lit = 0;
        for (int y = 0; y < 8; ++y) {
            for (int x = column * 8; x < column * 8 + 8; ++x) {
                lit += video().readDot(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
            }
        }
        return lit;
    };
    video().setMode(6);
    video().teletype(0xDB, 0x70); // a full block in reverse
    video().teletype(0xDB, 0x02);
    video().putCharacter(0xDB, 0x70, 0x70);
    video().writeCells(0, 0xDB, 0x00, 1, false);
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(litPixels(column), 64) << "column " << column;
    }
    video().setCursor(0, {0, 0});
    video().writeCells(0, 0xDB, 0x80, 1, false); // XOR clears the block again
    EXPECT_EQ(litPixels(0), 0);
    video().setMode(4);
    video().teletype(0xDB, 0x02); // 320 x 200 keeps the colour
    EXPECT_EQ(video().readDot(0, 0), 2);
}

// Bit 7 of an attribute (blink, ESC[5m) makes a character in a graphics mode XOR its glyph
// into the screen, through the console driver and the write-string service as through 09h.
TEST_F(VideoTest, BlinkingCharactersInGraphicsModesAreXored) {
    video().setMode(4);
    video().writeDot(0, 0, 1);
    video().putCharacter(0xDB, 0x87, 0x87);
    EXPECT_EQ(video().readDot(0, 0), 2); // 1 XOR 3
    EXPECT_EQ(video().readDot(1, 0), 3); // 0 XOR 3
    video().setCursor(0, {0, 0});
    video().putCharacter(0xDB, 0x87, 0x87);
    EXPECT_EQ(video().readDot(0, 0), 1);
    EXPECT_EQ(video().readDot(1, 0), 0);
}

TEST_F(VideoTest, TheCursorShapeSetThroughTheBiosReachesTheTerminal) {
    // Start and end scan lines (CH, CL) of INT 10h function 01h: a cursor that starts in the
    // upper half of the character box is shown as a block, one low in the box as an underline;
    // bit 13 hides it. Colour characters are 8 scan lines high, monochrome ones 14.
    struct Case {
        std::uint8_t mode;
        std::uint16_t shape;
        bool visible;
        term::CursorShape shown;
    };
    using enum term::CursorShape;
    const Case cases[] = {{3, 0x0607, true, Underline}, {3, 0x0007, true, Block},
                          {3, 0x0407, true, Block},     {3, 0x0507, true, Underline},
                          {3, 0x0700, true, Underline}, {3, 0x2607, false, Underline},
                          {1, 0x0107, true, Block},     {7, 0x0B0C, true, Underline},
                          {7, 0x000D, true, Block},     {7, 0x060D, true, Block},
                          {7, 0x0A0D, true, Underline}};
    for (const Case& test : cases) {
        video().setMode(test.mode);
        video().setCursorShape(test.shape);
        const term::Screen screen = machine.textScreen();
        EXPECT_EQ(screen.cursor.visible, test.visible) << int(test.mode) << ' ' << test.shape;
        if (test.visible) {
            EXPECT_EQ(screen.cursor.shape, test.shown) << int(test.mode) << ' ' << test.shape;
        }
    }
}

TEST_F(VideoTest, PicturesShowTheColoursOfTheMode) {
    video().setMode(4);
    video().setPalette(1, 1);  // cyan, magenta, white
    video().setPalette(0, 1);  // blue background
    video().writeDot(7, 3, 2); // magenta
    PixelPicture picture = video().picture();
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 200);
    auto at = [&](int x, int y) {
        std::size_t index = static_cast<std::size_t>((y * picture.width + x) * 3);
        return std::array<std::uint8_t, 3>{picture.rgb[index], picture.rgb[index + 1], picture.rgb[index + 2]};
    };
    EXPECT_EQ(at(7, 3), (std::array<std::uint8_t, 3>{0xAA, 0x00, 0xAA}));
    EXPECT_EQ(at(0, 0), (std::array<std::uint8_t, 3>{0x00, 0x00, 0xAA}));

    video().setMode(3);
    video().writeCells(0, 0xDB, 0x4E, 1, false); // a full block, yellow on red
    picture = video().picture();
    ASSERT_EQ(picture.width, 640);
    EXPECT_EQ(at(3, 3), (std::array<std::uint8_t, 3>{0xFF, 0xFF, 0x55}));
    EXPECT_EQ(at(8, 0), (std::array<std::uint8_t, 3>{0x00, 0x00, 0x00}));

    std::string error;
    ASSERT_TRUE(writePng(folder.path() / "screen.png", picture, error)) << error;
    std::string png = folder.read("screen.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_FALSE(writePng(folder.path() / "no" / "such" / "x.png", picture, error));
}

TEST_F(VideoTest, VideoBiosAndDirectWritesCountAsDisplayUse) {
    // mov ax,0003h / int 10h
    test::runSnippet(machine, {0xB8, 0x03, 0x00, 0xCD, 0x10}, {});
    EXPECT_TRUE(machine.usedDisplay());

    Machine reading(folder.path());
    // mov ah,0Fh / int 10h (only asks): no display use
    test::runSnippet(reading, {0xB4, 0x0F, 0xCD, 0x10}, {});
    EXPECT_FALSE(reading.usedDisplay());
    // mov ax,0B800h / mov es,ax / mov byte [es:0],41h
    test::runSnippet(reading, {0xB8, 0x00, 0xB8, 0x8E, 0xC0, 0x26, 0xC6, 0x06, 0x00, 0x00, 0x41}, {});
    EXPECT_TRUE(reading.usedDisplay());

    Machine ports(folder.path());
    // mov dx,3D8h / mov al,21h / out dx,al: the adapter's mode control register
    test::runSnippet(ports, {0xBA, 0xD8, 0x03, 0xB0, 0x21, 0xEE}, {});
    EXPECT_TRUE(ports.usedDisplay());
    EXPECT_EQ(ports.memory().readByte(bda::modeControl), 0x21);
}

TEST_F(VideoTest, ConsoleTextThatScrollsIsNotDisplayUse) {
    // 30 lines through DOS 09h scroll the screen: the copy that tells the driver's writes from
    // the program's must have scrolled the same way.
    // mov cx,30 / l: mov ah,09h / mov dx,0200h / int 21h / loop l
    test::runSnippet(machine, {0xB9, 0x1E, 0x00, 0xB4, 0x09, 0xBA, 0x00, 0x02, 0xCD, 0x21, 0xE2, 0xF7}, {},
                     [](Machine& target) { test::putString(target, 0x200, "a line\r\n$"); });
    EXPECT_EQ(character(23, 0), 'a');
    EXPECT_FALSE(machine.usedDisplay());
}

TEST_F(VideoTest, SetModeThroughTheBiosKeepsTheEquipmentWordApart) {
    // The runtime's SETMODE: equipment bits 4-5 set by the program, then INT 10h 00h.
    EXPECT_EQ(machine.equipmentWord() & 0x30, 0x20);
    // mov ax,40h / mov es,ax / or word [es:10h],30h / mov ax,7 / int 10h
    test::runSnippet(machine, {0xB8, 0x40, 0x00, 0x8E, 0xC0, 0x26, 0x83, 0x0E, 0x10, 0x00, 0x30, 0xB8, 0x07, 0x00, 0xCD, 0x10}, {});
    EXPECT_EQ(machine.videoMode(), 7);
    EXPECT_EQ(machine.equipmentWord() & 0x30, 0x30);
    EXPECT_EQ(machine.displayMemory().size(), monochromeMemorySize);
}

} // namespace
} // namespace marlune::pc
