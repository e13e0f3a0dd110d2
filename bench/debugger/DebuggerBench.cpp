// The debugger's cost at full speed: a statement-heavy, CPU-bound program run by the debugger
// with R and no checkpoint, against the same program run by comrun, side by side in one run.
// Both run in this process on a hosted PC of their own (comrun's way: load the .COM and run it;
// the debugger's way: a whole session, banner, load and patches included), best of N each, the
// two taken in turn so that a busy machine slows both alike. Also comrun itself as a process.
#include "compiler/Compiler.h"
#include "debugger/Debugger.h"
#include "pc/Machine.h"
#include "term/Keys.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Compiles one small Pascal program, writes its source and image into a fresh temporary folder,
// and times it in two ways: loaded straight into a machine, and inside a debugger session driven
// by keys queued beforehand. Each run gets a new machine on that folder, and main keeps the lowest
// time of each way. When comrun exists at the given path it is timed as a separate process too. An
// unexpected end in either in-process way stops the benchmark with exit code 1, while comrun's
// line is left out of the report if none of its runs succeeds.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The inner assignment runs 1500 x 1000 = 1.5 million times, the figure the report prints, so both
// loop bounds and that text must change together. The closing WRITELN gives runUnderComrunWay the
// captured output it checks for.
const char* const busySource = "PROGRAM Busy;\r\n"
                               "VAR i, j, s: INTEGER;\r\n"
                               "BEGIN\r\n"
                               "  s := 0;\r\n"
                               "  FOR i := 1 TO 1500 DO\r\n"
                               "    FOR j := 1 TO 1000 DO\r\n"
                               "      s := (s + i * j) MOD 1000;\r\n"
                               "  WRITELN(s)\r\n"
                               "END.\r\n";

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double runUnderComrunWay(const std::filesystem::path& folder, const std::vector<std::uint8_t>& image,
                         std::uint64_t& instructions) {
    // The machine is built before the clock starts, so the time covers loading the image and
    // running it, not the set-up.
    marlune::pc::Machine machine(folder);
    machine.setPresentation(marlune::pc::Presentation::capture);
    const auto start = Clock::now();
    machine.loadCom(image);
    const marlune::pc::RunResult result = machine.run();
    const double seconds = secondsSince(start);
    instructions = machine.instructionCount();
    // A run that stops early would look fast, so a normal exit and some output are both required
    // before the time counts.
    if (result.outcome != marlune::pc::RunOutcome::exited || machine.capturedOutput().empty()) {
        std::fprintf(stderr, "the program did not run to its end under the comrun way\n");
        std::exit(1);
    }
    return seconds;
}

double runUnderDebugger(const std::filesystem::path& folder) {
    marlune::pc::Machine machine(folder);
    machine.setPresentation(marlune::pc::Presentation::capture);
    // Both keys must be queued before the session starts, in the order it asks for them, because
    // nothing supplies input once runDebugger has control.
    machine.pushKey(marlune::term::characterKey('R')); // full speed, no checkpoint
    machine.pushKey(marlune::term::characterKey('x')); // the end-of-run question: quit
    const auto start = Clock::now();
    const marlune::debugger::SessionResult result = marlune::debugger::runDebugger(machine, "BUSY.PAS");
    const double seconds = secondsSince(start);
    // The message is part of the check as well as of the error text, so a session that returns
    // exit code 0 with a message is still rejected.
    if (result.exitCode != 0 || result.keysEnded || !result.message.empty()) {
        std::fprintf(stderr, "the debugging session did not end as expected%s\n", result.message.c_str());
        std::exit(1);
    }
    return seconds;
}

// comrun BUSY.PAS.COM as a process, output to /dev/null.
double runComrunProcess(const std::filesystem::path& comrun, const std::filesystem::path& program) {
    // posix_spawn takes an array of non-const char pointers, so the paths are copied into local
    // strings that stay alive until the child has been waited for.
    std::string comrunPath = comrun.string();
    std::string programPath = program.string();
    char* const arguments[] = {comrunPath.data(), programPath.data(), nullptr};
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_addopen(&streams, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&streams, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&streams, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t child = 0;
    int status = 0;
    // The short-circuit order matters: child holds a valid process id only after posix_spawn
    // returns 0. Anything but a normal exit with status 0 gives -1.0, which main drops.
    const bool ran = posix_spawn(&child, arguments[0], &streams, nullptr, arguments, environ) == 0 &&
                     waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&streams);
    return ran ? secondsSince(start) : -1.0;
}

} // namespace

int main(int argc, char** argv) {
    int repeats = 5;
    std::filesystem::path comrun = BENCH_COMRUN;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--repeats" && index + 1 < argc) {
            // atoi gives 0 for text that is no number, and the lower bound of 1 makes sure that at
            // least one round replaces the starting values below.
            repeats = std::max(1, std::atoi(argv[++index]));
        } else if (argument == "--comrun" && index + 1 < argc) {
            comrun = argv[++index];
        } else {
            std::puts("usage: bench_debugger [--repeats N] [--comrun PATH]\n"
                      "  Runs a statement-heavy program at full speed under the debugger and the\n"
                      "  same program the way comrun runs it, best of N (5) each, and prints the ratio.");
            return argument == "--help" ? 0 : 2;
        }
    }
    const marlune::compiler::CompileResult compiled = marlune::compiler::compileSource(busySource);
    if (compiled.exitCode != 0) {
        std::fprintf(stderr, "the benchmark program does not compile\n");
        return 1;
    }
    // mkdtemp overwrites the six X characters in place, so the string must be writable and holds
    // the real folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-lantern-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return 1;
    }
    const std::filesystem::path folder = pattern;
    // Both streams are temporaries, closed at the end of their statements, so the files are
    // complete before the first run opens them.
    std::ofstream(folder / "BUSY.PAS", std::ios::binary) << busySource;
    std::ofstream(folder / "BUSY.PAS.COM", std::ios::binary)
        .write(reinterpret_cast<const char*>(compiled.image.data()), static_cast<std::streamsize>(compiled.image.size()));

    // 1e30 stands for no time yet. If bestProcess still holds it after the rounds, the process
    // line is not printed.
    double bestComrun = 1e30;
    double bestDebugger = 1e30;
    double bestProcess = 1e30;
    std::uint64_t instructions = 0;
    for (int round = 0; round < repeats; ++round) {
        bestComrun = std::min(bestComrun, runUnderComrunWay(folder, compiled.image, instructions));
        bestDebugger = std::min(bestDebugger, runUnderDebugger(folder));
        if (std::filesystem::exists(comrun)) {
            const double seconds = runComrunProcess(comrun, folder / "BUSY.PAS.COM");
            if (seconds > 0) {
                bestProcess = std::min(bestProcess, seconds);
            }
        }
    }
    std::printf("program: 1.5 million statements in a loop, %.1f M instructions\n", instructions / 1e6);
    std::printf("comrun's way (in process):   %8.1f ms\n", bestComrun * 1e3);
    if (bestProcess < 1e30) {
        std::printf("comrun as a process:         %8.1f ms\n", bestProcess * 1e3);
    }
    std::printf("lantern, R, no checkpoint:   %8.1f ms\n", bestDebugger * 1e3);
    // Above 1 means the debugger is slower: 50 ms against 40 ms prints 1.250, just at the target.
    std::printf("ratio lantern / comrun's way: %.3f (target at most 1.25)\n", bestDebugger / bestComrun);
    // The error_code overload keeps a failed clean-up from throwing after the results are printed.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
