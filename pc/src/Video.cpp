// The display adapters of the hosted PC: mode setting, cursor, scrolling, character and dot
// output on display memory, with the BIOS data area holding the video state.
#include "pc/Video.h"

#include "term/Screen.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace marlune::pc {

namespace {

struct ModeInfo {
    std::uint16_t columns;
    std::uint16_t pageSize;
    std::uint8_t modeControl; // display on; blink in the text modes only, as the PC sets them
};

constexpr ModeInfo modeTable[8] = {
    {40, 0x0800, 0x2C}, {40, 0x0800, 0x28}, {80, 0x1000, 0x2D}, {80, 0x1000, 0x29},
    {40, 0x4000, 0x2A}, {40, 0x4000, 0x2E}, {80, 0x4000, 0x1E}, {80, 0x1000, 0x29},
};

// Offset in CGA memory of the first byte of pixel row y (even rows first, odd rows at 2000h).
std::uint32_t graphicsRow(int y) {
    // A row takes 80 bytes in each graphics mode, 320 dots at four a byte or 640 at eight. Row 3
    // is the second odd row: 2000h + 1 * 80 = 2050h.
    return static_cast<std::uint32_t>((y & 1) * 0x2000 + (y >> 1) * 80);
}

} // namespace

Rgb pcColour(std::uint8_t colour) {
    const auto rgb = term::pcColourRgb(colour);
    return Rgb{rgb[0], rgb[1], rgb[2]};
}

Video::Video(Memory& memory) : memory_(memory) {}

// Bit 7 of the mode is clear, so this also blanks the screen.
void Video::reset() {
    setMode(3);
}

// The mode lives in the BIOS data area and not in this object, so a program that writes there
// changes what the other methods see.
std::uint8_t Video::mode() const { return memory_.readByte(bda::videoMode); }

// Anything but 40 counts as 80, so a strange value left by a program cannot give a row of no width
// or one wider than the screen.
int Video::columns() const {
    std::uint16_t value = memory_.readWord(bda::columns);
    return value == 40 ? 40 : 80;
}

bool Video::graphics() const {
    std::uint8_t current = mode();
    return current >= 4 && current <= 6;
}

// The remainder keeps the start inside the adapter's memory, whatever page start a program has
// stored.
std::uint32_t Video::textBase() const {
    return memoryBase() + (memory_.readWord(bda::pageStart) % memorySize());
}

// Bit 7 asks for display memory to be kept: 83h sets mode 3 and leaves the contents, 03h clears
// them. An unknown mode changes nothing at all.
void Video::setMode(std::uint8_t modeAndFlag) {
    std::uint8_t newMode = modeAndFlag & 0x7F;
    if (newMode > 7) {
        return;
    }
    const ModeInfo& info = modeTable[newMode];
    memory_.writeByte(bda::videoMode, newMode);
    memory_.writeWord(bda::columns, info.columns);
    memory_.writeWord(bda::pageSize, info.pageSize);
    memory_.writeWord(bda::pageStart, 0);
    for (std::uint32_t page = 0; page < 8; ++page) {
        memory_.writeWord(bda::cursorPositions + 2 * page, 0);
    }
    memory_.writeWord(bda::cursorShape, newMode == 7 ? 0x0B0C : 0x0607);
    memory_.writeByte(bda::activePage, 0);
    memory_.writeWord(bda::crtPort, newMode == 7 ? 0x3B4 : 0x3D4);
    memory_.writeByte(bda::modeControl, info.modeControl);
    memory_.writeByte(bda::colourSelect, newMode == 6 ? 0x3F : 0x30);
    memory_.writeByte(bda::rowsMinusOne, rows - 1);
    // The data area is already up to date here; only the clearing is skipped.
    if ((modeAndFlag & 0x80) != 0) {
        return;
    }
    auto area = memory_.region(memoryBase(), memorySize());
    // graphics() reads the mode just stored, so the fill suits the new mode: zero dots, or blanks
    // with attribute 07h.
    if (graphics()) {
        std::fill(area.begin(), area.end(), std::uint8_t{0});
    } else {
        for (std::size_t i = 0; i + 1 < area.size(); i += 2) {
            area[i] = 0x20;
            area[i + 1] = 0x07;
        }
    }
    // The fill went straight to memory and not through store(), so the mirror is brought level by
    // hand. It holds the colour adapter's memory first and the monochrome adapter's after it.
    if (mirror_ != nullptr) {
        std::copy(area.begin(), area.end(), mirror_ + (memoryBase() == colourMemory ? 0 : colourMemorySize));
    }
}

// Writes one byte to memory and, when the address belongs to either adapter, the same byte to the
// mirror. Code that writes display memory without this method has to update the mirror itself, as
// setMode and scroll do.
void Video::store(std::uint32_t address, std::uint8_t value) {
    address &= Memory::addressMask;
    memory_.writeByte(address, value);
    if (mirror_ == nullptr) {
        return;
    }
    if (address >= colourMemory && address < colourMemory + colourMemorySize) {
        mirror_[address - colourMemory] = value;
    } else if (address >= monochromeMemory && address < monochromeMemory + monochromeMemorySize) {
        mirror_[colourMemorySize + address - monochromeMemory] = value;
    }
}

// Goes byte by byte so that each address is wrapped and matched to the mirror on its own. The
// character is the low byte, the attribute the high one.
void Video::storeWord(std::uint32_t address, std::uint16_t value) {
    store(address, static_cast<std::uint8_t>(value & 0xFF));
    store(address + 1, static_cast<std::uint8_t>(value >> 8));
}

// The row is the high byte and the column the low one: 0A14h is row 10, column 20. The mask keeps
// the page within the eight stored words.
Video::Position Video::cursor(std::uint8_t page) const {
    std::uint16_t value = memory_.readWord(bda::cursorPositions + 2u * (page & 7u));
    return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)};
}

// The position is stored unchecked; putCharacter copes with a column past the right edge before it
// draws.
void Video::setCursor(std::uint8_t page, Position position) {
    memory_.writeWord(bda::cursorPositions + 2u * (page & 7u),
                      static_cast<std::uint16_t>((position.row << 8) | position.column));
}

std::uint8_t Video::page() const { return memory_.readByte(bda::activePage) & 7; }

void Video::setPage(std::uint8_t newPage) {
    if (graphics() || monochrome()) {
        return; // one page only
    }
    // Both limits fill the same memory: eight pages of 0800h or four of 1000h make 4000h.
    std::uint8_t pages = columns() == 40 ? 8 : 4;
    if (newPage >= pages) {
        return;
    }
    memory_.writeByte(bda::activePage, newPage);
    // textBase follows this word, while cellAddress works from a page number and the page size.
    // Page 2 of mode 3 starts at 2000h.
    memory_.writeWord(bda::pageStart, static_cast<std::uint16_t>(newPage * memory_.readWord(bda::pageSize)));
}

std::uint16_t Video::cursorShape() const { return memory_.readWord(bda::cursorShape); }
void Video::setCursorShape(std::uint16_t shape) { memory_.writeWord(bda::cursorShape, shape); }

// Two bytes per cell, counted from the start of the page and wrapped at the end of the adapter's
// memory. In mode 3, page 1, row 2, column 3 is 1000h + 2 * (2 * 80 + 3) = 1146h.
std::uint32_t Video::cellAddress(std::uint8_t pageNumber, Position position) const {
    std::uint32_t pageOffset = static_cast<std::uint32_t>((pageNumber & 7u) * memory_.readWord(bda::pageSize));
    std::uint32_t offset = pageOffset + 2u * static_cast<std::uint32_t>(position.row * columns() + position.column);
    return memoryBase() + (offset & (memorySize() - 1)); // the sizes are powers of two
}

// The place in the mirror that matches offset 0 of the adapter at base, so one offset serves for
// memory and mirror alike. Null when there is no mirror.
std::uint8_t* Video::mirrorFor(std::uint32_t base) const {
    if (mirror_ == nullptr) {
        return nullptr;
    }
    return base == colourMemory ? mirror_ : mirror_ + colourMemorySize;
}

int Video::graphicsWidth() const { return mode() == 6 ? 640 : 320; }

// Dots off the screen, or in a text mode, are dropped without a sign, so drawGlyph need not clip.
void Video::writeDot(std::uint16_t column, std::uint16_t row, std::uint8_t colour) {
    if (!graphics() || row >= 200 || column >= graphicsWidth()) {
        return;
    }
    const bool highResolution = mode() == 6;
    std::uint32_t address = colourMemory + graphicsRow(row) + (highResolution ? column / 8u : column / 4u);
    // The leftmost dot sits in the highest bits. Column 5 is in byte 1 with shift 4 (mask 30h) at
    // two bits a dot, and in byte 0 with shift 2 (mask 04h) in mode 6.
    unsigned shift = highResolution ? 7u - column % 8u : 6u - 2u * (column % 4u);
    std::uint8_t mask = static_cast<std::uint8_t>((highResolution ? 1u : 3u) << shift);
    std::uint8_t bits = static_cast<std::uint8_t>(((colour & (highResolution ? 1u : 3u))) << shift);
    std::uint8_t value = memory_.readByte(address);
    // Bit 7 of the colour mixes the dot in by exclusive or, so the same call made twice brings the
    // old dot back.
    if ((colour & 0x80) != 0) {
        value ^= bits;
    } else {
        value = static_cast<std::uint8_t>((value & ~mask) | bits);
    }
    store(address, value);
}

// Finds the dot as writeDot does. Outside the screen or in a text mode the answer is 0, the same
// as for a dot of value 0.
std::uint8_t Video::readDot(std::uint16_t column, std::uint16_t row) const {
    if (!graphics() || row >= 200 || column >= graphicsWidth()) {
        return 0;
    }
    const bool highResolution = mode() == 6;
    std::uint32_t address = colourMemory + graphicsRow(row) + (highResolution ? column / 8u : column / 4u);
    unsigned shift = highResolution ? 7u - column % 8u : 6u - 2u * (column % 4u);
    return static_cast<std::uint8_t>((memory_.readByte(address) >> shift) & (highResolution ? 1u : 3u));
}

void Video::drawGlyph(Position position, std::uint8_t character, std::uint8_t colour, std::uint8_t background) {
    const std::uint8_t* glyph = fontGlyph(character);
    if (mode() == 6) {
        // 640 x 200 has one bit a pixel and the BIOS stores the glyph's bits as they are: the
        // character is set pixels whatever colour was asked for; only bit 7 (XOR) counts.
        colour = static_cast<std::uint8_t>((colour & 0x80) | 1);
    }
    const int x0 = position.column * 8;
    const int y0 = position.row * 8;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            bool set = (glyph[y] & (0x80 >> x)) != 0;
            std::uint16_t px = static_cast<std::uint16_t>(x0 + x);
            std::uint16_t py = static_cast<std::uint16_t>(y0 + y);
            if ((colour & 0x80) != 0) {
                if (set) {
                    writeDot(px, py, colour);
                }
                continue;
            }
            writeDot(px, py, set ? colour : background);
        }
    }
}

// Moves the window's rows by the given lines and blanks those left free. It works on the active
// page and picks the widest move it can: the whole window, a row at a time, or cell by cell.
void Video::scroll(ScrollDirection direction, std::uint8_t lines, std::uint8_t attribute, Position topLeft,
                   Position bottomRight) {
    const int lastColumn = columns() - 1;
    // Corners beyond the screen are pulled back to its edge, so a bottom right of 255, 255 means
    // the last cell. A window whose corners are still the wrong way round is ignored.
    int top = std::min<int>(topLeft.row, rows - 1);
    int bottom = std::min<int>(bottomRight.row, rows - 1);
    int left = std::min<int>(topLeft.column, lastColumn);
    int right = std::min<int>(bottomRight.column, lastColumn);
    if (top > bottom || left > right) {
        return;
    }
    const int height = bottom - top + 1;
    int count = lines;
    // Zero lines, or more than the window has, blanks all of it.
    if (count == 0 || count > height) {
        count = height;
    }
    // Each character row of the window is one block of bytes (text) or eight (graphics, one
    // per pixel line), moved or filled whole. A graphics screen is filled with the background,
    // pixel value 0, whatever the attribute: text colours only colour the characters.
    const std::uint32_t base = memoryBase();
    const std::uint32_t size = memorySize();
    const int screenColumns = columns();
    const std::uint32_t pageOffset = static_cast<std::uint32_t>((page() & 7u) * memory_.readWord(bda::pageSize));
    const bool graphicsMode = graphics();
    // A cell 8 dots wide takes 2 bytes at two bits a dot and 1 byte in mode 6; a text cell is
    // character and attribute. A full row of mode 3 is thus 160 bytes long.
    const std::uint32_t bytesPerColumn = graphicsMode ? (mode() == 6 ? 1u : 2u) : 2u;
    const std::uint32_t length = static_cast<std::uint32_t>(right - left + 1) * bytesPerColumn;
    // Offset in the adapter's memory of a text row's first window cell; none when the row runs
    // over the end of the memory (a page start a program set), which is then done cell by cell.
    auto textRow = [&](int row) -> std::optional<std::uint32_t> {
        // The start is wrapped first, so only a row that itself straddles the end of memory gives
        // none.
        std::uint32_t offset = (pageOffset + 2u * static_cast<std::uint32_t>(row * screenColumns + left)) & (size - 1);
        if (offset + length > size) {
            return std::nullopt;
        }
        return offset;
    };
    // These blocks bypass store(), so the mirror gets the same move with the same offsets.
    auto moveBlock = [&](std::uint32_t to, std::uint32_t from) {
        std::memmove(memory_.data() + base + to, memory_.data() + base + from, length);
        if (std::uint8_t* mirror = mirrorFor(base)) {
            std::memmove(mirror + to, mirror + from, length);
        }
    };
    auto fillBlock = [&](std::uint32_t to) {
        std::uint8_t* target = memory_.data() + base + to;
        if (graphicsMode) {
            std::memset(target, 0, length);
        } else {
            for (std::uint32_t i = 0; i < length; i += 2) {
                target[i] = 0x20;
                target[i + 1] = attribute;
            }
        }
        if (std::uint8_t* mirror = mirrorFor(base)) {
            std::memcpy(mirror + to, target, length);
        }
    };
    // Moves one character row of the window to another, or blanks it (source < 0).
    auto moveRow = [&](int target, int source) {
        if (graphicsMode) {
            // The eight pixel lines of a character row lie in two banks, so each is addressed on
            // its own.
            for (int line = 0; line < 8; ++line) {
                std::uint32_t to = graphicsRow(target * 8 + line) + static_cast<std::uint32_t>(left) * bytesPerColumn;
                if (source < 0) {
                    fillBlock(to);
                } else {
                    moveBlock(to, graphicsRow(source * 8 + line) + static_cast<std::uint32_t>(left) * bytesPerColumn);
                }
            }
            return;
        }
        std::optional<std::uint32_t> to = textRow(target);
        // The 0 is never used as an offset. It only makes the test below depend on the target
        // alone when the row is to be blanked.
        std::optional<std::uint32_t> from = source < 0 ? std::optional<std::uint32_t>(0) : textRow(source);
        if (to && from) {
            if (source < 0) {
                fillBlock(*to);
            } else {
                moveBlock(*to, *from);
            }
            return;
        }
        // cellAddress wraps every cell separately, which carries the row across the end of memory.
        for (int column = left; column <= right; ++column) {
            std::uint32_t cell = cellAddress(page(), {static_cast<std::uint8_t>(target), static_cast<std::uint8_t>(column)});
            if (source < 0) {
                store(cell, 0x20);
                store(cell + 1, attribute);
                continue;
            }
            storeWord(cell, memory_.readWord(cellAddress(page(), {static_cast<std::uint8_t>(source), static_cast<std::uint8_t>(column)})));
        }
    };
    // The common case, a full-width window of a text page that does not run over the end of
    // display memory: its rows are one block, moved at once.
    const std::optional<std::uint32_t> first = textRow(top);
    const std::optional<std::uint32_t> last = textRow(bottom);
    // If the page wrapped between the two rows, the last offset would be the lower one. When it is
    // higher, the rows follow one another without a gap, and each row between them has an offset
    // for the dereference below. A window to be blanked whole has nothing to move and goes row by
    // row instead.
    if (!graphicsMode && left == 0 && right == lastColumn && first && last && *last > *first && count < height) {
        const std::uint32_t rowBytes = length;
        // For 25 rows of 160 bytes and one line, 3840 bytes move by 160.
        const std::uint32_t moved = static_cast<std::uint32_t>(height - count) * rowBytes;
        const std::uint32_t shift = static_cast<std::uint32_t>(count) * rowBytes;
        std::uint8_t* window = memory_.data() + base + *first;
        std::uint8_t* mirror = mirrorFor(base);
        if (direction == ScrollDirection::up) {
            std::memmove(window, window + shift, moved);
            if (mirror != nullptr) {
                std::memmove(mirror + *first, mirror + *first + shift, moved);
            }
        } else {
            std::memmove(window + shift, window, moved);
            if (mirror != nullptr) {
                std::memmove(mirror + *first + shift, mirror + *first, moved);
            }
        }
        // Up by 3 in rows 0 to 24 blanks rows 22 to 24; down by 3 blanks rows 0 to 2.
        const int blankFrom = direction == ScrollDirection::up ? bottom - count + 1 : top;
        for (int row = blankFrom; row < blankFrom + count; ++row) {
            fillBlock(*textRow(row));
        }
        return;
    }
    // Going up, the rows are done from the top, so each source is read before it is overwritten.
    // With one line, row 0 takes row 1, and the bottom row, having no source, is blanked.
    if (direction == ScrollDirection::up) {
        for (int row = top; row <= bottom; ++row) {
            moveRow(row, row + count <= bottom ? row + count : -1);
        }
        return;
    }
    // Going down needs the opposite order: from the top, row 0 would be copied into every row
    // below it.
    for (int row = bottom; row >= top; --row) {
        moveRow(row, row - count >= top ? row - count : -1);
    }
}

void Video::clearRegion(Position topLeft, Position bottomRight, std::uint8_t attribute) {
    // Zero lines is scroll's way of blanking the window. In graphics modes the attribute has no
    // effect there.
    scroll(ScrollDirection::up, 0, attribute, topLeft, bottomRight);
}

// In text modes the result holds the attribute in the high byte and the character in the low one.
// Graphics memory holds no characters, so the cell's dots are compared with the font and the high
// byte stays 0.
std::uint16_t Video::readCell(std::uint8_t pageNumber) const {
    Position position = cursor(pageNumber);
    if (!graphics()) {
        return memory_.readWord(cellAddress(pageNumber, position));
    }
    std::uint8_t rowsBits[8];
    std::uint8_t background = readDot(static_cast<std::uint16_t>(position.column * 8), static_cast<std::uint16_t>(position.row * 8));
    (void)background;
    for (int y = 0; y < 8; ++y) {
        std::uint8_t bits = 0;
        for (int x = 0; x < 8; ++x) {
            // Any dot that is not 0 counts as set, so a character is recognised whatever its
            // colour, provided it stands on dots of value 0.
            if (readDot(static_cast<std::uint16_t>(position.column * 8 + x), static_cast<std::uint16_t>(position.row * 8 + y)) != 0) {
                bits = static_cast<std::uint8_t>(bits | (0x80 >> x));
            }
        }
        rowsBits[y] = bits;
    }
    // The lowest code wins when glyphs are alike; 0 also stands for a cell that matches none.
    for (int character = 0; character < 256; ++character) {
        if (std::memcmp(fontGlyph(static_cast<std::uint8_t>(character)), rowsBits, 8) == 0) {
            return static_cast<std::uint16_t>(character);
        }
    }
    return 0;
}

// Repeats one character from the page's cursor on and leaves the cursor where it is. Graphics
// modes ignore keepAttribute.
void Video::writeCells(std::uint8_t pageNumber, std::uint8_t character, std::uint8_t attribute, std::uint16_t count,
                       bool keepAttribute) {
    Position position = cursor(pageNumber);
    if (graphics()) {
        int column = position.column;
        // A graphics run ends at the right edge, whereas a text run goes on into the following
        // rows.
        for (std::uint16_t i = 0; i < count && column < columns(); ++i, ++column) {
            drawGlyph({position.row, static_cast<std::uint8_t>(column)}, character, attribute, 0);
        }
        return;
    }
    std::uint32_t address = cellAddress(pageNumber, position);
    std::uint32_t end = memoryBase() + memorySize();
    // Stops at the end of the adapter's memory and does not wrap as cellAddress does.
    for (std::uint16_t i = 0; i < count && address < end; ++i, address += 2) {
        store(address, character);
        if (!keepAttribute) {
            store(address + 1, attribute);
        }
    }
}

// The column stays as it is. On the last row the cursor stays too and the whole screen moves up,
// the new line taking fillAttribute.
void Video::lineFeed(std::uint8_t fillAttribute) {
    Position position = cursor(page());
    if (position.row + 1 < rows) {
        ++position.row;
        setCursor(page(), position);
        return;
    }
    scroll(ScrollDirection::up, 1, fillAttribute, {0, 0},
           {rows - 1, static_cast<std::uint8_t>(columns() - 1)});
}

void Video::putCharacter(std::uint8_t character, std::uint8_t attribute, std::uint8_t fillAttribute) {
    const std::uint8_t activePage = page();
    const int screenColumns = columns();
    Position position = cursor(activePage);
    if (position.column >= screenColumns) {
        position.column = 0;
        setCursor(activePage, position);
        lineFeed(fillAttribute);
        position = cursor(activePage);
    }
    if (graphics()) {
        // The foreground is the colour; bit 7 (blink) XORs the glyph in, as in the BIOS.
        drawGlyph(position, character, attribute & 0x8F, 0);
    } else {
        std::uint32_t address = cellAddress(activePage, position);
        store(address, character);
        store(address + 1, attribute);
    }
    ++position.column;
    if (position.column >= screenColumns) {
        position.column = 0;
        setCursor(activePage, position);
        lineFeed(fillAttribute);
        return;
    }
    setCursor(activePage, position);
}

// Acts on bell, backspace, carriage return and line feed. In text modes a character keeps the
// attribute already in its cell, and colour counts only in graphics modes.
void Video::teletype(std::uint8_t character, std::uint8_t colour) {
    Position position = cursor(page());
    // Taken before the cursor moves, so a line scrolled in gets the attribute found at the old
    // position.
    std::uint8_t fill = graphics() ? 0 : memory_.readByte(cellAddress(page(), position) + 1);
    switch (character) {
    case 0x07:
        return;
    case 0x08:
        // Backspace only moves the cursor: it erases nothing and stops at column 0.
        if (position.column > 0) {
            --position.column;
            setCursor(page(), position);
        }
        return;
    case 0x0D:
        position.column = 0;
        setCursor(page(), position);
        return;
    case 0x0A:
        lineFeed(fill);
        return;
    default:
        break;
    }
    if (graphics()) {
        // Bit 7 of the colour is passed on here, so teletype output can be mixed in by exclusive
        // or.
        drawGlyph(position, character, colour, 0);
    } else {
        store(cellAddress(page(), position), character);
    }
    ++position.column;
    if (position.column >= columns()) {
        position.column = 0;
        setCursor(page(), position);
        lineFeed(fill);
        return;
    }
    setCursor(page(), position);
}

std::uint8_t Video::colourSelect() const { return memory_.readByte(bda::colourSelect); }
void Video::setColourSelect(std::uint8_t value) { memory_.writeByte(bda::colourSelect, value); }

// Selector 0 replaces the low five bits, selector 1 only bit 5, which chooses the colour set;
// others do nothing. From 30h, selector 1 with value 0 gives 10h.
void Video::setPalette(std::uint8_t selector, std::uint8_t value) {
    std::uint8_t current = colourSelect();
    if (selector == 0) {
        current = static_cast<std::uint8_t>((current & 0xE0) | (value & 0x1F));
    } else if (selector == 1) {
        current = static_cast<std::uint8_t>((current & ~0x20) | ((value & 1) << 5));
    } else {
        return;
    }
    setColourSelect(current);
}

// The PC colour for each dot value: two entries in mode 6, otherwise four, matching what readDot
// can return. The 30h that setMode stores for mode 4 gives 0, 11, 13 and 15.
std::vector<std::uint8_t> Video::graphicsPalette() const {
    std::uint8_t select = colourSelect();
    if (mode() == 6) {
        return {0, static_cast<std::uint8_t>(select & 0x0F)};
    }
    std::uint8_t intensity = (select & 0x10) ? 8 : 0;
    std::uint8_t background = select & 0x0F;
    // Mode 5 has one fixed set, so bit 5 is not looked at.
    if (mode() == 5) {
        return {background, static_cast<std::uint8_t>(3 + intensity), static_cast<std::uint8_t>(4 + intensity),
                static_cast<std::uint8_t>(7 + intensity)};
    }
    if (select & 0x20) {
        return {background, static_cast<std::uint8_t>(3 + intensity), static_cast<std::uint8_t>(5 + intensity),
                static_cast<std::uint8_t>(7 + intensity)};
    }
    return {background, static_cast<std::uint8_t>(2 + intensity), static_cast<std::uint8_t>(4 + intensity),
            static_cast<std::uint8_t>(6 + intensity)};
}

PixelPicture Video::picture() const {
    PixelPicture picture;
    auto put = [&](int x, int y, Rgb colour) {
        // Three bytes a dot, row after row. The width must be set and rgb sized before the first
        // call.
        std::size_t index = (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(x)) * 3;
        picture.rgb[index] = colour.red;
        picture.rgb[index + 1] = colour.green;
        picture.rgb[index + 2] = colour.blue;
    };
    if (graphics()) {
        picture.width = graphicsWidth();
        picture.height = 200;
        picture.rgb.assign(static_cast<std::size_t>(picture.width * picture.height * 3), 0);
        std::vector<std::uint8_t> palette = graphicsPalette();
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                put(x, y, pcColour(palette[readDot(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y))]));
            }
        }
        return picture;
    }
    picture.width = columns() * 8;
    picture.height = rows * 8;
    picture.rgb.assign(static_cast<std::size_t>(picture.width * picture.height * 3), 0);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns(); ++column) {
            std::uint32_t address = cellAddress(page(), {static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column)});
            std::uint8_t character = memory_.readByte(address);
            std::uint8_t attribute = memory_.readByte(address + 1);
            Rgb foreground = pcColour(attribute & 0x0F);
            // Bit 7 is left out, so a blinking character is drawn steadily.
            Rgb background = pcColour((attribute >> 4) & 0x07);
            bool underline = false;
            if (monochrome()) {
                // The mask passes over intensity and blinking: 70h, 78h and F0h are all reverse.
                // Of the others, those with low three bits 0, such as 00h and 08h, show nothing,
                // and those with 1 are underlined.
                bool reverse = (attribute & 0x77) == 0x70;
                bool invisible = (attribute & 0x07) == 0 && !reverse;
                Rgb grey = pcColour(7);
                Rgb bright = pcColour(15);
                foreground = invisible ? pcColour(0) : ((attribute & 0x08) ? bright : grey);
                background = pcColour(0);
                if (reverse) {
                    foreground = pcColour(0);
                    background = grey;
                }
                underline = (attribute & 0x07) == 1;
            }
            const std::uint8_t* glyph = fontGlyph(character);
            for (int y = 0; y < 8; ++y) {
                std::uint8_t bits = glyph[y];
                // The underline takes the place of the glyph's bottom line.
                if (underline && y == 7) {
                    bits = 0xFF;
                }
                for (int x = 0; x < 8; ++x) {
                    put(column * 8 + x, row * 8 + y, (bits & (0x80 >> x)) ? foreground : background);
                }
            }
        }
    }
    return picture;
}

} // namespace marlune::pc
