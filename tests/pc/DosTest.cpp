// DOS and BIOS services run in-process: error numbers, handles, console input in its raw and
// keyboard forms, Ctrl-C through INT 23h, the keyboard buffer, vectors, time and the tick count.
#include "TestSupport.h"

#include "term/Keys.h"

namespace marlune::pc {
namespace {

using test::Registers;
using test::runSnippet;
using test::TemporaryFolder;

constexpr std::uint16_t nameOffset = 0x200;
const std::vector<std::uint8_t> int21 = {0xCD, 0x21};

Registers dosCall(Machine& machine, Registers in, const std::string& name = {}) {
    in.dx = in.dx == 0 && !name.empty() ? nameOffset : in.dx;
    return runSnippet(machine, int21, in, [&](Machine& target) {
        if (!name.empty()) {
            test::putString(target, nameOffset, name);
        }
    });
}

TEST(DosErrors, EachFailureGivesItsNumberWithCarrySet) {
    TemporaryFolder folder;
    folder.write("Sub/file.txt", "x");
    Machine machine(folder.path());
    struct Case {
        const char* what;
        Registers in;
        std::string name;
        std::uint16_t error;
    };
    const Case cases[] = {
        {"open a missing file", {.ax = 0x3D00}, "MISSING.TXT", 2},
        {"open in a missing folder", {.ax = 0x3D00}, "NODIR\\FILE.TXT", 3},
        {"open above the root", {.ax = 0x3D00}, "..\\FILE.TXT", 3},
        {"open a folder", {.ax = 0x3D00}, "SUB", 5},
        {"open with access code 3", {.ax = 0x3D03}, "SUB\\FILE.TXT", 12},
        {"create in a missing folder", {.ax = 0x3C00}, "NODIR\\NEW.TXT", 3},
        {"close a handle never opened", {.ax = 0x3E00, .bx = 9}, "", 6},
        {"read a handle out of range", {.ax = 0x3F00, .bx = 25, .cx = 1}, "", 6},
        {"write a closed handle", {.ax = 0x4000, .bx = 9, .cx = 1}, "", 6},
        {"seek with method 3", {.ax = 0x4203, .bx = 1}, "", 1},
        {"device information of a closed handle", {.ax = 0x4400, .bx = 30}, "", 6},
        {"delete a missing file", {.ax = 0x4100}, "MISSING.TXT", 2},
        {"an unknown function", {.ax = 0x9900}, "", 1},
    };
    for (const Case& test : cases) {
        Registers out = dosCall(machine, test.in, test.name);
        EXPECT_TRUE(out.carry) << test.what;
        EXPECT_EQ(out.ax, test.error) << test.what;
    }
}

TEST(DosErrors, TheTwentiethHandleIsTooMany) {
    TemporaryFolder folder;
    Machine machine(folder.path());
    // mov cx,20 / again: mov ax,3D00h / mov dx,200h / int 21h / jc done / loop again / done:
    const std::vector<std::uint8_t> code = {0xB9, 0x14, 0x00, 0xB8, 0x00, 0x3D, 0xBA, 0x00, 0x02,
                                            0xCD, 0x21, 0x72, 0x02, 0xE2, 0xF4};
    Registers out = runSnippet(machine, code, {}, [](Machine& target) { test::putString(target, nameOffset, "NUL"); });
    EXPECT_TRUE(out.carry);
    EXPECT_EQ(out.ax, 4);
    EXPECT_EQ(out.cx, 5); // handles 5 to 19 were given out
}

TEST(DosFiles, WriteSeekReadAndTruncate) {
    TemporaryFolder folder;
    Machine machine(folder.path());
    Registers created = dosCall(machine, {.ax = 0x3C00}, "OUT.TXT");
    ASSERT_FALSE(created.carry);
    ASSERT_EQ(created.ax, 5);
    // The machine starts each snippet afresh, so the whole sequence runs as one program:
    //   create OUT.TXT, write "hello", seek to 2, write 0 bytes (cut there), close.
    const std::vector<std::uint8_t> code = {
        0xB4, 0x3C, 0x31, 0xC9, 0xBA, 0x00, 0x02, 0xCD, 0x21, // mov ah,3Ch / xor cx,cx / mov dx,200h / int 21h
        0x89, 0xC3,                                           // mov bx,ax
        0xB4, 0x40, 0xB9, 0x05, 0x00, 0xBA, 0x10, 0x02, 0xCD, 0x21, // write 5 bytes from 210h
        0xB8, 0x00, 0x42, 0x31, 0xC9, 0xBA, 0x02, 0x00, 0xCD, 0x21, // seek to 2
        0xB4, 0x40, 0x31, 0xC9, 0xCD, 0x21,                   // write 0 bytes
        0xB4, 0x3E, 0xCD, 0x21,                               // close
    };
    Registers out = runSnippet(machine, code, {}, [](Machine& target) {
        test::putString(target, nameOffset, "out.txt");
        test::putString(target, 0x210, "hello");
    });
    EXPECT_FALSE(out.carry);
    EXPECT_EQ(folder.read("OUT.TXT"), "he");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "out.txt"));
}

TEST(DosConsole, RedirectedInputIsReadRawAndEndsWithZeroBytes) {
    TemporaryFolder folder;
    Machine machine(folder.path());
    // read(0, 210h, 10) three times, keeping the counts in SI, DI and BX.
    const std::vector<std::uint8_t> read = {0xB4, 0x3F, 0x31, 0xDB, 0xB9, 0x0A, 0x00, 0xBA, 0x10, 0x02, 0xCD, 0x21};
    std::vector<std::uint8_t> code = read;
    code.insert(code.end(), {0x89, 0xC6}); // mov si,ax
    code.insert(code.end(), read.begin(), read.end());
    code.insert(code.end(), {0x89, 0xC7}); // mov di,ax
    code.insert(code.end(), read.begin(), read.end());
    Registers out = runSnippet(machine, code, {}, [](Machine& target) { target.setInput("ab\r\ncd"); });
    EXPECT_EQ(out.si, 4);   // "ab\r\n": a read ends at a line feed
    EXPECT_EQ(out.di, 2);   // "cd"
    EXPECT_EQ(out.ax, 0);   // the end: 0 bytes, no error
    EXPECT_FALSE(out.carry);
    EXPECT_EQ(machine.memory().readByte(Memory::linear(pspSegment, 0x210)), 'c');
}

TEST(DosConsole, KeyboardLinesAreEditedAndEchoed) {
    TemporaryFolder folder;
    Machine machine(folder.path());
    ASSERT_EQ(machine.loadCom(test::testProgram("lineinput")), "");
    auto type = [&](const std::string& text) {
        for (char character : text) {
            machine.pushKey(term::characterKey(static_cast<std::uint8_t>(character)));
        }
    };
    type("ab");
    machine.pushKey(term::key::backspace);
    type("c1234");                            // room for 5 characters: the '4' is refused
    machine.pushKey(term::keyWord(0x3B, 0)); // F1 takes no part in a line
    machine.pushKey(term::key::enter);
    type("xyzwv");
    machine.pushKey(term::key::enter);
    RunResult result = machine.run(10'000'000);
    ASSERT_EQ(result.outcome, RunOutcome::exited) << result.message;
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(machine.capturedOutput(),
              "> ab\b \bc123\a\r" // function 0Ah echoes, and ends with CR alone
              "0005 0\r\n"
              "ac123\r\n"
              "xyzwv\r\n"       // handle 0: the line is read whole, echoed with CR LF
              "0004 0\r\n"      // "xyzw"
              "0003 0\r\n");    // "v", CR, LF
}

TEST(DosConsole, WaitingForKeysThatNeverComeStopsTheRun) {
    TemporaryFolder folder;
    Machine machine(folder.path());
    ASSERT_EQ(machine.loadCom(test::testProgram("lineinput")), "");
    RunResult result = machine.run(10'000'000);
    EXPECT_EQ(result.outcome, RunOutcome::inputExhausted);
    EXPECT_FALSE(result.message.empty());
    // Keys given later: the waiting call is made again and the program goes on.
    machine.pushKey(term::characterKey('q'));
    machine.pushKey(term::key::enter);
    machine.pushKey(term::characterKey('r'));
    machine.pushKey(term::key::enter);
    result = machine.run(10'000'000);
    ASSERT_EQ(result.outcome, RunOutcome::exited) << result.message;
    EXPECT_EQ(machine.capturedOutput(), "> q\r0001 0\r\nq\r\nr\r\n0003 0\r\n");
}

TEST(DosConsole, ExtendedKeysComeAsZeroThenTheScanCode) {
    TemporaryFolder folder;
    Machine machine(folder.path());
    // mov ah,8 / int 21h / mov bl,al / mov ah,8 / int 21h / mov bh,al / mov ah,0Bh / int 21h
    const std::vector<std::uint8_t> code = {0xB4, 0x08, 0xCD, 0x21, 0x88, 0xC3, 0xB4, 0x08, 0xCD, 0x21,
                                            0x88, 0xC7, 0xB4, 0x0B, 0xCD, 0x21};
    Registers out = runSnippet(machine, code, {}, [](Machine& target) {
        target.pushKey(0x3B00); // F1
        target.pushKey(term::characterKey('a'));
    });
    EXPECT_EQ(out.bx, 0x3B00); // BL = 0, BH = 3Bh
    EXPECT_EQ(out.ax & 0xFF, 0xFF); // 'a' still waits
}

TEST(DosConsole, CtrlCReachesInt23hAndTheCallIsMadeAgain) {
    TemporaryFolder folder;
    Machine machine(folder.path());
    ASSERT_EQ(machine.loadCom(test::testProgram("breaks")), "");
    // Keys come once it waits (a Ctrl-C typed earlier would break its first output).
    ASSERT_EQ(machine.run(10'000'000).outcome, RunOutcome::inputExhausted);
    machine.pushKey(term::ctrlKey('C'));
    machine.pushKey(term::characterKey('x'));
    RunResult result = machine.run(10'000'000);
    // It waits for a key with the default handler back in place; Ctrl-Break then ends it.
    ASSERT_EQ(result.outcome, RunOutcome::inputExhausted) << result.message;
    machine.pushKey(term::key::ctrlBreak);
    result = machine.run(10'000'000);
    ASSERT_EQ(result.outcome, RunOutcome::exited) << result.message;
    EXPECT_EQ(result.exitCode, Machine::breakExitCode); // the default handler ended it
    EXPECT_EQ(machine.capturedOutput(), "> ^C\r\n0078 0\r\n0001 0\r\n^C\r\n");
}

TEST(BiosKeyboard, CtrlBreakIsStoredAsZeroAndStatusDoesNotConsume) {
    TemporaryFolder folder;
    Machine machine(folder.path());
    // mov ah,1 / int 16h / mov bx,ax / mov ah,0 / int 16h / mov cx,ax / mov ah,1 / int 16h
    const std::vector<std::uint8_t> code = {0xB4, 0x01, 0xCD, 0x16, 0x89, 0xC3, 0xB4, 0x00, 0xCD, 0x16,
                                            0x89, 0xC1, 0xB4, 0x01, 0xCD, 0x16};
    Registers out = runSnippet(machine, code, {.bx = 0xFFFF}, [](Machine& target) {
        target.pushKey(term::key::ctrlBreak);
        target.pushKey(0x4800); // cursor up
    });
    EXPECT_EQ(out.bx, 0x0000); // the waiting key, not taken
    EXPECT_EQ(out.cx, 0x0000); // and then read
    EXPECT_EQ(out.ax, 0x4800); // the next one waits
    EXPECT_FALSE(out.zero);
}

TEST(BiosKeyboard, AFullBufferKeepsTheRestOfTheKeysForLater) {
    TemporaryFolder folder;
    Machine machine(folder.path());
    // Read 20 keys with INT 16h, summing their ASCII codes in DX.
    // mov cx,20 / xor dx,dx / again: mov ah,0 / int 16h / xor ah,ah / add dx,ax / loop again
    const std::vector<std::uint8_t> code = {0xB9, 0x14, 0x00, 0x31, 0xD2, 0xB4, 0x00, 0xCD, 0x16,
                                            0x30, 0xE4, 0x01, 0xC2, 0xE2, 0xF6};
    Registers out = runSnippet(machine, code, {}, [](Machine& target) {
        for (int index = 0; index < 20; ++index) {
            target.pushKey(term::characterKey('a'));
        }
    });
    EXPECT_EQ(out.dx, 20 * 'a');
}

TEST(BiosTime, TheTickCountFollowsTheClock) {
    TemporaryFolder folder;
    Machine machine(folder.path());
    double seconds = 3600.0;
    machine.setClock([&] { return seconds; });
    const std::vector<std::uint8_t> code = {0xB4, 0x00, 0xCD, 0x1A}; // mov ah,0 / int 1Ah
    Registers first = runSnippet(machine, code, {});
    std::uint32_t ticks = (static_cast<std::uint32_t>(first.cx) << 16) | first.dx;
    EXPECT_EQ(ticks, 65543u); // an hour of 18.2 ticks a second
    seconds += 10.0;
    Registers later = runSnippet(machine, code, {});
    std::uint32_t laterTicks = (static_cast<std::uint32_t>(later.cx) << 16) | later.dx;
    EXPECT_EQ(laterTicks - ticks, 182u);
    EXPECT_EQ(machine.memory().readWord(bda::tickCount), later.dx); // the BIOS data area agrees
}

TEST(BiosTime, TimerTicksReachTheDataAreaAndTheUserTickVector) {
    TemporaryFolder folder;
    Machine machine(folder.path());
    double seconds = 100.0;
    machine.setClock([&] { return seconds += 0.1; }); // the host's clock moves on between looks
    // Hook INT 1Ch with a handler that counts into [0300h], then wait until it has run twice
    // and the tick count in the BIOS data area has moved.
    //   mov ax,251Ch / mov dx,handler / int 21h
    //   mov ax,40h / mov es,ax / mov si,[es:6Ch]
    //   wait: cmp word [0300h],2 / jb wait / cmp si,[es:6Ch] / je wait
    //   mov bx,[0300h] / int 20h        (the snippet adds the INT 20h)
    //   handler: inc word [cs:0300h] / iret
    const std::vector<std::uint8_t> code = {
        0xB8, 0x1C, 0x25, 0xBA, 0x26, 0x01, 0xCD, 0x21,             // 0100
        0xB8, 0x40, 0x00, 0x8E, 0xC0, 0x26, 0x8B, 0x36, 0x6C, 0x00, // 0108
        0x83, 0x3E, 0x00, 0x03, 0x02, 0x72, 0xF9,                   // 0112 wait
        0x26, 0x3B, 0x36, 0x6C, 0x00, 0x74, 0xF2,                   // 0119
        0x8B, 0x1E, 0x00, 0x03,                                     // 0120
        0xEB, 0x06,                                                 // 0124: jmp to the INT 20h
        0x2E, 0xFF, 0x06, 0x00, 0x03, 0xCF,                         // 0126 handler
    };
    Registers out = runSnippet(machine, code, {});
    EXPECT_GE(out.bx, 2);
}

TEST(DosVectors, SetAndGetVectorUseTheTable) {
    TemporaryFolder folder;
    Machine machine(folder.path());
    // mov ax,2560h / mov dx,1234h / int 21h / mov ax,3560h / int 21h / mov cx,es
    const std::vector<std::uint8_t> code = {0xB8, 0x60, 0x25, 0xBA, 0x34, 0x12, 0xCD, 0x21,
                                            0xB8, 0x60, 0x35, 0xCD, 0x21, 0x8C, 0xC1};
    Registers out = runSnippet(machine, code, {});
    EXPECT_EQ(out.bx, 0x1234);
    EXPECT_EQ(out.cx, pspSegment);
    EXPECT_EQ(machine.memory().readWord(0x60 * 4), 0x1234);
    EXPECT_EQ(machine.memory().readWord(0x60 * 4 + 2), pspSegment);
}

TEST(DosPrinter, PrinterOutputIsKeptApartFromTheConsole) {
    TemporaryFolder folder;
    Machine machine(folder.path());
    // write(4, 210h, 3)
    const std::vector<std::uint8_t> code = {0xB4, 0x40, 0xBB, 0x04, 0x00, 0xB9, 0x03, 0x00, 0xBA, 0x10, 0x02, 0xCD, 0x21};
    Registers out = runSnippet(machine, code, {}, [](Machine& target) { test::putString(target, 0x210, "abc"); });
    EXPECT_EQ(out.ax, 3);
    EXPECT_EQ(machine.printerOutput(), "abc");
    EXPECT_EQ(machine.capturedOutput(), "");
}

TEST(DosFiles, WhatAProgramWroteIsOnDiskHoweverItEnds) {
    // fileends.com writes 100 bytes one by one to ENDS.TXT, leaves it open and ends as told.
    struct Case {
        const char* ending;
        RunOutcome outcome;
        int exitCode;
    };
    const Case cases[] = {
        {"n", RunOutcome::exited, 0},       {"e", RunOutcome::exited, 5},  {"b", RunOutcome::budget, 0},
        {"f", RunOutcome::fault, 0},        {"h", RunOutcome::fault, 0},   {"c", RunOutcome::exited, Machine::breakExitCode},
    };
    for (const Case& test : cases) {
        TemporaryFolder folder;
        Machine machine(folder.path());
        machine.setIdleWait(IdleWait::none);
        ASSERT_EQ(machine.loadCom(test::testProgram("fileends"), {test.ending}), "");
        machine.setInput("\x03");
        RunResult result = machine.run(100000);
        EXPECT_EQ(result.outcome, test.outcome) << test.ending << ": " << result.message;
        EXPECT_EQ(result.exitCode, test.exitCode) << test.ending;
        // The machine still runs (the budget case could go on): the bytes are on disk already.
        EXPECT_EQ(folder.read("ENDS.TXT"), std::string(100, 'x')) << test.ending;
    }
}

TEST(DosFiles, AFullDiskFailsAWriteOrTheClose) {
    // The host refuses to make FULL.TXT longer than a limit (a file size limit, as a full disk
    // would). diskfull.com writes up to 40000 bytes one by one, stops at the first write that
    // writes nothing, and closes: the program must learn of the failure at a write or at the
    // latest at the close, and the file holds exactly what the host took.
    for (rlim_t limit : {rlim_t{100}, rlim_t{20000}, rlim_t{39000}}) {
        TemporaryFolder folder;
        std::filesystem::copy_file(std::string(PC_TEST_PROGRAMS) + "/diskfull.com", folder.path() / "DISKFULL.COM");
        test::ChildOptions options;
        options.inChild = [limit] {
            rlimit fileSize{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &fileSize);
            std::signal(SIGXFSZ, SIG_IGN);
        };
        test::ChildRun run = test::runComrun(folder.path(), {"DISKFULL.COM"}, options);
        ASSERT_EQ(run.exitCode, 0) << run.error;
        EXPECT_EQ(std::filesystem::file_size(folder.path() / "FULL.TXT"), limit);
        // "NNNN C" twice: the bytes written before a write wrote nothing, then the close.
        ASSERT_EQ(run.out.size(), 16u) << run.out;
        const unsigned reported = static_cast<unsigned>(std::stoul(run.out.substr(0, 4), nullptr, 16));
        const bool closeFailed = run.out.substr(13, 1) == "1";
        EXPECT_GE(reported, limit);
        EXPECT_TRUE(reported < 40000 || closeFailed) << "limit " << limit << ": " << run.out;
        if (closeFailed) {
            EXPECT_EQ(run.out.substr(8, 4), "0005") << run.out;
        }
        // DOS itself would have refused the write: a close that fails instead is easily left
        // unchecked (a compiled program's CLOSE does not look), so comrun says it too. A write
        // that wrote nothing was the program's to report.
        EXPECT_EQ(run.error.find("could not be written (disk full?)") != std::string::npos, closeFailed)
            << "limit " << limit << ": " << run.error;
    }
    // A program that ends with the file still open learns nothing: comrun says it on stderr.
    // The limit's signal is left as it comes (it would kill the process): comrun ignores it.
    TemporaryFolder folder;
    std::filesystem::copy_file(std::string(PC_TEST_PROGRAMS) + "/fileends.com", folder.path() / "ENDS.COM");
    test::ChildOptions options;
    options.inChild = [] {
        rlimit fileSize{50, 50};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        std::signal(SIGXFSZ, SIG_DFL);
    };
    test::ChildRun run = test::runComrun(folder.path(), {"ENDS.COM", "n"}, options);
    EXPECT_EQ(run.exitCode, 0) << run.error;
    EXPECT_NE(run.error.find("could not be written (disk full?)"), std::string::npos) << run.error;
    EXPECT_EQ(std::filesystem::file_size(folder.path() / "ENDS.TXT"), 50u);
}

} // namespace
} // namespace marlune::pc
