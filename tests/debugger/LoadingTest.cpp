// Start-up: the banner, every load failure with its message and exit code, files that are not
// program images, the name as typed, and sources longer than the old limits.
#include "DebugRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

namespace marlune::debugger::test {
namespace {

namespace key = term::key;

const std::string shortProgram = sourceLines({"PROGRAM Short;", "VAR n: INTEGER;", "BEGIN", "  n := 1;", "  WRITELN(n)", "END."});

// A disk that fails the read of the program: DOS's INT 21h is wrapped by a handler that makes
// the read of 24001 bytes (the debugger's read of an image) fail with "access denied" and hands
// every other call on to DOS.
void failTheProgramsRead(pc::Machine& machine) {
    pc::Memory& memory = machine.memory();
    const std::uint16_t dosOffset = memory.readWord(0x21 * 4);
    const std::uint16_t dosSegment = memory.readWord(0x21 * 4 + 2);
    machine.setInterruptTrap(0x21, 0xF0, [dosSegment, dosOffset](pc::Cpu& cpu) {
        if (cpu.ah() == 0x3F && cpu.cx() == 24001) {
            cpu.setAx(5);
            const std::uint16_t flagsAt = static_cast<std::uint16_t>(cpu.sp() + 4);
            cpu.memory().writeWord(cpu.ss(), flagsAt, static_cast<std::uint16_t>(cpu.memory().readWord(cpu.ss(), flagsAt) | 1));
            return;
        }
        cpu.jump(dosSegment, dosOffset); // DOS's own stub, with the caller's frame still on the stack
    });
}

struct Failure {
    const char* what;
    std::function<void(DebugRun&)> prepare;
    std::string tail;
    const char* message;
};

TEST(Loading, EveryFailureHasItsMessageAndEndsWithZero) {
    const std::vector<Failure> failures = {
        {"no name", [](DebugRun&) {}, "", " Debug what?"},
        {"only blanks", [](DebugRun&) {}, " ", " Debug what file?"},
        {"no such source", [](DebugRun&) {}, "OTHER.PAS", " Debug what file?"},
        {"the console's name, which would read typed lines", [](DebugRun& run) {
             run.writeFile("con.pas", shortProgram);
         },
         "con.pas", " Debug what file?"},
        {"the null device's name", [](DebugRun&) {}, "NUL", " Debug what file?"},
        {"a folder's device name", [](DebugRun&) {}, "C:\\AUX.PAS", " Debug what file?"},
        {"a name too long for DOS with .COM behind it", [](DebugRun& run) {
             run.writeFile("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ", shortProgram);
         },
         "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ", " Debug what file?"},
        {"a source longer than the editor could have saved", [](DebugRun& run) {
             run.writeFile("PROG.PAS", std::string(0xF001, ' '));
         },
         "PROG.PAS", " Debug what file?"},
        {"more lines than the editor keeps", [](DebugRun& run) {
             std::string many;
             for (int line = 0; line < 3100; ++line) {
                 many += "\r\n";
             }
             run.writeFile("PROG.PAS", many);
         },
         "PROG.PAS", " Debug what file?"},
        {"no program", [](DebugRun& run) { std::filesystem::remove(run.folder() / "PROG.PAS.COM"); }, "PROG.PAS",
         " Can't find .COM file to debug."},
        {"a program that cannot be read", [](DebugRun& run) { failTheProgramsRead(run.machine()); }, "PROG.PAS",
         " Error reading .COM file to debug."},
    };
    for (const Failure& failure : failures) {
        DebugRun run(shortProgram);
        failure.prepare(run);
        const SessionResult result = run.run(failure.tail);
        EXPECT_EQ(result.exitCode, 0) << failure.what;
        EXPECT_FALSE(result.keysEnded) << failure.what;
        EXPECT_EQ(result.message, failure.message) << failure.what;
        EXPECT_EQ(run.row(24).substr(26, std::string(failure.message).size()), failure.message) << failure.what;
        EXPECT_EQ(run.row(19).substr(4, 25), "MARLUNE PASCAL [Debugger]") << failure.what;
        EXPECT_EQ(run.row(22).substr(8, 20), "one moment please...") << failure.what;
        EXPECT_EQ(run.row(17), std::string(80, '_')) << failure.what;
    }
}

// Images that no compile could have made; each gets one message, never a crash or a hang.
TEST(Loading, FilesThatAreNotProgramImagesAreRefused) {
    const compiler::CompileResult compiled = compiler::compileSource(shortProgram);
    const std::string good(compiled.image.begin(), compiled.image.end());
    std::mt19937 random(12345);
    std::string noise(6000, '\0');
    for (char& byte : noise) {
        byte = static_cast<char>(random() & 0xFF);
    }
    std::string tablesOutside = good;
    tablesOutside[tablesOutside.size() - 1] = '\x7F'; // a LineTable longer than the file
    std::string blockMoved = good;
    blockMoved[4] = static_cast<char>(blockMoved[4] + 1);
    const std::vector<std::pair<const char*, std::string>> images = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() / 2)},
        {"random bytes", noise},
        {"the source itself", shortProgram},
        {"tables pointing outside the file", tablesOutside},
        {"no run-time block where the header says", blockMoved},
        {"longer than a program can be", good + std::string(24000, '\0')},
    };
    for (const auto& [what, image] : images) {
        DebugRun run(shortProgram);
        run.writeFile("PROG.PAS.COM", image);
        const SessionResult result = run.run();
        EXPECT_EQ(result.exitCode, 0) << what;
        EXPECT_EQ(result.message, " That .COM file is not a compiled program.") << what;
    }
}

TEST(Loading, TheNameIsUsedAsTyped) {
    DebugRun run(shortProgram, "PROG");
    run.run("PROG");
    EXPECT_EQ(run.marksOn("n := 1;"), "< >") << "PROG and PROG.COM were loaded";
    DebugRun suffixed(shortProgram, "PROG");
    EXPECT_EQ(suffixed.run("PROG.PAS").message, " Debug what file?") << "PROG.PAS is another file";
}

TEST(Loading, AnEmptySourceIsOneEmptyLineAndACtrlZEndsTheText) {
    DebugRun empty(shortProgram);
    empty.writeFile("PROG.PAS", "");
    empty.key(key::pageDown);
    empty.run();
    EXPECT_EQ(empty.row(0), "< >" + std::string(77, ' ')) << "line 1 is the last line";
    EXPECT_EQ(empty.row(1), std::string(80, ' '));

    DebugRun ended(shortProgram);
    ended.writeFile("PROG.PAS", shortProgram + "\x1A");
    ended.key(key::ctrlPageDown);
    ended.run();
    EXPECT_EQ(ended.marksOn("END."), "< >") << "no empty line after the Ctrl-Z";
}

TEST(Loading, LinesEndAsTheCompilerEndsThem) {
    // A source with LF line ends: the lines the compiler numbered are the lines shown.
    const std::string unixSource = "PROGRAM Unix;\nVAR n: INTEGER;\nBEGIN\n  n := 3;\n  WRITELN(n)\nEND.\n";
    DebugRun run(unixSource);
    run.type(" ");
    run.run();
    EXPECT_EQ(run.rowShowing("WRITELN(n)"), run.highlightedRow());
    EXPECT_EQ(run.valuesOn("VAR n"), "3");
}

TEST(Loading, ALineLongerThanTheWindowIsCut) {
    DebugRun run(sourceLines({"PROGRAM Wide;", "BEGIN", ("  WRITELN('" + std::string(90, 'x') + "')").c_str(), "END."}));
    run.run();
    EXPECT_EQ(run.row(2).substr(4), "  WRITELN('" + std::string(65, 'x'));
    EXPECT_EQ(run.attributeAt(2, 79), 0x70) << "the highlight covers the 76 characters shown";
}

TEST(Loading, ALongSourceIsDebuggedWhole) {
    // 2500 lines and more than 24576 bytes: a checkpoint near the end lands on its statement,
    // below a comment of more than 255 lines.
    std::string source = "PROGRAM Long;\r\nVAR n: INTEGER;\r\nBEGIN\r\n  n := 1;\r\n";
    for (int line = 5; line < 2400; ++line) {
        source += "{ comment }\r\n";
    }
    source += "  n := 2400;\r\n"; // line 2400
    source += "  WRITELN(n)\r\nEND.\r\n";
    ASSERT_GT(source.size(), 24576u);
    DebugRun run(source);
    run.key(key::ctrlPageDown);
    for (int up = 0; up < 6; ++up) {
        run.key(key::up); // line 2397, in the comment just above
    }
    run.key(key::insert).type("R");
    run.run();
    EXPECT_EQ(run.marksOn("n := 2400;"), "<!>");
    EXPECT_EQ(run.rowShowing("n := 2400;"), run.highlightedRow());
    EXPECT_EQ(run.valuesOn("VAR n"), "(line not shown)");
}

} // namespace
} // namespace marlune::debugger::test

namespace marlune::debugger::test {
namespace {

TEST(Loading, AProgramCompiledFromALongerSourceStopsAtLinesTheTextLacks) {
    // The program's statements lie on lines 30001 and 30002; the source now has three lines.
    std::string old = "PROGRAM Old;\r\nVAR n: INTEGER;\r\nBEGIN\r\n";
    for (int line = 4; line <= 30000; ++line) {
        old += "\r\n";
    }
    old += "  n := 1;\r\n  WRITELN(n)\r\nEND.\r\n";
    DebugRun run(old);
    run.writeFile("PROG.PAS", sourceLines({"PROGRAM Old;", "BEGIN", "END."}));
    run.type(" ");
    const SessionResult result = run.run();
    EXPECT_TRUE(result.keysEnded);
    EXPECT_EQ(run.row(24).substr(0, 10), "Command?  ") << "stopped at line 30002, shown as an empty window";
    EXPECT_EQ(run.highlightedRow(), -1);
    EXPECT_EQ(run.row(0), std::string(80, ' '));
}

} // namespace
} // namespace marlune::debugger::test
