// The workbench's commands, its steps and its messages.
#include "Workbench.h"

#include "common/ErrorReport.h"
#include "common/Version.h"
#include "common/VisibleText.h"
#include "profile/Listing.h"
#include "profile/Profile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marlune::workbench {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view programName = "marlune";

// Said after a run-time error whose record the program could not store.
constexpr std::string_view unrecordedRunTimeError =
    "marlune: the position of the run-time error was not recorded";

// The lines of the general help after the list of commands.
constexpr std::string_view cycleHelp =
    "The cycle: quill edits FILE. Leaving the editor with F1 then R saves the file and compiles\n"
    "the file the editor has open (F1 S may have switched to another one). A compile error\n"
    "brings the editor back at the line of the error with its text. After a run-time error the\n"
    "program's output and the error stay on the screen until you press Enter; then the editor\n"
    "opens at the failing line. After the program ends normally, press Enter to edit again. The\n"
    "cycle ends when you leave the editor with F1 then Q. With --debug the program runs under\n"
    "lantern, whose E command brings the editor back at the line under its cursor.\n"
    "\n"
    "build and run also print a compile error as \"FILE:LINE:COLUMN: error N: text\", and run a\n"
    "run-time error as \"FILE:LINE: run-time error N: text\", always on a line of its own.\n"
    "\n"
    "The program of hello.pas is hello.pas.COM, written beside it. Every step runs in the folder\n"
    "that holds FILE, so the program reads and writes its files there. A file whose name is one\n"
    "of the commands is reached with \"marlune -- NAME\". The terminal's settings are put back\n"
    "after a step that was killed. When a step could not store the hand-off record, marlune\n"
    "says that the error's position was not recorded and asks whether to edit again.\n"
    "\n"
    "Exit status: the cycle gives 0 when the editor ends, or the failing step's code (the\n"
    "editor's 2 when it could not use the terminal); each command gives its step's code (see\n"
    "\"marlune COMMAND --help\"). 2: wrong usage; 127: a program was not found; 128 + the\n"
    "signal after a stop signal, or Ctrl-C (130) at marlune's own question.\n";

const std::vector<Subcommand> commandTable = {
    {"edit", "FILE", "edit FILE with quill",
     "Starts the editor quill on FILE alone, in FILE's folder. Its filing menu then offers\n"
     "\"R = Replace file and quit\": R saves and ends; nothing is compiled.\n"
     "\n"
     "Exit status: quill's (0, or 1 after R; 2 when it could not use the terminal).\n",
     &Workbench::editCommand},
    {"build", "FILE [-o IMAGE]", "compile FILE into FILE.COM (or IMAGE) with forge",
     "Compiles FILE with forge into FILE.COM beside it, or into IMAGE. A failed compile never\n"
     "leaves a half-written program and keeps the last good one; its error is also printed as\n"
     "\"FILE:LINE:COLUMN: error N: text\".\n"
     "\n"
     "Exit status: forge's (0 compiled, 3 compile error, 5 the program could not be written).\n",
     &Workbench::buildCommand},
    {"run", "FILE [ARGS...]", "compile when needed, then run FILE.COM with ARGS",
     "Compiles FILE when FILE.COM is missing or older than FILE, then runs FILE.COM with\n"
     "comrun in FILE's folder, passing ARGS. A run-time error is also printed as\n"
     "\"FILE:LINE: run-time error N: text\", on a line of its own.\n"
     "\n"
     "Exit status: the program's (0 normal end, 5 run-time error, or comrun's own codes), or\n"
     "forge's when the compile fails.\n",
     &Workbench::runCommand},
    {"debug", "FILE", "compile when needed, then debug with lantern",
     "Compiles FILE when FILE.COM is missing or older than FILE, then starts the debugger\n"
     "lantern on it in FILE's folder.\n"
     "\n"
     "Exit status: lantern's (1 after E, 0 otherwise, 2 when it could not use the terminal),\n"
     "or forge's when the compile fails.\n",
     &Workbench::debugCommand},
    {"profile", "FILE [ARGS...]", "compile when needed, then run FILE.COM with a line profile",
     "Compiles FILE when FILE.COM is missing or older than FILE, then runs FILE.COM with ARGS\n"
     "under comrun --profile in FILE's folder and prints the source with the profile beside\n"
     "it: per line, how often a statement on it started and its share of all the instructions\n"
     "of the run (from the statement's start to the next one's), lines never reached marked\n"
     "#####, and the ten hottest lines at the end; coloured on a terminal. The profile itself\n"
     "is kept beside FILE as FILE.profile.csv (a row per line with statements), also after\n"
     "a run-time error.\n"
     "\n"
     "Exit status: the program's (0 normal end, 5 run-time error, or comrun's own codes), or\n"
     "forge's when the compile fails.\n",
     &Workbench::profileCommand},
};

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width)
        text.resize(width, ' ');
    else
        text += ' ';
    return text;
}

std::string usageText() {
    std::string text =
        "Usage: marlune [--debug] [--] FILE     edit, compile and run FILE, round and round\n";
    for (const Subcommand& command : commandTable) {
        text += "       " +
                padded("marlune " + std::string(command.name) + " " + std::string(command.synopsis),
                       32) +
                std::string(command.summary) + "\n";
    }
    text += "       marlune COMMAND --help          what one command does\n"
            "       marlune --help | --version\n\n";
    text += cycleHelp;
    return text;
}

void writeText(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

bool isExecutableFile(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(file.c_str(), X_OK) == 0;
}

} // namespace

Workbench::Workbench(std::string invokedAs) : notes_(handoff_) {
    std::error_code error;
    startFolder_ = fs::current_path(error);
    // The folders to search before PATH: the one the workbench was started from (when named
    // with a folder), and the one it really lives in (when started through a symbolic link).
    if (invokedAs.find('/') != std::string::npos) {
        const fs::path folder = fs::absolute(fs::path(invokedAs), error).parent_path();
        if (!error)
            programFolders_.push_back(folder);
    }
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error)
        programFolders_.push_back(self.parent_path());
}

// ---- messages ----------------------------------------------------------------------------------

void Workbench::say(const std::string& message) const {
    writeText(stderr, std::string(programName) + ": " + message + "\n");
}

void Workbench::failUsage(const std::string& message) const {
    say(message);
    writeText(stderr, "Try \"marlune --help\".\n");
    throw Exit{status::usage};
}

void Workbench::missingProgram(std::string_view name) const {
    const std::string beside = programFolders_.empty()
                                   ? std::string("the workbench")
                                   : visibleText(programFolders_.front().string());
    say("cannot find the program " + std::string(name) + " (looked beside " + beside +
        " and on PATH)");
    if (name == "lantern")
        say("the debugger lantern is not installed; \"marlune run FILE\", or the cycle without "
            "--debug, runs programs directly");
    else
        say("build the workbench first (scripts/quickstart.sh, or see README.md)");
    throw Exit{status::missingProgram};
}

// ---- the source file and the programs ----------------------------------------------------------

// Splits the path into its folder (absolute) and base name. The folder must exist; the file
// itself need not (the editor starts a new file).
Source Workbench::locate(const std::string& name) const {
    if (name.empty())
        failUsage("give a source file");
    if (name.back() == '/')
        failUsage(visibleText(name) + " names a folder, not a source file");
    std::error_code error;
    if (fs::is_directory(name, error))
        failUsage(visibleText(name) + " is a folder, not a source file");
    const fs::path given(name);
    const fs::path parent = given.has_parent_path() ? given.parent_path() : fs::path(".");
    const fs::path folder = fs::canonical(fs::absolute(parent, error), error);
    if (error || !fs::is_directory(folder, error)) {
        say("there is no folder " + visibleText(parent.string()) + " for " + visibleText(name));
        throw Exit{status::usage};
    }
    return Source{folder, given.filename().string(), name};
}

void Workbench::requireReadable(const Source& source) const {
    struct stat info {};
    if (::stat(source.file().c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(source.file().c_str(), R_OK) != 0) {
        say("cannot read the source file " + visibleText(source.shown));
        throw Exit{status::usage};
    }
}

// The editor reads these names as its own options; such a name is refused rather than handed
// over. Every other name, blanks and leading dashes included, reaches the programs as one
// argument.
void Workbench::refuseOptionName(const Source& source) const {
    if (source.base == "-h" || source.base == "--help" || source.base == "--version")
        failUsage("the editor and the debugger would take the name " + source.base +
                  " for their option: rename it");
}

std::optional<fs::path> Workbench::findProgram(std::string_view name) const {
    for (const fs::path& folder : programFolders_) {
        const fs::path candidate = folder / name;
        if (isExecutableFile(candidate))
            return candidate;
    }
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        // Only absolute folders: a relative one would depend on the folder of the moment.
        if (entry.empty() || entry.front() != '/')
            continue;
        const fs::path candidate = fs::path(entry) / name;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

fs::path Workbench::program(std::string_view name) const {
    std::optional<fs::path> found = findProgram(name);
    if (!found)
        missingProgram(name);
    return *found;
}

// ---- the steps ---------------------------------------------------------------------------------

void Workbench::afterStep(const StepEnd& end) {
    terminal_.afterStep(end);
    if (const int signal = signals_.pending(); signal != 0)
        throw Exit{128 + signal};
}

int Workbench::edit(const Source& source, std::string_view editorSwitch, int* editorProcess) {
    std::vector<std::string> arguments{program("quill").string(), source.base};
    if (!editorSwitch.empty())
        arguments.emplace_back(editorSwitch);
    const StepEnd end = runStep(arguments, source.folder, {}, signals_);
    afterStep(end);
    if (editorProcess != nullptr)
        *editorProcess = end.processId;
    return end.status;
}

// forge < FILE > IMAGE. The image is written to a temporary file beside it and moved into place
// only after a successful compile, so a failed compile never leaves a half or empty image and
// never destroys the last good one. `quiet` keeps forge's messages back unless it fails.
int Workbench::compile(const Source& source, const fs::path& image, bool quiet) {
    const fs::path forge = program("forge");
    const fs::path imageFolder = image.parent_path();
    std::string temporary = (imageFolder / ".marlune-image.XXXXXX").string();
    const int imageFd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (imageFd < 0) {
        say("cannot write in " + visibleText(imageFolder.string()) + ": the program " +
            visibleText(image.string()) + " cannot be written");
        return exitcode::compileWriteFailed;
    }
    // mkstemp makes the file private; the image gets the permissions of any new file instead.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(imageFd, 0666 & ~mask);
    const int sourceFd =
        ::open(source.file().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (sourceFd < 0) {
        say("cannot read the source file " + visibleText(source.shown) + ": " +
            std::strerror(errno));
        ::close(imageFd);
        ::unlink(temporary.c_str());
        return status::usage;
    }
    ::fcntl(sourceFd, F_SETFL, 0); // blocking again, now that it is open
    std::FILE* messages = quiet ? std::tmpfile() : nullptr;
    const StepEnd end =
        runRecordingStep({forge.string()}, source.folder,
                         {sourceFd, imageFd, messages != nullptr ? fileno(messages) : -1});
    ::close(sourceFd);
    ::close(imageFd);
    if (end.status == exitcode::compileOk && signals_.pending() == 0) {
        if (messages != nullptr)
            std::fclose(messages);
        if (::rename(temporary.c_str(), image.c_str()) != 0) {
            say("cannot move the program into place as " + visibleText(image.string()));
            ::unlink(temporary.c_str());
            return exitcode::compileWriteFailed;
        }
        afterStep(end);
        return exitcode::compileOk;
    }
    ::unlink(temporary.c_str());
    if (messages != nullptr) {
        std::rewind(messages);
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, messages)) > 0;)
            std::fwrite(buffer, 1, got, stderr);
        std::fflush(stderr);
        std::fclose(messages);
    }
    afterStep(end);
    if (end.status == exitcode::compileError) {
        if (compileErrorRecorded()) {
            reportCompileError(source);
            noteRecordSource(source);
        } else {
            say("the position of the compile error was not recorded");
        }
    }
    return end.status;
}

// Compiles unless the image exists, is not empty and is not older than the source. Returns
// forge's code, 0 when nothing had to be done.
int Workbench::compileWhenNeeded(const Source& source) {
    struct stat sourceInfo {};
    struct stat imageInfo {};
    if (::stat(source.file().c_str(), &sourceInfo) == 0 &&
        ::stat(source.image().c_str(), &imageInfo) == 0 && S_ISREG(imageInfo.st_mode) &&
        imageInfo.st_size > 0) {
        const auto sourceTime =
            std::make_pair(sourceInfo.st_mtim.tv_sec, sourceInfo.st_mtim.tv_nsec);
        const auto imageTime = std::make_pair(imageInfo.st_mtim.tv_sec, imageInfo.st_mtim.tv_nsec);
        if (sourceTime <= imageTime)
            return exitcode::compileOk;
    }
    return compile(source, source.image(), true);
}

// comrun ./IMAGE [ARGS...] in the source's folder. When standard error is not a terminal, the
// program's standard error passes through the workbench, which notes whether it ended a line.
int Workbench::runProgram(const Source& source, const std::vector<std::string>& arguments,
                          bool* endedLine, const std::vector<std::string>& comrunOptions) {
    std::vector<std::string> command{program("comrun").string()};
    command.insert(command.end(), comrunOptions.begin(), comrunOptions.end());
    command.push_back("./" + source.imageBase());
    command.insert(command.end(), arguments.begin(), arguments.end());
    char lastByte = '\n';
    const bool watchErrors = endedLine != nullptr && !errorIsTerminal();
    const StepEnd end =
        runRecordingStep(command, source.folder, {}, watchErrors ? &lastByte : nullptr);
    afterStep(end);
    if (endedLine != nullptr)
        *endedLine = lastByte == '\n';
    if (end.status == exitcode::programRunError && runTimeErrorRecorded())
        noteRecordSource(source);
    return end.status;
}

// lantern FILE in the source's folder (it loads FILE.COM).
int Workbench::debug(const Source& source) {
    const StepEnd end =
        runRecordingStep({program("lantern").string(), source.base}, source.folder, {});
    afterStep(end);
    if (end.status == exitcode::debuggerEdit && stepRecord_)
        noteRecordSource(source);
    return end.status;
}

// The record's file is replaced by every store, so a stamp that did not change tells that the
// step stored nothing.
StepEnd Workbench::runRecordingStep(const std::vector<std::string>& arguments,
                                    const fs::path& folder, const StepStreams& streams,
                                    char* lastErrorByte) {
    const FileStamp before = fileStamp(handoff_.path());
    const StepEnd end = runStep(arguments, folder, streams, signals_, lastErrorByte);
    stepRecord_.reset();
    if (fileStamp(handoff_.path()) != before)
        if (const HandoffBlock block = handoff_.load(); block.valid())
            stepRecord_ = block;
    return end;
}

bool Workbench::compileErrorRecorded() const {
    return stepRecord_ && stepRecord_->errorNumber() >= 20;
}

bool Workbench::runTimeErrorRecorded() const {
    return stepRecord_ && stepRecord_->errorNumber() >= 1 && stepRecord_->errorNumber() <= 15;
}

// ---- the record and the error texts ------------------------------------------------------------

// Tells the editor's /E that the record now belongs to this source; a failure only loses that
// check, so it is not reported.
void Workbench::noteRecordSource(const Source& source) const {
    std::string ignored;
    notes_.storeRecordSource(source.file(), ignored);
}

// The text of ERR.TXT record `number`, looked for as the editor does.
std::optional<std::string> Workbench::errorText(const Source& source, int number) const {
    return marlune::errorText(errorTextCandidates(source.folder, programFolders_), number);
}

// After a failed compile: "FILE:LINE:COLUMN: error N: text", with the line and the column where
// the editor puts its cursor (the line's leading blanks plus the recorded column, less one).
void Workbench::reportCompileError(const Source& source) const {
    if (!compileErrorRecorded())
        return;
    const HandoffBlock& block = *stepRecord_;
    const int number = block.errorNumber();
    const int line = block.line();
    const std::string text = readRegularFile(source.file(), 1 << 24).value_or("");
    const int column = compileErrorColumn(text, line, block.column());
    std::string message = "error " + std::to_string(number - 20);
    if (const std::optional<std::string> text = errorText(source, number); text && !text->empty())
        message += ": " + *text;
    writeText(stderr, visibleText(source.shown) + ":" + std::to_string(line) + ":" +
                          std::to_string(column) + ": " + message + "\n");
}

// After a run-time error: "FILE:LINE: run-time error N: text", from the record the program left;
// nothing when it stored none.
std::optional<std::string> Workbench::runTimeErrorMessage(const Source& source) const {
    if (!runTimeErrorRecorded())
        return std::nullopt;
    const HandoffBlock& block = *stepRecord_;
    std::string message = visibleText(source.shown) + ":" + std::to_string(block.line()) +
                          ": run-time error " + std::to_string(block.errorNumber());
    if (const std::optional<std::string> text = errorText(source, block.errorNumber());
        text && !text->empty())
        message += ": " + *text;
    return message;
}

// The program may have left its last line unfinished (its run-time error message ends without
// a line end, as on DOS). Through a pipe the workbench knows; on a terminal it writes a row of
// blanks and a carriage return, which moves to a new row only when the cursor is not at the
// start of one.
void Workbench::printOnOwnLine(const std::string& message, bool outputEndedLine) const {
    std::string text;
    if (errorIsTerminal()) {
        const int width = terminalWidth(STDERR_FILENO);
        text = width > 0 ? std::string(static_cast<std::size_t>(width), ' ') + "\r" : "\r\n";
    } else if (!outputEndedLine) {
        text = "\n";
    }
    writeText(stderr, text + message + "\n");
}

// ---- questions ---------------------------------------------------------------------------------

// Writes `question` and reads the answer: Enter goes on; Q (and Enter) or the end of the input
// stops.
bool Workbench::askToGoOn(const std::string& question) {
    writeText(stderr, question);
    const std::optional<std::string> answer = readAnswer(signals_);
    if (const int signal = signals_.pending(); signal != 0) {
        // Ended at the question: what comes next (the shell's prompt) starts a row of its own.
        writeText(stderr, "\n");
        throw Exit{128 + signal};
    }
    if (!answer) {
        writeText(stderr, "\n");
        return false;
    }
    return answer->empty() || (answer->front() != 'q' && answer->front() != 'Q');
}

// The question stays on one row of a terminal, with room for the answer: a name too long for
// it is shown by its end, behind "...".
bool Workbench::askEditAgain(const Source& source) {
    const std::string before = "marlune: press Enter to edit ";
    const std::string after = " again, or Q and Enter to stop: ";
    std::string name = visibleText(source.shown);
    if (errorIsTerminal()) {
        const int width = terminalWidth(STDERR_FILENO);
        const std::size_t fixed = before.size() + after.size() + 2;
        if (width > 0 && static_cast<std::size_t>(width) > fixed)
            name = nameWithin(name, static_cast<std::size_t>(width) - fixed);
    }
    return askToGoOn(before + name + after);
}

// `name` in at most `columns` characters (UTF-8 sequences counted as one): its end, behind
// "...", when it is longer; never fewer than its last eight characters.
std::string Workbench::nameWithin(const std::string& name, std::size_t columns) {
    auto isFirstByte = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
    std::size_t characters = 0;
    for (char c : name)
        characters += isFirstByte(c) ? 1 : 0;
    if (characters <= columns)
        return name;
    std::size_t keep = std::max<std::size_t>(columns > 3 ? columns - 3 : 0, 8);
    std::size_t start = name.size();
    while (start > 0 && keep > 0) {
        --start;
        if (isFirstByte(name[start]))
            --keep;
    }
    return "..." + name.substr(start);
}

bool Workbench::askEditAtError(int line) {
    return askToGoOn("marlune: Enter: edit at line " + std::to_string(line) + " (Q and Enter: stop) ");
}

// ---- the cycle ---------------------------------------------------------------------------------

int Workbench::cycle(const std::string& name, bool debugging) {
    Source source = locate(name);
    refuseOptionName(source);
    // Every program the cycle needs is looked for before the editor starts.
    program("quill");
    program("forge");
    program(debugging ? "lantern" : "comrun");
    // Any switch but E makes the editor's filing menu offer "R = update, then Run FILE"; E asks
    // for the error display at the position in the hand-off record.
    std::string editorSwitch = "/R";
    for (;;) {
        int editor = 0;
        int code = edit(source, editorSwitch, &editor);
        editorSwitch = "/R";
        if (code == exitcode::editorDone)
            return 0;
        if (code != exitcode::editorRun) {
            say("the editor ended with exit code " + std::to_string(code) + "; stopping");
            return code;
        }
        // The file the editor had open when it ended (F1 S may have switched to another).
        if (const std::optional<HostNote> note = notes_.load(hostnote::editedFile);
            note && note->owner == std::to_string(editor)) {
            notes_.remove(hostnote::editedFile);
            if (note->source != source.file()) {
                const fs::path relative = note->source.lexically_relative(startFolder_);
                const bool inside = !relative.empty() && *relative.begin() != "..";
                source = Source{note->source.parent_path(), note->source.filename().string(),
                                inside ? relative.string() : note->source.string()};
            }
        }
        code = compile(source, source.image(), false);
        if (code == exitcode::compileError) {
            // Without a record of its own the editor could only show an older error, or none
            // and end the cycle: the message stays on the screen and the user chooses.
            if (compileErrorRecorded())
                editorSwitch = "/E";
            else if (!askEditAgain(source))
                return 0;
            continue;
        }
        if (code == status::usage) {
            // The source could not be read, as when R left a new file with nothing typed
            // unsaved: the reason stays on the screen and the user chooses.
            if (!askEditAgain(source))
                return 0;
            continue;
        }
        if (code == exitcode::compileWriteFailed) {
            say("the program could not be written; stopping");
            return code;
        }
        if (code != exitcode::compileOk) {
            say("forge ended with exit code " + std::to_string(code) + "; stopping");
            return code;
        }
        if (debugging) {
            code = debug(source);
            if (code == exitcode::debuggerEdit) {
                if (stepRecord_) {
                    editorSwitch = "/E";
                } else {
                    say("the line to edit was not recorded");
                    if (!askEditAgain(source))
                        return 0;
                }
            } else if (code != exitcode::debuggerDone) {
                say("the debugger ended with exit code " + std::to_string(code) + "; stopping");
                return code;
            }
            continue;
        }
        bool endedLine = true;
        code = runProgram(source, {}, &endedLine);
        if (code == exitcode::programRunError) {
            // The output and the error stay on the screen until the user has read them.
            if (const std::optional<std::string> message = runTimeErrorMessage(source)) {
                printOnOwnLine(*message, endedLine);
                if (!askEditAtError(stepRecord_->line()))
                    return 0;
                editorSwitch = "/E";
                continue;
            }
            printOnOwnLine(std::string(unrecordedRunTimeError), endedLine);
        } else if (code != 0)
            say(visibleText(source.imageBase()) + " ended with exit code " + std::to_string(code));
        if (!askEditAgain(source))
            return 0;
    }
}

// ---- the subcommands ---------------------------------------------------------------------------

int Workbench::editCommand(std::vector<std::string> arguments) {
    if (arguments.size() != 1)
        failUsage("edit takes only the source file");
    const Source source = locate(arguments[0]);
    refuseOptionName(source);
    return edit(source, "");
}

int Workbench::buildCommand(std::vector<std::string> arguments) {
    const Source source = locate(arguments[0]);
    fs::path image = source.image();
    if (arguments.size() > 1) {
        if (arguments[1] != "-o" || arguments.size() != 3)
            failUsage("build takes the source file and, optionally, -o IMAGE");
        const std::string& target = arguments[2];
        std::error_code error;
        if (target.empty() || target.back() == '/' || fs::is_directory(target, error))
            failUsage("-o needs a file name, not a folder");
        image = target.front() == '/' ? fs::path(target) : startFolder_ / target;
    }
    requireReadable(source);
    // The image replaces what is there: never the source itself, under any of its names.
    std::error_code error;
    if (fs::equivalent(image, source.file(), error))
        failUsage("-o names the source file itself");
    return compile(source, image, false);
}

int Workbench::runCommand(std::vector<std::string> arguments) {
    const Source source = locate(arguments[0]);
    requireReadable(source);
    if (const int code = compileWhenNeeded(source); code != exitcode::compileOk)
        return code;
    return runShowingError(source, {arguments.begin() + 1, arguments.end()});
}

// Runs the program as runProgram does; a run-time error is then also printed as
// "FILE:LINE: run-time error N: text", on a line of its own.
int Workbench::runShowingError(const Source& source, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& comrunOptions) {
    bool endedLine = true;
    const int code = runProgram(source, arguments, &endedLine, comrunOptions);
    if (code == exitcode::programRunError)
        printOnOwnLine(runTimeErrorMessage(source).value_or(std::string(unrecordedRunTimeError)),
                       endedLine);
    return code;
}

int Workbench::debugCommand(std::vector<std::string> arguments) {
    if (arguments.size() != 1)
        failUsage("debug takes only the source file");
    const Source source = locate(arguments[0]);
    refuseOptionName(source);
    requireReadable(source);
    program("lantern");
    if (const int code = compileWhenNeeded(source); code != exitcode::compileOk)
        return code;
    return debug(source);
}

int Workbench::profileCommand(std::vector<std::string> arguments) {
    const Source source = locate(arguments[0]);
    requireReadable(source);
    if (const int code = compileWhenNeeded(source); code != exitcode::compileOk)
        return code;
    const std::string profileBase = source.base + ".profile.csv";
    const int code = runShowingError(source, {arguments.begin() + 1, arguments.end()}, {"--profile", profileBase});
    std::ifstream profileFile(source.folder / profileBase, std::ios::binary);
    if (!profileFile) {
        return code; // comrun said why it wrote none
    }
    const std::string profileText((std::istreambuf_iterator<char>(profileFile)), std::istreambuf_iterator<char>());
    std::ifstream sourceFile(source.file(), std::ios::binary);
    const std::string sourceText((std::istreambuf_iterator<char>(sourceFile)), std::istreambuf_iterator<char>());
    const profile::ProfileRead read = profile::readProfile(profileText);
    if (!read.profile) {
        say(visibleText(profileBase) + ": " + read.error);
        return code;
    }
    // A blank line between the program's output and the listing. On a terminal a row of blanks
    // and a carriage return first move to a new row only when the output did not end one.
    const int width = terminalWidth(STDOUT_FILENO);
    std::string text = width > 0 ? std::string(static_cast<std::size_t>(width), ' ') + "\r\n" : "\n";
    text += profile::renderListing(sourceText, *read.profile, width > 0 ? profile::Colour::on : profile::Colour::off,
                                   static_cast<std::size_t>(width));
    std::fflush(stdout);
    writeText(stdout, text);
    return code;
}

// ---- the command line --------------------------------------------------------------------------

int Workbench::main(std::vector<std::string> arguments) {
    try {
        if (arguments.empty()) {
            writeText(stderr, usageText());
            return status::usage;
        }
        const std::string& first = arguments.front();
        if (first == "-h" || first == "--help") {
            writeText(stdout, usageText());
            return 0;
        }
        if (first == "--version") {
            writeText(stdout, "marlune (Marlune Pascal) " + std::string(productVersion) + "\n");
            return 0;
        }
        for (const Subcommand& command : commandTable) {
            if (first != command.name)
                continue;
            arguments.erase(arguments.begin());
            if (!arguments.empty() &&
                (arguments.front() == "--help" || arguments.front() == "-h")) {
                writeText(stdout, "Usage: marlune " + std::string(command.name) + " " +
                                      std::string(command.synopsis) + "\n\n" +
                                      std::string(command.help));
                return 0;
            }
            if (!arguments.empty() && arguments.front() == "--")
                arguments.erase(arguments.begin());
            if (arguments.empty())
                failUsage(std::string(command.name) + " needs a source file");
            return (this->*command.run)(std::move(arguments));
        }
        bool debugging = false;
        std::size_t next = 0;
        for (; next < arguments.size(); ++next) {
            const std::string& argument = arguments[next];
            if (argument == "--debug")
                debugging = true;
            else if (argument == "--") {
                ++next;
                break;
            } else if (argument == "-h" || argument == "--help") {
                writeText(stdout, usageText());
                return 0;
            } else if (!argument.empty() && argument.front() == '-')
                failUsage("unknown option " + visibleText(argument));
            else
                break;
        }
        if (arguments.size() - next != 1)
            failUsage("give exactly one source file");
        return cycle(arguments[next], debugging);
    } catch (const Exit& exit) {
        return exit.code;
    }
}

} // namespace marlune::workbench
