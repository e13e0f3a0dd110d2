// comrun: runs a DOS .COM program on the hosted PC. The program's files are those of the
// current directory (drive C:), its console is the terminal or the redirected stdin/stdout,
// and its exit code becomes comrun's.
#include "common/Handoff.h"
#include "pc/Machine.h"
#include "pc/Png.h"
#include "pc/Profiler.h"
#include "term/Terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// comrun's own exit codes; every other code is the program's.
constexpr int usageError = 120;
constexpr int loadError = 121;
constexpr int programFault = 122;
constexpr int inputExhausted = 123;
constexpr int budgetExhausted = 124;

const char* const helpText =
    "usage: comrun [OPTIONS] PROGRAM.COM [ARGUMENTS...]\n"
    "\n"
    "Runs a DOS .COM program on the hosted PC. The current directory is drive C:'s root:\n"
    "the program can open, create and delete files there and nowhere else. Its console\n"
    "output goes to stdout (handle 2 to stderr) while it only writes text; once it uses\n"
    "the video BIOS or display memory, a terminal shows its screen, which stays visible\n"
    "when it ends. Redirected input is read as it is, except that a line feed without a\n"
    "carriage return before it arrives as CR LF (see --raw-input); at its end a read\n"
    "returns 0 bytes.\n"
    "\n"
    "Options (before PROGRAM.COM):\n"
    "  --screen FILE.png   write the final screen as a PNG picture\n"
    "  --speaker FILE.wav  write what the speaker played as a WAV file\n"
    "  --printer FILE      write what the program prints (PRN) to FILE (default: discarded)\n"
    "  --budget N          stop the program after N instructions\n"
    "  --raw-input         pass redirected input on byte for byte, lone line feeds too\n"
    "  --trace LIST        write a line to stderr for every call or write of the channels in\n"
    "                      LIST, a comma-separated choice of dos, bios, ports\n"
    "  --profile FILE      write a line profile of the run to FILE (CSV): per source line of\n"
    "                      a compiled program, how often a statement on it started and the\n"
    "                      instructions from there to the next statement; written however\n"
    "                      the run ends (profile-listing shows it beside the source); a\n"
    "                      FILE that exists and is no profile is left alone (code 120)\n"
    "  --help              show this text\n"
    "\n"
    "Exit codes: the program's own exit code, or\n"
    "  120  wrong command line\n"
    "  121  the program file is missing, unreadable, empty or larger than 65024 bytes,\n"
    "       or the current directory cannot be used as drive C:, or (--profile) it is no\n"
    "       program image the compiler wrote\n"
    "  122  the program failed (an unknown instruction, a divide overflow, a halt)\n"
    "  123  the program waited for input after the end of its redirected input\n"
    "  124  the instruction budget of --budget was used up\n"
    "  130  the program was stopped by Ctrl-C or Ctrl-Break\n";

struct Options {
    std::string program;
    std::vector<std::string> arguments;
    std::optional<std::string> screenFile;
    std::optional<std::string> speakerFile;
    std::optional<std::string> printerFile;
    std::optional<std::string> profileFile;
    std::uint64_t budget = marlune::pc::Machine::unlimited;
    unsigned trace = 0;
    marlune::pc::InputLineEnds inputLineEnds = marlune::pc::InputLineEnds::hostToDos;
};

int fail(const std::string& message, int code) {
    std::cerr << "comrun: " << message << "\n";
    return code;
}

// Parses the command line; returns an exit code when comrun should stop at once.
std::optional<int> parseOptions(int argc, char** argv, Options& options) {
    int index = 1;
    for (; index < argc; ++index) {
        std::string argument = argv[index];
        if (argument == "--help" || argument == "-h") {
            std::cout << helpText;
            return 0;
        }
        if (argument == "--") {
            ++index;
            break;
        }
        if (argument.rfind("--", 0) != 0) {
            break;
        }
        auto value = [&]() -> std::optional<std::string> {
            if (index + 1 >= argc) {
                return std::nullopt;
            }
            return std::string(argv[++index]);
        };
        std::optional<std::string> given;
        if (argument == "--screen" || argument == "--speaker" || argument == "--printer" || argument == "--budget" ||
            argument == "--trace" || argument == "--profile") {
            given = value();
            if (!given) {
                return fail(argument + " needs a value (see comrun --help)", usageError);
            }
        }
        if (argument == "--raw-input") {
            options.inputLineEnds = marlune::pc::InputLineEnds::asGiven;
        } else if (argument == "--screen") {
            options.screenFile = given;
        } else if (argument == "--speaker") {
            options.speakerFile = given;
        } else if (argument == "--printer") {
            options.printerFile = given;
        } else if (argument == "--profile") {
            options.profileFile = given;
        } else if (argument == "--trace") {
            std::string list = *given + ",";
            for (std::size_t start = 0, comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1) {
                std::string channel = list.substr(start, comma - start);
                if (channel == "dos") {
                    options.trace |= marlune::pc::trace::dos;
                } else if (channel == "bios") {
                    options.trace |= marlune::pc::trace::bios;
                } else if (channel == "ports") {
                    options.trace |= marlune::pc::trace::ports;
                } else {
                    return fail("unknown trace channel \"" + channel + "\" (dos, bios, ports)", usageError);
                }
            }
        } else if (argument == "--budget") {
            char* end = nullptr;
            errno = 0;
            unsigned long long budget = std::strtoull(given->c_str(), &end, 10);
            if (errno != 0 || end == given->c_str() || *end != '\0' || budget == 0) {
                return fail("--budget needs a positive number of instructions", usageError);
            }
            options.budget = budget;
        } else {
            return fail("unknown option " + argument + " (see comrun --help)", usageError);
        }
    }
    if (index >= argc) {
        return fail("no program given (usage: comrun [OPTIONS] PROGRAM.COM [ARGUMENTS...])", usageError);
    }
    options.program = argv[index++];
    for (; index < argc; ++index) {
        options.arguments.emplace_back(argv[index]);
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> readProgram(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    char buffer[4096];
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        bytes.insert(bytes.end(), buffer, buffer + file.gcount());
        if (bytes.size() > marlune::pc::maximumComSize) {
            break;
        }
    }
    if (file.bad()) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    return bytes;
}

std::string baseName(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (std::optional<int> code = parseOptions(argc, argv, options)) {
        return *code;
    }
    std::string error;
    std::optional<std::vector<std::uint8_t>> image = readProgram(options.program, error);
    if (!image) {
        return fail(error, loadError);
    }
    std::unique_ptr<marlune::pc::Machine> made;
    try {
        made = std::make_unique<marlune::pc::Machine>(std::filesystem::current_path());
    } catch (const std::exception& exception) {
        return fail(std::string("drive C: cannot be the current directory: ") + exception.what(), loadError);
    }
    marlune::pc::Machine& machine = *made;
    try {
        std::string loadProblem = machine.loadCom(*image, options.arguments, baseName(options.program));
        if (!loadProblem.empty()) {
            return fail(options.program + ": " + loadProblem, loadError);
        }
        std::unique_ptr<marlune::pc::LineProfiler> profiler;
        std::ofstream profileOutput;
        if (options.profileFile) {
            std::string problem;
            profiler = marlune::pc::LineProfiler::attach(machine, *image, problem);
            if (!profiler) {
                return fail(options.program + " cannot be profiled: " + problem, loadError);
            }
            std::string fileProblem = marlune::pc::openProfileFile(*options.profileFile, profileOutput);
            if (!fileProblem.empty()) {
                return fail(fileProblem, usageError);
            }
        }
        machine.console().setOutputDescriptors(STDOUT_FILENO, STDERR_FILENO);
        if (marlune::term::Terminal::available(STDIN_FILENO, STDOUT_FILENO)) {
            marlune::term::TerminalOptions terminalOptions;
            terminalOptions.fullScreen = marlune::term::FullScreen::OnFirstUse;
            terminalOptions.lastScreen = marlune::term::LastScreen::KeepVisible;
            try {
                machine.console().attachTerminal(std::make_unique<marlune::term::Terminal>(terminalOptions));
                // Keys typed ahead must reach the program as keys, not as lines the terminal
                // has already edited: raw input from the start. Three Ctrl-C (or Ctrl-Break)
                // presses that the program leaves unread end it.
                machine.console().wantKeys();
            } catch (const marlune::term::TerminalError& terminalError) {
                machine.console().setInputDescriptor(STDIN_FILENO, options.inputLineEnds);
            }
        } else {
            machine.console().setInputDescriptor(STDIN_FILENO, options.inputLineEnds);
        }
        machine.setPresentation(marlune::pc::Presentation::stream);
        if (options.trace != 0) {
            machine.setTrace(options.trace, [&machine](const std::string& line) {
                machine.console().flush();
                std::cerr << "comrun: " << line << "\n";
            });
        }

        marlune::HandoffStore store;
        marlune::HandoffBlock block = store.load();
        machine.setHandoffBytes(block.bytes);

        marlune::pc::RunResult result = machine.run(options.budget);

        block.bytes = machine.handoffBytes();
        std::string storeError;
        bool stored = store.store(block, storeError);
        machine.console().flush();
        // Leave the full screen (the last screen stays visible) before any message of ours.
        machine.console().attachTerminal(nullptr);

        if (!stored) {
            std::cerr << "comrun: cannot store the hand-off record: " << storeError << "\n";
        }
        if (options.screenFile) {
            std::string pictureError;
            if (!marlune::pc::writePng(*options.screenFile, machine.video().picture(), pictureError)) {
                std::cerr << "comrun: " << pictureError << "\n";
            }
        }
        if (options.speakerFile) {
            std::string soundError;
            if (!machine.speaker().writeWav(*options.speakerFile, machine.emulatedSeconds(), soundError)) {
                std::cerr << "comrun: " << soundError << "\n";
            }
        }
        if (profiler) {
            profileOutput << marlune::profile::writeProfile(
                profiler->result(baseName(options.program), marlune::pc::describeEnding(result)));
            profileOutput.close();
            if (!profileOutput) {
                std::cerr << "comrun: cannot write the profile " << *options.profileFile << "\n";
            }
        }
        if (options.printerFile) {
            std::ofstream printer(*options.printerFile, std::ios::binary | std::ios::app);
            printer << machine.printerOutput();
            if (!printer) {
                std::cerr << "comrun: cannot write " << *options.printerFile << "\n";
            }
        }
        switch (result.outcome) {
        case marlune::pc::RunOutcome::exited:
            return result.exitCode;
        case marlune::pc::RunOutcome::budget:
            return fail(options.program + ": stopped after " + std::to_string(options.budget) + " instructions",
                        budgetExhausted);
        case marlune::pc::RunOutcome::inputExhausted:
            return fail(options.program + ": " + result.message, inputExhausted);
        case marlune::pc::RunOutcome::fault:
            return fail(options.program + ": " + result.message, programFault);
        case marlune::pc::RunOutcome::abandoned:
        case marlune::pc::RunOutcome::stopped:
        case marlune::pc::RunOutcome::returned:
            return fail(options.program + ": the run was stopped", programFault);
        }
    } catch (const std::exception& exception) {
        return fail(exception.what(), programFault);
    }
    return 0;
}
