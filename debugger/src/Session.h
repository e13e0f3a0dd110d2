// One debugging session: the debugger's main routine, its command loop, the loading of the
// program and its source, the hooks through which the running program calls back, the two
// screens, the values beside the declarations, the stops for input and for run-time errors, and
// the DOS, BIOS and display services all of these use. Private to the debugger.
#pragma once

#include "DebugState.h"
#include "debugger/Debugger.h"

#include "common/Handoff.h"
#include "runtime/ImageTables.h"

#include "pc/Machine.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace marlune::debugger {

// The segment in which the program runs, with code, data and stack segment all equal to it.
inline constexpr std::uint16_t sharedSegment = pc::pspSegment;
// A scratch segment above it, into which DOS reads the source before it is copied to the host.
inline constexpr std::uint16_t sourceSegment = static_cast<std::uint16_t>(pc::pspSegment + 0x1000);
inline constexpr std::uint16_t stackTop = 0xFFFE;
// DOS and BIOS calls made outside the program's run use a stack of their own at the top of the
// scratch segment (below the name buffer at FF00h, far above the source read into it), so that
// the frames the program left behind after a run-time error keep the failing call's values.
inline constexpr std::uint16_t serviceStackTop = 0xFF00;

// Host traps of the debugger's hooks and its Ctrl-Break handler.
inline constexpr std::uint8_t statementHookTrap = pc::Machine::firstUserTrap;
inline constexpr std::uint8_t scopeHookTrap = pc::Machine::firstUserTrap + 1;
inline constexpr std::uint8_t breakHandlerTrap = pc::Machine::firstUserTrap + 2;

// Register values passed to and returned from a DOS or BIOS call.
struct Registers {
    std::uint16_t ax = 0;
    std::uint16_t bx = 0;
    std::uint16_t cx = 0;
    std::uint16_t dx = 0;
    std::uint16_t ds = sharedSegment;
    std::uint16_t es = sharedSegment;
    bool carry = false;
};

class Session {
public:
    Session(pc::Machine& machine, const DebuggerOptions& options);
    SessionResult run(const std::string& commandTail);

private:
    // --- Main routine and command loop ---
    void startUp();
    void runLoop();
    void resetForRun();
    void commandLoop();
    bool lookAround(std::uint8_t key);
    void endOfRunQuestion();
    void editExit();
    void storeHandoffLine(std::uint16_t line, std::uint16_t error);

    // --- Leaving: every way out sets the exit code here; inside a hook the run is abandoned ---
    void leave(int exitCode);
    bool leaving() const { return exitCode_.has_value(); }

    // --- Loading ---
    bool loadProgramAndSource();
    void buildLineIndex(std::uint32_t size);
    void patchProgram();
    void loadVarTable();
    std::span<const std::uint8_t> loadedImage() const;
    bool fail(std::string_view message);
    bool isDevice(std::uint16_t handle);
    std::string sourceName();

    // --- Running ---
    std::uint8_t runProgram();
    void installHooks();
    void patchStatementHook();
    void installBreakHandler();
    void statementHook();
    bool breakKeyWaiting(std::uint16_t head, std::uint16_t tail);
    void stopAtStatement(std::uint16_t line);
    bool stackRanOut() const;
    void stopForStackOverflow();
    void scopeHook();
    void hideOrShowLocals(std::uint8_t routine, bool show);
    void setCheckpoint();
    void watchPause();

    // --- Screens and the source window ---
    void showDebugScreen(std::uint16_t line);
    void showProgramScreen();
    void toggleScreens();
    void ensureDebugScreen();
    void showWindowAt(std::uint16_t line);
    std::uint16_t windowLastOffset(std::uint16_t top) const;
    void drawSourceLines(std::uint16_t top);
    void moveCursorMark(std::uint16_t oldRow, std::uint16_t newRow);
    void highlightCurrentLine(std::uint16_t row, std::uint16_t length);
    void cursorUp();
    void cursorDown();
    void pageMove(std::uint8_t key);
    void homeToStatement();
    void showHelp();
    std::uint32_t programDisplayMemory() const;
    std::uint16_t programScreenBytes() const;

    // --- Values ---
    void drawValues(std::uint16_t top);
    void showValue(std::size_t index);
    void showStringValue(std::uint16_t address);
    void showFileValue(std::uint16_t address);

    // --- Input and error stops ---
    void showInputRequest();
    void endInputRequest();
    void reportRunError(std::uint8_t number);
    void browseAfterError();
    void showErrorText(std::uint8_t number);

    // --- DOS ---
    Registers dos(Registers registers);
    std::uint16_t openFile(const std::string& name);
    std::uint16_t readFile(std::uint16_t handle, std::uint16_t segment, std::uint16_t offset, std::uint16_t count);
    void closeFile(std::uint16_t handle);

    // --- Keyboard ---
    std::uint8_t readCommandKey();

    // --- Video through the BIOS ---
    std::uint8_t readVideoMode();
    std::uint16_t readCursor();
    void setCursor(std::uint16_t column, std::uint16_t row);
    void setVideoModeBios(std::uint8_t mode);
    void setVideoMode(std::uint8_t mode);
    void setEquipmentFor(std::uint8_t mode);

    // --- Video, direct ---
    void setVideoModeDirect(std::uint8_t mode);
    void blankDisplay(std::uint8_t mode);
    void unblankDisplay(std::uint8_t mode);
    void blank();
    void unblank();
    void waitForRetrace(bool startOnly);
    void writeText(std::string_view text);
    void writeCharacter(std::uint8_t character);
    void writeInteger(std::int16_t value);
    void writeAttributes(std::uint16_t count, std::uint8_t attribute, std::uint16_t row, std::uint16_t column);
    void writeRepeated(char character, std::uint16_t count);
    void fillDisplay(std::uint8_t attribute);
    void clearRows(std::uint16_t first, std::uint16_t last);
    void clearAllRows() { clearRows(0, 24); }
    void clearSourceRows() { clearRows(0, 16); }
    void clearMessageRows() { clearRows(18, 24); }
    void moveTo(std::uint16_t column, std::uint16_t row);
    void writeAt(std::uint16_t column, std::uint16_t row, std::string_view text);
    void writeSeparator();

    // --- Calls into emulated code ---
    void recordServiceEntries();
    Registers interrupt(std::uint8_t vector, Registers registers);
    Registers callEmulated(std::uint16_t segment, std::uint16_t offset, Registers registers);

    // --- The shared segment ---
    std::uint8_t segmentByte(std::uint16_t offset) const;
    std::uint16_t segmentWord(std::uint16_t offset) const;
    void setSegmentByte(std::uint16_t offset, std::uint8_t value);
    std::uint16_t runtimeBlock() const { return static_cast<std::uint16_t>(0x0100 + state_.runtimeOffset); }

    // DOS and the BIOS as the debugger calls them (see recordServiceEntries).
    struct ServiceEntry {
        std::uint8_t vector = 0;
        std::uint16_t segment = 0;
        std::uint16_t offset = 0;
        std::array<std::uint8_t, 4> code{};
    };

    pc::Machine& machine_;
    DebuggerOptions options_;
    std::array<ServiceEntry, 3> serviceEntries_{{{0x10, 0, 0, {}}, {0x16, 0, 0, {}}, {0x21, 0, 0, {}}}};
    DebugState state_;
    runtime::ImageTables tables_; // of the image loaded for this run, as its check found them
    std::optional<int> exitCode_;
    bool keysEnded_ = false;
    bool quitRequested_ = false;  // Q: the run was abandoned to reach the end-of-run question
    bool stackOverflowed_ = false; // the run was abandoned because its stack ran into its data
    int hookDepth_ = 0;           // > 0 while a hook runs: emulated calls are nested runs
    std::string failure_;
};

} // namespace marlune::debugger
