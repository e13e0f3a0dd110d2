// The editor's main routine: start-up, the command line, the key loop with its two dispatch
// groups, the keyboard with read-ahead, and the ways the program ends.
#include "editor/Editor.h"

#include "common/HostNote.h"

#include "term/Keys.h"
#include "term/Terminal.h"

#include <chrono>

namespace marlune::editor {

namespace {

// Scan codes of the keys the editor acts on.
namespace scan {
inline constexpr std::uint8_t f1 = 0x3B, f2 = 0x3C, f3 = 0x3D, f4 = 0x3E, f5 = 0x3F, f6 = 0x40, f7 = 0x41,
                              f8 = 0x42, f9 = 0x43, f10 = 0x44;
inline constexpr std::uint8_t home = 0x47, up = 0x48, pageUp = 0x49, left = 0x4B, right = 0x4D, end = 0x4F,
                              down = 0x50, pageDown = 0x51, del = 0x53, shiftTab = 0x0F, shiftF2 = 0x55,
                              ctrlF2 = 0x5F, ctrlF3 = 0x60, ctrlF4 = 0x61, ctrlLeft = 0x73, ctrlRight = 0x74,
                              ctrlPageDown = 0x76, ctrlPageUp = 0x84;
} // namespace scan

// The input went away for good (the terminal closed, or a test's key script is used up).
struct InputGone {};

// The characters that go into the text as they are typed.
bool textCharacter(std::uint8_t ascii, std::uint8_t code) { return code == 0 && ascii >= 0x20 && ascii <= 0x7E; }

} // namespace

Editor::Editor(term::Console& console, DosServices& dos, EditorOptions options)
    : console_(console), dos_(dos), options_(std::move(options)),
      text_(static_cast<std::size_t>(textAreaSize + 2), 0), markBuffer_(static_cast<std::size_t>(markBufferSize), 0) {}

std::string Editor::text() const {
    std::string bytes;
    if (!lineOpen_) {
        for (int offset = 1; offset <= textLength_; ++offset) bytes.push_back(static_cast<char>(byteAt(offset)));
        return bytes;
    }
    // An open line is shown as it will be once closed.
    for (int offset = 1; offset < savedOffset_; ++offset) bytes.push_back(static_cast<char>(byteAt(offset)));
    for (int index = 0; index < entry(workingLineSlot); ++index)
        bytes.push_back(static_cast<char>(byteAt(workingLineOffset() + index)));
    for (int offset = savedOffset_ + savedLength_; offset <= textLength_; ++offset)
        bytes.push_back(static_cast<char>(byteAt(offset)));
    return bytes;
}

EditorOutcome Editor::run(const std::string& commandTail) { return run(parseCommandTail(commandTail)); }

EditorOutcome Editor::run(const CommandLine& commandLine) {
    EditorOutcome outcome;
    bool started = false;
    fileName_ = commandLine.fileName;
    switchPresent_ = commandLine.switchPresent;
    errorMode_ = switchPresent_ && (commandLine.switchLetter == 'E' || commandLine.switchLetter == 'e');
    try {
        startUp();
        started = true;
        mainLoop();
        // Q in the filing menu.
        setHardwareCursor(promptRow, 0);
        putText(promptRow, 0, "Editing complete.     ");
        console_.present(screen_);
        outcome.exitCode = exitcode::editorDone;
        outcome.completed = true;
    } catch (const Stop& stop) {
        outcome.exitCode = stop.exitCode;
    } catch (const InputGone&) {
        outcome.stoppedBySignal = true;
    } catch (const term::InputExhausted&) {
        outcome.stoppedBySignal = true;
    } catch (const term::TerminalError& error) {
        // The terminal failed under the editor (or was too small from the start).
        outcome.terminalFailure = error.what();
        outcome.stoppedBySignal = started;
    }
    closeLine(); // the buffer is left whole for whoever looks at it next
    if ((outcome.stoppedBySignal || !outcome.terminalFailure.empty()) && modified_) {
        outcome.recoveryFile = writeRecoveryCopy();
        outcome.rescueFailed = outcome.recoveryFile.empty();
    }
    if (!started) outcome.startupMessage = messageField_;
    outcome.fileName = fileName_;
    while (!outcome.startupMessage.empty() && outcome.startupMessage.back() == ' ') outcome.startupMessage.pop_back();
    return outcome;
}

// The DOS command tail: blanks, the file name, and optionally "/" and a switch letter; the
// last "/" starts the switch.
CommandLine Editor::parseCommandTail(const std::string& tail) {
    CommandLine line;
    std::size_t position = 0;
    while (position < tail.size() && tail[position] == ' ') ++position;
    line.fileName = tail.substr(position);
    std::size_t slash = line.fileName.rfind('/');
    if (slash == std::string::npos) return line;
    line.switchPresent = true;
    line.switchLetter = slash + 1 < line.fileName.size() ? line.fileName[slash + 1] : '\0';
    line.fileName.resize(slash);
    return line;
}

void Editor::startUp() {
    markLength_ = 0;
    lineOpen_ = false;
    suppressRedraw_ = false;
    pushedKeys_.clear();
    scrollColumn_ = 0;
    markState_ = MarkState::Unmarked;
    if (static_cast<int>(fileName_.size()) > nameLimit) {
        // Longer names are refused rather than cut, so that no other file is ever touched.
        messageField_ = "file name longer than 80 characters";
        throw Stop{exitcode::editorDone};
    }

    // The record may belong to another file: the host notes which source a step's error came
    // from. The error is shown only on its own file; another file opens as without /E.
    if (errorMode_) {
        if (const auto source = HostNotes(options_.handoff).recordSource()) {
            std::string name = fileName_.substr(std::min(fileName_.find_first_not_of(' '), fileName_.size()));
            while (!name.empty() && name.back() == ' ') name.pop_back();
            std::error_code ignored;
            if (*source != std::filesystem::absolute(name, ignored).lexically_normal()) errorMode_ = false;
        }
    }
    if (errorMode_) {
        HandoffBlock block = options_.handoff.load();
        if (!block.valid()) throw Stop{exitcode::editorDone};
        clearWindow(screenRows - 1);
    } else {
        showBanner();
    }
    currentLine_ = 1;
    currentOffset_ = 1;
    drawStatus();

    int result = errorMode_ ? loadresult::errorMode : loadresult::ok;
    loadFile(result);
    if (result >= 3) throw Stop{exitcode::editorDone};
    if (!buildLineTable() || expandTabs() == loadresult::tooLarge) {
        showMessage(11);
        throw Stop{exitcode::editorDone};
    }
    startPosition(result);
    drawEndMarker(0xB0);
    autocaps_ = true;
    showMessage(17);
    if (result == loadresult::newFile) showMessage(1);
    // A text that the load had to change or could not show whole says so after all, unless
    // memory is short.
    if (loadWarning_ != 0) repeatMessage(loadWarning_);
    if (freeBytes() < 1000) showMessage(6);
    noteRecoveryCopy();
    exitRequested_ = false;
    searchString_.clear();
    alternate_ = AlternateFile{fileName_, 1, 0};
    key_.scan = 0;
}

void Editor::mainLoop() {
    while (!exitRequested_) {
        previousScan_ = key_.scan;
        readKey();
        if (key_.pasted) {
            pastedKey();
            continue;
        }
        if (groupA()) continue;
        closeLine();
        groupB();
        if (!exitRequested_) {
            updateStatus();
            drawEndMarker(0xB0);
        }
    }
}

// The keys that work inside the current line; true when the key was one of them.
bool Editor::groupA() {
    std::uint8_t ascii = key_.ascii;
    std::uint8_t code = key_.scan;
    if (textCharacter(ascii, code)) {
        insertChar(ascii);
        return true;
    }
    if (ascii == 0x08 && code == 0) {
        backspace();
        return true;
    }
    if (ascii == 0x09 && code == 0) {
        tabForward();
        return true;
    }
    if (ascii != 0) return false;
    switch (code) {
    case scan::del: deleteChar(); return true;
    case scan::left: cursorLeft(); return true;
    case scan::right: cursorRight(); return true;
    case scan::shiftTab: tabBack(); return true;
    case scan::ctrlLeft: lineStart(); return true;
    case scan::ctrlRight:
    case scan::end: lineEnd(); return true;
    case scan::f2: skipWord(Direction::Forward); return true;
    case scan::shiftF2: skipWord(Direction::Back); return true;
    case scan::f9: outdent(); return true;
    case scan::f10: indent(); return true;
    case scan::ctrlF2: deleteWord(); return true;
    case scan::ctrlF3:
        // Only right after an F3 that found its text: after "Not found!" or a cancelled search
        // the cursor stands on text that was never matched.
        if (previousScan_ != scan::f3 || !lastSearchFound_) return false;
        replaceCommand();
        return true;
    case scan::ctrlF4: deleteToEnd(); return true;
    default: return false;
    }
}

// A key from a paste: the text goes in as it was copied. Characters are inserted without
// Autocaps; Enter (CR, LF or CR LF in the paste) splits the line at the cursor and the new line
// starts at column 0, so it gets exactly the blanks that were pasted; Tab becomes blanks up to
// the next multiple of 8, as loading a file expands it. The PC's characters from 80h up go in as
// they are. Other keys are no text and are dropped,
// so that a control character in the pasted text cannot run a command.
void Editor::pastedKey() {
    const std::uint8_t ascii = key_.ascii;
    if (key_.scan != 0) return;
    if (ascii == 0x0D) {
        closeLine();
        newLine(LineSplit::AtCursor);
        updateStatus();
        drawEndMarker(0xB0);
        return;
    }
    if (ascii == 0x09) {
        const int stop = (cursorColumn_ / 8 + 1) * 8;
        while (cursorColumn_ < stop) {
            const int before = cursorColumn_;
            insertChar(' ', Capitals::AsGiven);
            if (cursorColumn_ == before) return; // refused: "LINE TOO LONG!" or "FILE TOO LARGE!"
        }
        return;
    }
    // The PC's characters from 80h up (a pasted é or box line) are text too: nothing pasted
    // that the text can hold is lost.
    if (textCharacter(ascii, 0) || ascii >= 0x80) insertChar(ascii, Capitals::AsGiven);
}

// The keys that need the line closed; each row is tested against the key in turn, because the
// help screen comes back with the key that closed it (F1 there opens the filing menu).
void Editor::groupB() {
    auto extended = [this](std::uint8_t code) { return key_.ascii == 0 && key_.scan == code; };
    auto character = [this](std::uint8_t ascii) { return key_.scan == 0 && key_.ascii == ascii; };
    if (character(0x1B)) showHelp();
    if (extended(scan::up) && currentLine_ > 1) lineUp();
    if (extended(scan::down) && currentLine_ < lineCount_) lineDown();
    if (extended(scan::pageUp)) pageUp();
    if (extended(scan::pageDown)) pageDown();
    if (extended(scan::home)) centerLine();
    if (extended(scan::ctrlPageUp)) firstLine();
    if (extended(scan::ctrlPageDown)) lastLine();
    if (character(0x0D)) newLine(LineSplit::AfterLine);
    if (character(0x0A)) newLine(LineSplit::AtCursor);
    if (character(0x7F)) joinLines();
    if (character(0x03) || extended(scan::f1)) filingMenu();
    if (exitRequested_) return;
    if (extended(scan::f3)) searchCommand();
    if (extended(scan::f4)) gotoLine();
    if (extended(scan::f5)) markKey();
    if (extended(scan::f6)) deleteMarked();
    if (extended(scan::f7)) insertMarked();
    if (extended(scan::f8)) toggleAutocaps();
}

// Keyboard: DOS function 07h hands an extended key over as 0 and then its scan code.
std::uint16_t Editor::waitKeyWord() {
    if (options_.stopRequest != nullptr && *options_.stopRequest != 0) throw InputGone{};
    console_.present(screen_);
    for (;;) {
        if (options_.stopRequest != nullptr && *options_.stopRequest != 0) throw InputGone{};
        term::KeyRead read = console_.pollKey(std::chrono::milliseconds(200));
        if (console_.takeResized()) console_.present(screen_);
        if (read.status == term::KeyStatus::Exhausted) throw InputGone{};
        if (read.status != term::KeyStatus::Key) continue;
        if (read.key == term::key::ctrlBreak) continue; // DOS does not pass Ctrl-Break on as a key
        lastWordPasted_ = read.pasted;
        return read.key;
    }
}

std::uint8_t Editor::readRawKey() {
    if (!pushedKeys_.empty()) {
        std::uint8_t byte = pushedKeys_.front();
        pushedKeys_.pop_front();
        return byte;
    }
    std::uint16_t word = waitKeyWord();
    std::uint8_t ascii = term::asciiOf(word);
    std::uint8_t code = term::scanOf(word);
    if (ascii == 0 || (ascii == 0xE0 && code != 0)) {
        pushedKeys_.push_back(code);
        return 0;
    }
    return ascii;
}

void Editor::peekKey() {
    std::uint8_t byte = readRawKey();
    pushedKeys_.push_front(byte);
}

void Editor::readKey() {
    key_.ascii = readRawKey();
    key_.scan = key_.ascii == 0 ? readRawKey() : 0;
    // A key read ahead (peekKey) is the word read last, so its mark is still the last one.
    key_.pasted = lastWordPasted_;
}

void Editor::beep() { console_.beep(); }

void Editor::exitProgram(int code) {
    console_.present(screen_);
    throw Stop{code};
}

} // namespace marlune::editor
