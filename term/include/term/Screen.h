// The text-mode picture that a console shows: a grid of PC character cells (CP437 character
// plus attribute byte) laid out like PC text display memory, a cursor, and a pixel frame for
// the graphics modes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace marlune::term {

// One character cell: a CP437 character and a PC attribute byte.
// Attribute on a colour display: bits 0-3 foreground (bit 3 = bright), bits 4-6 background,
// bit 7 blink (or bright background when blink is off).
// On a monochrome display: 07h normal, 0Fh bright, 70h reverse, 01h underline, 00h/08h/80h/88h
// invisible, bit 7 blink; see `Adapter`.
struct Cell {
    std::uint8_t character = 0x20;
    std::uint8_t attribute = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// How attribute bytes are understood.
enum class Adapter : std::uint8_t {
    Colour,     // 16 foreground and 8 background colours, bit 7 blink
    Monochrome, // normal, bright, underline, reverse, invisible, bit 7 blink
};

// What bit 7 of the attribute means on a colour display.
enum class BlinkBit : std::uint8_t {
    Blink,            // blinking text (the adapter's default)
    BrightBackground, // 16 background colours, no blinking
};

enum class CursorShape : std::uint8_t {
    Underline, // the usual text-mode cursor
    Block,     // insert/overwrite style block cursor
};

struct Cursor {
    std::uint8_t row = 0;
    std::uint8_t column = 0;
    bool visible = true;
    CursorShape shape = CursorShape::Underline;
    friend bool operator==(const Cursor&, const Cursor&) = default;
};

// The text screen: `columns` (40 or 80) x 25 rows, cells row-major like display memory, so
// cell (row, column) sits at index row * columns + column, and byte 2 * index of display memory
// is its character, the byte after it its attribute.
class Screen {
  public:
    static constexpr int rows = 25;
    static constexpr int maximumColumns = 80;

    // `columns` must be 40 or 80; anything else is taken as 80.
    explicit Screen(int columns = 80);

    int columns() const { return columns_; }
    std::size_t cellCount() const { return static_cast<std::size_t>(rows * columns_); }

    // Cells out of range are never written; reading one gives a blank 20h/07h cell.
    Cell at(int row, int column) const;
    void set(int row, int column, Cell cell);
    std::span<Cell> cells() { return {cells_.data(), cellCount()}; }
    std::span<const Cell> cells() const { return {cells_.data(), cellCount()}; }

    // Copies display-memory bytes (character, attribute, character, ...) into the cells; at most
    // 2 * cellCount() bytes are read, a shorter span fills only the first cells.
    void loadDisplayMemory(std::span<const std::uint8_t> bytes);

    // Writes `text` (CP437 bytes) from (row, column) on with `attribute`, cut at the right edge.
    void write(int row, int column, std::span<const std::uint8_t> text, std::uint8_t attribute);
    void write(int row, int column, const char* text, std::uint8_t attribute);
    void fill(Cell cell);

    // The characters of one row as CP437 bytes in a string, trailing blanks kept (for tests).
    std::string rowText(int row) const;

    Cursor cursor;
    Adapter adapter = Adapter::Colour;
    BlinkBit blinkBit = BlinkBit::Blink;

    friend bool operator==(const Screen&, const Screen&) = default;

  private:
    int columns_;
    std::array<Cell, static_cast<std::size_t>(rows* maximumColumns)> cells_{};
};

// A graphics-mode picture given by the hosted PC: one colour index per pixel, row-major,
// and the 16 PC colour numbers (0-15, the text-mode colour numbering) that the indices stand for.
// CGA 320x200 uses indices 0-3, 640x200 indices 0-1.
struct PixelFrame {
    int width = 320;
    int height = 200;
    std::vector<std::uint8_t> pixels;       // width * height colour indices
    std::array<std::uint8_t, 16> palette{}; // colour index -> PC colour number 0-15

    std::uint8_t pixel(int x, int y) const; // out of range or missing pixels give index 0
};

// The red, green and blue of the 16 PC colours (brown is dark yellow with the green halved).
std::array<std::uint8_t, 3> pcColourRgb(std::uint8_t colour);

// Maps one CP437 byte to the Unicode code point of its glyph (00h = blank, 01h-1Fh the PC's
// symbols, 7Fh the house).
char32_t cp437ToUnicode(std::uint8_t character);

// The CP437 byte for a Unicode code point, or no value when CP437 has no such glyph.
// ASCII maps to itself; 00h-1Fh are not produced (those are control keys, not glyphs).
bool unicodeToCp437(char32_t codePoint, std::uint8_t& character);

} // namespace marlune::term
