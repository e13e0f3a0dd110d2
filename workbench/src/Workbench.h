// marlune, the workbench: the cycle edit (quill), compile (forge) and run (comrun, or the
// debugger lantern) chained by the programs' exit codes, and each step on its own.
//
// Every step works in the folder that holds the source file and names the file by its base
// name, as the programs did on DOS, where source, program, data and ERR.TXT shared one folder.
// The program of hello.pas is hello.pas.COM: the source name followed by ".COM", the name the
// debugger loads for "lantern hello.pas".
#pragma once

#include "Host.h"

#include "common/Handoff.h"
#include "common/HostNote.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlune::workbench {

// Exit codes of the workbench itself.
namespace status {
inline constexpr int usage = 2;
inline constexpr int missingProgram = 127;
} // namespace status

// The source file a command works on: its folder (absolute), its base name, and the name the
// user gave, for messages.
struct Source {
    std::filesystem::path folder;
    std::string base;
    std::string shown;

    std::filesystem::path file() const { return folder / base; }
    std::string imageBase() const { return base + ".COM"; }
    std::filesystem::path image() const { return folder / imageBase(); }
};

// Thrown to end the workbench with an exit code (after its message was printed).
struct Exit {
    int code;
};

class Workbench;

// A subcommand: "marlune NAME FILE ...". `run` gets the words after NAME, with "--" and
// "--help" already dealt with.
struct Subcommand {
    std::string_view name;
    std::string_view synopsis; // after "marlune NAME "
    std::string_view summary;  // one line for the general help
    std::string_view help;     // what it does, its exit codes
    int (Workbench::*run)(std::vector<std::string> arguments);
};

class Workbench {
  public:
    explicit Workbench(std::string invokedAs);

    int main(std::vector<std::string> arguments);

    // The subcommands, as the table names them.
    int editCommand(std::vector<std::string> arguments);
    int buildCommand(std::vector<std::string> arguments);
    int runCommand(std::vector<std::string> arguments);
    int debugCommand(std::vector<std::string> arguments);
    int profileCommand(std::vector<std::string> arguments);

  private:
    int cycle(const std::string& name, bool debug);

    // The source file and the programs.
    Source locate(const std::string& name) const;
    void requireReadable(const Source& source) const;
    void refuseOptionName(const Source& source) const;
    std::filesystem::path program(std::string_view name) const;
    std::optional<std::filesystem::path> findProgram(std::string_view name) const;

    // The steps; each returns the step's exit code.
    int edit(const Source& source, std::string_view editorSwitch, int* editorProcess = nullptr);
    int compile(const Source& source, const std::filesystem::path& image, bool quiet);
    int compileWhenNeeded(const Source& source);
    int runProgram(const Source& source, const std::vector<std::string>& arguments,
                   bool* endedLine = nullptr, const std::vector<std::string>& comrunOptions = {});
    int runShowingError(const Source& source, const std::vector<std::string>& arguments,
                        const std::vector<std::string>& comrunOptions = {});
    int debug(const Source& source);

    // The steps that may store the hand-off record, started through here, leave in
    // `stepRecord_` the valid record they stored.
    StepEnd runRecordingStep(const std::vector<std::string>& arguments,
                             const std::filesystem::path& folder, const StepStreams& streams,
                             char* lastErrorByte = nullptr);
    bool compileErrorRecorded() const;
    bool runTimeErrorRecorded() const;

    // Messages.
    void reportCompileError(const Source& source) const;
    std::optional<std::string> runTimeErrorMessage(const Source& source) const;
    void printOnOwnLine(const std::string& message, bool outputEndedLine) const;
    std::optional<std::string> errorText(const Source& source, int number) const;
    void noteRecordSource(const Source& source) const;
    bool askToGoOn(const std::string& question);
    bool askEditAgain(const Source& source);
    static std::string nameWithin(const std::string& name, std::size_t columns);
    bool askEditAtError(int line);
    void afterStep(const StepEnd& end);

    [[noreturn]] void failUsage(const std::string& message) const;
    [[noreturn]] void missingProgram(std::string_view name) const;
    void say(const std::string& message) const;

    std::vector<std::filesystem::path> programFolders_;
    std::filesystem::path startFolder_;
    HandoffStore handoff_;
    HostNotes notes_;
    StopSignals signals_;
    TerminalKeeper terminal_;
    // The record the last compile, run or debugger step stored; nothing when it stored none (or
    // none valid), so
    // that a record an earlier step left (on this file or another) is never taken for its own.
    std::optional<HandoffBlock> stepRecord_;
};

} // namespace marlune::workbench
