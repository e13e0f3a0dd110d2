// The line profiler's overhead: BUSY.COM (nothing but the shortest statements) and PRIMES.COM
// (a sieve: ordinary short statements) under plain comrun and under comrun --profile, start to
// finish, in alternating rounds; the ratio of the best times against the target of 1.3.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs two images under comrun with and without --profile and prints the ratio of the best
// processor times, the medians and the added cost per statement. main alternates the two kinds of
// run through timeComrun, then divides the added time by the statement count that
// countedStatements reads from the profile left in the temporary folder. A failed run drops that
// program's report and makes the exit code 1. A ratio above this target is only printed and does
// not change the exit code.
constexpr double target = 1.3;

// Runs comrun with `arguments` in `folder` (standard streams on /dev/null); the processor time
// it took in seconds (user and system: steadier than the time on the clock on a shared machine),
// or nothing when it fails.
std::optional<double> timeComrun(const std::string& comrun,
                                 const std::vector<std::string>& arguments,
                                 const std::filesystem::path& folder) {
    std::vector<char*> argv;
    // The command is copied into strings of its own because argv needs writable pointers; the
    // vector must not grow once they are taken.
    std::vector<std::string> all{comrun};
    all.insert(all.end(), arguments.begin(), arguments.end());
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_addopen(&streams, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&streams, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&streams, 2, "/dev/null", O_WRONLY, 0);
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    pid_t child = 0;
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, so earlier rounds do not add to the figure.
    const bool ran = posix_spawn(&child, argv[0], &streams, nullptr, argv.data(), environ) == 0 &&
                     wait4(child, &status, 0, &usage) == child && WIFEXITED(status) &&
                     WEXITSTATUS(status) == 0;
    // A timeval of 1 s and 250000 microseconds becomes 1.25.
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + 1e-6 * static_cast<double>(time.tv_usec);
    };
    const double taken = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    std::filesystem::current_path(here);
    posix_spawn_file_actions_destroy(&streams);
    if (!ran)
        return std::nullopt;
    return taken;
}

// Sorts its own copy, so the caller's order is kept. An even count gives the upper middle value:
// of four values, index 2. The list must not be empty, which main ensures by skipping incomplete
// programs.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The statements the profile counted (the sum of its count column, less the start-up row's 1).
unsigned long long countedStatements(const std::filesystem::path& profile) {
    std::ifstream in(profile);
    std::string line;
    unsigned long long sum = 0;
    // Lines ahead of the column header are skipped, whatever they hold.
    bool rows = false;
    while (std::getline(in, line)) {
        if (line == "line,count,instructions") {
            rows = true;
            continue;
        }
        if (!rows || line.rfind("0,", 0) == 0)
            continue;
        std::istringstream fields(line);
        std::string number, count;
        std::getline(fields, number, ',');
        std::getline(fields, count, ',');
        // Only the second field is added: the row "12,340,900" adds 340.
        sum += std::strtoull(count.c_str(), nullptr, 10);
    }
    return sum;
}

} // namespace

int main(int argc, char** argv) {
    std::string comrun = BENCH_COMRUN;
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--comrun" && i + 1 < argc) {
            comrun = argv[++i];
        } else if (argument == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::puts(
                "usage: bench_profile [--comrun PATH] [--rounds N]\n"
                "  Runs BUSY.COM and PRIMES.COM under comrun and under comrun --profile in N\n"
                "  alternating rounds (default 7) and compares the best processor times with\n"
                "  the target ratio 1.3.");
            // Asking for help is a success; an unknown option or one without its value exits with
            // 2.
            return argument == "--help" ? 0 : 2;
        }
    }
    char pattern[] = "/tmp/bench-profile-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::fprintf(stderr, "bench_profile: cannot make a temporary folder\n");
        return 1;
    }
    const std::filesystem::path folder = pattern;
    int failures = 0;
    for (const char* name : {"BUSY.COM", "PRIMES.COM"}) {
        std::filesystem::copy_file(std::filesystem::path(BENCH_PROGRAM_DIR) / name, folder / name);
        std::vector<double> plain, profiled;
        // Plain and profiled runs take turns so that a slow change in the machine's load falls on
        // both sides alike.
        for (int round = 0; round < rounds; ++round) {
            const auto without = timeComrun(comrun, {name}, folder);
            // The relative profile name lands in the temporary folder, because timeComrun makes
            // that the current directory before it starts the child.
            const auto with = timeComrun(comrun, {"--profile", "profile.csv", name}, folder);
            if (!without || !with) {
                std::fprintf(stderr, "bench_profile: %s failed on %s\n", comrun.c_str(), name);
                ++failures;
                break;
            }
            plain.push_back(*without);
            profiled.push_back(*with);
        }
        // A broken-off series has fewer entries than rounds and gets no figures, but the next
        // program is still measured.
        if (plain.empty() || static_cast<int>(plain.size()) < rounds)
            continue;
        const unsigned long long statements = countedStatements(folder / "profile.csv");
        const double bestPlain = *std::min_element(plain.begin(), plain.end());
        const double bestProfiled = *std::min_element(profiled.begin(), profiled.end());
        std::printf("%s, %llu statements, best of %d (processor time): plain %.3f s, --profile "
                    "%.3f s: ratio %.2f "
                    "(target %.1f)\n",
                    name, statements, rounds, bestPlain, bestProfiled, bestProfiled / bestPlain,
                    target);
        // The cost per statement uses the best times, not the medians: 0.5 s added over 100000000
        // statements is 5 ns. A count of zero prints 0.0 instead of dividing by it.
        std::printf(
            "  medians: plain %.3f s, --profile %.3f s: ratio %.2f; %.1f ns added per statement\n",
            median(plain), median(profiled), median(profiled) / median(plain),
            statements == 0 ? 0.0
                            : 1e9 * (bestProfiled - bestPlain) / static_cast<double>(statements));
    }
    std::filesystem::remove_all(folder);
    return failures == 0 ? 0 : 1;
}
