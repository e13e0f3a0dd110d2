// The stream presentation's output forms: how the console output of a program that only writes
// text reaches a host descriptor. A file or a pipe gets the bytes as the program wrote them; a
// terminal gets what the hosted PC's own ANSI driver shows, said in the terminal's terms, so the
// program can drive the PC's screen but not the host terminal.
#pragma once

#include "pc/AnsiDriver.h"

#include <cstdint>
#include <span>
#include <string>

namespace marlune::pc {

enum class OutputForm {
    bytes,    // as the program wrote them (a file, a pipe)
    text,     // the PC's characters 80h-FFh as UTF-8, every other byte as it is (a pipe that wants text)
    terminal, // what the ANSI driver shows: its cursor, erase and attribute actions as the
              // terminal's sequences, every character as the UTF-8 of its PC glyph
};

// The form for host descriptor `fd`: terminal for a terminal, else text when `utf8`, else bytes.
OutputForm outputFormFor(int fd, bool utf8);

// Appends the UTF-8 form of the glyph the PC shows for `character`.
void appendPcGlyph(std::uint8_t character, std::string& out);

// The text form of `bytes`.
std::string textForm(std::span<const std::uint8_t> bytes);

// Follows the ANSI driver and writes the same screen changes for a terminal of at least 80x25
// that starts where the PC's cursor is. Cursor moves stay relative where the program's were,
// so the picture is right wherever on the terminal the output began.
class TerminalTranslator : public AnsiEcho {
public:
    // What was made since the last take.
    std::string take();
    // The sequence that gives the terminal back its own colours, when the run changed them
    // (empty otherwise); afterwards the terminal counts as having them.
    std::string restore();

    void drawn(std::uint8_t character, Video::Position after) override;
    void bell() override;
    void carriageReturn() override;
    void lineFed(Video::Position after) override;
    void cursorMoved(Video::Position from, Video::Position to, bool absolute) override;
    void erased(char final, int parameter) override;
    void attributeChanged(std::uint8_t attribute) override;
    void modeSet() override;

private:
    std::string out_;
    std::uint8_t shownAttribute_ = 0x07; // 07h stands for the terminal's own colours
};

} // namespace marlune::pc
