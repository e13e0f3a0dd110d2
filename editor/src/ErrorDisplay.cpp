// The start position with the display of a compile or run-time error and its text from ERR.TXT,
// the help screen, and the start-up banner that waits for a key once per boot.
#include "editor/Editor.h"

#include <algorithm>
#include <array>

namespace marlune::editor {

namespace {
// Records in ERR.TXT start 80 bytes apart, but only the first 78 bytes of each are read, so the
// last two never reach the screen. Error 12, for example, starts at byte 960.
constexpr int recordSize = 80;
constexpr int recordText = 78;
} // namespace

// Needs the line table built beforehand, since it limits the line to lineCount_ and reads the
// line's length with entry().
void Editor::startPosition(int loadResult) {
    HandoffBlock block = options_.handoff.load();
    // The word is taken as signed, so 8000h and above come out negative and count as no usable
    // line below.
    int line = static_cast<std::int16_t>(block.line());
    // The low byte holds the column; the whole word FFFFh says that the compiler stopped before
    // it read any character, which points at the start of the line.
    int column = block.column() == 0xFFFF ? 0 : block.bytes[HandoffBlock::columnOffset];
    int error = block.errorNumber();
    // Error mode without an error number only places the cursor on the recorded line, held within
    // 1 to lineCount_, and shows no message.
    if (loadResult == loadresult::errorMode && error == 0) {
        currentLine_ = std::clamp(line, 1, lineCount_);
        cursorRow_ = 15;
        updateStatus();
        showLine();
        return;
    }
    if (loadResult != loadresult::errorMode || line <= 0) {
        firstLine();
        return;
    }
    currentLine_ = std::min(line, lineCount_);
    cursorRow_ = 15;
    currentOffset_ = lineOffset(currentLine_);
    // The recorded column counts from the first non-blank character, so the indentation is added
    // back. The limit of length minus 2 keeps the scan off the closing CR LF. With 4 blanks and
    // column 6, the sum is 10 and the zero-based cursor column becomes 9.
    int blanks = 0;
    while (blanks < entry(currentLine_) - 2 && byteAt(currentOffset_ + blanks) == ' ') ++blanks;
    int errorColumn = blanks + column;
    if (errorColumn > 0) --errorColumn;
    cursorColumn_ = std::min(errorColumn, maxTextColumn);
    showLine();
    // The row the line is shown on (row 15, or higher near the top of the file).
    int lineRow = cursorRow_;
    // cursorRow_ is borrowed from here on to place the message. With the line on row 15, the caret
    // goes to row 16, the rule to 17, the error text to 19 and the advice to 21.
    cursorRow_ = lineRow + 1;
    clearBelow();
    putChar(lineRow + 1, cursorColumn_ - scrollColumn_, '^');
    for (int index = 0; index < screenWidth_; ++index) putChar(lineRow + 2, index, 0xC4);
    putText(lineRow + 2, 5, "Error at or before this line:");
    // readErrorText takes its output row from cursorRow_.
    cursorRow_ = lineRow + 4;
    readErrorText(error);
    putText(lineRow + 6, 0, "Correct the program and RUN it again!");
    moveCursor(lineRow, cursorColumn_);
    updateStatus();
    // The key is only peeked at: it ends the display, stays queued, and the main loop then acts on
    // it as the first command or character.
    peekKey();
    redrawWindow();
}

void Editor::readErrorText(int number) {
    int row = cursorRow_;
    std::uint16_t error = 0;
    int handle = dos_.open("ERR.TXT", error);
    // The fallback paths are tried in order only while opening fails, so the first file that opens
    // is used.
    for (std::size_t index = 0; error != 0 && index < options_.errorTexts.size(); ++index)
        handle = dos_.open(options_.errorTexts[index].string(), error);
    if (error != 0) {
        putText(row, 0, "ERR.TXT FILE MISSING. ERROR #");
        writeNumber(row, 30, static_cast<unsigned>(number), 3);
        return;
    }
    std::array<std::uint8_t, recordText> record{};
    dos_.seek(handle, static_cast<std::uint16_t>(recordSize * number), error);
    std::uint16_t got = 0;
    // Skipped after a failed seek. The close below reports into its own variable, so that it
    // cannot overwrite the error tested afterwards.
    if (error == 0) got = dos_.read(handle, record.data(), recordText, error);
    std::uint16_t ignored = 0;
    dos_.close(handle, ignored);
    if (error != 0) {
        putText(row, 0, "ERROR READING ERR.TXT");
        return;
    }
    // Only the bytes that arrived are drawn, so a short record gives a shorter text.
    for (int index = 0; index < got; ++index) putChar(row, index, record[static_cast<std::size_t>(index)]);
}

void Editor::showHelp() {
    int rememberedRow = cursorRow_;
    int rememberedColumn = cursorColumn_ - scrollColumn_;
    clearWindow(windowRows - 1);
    putText(promptRow, 10, "to edit. ");
    static const std::array<const char*, 20> lines = {
        "F1         = Filing system;",
        "F2/Shft-F2 = Skip a word;",
        "Ctrl-F2    = delete a word;",
        "F3         = Search for ___;",
        "Ctrl-F4    = delete to end of line;",
        "F4         = go to line number ___;",
        "F5         = Mark start/end of text;",
        "F6         = Delete the marked text;",
        "F5-F5-F6   = Delete the current line;",
        "F7         = Insert marked text here;",
        "F8         = Auto-caps on/off;",
        "F9,F10     = Move margin left/right;",
        "",
        "End        = go to end of line;",
        "Ctrl \x1B     = go to beginning of line;",
        "Ctrl-PgUp/Dn = go to 1st, last line;",
        "Home       = center the current line;",
        "CR         = insert a new line;",
        "Ctrl-CR    = split line at the cursor;",
        "Ctrl-BS    = joins line with next one;",
    };
    const int left = 12;
    for (std::size_t index = 0; index < lines.size(); ++index) putText(static_cast<int>(index) + 1, left, lines[index]);
    setHardwareCursor(promptRow, 18);
    // Opening the help drops a marking still in progress and restores the earlier mark length.
    if (markState_ == MarkState::Marking) {
        markLength_ = savedMarkLength_;
        markState_ = MarkState::Unmarked;
    }
    for (;;) {
        readKey();
        // F1 returns without redrawing the text: key_ still holds F1, so groupB goes on to
        // filingMenu, which clears the window itself.
        if (key_.ascii == 0 && key_.scan == 0x3B) {
            moveCursor(rememberedRow, rememberedColumn);
            return;
        }
        if (key_.ascii == 0 && key_.scan == 0x42) toggleAutocaps();
        if (key_.ascii == 0x1B) break;
    }
    putText(promptRow, 10, "for help.");
    moveCursor(rememberedRow, rememberedColumn);
    showLine();
    showMessage(0);
}

void Editor::showBanner() {
    clearWindow(screenRows - 1);
    putText(4, 5, "Marlune-Pascal Editor, Release  0.5");
    static const std::array<const char*, 6> notice = {
        "This editor is part of a workbench that you may copy and share freely.",
        "If you find it useful, a voluntary contribution to its makers is welcome",
        "and keeps the work going; it is never a condition of using it.",
        "Please share the program with others, but always pass on the whole",
        "package: the compiler, the editor, the debugger, the examples and the",
        "documents, unchanged.",
    };
    for (std::size_t index = 0; index < notice.size(); ++index) putText(14 + static_cast<int>(index), 5, notice[index]);
    HandoffBlock block = options_.handoff.load();
    // Once the flag is set, the banner stays up without waiting for a key.
    if (block.noticeFlag() != 0) return;
    putText(21, 5, "Press any key to continue..");
    setHardwareCursor(21, 34);
    // The flag is stored before the wait, so it is kept even if input ends there. A failed store
    // does not stop the start-up.
    block.setNoticeFlag(1);
    std::string ignored;
    options_.handoff.store(block, ignored);
    // Unlike a peeked key, this one is consumed and never reaches the text.
    readKey();
}

} // namespace marlune::editor
