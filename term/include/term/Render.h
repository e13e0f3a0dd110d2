// The renderer from a cell grid to ECMA-48 / xterm output bytes: full frames and diff frames
// against a shadow copy of what the terminal shows, CP437 glyphs as UTF-8, PC attributes as
// SGR colours, and graphics frames as half-block characters. Pure: it writes into a string and
// knows nothing of descriptors, so it is tested against a terminal emulator library.
#pragma once

#include "term/Screen.h"

#include <optional>
#include <string>

namespace marlune::term {

// How PC colours reach the terminal.
enum class ColourDepth : std::uint8_t {
    Ansi16,    // SGR 30-37/90-97 and 40-47/100-107 (the 16 PC colours on any colour terminal)
    TrueColour // SGR 38;2 / 48;2 with the exact PC palette
};

class Renderer {
  public:
    explicit Renderer(ColourDepth depth = ColourDepth::Ansi16) : depth_(depth) {}

    // Appends to `out` the bytes that turn what the terminal shows into `screen`: everything the
    // first time or after invalidate(), otherwise only the cells that changed. The screen is
    // drawn at the top left of the terminal; the cursor ends where `screen.cursor` says.
    void render(const Screen& screen, std::string& out);

    // A graphics frame as a text screen of half blocks (one cell = two pixel blocks stacked).
    static Screen graphicsScreen(const PixelFrame& frame);

    // Appends the first `endColumn` cells of one row with their attributes, without cursor
    // moves (for printing a screen as lines of text on the normal screen).
    void appendRow(const Screen& screen, int row, int endColumn, std::string& out) const;

    // Forget what the terminal shows (after a resize, a continue after stop, or an outside write).
    void invalidate() { shadow_.reset(); }

    // The last screen rendered, if any.
    const std::optional<Screen>& shown() const { return shadow_; }

  private:
    void appendAttribute(std::uint8_t attribute, Adapter adapter, BlinkBit blinkBit,
                         std::string& out) const;

    ColourDepth depth_;
    std::optional<Screen> shadow_;
};

// Appends the UTF-8 form of a code point.
void appendUtf8(char32_t codePoint, std::string& out);

} // namespace marlune::term
