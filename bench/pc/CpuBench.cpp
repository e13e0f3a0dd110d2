// Measures the 8086 core: instructions per second on a CPU-bound .COM, the cost of a host trap
// round trip, and, on request, the same .COM under DOSBox (normal and dynamic cores) and the
// start-to-finish time of an empty program under comrun, each reported as a ratio to its target.
#include "pc/Cpu.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace marlune::pc;
using Clock = std::chrono::steady_clock;

// Runs a CPU-bound .COM on the emulated 8086 and turns instruction counts and wall time into
// rates, then times a hand-assembled loop of far calls with and without a host trap to isolate the
// cost of the trap. On request it runs the same .COM under DOSBox, and it times an empty program
// under comrun if that exists. Each core measurement builds its own Cpu, so no machine state
// passes between them; main combines the returned figures into ratios. A failed core measurement
// throws and ends the benchmark, while DOSBox and comrun report failure through an empty optional
// and only lose their lines.
constexpr std::uint16_t pspSegment = 0x1000;
// Comes to 1,020,240,003 instructions. Only the DOSBox rate depends on it, since DOSBox is timed
// from outside; the core counts its own. It must follow any change to the loop program.
constexpr std::uint64_t loopInstructions = 1 + 60000ull * (4 + 17 * 1000) + 2; // see cpuloop.asm

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::uint8_t> readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    // The stream-buffer iterators copy raw bytes without skipping white space, which formatted
    // reading would do to a binary image.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A bare machine for a .COM that only computes and ends through INT 20h or INT 21h/4Ch.
void loadCom(Cpu &cpu, const std::vector<std::uint8_t> &image) {
    // Each round starts from cleared memory and a reset processor, so nothing the previous run
    // wrote can affect the next.
    cpu.memory().clear();
    cpu.reset();
    // A .COM is loaded at offset 100h of its segment, after the 256 bytes of the PSP, and starts
    // there with all segment registers equal. With segment 1000h that is linear address 10100h.
    cpu.memory().load(Memory::linear(pspSegment, 0x0100), image);
    for (Segment s : {Segment::ds, Segment::es, Segment::ss})
        cpu.setSegment(s, pspSegment);
    cpu.jump(pspSegment, 0x0100);
    // DOS starts a .COM with a zero word on top of its stack; SP points at that word here.
    cpu.setSp(0xFFFE);
    cpu.memory().writeWord(pspSegment, 0xFFFE, 0);
    // Two stubs of three bytes each, at F000:0000 and F000:0003, which the vectors below point to.
    // The second byte of each is the number its handler is registered under with setTrap.
    const std::vector<std::uint8_t> stubs{0xF1, 0x20, 0xCF, 0xF1, 0x21, 0xCF};
    cpu.memory().load(Memory::linear(0xF000, 0), stubs);
    // A vector takes four bytes at number x 4, offset word first and segment word second, so INT
    // 20h has its entry at 0080h and INT 21h at 0084h.
    cpu.memory().writeWord(0x20 * 4, 0x0000);
    cpu.memory().writeWord(0x20 * 4 + 2, 0xF000);
    cpu.memory().writeWord(0x21 * 4, 0x0003);
    cpu.memory().writeWord(0x21 * 4 + 2, 0xF000);
    cpu.setTrap(0x20, [](Cpu &c) { c.requestStop(StopReason::programEnd); });
    cpu.setTrap(0x21, [](Cpu &c) {
        // Function 4Ch is the only one handled; for any other value in AH the handler does
        // nothing.
        if (c.ah() == 0x4C)
            c.requestStop(StopReason::programEnd);
    });
}

double measureCore(const std::vector<std::uint8_t> &image, int repeats, std::uint64_t &instructions) {
    Cpu cpu;
    double best = 1e30;
    for (int round = 0; round < repeats; ++round) {
        // Loading happens before the clock starts, so the time covers execution alone.
        loadCom(cpu, image);
        // The count is taken as a difference, so the result holds whether or not the reset in
        // loadCom sets the counter back to zero.
        const std::uint64_t before = cpu.instructionCount();
        const auto start = Clock::now();
        // The largest 64-bit budget is in effect no limit, so the run should end through one of
        // the traps set in loadCom. Any other reason throws, since its time would not belong to a
        // complete run.
        const StopReason reason = cpu.run(~std::uint64_t{0});
        const double seconds = secondsSince(start);
        if (reason != StopReason::programEnd)
            throw std::runtime_error(std::string("benchmark program stopped: ") + stopReasonName(reason));
        instructions = cpu.instructionCount() - before;
        best = std::min(best, seconds);
    }
    return best;
}

// The best rate over nine consecutive windows of 150 million instructions of the loop: the rate
// when the shared machine happens to be quiet.
double measureBestWindow(const std::vector<std::uint8_t> &image) {
    // The windows continue one run, as the program is loaded just once. With about 1,020 million
    // instructions in the loop, six windows of 150 million fit; the seventh reaches the end of the
    // program and is dropped, because its time covers less than a full window. The result is 0 if
    // not even one window fits.
    constexpr std::uint64_t window = 150'000'000;
    Cpu cpu;
    loadCom(cpu, image);
    double best = 0;
    for (int round = 0; round < 9; ++round) {
        const auto start = Clock::now();
        if (cpu.run(window) != StopReason::budgetExhausted)
            break;
        best = std::max(best, static_cast<double>(window) / secondsSince(start));
    }
    return best;
}

// Seconds per iteration of: CALL FAR F000:offset; LOOP (200 x 50000 iterations).
double measureFarCalls(std::uint16_t stubOffset, bool nested) {
    Cpu cpu;
    // The outer jump goes back 13 bytes, to MOV CX, so the inner count is reloaded on each of the
    // 200 passes; LOOP goes back 7 bytes, to the call alone. Inserting or removing an instruction
    // means recomputing both displacements. The final byte halts the processor, which is the end
    // the check after the run expects.
    const std::vector<std::uint8_t> code{
        0xBD, 0xC8, 0x00,                                                       // MOV BP,200
        0xB9, 0x50, 0xC3,                                                       // MOV CX,50000
        0x9A, static_cast<std::uint8_t>(stubOffset), static_cast<std::uint8_t>(stubOffset >> 8), 0x00, 0xF0,
        0xE2, 0xF9,                                                             // LOOP to the call
        0x4D, 0x75, 0xF3,                                                       // DEC BP; JNZ
        0xF4,
    };
    cpu.memory().load(Memory::linear(pspSegment, 0x0100), code);
    const std::vector<std::uint8_t> stubs{0xF1, 0x05, 0xCB, 0xCB}; // trap stub at 0, plain RETF at 3
    cpu.memory().load(Memory::linear(0xF000, 0x0000), stubs);
    // Target of the nested call made by the trap handler. Offset 0200h lies well past the few
    // bytes of loop code at 0100h.
    cpu.memory().load(Memory::linear(pspSegment, 0x0200), std::vector<std::uint8_t>{0xCB});
    std::uint64_t calls = 0;
    cpu.setTrap(5, [&calls, nested](Cpu &c) {
        ++calls;
        if (nested)
            c.callFar(pspSegment, 0x0200, 100);
    });
    cpu.jump(pspSegment, 0x0100);
    // The stack gets a segment of its own, so pushed return addresses cannot overwrite the loop.
    cpu.setSegment(Segment::ss, 0x2000);
    cpu.setSp(0xFFFE);
    const auto start = Clock::now();
    if (cpu.run(~std::uint64_t{0}) != StopReason::halted)
        throw std::runtime_error("trap benchmark did not finish");
    // Ten million calls share the time. MOV CX, DEC and JNZ run once per 50,000 calls, so they
    // hardly show in the result.
    return secondsSince(start) / (200.0 * 50000.0);
}

// Wall time of one DOSBox run of `program` with the given core and cycles setting.
std::optional<double> runDosbox(const std::filesystem::path &folder, const std::string &program,
                                const std::string &core, const std::string &cycles) {
    const std::filesystem::path config = folder / "bench.conf";
    {
        // The inner block closes the stream, so the configuration is on disk before DOSBox reads
        // it. Its autoexec section mounts the folder as C:, runs the program and exits, which lets
        // the command return without a key press.
        std::ofstream out(config);
        out << "[sdl]\noutput=surface\n[cpu]\ncore=" << core << "\ncycles=" << cycles
            << "\n[mixer]\nnosound=true\n[autoexec]\nmount c \"" << folder.string() << "\"\nc:\n"
            << program << "\nexit\n";
    }
    const std::string command = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy dosbox -conf '" + config.string() +
                                "' > '" + (folder / "dosbox.log").string() + "' 2>&1";
    // The time includes the shell and the start-up of DOSBox; measureDosbox subtracts these by
    // timing an empty program the same way.
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0)
        return std::nullopt;
    return secondsSince(start);
}

// Best instructions per second of DOSBox on the loop, its start-up (the empty program) taken off.
std::optional<double> measureDosbox(const std::filesystem::path &programs, const std::string &core) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "marlune-bench-dosbox";
    std::filesystem::create_directories(folder);
    // Overwriting lets the copy succeed when an earlier run left its files in this fixed folder.
    for (const char *name : {"CPULOOP.COM", "EMPTY.COM"})
        std::filesystem::copy_file(programs / name, folder / name, std::filesystem::copy_options::overwrite_existing);
    double bestRate = 0;
    // Both settings are tried and the faster one counts, so the core is compared with DOSBox at
    // its best.
    for (const std::string cycles : {"max", "fixed 1000000"}) {
        double empty = 1e30, loop = 1e30;
        for (int round = 0; round < 2; ++round) {
            const auto e = runDosbox(folder, "EMPTY.COM", core, cycles);
            const auto l = runDosbox(folder, "CPULOOP.COM", core, cycles);
            if (!e || !l)
                return std::nullopt;
            // The two minima are taken separately and may come from different rounds.
            empty = std::min(empty, *e);
            loop = std::min(loop, *l);
        }
        // Example: 6.0 s for the loop and 0.9 s for the empty program leave 5.1 s, about 200
        // million instructions per second. The floor of a microsecond keeps the divisor positive
        // if noise makes the empty run the slower one.
        const double rate = static_cast<double>(loopInstructions) / std::max(loop - empty, 1e-6);
        std::printf("  dosbox core=%s cycles=%s: %.2f s (start-up %.2f s) -> %.0f M instructions/s\n", core.c_str(),
                    cycles.c_str(), loop, empty, rate / 1e6);
        bestRate = std::max(bestRate, rate);
    }
    std::filesystem::remove_all(folder);
    return bestRate;
}

// comrun started directly (no shell in between) with its standard streams on /dev/null, waited
// for; the best of 20.
std::optional<double> measureComrun(const std::filesystem::path &comrun, const std::filesystem::path &program) {
    if (!std::filesystem::exists(comrun))
        return std::nullopt;
    std::string comrunPath = comrun.string();
    std::string programPath = program.string();
    char *const arguments[] = {comrunPath.data(), programPath.data(), nullptr};
    posix_spawn_file_actions_t streams;
    // The actions are prepared once and used for all rounds; the files are opened in each child,
    // not in this process.
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_addopen(&streams, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&streams, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&streams, 2, "/dev/null", O_WRONLY, 0);
    double best = 1e30;
    bool failed = false;
    for (int round = 0; round < 20 && !failed; ++round) {
        const auto start = Clock::now();
        pid_t child = 0;
        int status = 0;
        // waitpid is reached only after a successful spawn, when child is valid. One bad run
        // discards the whole measurement, and leaving by break still passes the destroy call
        // below.
        if (posix_spawn(&child, arguments[0], &streams, nullptr, arguments, environ) != 0 ||
            waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            failed = true;
            break;
        }
        best = std::min(best, secondsSince(start));
    }
    posix_spawn_file_actions_destroy(&streams);
    if (failed)
        return std::nullopt;
    return best;
}

void usage() {
    std::puts("usage: bench_cpu [--dosbox] [--comrun PATH] [--repeats N]\n"
              "  Runs CPULOOP.COM on the 8086 core and reports instructions per second and the\n"
              "  host trap round trip. --dosbox also runs it under DOSBox (normal and dynamic\n"
              "  cores) and prints the ratios; --comrun times an empty program under comrun\n"
              "  (default: comrun beside this program, when it exists).");
}

} // namespace

int main(int argc, char **argv) {
    bool withDosbox = false;
    std::filesystem::path comrun = BENCH_COMRUN;
    int repeats = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--dosbox") {
            withDosbox = true;
        } else if (argument == "--comrun" && i + 1 < argc) {
            comrun = argv[++i];
        } else if (argument == "--repeats" && i + 1 < argc) {
            // Text that is no number counts as 0 and is raised to 1, so measureCore runs at least
            // once and sets both the time and the instruction count.
            repeats = std::max(1, std::atoi(argv[++i]));
        } else {
            // An option that needs a value but comes last also ends up here, and exits with 2 like
            // an unknown one.
            usage();
            return argument == "--help" ? 0 : 2;
        }
    }
    try {
        const std::filesystem::path programs = BENCH_PROGRAM_DIR;
        const auto image = readFile(programs / "CPULOOP.COM");
        std::uint64_t instructions = 0;
        const double seconds = measureCore(image, repeats, instructions);
        const double rate = static_cast<double>(instructions) / seconds;
        std::printf("core: %llu instructions in %.3f s -> %.0f M instructions/s\n",
                    static_cast<unsigned long long>(instructions), seconds, rate / 1e6);
        const double bestWindow = measureBestWindow(image);
        std::printf("core, best 150 M-instruction window: %.0f M instructions/s\n", bestWindow / 1e6);

        // The same loop with a plain RETF as target is the baseline. With 10 ns plain and 35 ns
        // trapped, the round trip is 25 ns and the printed ratio 50 / 25 = 2.00, so above 1 beats
        // the target. The tiny floor in the division guards against a difference of zero or less.
        const double plain = measureFarCalls(3, false);
        const double trapped = measureFarCalls(0, false);
        const double nested = measureFarCalls(0, true);
        std::printf("far call + RETF + LOOP: %.1f ns; with a host trap: %.1f ns (trap round trip %.1f ns, "
                    "target 50 ns: ratio %.2f)\n",
                    plain * 1e9, trapped * 1e9, (trapped - plain) * 1e9, 50e-9 / std::max(trapped - plain, 1e-12));
        std::printf("trap whose handler far-calls a RETF in emulated code: %.1f ns per trap\n", nested * 1e9);

        if (withDosbox) {
            // Each call starts DOSBox up to eight times: two cycle settings, two rounds, two
            // programs.
            const auto normal = measureDosbox(programs, "normal");
            const auto dynamic = measureDosbox(programs, "dynamic");
            // Each optional is tested before it is read, so one core's ratio is still printed when
            // the other core failed.
            if (normal)
                std::printf("ratio to DOSBox normal core: %.2f (target 3; best window %.2f)\n", rate / *normal,
                            bestWindow / *normal);
            if (dynamic)
                std::printf("ratio to DOSBox dynamic core: %.2f (target above 1; best window %.2f)\n",
                            rate / *dynamic, bestWindow / *dynamic);
            if (!normal || !dynamic)
                std::puts("DOSBox did not run (is it installed?)");
        }
        // The ratio is target over measured time, so larger is better: 4 ms gives 1.25.
        if (const auto empty = measureComrun(comrun, programs / "EMPTY.COM"))
            std::printf("comrun EMPTY.COM start to finish: %.2f ms (target 5 ms: ratio %.2f)\n", *empty * 1e3,
                        5e-3 / *empty);
        else
            std::printf("comrun not found at %s: empty-program time not measured\n", comrun.string().c_str());
    } catch (const std::exception &error) {
        // Errors thrown while reading the program or measuring the core arrive here and turn into
        // exit code 1.
        std::fprintf(stderr, "bench_cpu: %s\n", error.what());
        return 1;
    }
    return 0;
}
