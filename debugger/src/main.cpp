// lantern's entry point on the host: the command line, a hosted PC whose console is the terminal
// (drive C: is the current folder), the hand-off record loaded before the session and stored
// after it, and the messages printed once the terminal is restored.
#include "common/Handoff.h"
#include "common/Version.h"
#include "debugger/Debugger.h"
#include "pc/Machine.h"
#include "term/Terminal.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Exit code for a failure the debugger itself cannot work around (no terminal, one too small).
constexpr int cannotStart = 2;

void printHelp() {
    std::fputs("Usage: lantern NAME\n"
               "       lantern --help | --version\n"
               "\n"
               "The source-level debugger of the Marlune Pascal workbench. It loads the source\n"
               "NAME and the program NAME.COM that forge compiled from it (both from the current\n"
               "folder, the program's drive C:), runs the program and stops it before its first\n"
               "statement, showing the source with the current line highlighted and the values\n"
               "of the variables beside their declarations.\n"
               "\n"
               "Keys while the program is stopped:\n"
               "  space        run one statement\n"
               "  N            run to the next line below the cursor line\n"
               "  R            run at full speed, until the checkpoint, Ctrl-C or Esc\n"
               "  W            watch: run slowly, every statement shown, until the checkpoint or Ctrl-C\n"
               "  S            switch between the program's screen and the debug screen\n"
               "  Ins / Del    set the checkpoint at the cursor line / clear it\n"
               "  Up / Down    move the cursor line; PgUp / PgDn by 12 lines\n"
               "  Ctrl-PgUp / Ctrl-PgDn (or Alt-PgUp / Alt-PgDn)   first / last line\n"
               "  Home         the cursor back to the current line\n"
               "  E            edit: the editor is to open at the cursor line (exit code 1)\n"
               "  Q            quit the run; then A runs it again, any other key ends lantern\n"
               "Ctrl-C stands for the PC's Ctrl-Break: it stops a running program at its next\n"
               "statement.\n"
               "\n"
               "Exit codes: 1 after E (the hand-off record holds the line to edit); 0 for every\n"
               "other end; 2 when the terminal cannot be used (not a terminal, smaller than 80x25)\n"
               "or when the hand-off record cannot be stored after E.\n",
               stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::string tail;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--help" || argument == "-h") {
            printHelp();
            return 0;
        }
        if (argument == "--version") {
            std::printf("lantern (Marlune Pascal) %s\n", marlune::productVersion);
            return 0;
        }
        tail += (tail.empty() ? "" : " ") + argument;
    }
    if (!marlune::term::Terminal::available(STDIN_FILENO, STDOUT_FILENO)) {
        if (tail.empty()) {
            // Nothing to debug was named: the usage helps more than the lack of a terminal.
            std::fputs("Usage: lantern NAME (lantern --help tells more)\n", stderr);
            return cannotStart;
        }
        std::fputs("lantern: the debugger needs a terminal for its standard input and output\n", stderr);
        return cannotStart;
    }

    marlune::debugger::SessionResult result;
    std::string storeError;
    bool stored = true;
    try {
        marlune::pc::Machine machine(std::filesystem::current_path());
        marlune::term::TerminalOptions terminalOptions;
        terminalOptions.fullScreen = marlune::term::FullScreen::Now;
        terminalOptions.lastScreen = marlune::term::LastScreen::Discard;
        machine.console().attachTerminal(std::make_unique<marlune::term::Terminal>(terminalOptions));
        machine.setPresentation(marlune::pc::Presentation::fullScreen);
        machine.console().wantKeys();

        marlune::HandoffStore store;
        marlune::HandoffBlock block = store.load();
        machine.setHandoffBytes(block.bytes);
        result = marlune::debugger::runDebugger(machine, tail);
        block.bytes = machine.handoffBytes();
        stored = store.store(block, storeError);
        machine.console().attachTerminal(nullptr); // the terminal as it was
    } catch (const marlune::term::TerminalError& error) {
        std::cerr << "lantern: " << error.what() << "\n";
        return cannotStart;
    } catch (const std::exception& error) {
        std::cerr << "lantern: " << error.what() << "\n";
        return cannotStart;
    }
    if (!stored) {
        std::cerr << "lantern: cannot store the hand-off record: " << storeError << "\n";
        if (result.exitCode == marlune::exitcode::debuggerEdit) {
            // Exit code 1 says the record holds the line to edit; it does not, so the editor
            // must not be sent to whatever line an older record names.
            return cannotStart;
        }
    }
    if (!result.message.empty()) {
        // The message was on the debugger's screen, which is gone now.
        std::cerr << "lantern:" << result.message << "\n";
    }
    return result.exitCode;
}
