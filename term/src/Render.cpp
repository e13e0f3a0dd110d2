// The renderer: cell grid -> ECMA-48 / xterm bytes, writing only what changed since the last
// frame, and graphics frames turned into half-block text screens.
#include "term/Render.h"

#include <algorithm>

namespace marlune::term {

namespace {

// PC colour number (0-7) -> ANSI colour number (0-7): PC order is black, blue, green, cyan,
// red, magenta, brown, grey; ANSI order is black, red, green, yellow, blue, magenta, cyan, white.
constexpr std::array<int, 8> ansiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

// On the monochrome adapter, foreground and background both 0 hide the character.
bool invisibleOnMonochrome(std::uint8_t attribute) {
    return (attribute & 0x77) == 0;
}

void appendNumber(int value, std::string& out) {
    out += std::to_string(value);
}

void appendMove(int row, int column, std::string& out) {
    out += "\x1b[";
    appendNumber(row + 1, out);
    out += ';';
    appendNumber(column + 1, out);
    out += 'H';
}

void appendColour(int pcColour, bool background, ColourDepth depth, std::string& out) {
    if (depth == ColourDepth::TrueColour) {
        const auto rgb = pcColourRgb(static_cast<std::uint8_t>(pcColour));
        out += background ? "48;2;" : "38;2;";
        appendNumber(rgb[0], out);
        out += ';';
        appendNumber(rgb[1], out);
        out += ';';
        appendNumber(rgb[2], out);
        return;
    }
    const int ansi = ansiOfPc[static_cast<std::size_t>(pcColour & 7)];
    const bool bright = pcColour >= 8;
    appendNumber((background ? (bright ? 100 : 40) : (bright ? 90 : 30)) + ansi, out);
}

// Cursor shapes as DECSCUSR numbers: 3 blinking underline, 1 blinking block.
int cursorShapeCode(CursorShape shape) {
    return shape == CursorShape::Block ? 1 : 3;
}

} // namespace

void appendUtf8(char32_t codePoint, std::string& out) {
    const auto value = static_cast<std::uint32_t>(codePoint);
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

void Renderer::appendAttribute(std::uint8_t attribute, Adapter adapter, BlinkBit blinkBit,
                               std::string& out) const {
    out += "\x1b[0";
    const bool blinkSet = (attribute & 0x80) != 0;
    if (adapter == Adapter::Monochrome) {
        const int foreground = attribute & 0x07;
        const int background = (attribute >> 4) & 0x07;
        const bool bright = (attribute & 0x08) != 0;
        if (!invisibleOnMonochrome(attribute)) {
            if (bright)
                out += ";1";
            if (foreground == 1 && background == 0)
                out += ";4";
            if (background == 7 && foreground == 0)
                out += ";7";
            if (blinkSet)
                out += ";5";
        }
        out += 'm';
        return;
    }
    int background = (attribute >> 4) & 0x07;
    bool blink = false;
    if (blinkSet) {
        if (blinkBit == BlinkBit::BrightBackground)
            background |= 0x08;
        else
            blink = true;
    }
    out += ';';
    appendColour(attribute & 0x0F, false, depth_, out);
    out += ';';
    appendColour(background, true, depth_, out);
    if (blink)
        out += ";5";
    out += 'm';
}

void Renderer::render(const Screen& screen, std::string& out) {
    const bool full = !shadow_ || shadow_->columns() != screen.columns() ||
                      shadow_->adapter != screen.adapter || shadow_->blinkBit != screen.blinkBit;
    if (full)
        out += "\x1b[0m\x1b[2J";

    int attribute = -1;   // attribute set in the terminal, -1 when unknown
    int terminalRow = -1; // where the terminal's cursor is, -1 when unknown
    int terminalColumn = -1;
    bool wroteCells = false;
    for (int row = 0; row < Screen::rows; ++row) {
        for (int column = 0; column < screen.columns(); ++column) {
            const Cell cell = screen.at(row, column);
            if (!full && shadow_->at(row, column) == cell)
                continue;
            if (!wroteCells && !full && shadow_->cursor.visible)
                out += "\x1b[?25l"; // no cursor flicker
            wroteCells = true;
            if (row != terminalRow || column != terminalColumn)
                appendMove(row, column, out);
            if (cell.attribute != attribute) {
                appendAttribute(cell.attribute, screen.adapter, screen.blinkBit, out);
                attribute = cell.attribute;
            }
            const bool hidden =
                screen.adapter == Adapter::Monochrome && invisibleOnMonochrome(cell.attribute);
            appendUtf8(hidden ? U' ' : cp437ToUnicode(cell.character), out);
            terminalRow = row;
            // At the last column the terminal keeps the cursor there (auto-wrap is off).
            terminalColumn = column + 1 < screen.columns() ? column + 1 : -1;
        }
    }
    if (wroteCells)
        out += "\x1b[0m";

    const Cursor& cursor = screen.cursor;
    const bool cursorMoved = full || wroteCells || shadow_->cursor.row != cursor.row ||
                             shadow_->cursor.column != cursor.column;
    if (cursorMoved)
        appendMove(std::min<int>(cursor.row, Screen::rows - 1),
                   std::min(static_cast<int>(cursor.column), screen.columns() - 1), out);
    if (full || shadow_->cursor.shape != cursor.shape) {
        out += "\x1b[";
        appendNumber(cursorShapeCode(cursor.shape), out);
        out += " q";
    }
    const bool visibilityLost = wroteCells && !full && shadow_->cursor.visible;
    if (full || visibilityLost || shadow_->cursor.visible != cursor.visible)
        out += cursor.visible ? "\x1b[?25h" : "\x1b[?25l";
    shadow_ = screen;
}

void Renderer::appendRow(const Screen& screen, int row, int endColumn, std::string& out) const {
    int attribute = -1;
    for (int column = 0; column < std::min(endColumn, screen.columns()); ++column) {
        const Cell cell = screen.at(row, column);
        if (cell.attribute != attribute) {
            appendAttribute(cell.attribute, screen.adapter, screen.blinkBit, out);
            attribute = cell.attribute;
        }
        const bool hidden =
            screen.adapter == Adapter::Monochrome && invisibleOnMonochrome(cell.attribute);
        appendUtf8(hidden ? U' ' : cp437ToUnicode(cell.character), out);
    }
}

Screen Renderer::graphicsScreen(const PixelFrame& frame) {
    Screen screen(80);
    screen.blinkBit = BlinkBit::BrightBackground; // 16 background colours for the lower halves
    screen.cursor.visible = false;
    const int width = std::max(frame.width, 1);
    const int height = std::max(frame.height, 1);
    constexpr int blockRows = Screen::rows * 2;
    // The colour of a block of pixels: the most frequent index other than the background (0),
    // so that lines one pixel wide still show; the background only when nothing is drawn
    // there. Ties go to the lower index.
    auto blockColour = [&](int blockColumn, int blockRow) {
        const int x0 = blockColumn * width / 80,
                  x1 = std::max(x0 + 1, (blockColumn + 1) * width / 80);
        const int y0 = blockRow * height / blockRows,
                  y1 = std::max(y0 + 1, (blockRow + 1) * height / blockRows);
        std::array<int, 16> counts{};
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                ++counts[frame.pixel(x, y) & 0x0F];
        const auto drawn = std::max_element(counts.begin() + 1, counts.end());
        const auto best = *drawn > 0 ? drawn : counts.begin();
        const auto index = static_cast<std::size_t>(best - counts.begin());
        return static_cast<std::uint8_t>(frame.palette[index] & 0x0F);
    };
    for (int row = 0; row < Screen::rows; ++row) {
        for (int column = 0; column < 80; ++column) {
            const std::uint8_t upper = blockColour(column, 2 * row);
            const std::uint8_t lower = blockColour(column, 2 * row + 1);
            // Upper half block: foreground paints the top half, background the bottom half.
            const auto attribute =
                static_cast<std::uint8_t>(upper | ((lower & 0x07) << 4) | ((lower & 0x08) << 4));
            screen.set(row, column, Cell{0xDF, attribute});
        }
    }
    return screen;
}

} // namespace marlune::term
