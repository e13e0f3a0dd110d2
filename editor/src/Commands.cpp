// Cursor movement and editing: within a line (the line stays open in the WorkingLine), between
// lines, paging, going to a line number, breaking and joining lines, margins and Autocaps.
#include "editor/Editor.h"

#include <algorithm>

namespace marlune::editor {

namespace {

bool isWordCharacter(std::uint8_t character) {
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
           (character >= '0' && character <= '9') || character == '_';
}

// Lower-case and capital letters lie 0x20 apart in ASCII, so 'a' (0x61) gives 'A' (0x41). Other
// bytes, accented letters included, come back unchanged.
std::uint8_t upcase(std::uint8_t character) {
    return character >= 'a' && character <= 'z' ? static_cast<std::uint8_t>(character - 0x20) : character;
}

} // namespace

// Stops at the end of the line, so a line of nothing but blanks gives its full length and an empty
// line gives 0.
int Editor::leadingBlanks() const {
    int end = endOfLine();
    int count = 0;
    while (count < end && charAt(count) == ' ') ++count;
    return count;
}

// An entry counts the line's characters plus the two line-end bytes, so an empty line has entry 2.
// Only the entry grows here; textLength_ stays as it is while the line is open.
void Editor::insertChar(std::uint8_t character, Capitals capitals) {
    openLine();
    int end = endOfLine();
    if (cursorColumn_ >= end && !suppressRedraw_) {
        // Typing beyond the end of the line first fills the gap with blanks. A character that
        // could not follow them (the line or the text would be too long) leaves the line as it
        // was, without the blanks.
        if (cursorColumn_ + 2 >= maxLineEntry) {
            showMessage(15);
            return;
        }
        // The filled line would have an entry of cursorColumn_ + 2. Testing that now gives the
        // same answer the test after the filling would give, but before any blank is stored.
        if (cursorColumn_ + 2 + textLength_ >= capacity_) {
            showMessage(11);
            return;
        }
        // The flag keeps the nested calls out of this branch and holds back their drawing. With
        // the line ending at column 5 and the cursor at 8, the gap is 3: blanks go into columns 5
        // to 7 and the cursor is back at 8 for the character itself.
        suppressRedraw_ = true;
        int gap = cursorColumn_ - end;
        moveCursor(cursorRow_, end);
        drawEndMarker(' ');
        for (int index = 0; index < gap; ++index) insertChar(' ', capitals);
        suppressRedraw_ = false;
        openLine(); // a sideways scroll on the way may have closed it
        drawCurrentLine(cursorColumn_ - scrollColumn_, entry(currentLine_));
    }
    if (entry(currentLine_) >= maxLineEntry) {
        showMessage(15);
        return;
    }
    if (entry(currentLine_) + textLength_ >= capacity_) {
        showMessage(11);
        return;
    }
    // Follows the line from column 0 to the cursor to see whether the cursor stands inside a { }
    // comment or a quoted string, where letters keep their case. While one of these is open just
    // its own closing character counts, so a quote inside a comment opens nothing.
    if (autocaps_ && capitals == Capitals::Autocaps) {
        std::uint8_t closing = 0;
        for (int column = 0; column < cursorColumn_; ++column) {
            std::uint8_t byte = charAt(column);
            if (closing != 0) {
                if (byte == closing) closing = 0;
            } else if (byte == '{') {
                closing = '}';
            } else if (byte == '"' || byte == '\'') {
                closing = byte;
            }
        }
        if (closing == 0) character = upcase(character);
    }
    int length = entry(currentLine_);
    int at = currentOffset_ + cursorColumn_;
    // Makes room by moving the rest of the line, including its two end bytes, one place right.
    // With length 10 and the cursor at column 3, that is 7 bytes.
    moveBytes(at, at + 1, currentOffset_ + length - at);
    byteAt(at) = character;
    setEntry(currentLine_, length + 1);
    if (!suppressRedraw_) drawCurrentLine(cursorColumn_ - scrollColumn_, entry(currentLine_));
    moveCursor(cursorRow_, cursorColumn_ + 1);
}

// At or beyond the end of the line nothing happens, so the line end can't be deleted this way;
// joinLines does that.
void Editor::deleteChar() {
    openLine();
    if (cursorColumn_ >= endOfLine()) return;
    int length = entry(currentLine_);
    int at = currentOffset_ + cursorColumn_;
    moveBytes(at + 1, at, currentOffset_ + length - at - 1);
    setEntry(currentLine_, length - 1);
    if (!suppressRedraw_) drawCurrentLine(cursorColumn_ - scrollColumn_, entry(currentLine_));
}

// Stepping left first puts the wanted character under the cursor for deleteChar. Beyond the end of
// the line the step is all that happens.
void Editor::backspace() {
    if (cursorColumn_ == 0) return;
    moveCursor(cursorRow_, cursorColumn_ - 1);
    deleteChar();
}

void Editor::cursorLeft() {
    if (cursorColumn_ > 0) moveCursor(cursorRow_, cursorColumn_ - 1);
}

// The end of the line is no limit here. No blanks are stored for the columns passed over until
// insertChar fills the gap.
void Editor::cursorRight() { moveCursor(cursorRow_, cursorColumn_ + 1); }

void Editor::tabForward() {
    // Starting one column on makes a cursor already on a tab stop go to the next: 3 goes to 8, and
    // 8 goes to 16.
    int column = cursorColumn_ + 1;
    while (column % 8 != 0) ++column;
    moveCursor(cursorRow_, column);
}

void Editor::tabBack() {
    int column = cursorColumn_;
    if (column > 0) --column;
    while (column > 0 && column % 8 != 0) --column;
    moveCursor(cursorRow_, column);
}

void Editor::lineStart() { moveCursor(cursorRow_, 0); }

void Editor::lineEnd() { moveCursor(cursorRow_, endOfLine()); }

// Works on a local column and moves the cursor once at the end, so the window scrolls at most
// once. In "foo bar", forward from column 0 runs through "foo", then over the blank, and stops at
// 4.
void Editor::skipWord(Direction direction) {
    int end = endOfLine();
    int column = cursorColumn_;
    auto stepForward = [&]() -> std::uint8_t {
        if (column >= end) return 0;
        ++column;
        // The line end reads as a carriage return, which is no word character, so a word that
        // reaches the end of the line still ends there.
        return column == end ? std::uint8_t{0x0D} : charAt(column);
    };
    auto stepBack = [&]() -> std::uint8_t {
        // A cursor beyond the end of the line is first brought back to it, since there are no
        // characters to read out there.
        if (column >= end) column = end;
        if (column == 0) return 0;
        --column;
        return charAt(column);
    };
    auto stopped = [&]() { return column >= end || column == 0; };
    std::uint8_t character = 0;
    if (direction == Direction::Forward) {
        do character = stepForward();
        while (isWordCharacter(character) && !stopped());
        while (!isWordCharacter(character) && !stopped()) character = stepForward();
    } else {
        do character = stepBack();
        while (!isWordCharacter(character) && !stopped());
        while (column > 0 && isWordCharacter(character)) character = stepBack();
        // The loop has gone one character past the start of the word, so one step forward returns
        // to its first letter. At column 0 the word starts the line and no step is due.
        if (column > 0) stepForward();
    }
    moveCursor(cursorRow_, column);
}

// Takes up to two blanks off the front of the line and leaves the cursor on its first other
// character: 5 leading blanks become 3, and 1 becomes 0. On an empty line just the cursor moves.
void Editor::outdent() {
    if (entry(currentLine_) == 2) {
        moveCursor(cursorRow_, std::max(cursorColumn_ - 2, 0));
        return;
    }
    moveCursor(cursorRow_, leadingBlanks());
    for (int time = 0; time < 2; ++time) {
        if (cursorColumn_ == 0) break;
        moveCursor(cursorRow_, cursorColumn_ - 1);
        deleteChar();
    }
    moveCursor(cursorRow_, cursorColumn_);
}

// On an empty line the cursor moves two columns without storing blanks; insertChar adds them once
// something is typed there.
void Editor::indent() {
    if (entry(currentLine_) == 2) {
        moveCursor(cursorRow_, cursorColumn_ + 2);
        return;
    }
    moveCursor(cursorRow_, leadingBlanks());
    insertChar(' ');
    insertChar(' ');
}

// The character under the cursor decides what goes: a run of word characters or a run of others.
// In "foo  bar", column 0 loses "foo" and column 3 loses both blanks. The redraw waits until the
// run is gone.
void Editor::deleteWord() {
    openLine();
    bool word = cursorColumn_ < endOfLine() && isWordCharacter(charAt(cursorColumn_));
    suppressRedraw_ = true;
    do deleteChar();
    while (cursorColumn_ < endOfLine() && isWordCharacter(charAt(cursorColumn_)) == word);
    suppressRedraw_ = false;
    drawCurrentLine(cursorColumn_ - scrollColumn_, entry(currentLine_));
}

void Editor::deleteToEnd() {
    openLine();
    suppressRedraw_ = true;
    while (cursorColumn_ < endOfLine()) deleteChar();
    suppressRedraw_ = false;
    drawCurrentLine(cursorColumn_ - scrollColumn_, entry(currentLine_));
}

void Editor::lineUp() {
    // Going back towards the line where marking began takes the row being left out of the range.
    // With markFirst_ 5, going up from 8 clears row 8, while going up from 5 leaves its highlight.
    if (markState_ == MarkState::Marking && markFirst_ < currentLine_) paintMarkRow(Highlight::Off);
    drawEndMarker(' ');
    --currentLine_;
    // currentLine_ already names the line above, so its length is what the offset goes back by.
    // lineDown adds the length of the line it leaves, and so must do it before counting on.
    currentOffset_ -= entry(currentLine_);
    if (cursorRow_ > 0) {
        moveCursor(cursorRow_ - 1, cursorColumn_);
        paintMarkRow(Highlight::On);
        return;
    }
    // The cursor is on the top row, so the text scrolls instead: the new current line is drawn on
    // that same row.
    redrawAt();
}

// Mirrors lineUp; the caller must make sure that a line follows.
void Editor::lineDown() {
    if (markState_ == MarkState::Marking && currentLine_ < markFirst_) paintMarkRow(Highlight::Off);
    drawEndMarker(' ');
    currentOffset_ += entry(currentLine_);
    ++currentLine_;
    if (cursorRow_ < windowRows - 1) {
        moveCursor(cursorRow_ + 1, cursorColumn_);
        paintMarkRow(Highlight::On);
        return;
    }
    redrawAt();
}

void Editor::pageUp() {
    currentLine_ = std::max(currentLine_ - 20, 1);
    showLine();
}

void Editor::pageDown() {
    currentLine_ += 20;
    if (currentLine_ > lineCount_) {
        currentLine_ = lineCount_;
        // Running past the end puts the last line on the bottom row, so the window is filled with
        // the lines before it.
        cursorRow_ = windowRows - 1;
    }
    showLine();
}

void Editor::centerLine() {
    cursorRow_ = 8;
    showLine();
}

void Editor::firstLine() {
    scrollColumn_ = 0;
    cursorRow_ = 0;
    cursorColumn_ = 0;
    currentLine_ = 1;
    showLine();
}

void Editor::lastLine() {
    scrollColumn_ = 0;
    currentLine_ = lineCount_;
    cursorRow_ = windowRows - 1;
    cursorColumn_ = 0;
    showLine();
    // Done after the window is drawn from column 0; a long last line then scrolls sideways to show
    // its end.
    moveCursor(cursorRow_, endOfLine());
}

void Editor::gotoLine() {
    int row = cursorRow_;
    int column = cursorColumn_;
    blankRow(promptRow);
    putText(promptRow, 0, "Goto Line: ");
    // The prompt text is 11 characters long, so the answer starts in column 11.
    setHardwareCursor(promptRow, 11);
    std::string answer;
    InputResult result = inputLine(answer);
    if (result == InputResult::Cancelled) {
        moveCursor(row, column);
        restorePrompt();
        return;
    }
    std::size_t position = answer.find_first_not_of(' ');
    long number = 0;
    for (; position != std::string::npos && position < answer.size() && answer[position] >= '0' && answer[position] <= '9';
         ++position) {
        number = number * 10 + (answer[position] - '0');
        if (number > maxLines) number = maxLines + 1; // more digits than any line count: the last line
    }
    int line = static_cast<int>(number);
    if (line == 0) line = 1;
    if (line > lineCount_) line = lineCount_;
    currentLine_ = line;
    cursorRow_ = 10;
    cursorColumn_ = 0;
    showLine();
    restorePrompt();
}

void Editor::toggleAutocaps() {
    autocaps_ = !autocaps_;
    showMessage(autocaps_ ? 17 : 18);
}

// Breaks the line in the text itself. currentLine_ must be the real line number, so the line may
// not be open in the WorkingLine.
void Editor::newLine(LineSplit split) {
    // A refused new line leaves the cursor where it stands: the break column is taken only
    // once the line can be made.
    if (lineCount_ >= maxLines || textLength_ + 2 >= capacity_) {
        showMessage(11);
        return;
    }
    if (split == LineSplit::AfterLine || cursorColumn_ >= endOfLine()) cursorColumn_ = endOfLine();
    // Taken before the break, while the line is whole. It just places the cursor on the new line;
    // no blanks are stored for it.
    int indentation = leadingBlanks();
    int at = currentOffset_ + cursorColumn_;
    // The count takes in the byte just after the text as well. joinLines moves the same extra byte
    // back.
    moveBytes(at, at + 2, textLength_ - at + 1);
    byteAt(at) = 0x0D;
    byteAt(at + 1) = 0x0A;
    // Runs from the last line down, so that no entry is overwritten before it has been copied.
    for (int line = lineCount_; line >= currentLine_; --line) setEntry(line + 1, entry(line));
    // With an entry of 12 broken at column 4, the new line gets 8 and the old one 6: together 14,
    // the two added bytes being the new line end.
    int old = entry(currentLine_);
    setEntry(currentLine_ + 1, old - cursorColumn_);
    setEntry(currentLine_, cursorColumn_ + 2);
    int previous = currentLine_;
    ++currentLine_;
    ++lineCount_;
    textLength_ += 2;
    cursorColumn_ = split == LineSplit::AtCursor ? 0 : indentation;
    bool fullRedraw = false;
    if (cursorColumn_ < 20 && scrollColumn_ > 0) {
        scrollColumn_ = 0;
        fullRedraw = true;
    }
    if (cursorRow_ == windowRows - 1 || markState_ == MarkState::Marked) fullRedraw = true;
    // A marking in progress ends here too; its highlight may reach rows above this one.
    bool wasMarking = markState_ == MarkState::Marking;
    // The mark is dropped because the line numbers after the break have shifted.
    markState_ = MarkState::Unmarked;
    if (!fullRedraw) {
        // Needs the offset of the broken line, so it comes before currentOffset_ moves on. Rows
        // above are unchanged and are not drawn.
        drawRows(previous, currentOffset_);
        currentOffset_ = at + 2;
        ++cursorRow_;
        if (wasMarking) redrawWindow();
    } else {
        currentOffset_ = at + 2;
        redrawAt();
    }
    if (wasMarking) putText(promptRow, 10, "for help."); // the prompt said "to stop. "
    moveCursor(cursorRow_, cursorColumn_);
    modified_ = true;
    lowMemoryCheck();
}

// Removes the line end between this line and the next. Entries of 12 and 8 give 18, as one pair of
// end bytes goes. On the last line nothing happens.
void Editor::joinLines() {
    if (currentLine_ >= lineCount_) return;
    if (entry(currentLine_) + entry(currentLine_ + 1) > 255) {
        showMessage(15);
        return;
    }
    cursorColumn_ = endOfLine();
    int at = currentOffset_ + cursorColumn_;
    moveBytes(at + 2, at, textLength_ - at - 1);
    textLength_ -= 2;
    setEntry(currentLine_, entry(currentLine_) + entry(currentLine_ + 1) - 2);
    // Closes the hole in the table from the front, the opposite order to newLine, so each entry is
    // read before it is replaced.
    for (int line = currentLine_ + 1; line < lineCount_; ++line) setEntry(line, entry(line + 1));
    --lineCount_;
    if (markState_ == MarkState::Marking) putText(promptRow, 10, "for help."); // it said "to stop. "
    markState_ = MarkState::Unmarked;
    modified_ = true;
    int column = cursorColumn_;
    showLine();
    moveCursor(cursorRow_, column);
}

void Editor::lowMemoryCheck() {
    if (freeBytes() < 1000) showMessage(6);
}

} // namespace marlune::editor
