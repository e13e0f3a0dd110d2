// quill, the full-screen editor of the workbench: one source file held in memory in its disk
// form, edited with function-key commands on an 80x25 cell grid, saved and handed to the compiler.
#pragma once

#include "common/Handoff.h"
#include "editor/Dos.h"
#include "term/Console.h"
#include "term/Screen.h"

#include <array>
#include <deque>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace marlune::editor {

// Sizes of the work areas.
inline constexpr int textAreaSize = 58638;          // the TextArea, reserve included
inline constexpr int textReserve = 300;             // behind `capacity`: the WorkingLine
inline constexpr int fullCapacity = textAreaSize - textReserve;
// A load takes a file of up to capacity - 1 bytes and may add CR LF and the end mark behind it,
// so the text reaches at most capacity + 2; the WorkingLine starts behind that.
inline constexpr int loadOverhang = 3;
inline constexpr int markBufferSize = 64000;
inline constexpr int maxLines = 3000;
inline constexpr int workingLineSlot = 3001;
inline constexpr int lineTableSize = 3100;
inline constexpr int maxLineEntry = 254;            // 252 characters and CR LF
inline constexpr int maxTextColumn = 255;
inline constexpr int nameLimit = 80;
inline constexpr int inputLimit = 80;

inline constexpr int screenRows = 25;
inline constexpr int windowRows = 23;               // rows 0-22 show text
inline constexpr int statusRow = 23;
inline constexpr int promptRow = 24;

inline constexpr std::uint8_t normalAttribute = 0x07;
inline constexpr std::uint8_t reverseAttribute = 0x70;

enum class MarkState : std::uint8_t { Unmarked = 0, Marking = 1, Marked = 2 };

enum class InputResult : std::uint8_t { EmptyEntry = 1, Cancelled = 2, SearchKey = 3, Entered = 4 };

enum class Highlight : std::uint8_t { Off, On };

enum class LineSplit : std::uint8_t { AfterLine, AtCursor };

enum class Direction : std::uint8_t { Forward, Back };

// LoadResult values besides DOS error numbers.
namespace loadresult {
inline constexpr int ok = 0;
inline constexpr int errorMode = 1;
inline constexpr int newFile = 2;
inline constexpr int tooLarge = 4;
inline constexpr int diskError = 255;
} // namespace loadresult

struct KeyEvent {
    std::uint8_t ascii = 0;
    std::uint8_t scan = 0;
    bool pasted = false; // came in a paste from the terminal, not typed
};

// Whether a character is inserted as typed (Autocaps applies) or exactly as given (a paste).
enum class Capitals : std::uint8_t { Autocaps, AsGiven };

struct AlternateFile {
    std::string name;
    int line = 1;
    int column = 0;
};

// What the host gives the editor besides the console and the DOS wrapper.
struct EditorOptions {
    HandoffStore handoff;                    // where the hand-off record lives
    std::vector<std::filesystem::path> errorTexts{}; // ERR.TXT candidates after the current directory
    // Set by a hang-up or termination signal: the editor leaves at its next wait for a key.
    const volatile int* stopRequest = nullptr;
};

// The command line as the host gives it: the name taken literally (it may hold "/" as a path
// separator), and the switch letter when one was given.
struct CommandLine {
    std::string fileName;
    bool switchPresent = false;
    char switchLetter = 0;
};

// How the run ended.
struct EditorOutcome {
    int exitCode = 0;
    bool stoppedBySignal = false;     // a hang-up or termination signal, or the input went away
    std::string recoveryFile;         // where the unsaved text went, when it had to be rescued
    bool rescueFailed = false;        // the unsaved text had to be rescued and could not be written
    std::string startupMessage;       // what the message field said when start-up failed
    std::string terminalFailure;      // why the terminal could not be used, when it could not
    std::string fileName;             // the file open at the end (F1 S may have switched)
    bool completed = false;           // Q: "Editing complete." is said on the restored terminal
};

class Editor {
public:
    Editor(term::Console& console, DosServices& dos, EditorOptions options);

    // Runs the editor on a DOS-style command tail ("NAME /E": the last "/" starts the switch).
    EditorOutcome run(const std::string& commandTail);
    // Runs the editor on a host command line.
    EditorOutcome run(const CommandLine& commandLine);
    static CommandLine parseCommandTail(const std::string& tail);

    // For tests and benchmarks.
    const term::Screen& screen() const { return screen_; }
    std::string text() const;                 // the TextArea bytes 1..textLength (line closed)
    int lineCount() const { return lineCount_; }
    int textLength() const { return textLength_; }
    int lineEntry(int line) const { return lineLengths_[static_cast<std::size_t>(line)]; }
    bool modified() const { return modified_; }
    int currentLine() const { return currentLine_; }
    int cursorRow() const { return cursorRow_; }
    int cursorColumn() const { return cursorColumn_; }
    int scrollColumn() const { return scrollColumn_; }
    MarkState markState() const { return markState_; }
    int markLength() const { return markLength_; }
    const std::string& fileName() const { return fileName_; }
    const std::string& searchString() const { return searchString_; }
    bool switchPresent() const { return switchPresent_; }
    bool errorMode() const { return errorMode_; }
    void setCapacity(int capacity) { capacity_ = capacity; } // before run(), to test the limits

    // Text buffer operations, public so that tests and the benchmark can drive them directly.
    void setText(const std::string& bytes);   // raw TextArea contents (end mark included)
    bool buildLineTable();                    // false when a split would not fit
    int expandTabs();                         // 0 or loadresult::tooLarge

    struct Stop {
        int exitCode;
    };

private:
    // Start-up and dispatch.
    void startUp();
    void mainLoop();
    bool groupA();
    void groupB();
    void pastedKey();

    // Text buffer.
    int entry(int line) const { return lineLengths_[static_cast<std::size_t>(line)]; }
    void setEntry(int line, int value) { lineLengths_[static_cast<std::size_t>(line)] = static_cast<std::uint8_t>(value); }
    std::uint8_t& byteAt(int offset) { return text_[static_cast<std::size_t>(offset)]; }
    std::uint8_t byteAt(int offset) const { return text_[static_cast<std::size_t>(offset)]; }
    int lineOffset(int line) const;
    int endOfLine() const { return entry(currentLine_) - 2; }
    std::uint8_t charAt(int column) const { return byteAt(currentOffset_ + column); }
    void openLine();
    void closeLine();
    void moveBytes(int source, int destination, int count);
    int freeBytes() const { return capacity_ - textLength_; }
    int workingLineOffset() const { return capacity_ + loadOverhang; }

    // Screen.
    void putChar(int row, int column, std::uint8_t character);
    void putAttribute(int row, int column, std::uint8_t attribute);
    void putText(int row, int column, const std::string& text);
    void fillCells(int row, int column, int count);
    void blankRow(int row);
    void showMessage(int number);
    void repeatMessage(int number);           // shows it again, without its beep
    void drawStatus();
    void updateStatus();
    void restorePrompt();
    const char* promptWord() const;           // "to stop. " while a marking is in progress
    void noteRecoveryCopy();
    void moveCursor(int row, int column);
    void setHardwareCursor(int row, int column);
    void redrawWindow();
    void redrawAt();
    void redrawCommon();
    void showLine();
    void drawRows(int firstLine, int firstOffset);
    void drawCurrentLine(int startColumn, int length);
    void drawEndMarker(std::uint8_t character);
    void paintMarkRow(Highlight highlight);
    void highlightCells(Highlight highlight, int column, int count);
    void clearWindow(int lastRow);
    void clearBelow();
    void writeNumber(int row, int column, unsigned value, int width);
    bool inMarkRange(int line) const;
    InputResult inputLine(std::string& buffer);

    // Keyboard and host.
    std::uint8_t readRawKey();
    void peekKey();
    void readKey();
    std::uint16_t waitKeyWord();
    void beep();
    [[noreturn]] void exitProgram(int code);

    // Cursor and editing commands.
    void insertChar(std::uint8_t character, Capitals capitals = Capitals::Autocaps);
    void deleteChar();
    void backspace();
    void cursorLeft();
    void cursorRight();
    void tabForward();
    void tabBack();
    void lineStart();
    void lineEnd();
    void skipWord(Direction direction);
    void outdent();
    void indent();
    void deleteWord();
    void deleteToEnd();
    void lineUp();
    void lineDown();
    void pageUp();
    void pageDown();
    void centerLine();
    void firstLine();
    void lastLine();
    void newLine(LineSplit split);
    void joinLines();
    void gotoLine();
    void toggleAutocaps();
    int leadingBlanks() const;

    // Blocks, search and replace.
    void markKey();
    void deleteMarked();
    void insertMarked();
    bool findNext(int startColumn);
    void searchCommand();
    void replaceCommand();
    bool readYesNo();

    // Filing.
    void filingMenu();
    void loadFile(int& result);
    bool convertHostLineEnds();
    bool saveFile();
    void printMarked();
    void backupCommand();
    bool switchCommand(int& rememberedRow, int& rememberedColumn);
    bool loadAndPrepare(int& result);
    void lowMemoryCheck();

    // Error display, help and banner.
    void startPosition(int loadResult);
    void readErrorText(int number);
    void showHelp();
    void showBanner();

    // Rescue of unsaved text.
    std::string writeRecoveryCopy();

    term::Console& console_;
    DosServices& dos_;
    EditorOptions options_;
    term::Screen screen_{80};
    int hardwareRow_ = 0;
    int hardwareColumn_ = 0;
    std::string messageField_;
    std::deque<std::uint8_t> pushedKeys_;
    bool lastWordPasted_ = false; // the paste mark of the key word read last

    // EditorState.
    int currentLine_ = 1;
    int currentOffset_ = 1;
    int lineCount_ = 0;
    int textLength_ = 0;
    int capacity_ = fullCapacity;
    bool lineOpen_ = false;
    int savedOffset_ = 0;
    int savedLine_ = 0;
    int savedLength_ = 0;
    bool modified_ = false;
    int cursorRow_ = 0;
    int cursorColumn_ = 0;
    int scrollColumn_ = 0;
    bool suppressRedraw_ = false;
    KeyEvent key_;
    std::uint8_t previousScan_ = 0;
    int screenWidth_ = 80;
    std::uint8_t fillAttribute_ = normalAttribute;
    MarkState markState_ = MarkState::Unmarked;
    int markFirst_ = 0;
    int markLast_ = 0;
    int markLength_ = 0;
    int savedMarkLength_ = 0;
    int markCapacity_ = markBufferSize;
    bool autocaps_ = true;
    std::string searchString_;
    bool lastSearchFound_ = false;   // the last F3 found its text (Ctrl-F3 may replace it)
    int loadWarning_ = 0;            // "TOO MANY LINES!" or "LONG lines split" from the last load
    std::string fileName_;
    AlternateFile alternate_;
    bool switchPresent_ = false;
    bool errorMode_ = false;
    bool exitRequested_ = false;

    std::vector<std::uint8_t> text_;             // offsets 1..textAreaSize
    std::array<std::uint8_t, lineTableSize + 2> lineLengths_{};
    std::vector<std::uint8_t> markBuffer_;
};

// The 16-character texts of the message field, by number.
const std::array<const char*, 30>& messageTable();

} // namespace marlune::editor
