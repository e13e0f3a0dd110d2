// The display adapters of the hosted PC: colour text and CGA graphics at B800:0000, monochrome
// text at B000:0000, the video fields of the BIOS data area, and the operations the video BIOS
// offers on them. Display memory is the only truth of what the screen shows.
#pragma once

#include "pc/Memory.h"

#include <cstdint>
#include <vector>

namespace marlune::pc {

namespace bda {
inline constexpr std::uint32_t equipment = 0x410;      // word
inline constexpr std::uint32_t keyboardFlags = 0x417;  // byte
inline constexpr std::uint32_t keyboardHead = 0x41A;   // word, offset from 0040:0000
inline constexpr std::uint32_t keyboardTail = 0x41C;   // word
inline constexpr std::uint32_t keyboardBuffer = 0x41E; // 16 words
inline constexpr std::uint16_t keyboardBufferStart = 0x1E;
inline constexpr std::uint16_t keyboardBufferEnd = 0x3E;
inline constexpr std::uint32_t videoMode = 0x449;      // byte
inline constexpr std::uint32_t columns = 0x44A;        // word
inline constexpr std::uint32_t pageSize = 0x44C;       // word
inline constexpr std::uint32_t pageStart = 0x44E;      // word
inline constexpr std::uint32_t cursorPositions = 0x450; // 8 words, column low, row high
inline constexpr std::uint32_t cursorShape = 0x460;    // word, end line low, start line high
inline constexpr std::uint32_t activePage = 0x462;     // byte
inline constexpr std::uint32_t crtPort = 0x463;        // word
inline constexpr std::uint32_t modeControl = 0x465;    // byte
inline constexpr std::uint32_t colourSelect = 0x466;   // byte
inline constexpr std::uint32_t tickCount = 0x46C;      // double word
inline constexpr std::uint32_t midnight = 0x470;       // byte
inline constexpr std::uint32_t keyboardBufferStartCell = 0x480; // word
inline constexpr std::uint32_t keyboardBufferEndCell = 0x482;   // word
inline constexpr std::uint32_t rowsMinusOne = 0x484;   // byte
} // namespace bda

inline constexpr std::uint32_t colourMemory = 0xB8000;
inline constexpr std::uint32_t colourMemorySize = 0x4000;
inline constexpr std::uint32_t monochromeMemory = 0xB0000;
inline constexpr std::uint32_t monochromeMemorySize = 0x1000;

enum class ScrollDirection { up, down };

// A picture of the whole screen: text modes as cells, graphics modes as pixels.
struct PixelPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // width * height * 3 bytes
};

class Video {
public:
    static constexpr int rows = 25;

    explicit Video(Memory& memory);

    // Mode 3, cursor at the top left, screen blank (the state after start-up).
    void reset();

    std::uint8_t mode() const;
    int columns() const;
    bool graphics() const;            // modes 4, 5 and 6
    bool monochrome() const { return mode() == 7; }
    std::uint32_t textBase() const;   // linear address of the active page's cell 0
    std::uint32_t memoryBase() const { return monochrome() ? monochromeMemory : colourMemory; }
    std::uint32_t memorySize() const { return monochrome() ? monochromeMemorySize : colourMemorySize; }

    // INT 10h 00h: AL = mode; bit 7 keeps display memory. Modes other than 0-7 are ignored.
    void setMode(std::uint8_t modeAndFlag);

    // Cursor of a page (0-7): row and column.
    struct Position {
        std::uint8_t row = 0;
        std::uint8_t column = 0;
    };
    Position cursor(std::uint8_t page) const;
    void setCursor(std::uint8_t page, Position position);
    std::uint8_t page() const;
    void setPage(std::uint8_t page);
    std::uint16_t cursorShape() const;
    void setCursorShape(std::uint16_t shape);

    // INT 10h 06h/07h on a window of the active page; lines 0 (or more than the window) blanks it.
    // Text modes fill with blanks of `attribute`; graphics modes with the background (pixel 0).
    void scroll(ScrollDirection direction, std::uint8_t lines, std::uint8_t attribute, Position topLeft,
                Position bottomRight);

    // INT 10h 08h, 09h, 0Ah at the cursor of `page`. In graphics modes the character is drawn
    // with the built-in font, `attribute` being the colour (bit 7: XOR).
    std::uint16_t readCell(std::uint8_t page) const;
    void writeCells(std::uint8_t page, std::uint8_t character, std::uint8_t attribute, std::uint16_t count,
                    bool keepAttribute);

    // INT 10h 0Eh: teletype output on the active page (BEL, BS, CR, LF interpreted; scrolling
    // with the attribute of the bottom row's first cell).
    void teletype(std::uint8_t character, std::uint8_t colour);

    // Text output as the console driver does it: a character with an attribute at the cursor,
    // advancing, wrapping at the line's end and scrolling with `fillAttribute` at the bottom.
    void putCharacter(std::uint8_t character, std::uint8_t attribute, std::uint8_t fillAttribute);
    void lineFeed(std::uint8_t fillAttribute);

    // Fills a rectangle of cells (text modes) or of character-sized blocks (graphics modes).
    void clearRegion(Position topLeft, Position bottomRight, std::uint8_t attribute);

    // INT 10h 0Bh: BH = 0 background/border colour, BH = 1 palette select.
    void setPalette(std::uint8_t selector, std::uint8_t value);
    std::uint8_t colourSelect() const;
    void setColourSelect(std::uint8_t value); // port 3D9h

    // INT 10h 0Ch / 0Dh in the graphics modes; out-of-range points are ignored / read as 0.
    void writeDot(std::uint16_t column, std::uint16_t row, std::uint8_t colour);
    std::uint8_t readDot(std::uint16_t column, std::uint16_t row) const;
    int graphicsWidth() const;

    // The screen as RGB pixels: text modes drawn with the built-in 8x8 font (8x8 cells, so 640x200
    // or 320x200), graphics modes pixel-exact.
    PixelPicture picture() const;
    // The 4 (320x200) or 2 (640x200) PC colour numbers the pixel values stand for now.
    std::vector<std::uint8_t> graphicsPalette() const;

    // Every write made here to display memory is also made to `mirror` (colour memory's 16 KiB,
    // then monochrome memory's 4 KiB), so that a copy of what the BIOS and the console driver
    // wrote can be told from what a program wrote itself. Null: no mirror.
    void setMirror(std::uint8_t* mirror) { mirror_ = mirror; }

private:
    void store(std::uint32_t address, std::uint8_t value);
    void storeWord(std::uint32_t address, std::uint16_t value);
    std::uint32_t cellAddress(std::uint8_t page, Position position) const;
    std::uint8_t* mirrorFor(std::uint32_t base) const; // the mirror's copy of an adapter's memory
    void drawGlyph(Position position, std::uint8_t character, std::uint8_t colour, std::uint8_t background);

    Memory& memory_;
    std::uint8_t* mirror_ = nullptr;
};

// The RGB value of a PC colour number 0-15.
struct Rgb {
    std::uint8_t red, green, blue;
};
Rgb pcColour(std::uint8_t colour);

// The 8 rows of the built-in font's glyph for a CP437 character (bit 7 = leftmost pixel).
const std::uint8_t* fontGlyph(std::uint8_t character);

} // namespace marlune::pc
