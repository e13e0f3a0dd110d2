// The debugger's state: one DebugState record with the run mode, the checkpoint, the cursor and
// window of the source, the screens, the source text with its line index, and the variable
// records read from the program's VarTable. Private to the debugger.
#pragma once

#include <array>
#include <cstdint>

namespace marlune::debugger {

enum class RunMode : std::uint8_t {
    fullSpeed = 0, // R: stops at the checkpoint line and on a break
    watch = 1,     // W: every statement shown with a pause; the checkpoint or a break stops it
    step = 2,      // space and N: stops at the next statement (N: the next one below a line)
};

// What readCommandKey returns: a plain character as itself, an extended key as one of these.
namespace keycode {
inline constexpr std::uint8_t otherExtended = 0;
inline constexpr std::uint8_t pageUp = 1;
inline constexpr std::uint8_t pageDown = 2;
inline constexpr std::uint8_t cursorUp = 3;
inline constexpr std::uint8_t cursorDown = 4;
inline constexpr std::uint8_t insert = 5;
inline constexpr std::uint8_t del = 6;
inline constexpr std::uint8_t ctrlPageUp = 8;
inline constexpr std::uint8_t ctrlPageDown = 9;
inline constexpr std::uint8_t home = 10;
// Ctrl-Break, which DOS reads as the character 03h: that is the code of cursor up, so it gets
// a code of its own, one no command has.
inline constexpr std::uint8_t ctrlBreak = 7;
inline constexpr std::uint8_t escape = 0x1B;
} // namespace keycode

// The largest source the debugger takes: more than any file the editor saves (its text area
// holds 58,338 bytes), so every source that can be edited and compiled is debugged whole.
inline constexpr std::uint32_t largestSource = 0xF000;
// Lines of the source: the editor's 3000, and the empty line behind a last line end.
inline constexpr std::uint16_t largestLineCount = 3001;

// One source line: where its text starts and how many of its characters are shown.
struct LineRecord {
    std::uint16_t start = 0;
    std::uint8_t length = 0;
};

// One VarTable entry as the debugger keeps it.
//   kind     type code + 00h (global), 50h (local) or A0h (VAR parameter); 50h exactly is global
//   inScope  its value may be shown now (globals always, locals while their routine runs)
//   address  global: address in the program's segment; local: offset from the frame pointer;
//            VAR parameter: frame offset of the variable's address; routine entry: the number
//            of entries directly before it that are the routine's own
//   line     source line of the declaration (0 for a routine entry)
//   words    size in 16-bit words (FFh: 512 bytes or more; 0 for a routine entry)
struct VarRecord {
    std::uint8_t kind = 0;
    bool inScope = false;
    std::uint16_t address = 0;
    std::uint16_t line = 0;
    std::uint8_t words = 0;
};

inline constexpr bool isGraphicsMode(std::uint8_t mode) { return mode >= 4 && mode <= 6; }

inline constexpr std::size_t varRecordCount = 256;
inline constexpr std::size_t scopeStackSize = 100;
// The copy of the program's screen: a whole graphics screen (16 KiB), of which a text screen
// uses the first 4000 bytes.
inline constexpr std::size_t screenCopySize = 0x4000;
inline constexpr std::uint16_t textScreenBytes = 4000;

struct DebugState {
    // --- Command loop and runs ---
    RunMode runMode = RunMode::step;
    std::uint16_t nextLineTarget = 0;  // N: run on while the line is not greater; 0 = none
    std::uint16_t checkpointLine = 0;  // 0 = none
    std::uint16_t cursorLine = 1;
    std::uint16_t previousCursorLine = 1;
    std::uint16_t statementLine = 0;   // the line at which the program is stopped
    bool debugScreenShown = true;
    bool firstStop = true;
    bool breakRequested = false;
    std::uint8_t lastKey = 0;
    std::uint8_t runResult = 0;        // 0 normal end, else a run-time error number

    // --- Video ---
    std::uint8_t debuggerMode = 3;
    std::uint8_t programMode = 3;
    std::uint8_t currentMode = 3;
    bool isPcOrXt = false;
    std::uint16_t columns = 80;
    std::uint32_t displayMemory = 0xB8000; // linear address of the debugger's display memory

    // --- Writing ---
    std::uint16_t writeColumn = 0;
    std::uint16_t writeRow = 0;
    std::uint16_t dosError = 0;

    // --- Source and program ---
    std::array<std::uint8_t, largestSource + 2> sourceText{}; // the bytes read, then zeros
    std::uint32_t sourceSize = 0;
    std::array<LineRecord, largestLineCount + 1> lines{};    // entry 0 unused
    std::uint16_t sourceLineCount = 0;
    std::uint16_t imageSize = 0;
    std::uint16_t runtimeOffset = 0;     // the run-time block lies at 0100h + runtimeOffset
    std::uint8_t savedFlushByte = 0xE9;
    std::uint16_t lineTableStart = 0;    // address of the VarTable's count byte
    std::uint16_t lineTableLength = 0;
    std::array<VarRecord, varRecordCount> vars{};
    std::uint16_t varCount = 0;

    // --- The statement hook's look through the keys waiting in the BIOS buffer ---
    // The buffer's head and tail when its keys were last looked through and held no Ctrl-Break:
    // keys that stay unread are not looked through again at every statement. Forgotten at every
    // stop and every scope event (the program's own reads of keys are announced there).
    bool keysLookedAt = false;
    std::uint16_t keysLookedAtHead = 0;
    std::uint16_t keysLookedAtTail = 0;
    bool keysFillBuffer = false; // those keys fill the buffer: more wait in the host's queue

    // --- Scopes: the routine records of the active calls, innermost at scopeDepth ---
    // Calls nested deeper than the stack holds keep being counted; the stack then keeps the
    // innermost ones (entry for depth d at (d - 1) mod 100), and depths below lowestTrackedDepth
    // are no longer known, so no locals are shown there.
    std::int32_t scopeDepth = 0;
    std::int32_t lowestTrackedDepth = 1;
    std::array<std::uint8_t, scopeStackSize> scopeStack{};

    // --- Screens and the source window ---
    std::uint16_t topLine = 30000;
    std::uint16_t drawnTopLine = 0;
    std::uint16_t highlightRow = 0;
    std::uint16_t savedCursor = 0;       // the program's cursor: row high, column low
    std::array<std::uint8_t, screenCopySize> programScreenCopy{};
};

} // namespace marlune::debugger
