// Hostile programs against comrun: each attack must end within its bound (exit code within a
// hang guard, peak memory, the hand-off record stored), and comrun's guards on the program
// file, the budget and the time limit hold.
#include "TestSupport.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>

namespace marlune::pc {
namespace {

using test::ChildOptions;
using test::ChildRun;
using test::runComrun;
using test::TemporaryFolder;

constexpr long peakLimitKiB = 64 * 1024;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool addressSanitizer = true;
#else
constexpr bool addressSanitizer = false;
#endif
#else
constexpr bool addressSanitizer = false;
#endif

// The peak memory an attack may reach: 64 MiB. Under the address sanitizer comrun's own
// shadow memory is far larger than that, so there the bound is 64 MiB above an idle run's
// peak, with the sanitizer's quarantine of freed memory kept small.
struct PeakBound {
    long limitKiB = peakLimitKiB;
    std::function<void()> inChild;
};

PeakBound peakBound(const std::filesystem::path& folder) {
    PeakBound bound;
    if constexpr (addressSanitizer) {
        bound.inChild = [] {
            const char* given = std::getenv("ASAN_OPTIONS");
            std::string options = given != nullptr ? std::string(given) + ":" : std::string();
            ::setenv("ASAN_OPTIONS", (options + "quarantine_size_mb=4").c_str(), 1);
        };
        ChildOptions idle;
        idle.inChild = bound.inChild;
        bound.limitKiB += runComrun(folder, {"--budget", "1000", "ATTACKS.COM", "j"}, idle).peakKiB;
    }
    return bound;
}

// A folder holding the attack program as ATTACKS.COM.
struct AttackFolder {
    AttackFolder() {
        std::filesystem::copy_file(std::string(PC_TEST_PROGRAMS) + "/attacks.com", folder.path() / "ATTACKS.COM");
    }
    std::filesystem::path path() const { return folder.path(); }
    TemporaryFolder folder;
};

TEST(HostileMemory, PrinterAndSpeakerFloodsStayBounded) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string expectedError;
    };
    const Case cases[] = {
        {"64 MiB to the printer, no --printer", {"ATTACKS.COM", "p"}, ""},
        {"4 Mi speaker changes with --speaker", {"--speaker", "sound.wav", "ATTACKS.COM", "s"}, "holds only the first part"},
    };
    for (const Case& test : cases) {
        AttackFolder folder;
        const PeakBound bound = peakBound(folder.path());
        ChildOptions options;
        options.inChild = bound.inChild;
        ChildRun run = runComrun(folder.path(), test.arguments, options);
        EXPECT_FALSE(run.timedOut) << test.what;
        EXPECT_EQ(run.exitCode, 0) << test.what << ": " << run.error;
        EXPECT_LT(run.peakKiB, bound.limitKiB) << test.what;
        if (!test.expectedError.empty()) {
            EXPECT_NE(run.error.find(test.expectedError), std::string::npos) << test.what << ": " << run.error;
        }
    }
    // Nothing the program printed is kept without --printer: no file appears either.
    AttackFolder quiet;
    ChildRun dropped = runComrun(quiet.path(), {"ATTACKS.COM", "q"});
    EXPECT_EQ(dropped.exitCode, 0) << dropped.error;
    for (const auto& entry : std::filesystem::directory_iterator(quiet.path())) {
        EXPECT_TRUE(entry.path().filename() == "ATTACKS.COM" || entry.is_directory()) << entry.path();
    }
}

TEST(HostileMemory, PrinterOutputIsWrittenThroughToTheFile) {
    AttackFolder folder;
    ChildRun run = runComrun(folder.path(), {"--printer", "printed.txt", "ATTACKS.COM", "q"});
    EXPECT_EQ(run.exitCode, 0) << run.error;
    EXPECT_EQ(std::filesystem::file_size(folder.path() / "printed.txt"), 16u * 0xFFFF);
    // A --printer file that cannot be opened is a command-line error before the run.
    ChildRun refused = runComrun(folder.path(), {"--printer", "no/such/folder/p.txt", "ATTACKS.COM", "q"});
    EXPECT_EQ(refused.exitCode, 120);
    EXPECT_NE(refused.error.find("cannot open no/such/folder/p.txt"), std::string::npos) << refused.error;
}

TEST(HostileMemory, TheSpeakerRecordingIsCappedInProcess) {
    TemporaryFolder folder;
    Machine machine(folder.path());
    ASSERT_EQ(machine.loadCom(test::testProgram("attacks"), {"s"}), "");
    RunResult result = machine.run();
    ASSERT_EQ(result.outcome, RunOutcome::exited) << result.message;
    EXPECT_TRUE(machine.speaker().recordingCut());
    EXPECT_EQ(machine.speaker().events().size(), Speaker::maximumEvents);
    // Equal consecutive states are one change: a speaker switched on twice is one event.
    Speaker speaker;
    speaker.writePort(0x61, 0x03, 0.0);
    speaker.writePort(0x61, 0x03, 0.1);
    speaker.writePort(0x61, 0x00, 0.2);
    EXPECT_EQ(speaker.events().size(), 2u);
    EXPECT_FALSE(speaker.recordingCut());
    speaker.writePort(0x61, 0x03, Speaker::maximumSeconds + 1);
    EXPECT_TRUE(speaker.recordingCut());
    EXPECT_EQ(speaker.events().size(), 2u);
}

TEST(HostileTime, TheBudgetCountsRepeatsServicesAndIdleTime) {
    // Each attack for ever under a budget: the run ends with `budget` after far fewer
    // instructions than the budget, because the work each one makes is charged.
    struct Case {
        const char* letter;
        std::uint64_t budget;
        std::uint64_t maximumInstructions;
    };
    const Case cases[] = {
        {"r", 1000000, 1000000 / 65534 * 5 + 20}, // REP MOVSB of 65535 bytes
        {"v", 100000, 40},                        // INT 10h 13h, 65535 characters a call
        {"h", 10000, 60},                          // each HLT charged as 10 ms of a first PC
    };
    for (const Case& test : cases) {
        TemporaryFolder folder;
        Machine machine(folder.path());
        // A clock that stands still at the tick count the machine started with: no timer
        // interrupts from the host's time, whose handler's instructions would count on a slow
        // or loaded machine.
        machine.setClock([&machine] {
            const std::uint32_t ticks = machine.memory().readWord(0x046C) |
                                        (static_cast<std::uint32_t>(machine.memory().readWord(0x046E)) << 16);
            return (ticks + 0.5) * 65536.0 / 1193182.0;
        });
        ASSERT_EQ(machine.loadCom(test::testProgram("attacks"), {test.letter}), "");
        RunResult result = machine.run(test.budget);
        EXPECT_EQ(result.outcome, RunOutcome::budget) << test.letter << ": " << result.message;
        EXPECT_LE(machine.instructionCount(), test.maximumInstructions) << test.letter;
        if (std::string(test.letter) != "h") { // the machine charges the idle time itself
            EXPECT_GE(machine.cpu().workCount(), test.budget) << test.letter;
        }
    }
}

TEST(HostileTime, BudgetedAttacksEndUnderComrun) {
    // The same attacks through comrun, with the host's real sleep for HLT: exit 124, well
    // within the hang guard.
    for (const char* letter : {"r", "v", "h"}) {
        AttackFolder folder;
        ChildOptions options;
        options.guardSeconds = 20;
        ChildRun run = runComrun(folder.path(), {"--budget", letter == std::string("r") ? "1000000" : "10000",
                                                 "ATTACKS.COM", letter}, options);
        EXPECT_FALSE(run.timedOut) << letter;
        EXPECT_EQ(run.exitCode, 124) << letter << ": " << run.error;
    }
}

TEST(HostileTime, TheTimeoutEndsLoopsAndBlockedReads) {
    struct Case {
        const char* letter;
        bool keepInputOpen;
    };
    for (const Case& test : {Case{"j", false}, Case{"i", true}}) {
        AttackFolder folder;
        ChildOptions options;
        options.keepInputOpen = test.keepInputOpen; // a pipe that never delivers nor ends
        options.guardSeconds = 20;
        ChildRun run = runComrun(folder.path(), {"--timeout", "0.3", "ATTACKS.COM", test.letter}, options);
        EXPECT_FALSE(run.timedOut) << test.letter;
        EXPECT_EQ(run.exitCode, 125) << test.letter << ": " << run.error;
        EXPECT_NE(run.error.find("time limit of 0.3 seconds"), std::string::npos) << run.error;
    }
    AttackFolder folder;
    for (const char* bad : {"0", "-1", "x", "nan", "1e99"}) {
        EXPECT_EQ(runComrun(folder.path(), {"--timeout", bad, "ATTACKS.COM", "j"}).exitCode, 120) << bad;
    }
}

TEST(HostileOutput, AClosedStdoutEndsTheRunWithTheRecordStored) {
    AttackFolder folder;
    ChildOptions options;
    options.closeOutput = true;
    options.guardSeconds = 20;
    ChildRun run = runComrun(folder.path(), {"ATTACKS.COM", "o"}, options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 126) << run.error;
    std::ifstream record(folder.path() / "marlune" / "handoff", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(record), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), 0xAB);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[1]), 0xCD);
}

TEST(HostileOutput, SigintWithoutATerminalEndsTheProgramWithItsFilesOnDisk) {
    TemporaryFolder folder;
    std::filesystem::copy_file(std::string(PC_TEST_PROGRAMS) + "/fileends.com", folder.path() / "ENDS.COM");
    ChildOptions options;
    options.signalAfterMs = 300; // fileends "b" writes its file, leaves it open and loops
    options.signalOnceExists = folder.path() / "ENDS.TXT";
    options.guardSeconds = 20;
    ChildRun run = runComrun(folder.path(), {"ENDS.COM", "b"}, options);
    EXPECT_EQ(run.exitCode, 130) << run.error;
    EXPECT_EQ(folder.read("ENDS.TXT"), std::string(100, 'x'));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "marlune" / "handoff"));
}

TEST(ComrunGuards, TheProgramFileMustBeARegularComFile) {
    AttackFolder folder;
    std::filesystem::copy_file(std::string(PC_TEST_PROGRAMS) + "/endings.com", folder.path() / "guess.pas");
    std::filesystem::copy_file(std::string(PC_TEST_PROGRAMS) + "/endings.com", folder.path() / "Mixed.CoM");
    ASSERT_EQ(::mkfifo((folder.path() / "FIFO.COM").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string error;
    };
    const Case cases[] = {
        {{"guess.pas", "x"}, 121, "guess.pas is not a .COM program: compile it with \"forge < guess.pas > guess.COM\""},
        {{"--force", "guess.pas", "x"}, 42, ""},
        {{"Mixed.CoM", "x"}, 42, ""},
        {{"FIFO.COM"}, 121, "FIFO.COM is not a regular file"},  // must not block on the FIFO
        {{"--force", "."}, 121, ". is not a regular file"},
    };
    for (const Case& test : cases) {
        ChildOptions options;
        options.guardSeconds = 20;
        ChildRun run = runComrun(folder.path(), test.arguments, options);
        EXPECT_FALSE(run.timedOut) << test.arguments[0];
        EXPECT_EQ(run.exitCode, test.exitCode) << test.arguments[0] << ": " << run.error;
        EXPECT_NE(run.error.find(test.error), std::string::npos) << run.error;
        if (test.exitCode == 121) {
            EXPECT_EQ(std::count(run.error.begin(), run.error.end(), '\n'), 1) << run.error; // one line
        }
    }
    ChildRun version = runComrun(folder.path(), {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("comrun (Marlune Pascal) ", 0), 0u) << version.out;
}

// comrun with stdin and stdout a terminal (a pseudo-terminal of 80x25); returns the exit code,
// or -1 when the hang guard had to kill it.
int runInTerminal(const std::filesystem::path& folder, const std::vector<std::string>& arguments, int guardSeconds) {
    int master = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) {
        ADD_FAILURE() << "forkpty failed";
        return -1;
    }
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(126);
        }
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        ::setenv("TERM", "xterm", 1);
        std::vector<std::string> copies = arguments;
        std::vector<char*> argv;
        std::string program = COMRUN_PATH;
        argv.push_back(program.data());
        for (std::string& argument : copies) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(guardSeconds);
    int status = 0;
    for (;;) {
        // Drain what comrun shows so that it never blocks on a full terminal.
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, 50) > 0) {
            char buffer[4096];
            if (::read(master, buffer, sizeof buffer) < 0) {
                fd.fd = -1;
            }
        }
        if (::waitpid(child, &status, WNOHANG) == child) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ::close(master);
            return -1;
        }
    }
    ::close(master);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(HostileKeyboard, SpoiledBufferPointersDoNotHoldTheRun) {
    // In a terminal comrun counts the Ctrl-C presses waiting in the BIOS buffer between slices;
    // with head and tail of different parity that walk never met its end.
    AttackFolder folder;
    EXPECT_EQ(runInTerminal(folder.path(), {"--budget", "1000000", "ATTACKS.COM", "k"}, 20), 124);
}

TEST(HostileTime, TheTimeoutEndsAWaitForAKeyInATerminal) {
    AttackFolder folder;
    EXPECT_EQ(runInTerminal(folder.path(), {"--timeout", "0.3", "ATTACKS.COM", "i"}, 20), 125);
}

TEST(HostileKeyboard, SpoiledBufferPointersCountAsEmptyAndAreReset) {
    struct Case {
        std::uint16_t start, end, head, tail;
    };
    const Case cases[] = {
        {0x1E, 0x3E, 0x20, 0x1F}, // different parity
        {0x1E, 0x3E, 0x40, 0x1E}, // head outside
        {0x3E, 0x1E, 0x20, 0x22}, // bounds reversed
        {0x1E, 0x1F, 0x1E, 0x1E}, // no room for a key word
        {0x1F, 0x3E, 0x21, 0x23}, // an odd-sized buffer
    };
    for (const Case& test : cases) {
        TemporaryFolder folder;
        Machine machine(folder.path());
        Memory& memory = machine.memory();
        memory.writeWord(bda::keyboardBufferStartCell, test.start);
        memory.writeWord(bda::keyboardBufferEndCell, test.end);
        memory.writeWord(bda::keyboardHead, test.head);
        memory.writeWord(bda::keyboardTail, test.tail);
        EXPECT_FALSE(machine.waitingKey().has_value()) << test.head << "," << test.tail;
        machine.pushKey(0x1E61); // the next key puts the standard buffer back
        EXPECT_EQ(machine.waitingKey(), std::optional<std::uint16_t>(0x1E61)) << test.head << "," << test.tail;
        EXPECT_EQ(memory.readWord(bda::keyboardBufferStartCell), bda::keyboardBufferStart);
    }
}

} // namespace
} // namespace marlune::pc
