// quill's entry point on the host: the command line, the real terminal, the signals that stop
// the editor (hang-up, termination) and the messages printed once the terminal is restored.
#include "editor/Editor.h"
#include "common/HostNote.h"
#include "common/Version.h"
#include "common/VisibleText.h"
#include "term/Terminal.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The exit code of a failure that is none of the editor's own ends.
constexpr int failureExit = 2;

volatile int stopSignal = 0;

extern "C" void onStopSignal(int signalNumber) { stopSignal = signalNumber; }

void printHelp() {
    std::fputs("Usage: quill FILE [/SWITCH]\n"
               "\n"
               "The full-screen editor of the Marlune Pascal workbench.\n"
               "  FILE   the source file to edit (a missing file is started as a new one)\n"
               "  /E     open at the line recorded in the hand-off record by the compiler, a\n"
               "         program's run-time error or the debugger, showing the error's text\n"
               "\n"
               "Press ESC in the editor for the list of keys; F1 (or Ctrl-C) opens the filing\n"
               "menu: R saves and asks for a compile and run (exit code 1), Q quits (exit code 0).\n"
               "\n"
               "Exit codes: 1 after R; 0 for every other end of editing (a file that cannot be\n"
               "loaded, /E without a recorded error, a usage error); 2 when the editor cannot work\n"
               "at all: standard input or output not a terminal, a terminal smaller than 80x25, or\n"
               "FILE a FIFO or a device, told on standard error.\n"
               "\n"
               "The start-up notice names the editor's own release (\"Release  0.5\"), the number\n"
               "its screens have always shown; --version gives the workbench's version.\n",
               stdout);
}

std::vector<std::filesystem::path> errorTextCandidates() {
    std::vector<std::filesystem::path> candidates;
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) candidates.push_back(executable.parent_path() / ".." / "share" / "marlune" / "ERR.TXT");
    return candidates;
}

// After F1 R: which file was open, for the workbench that started the editor (the file may
// not be the one it was started on, after F1 S). The note carries this process's id, so that
// the workbench can tell it from a note of another editor. A failure only loses the switch.
void noteEditedFile(std::string name) {
    name.erase(0, std::min(name.find_first_not_of(' '), name.size()));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    std::error_code error;
    const std::filesystem::path file = std::filesystem::absolute(name, error).lexically_normal();
    if (error) return;
    std::string ignored;
    marlune::HostNotes(marlune::HandoffStore()).store(marlune::hostnote::editedFile,
                                                      {std::to_string(::getpid()), file}, ignored);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int index = 1; index < argc; ++index) {
        std::string argument = argv[index];
        if (argument == "--help" || argument == "-h") {
            printHelp();
            return 0;
        }
        if (argument == "--version") {
            std::printf("quill (Marlune Pascal) %s\n", marlune::productVersion);
            return 0;
        }
        arguments.push_back(argument);
    }
    // The name is taken as given (a host path may hold "/"); a switch is a word of its own.
    if (arguments.empty() || arguments.size() > 2 || (arguments.size() == 2 && arguments[1][0] != '/')) {
        std::fputs("Usage: quill FILE [/SWITCH]   (quill --help for more)\n", stderr);
        return 0;
    }
    marlune::editor::CommandLine commandLine;
    commandLine.fileName = arguments[0];
    if (arguments.size() == 2) {
        commandLine.switchPresent = true;
        commandLine.switchLetter = arguments[1].size() > 1 ? arguments[1][1] : '\0';
    }
    const std::string& name = commandLine.fileName;

    // Failures the editor's own ends do not cover: told before the terminal is touched, code 2.
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "quill: standard %s is not a terminal; the editor works only in a terminal\n",
                     ::isatty(STDIN_FILENO) ? "output" : "input");
        return failureExit;
    }
    // A folder is left to the load, which refuses it as DOS does ("WHAT FILE??").
    struct stat info {};
    if (::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        std::fprintf(stderr, "quill: %s is not a regular file; only files can be edited\n",
                     marlune::visibleText(name).c_str());
        return failureExit;
    }

    marlune::editor::EditorOutcome outcome;
    try {
        marlune::term::TerminalOptions terminalOptions;
        terminalOptions.fullScreen = marlune::term::FullScreen::OnFirstUse;
        marlune::term::Terminal terminal(terminalOptions);
        // Raw input installs the terminal's own signal handlers; ours for hang-up and
        // termination go over them, so that unsaved text is rescued before the program ends.
        terminal.enterRawInput();
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGHUP, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr); // only from outside: Ctrl-C is an ordinary key here
        // A file-size limit (ulimit -f) must not end the editor in the middle of a save: the
        // write then fails as on a full disk, and the editor says so and keeps the text.
        std::signal(SIGXFSZ, SIG_IGN);

        marlune::editor::DosServices dos;
        marlune::editor::EditorOptions options;
        options.errorTexts = errorTextCandidates();
        options.stopRequest = &stopSignal;
        marlune::editor::Editor editor(terminal, dos, std::move(options));
        outcome = editor.run(commandLine);
    } catch (const marlune::term::TerminalError& error) {
        std::fprintf(stderr, "quill: %s\n", error.what());
        return failureExit;
    }
    // The terminal is restored here.
    if (outcome.completed) std::fputs("Editing complete.\n", stderr);
    if (!outcome.terminalFailure.empty()) std::fprintf(stderr, "quill: %s\n", outcome.terminalFailure.c_str());
    if (!outcome.startupMessage.empty())
        std::fprintf(stderr, "quill: %s: %s\n", marlune::visibleText(name).c_str(),
                     marlune::visibleText(outcome.startupMessage).c_str());
    if (!outcome.recoveryFile.empty())
        std::fprintf(stderr, "quill: stopped with unsaved changes; the text was saved to %s\n",
                     marlune::visibleText(outcome.recoveryFile).c_str());
    else if (outcome.rescueFailed)
        std::fprintf(stderr, "quill: stopped with unsaved changes; the unsaved text could not be written anywhere\n");
    else if (stopSignal != 0)
        std::fprintf(stderr, "quill: stopped by a signal; there were no unsaved changes\n");
    if (stopSignal != 0) {
        std::signal(stopSignal, SIG_DFL);
        std::raise(stopSignal);
    }
    if (outcome.exitCode == marlune::exitcode::editorRun) noteEditedFile(outcome.fileName);
    if (!outcome.terminalFailure.empty()) return failureExit;
    return outcome.exitCode;
}
