// Measures programs that print and use files: output.pas (100 000 WRITELN lines, redirected to a
// file) and files.pas (a text file of 1 040 000 bytes written and read back), compiled by forge,
// run start to finish by comrun and, with --dosbox, by DOSBox's normal and dynamic cores in the
// same run. Each is reported as a ratio to its target.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Compiles the two Pascal programs with forge into one temporary folder, times each image there
// under comrun and, on request, under DOSBox, and prints the times and their ratios. Before a
// timed run the file that proves the work is deleted, and afterwards checkWork compares its size,
// so a run that did nothing cannot count as fast. Results are matched by position in the programs
// table, both in main and in DosboxTimes. Failures of forge, comrun or checkWork are thrown to
// main, which removes the folder; a DOSBox that does not run gives an empty optional instead, and
// the comrun figures stand.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Program {
    const char* source;  // in BENCH_SOURCE_DIR
    const char* image;   // what forge writes
    const char* output;  // where its standard output is redirected
    const char* check;   // the file whose size proves the run did its work
    std::uintmax_t checkSize;
};

constexpr Program programs[] = {
    {"output.pas", "OUTPUT.COM", "OUT.TXT", "OUT.TXT", 100000u * 46u},
    {"files.pas", "FILES.COM", "LINES.TXT", "BENCH.TXT", 16000u * 65u},
};

// Runs `arguments` in `folder` with stdin from `input` and stdout to `output` (both files in the
// folder, or /dev/null), stderr to /dev/null; true when it exits 0.
bool spawn(const fs::path& folder, std::vector<std::string> arguments, const std::string& input,
           const std::string& output) {
    std::vector<char*> argv;
    // argv points into the strings of the by-value vector, so that vector must stay unchanged
    // until the child has started.
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const std::string in = input.empty() ? "/dev/null" : (folder / input).string();
    const std::string out = output.empty() ? "/dev/null" : (folder / output).string();
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_addopen(&streams, 0, in.c_str(), O_RDONLY, 0);
    // O_TRUNC empties an output file left by an earlier round, so old bytes cannot add to the new
    // size.
    posix_spawn_file_actions_addopen(&streams, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&streams, 2, "/dev/null", O_WRONLY, 0);
    const std::string previous = fs::current_path().string();
    // This changes the directory of the whole process, so it is put back below whether or not the
    // child succeeded.
    fs::current_path(folder); // comrun's drive C: is its current directory
    pid_t child = 0;
    int status = 0;
    // posix_spawn returns an error number rather than -1, so 0 is the success test. The && order
    // keeps waitpid from running without a child, and an end by signal counts as failure just as a
    // non-zero exit does.
    const bool ran = posix_spawn(&child, argv[0], &streams, nullptr, argv.data(), environ) == 0 &&
                     waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    fs::current_path(previous);
    posix_spawn_file_actions_destroy(&streams);
    return ran;
}

void checkWork(const fs::path& folder, const Program& program, const char* who) {
    std::error_code error;
    // The error_code overload turns a missing file into the message below instead of a filesystem
    // exception.
    const std::uintmax_t size = fs::file_size(folder / program.check, error);
    if (error || size != program.checkSize) {
        throw std::runtime_error(std::string(who) + " did not do the work of " + program.image + ": " +
                                 program.check + " has " + (error ? std::string("no size") : std::to_string(size)) +
                                 " bytes, not " + std::to_string(program.checkSize));
    }
}

// Best wall time of comrun running the program, start to finish.
double measureComrun(const fs::path& comrun, const fs::path& folder, const Program& program, int repeats) {
    // 1e30 stands for "no time yet"; main passes at least one repeat, so it is replaced before the
    // return.
    double best = 1e30;
    for (int round = 0; round < repeats; ++round) {
        fs::remove(folder / program.check);
        const auto start = Clock::now();
        if (!spawn(folder, {comrun.string(), program.image}, "", program.output)) {
            throw std::runtime_error(std::string("comrun ") + program.image + " failed");
        }
        // The clock is read before checkWork, which keeps the size check out of the measured time.
        best = std::min(best, secondsSince(start));
        checkWork(folder, program, "comrun");
    }
    return best;
}

// Wall time of one DOSBox run of `command` (a DOS command line) in `folder` as drive C:.
std::optional<double> runDosbox(const fs::path& folder, const std::string& command, const std::string& core,
                                const std::string& cycles) {
    const fs::path config = folder / "bench.conf";
    {
        // The inner block closes the stream, and so flushes the configuration, before DOSBox is
        // started to read it.
        std::ofstream out(config);
        // The final exit line ends DOSBox by itself; without it the timed call would not return.
        // The time therefore includes DOSBox's own start-up.
        out << "[sdl]\noutput=surface\n[cpu]\ncore=" << core << "\ncycles=" << cycles
            << "\n[mixer]\nnosound=true\n[autoexec]\nmount c \"" << folder.string() << "\"\nc:\n"
            << command << "\nexit\n";
    }
    const std::string shell = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy dosbox -conf '" + config.string() +
                              "' > '" + (folder / "dosbox.log").string() + "' 2>&1";
    const auto start = Clock::now();
    if (std::system(shell.c_str()) != 0) {
        return std::nullopt;
    }
    return secondsSince(start);
}

struct DosboxTimes {
    std::vector<double> seconds; // per program, start-up taken off, best over settings and rounds
};

std::optional<DosboxTimes> measureDosbox(const fs::path& folder, const std::string& core, int rounds) {
    DosboxTimes times;
    times.seconds.assign(std::size(programs), 1e30);
    for (const std::string cycles : {"max", "fixed 1000000"}) {
        // Start-up and run times are kept apart for each cycles setting, because a start-up time
        // may only be taken off runs made with the same setting.
        double empty = 1e30;
        std::vector<double> runs(std::size(programs), 1e30);
        for (int round = 0; round < rounds; ++round) {
            const auto started = runDosbox(folder, "EMPTY.COM", core, cycles);
            if (!started) {
                return std::nullopt;
            }
            empty = std::min(empty, *started);
            for (std::size_t index = 0; index < std::size(programs); ++index) {
                const Program& program = programs[index];
                fs::remove(folder / program.check);
                // The redirection is part of the DOS command line, so the output file is created
                // on drive C:, which is the folder checkWork looks in.
                const auto ran = runDosbox(folder, std::string(program.image) + " > " + program.output, core, cycles);
                if (!ran) {
                    return std::nullopt;
                }
                checkWork(folder, program, ("DOSBox core=" + core).c_str());
                runs[index] = std::min(runs[index], *ran);
            }
        }
        for (std::size_t index = 0; index < std::size(programs); ++index) {
            // The best start-up is taken off the best run: 2.50 s less 0.80 s leaves 1.70 s. The
            // floor of 1e-6 keeps noise on a very short run from giving zero or a negative time.
            const double net = std::max(runs[index] - empty, 1e-6);
            std::printf("  dosbox core=%s cycles=%s: %s %.2f s (start-up %.2f s) -> %.2f s\n", core.c_str(),
                        cycles.c_str(), programs[index].image, runs[index], empty, net);
            // The lower net time of the two cycles settings wins, so comrun is compared with
            // DOSBox at its better setting.
            times.seconds[index] = std::min(times.seconds[index], net);
        }
    }
    return times;
}

int usage() {
    std::puts("usage: bench_io [--dosbox] [--repeats N] [--comrun PATH] [--forge PATH]\n"
              "Compiles output.pas and files.pas with forge and times comrun on them (best of\n"
              "--repeats, default 5); --dosbox also times DOSBox's normal and dynamic cores on\n"
              "the same images (start-up taken off) and prints the ratios to the targets.");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool withDosbox = false;
    int repeats = 5;
    fs::path comrun = BENCH_BIN_DIR "/comrun";
    fs::path forge = BENCH_BIN_DIR "/forge";
    // An option that needs a value but stands last fails its index test and ends in usage().
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--dosbox") {
            withDosbox = true;
        } else if (argument == "--repeats" && index + 1 < argc) {
            // atoi gives 0 for text that is not a number, which max raises to one repeat.
            repeats = std::max(1, std::atoi(argv[++index]));
        } else if (argument == "--comrun" && index + 1 < argc) {
            comrun = argv[++index];
        } else if (argument == "--forge" && index + 1 < argc) {
            forge = argv[++index];
        } else {
            return usage();
        }
    }
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/marlune-bench-io-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("bench_io: mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;
    try {
        for (const Program& program : programs) {
            fs::copy_file(fs::path(BENCH_SOURCE_DIR) / program.source, folder / program.source);
            // forge is run with no arguments: the source goes in on standard input and the image
            // comes out on standard output.
            if (!spawn(folder, {forge.string()}, program.source, program.image)) {
                throw std::runtime_error(std::string("forge cannot compile ") + program.source);
            }
        }
        fs::copy_file(fs::path(BENCH_PROGRAM_DIR) / "EMPTY.COM", folder / "EMPTY.COM");
        std::vector<double> ours;
        for (const Program& program : programs) {
            ours.push_back(measureComrun(comrun, folder, program, repeats));
            std::printf("comrun %s: %.3f s (best of %d)\n", program.image, ours.back(), repeats);
        }
        if (withDosbox) {
            const auto normal = measureDosbox(folder, "normal", 2);
            const auto dynamic = measureDosbox(folder, "dynamic", 2);
            if (!normal || !dynamic) {
                std::puts("DOSBox did not run (is it installed?)");
            } else {
                for (std::size_t index = 0; index < std::size(programs); ++index) {
                    // Both ratios are DOSBox time over comrun time, so 3.0 s against 1.0 s prints
                    // x3.00 and a value above 1 means comrun is faster.
                    std::printf("%s: comrun %.3f s, DOSBox normal %.3f s (x%.2f, target 3), dynamic %.3f s "
                                "(x%.2f, target above 1)\n",
                                programs[index].image, ours[index], normal->seconds[index],
                                normal->seconds[index] / ours[index], dynamic->seconds[index],
                                dynamic->seconds[index] / ours[index]);
                }
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_io: %s\n", error.what());
        fs::remove_all(folder);
        return 1;
    }
    fs::remove_all(folder);
    return 0;
}
