// The filing and printing menu (R, Q, B, S, P), loading a file into the TextArea, saving it
// with a check of the free disk space, and printing the marked lines.
#include "editor/Editor.h"

#include <algorithm>

namespace marlune::editor {

void Editor::filingMenu() {
    std::string rememberedName = fileName_;
    int rememberedRow = cursorRow_;
    int rememberedColumn = cursorColumn_ - scrollColumn_;
    exitRequested_ = false;
    putText(promptRow, 10, "to edit. ");
    const int left = 12;
    bool finished = false;
    bool printed = false;
    bool switched = false;
    while (!finished) {
        clearWindow(windowRows - 1);
        for (int column = left - 1; column <= left + 26; ++column) putAttribute(3, column, reverseAttribute);
        putText(3, left, "FILING AND PRINTING SYSTEM");
        putText(5, left + 4, "Enter letter:");
        putText(8, left, switchPresent_ ? "R = update, then Run " + fileName_ : std::string("R = Replace file and quit."));
        putText(10, left, "Q = Quit editing;");
        putText(12, left, "B = Backup or update a file;");
        putText(14, left, "S = Switch to another file;");
        putText(16, left, "P = Print marked lines.");
        setHardwareCursor(5, left + 18);
        readKey();
        if (key_.ascii == 0 && key_.scan == 0x3B) key_.ascii = 0x1B;
        putChar(5, left + 18, key_.ascii);
        std::uint8_t choice = key_.ascii >= 'a' && key_.ascii <= 'z' ? static_cast<std::uint8_t>(key_.ascii - 0x20) : key_.ascii;
        switch (choice) {
        case 0x1B: finished = true; break;
        case 'R':
            if (!modified_ || saveFile()) {
                blankRow(promptRow);
                exitProgram(exitcode::editorRun);
            }
            break;
        case 'Q':
            if (!modified_) {
                exitRequested_ = true;
                finished = true;
                break;
            }
            putText(18, 4, "QUIT WITHOUT UPDATE(Y/N)?? ");
            setHardwareCursor(18, 31);
            readKey();
            if (key_.ascii == 'Y' || key_.ascii == 'y') {
                exitRequested_ = true;
                finished = true;
            }
            break;
        case 'B': backupCommand(); break;
        case 'S':
            finished = switchCommand(rememberedRow, rememberedColumn);
            switched = finished;
            break;
        case 'P':
            setHardwareCursor(18, 4);
            printMarked();
            printed = true;
            finished = true;
            break;
        default: beep(); break;
        }
    }
    if (exitRequested_) return;
    putText(promptRow, 10, promptWord());
    currentLine_ = std::clamp(currentLine_, 1, lineCount_);
    moveCursor(rememberedRow, rememberedColumn);
    showLine();
    if (freeBytes() < 1000) showMessage(6);
    else if (switched && loadWarning_ != 0) repeatMessage(loadWarning_); // the new text was changed on loading
    // The field is cleared unless the text is a single empty line (CR LF and the end mark), so
    // that a switch to a new file keeps its "NEW File!"; P's answer ("CHECK PRINTER!") stays too.
    else if (textLength_ > 3 && !printed) showMessage(0);
    if (switched) noteRecoveryCopy();
}

void Editor::backupCommand() {
    std::string remembered = fileName_;
    putText(20, 4, "Backup file: ");
    putText(20, 17, fileName_);
    setHardwareCursor(20, 17);
    peekKey();
    fillCells(20, 17, screenWidth_ - 17);
    std::string answer;
    inputLine(answer);
    if (!answer.empty()) fileName_ = answer;
    else putText(20, 17, fileName_);
    bool saved = saveFile();
    fileName_ = remembered;
    if (answer.empty() && saved) modified_ = false;
}

// S: save if needed, then load the alternate file or the one typed. True when the menu is done.
bool Editor::switchCommand(int& rememberedRow, int& rememberedColumn) {
    if (modified_ && !saveFile()) return false;
    std::string leftName = fileName_;
    int leftLine = currentLine_;
    int leftColumn = rememberedColumn;
    int leftRow = rememberedRow;
    fileName_ = alternate_.name;
    currentLine_ = alternate_.line;
    rememberedColumn = alternate_.column;
    markState_ = MarkState::Unmarked;
    modified_ = false;
    putText(20, 4, "New File: ");
    putText(20, 14, fileName_);
    setHardwareCursor(20, 14);
    peekKey();
    fillCells(20, 14, screenWidth_ - 14);
    std::string answer;
    inputLine(answer);
    if (!answer.empty()) {
        if (static_cast<int>(answer.size()) > nameLimit) answer.resize(static_cast<std::size_t>(nameLimit));
        fileName_ = answer;
        rememberedRow = 0;
        rememberedColumn = 0;
        currentLine_ = 1;
    } else {
        putText(20, 14, fileName_);
    }
    cursorRow_ = 20;
    cursorColumn_ = 4;
    drawStatus();
    int result = loadresult::ok;
    if (loadAndPrepare(result)) {
        alternate_ = AlternateFile{leftName, leftLine, leftColumn};
        (void)leftRow;
        return true;
    }
    // A file too large, or one whose read broke off (it leaves no text), has overwritten the
    // TextArea; any other failure happened before the text was touched.
    bool textTouched = result == loadresult::tooLarge || textLength_ == 0;
    fileName_ = leftName;
    currentLine_ = leftLine;
    rememberedColumn = leftColumn;
    rememberedRow = leftRow;
    if (textTouched) {
        // The TextArea holds part of the new file: bring the file that was left back (it is on
        // disk, saved or unchanged).
        int again = loadresult::ok;
        loadAndPrepare(again);
        if (again > loadresult::newFile) {
            // Nothing sound to edit: keep an empty text rather than a fragment of the other file.
            setText("\r\n\x1A");
            buildLineTable();
        }
        currentLine_ = std::clamp(leftLine, 1, lineCount_);
        modified_ = false;
    }
    cursorColumn_ = leftColumn;
    drawStatus();
    return false;
}

// Loads `fileName` and prepares the line table; false when the load failed or did not fit.
bool Editor::loadAndPrepare(int& result) {
    loadFile(result);
    if (result <= loadresult::newFile) {
        if (!buildLineTable() || expandTabs() == loadresult::tooLarge) result = loadresult::tooLarge;
    } else {
        peekKey();
        readKey();
    }
    if (result == loadresult::tooLarge) showMessage(11);
    return result <= loadresult::newFile;
}

void Editor::loadFile(int& result) {
    modified_ = false;
    loadWarning_ = 0;
    std::uint16_t error = 0;
    int handle = dos_.open(fileName_, error);
    if (error == doserror::fileNotFound) {
        result = loadresult::newFile;
        showMessage(1);
        beep();
        setText("\r\n");
    } else if (error == doserror::critical) {
        result = loadresult::diskError;
        showMessage(12);
        peekKey();
        return;
    } else if (error != 0) {
        result = error;
        beep();
        showMessage(26);
        return;
    } else {
        std::uint16_t readError = 0;
        int got = dos_.read(handle, text_.data() + 1, static_cast<std::uint16_t>(capacity_), readError);
        std::uint16_t closeError = 0;
        dos_.close(handle, closeError);
        if (readError != 0) {
            // A read that fails part-way would leave a fragment; treat it as the disk error it is.
            // The bytes that did arrive have overwritten the text: none is left.
            textLength_ = 0;
            result = loadresult::diskError;
            showMessage(12);
            peekKey();
            return;
        }
        textLength_ = got;
        // A file that fills the capacity is too large; anything shorter is taken, and the CR
        // LF and end mark added below may reach into the reserve behind it (loadOverhang).
        if (got >= capacity_) {
            result = loadresult::tooLarge;
            textLength_ = 0;
            showMessage(11);
            return;
        }
        while (textLength_ > 0 && byteAt(textLength_) == 0x1A) --textLength_;
        if (!convertHostLineEnds()) {
            result = loadresult::tooLarge;
            textLength_ = 0;
            showMessage(11);
            return;
        }
        if (textLength_ == 0) {
            byteAt(1) = 0x0D;
            byteAt(2) = 0x0A;
            textLength_ = 2;
        }
    }
    lineOpen_ = false;
    // The text must end in CR LF; a last LF without its CR is an ordinary character of the line.
    bool endsInLineEnd = byteAt(textLength_) == 0x0A && textLength_ >= 2 && byteAt(textLength_ - 1) == 0x0D;
    if (byteAt(textLength_) == 0x0D) {
        byteAt(++textLength_) = 0x0A;
    } else if (!endsInLineEnd) {
        byteAt(++textLength_) = 0x0D;
        byteAt(++textLength_) = 0x0A;
    }
    byteAt(++textLength_) = 0x1A;
}

// A file written on the host with LF line ends and not a single CR gets CR LF line ends, the
// form every program of the workbench reads. A file with any CR is taken byte for byte (a lone LF
// in it is an ordinary character). False when the converted text would not fit.
bool Editor::convertHostLineEnds() {
    int lineFeeds = 0;
    for (int offset = 1; offset <= textLength_; ++offset) {
        if (byteAt(offset) == 0x0D) return true;
        if (byteAt(offset) == 0x0A) ++lineFeeds;
    }
    if (lineFeeds == 0) return true;
    if (textLength_ + lineFeeds >= capacity_) return false; // as a file of that size would be
    int write = textLength_ + lineFeeds;
    for (int read = textLength_; read >= 1; --read) {
        byteAt(write--) = byteAt(read);
        if (byteAt(read) == 0x0A) byteAt(write--) = 0x0D;
    }
    textLength_ += lineFeeds;
    return true;
}

bool Editor::saveFile() {
    showMessage(2);
    setHardwareCursor(20, 4);
    std::string failure;
    std::uint16_t error = 0;
    std::uint16_t oldSize = 0;
    int handle = dos_.open(fileName_, error);
    if (error == doserror::critical) {
        failure = "DISK ERROR - RETRY IT.";
    } else {
        if (error == 0) {
            std::uint16_t ignored = 0;
            oldSize = dos_.size(handle, ignored);
            dos_.close(handle, ignored);
        }
        std::string name = fileName_.substr(std::min(fileName_.find_first_not_of(' '), fileName_.size()));
        std::uint8_t drive = 0;
        if (name.size() >= 2 && name[1] == ':') {
            std::uint8_t letter = static_cast<std::uint8_t>(name[0]);
            if (letter >= 'a' && letter <= 'z') letter = static_cast<std::uint8_t>(letter - 0x20);
            drive = static_cast<std::uint8_t>(letter - 0x40);
        }
        FreeSpace space = dos_.freeSpace(drive, fileName_, error);
        if (space.sectorsPerCluster == 0xFFFF || space.sectorsPerCluster == 0 || space.bytesPerSector == 0) {
            failure = "BAD DRIVE IDENTIFIER.";
        } else {
            // Counted without 16-bit wrap-around, so a roomy disk never reads as a full one.
            unsigned oldClusters = oldSize / space.bytesPerSector / space.sectorsPerCluster;
            unsigned needed =
                static_cast<unsigned>(textLength_) / space.bytesPerSector / space.sectorsPerCluster + 1;
            if (needed > oldClusters + space.freeClusters) {
                failure = "NOT ENOUGH DISK SPACE! CHANGE DISKS!";
            } else {
                handle = dos_.create(fileName_, error);
                if (error != 0) {
                    failure = "CAN'T CREATE THAT FILE!";
                } else {
                    std::uint16_t written = dos_.write(handle, text_.data() + 1, static_cast<std::uint16_t>(textLength_), error);
                    bool writeFailed = error != 0 || written < textLength_;
                    std::uint16_t closeError = 0;
                    // A failed write never takes the old file's place.
                    if (writeFailed) dos_.abandon(handle);
                    else dos_.close(handle, closeError);
                    if (writeFailed || closeError != 0) failure = "DISK ERROR; SWITCH DISKS & RETRY!";
                }
            }
        }
    }
    if (failure.empty()) {
        showMessage(3);
        return true;
    }
    putText(20, 4, failure);
    showMessage(12);
    peekKey();
    return false;
}

void Editor::printMarked() {
    showMessage(27);
    std::uint16_t error = 0;
    std::uint16_t status = dos_.printerStatus(error);
    if (status == 0 || error == doserror::critical) {
        showMessage(16);
        return;
    }
    if (markLength_ <= 1) {
        // Nothing to print.
        showMessage(24);
        return;
    }
    dos_.printerWrite(markBuffer_.data(), static_cast<std::uint16_t>(markLength_), error);
    showMessage(error == 0 ? 0 : 16);
}

} // namespace marlune::editor
