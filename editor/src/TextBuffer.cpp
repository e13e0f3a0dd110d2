// The text buffer: the file in its disk form in the TextArea, the table of line lengths, the
// WorkingLine behind `capacity` where the line being edited lives, tab expansion and the split
// of over-long lines at load.
#include "editor/Editor.h"

#include <cstring>

namespace marlune::editor {

void Editor::setText(const std::string& bytes) {
    textLength_ = static_cast<int>(bytes.size());
    std::memcpy(text_.data() + 1, bytes.data(), bytes.size());
    lineOpen_ = false;
    currentLine_ = 1;
    currentOffset_ = 1;
}

int Editor::lineOffset(int line) const {
    int offset = 1;
    for (int n = 1; n < line; ++n) offset += entry(n);
    return offset;
}

// Moves `count` bytes; overlapping areas are safe in both directions.
void Editor::moveBytes(int source, int destination, int count) {
    if (count <= 0) return;
    std::memmove(text_.data() + destination, text_.data() + source, static_cast<std::size_t>(count));
}

void Editor::openLine() {
    if (lineOpen_) return;
    lineOpen_ = true;
    modified_ = true;
    int length = entry(currentLine_);
    std::memmove(text_.data() + workingLineOffset(), text_.data() + currentOffset_, static_cast<std::size_t>(length));
    savedOffset_ = currentOffset_;
    savedLine_ = currentLine_;
    savedLength_ = length;
    currentLine_ = workingLineSlot;
    currentOffset_ = workingLineOffset();
    setEntry(workingLineSlot, savedLength_);
}

void Editor::closeLine() {
    if (!lineOpen_) return;
    lineOpen_ = false;
    modified_ = true;
    int length = entry(workingLineSlot);
    int behind = savedOffset_ + savedLength_;
    moveBytes(behind, behind + length - savedLength_, textLength_ - behind + 1);
    moveBytes(workingLineOffset(), savedOffset_, length);
    textLength_ += length - savedLength_;
    setEntry(savedLine_, length);
    currentLine_ = savedLine_;
    currentOffset_ = savedOffset_;
}

// Fills the line table from the text. Lines of more than 252 characters are split after 250.
// Returns false when a split would make the text outgrow `capacity` (the text is then left as
// far as it was split).
bool Editor::buildLineTable() {
    lineCount_ = 0;
    int position = 0; // counted from 0: the byte at offset position + 1
    while (position < textLength_ - 2) {
        if (lineCount_ == maxLines) {
            showMessage(13);
            loadWarning_ = 13;
            return true;
        }
        ++lineCount_;
        int length = 257;
        int limit = std::min(position + 256, textLength_);
        for (int index = position; index < limit; ++index) {
            if (byteAt(index + 1) == 0x0D) {
                length = index + 2 - position;
                break;
            }
        }
        if (length <= maxLineEntry) {
            setEntry(lineCount_, length);
            position += length;
            continue;
        }
        showMessage(29);
        loadWarning_ = 29;
        if (textLength_ + 2 >= capacity_) return false;
        setEntry(lineCount_, 252);
        int splitAt = position + 250 + 1; // offset of the first byte after 250 characters
        moveBytes(splitAt, splitAt + 2, textLength_ - splitAt + 1);
        byteAt(splitAt) = 0x0D;
        byteAt(splitAt + 1) = 0x0A;
        textLength_ += 2;
        position += 252;
    }
    if (position == textLength_ - 2) {
        // One byte is left before the end mark: the line before it ended in a CR whose second
        // end byte was another CR ("CR CR LF"). The byte becomes a line of its own, so that every
        // byte of the text belongs to a line.
        if (textLength_ + 2 >= capacity_) return false;
        byteAt(textLength_) = 0x0D;
        byteAt(textLength_ + 1) = 0x0A;
        byteAt(textLength_ + 2) = 0x1A;
        textLength_ += 2;
        setEntry(++lineCount_, 3);
    }
    return true;
}

// Replaces tabs by blanks up to the next multiple of 8. The text is first moved to the top of
// the usable area and then rewritten from offset 1; the writing may never catch up with bytes
// not yet read.
int Editor::expandTabs() {
    bool anyTab = false;
    for (int offset = 1; offset <= textLength_ && !anyTab; ++offset) anyTab = byteAt(offset) == 0x09;
    if (!anyTab) return loadresult::ok;
    showMessage(5);
    int source = capacity_ - textLength_;
    if (source < 1) return loadresult::tooLarge;
    moveBytes(1, source, textLength_);
    int sourceEnd = source + textLength_; // one past the last byte (the end mark)
    int write = 1;
    auto put = [&](std::uint8_t byte, int nextUnread) {
        if (write >= nextUnread && nextUnread < sourceEnd) return false;
        if (write >= capacity_) return false;
        byteAt(write++) = byte;
        return true;
    };
    for (int line = 1; line <= lineCount_; ++line) {
        int column = 0;
        for (int index = 0; index < entry(line); ++index) {
            std::uint8_t byte = byteAt(source++);
            if (byte != 0x09) {
                if (!put(byte, source)) return loadresult::tooLarge;
                column = (column + 1) & 7;
                continue;
            }
            do {
                if (!put(' ', source)) return loadresult::tooLarge;
                column = (column + 1) & 7;
            } while (column != 0);
        }
    }
    // Lines beyond the line limit are kept as they are, so that a save writes them back.
    while (source < sourceEnd - 1) {
        std::uint8_t byte = byteAt(source++);
        if (!put(byte, source)) return loadresult::tooLarge;
    }
    if (write >= capacity_) return loadresult::tooLarge;
    byteAt(write) = 0x1A;
    textLength_ = write;
    showMessage(0);
    if (!buildLineTable()) return loadresult::tooLarge;
    return loadresult::ok;
}

} // namespace marlune::editor
