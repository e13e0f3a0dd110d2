// The two events that need the user while the debug screen may be shown: the program reading
// from the console (the help area becomes an input prompt), and a run-time error (the failing
// line is shown with the error in words, and the user may look around, quit or edit).
#include "Session.h"

#include "runtime/Layout.h"

#include <array>
#include <string_view>

namespace marlune::debugger {

namespace {

constexpr std::array<std::string_view, 16> errorTexts = {
    "Unknown error...",
    "File was not opened",
    "File not open for output",
    "File not open for input",
    "Disk full",
    "Directory full",
    "ASSIGN to open file",
    "Filename had length 0",
    "Read beyond end of file",
    "Reading integer out of range",
    "Unknown error...",
    "division by 0",
    "string length error",
    "index out of range",
    "case index out of range",
    "stack overflow",
};

} // namespace

void Session::showInputRequest() {
    clearMessageRows();
    writeSeparator();
    writeAt(0, 20, "Program is requesting input!");
    writeAt(0, 23, "-------> ");
    setCursor(9, 23);
}

// The read is over: the help and the command line come back. A line typed past the end of the
// prompt's row wraps onto row 24, and the echo of its Enter scrolls the whole screen up, so the
// source window is drawn anew where it was.
void Session::endInputRequest() {
    showHelp();
    state_.previousCursorLine = state_.cursorLine;
    state_.drawnTopLine = 0;
    showWindowAt(state_.cursorLine);
}

void Session::showErrorText(std::uint8_t number) {
    writeText(number < errorTexts.size() ? errorTexts[number] : errorTexts[0]);
}

void Session::reportRunError(std::uint8_t number) {
    state_.statementLine = segmentWord(runtime::lineCell);
    if (state_.debugScreenShown) {
        state_.previousCursorLine = state_.cursorLine;
        state_.cursorLine = state_.statementLine;
        showWindowAt(state_.statementLine);
    } else {
        showDebugScreen(state_.statementLine);
    }
    state_.debugScreenShown = true;
    blank();
    clearMessageRows();
    writeAt(0, 18, "Program stopped by an error!");
    moveTo(0, 20);
    showErrorText(number);
    writeAt(0, 22, "PgUp/Dn, Quit, or Edit?");
    unblank();
    browseAfterError();
}

// After an error the program cannot go on: only looking around, switching screens, quitting
// (to the end-of-run question) and editing are left.
void Session::browseAfterError() {
    for (;;) {
        const std::uint8_t key = readCommandKey();
        if (leaving()) {
            return;
        }
        if (lookAround(key)) {
            if (leaving()) {
                return;
            }
            continue;
        }
        switch (key) {
        case keycode::escape:
            ensureDebugScreen();
            break;
        case 'S':
        case 's':
            toggleScreens();
            break;
        case 'E':
        case 'e':
            editExit();
            return;
        case 'Q':
        case 'q':
            return;
        default:
            break;
        }
        if (leaving()) {
            return;
        }
    }
}

} // namespace marlune::debugger
