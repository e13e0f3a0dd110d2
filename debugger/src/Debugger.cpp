// The debugger's main routine: start-up and banner, the run loop (load, run, error stop, the
// end-of-run question), the command keys of a stopped program, and the two ways out.
#include "Session.h"

#include "common/Handoff.h"
#include "pc/Video.h"

namespace marlune::debugger {

Session::Session(pc::Machine& machine, const DebuggerOptions& options) : machine_(machine), options_(options) {}

// The exit code stays unset until leave() stores one, so it doubles as the sign that the session
// is ending. The prefix is built before startUp(), and runLoop() is skipped if start-up has
// already ended the session.
SessionResult Session::run(const std::string& commandTail) {
    recordServiceEntries();
    // The debugger's own prefix area, with the command tail it was started with.
    std::vector<std::string> arguments;
    // With no command tail the argument list stays empty, instead of holding one empty argument.
    if (!commandTail.empty()) {
        arguments.push_back(commandTail);
    }
    machine_.buildProgramSegmentPrefix(sharedSegment, arguments);
    startUp();
    if (!leaving()) {
        runLoop();
    }
    SessionResult result;
    // runLoop() can return with no code stored, for instance when A is answered on the last
    // permitted run; that counts as an ordinary end.
    result.exitCode = exitCode_.value_or(exitcode::debuggerDone);
    result.keysEnded = keysEnded_;
    result.message = failure_;
    return result;
}

// The first code stored wins: a later call cannot change the result. The code is stored before the
// run is abandoned, so it is already there when control is back in runLoop().
void Session::leave(int exitCode) {
    if (!exitCode_) {
        exitCode_ = exitCode;
    }
    if (hookDepth_ > 0) {
        machine_.cpu().abandonRun(); // back out of the program's frames to the run's caller
    }
}

void Session::startUp() {
    std::uint8_t mode = readVideoMode();
    // Graphics modes give way to the text mode of the same width: 4 and 5 (40 columns) to mode 0,
    // 6 (80 columns) to mode 3.
    if (mode == 4 || mode == 5) {
        setVideoModeBios(0);
    } else if (mode == 6) {
        setVideoModeBios(3);
    }
    // The mode is read back, not assumed, because the display address and the width below are
    // derived from it. Started in mode 5, for example, the debugger finds mode 0 here and works
    // with 40 columns in colour memory.
    mode = readVideoMode();
    if (leaving()) {
        return;
    }
    state_.debuggerMode = mode;
    state_.currentMode = mode;
    state_.programMode = mode;
    state_.displayMemory = mode == 7 ? pc::monochromeMemory : pc::colourMemory;
    state_.columns = (mode == 2 || mode == 3 || mode == 6 || mode == 7) ? 80 : 40;
    const std::uint8_t model = machine_.memory().readByte(pc::modelByteAddress);
    state_.isPcOrXt = model == 0xFF || model == 0xFE;

    blank();
    clearAllRows();
    writeSeparator();
    writeAt(4, 19, "MARLUNE PASCAL [Debugger]");
    writeAt(8, 22, "one moment please...");
    moveTo(26, 24);
    unblank();
}

void Session::resetForRun() {
    state_.debugScreenShown = true;
    state_.firstStop = true;
    state_.runMode = RunMode::step;
    state_.checkpointLine = 0;
    state_.scopeDepth = 0;
    state_.lowestTrackedDepth = 1;
    state_.highlightRow = 0;
    state_.nextLineTarget = 0;
    state_.topLine = 30000;
    state_.drawnTopLine = 0;
    state_.cursorLine = 1;
    state_.previousCursorLine = 1;
    state_.statementLine = 0;
    quitRequested_ = false;
    stackOverflowed_ = false;
}

// The hooks are installed once, while program, source and variable table are loaded anew for every
// run.
void Session::runLoop() {
    installHooks();
    for (std::uint64_t run = 1;; ++run) {
        if (!loadProgramAndSource()) {
            return;
        }
        loadVarTable();
        resetForRun();
        blank();
        clearAllRows();
        unblank();
        setCursor(0, 0); // the program's first screen
        state_.runResult = runProgram();
        if (leaving()) {
            return;
        }
        // After Q the result is not reported as an error, since the run was cut short on request.
        if (!quitRequested_ && state_.runResult != 0) {
            reportRunError(state_.runResult);
            if (leaving()) {
                return;
            }
        }
        endOfRunQuestion();
        // The limit is tested after the run and its question: with a limit of 1 the question is
        // still asked, but A starts no second run. A limit of 0 also allows one run.
        if (leaving() || run >= options_.runLimit) {
            return;
        }
    }
}

// Handles keys until one lets the program go on or ends the run. Returning normally resumes the
// program.
void Session::commandLoop() {
    if (state_.debugScreenShown) {
        writeAt(0, 24, "Command?  ");
    }
    for (;;) {
        if (state_.debugScreenShown) {
            setCursor(8, 24);
        }
        // Cleared before every read, so that a request noted before this key does not carry over
        // into the resumed run.
        state_.breakRequested = false;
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
        bool goOn = false;
        switch (key) {
        case keycode::insert:
            ensureDebugScreen();
            setCheckpoint();
            break;
        case keycode::del:
            ensureDebugScreen();
            state_.checkpointLine = 0;
            // Line numbers start at 1, so 0 matches no drawn window and the checkpoint's removal
            // can show on the screen.
            state_.drawnTopLine = 0;
            showWindowAt(state_.cursorLine);
            break;
        case keycode::home:
            ensureDebugScreen();
            if (state_.cursorLine != state_.statementLine) {
                homeToStatement();
            }
            break;
        case keycode::otherExtended:
        case keycode::escape:
            ensureDebugScreen();
            break;
        case ' ':
            state_.runMode = RunMode::step;
            goOn = true;
            break;
        case 'N':
        case 'n':
            state_.runMode = RunMode::step;
            state_.nextLineTarget = state_.cursorLine;
            goOn = true;
            break;
        case 'R':
        case 'r':
            state_.runMode = RunMode::fullSpeed;
            // The test matters because the call is a toggle: with the program's screen already up,
            // it would bring the debug screen back.
            if (state_.debugScreenShown) {
                toggleScreens();
            }
            goOn = true;
            break;
        case 'W':
        case 'w':
            state_.runMode = RunMode::watch;
            goOn = true;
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
            // Abandon the program's frames: the run returns to the main routine, which asks
            // the end-of-run question.
            quitRequested_ = true;
            machine_.cpu().abandonRun();
            return;
        default:
            break;
        }
        if (leaving()) {
            return;
        }
        // A break inside the switch leaves only the switch, so the flag carries the decision out
        // to the loop.
        if (goOn) {
            break;
        }
    }
    if (state_.debugScreenShown) {
        // Both prompts are ten characters wide, the trailing blanks of "Command?  " included, so
        // each fully overwrites the other.
        writeAt(0, 24, "Running...");
        setCursor(10, 24);
    }
}

// The keys that move through the source, alike when the program is stopped and after an error:
// they show the debug screen first. True when `key` was one of them.
bool Session::lookAround(std::uint8_t key) {
    switch (key) {
    case keycode::pageUp:
    case keycode::pageDown:
    case keycode::ctrlPageUp:
    case keycode::ctrlPageDown:
        ensureDebugScreen();
        pageMove(key);
        return true;
    case keycode::cursorUp:
        ensureDebugScreen();
        cursorUp();
        return true;
    case keycode::cursorDown:
        ensureDebugScreen();
        cursorDown();
        return true;
    default:
        return false;
    }
}

void Session::endOfRunQuestion() {
    const std::uint8_t mode = readVideoMode();
    // The mode is set again if either the actual mode or the one recorded for the program differs
    // from the debugger's. Otherwise only rows 23 and 24 change, and the rest of the screen stays
    // readable.
    if (state_.debuggerMode != mode || state_.debuggerMode != state_.programMode) {
        setVideoModeBios(state_.debuggerMode);
    }
    blank();
    writeAt(0, 24, std::string(state_.columns, ' '));
    writeAt(0, 23, std::string(state_.columns, ' '));
    writeAt(0, 23, "Type A to run program Again, Q to Quit:");
    // The question fills columns 0 to 38, so the cursor still fits in the last column of a
    // 40-column screen.
    setCursor(39, 23);
    unblank();
    const std::uint8_t key = readCommandKey();
    if (leaving()) {
        return;
    }
    // Every key but A quits. For A nothing is stored, and runLoop() takes that as the wish to run
    // again.
    if (key != 'A' && key != 'a') {
        leave(exitcode::debuggerDone);
    }
}

// The signature, the line and the error word (bytes 6-7) of the hand-off record; the column
// and the bytes behind the error are left as they are.
void Session::storeHandoffLine(std::uint16_t line, std::uint16_t error) {
    pc::Memory& memory = machine_.memory();
    const std::uint32_t block = HandoffBlock::linearAddress;
    memory.writeByte(block + 0, HandoffBlock::signature1);
    memory.writeByte(block + 1, HandoffBlock::signature2);
    memory.writeWord(block + HandoffBlock::lineOffset, line);
    memory.writeWord(block + HandoffBlock::errorOffset, error);
}

// Hands over the line of the cursor, which may have been moved away from the stopped statement,
// with error 0. The record is written before leave(), which may abandon the run.
void Session::editExit() {
    storeHandoffLine(state_.cursorLine, 0);
    if (state_.debuggerMode != state_.programMode) {
        setVideoModeBios(state_.debuggerMode);
    }
    leave(exitcode::debuggerEdit);
}

SessionResult runDebugger(pc::Machine& machine, const std::string& commandTail, const DebuggerOptions& options) {
    Session session(machine, options);
    return session.run(commandTail);
}

} // namespace marlune::debugger
