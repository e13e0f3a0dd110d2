// The two screens that share the display: the program's own, saved to a copy while the debug
// screen is shown and put back with its mode, its cursor and the output it produced meanwhile;
// and the debug screen with its window of 17 source lines, the cursor mark, the checkpoint mark,
// the current line in reverse video, the variable values and the help.
#include "Session.h"

#include "runtime/Layout.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace marlune::debugger {

namespace {

constexpr std::uint8_t normalAttribute = 0x07;
constexpr std::uint8_t highlightAttribute = 0x70;
constexpr std::uint16_t windowRows = 17;

constexpr std::array<std::string_view, 5> wideHelp = {
    "R = Run the program at full speed;     W = Watch the program run slowly;",
    "<space> = run 1 statement and stop;    N = run to the Next line down and stop;",
    "<Ctrl-Break>, checkpoint stops pgm;    S = Switch between pgm and debug screens;",
    "<Ins> = set the checkpoint <!>;        <Del> = clear the checkpoint < >;",
    "use cursor keys to look around;        E = Edit program;    Q = Quit.",
};

constexpr std::array<std::string_view, 6> narrowHelp = {
    "R = Run until ESC, BREAK, or checkpoint;",
    "<space> = do 1 line; N = Next line down;",
    "W = Watch a program; Q = Quit; E = Edit;",
    "S = Switch to or from program screen;",
    "Ins = set, Del = clear checkpoint <!>",
    "use cursor keys to look around;",
};

} // namespace

// Goes by the program's mode, not the current one, so the address stays right while the display is
// in the debugger's mode.
std::uint32_t Session::programDisplayMemory() const {
    return state_.programMode == 7 ? pc::monochromeMemory : pc::colourMemory;
}

// A text screen is its first 4000 bytes; a graphics screen is kept whole.
std::uint16_t Session::programScreenBytes() const {
    return isGraphicsMode(state_.programMode) ? static_cast<std::uint16_t>(screenCopySize) : textScreenBytes;
}

// Saves the program's screen and draws the debug screen in its place. Mode, cursor and display
// bytes have to be taken before the mode switch and the fill, which replace them. The flag
// debugScreenShown is left to the caller.
void Session::showDebugScreen(std::uint16_t line) {
    // Output held back: the flush entry returns at once while the debug screen is shown.
    setSegmentByte(static_cast<std::uint16_t>(runtimeBlock() + runtime::vectorStart), 0xC3);
    state_.currentMode = readVideoMode();
    state_.programMode = state_.currentMode;
    state_.savedCursor = readCursor();
    blank();
    pc::Memory& memory = machine_.memory();
    const std::uint32_t program = programDisplayMemory();
    for (std::uint32_t index = 0; index < programScreenBytes(); ++index) {
        state_.programScreenCopy[index] = memory.readByte(program + index);
    }
    if (!state_.isPcOrXt) {
        fillDisplay(0x00);
    }
    if (state_.debuggerMode != state_.currentMode) {
        setVideoMode(state_.debuggerMode);
    }
    fillDisplay(normalAttribute);
    state_.currentMode = state_.debuggerMode;
    state_.cursorLine = line;
    state_.drawnTopLine = 0;
    showWindowAt(line);
    // showWindowAt ends by unblanking, so the display is blanked again while the help is drawn.
    blank();
    showHelp();
    unblank();
}

// Undoes showDebugScreen. The mode goes back before the bytes, because the copy was taken in that
// mode.
void Session::showProgramScreen() {
    if (state_.isPcOrXt) {
        blank();
    } else {
        fillDisplay(0x00);
    }
    if (state_.programMode != state_.currentMode) {
        setVideoMode(state_.programMode);
    }
    pc::Memory& memory = machine_.memory();
    const std::uint32_t program = programDisplayMemory();
    for (std::uint32_t index = 0; index < programScreenBytes(); ++index) {
        memory.writeByte(program + index, state_.programScreenCopy[index]);
    }
    if (state_.isPcOrXt) {
        unblankDisplay(state_.programMode);
    }
    state_.currentMode = state_.programMode;
    // The entry's own first byte has to be back before the call below, which would otherwise
    // return at once and leave the held output unwritten.
    setSegmentByte(static_cast<std::uint16_t>(runtimeBlock() + runtime::vectorStart), state_.savedFlushByte);
    // The low byte is the column, the high byte the row: 0C05h gives column 5, row 12.
    setCursor(state_.savedCursor & 0xFF, state_.savedCursor >> 8);
    // What the program wrote while the debug screen was shown now goes to its screen.
    Registers registers;
    callEmulated(sharedSegment, static_cast<std::uint16_t>(runtimeBlock() + runtime::entryOffset(runtime::Entry::rtFlushFar)),
                 registers);
}

// Flips the flag here, as the two show methods leave it alone. Coming back to the debug screen
// puts the cursor on the statement again, so a line the user had moved to is lost.
void Session::toggleScreens() {
    state_.debugScreenShown = !state_.debugScreenShown;
    if (state_.debugScreenShown) {
        showDebugScreen(state_.statementLine);
        return;
    }
    showProgramScreen();
}

// Does nothing when the debug screen is already up, so the cursor keeps its place in that case.
void Session::ensureDebugScreen() {
    if (!state_.debugScreenShown) {
        toggleScreens();
    }
}

// The last line of the window counted from its top (at most 16), or -1 when the top lies below
// the source's end.
std::uint16_t Session::windowLastOffset(std::uint16_t top) const {
    if (top + windowRows - 1 <= state_.sourceLineCount) {
        return windowRows - 1;
    }
    // With 20 source lines and a top of 12 the result is 8, so rows 0 to 8 are used. The type is
    // unsigned, so the -1 comes out as 65535; drawSourceLines and drawValues turn away such a top
    // before asking.
    return static_cast<std::uint16_t>(state_.sourceLineCount - top);
}

void Session::showWindowAt(std::uint16_t line) {
    const std::uint32_t top = state_.topLine;
    if (line < top + 2 || line > top + 15) {
        state_.topLine = line > 9 ? static_cast<std::uint16_t>(line - 9) : std::uint16_t{1};
    }
    blank();
    // In an unchanged window the source text stays and the cursor mark moves. Callers that changed
    // more than the cursor, such as the checkpoint, set drawnTopLine to 0 to have all rows drawn.
    if (state_.topLine != state_.drawnTopLine) {
        clearSourceRows();
        drawSourceLines(state_.topLine);
    } else {
        moveCursorMark(static_cast<std::uint16_t>(state_.previousCursorLine - state_.topLine),
                       static_cast<std::uint16_t>(state_.cursorLine - state_.topLine));
    }
    if (state_.topLine <= state_.statementLine && state_.statementLine <= state_.topLine + windowRows - 1) {
        // A line the source does not have (a program compiled from another text) has no text.
        const bool inSource = state_.statementLine >= 1 && state_.statementLine <= state_.sourceLineCount;
        highlightCurrentLine(static_cast<std::uint16_t>(state_.statementLine - state_.topLine),
                             inSource ? state_.lines[state_.statementLine].length : std::uint16_t{0});
    }
    // Values are drawn on every call, since the program may have changed them while the window
    // stayed the same.
    drawValues(state_.topLine);
    unblank();
    state_.drawnTopLine = state_.topLine;
}

void Session::drawSourceLines(std::uint16_t top) {
    if (top > state_.sourceLineCount || top == 0) {
        return;
    }
    const std::uint16_t last = static_cast<std::uint16_t>(top + windowLastOffset(top));
    for (std::uint32_t line = top; line <= last; ++line) {
        const std::uint16_t row = static_cast<std::uint16_t>(line - top);
        // The marks share columns 0 to 2: a checkpoint on the cursor line puts its exclamation
        // mark between the two brackets.
        if (line == state_.cursorLine) {
            writeAt(0, row, "< >");
        }
        if (line == state_.checkpointLine) {
            writeAt(1, row, "!");
        }
        const LineRecord& record = state_.lines[line];
        const auto* text = reinterpret_cast<const char*>(state_.sourceText.data() + record.start);
        writeAt(4, row, std::string_view(text, record.length));
    }
}

// Writes columns 0 and 2 and leaves column 1 to the checkpoint mark. A line above the window gives
// a row that wraps to a large number, such as 3 - 8 = 65531, and the range test drops it. The old
// mark is erased first, so that equal rows still end up with a mark.
void Session::moveCursorMark(std::uint16_t oldRow, std::uint16_t newRow) {
    if (oldRow < windowRows) {
        writeAt(0, oldRow, " ");
        writeAt(2, oldRow, " ");
    }
    if (newRow < windowRows) {
        writeAt(0, newRow, "<");
        writeAt(2, newRow, ">");
    }
}

// Changes attributes, not text. The old row is set back first, over the full text width, so that
// the highlight survives when both rows are the same.
void Session::highlightCurrentLine(std::uint16_t row, std::uint16_t length) {
    writeAttributes(static_cast<std::uint16_t>(state_.columns - 4), normalAttribute, state_.highlightRow, 4);
    writeAttributes(length, highlightAttribute, row, 4);
    state_.highlightRow = row;
}

void Session::cursorUp() {
    if (state_.cursorLine <= 1) {
        return;
    }
    blank();
    state_.previousCursorLine = state_.cursorLine;
    --state_.cursorLine;
    if (state_.cursorLine > state_.topLine + 2) {
        moveCursorMark(static_cast<std::uint16_t>(state_.previousCursorLine - state_.topLine),
                       static_cast<std::uint16_t>(state_.cursorLine - state_.topLine));
    } else {
        showWindowAt(state_.cursorLine);
    }
    unblank();
}

void Session::cursorDown() {
    if (state_.cursorLine >= state_.sourceLineCount) {
        return;
    }
    blank();
    state_.previousCursorLine = state_.cursorLine;
    ++state_.cursorLine;
    if (state_.cursorLine < state_.topLine + windowRows - 1) {
        moveCursorMark(static_cast<std::uint16_t>(state_.previousCursorLine - state_.topLine),
                       static_cast<std::uint16_t>(state_.cursorLine - state_.topLine));
    } else {
        showWindowAt(state_.cursorLine);
    }
    unblank();
}

void Session::pageMove(std::uint8_t key) {
    blank();
    switch (key) {
    case keycode::pageUp:
        state_.cursorLine = state_.cursorLine > 12 ? static_cast<std::uint16_t>(state_.cursorLine - 12) : std::uint16_t{1};
        break;
    case keycode::pageDown:
        state_.cursorLine = static_cast<std::uint16_t>(std::min<std::uint32_t>(state_.cursorLine + 12u, state_.sourceLineCount));
        break;
    case keycode::ctrlPageUp:
        state_.cursorLine = 1;
        break;
    default:
        state_.cursorLine = state_.sourceLineCount;
        break;
    }
    // The rows are drawn in full, so no old mark has to be erased.
    state_.previousCursorLine = state_.cursorLine;
    state_.drawnTopLine = 0;
    showWindowAt(state_.cursorLine);
    unblank();
}

void Session::homeToStatement() {
    state_.previousCursorLine = state_.cursorLine;
    state_.cursorLine = state_.statementLine;
    showWindowAt(state_.cursorLine);
}

// The help area. With 40 columns the help has six lines: the sixth takes row 23, where the
// dash line goes with 80 columns, so that all of it shows.
void Session::showHelp() {
    clearMessageRows();
    writeSeparator();
    if (state_.columns == 80) {
        for (std::size_t index = 0; index < wideHelp.size(); ++index) {
            writeAt(0, static_cast<std::uint16_t>(18 + index), wideHelp[index]);
        }
        writeAt(0, 23, std::string(state_.columns, '-'));
    } else {
        for (std::size_t index = 0; index < narrowHelp.size(); ++index) {
            writeAt(0, static_cast<std::uint16_t>(18 + index), narrowHelp[index]);
        }
    }
    writeAt(0, 24, "Command?");
}

// --- Values beside the declarations ---

void Session::drawValues(std::uint16_t top) {
    if (top > state_.sourceLineCount || top == 0) {
        return;
    }
    const std::uint16_t last = static_cast<std::uint16_t>(top + windowLastOffset(top));
    for (std::uint32_t line = top; line <= last; ++line) {
        const std::uint16_t row = static_cast<std::uint16_t>(line - top);
        // One blank follows the text: a line of 20 characters fills columns 4 to 23, and its
        // values start in column 25. Long lines give up their end, so that 10 columns remain for
        // the values.
        const std::uint16_t column = std::min<std::uint16_t>(static_cast<std::uint16_t>(state_.lines[line].length + 5),
                                                             static_cast<std::uint16_t>(state_.columns - 10));
        std::size_t first = 1;
        while (first < state_.varCount && state_.vars[first].line < line) {
            ++first;
        }
        if (first >= state_.varCount || state_.vars[first].line != line) {
            continue;
        }
        // Lines that begin with an array, a record, a file or a local string show nothing.
        if (state_.vars[first].words != 1 && state_.vars[first].kind != 3) {
            continue;
        }
        moveTo(column, row);
        writeRepeated(' ', static_cast<std::uint16_t>(state_.columns - column - 1));
        writeAt(column, row, "<<");
        for (std::size_t index = first; index < state_.varCount && state_.vars[index].line == line; ++index) {
            if (state_.vars[index].inScope) {
                showValue(index);
            }
            // The comma does not depend on scope: two variables that are both out of scope show as
            // a lone comma between the brackets.
            if (index + 1 < state_.varCount && state_.vars[index + 1].line == line) {
                writeText(",");
            }
        }
        writeText(">>");
    }
}

// The kind carries both type and placement; its remainder by placementLocal is the type. A
// global's address is used as it is, a local's is added to the frame, and for a var parameter the
// frame cell holds the address of the variable itself.
void Session::showValue(std::size_t index) {
    const VarRecord& record = state_.vars[index];
    const std::uint8_t type = static_cast<std::uint8_t>(record.kind % runtime::placementLocal);
    const std::uint16_t frame = segmentWord(runtime::debuggerBP);
    std::uint16_t address = record.address;
    if (record.kind >= runtime::placementVarParameter) {
        address = segmentWord(static_cast<std::uint16_t>(frame + record.address));
    } else if (record.kind > runtime::placementLocal) {
        address = static_cast<std::uint16_t>(frame + record.address);
    }
    const std::uint16_t word = segmentWord(address);
    switch (type) {
    case 2:
        showFileValue(address);
        return;
    case 3:
        showStringValue(address);
        return;
    case 4:
        // A zero word is shown as true. The blank pads it to the width of "false", so that values
        // behind it on the line keep their columns.
        writeText(word == 0 ? "true " : "false");
        return;
    case 5:
        writeInteger(static_cast<std::int16_t>(word));
        return;
    case 6:
        writeCharacter(static_cast<std::uint8_t>(word & 0xFF));
        return;
    default:
        writeInteger(static_cast<std::int16_t>(word));
        writeText("th");
        return;
    }
}

// A string is a length word followed by one word for each character, of which the low byte is
// shown: character 3 lies at address + 6. The limit of 64 also bounds the output when the length
// word holds a huge number.
void Session::showStringValue(std::uint16_t address) {
    const std::uint16_t length = std::min<std::uint16_t>(segmentWord(address), 64);
    for (std::uint16_t index = 1; index <= length; ++index) {
        writeCharacter(segmentByte(static_cast<std::uint16_t>(address + 2 * index)));
    }
}

void Session::showFileValue(std::uint16_t address) {
    constexpr std::uint16_t nameOffset = 8;
    constexpr std::uint16_t longestName = runtime::fileRecordLength - nameOffset;
    for (std::uint16_t index = 0; index < longestName; ++index) {
        const std::uint8_t character = segmentByte(static_cast<std::uint16_t>(address + nameOffset + index));
        if (character == 0) {
            break;
        }
        writeCharacter(character);
    }
    const std::uint8_t flags = segmentByte(static_cast<std::uint16_t>(address + 2));
    // Bit 0 means open, bit 1 writing, bit 2 end of line and bit 3 end of file, which is shown in
    // preference to end of line: 0Bh gives write and eof, 0Dh gives read and eof.
    if ((flags & 0x01) == 0) {
        writeText(" closed");
    } else if ((flags & 0x02) != 0) {
        writeText(",  write");
    } else {
        writeText(",   read");
    }
    if ((flags & 0x08) != 0) {
        writeText(" [eof] ");
    } else if ((flags & 0x04) != 0) {
        writeText(" [eoln]");
    }
}

} // namespace marlune::debugger
