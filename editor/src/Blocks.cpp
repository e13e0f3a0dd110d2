// Blocks of whole lines (mark with F5, delete with F6, insert with F7), the case-blind search
// that never wraps, and replace with its Find another / Replace this one questions.
#include "editor/Editor.h"

#include <algorithm>
#include <cstring>

namespace marlune::editor {

namespace {
// Changes only the ASCII letters a to z (0x71 becomes 0x51); other bytes, those from 0x80 up
// included, compare as they are.
std::uint8_t upcase(std::uint8_t character) {
    return character >= 'a' && character <= 'z' ? static_cast<std::uint8_t>(character - 0x20) : character;
}
} // namespace

// Works in two presses: the first starts a mark at the current line, the second copies the lines
// between there and the cursor into markBuffer_. A press after a finished mark starts a new one. A
// block that is too large leaves the state at Marking, so the user can move closer and press
// again.
void Editor::markKey() {
    if (markState_ != MarkState::Marking) {
        markState_ = MarkState::Marking;
        markFirst_ = markLast_ = currentLine_;
        showMessage(8);
        // The old length is set aside and zeroed, so insertMarked refuses until the new mark is
        // finished. The buffer itself is not touched before the second press.
        savedMarkLength_ = markLength_;
        markLength_ = 0;
        redrawWindow();
        return;
    }
    int rememberedFirst = markFirst_;
    int rememberedLast = markLast_;
    if (markFirst_ < currentLine_) markLast_ = currentLine_;
    else markFirst_ = currentLine_;
    // Entries count the CR LF, so the copy ends with a complete line: entries 12, 2 and 7 give 21
    // bytes.
    int first = lineOffset(markFirst_);
    int length = lineOffset(markLast_) + entry(markLast_) - first;
    if (length < markCapacity_) {
        std::memcpy(markBuffer_.data(), text_.data() + first, static_cast<std::size_t>(length));
        markLength_ = length;
        markState_ = MarkState::Marked;
        showMessage(10);
        return;
    }
    beep();
    showMessage(7);
    markFirst_ = rememberedFirst;
    markLast_ = rememberedLast;
    markLength_ = 0;
}

// Needs a finished mark with the cursor inside it, and at least one line must remain. The mark
// buffer and its length are kept, so insertMarked can put the lines back elsewhere: that is how a
// block is moved.
void Editor::deleteMarked() {
    int count = markLast_ - markFirst_ + 1;
    if (markState_ == MarkState::Marked && markFirst_ <= currentLine_ && currentLine_ <= markLast_ && lineCount_ > count) {
        int first = lineOffset(markFirst_);
        int after = lineOffset(markLast_) + entry(markLast_);
        // Offsets start at 1 and the byte at textLength_ moves too, hence the + 1: with length 100
        // and the rest starting at 61, 40 bytes move.
        moveBytes(after, first, textLength_ - after + 1);
        textLength_ -= after - first;
        for (int line = markLast_ + 1; line <= lineCount_; ++line) setEntry(line - count, entry(line));
        lineCount_ -= count;
        // When the block reached the end of the text, no line follows it and the new last line
        // becomes current.
        currentLine_ = markFirst_ > lineCount_ ? lineCount_ : markFirst_;
        markState_ = MarkState::Unmarked;
        showLine();
        modified_ = true;
        showMessage(9);
        return;
    }
    if (lineCount_ == count) showMessage(14);
    else if (markState_ != MarkState::Marked) showMessage(22);
    else showMessage(23);
}

void Editor::insertMarked() {
    // The quarter sums below lose remainders: with capacity 58338, a text of 40003 and a block of
    // 18335 pass the first test (14584 against 10000 + 4583), but their sum is exactly 58338 and
    // fails the second.
    if (markLength_ == 0) {
        showMessage(24);
    } else if (static_cast<std::uint16_t>(capacity_) / 4 >
                   static_cast<std::uint16_t>(textLength_) / 4 + static_cast<std::uint16_t>(markLength_) / 4 &&
               textLength_ + markLength_ < capacity_) {
        // The second test keeps the text below `capacity`, where the WorkingLine lives.
        int at = currentOffset_ + entry(currentLine_);
        // The rest of the text must move up before the block is copied into the gap, or the copy
        // would overwrite it.
        moveBytes(at, at + markLength_, textLength_ - at + 1);
        std::memcpy(text_.data() + at, markBuffer_.data(), static_cast<std::size_t>(markLength_));
        textLength_ += markLength_;
        buildLineTable();
        markState_ = MarkState::Unmarked;
        // Text rows end at 22, so this leaves a row for the first inserted line below the cursor.
        if (cursorRow_ > 21) cursorRow_ = 21;
        showLine();
        modified_ = true;
        showMessage(21);
    } else {
        beep();
        showMessage(7);
    }
    drawEndMarker(0xB0);
    peekKey();
    lowMemoryCheck();
}

// Searches from the byte after startColumn to the end of the text. A match becomes the current
// line with the cursor on its first character; otherwise the cursor goes back. The callers make
// sure searchString_ is not empty.
bool Editor::findNext(int startColumn) {
    int start = lineOffset(currentLine_) + startColumn;
    int row = cursorRow_;
    int column = cursorColumn_;
    showMessage(28);
    int length = static_cast<int>(searchString_.size());
    int found = 0;
    std::uint8_t first = upcase(static_cast<std::uint8_t>(searchString_[0]));
    // The match must end before the byte at textLength_: with length 50 and three characters, the
    // last offset tried is 47.
    for (int offset = start + 1; offset + length - 1 < textLength_; ++offset) {
        if (upcase(byteAt(offset)) != first) continue;
        bool match = true;
        for (int index = 1; index < length && match; ++index)
            match = upcase(byteAt(offset + index)) == upcase(static_cast<std::uint8_t>(searchString_[static_cast<std::size_t>(index)]));
        if (match) {
            found = offset;
            break;
        }
    }
    // A match in lines beyond the line limit cannot be shown: it counts as none.
    int line = 1;
    int lineStart = 1;
    if (found != 0) {
        while (line <= lineCount_ && lineStart + entry(line) <= found) lineStart += entry(line++);
        if (line > lineCount_) found = 0;
    }
    if (found == 0) {
        restorePrompt();
        showMessage(19);
        moveCursor(row, column);
        return false;
    }
    currentLine_ = line;
    currentOffset_ = lineStart;
    int matchColumn = found - lineStart;
    moveCursor(15, matchColumn + length);
    // This move must come last: both callers take the match's column from cursorColumn_.
    moveCursor(15, matchColumn);
    restorePrompt();
    updateStatus();
    redrawWindow();
    highlightCells(Highlight::On, matchColumn, length);
    return true;
}

void Editor::searchCommand() {
    lastSearchFound_ = false;
    // A column behind the line's end would make findNext start in a later line and miss matches
    // before it.
    if (cursorColumn_ > endOfLine()) moveCursor(cursorRow_, endOfLine());
    int row = cursorRow_;
    int column = cursorColumn_;
    blankRow(promptRow);
    putText(promptRow, 0, "Search for:");
    putText(promptRow, 11, searchString_);
    setHardwareCursor(promptRow, 11);
    peekKey();
    fillCells(promptRow, 11, screenWidth_ - 11);
    std::string answer;
    InputResult result = inputLine(answer);
    if (result == InputResult::Cancelled) {
        moveCursor(row, column);
        restorePrompt();
        return;
    }
    // An empty entry repeats the previous search; only when there was none does the next test give
    // up.
    if (result == InputResult::EmptyEntry) {
        answer = searchString_;
        putText(promptRow, 11, answer);
    } else {
        searchString_ = answer;
    }
    if (searchString_.empty()) {
        moveCursor(row, column);
        restorePrompt();
        return;
    }
    if (findNext(column)) {
        lastSearchFound_ = true;
        showMessage(20);
        peekKey();
        highlightCells(Highlight::Off, cursorColumn_, static_cast<int>(answer.size()));
        showMessage(0);
        return;
    }
    drawStatus();
    showMessage(19);
    moveCursor(row, column);
}

// Reads keys until Y or N (either case); true for Y.
bool Editor::readYesNo() {
    for (;;) {
        readKey();
        std::uint8_t answer = upcase(key_.ascii);
        if (answer == 'Y') return true;
        if (answer == 'N') return false;
    }
}

// Replaces at the cursor without comparing the text there, so the cursor must be on a match, as
// searchCommand leaves it. The first replacement is made without a question; later ones ask.
void Editor::replaceCommand() {
    int row = cursorRow_;
    int column = cursorColumn_;
    if (searchString_.empty()) return;
    int searchLength = static_cast<int>(searchString_.size());
    highlightCells(Highlight::On, column, searchLength);
    blankRow(promptRow);
    putText(promptRow, 0, "Replace with:");
    setHardwareCursor(promptRow, 13);
    std::string replacement;
    InputResult result = inputLine(replacement);
    int replacementLength = static_cast<int>(replacement.size());
    // An empty entry is valid here and deletes the match; the other results change nothing.
    if (result != InputResult::EmptyEntry && result != InputResult::Entered) {
        restorePrompt();
    } else {
        enum class Step { Replace, AskAnother } step = Step::Replace;
        for (;;) {
            // The next search starts after the text at the cursor: after the replacement once
            // one was made, so that it neither finds the replacement itself nor skips a match
            // that directly follows it; after the match when it was left as it was.
            int resumeColumn = column;
            if (step == Step::Replace) {
                moveCursor(row, column);
                highlightCells(Highlight::Off, column, searchLength);
                for (int index = 0; index < searchLength; ++index) deleteChar();
                for (char character : replacement) insertChar(static_cast<std::uint8_t>(character));
                closeLine();
                highlightCells(Highlight::On, column, replacementLength);
                // findNext starts one column further on: a match at 10 replaced by four characters
                // resumes at 13 and tests 14 first. An empty replacement gives 9, so column 10
                // itself is tested.
                resumeColumn = column + replacementLength - 1;
            }
            putText(promptRow, 0, "Find another?(Y/N)    ");
            setHardwareCursor(row, column - scrollColumn_);
            if (!readYesNo()) {
                restorePrompt();
                break;
            }
            moveCursor(row, column);
            highlightCells(Highlight::Off, column, replacementLength);
            // findNext has already restored the prompt and shown its message.
            if (!findNext(resumeColumn)) break;
            row = cursorRow_;
            column = cursorColumn_;
            putText(promptRow, 0, "Replace this one?(Y/N)");
            // The hardware cursor takes a screen column: text column 90 scrolled by 20 is 70.
            setHardwareCursor(row, column - scrollColumn_);
            step = readYesNo() ? Step::Replace : Step::AskAnother;
        }
    }
    moveCursor(row, column);
    // Either the search text or the replacement may still be highlighted here, so the longer
    // length is cleared.
    highlightCells(Highlight::Off, column, std::max(replacementLength, searchLength));
}

} // namespace marlune::editor
