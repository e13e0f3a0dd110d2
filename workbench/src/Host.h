// The host side of the workbench: starting a step as a child process in a folder, the signals
// that stop the workbench, and the terminal settings it keeps for the user.
#pragma once

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <termios.h>
#include <vector>

namespace marlune::workbench {

// How a step ended.
struct StepEnd {
    int status = 0;      // the exit code, or 128 + the signal that ended it
    bool died = false;   // ended by a signal
    int processId = 0;   // the child's id, for notes it may have left
    bool started = true; // false when the program could not be started at all
};

// Which version of a file is there: its identity and times. A store of the hand-off record puts
// a new file in place of the old one, so a stamp taken before a step and found unchanged after it
// means that the step stored no record, and what the record holds was left by someone else.
struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    bool operator==(const FileStamp&) const = default;
};

FileStamp fileStamp(const std::filesystem::path& file);

// Where a step's standard streams go: -1 keeps the workbench's own.
struct StepStreams {
    int input = -1;
    int output = -1;
    int error = -1;
};

// The stop signals (hang-up, termination, interrupt, quit). A signal sent to the workbench by
// another process is passed on to the step under way and ends the workbench once the step is
// over; one typed at the terminal (Ctrl-C) already reached the step, which deals with it, and
// only ends the workbench when no step is running.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that asks the workbench to end, 0 for none.
    int pending() const;
    // Waits for the child; passes stop signals from other processes on to it.
    StepEnd wait(int processId);

  private:
    struct sigaction saved_[4]{};
};

// Starts `arguments` (the first is the program's path) in `folder` and waits for it.
// `pipeError` (when given) receives what the step writes to standard error through a pipe, and
// the last byte of it is kept, so that the workbench can tell whether that output ended a line.
StepEnd runStep(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                const StepStreams& streams, StopSignals& signals, char* lastErrorByte = nullptr);

// The terminal's settings when the workbench started, put back after any step that died (and
// at the end), with the alternate screen left and the cursor shown again.
class TerminalKeeper {
  public:
    TerminalKeeper();
    ~TerminalKeeper();
    TerminalKeeper(const TerminalKeeper&) = delete;
    TerminalKeeper& operator=(const TerminalKeeper&) = delete;

    void afterStep(const StepEnd& end);
    void restore();

  private:
    int fd_ = -1;
    std::optional<termios> saved_;
};

// Reads one line from standard input (without its line end); nothing when the input has ended
// or a stop signal came.
std::optional<std::string> readAnswer(const StopSignals& signals);

// True when standard error is a terminal.
bool errorIsTerminal();
// The columns of the terminal on `fd`; 0 when it is none or they cannot be told.
int terminalWidth(int fd);

} // namespace marlune::workbench
