// comrun: runs a DOS .COM program on the hosted PC. The program's files are those of the
// current directory (drive C:), its console is the terminal or the redirected stdin/stdout,
// and its exit code becomes comrun's.
#include "common/Handoff.h"
#include "common/Version.h"
#include "pc/Machine.h"
#include "pc/Png.h"
#include "pc/Profiler.h"
#include "term/Terminal.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// comrun's own exit codes; every other code is the program's.
constexpr int usageError = 120;
// Covers what goes wrong before the first instruction runs: an unreadable file, an unusable
// current directory, an image loadCom refuses, or one the profiler cannot attach to.
constexpr int loadError = 121;
// Also the code for an exception caught in main and for runs that end as abandoned, stopped or
// returned.
constexpr int programFault = 122;
constexpr int inputExhausted = 123;
constexpr int budgetExhausted = 124;
constexpr int timeLimit = 125;
// Outranks the program's own exit code: main tests for closed output before it looks at how the
// run ended.
constexpr int outputClosed = 126;

// The option names, the exit codes and the size limit stand here as plain text that nothing ties
// to parseOptions or to the constants above, so a change there has to be repeated here.
const char* const helpText =
    "usage: comrun [OPTIONS] PROGRAM.COM [ARGUMENTS...]\n"
    "\n"
    "Runs a DOS .COM program on the hosted PC. The current directory is drive C:'s root:\n"
    "the program can open, create and delete files there and nowhere else. Its console\n"
    "output goes to stdout (handle 2 to stderr) while it only writes text; once it uses\n"
    "the video BIOS or display memory, a terminal shows its screen, which stays visible\n"
    "when it ends. A terminal is shown what the PC shows: the cursor, erase and colour\n"
    "sequences of the PC's console driver, and every other byte as the PC's character;\n"
    "a pipe or a file gets the bytes as written. Redirected input is read as it is,\n"
    "except that a line feed without a carriage return before it arrives as CR LF, and\n"
    "text typed at a terminal arrives as the PC's characters (see --raw-input); at its\n"
    "end a read returns 0 bytes.\n"
    "\n"
    "Options (before PROGRAM.COM):\n"
    "  --screen FILE.png   write the final screen as a PNG picture\n"
    "  --speaker FILE.wav  write what the speaker played as a WAV file\n"
    "  --printer FILE      append what the program prints (PRN) to FILE (default: discarded)\n"
    "  --budget N          stop the program after N instructions (see code 124)\n"
    "  --raw-input         pass redirected input on byte for byte, lone line feeds too\n"
    "  --utf8              the PC's characters as UTF-8 for a pipe or file too: output is\n"
    "                      written so, input read so (a terminal always is)\n"
    "  --timeout SECONDS   stop the program after SECONDS of wall-clock time\n"
    "  --trace LIST        write a line to stderr for every call or write of the channels in\n"
    "                      LIST, a comma-separated choice of dos, bios, ports\n"
    "  --force             run PROGRAM even when its name does not end in .COM\n"
    "  --profile FILE      write a line profile of the run to FILE (CSV): per source line of\n"
    "                      a compiled program, how often a statement on it started and the\n"
    "                      instructions from there to the next statement; written however\n"
    "                      the run ends (profile-listing shows it beside the source); a\n"
    "                      FILE that exists and is no profile is left alone (code 120)\n"
    "  --help              show this text\n"
    "  --version           show comrun's version\n"
    "\n"
    "Exit codes: the program's own exit code, or\n"
    "  120  wrong command line\n"
    "  121  the program file is missing, unreadable, not a regular file, empty, larger\n"
    "       than 65024 bytes or not named .COM (without --force), or the current\n"
    "       directory cannot be used as drive C:, or (--profile) it is no program image\n"
    "       the compiler wrote\n"
    "  122  the program failed (an unknown instruction, a divide overflow, a halt)\n"
    "  123  the program waited for input after the end of its redirected input\n"
    "  124  the instruction budget of --budget was used up (string instructions count\n"
    "       each repetition, services each character, a halted processor its wait)\n"
    "  125  the time limit of --timeout ran out\n"
    "  126  standard output was closed (a pipe whose reader ended); the program stopped\n"
    "  130  the program was stopped by Ctrl-C or Ctrl-Break\n";

// Filled once by parseOptions and only read afterwards. An empty optional means the option was not
// given; when an option is repeated the last value wins, except that trace channels add up.
struct Options {
    std::string program;
    std::vector<std::string> arguments;
    std::optional<std::string> screenFile;
    std::optional<std::string> speakerFile;
    std::optional<std::string> printerFile;
    std::optional<std::string> profileFile;
    std::uint64_t budget = marlune::pc::Machine::unlimited;
    std::optional<double> timeoutSeconds;
    // Kept beside the number so that the message repeats what was typed: "1.50" stays "1.50", not
    // a reformatted double.
    std::string timeoutText; // as given, for the message
    bool force = false;
    // One bit per channel; 0 means no trace callback is installed at all.
    unsigned trace = 0;
    marlune::pc::InputLineEnds inputLineEnds = marlune::pc::InputLineEnds::hostToDos;
    bool utf8 = false;
};

// Hands the code back so that a caller can report and leave in one statement, "return fail(...)".
// In parseOptions the same int becomes the engaged optional that stops comrun.
int fail(const std::string& message, int code) {
    std::cerr << "comrun: " << message << "\n";
    return code;
}

// Parses the command line; returns an exit code when comrun should stop at once.
std::optional<int> parseOptions(int argc, char** argv, Options& options) {
    // Shared by both loops: the first leaves it on the program's name, the second goes on from
    // there with the program's arguments.
    int index = 1;
    for (; index < argc; ++index) {
        std::string argument = argv[index];
        // Takes effect when the loop reaches it: a wrong option before it is reported first,
        // whatever follows it is not looked at.
        if (argument == "--help" || argument == "-h") {
            std::cout << helpText;
            return 0;
        }
        if (argument == "--version") {
            std::cout << "comrun (Marlune Pascal) " << marlune::productVersion << "\n";
            return 0;
        }
        // Ends the options explicitly, which allows a program whose name itself begins with "--".
        // The marker is skipped, so the next argument is the program.
        if (argument == "--") {
            ++index;
            break;
        }
        // The first argument without a leading "--" is the program, and options after it belong to
        // the program: in "comrun --utf8 A.COM --force" the program receives "--force".
        if (argument.rfind("--", 0) != 0) {
            break;
        }
        // Steps index onto the value, so the loop's own ++index then passes it. The next argument
        // is taken whatever it looks like: "--screen --utf8" names a picture file "--utf8".
        auto value = [&]() -> std::optional<std::string> {
            if (index + 1 >= argc) {
                return std::nullopt;
            }
            return std::string(argv[++index]);
        };
        std::optional<std::string> given;
        // Each option whose branch below reads *given has to be in this list; one left out would
        // dereference an empty optional.
        if (argument == "--screen" || argument == "--speaker" || argument == "--printer" || argument == "--budget" ||
            argument == "--trace" || argument == "--timeout" || argument == "--profile") {
            given = value();
            if (!given) {
                return fail(argument + " needs a value (see comrun --help)", usageError);
            }
        }
        if (argument == "--raw-input") {
            options.inputLineEnds = marlune::pc::InputLineEnds::asGiven;
        } else if (argument == "--utf8") {
            options.utf8 = true;
        } else if (argument == "--force") {
            options.force = true;
        } else if (argument == "--timeout") {
            char* end = nullptr;
            // strtod sets errno only on failure and never clears it, so an old value would
            // otherwise look like a range error.
            errno = 0;
            double seconds = std::strtod(given->c_str(), &end);
            // An end still at the start means no number was found, and an end before the
            // terminating zero means trailing text, as in "1.5x". The upper bound of 1e9 seconds
            // keeps the later conversions to clock ticks and to microseconds (1e15) within 64
            // bits.
            if (errno != 0 || end == given->c_str() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 ||
                seconds > 1e9) {
                return fail("--timeout needs a positive number of seconds", usageError);
            }
            options.timeoutSeconds = seconds;
            options.timeoutText = *given;
        } else if (argument == "--screen") {
            options.screenFile = given;
        } else if (argument == "--speaker") {
            options.speakerFile = given;
        } else if (argument == "--printer") {
            options.printerFile = given;
        } else if (argument == "--profile") {
            options.profileFile = given;
        } else if (argument == "--trace") {
            // The added comma gives the last name a terminator like the others. "dos,bios" becomes
            // "dos,bios,", with commas at 3 and 8; the search from 9 finds none and ends the loop.
            // An empty name, as in "dos,,bios", fails as an unknown channel.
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
            // A number too large for the type is caught through errno, missing digits through end,
            // trailing text through *end. Zero is refused as well, since a run of no instructions
            // is no use.
            if (errno != 0 || end == given->c_str() || *end != '\0' || budget == 0) {
                return fail("--budget needs a positive number of instructions", usageError);
            }
            options.budget = budget;
        } else {
            return fail("unknown option " + argument + " (see comrun --help)", usageError);
        }
    }
    // Reached with nothing left when the command line held only options, or ended with "--".
    if (index >= argc) {
        return fail("no program given (usage: comrun [OPTIONS] PROGRAM.COM [ARGUMENTS...])", usageError);
    }
    options.program = argv[index++];
    for (; index < argc; ++index) {
        options.arguments.emplace_back(argv[index]);
    }
    // No exit code: the options are complete and main goes on.
    return std::nullopt;
}

// Looks at the last four characters in any case, so "demo.com" and "DEMO.Com" both pass. The
// length test comes first because size() - 4 would wrap around for a shorter path and make substr
// throw.
bool hasComExtension(const std::string& path) {
    if (path.size() < 4) {
        return false;
    }
    std::string extension = path.substr(path.size() - 4);
    for (char& character : extension) {
        // toupper is undefined for negative values, which a plain char holds for bytes above 127
        // where char is signed; hence the step through unsigned char.
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    return extension == ".COM";
}

// Reads the program file. It is opened without waiting (a FIFO or a device would block) and
// must be a regular file; its name must end in .COM unless `force`.
std::optional<std::vector<std::uint8_t>> readProgram(const std::string& path, bool force, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat status {};
    // Checks the opened descriptor, not the path, so the file tested is the very one read below
    // even if the name is replaced meanwhile.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        error = path + " is not a regular file, so it cannot be a program";
        return std::nullopt;
    }
    if (!force && !hasComExtension(path)) {
        ::close(fd);
        // The image's name: the file's without its extension (a leading dot is no extension).
        const std::size_t slash = path.rfind('/');
        const std::size_t dot = path.rfind('.');
        // A dot counts only when it follows at least one character of the last path component.
        // "src/demo.pas" has its slash at 3 and its dot at 8, and 8 > 4 gives the stem "src/demo";
        // in "dir.v2/prog" the dot at 3 is not beyond 7, so the whole path is the stem.
        const bool extension = dot != std::string::npos && (slash == std::string::npos ? dot > 0 : dot > slash + 1);
        const std::string stem = extension ? path.substr(0, dot) : path;
        error = path + " is not a .COM program: compile it with \"forge < " + path + " > " + stem +
                ".COM\" and run that (or run any file with --force)";
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[4096];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal before it got any data is simply repeated.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // The text is built before the close, which may change errno.
            error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
        // Stops a huge file from being read into memory whole. The result is then at most one
        // buffer over the limit and is returned without an error here; like an empty file, it is
        // left to loadCom to judge.
        if (bytes.size() > marlune::pc::maximumComSize) {
            break;
        }
    }
    ::close(fd);
    return bytes;
}

// Typed text (a terminal) and text for --utf8 is UTF-8; --raw-input keeps every byte as it is.
marlune::pc::InputCharacters inputCharacters(const Options& options) {
    // A terminal counts as UTF-8 even without --utf8, and --raw-input overrides both: with it the
    // condition below fails and the bytes stay the PC's.
    const bool text = options.utf8 || ::isatty(STDIN_FILENO) == 1;
    return text && options.inputLineEnds == marlune::pc::InputLineEnds::hostToDos ? marlune::pc::InputCharacters::utf8
                                                                                  : marlune::pc::InputCharacters::pc;
}

// Set by the handler of SIGINT and SIGTERM, which stand for Ctrl-C while no terminal gives keys.
volatile std::sig_atomic_t interruptRequested = 0;

// Storing to a sig_atomic_t is about all a signal handler may do portably. The machine gets a
// pointer to the flag in main, and the actual ending happens in normal code.
extern "C" void onInterruptSignal(int) { interruptRequested = 1; }
// The timer of --timeout only has to interrupt a blocked read of the input: the machine itself
// looks at the deadline.
extern "C" void onTimeoutSignal(int) {}

// Uses sigaction rather than signal because signal may restart interrupted system calls, depending
// on the platform.
void installHandler(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked read returns so the run can end
    sigaction(signalNumber, &action, nullptr);
}

// "games/chess.com" gives "chess.com"; a path without a slash is returned whole.
std::string baseName(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Runs in a fixed order: options, program file, machine, outputs and signals, the run itself, then
// the hand-off record, the terminal's release, the requested files and last the exit code. What
// can be checked beforehand is checked before the run, so a wrong file name costs no work of the
// program.
int main(int argc, char** argv) {
    Options options;
    // Tests whether a code is present, not its value: --help and --version stop here with 0.
    if (std::optional<int> code = parseOptions(argc, argv, options)) {
        return *code;
    }
    // A closed pipe on stdout is a failed write the run ends on, not a killed comrun; a
    // file-size limit (ulimit -f) is a full disk for the program's writes.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    std::string error;
    std::optional<std::vector<std::uint8_t>> image = readProgram(options.program, options.force, error);
    if (!image) {
        return fail(error, loadError);
    }
    // Declared outside both try blocks so that the machine outlives everything in the second one
    // that refers to it, such as the profiler and the trace callback. Its construction has a block
    // of its own because a failure there is a load error, not a program fault.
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
        // Opened before the run, so an unusable or foreign file is reported before the program has
        // done anything; it is written only after the run.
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
                // A terminal that cannot be set up is not fatal: standard input is then read as a
                // plain stream, just as when it is a pipe or a file.
                machine.console().setInputDescriptor(STDIN_FILENO, options.inputLineEnds, inputCharacters(options));
            }
        } else {
            machine.console().setInputDescriptor(STDIN_FILENO, options.inputLineEnds, inputCharacters(options));
        }
        // True both when no terminal was available and when setting it up failed, so this has to
        // come after the attempt above.
        if (machine.console().terminal() == nullptr) {
            // Without a terminal in raw mode Ctrl-C is a signal: the program ends as by Ctrl-C,
            // with its files on disk and the hand-off record stored.
            installHandler(SIGINT, onInterruptSignal);
            installHandler(SIGTERM, onInterruptSignal);
            machine.setInterruptFlag(&interruptRequested);
        }
        if (options.timeoutSeconds) {
            // The deadline uses the steady clock, so setting the system's time neither shortens
            // nor lengthens the run.
            auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(*options.timeoutSeconds));
            machine.setDeadline(std::chrono::steady_clock::now() + limit);
            // Must precede setitimer: the default action of SIGALRM would end comrun itself.
            installHandler(SIGALRM, onTimeoutSignal);
            itimerval timer{};
            // The timer wants whole seconds and a remainder below one million. 2.5 seconds are
            // 2500000 microseconds, which gives tv_sec 2 and tv_usec 500000.
            auto microseconds = static_cast<long long>(*options.timeoutSeconds * 1e6);
            timer.it_value.tv_sec = static_cast<time_t>(microseconds / 1000000);
            timer.it_value.tv_usec = static_cast<suseconds_t>(microseconds % 1000000);
            // A single signal could arrive while no read is blocked and be lost for the next one;
            // repeating every 100 ms makes sure a later read is interrupted too.
            timer.it_interval.tv_usec = 100000; // again, until the run notices the deadline
            setitimer(ITIMER_REAL, &timer, nullptr);
        }
        machine.setPresentation(marlune::pc::Presentation::stream);
        // Each stream is judged separately, as one may be a terminal while the other goes to a
        // file.
        machine.setOutputForms(marlune::pc::outputFormFor(STDOUT_FILENO, options.utf8),
                               marlune::pc::outputFormFor(STDERR_FILENO, options.utf8));
        if (options.trace != 0) {
            machine.setTrace(options.trace, [&machine](const std::string& line) {
                // Pushes out the program's output so far, so that the trace line appears after it
                // and not ahead of it.
                machine.console().flush();
                std::cerr << "comrun: " << line << "\n";
            });
        }

        // Printer output goes straight to the --printer file as it comes; without one it is
        // dropped as it comes.
        int printerFd = -1;
        // Stays -1 without --printer; the check after the run uses that to know whether there is a
        // file to close.
        if (options.printerFile) {
            printerFd = ::open(options.printerFile->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
            if (printerFd < 0) {
                return fail("cannot open " + *options.printerFile + " for the printer: " + std::strerror(errno),
                            usageError);
            }
            machine.setPrinterOutput(marlune::pc::Machine::PrinterOutput::descriptor, printerFd);
        } else {
            machine.setPrinterOutput(marlune::pc::Machine::PrinterOutput::discard);
        }

        marlune::HandoffStore store;
        // The block is kept through the run: only its bytes are replaced afterwards, and the same
        // block goes back to the store.
        marlune::HandoffBlock block = store.load();
        machine.setHandoffBytes(block.bytes);

        marlune::pc::RunResult result = machine.run(options.budget);
        // Without this the repeating signal would go on interrupting the system calls that write
        // the results below.
        if (options.timeoutSeconds) {
            itimerval off{};
            setitimer(ITIMER_REAL, &off, nullptr);
        }

        // Done before the outcome is looked at, so a run cut off by its budget, its time limit or
        // a fault hands its bytes on as well.
        block.bytes = machine.handoffBytes();
        std::string storeError;
        // The result is only remembered here and reported once the terminal has been released,
        // where the message stays readable.
        bool stored = store.store(block, storeError);
        machine.finishOutput();
        // Leave the full screen (the last screen stays visible) before any message of ours.
        machine.console().attachTerminal(nullptr);

        // From here to the printer check, failures are reported on stderr but leave the exit code
        // alone, so that it still tells how the program ended.
        if (!stored) {
            std::cerr << "comrun: cannot store the hand-off record: " << storeError << "\n";
        }
        if (machine.lostFileWrites()) {
            std::cerr << "comrun: " << options.program
                      << ": some data the program wrote to its files could not be written (disk full?)\n";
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
            // Either limit can cut the recording: the number of changes the speaker keeps or the
            // length of the run in emulated time.
            if (machine.speaker().recordingCut() ||
                machine.emulatedSeconds() > marlune::pc::Speaker::maximumSeconds) {
                std::cerr << "comrun: " << *options.speakerFile << " holds only the first part of what the speaker "
                          << "played (at most " << static_cast<int>(marlune::pc::Speaker::maximumSeconds)
                          << " seconds and " << marlune::pc::Speaker::maximumEvents << " changes)\n";
            }
        }
        if (profiler) {
            profileOutput << marlune::profile::writeProfile(
                profiler->result(baseName(options.program), marlune::pc::describeEnding(result)));
            // Closing flushes what is still buffered, so a full disk may show only now; testing
            // the stream before the close would miss it.
            profileOutput.close();
            if (!profileOutput) {
                std::cerr << "comrun: cannot write the profile " << *options.profileFile << "\n";
            }
        }
        if (printerFd >= 0) {
            // The result of close counts because some file systems report a failed write only
            // there.
            if (machine.printerFailed() || ::close(printerFd) != 0) {
                std::cerr << "comrun: cannot write " << *options.printerFile << "\n";
            }
        }
        if (machine.console().outputClosed()) {
            return outputClosed; // whatever the program did, what it wrote was not all seen
        }
        // Each case returns. Only inputExhausted and fault pass on the machine's own message; the
        // time limit and the budget quote the option's value instead.
        switch (result.outcome) {
        case marlune::pc::RunOutcome::exited:
            return result.exitCode;
        case marlune::pc::RunOutcome::timedOut:
            return fail(options.program + ": stopped after the time limit of " + options.timeoutText + " seconds",
                        timeLimit);
        // Ends without a message, like the check above.
        case marlune::pc::RunOutcome::outputClosed:
            return outputClosed;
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
        // Catches what is thrown during set-up as well as during the run or while the results are
        // written; the steps after the throw, storing the hand-off record among them, are skipped.
        return fail(exception.what(), programFault);
    }
    // Reached only by an outcome without a case above. A new RunOutcome therefore needs its own
    // case, or it would end here as success.
    return 0;
}
