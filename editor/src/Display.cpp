// The editor's screen: text window, status row and prompt row on an 80x25 grid of character
// and attribute bytes, horizontal scrolling, the end-of-line marker, highlights, and the
// one-line input used by every prompt.
#include "editor/Editor.h"

#include <algorithm>

namespace marlune::editor {

// The message number is the index, so the order matters. Each text is 16 characters wide, padded
// with blanks, so that a new message covers the whole of the one before it.
const std::array<const char*, 30>& messageTable() {
    static const std::array<const char*, 30> table = {
        "                ", "NEW File!       ", "Writing...      ", "Written.        ", "Scrolling right.",
        "Converting tabs.", "Low on memory!  ", "Block too large.", "Marking...      ", "Text deleted.   ",
        "Text in buffer. ", "FILE TOO LARGE! ", "DISK ERROR!!    ", "TOO MANY LINES! ", "Del. all lines? ",
        "LINE TOO LONG!  ", "CHECK PRINTER!  ", "Autocaps is on. ", "Autocaps is off.", "Not found!      ",
        "Ctrl-F3= Replace", "Text copied.    ", "mark text first ", "goto marked text", "No text to copy.",
        "                ", "WHAT FILE??     ", "Printing...     ", "Searching...    ", "LONG lines split",
    };
    return table;
}

namespace {
// Stands in the cell just after the last character of the current line.
constexpr std::uint8_t markerCharacter = 0xB0;
constexpr std::uint8_t shadeCharacter = 0xB1;
// Put in the last cell of a row when the line goes on beyond the right edge; leftArrow takes the
// first cell when the window is scrolled.
constexpr std::uint8_t rightArrow = 0x1A;
constexpr std::uint8_t leftArrow = 0x1B;
} // namespace

// Changes the character and keeps the cell's attribute, so text can be written over a highlight.
// Positions off the screen are ignored, which lets callers write past an edge without clipping.
void Editor::putChar(int row, int column, std::uint8_t character) {
    if (row < 0 || row >= screenRows || column < 0 || column >= screenWidth_) return;
    term::Cell cell = screen_.at(row, column);
    cell.character = character;
    screen_.set(row, column, cell);
}

void Editor::putAttribute(int row, int column, std::uint8_t attribute) {
    if (row < 0 || row >= screenRows || column < 0 || column >= screenWidth_) return;
    term::Cell cell = screen_.at(row, column);
    cell.attribute = attribute;
    screen_.set(row, column, cell);
}

void Editor::putText(int row, int column, const std::string& text) {
    for (std::size_t index = 0; index < text.size(); ++index)
        putChar(row, column + static_cast<int>(index), static_cast<std::uint8_t>(text[index]));
}

// Columns off the screen are skipped, but the row is not tested and must be a valid one.
void Editor::fillCells(int row, int column, int count) {
    for (int index = 0; index < count; ++index) {
        if (column + index < 0 || column + index >= screenWidth_) continue;
        screen_.set(row, column + index, term::Cell{0x20, fillAttribute_});
    }
}

void Editor::blankRow(int row) { fillCells(row, 0, screenWidth_); }

// The number must be a valid index into messageTable. Some messages also change the second half of
// the standing prompt at column 10, and numbers 11 to 16 beep.
void Editor::showMessage(int number) {
    const char* text = messageTable()[static_cast<std::size_t>(number)];
    messageField_ = text;
    putText(promptRow, 22, text);
    if (number == 8) putText(promptRow, 10, "to stop. ");
    if (number == 7 || number == 10) putText(promptRow, 10, "for help.");
    if (number >= 11 && number <= 16) beep();
}

// Unlike showMessage, this neither beeps nor touches the prompt word.
void Editor::repeatMessage(int number) {
    messageField_ = messageTable()[static_cast<std::size_t>(number)];
    putText(promptRow, 22, messageField_);
}

void Editor::drawStatus() {
    for (int row = statusRow; row <= promptRow; ++row)
        for (int column = 0; column < screenWidth_; ++column) screen_.set(row, column, term::Cell{0x20, normalAttribute});
    // The order works because putChar keeps attributes: the reversed cells are set first, then the
    // shading and the texts are written into them. Columns 0 to 8 hold "Line " and a four-digit
    // number.
    for (int column = 0; column <= 8; ++column) putAttribute(statusRow, column, reverseAttribute);
    // The name starts in column 16, so its last character is in 15 plus its length: a name of 5
    // characters ends in column 20.
    int nameEnd = 15 + static_cast<int>(fileName_.size());
    for (int column = 11; column <= nameEnd; ++column) putAttribute(statusRow, column, reverseAttribute);
    for (int column = 0; column < screenWidth_; ++column) putChar(statusRow, column, shadeCharacter);
    putText(statusRow, 0, "Line ");
    putText(statusRow, 11, "File ");
    putText(statusRow, 16, fileName_); // cut at the right edge of the row
    updateStatus();
    putText(promptRow, 0, "Press ESC ");
    putText(promptRow, 10, promptWord());
    messageField_.clear();
    if (freeBytes() < 1000) showMessage(6);
    moveCursor(cursorRow_, cursorColumn_);
}

void Editor::updateStatus() {
    writeNumber(statusRow, 5, static_cast<unsigned>(currentLine_), 4);
    if (markLength_ != 0) {
        putText(statusRow, 36, "TEXT");
        for (int column = 36; column < 40; ++column) putAttribute(statusRow, column, reverseAttribute);
        return;
    }
    // Puts the shading back where "TEXT" may have stood.
    for (int column = 36; column < 40; ++column) {
        putChar(statusRow, column, shadeCharacter);
        putAttribute(statusRow, column, normalAttribute);
    }
}

// The standing prompt's second half: ESC ends a marking in progress, so the prompt says so for
// as long as the marking lasts, also after a prompt or the menu has been on the row.
const char* Editor::promptWord() const { return markState_ == MarkState::Marking ? "to stop. " : "for help."; }

// Also brings the hardware cursor back into the text, since a prompt leaves it on the prompt row.
void Editor::restorePrompt() {
    blankRow(promptRow);
    putText(promptRow, 0, "Press ESC ");
    putText(promptRow, 10, promptWord());
    messageField_.clear();
    moveCursor(cursorRow_, cursorColumn_);
}

// Pads on the left, so 42 in width 4 gives two blanks and "42". A number wider than the field is
// written in full.
void Editor::writeNumber(int row, int column, unsigned value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), ' ');
    putText(row, column, digits);
}

void Editor::setHardwareCursor(int row, int column) {
    // The position is kept unclamped here, and inputLine starts its echo from it; only the cursor
    // shown on the screen is held within the edges.
    hardwareRow_ = row;
    hardwareColumn_ = column;
    screen_.cursor.row = static_cast<std::uint8_t>(std::clamp(row, 0, screenRows - 1));
    screen_.cursor.column = static_cast<std::uint8_t>(std::clamp(column, 0, screenWidth_ - 1));
}

// Every sideways scroll caused by the cursor happens here. It closes the open line before
// redrawing, so a caller that goes on editing must call openLine again, as insertChar does.
void Editor::moveCursor(int row, int column) {
    column = std::clamp(column, 0, maxTextColumn);
    cursorRow_ = row;
    cursorColumn_ = column;
    int screenColumn = column - scrollColumn_;
    if (screenColumn >= screenWidth_) {
        closeLine();
        // Scrolls just far enough to put the cursor in the last cell. With 80 columns and no
        // scroll yet, column 85 gives a scroll of 6 and the cursor in cell 79.
        scrollColumn_ = column - screenWidth_ + 1;
        redrawWindow();
        showMessage(4);
    } else if (screenColumn < 0) {
        closeLine();
        // The cursor lands in the first cell, and message 0, which is blank, wipes "Scrolling
        // right.".
        scrollColumn_ = column;
        redrawWindow();
        showMessage(0);
    }
    setHardwareCursor(cursorRow_, cursorColumn_ - scrollColumn_);
}

// Draws the window so that the current line stays on `cursorRow` (or higher near the top).
void Editor::redrawCommon() {
    closeLine();
    int above = std::min(cursorRow_, currentLine_ - 1);
    int topOffset = currentOffset_;
    for (int n = 1; n <= above; ++n) topOffset -= entry(currentLine_ - n);
    // drawRows begins at cursorRow_, so it is set to the top for the call and then to the row of
    // the current line.
    cursorRow_ = 0;
    drawRows(currentLine_ - above, topOffset);
    cursorRow_ = above;
}

// Sets the hardware cursor directly instead of through moveCursor, which itself calls this method
// when it scrolls.
void Editor::redrawWindow() {
    redrawCommon();
    setHardwareCursor(cursorRow_, cursorColumn_ - scrollColumn_);
    drawEndMarker(markerCharacter);
}

// Ends in moveCursor, so a cursor column outside the view scrolls the window until it shows.
void Editor::redrawAt() {
    redrawCommon();
    moveCursor(cursorRow_, cursorColumn_);
}

// For callers that have changed currentLine_ without keeping currentOffset_ in step: the offset is
// looked up anew before drawing.
void Editor::showLine() {
    closeLine();
    currentOffset_ = lineOffset(currentLine_);
    redrawAt();
}

bool Editor::inMarkRange(int line) const {
    if (markState_ == MarkState::Marked) return markFirst_ <= line && line <= markLast_;
    if (markState_ == MarkState::Marking) {
        int current = lineOpen_ ? savedLine_ : currentLine_;
        return std::min(markFirst_, current) <= line && line <= std::max(markFirst_, current);
    }
    return false;
}

// Draws from cursorRow_ to the bottom of the window, and firstOffset must be the offset of
// firstLine. The rows are blanked first, so those below the last line of the text stay empty.
void Editor::drawRows(int firstLine, int firstOffset) {
    int rows = std::min(windowRows - cursorRow_, lineCount_ - firstLine + 1);
    for (int row = cursorRow_; row < windowRows; ++row) blankRow(row);
    int offset = firstOffset;
    for (int index = 0; index < rows; ++index) {
        int line = firstLine + index;
        int row = cursorRow_ + index;
        int length = entry(line);
        int shown = length - 2 - scrollColumn_;
        // A line that exactly fills the row needs no arrow. One with 100 characters left to show
        // on 80 columns gets 79 of them and the arrow in cell 79. A line ending left of the view
        // gives a negative count, and the loops below draw nothing.
        if (shown > screenWidth_) {
            shown = screenWidth_ - 1;
            screen_.set(row, screenWidth_ - 1, term::Cell{rightArrow, reverseAttribute});
        }
        for (int column = 0; column < shown; ++column)
            putChar(row, column, byteAt(offset + scrollColumn_ + column));
        if (inMarkRange(line))
            for (int column = 0; column < shown; ++column) putAttribute(row, column, reverseAttribute);
        // Comes after the text because it takes the place of the first cell. Empty lines get no
        // arrow.
        if (scrollColumn_ > 0 && length > 2) screen_.set(row, 0, term::Cell{leftArrow, reverseAttribute});
        offset += length;
    }
}

// Redraws the cursor row from a screen column to the right edge; cells to the left stay as they
// are, so callers pass the first cell that changed. The length is the line's entry, end bytes
// included.
void Editor::drawCurrentLine(int startColumn, int length) {
    startColumn = std::max(startColumn, 0);
    int row = cursorRow_;
    fillCells(row, startColumn, screenWidth_ - startColumn);
    // With an entry of 52, no scroll and a start in cell 10, 40 characters go into cells 10 to 49
    // and the marker into cell 50.
    int shown = length - 2 - scrollColumn_ - startColumn;
    if (shown > screenWidth_ - startColumn) {
        screen_.set(row, screenWidth_ - 1, term::Cell{rightArrow, reverseAttribute});
        shown = screenWidth_ - startColumn - 1;
    } else {
        putAttribute(row, screenWidth_ - 1, normalAttribute);
    }
    for (int index = 0; index < shown; ++index)
        putChar(row, startColumn + index, byteAt(currentOffset_ + scrollColumn_ + startColumn + index));
    int endColumn = length - 2 - scrollColumn_;
    if (endColumn >= 0 && endColumn < screenWidth_) {
        screen_.set(row, endColumn, term::Cell{markerCharacter, normalAttribute});
        // Keeps a highlight from carrying on into the cell after the marker.
        if (endColumn + 1 < screenWidth_) screen_.set(row, endColumn + 1, term::Cell{0x20, normalAttribute});
    }
}

// Given a blank, this wipes the marker, as is done before the cursor leaves a row. When the line
// ends left of the view, cell 0 is used.
void Editor::drawEndMarker(std::uint8_t character) {
    int column = std::max(entry(currentLine_) - 2 - scrollColumn_, 0);
    if (column < screenWidth_) putChar(cursorRow_, column, character);
}

void Editor::paintMarkRow(Highlight highlight) {
    int line = lineOpen_ ? savedLine_ : currentLine_;
    // While marking is in progress any row passes, since lineUp and lineDown decide which row to
    // switch on or off. A finished mark paints just the lines inside it.
    bool inRange = markState_ == MarkState::Marking ||
                   (markState_ == MarkState::Marked && markFirst_ <= line && line <= markLast_);
    if (!inRange) return;
    int count = std::min(entry(currentLine_) - 2 - scrollColumn_, screenWidth_);
    std::uint8_t attribute = highlight == Highlight::On ? reverseAttribute : normalAttribute;
    for (int column = 0; column < count; ++column) putAttribute(cursorRow_, column, attribute);
}

// The column is counted in the text, not on the screen, so the scroll is taken off and cells
// outside the view are skipped.
void Editor::highlightCells(Highlight highlight, int column, int count) {
    std::uint8_t attribute = highlight == Highlight::On ? reverseAttribute : normalAttribute;
    for (int text = column; text < column + count; ++text) {
        int screenColumn = text - scrollColumn_;
        if (screenColumn >= 0 && screenColumn < screenWidth_) putAttribute(cursorRow_, screenColumn, attribute);
    }
}

// lastRow is cleared too. Scroll and cursor go back to the start, but the current line is not
// changed.
void Editor::clearWindow(int lastRow) {
    for (int row = 0; row <= lastRow; ++row)
        for (int column = 0; column < screenWidth_; ++column) screen_.set(row, column, term::Cell{0x20, normalAttribute});
    scrollColumn_ = 0;
    cursorRow_ = 0;
    cursorColumn_ = 0;
    setHardwareCursor(0, 0);
}

// The cursor's own row is blanked as well.
void Editor::clearBelow() {
    for (int row = cursorRow_; row < windowRows; ++row) blankRow(row);
}

// Reads one line at the hardware cursor. Input stops growing at 80 characters (further
// characters beep).
InputResult Editor::inputLine(std::string& buffer) {
    // Keys are read raw into a local event: the key being handled by the main loop stays as it
    // was (Ctrl-F3 after F3 depends on it).
    KeyEvent event;
    // Keys taken are Backspace, Enter, Escape, printable ASCII and the one extended key that ends
    // the input as SearchKey. Others are passed over without a beep.
    auto taken = [&event]() {
        return (event.ascii == 0x08 || event.ascii == 0x0D || event.ascii == 0x1B ||
                (event.ascii >= 0x20 && event.ascii <= 0x7E)) ||
               (event.ascii == 0 && event.scan == 0x3D);
    };
    auto next = [&]() {
        do {
            event.ascii = readRawKey();
            // An extended key comes as a zero followed by a second byte. Both are read even for a
            // key that is then ignored, so the second is not mistaken for a typed character.
            event.scan = event.ascii == 0 ? readRawKey() : 0;
        } while (!taken());
    };
    auto ends = [&event]() { return event.ascii == 0x0D || event.ascii == 0x1B || (event.ascii == 0 && event.scan == 0x3D); };
    buffer.clear();
    next();
    // Enter as the very first key is told apart from an entry typed and then rubbed out, which
    // comes back as Cancelled.
    if (event.ascii == 0x0D) return InputResult::EmptyEntry;
    int row = hardwareRow_;
    int echo = hardwareColumn_;
    while (!ends()) {
        if (event.ascii == 0x08 && buffer.empty()) {
            next();
            continue;
        }
        // Wipes the last echoed character and drops it from the buffer; an empty buffer was dealt
        // with above, so pop_back has something to remove.
        if (event.ascii == 0x08) {
            echo = std::max(echo - 1, 0);
            putChar(row, echo, ' ');
            buffer.pop_back();
        } else if (static_cast<int>(buffer.size()) >= inputLimit) {
            beep();
        } else {
            // Characters echoed past the right edge are not shown but still go into the buffer. A
            // prompt starting in column 11 reaches the edge of an 80-column row after 69
            // characters.
            putChar(row, echo, event.ascii);
            ++echo;
            buffer.push_back(static_cast<char>(event.ascii));
        }
        // Clears the cell under the cursor, so whatever stood on the row before gives way as the
        // entry grows.
        putChar(row, echo, ' ');
        setHardwareCursor(row, echo);
        next();
    }
    // Escape cancels even with text typed, and the buffer then still holds that text, so callers
    // must go by the result. The search key on an empty buffer also counts as cancelled.
    if (event.ascii == 0x1B || buffer.empty()) return InputResult::Cancelled;
    if (event.ascii == 0) return InputResult::SearchKey;
    return InputResult::Entered;
}

} // namespace marlune::editor
