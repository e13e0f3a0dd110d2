// The debugger in a real terminal (tmux, 80 x 25): lantern on a compiled program, stepped, a
// checkpoint set and run to, the screens switched, the run quit; and the whole cycle of
// "marlune --debug": edit, compile, debug, E back into the editor at the cursor line, quit.
#include "Process.h"
#include "Tmux.h"
#include "Tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>


namespace marlune::workbench {
namespace {

namespace fs = std::filesystem;

const fs::path tmuxProgram = MARLUNE_TMUX;
const fs::path forge = MARLUNE_FORGE;
const fs::path lantern = MARLUNE_LANTERN;
const fs::path marluneProgram = MARLUNE_BUILT_SCRIPT;

const std::string countingSource = "PROGRAM Count;\r\n"            // 1
                                   "VAR i, sum: INTEGER;\r\n"      // 2
                                   "BEGIN\r\n"                     // 3
                                   "  sum := 0;\r\n"               // 4
                                   "  FOR i := 1 TO 4 DO\r\n"      // 5
                                   "    sum := sum + i;\r\n"       // 6
                                   "  WRITELN('sum is ', sum:1)\r\n" // 7
                                   "END.\r\n";                     // 8

TEST(Debugger, StepCheckpointRunSwitchAndQuitInARealTerminal) {
    if (!pseudoTerminalAvailable()) {
        GTEST_SKIP() << "no pseudo-terminal can be opened here, so tmux cannot run the debugger";
    }
    TemporaryFolder folder;
    const fs::path work = folder.path() / "work";
    fs::create_directories(work);
    writeFile(work / "count.pas", countingSource);
    ProcessOptions compileOptions;
    compileOptions.input = countingSource;
    const ProcessResult compiled = runProcess({forge.string()}, compileOptions);
    ASSERT_EQ(compiled.exitCode, 0) << compiled.errors;
    writeFile(work / "count.pas.COM", compiled.output);
    const fs::path status = folder.path() / "status";
    TmuxSession terminal(tmuxProgram, folder.path(), "cd " + quoted(work.string()) + " && env XDG_RUNTIME_DIR=" +
                                         quoted(folder.path().string()) + " " + quoted(lantern.string()) +
                                         " count.pas; echo $? > " + quoted(status.string()));

    auto rows = terminal.waitFor("Command?");
    EXPECT_EQ(rows[3], "< >   sum := 0;") << TmuxSession::joined(rows);
    terminal.press({"Space"});
    rows = terminal.waitForRow(4, "< >   FOR i");
    EXPECT_EQ(rows[1], "    VAR i, sum: INTEGER; <<0,0>>") << TmuxSession::joined(rows);

    // A checkpoint on the loop body, then R: the third stop there has sum = 1 + 2.
    terminal.press({"Down"});
    terminal.press({"IC"});
    rows = terminal.waitForRow(5, "<!>");
    terminal.press({"r"});
    terminal.waitFor("<<1,0>>");
    terminal.press({"r"});
    terminal.waitFor("<<2,1>>");
    terminal.press({"r"});
    rows = terminal.waitFor("<<3,3>>");
    EXPECT_EQ(rows[5], "<!>     sum := sum + i;") << TmuxSession::joined(rows);

    // S: the program's screen (nothing written yet), S again: the debug screen.
    terminal.press({"s"});
    terminal.waitUntil("the program's empty screen", [](const std::vector<std::string>& shown) {
        for (const auto& row : shown) {
            if (!row.empty()) {
                return false;
            }
        }
        return true;
    });
    terminal.press({"s"});
    terminal.waitFor("<<3,3>>");

    // Del, R: the program runs to its end on its own screen; Q ends lantern with 0.
    terminal.press({"DC"});
    terminal.press({"r"});
    rows = terminal.waitFor("Type A to run program Again, Q to Quit:");
    EXPECT_EQ(rows[0], "sum is 10") << TmuxSession::joined(rows);
    terminal.press({"q"});
    waitForFile(status);
    EXPECT_EQ(readFile(status), "0\n");
}

// The loop is on line 5 alone, so every stop in it is on that line.
const std::string spinningSource = "PROGRAM Spin;\r\nVAR n: INTEGER;\r\nBEGIN\r\n  n := 0;\r\n"
                                   "  WHILE n >= 0 DO n := (n + 1) MOD 100\r\nEND.\r\n";

// Writes spin.pas and the program compiled from it into `folder`, and gives the command that
// runs lantern on it there and writes its exit code into `status`.
std::string spinningLantern(const fs::path& folder, const fs::path& status) {
    ProcessOptions compileOptions;
    compileOptions.input = spinningSource;
    const ProcessResult compiled = runProcess({forge.string()}, compileOptions);
    EXPECT_EQ(compiled.exitCode, 0) << compiled.errors;
    writeFile(folder / "spin.pas", spinningSource);
    writeFile(folder / "spin.pas.COM", compiled.output);
    return "cd " + quoted(folder.string()) + " && env XDG_RUNTIME_DIR=" + quoted(folder.string()) + " " +
           quoted(lantern.string()) + " spin.pas; echo $? > " + quoted(status.string());
}

TEST(Debugger, CtrlCStopsARunAtFullSpeedAtTheLineItReached) {
    if (!pseudoTerminalAvailable()) {
        GTEST_SKIP() << "no pseudo-terminal can be opened here, so tmux cannot run the debugger";
    }
    TemporaryFolder folder;
    const fs::path status = folder.path() / "status";
    TmuxSession terminal(tmuxProgram, folder.path(), spinningLantern(folder.path(), status));
    terminal.waitFor("Command?");
    terminal.press({"r"});
    terminal.waitUntil("the program's screen", [](const std::vector<std::string>& rows) {
        return rows[17].empty();
    });
    // A key the program never reads waits in the keyboard buffer, and a while later Ctrl-C
    // comes behind it: it stops the run all the same.
    terminal.press({"x"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    terminal.press({"C-c"});
    auto rows = terminal.waitFor("Command?");
    EXPECT_EQ(rows[17], std::string(80, '_')) << TmuxSession::joined(rows);
    // At the stop the x and the Ctrl-C are read as no commands: the cursor stays on the loop's
    // line, so E hands on line 5.
    terminal.press({"e"});
    waitForFile(status);
    EXPECT_EQ(readFile(status), "1\n");
    EXPECT_EQ(readFile(folder.path() / "marlune" / "handoff").substr(0, 4), std::string("\xAC\xDC\x05\x00", 4));
}

TEST(Debugger, CtrlCPressedThriceAtOnceEndsTheRunNotTheDebugger) {
    if (!pseudoTerminalAvailable()) {
        GTEST_SKIP() << "no pseudo-terminal can be opened here, so tmux cannot run the debugger";
    }
    TemporaryFolder folder;
    const fs::path status = folder.path() / "status";
    TmuxSession terminal(tmuxProgram, folder.path(), spinningLantern(folder.path(), status));
    terminal.waitFor("Command?");
    terminal.press({"r"});
    terminal.waitUntil("the program's screen", [](const std::vector<std::string>& rows) {
        return rows[17].empty();
    });
    // Three at once are the hosted PC's sign of a program that does not look at the keyboard,
    // and end it; unless the first one stopped it already. Either way the debugger goes on.
    terminal.press({"C-c", "C-c", "C-c"});
    bool question = false;
    terminal.waitUntil("a stop or the end-of-run question", [&question](const std::vector<std::string>& rows) {
        question = TmuxSession::rowStartingWith(rows, "Type A to run program Again");
        return question || TmuxSession::rowStartingWith(rows, "Command?");
    });
    EXPECT_FALSE(fs::exists(status)) << "lantern is still running";
    if (!question) {
        terminal.press({"q"});
        terminal.waitFor("Type A to run program Again");
    }
    // A: the keys are gone with the ended run, so the new run stops at its first statement.
    terminal.press({"a"});
    const auto rows = terminal.waitFor("Command?");
    EXPECT_EQ(rows[3], "< >   n := 0;") << TmuxSession::joined(rows);
    terminal.press({"q"});
    terminal.waitFor("Type A to run program Again");
    terminal.press({"x"});
    waitForFile(status);
    EXPECT_EQ(readFile(status), "0\n");
}


// A program that asks for a number and divides by it: the input request and the typed text, the
// error stop with the error in words, the program's screen with everything it wrote, and Q: the
// run-time's own record of the error is what the hand-off file keeps.
TEST(Debugger, ConsoleInputAndARunTimeErrorStopInARealTerminal) {
    if (!pseudoTerminalAvailable()) {
        GTEST_SKIP() << "no pseudo-terminal can be opened here, so tmux cannot run the debugger";
    }
    const std::string asking = "PROGRAM Ask;\r\n"               // 1
                               "VAR n, d: INTEGER;\r\n"         // 2
                               "BEGIN\r\n"                      // 3
                               "  WRITELN('number?');\r\n"      // 4
                               "  READLN(n);\r\n"               // 5
                               "  d := 100 / n;\r\n"            // 6
                               "  WRITELN(d)\r\n"               // 7
                               "END.\r\n";                      // 8
    TemporaryFolder folder;
    ProcessOptions compileOptions;
    compileOptions.input = asking;
    const ProcessResult compiled = runProcess({forge.string()}, compileOptions);
    ASSERT_EQ(compiled.exitCode, 0) << compiled.errors;
    writeFile(folder.path() / "ask.pas", asking);
    writeFile(folder.path() / "ask.pas.COM", compiled.output);
    const fs::path status = folder.path() / "status";
    TmuxSession terminal(tmuxProgram, folder.path(), "cd " + quoted(folder.path().string()) + " && env XDG_RUNTIME_DIR=" +
                                         quoted(folder.path().string()) + " " + quoted(lantern.string()) +
                                         " ask.pas; echo $? > " + quoted(status.string()));
    terminal.waitFor("Command?");
    terminal.press({"Space", "Space"});
    auto rows = terminal.waitFor("Program is requesting input!");
    EXPECT_EQ(rows[20], "Program is requesting input!") << TmuxSession::joined(rows);
    terminal.type("0");
    rows = terminal.waitForRow(23, "-------> 0");
    EXPECT_EQ(terminal.cursor(), std::make_pair(10, 23)) << "the typed text is echoed where the prompt asks";
    terminal.press({"Enter"});
    rows = terminal.waitForRow(5, "< >   d := 100 / n;");
    EXPECT_EQ(rows[1], "    VAR n, d: INTEGER; <<0,0>>") << TmuxSession::joined(rows);
    EXPECT_EQ(rows[18].substr(0, 4), "R = ") << "the help is back\n" << TmuxSession::joined(rows);

    terminal.press({"r"});
    rows = terminal.waitFor("Program stopped by an error!");
    EXPECT_EQ(rows[5], "< >   d := 100 / n;") << TmuxSession::joined(rows);
    EXPECT_EQ(rows[20], "division by 0") << TmuxSession::joined(rows);
    EXPECT_EQ(rows[22], "PgUp/Dn, Quit, or Edit?") << TmuxSession::joined(rows);
    terminal.press({"Space", "r"}); // ignored: the program cannot go on
    terminal.press({"s"});
    rows = terminal.waitForRow(0, "number?");
    EXPECT_EQ(rows[1], "0") << "the typed text is on the program's screen\n" << TmuxSession::joined(rows);
    terminal.press({"q"});
    terminal.waitFor("Type A to run program Again, Q to Quit:");
    terminal.press({"q"});
    waitForFile(status);
    EXPECT_EQ(readFile(status), "0\n");
    const std::string record = readFile(folder.path() / "marlune" / "handoff");
    ASSERT_EQ(record.size(), 16u);
    EXPECT_EQ(record.substr(0, 8), std::string("\xAC\xDC\x06\x00\x00\x00\x0B\x00", 8))
        << "the run-time's record: line 6, error 11";
}

// Start-up failures end with 0, and their message, which was on the debugger's screen, is
// printed on standard error once the terminal is restored.
TEST(Debugger, StartUpFailuresAreToldOnStandardError) {
    if (!pseudoTerminalAvailable()) {
        GTEST_SKIP() << "no pseudo-terminal can be opened here, so tmux cannot run the debugger";
    }
    TemporaryFolder folder;
    writeFile(folder.path() / "nocom.pas", countingSource);
    writeFile(folder.path() / "junk.pas", countingSource);
    writeFile(folder.path() / "junk.pas.COM", countingSource);
    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {"", "lantern: Debug what?\n"},
        {"missing.pas", "lantern: Debug what file?\n"},
        {"nocom.pas", "lantern: Can't find .COM file to debug.\n"},
        {"junk.pas", "lantern: That .COM file is not a compiled program.\n"},
    };
    std::string command = "cd " + quoted(folder.path().string()) + " && export XDG_RUNTIME_DIR=" + quoted(folder.path().string());
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const std::string number = std::to_string(index);
        command += "; " + quoted(lantern.string()) + " " + cases[index].arguments + " 2> err" + number + "; echo $? > status" + number;
    }
    TmuxSession terminal(tmuxProgram, folder.path(), command);
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const std::string number = std::to_string(index);
        waitForFile(folder.path() / ("status" + number));
        EXPECT_EQ(readFile(folder.path() / ("status" + number)), "0\n") << cases[index].arguments;
        EXPECT_EQ(readFile(folder.path() / ("err" + number)), cases[index].message) << cases[index].arguments;
    }
}

// marlune --debug: the editor, F1 R, the compile, the debugger stopped at the first statement;
// E with the cursor moved brings the editor back at that line; F1 Q ends the cycle with 0.
TEST(Debugger, TheWholeDebuggingCycleOfTheWorkbench) {
    if (!pseudoTerminalAvailable()) {
        GTEST_SKIP() << "no pseudo-terminal can be opened here, so tmux cannot run the cycle";
    }
    TemporaryFolder folder;
    const fs::path work = folder.path() / "work";
    fs::create_directories(work);
    writeFile(work / "count.pas", countingSource);
    // The editor's notice has been shown since the "restart": byte 8 of the record is 1.
    std::string record(16, '\0');
    record[8] = 1;
    fs::create_directories(folder.path() / "marlune");
    writeFile(folder.path() / "marlune" / "handoff", record);
    const fs::path status = folder.path() / "status";
    TmuxSession terminal(tmuxProgram, folder.path(), "cd " + quoted(work.string()) + " && env XDG_RUNTIME_DIR=" +
                                         quoted(folder.path().string()) + " PATH=/usr/bin:/bin " +
                                         quoted(marluneProgram.string()) + " --debug count.pas; echo $? > " +
                                         quoted(status.string()));
    terminal.waitFor("PROGRAM Count;");
    terminal.press({"F1"});
    terminal.waitFor("R = update, then Run count.pas");
    terminal.press({"r"});

    auto rows = terminal.waitFor("Command?");
    EXPECT_EQ(rows[3], "< >   sum := 0;") << TmuxSession::joined(rows);
    terminal.press({"Space", "Space"});
    terminal.waitForRow(5, "< >");
    terminal.press({"Down"}); // the cursor on line 7, the current line stays 6
    terminal.waitForRow(6, "< >");
    terminal.press({"e"});

    // The editor at line 7, without a message (a position only).
    rows = terminal.waitFor("WRITELN('sum is ', sum:1)");
    std::size_t at = 0;
    while (at < rows.size() && rows[at].find("WRITELN('sum is '") == std::string::npos) {
        ++at;
    }
    ASSERT_LT(at, rows.size());
    EXPECT_EQ(terminal.cursor().second, static_cast<int>(at)) << "the cursor is on line 7\n" << TmuxSession::joined(rows);
    EXPECT_EQ(rows[at + 1], "END.") << TmuxSession::joined(rows);
    terminal.press({"F1"});
    terminal.waitFor("Q = Quit editing;");
    terminal.press({"q"});
    waitForFile(status);
    EXPECT_EQ(readFile(status), "0\n");
}


// E promises the editor the line in the hand-off record. When the record cannot be stored (here
// its folder's place is taken by a file), lantern says so and ends with 2, not 1, so that no
// editor opens at a line an older record names.
TEST(Debugger, ERecordThatCannotBeStoredIsAFailureNotAnEdit) {
    if (!pseudoTerminalAvailable()) {
        GTEST_SKIP() << "no pseudo-terminal can be opened here, so tmux cannot run the debugger";
    }
    TemporaryFolder folder;
    const fs::path status = folder.path() / "status";
    const fs::path errors = folder.path() / "errors";
    const fs::path notAFolder = folder.path() / "runtime";
    writeFile(notAFolder, "a file where the record's folder would go\n");
    std::string command = spinningLantern(folder.path(), status);
    const std::string runtimeSetting = "XDG_RUNTIME_DIR=" + quoted(folder.path().string());
    command.replace(command.find(runtimeSetting), runtimeSetting.size(), "XDG_RUNTIME_DIR=" + quoted(notAFolder.string()));
    command.replace(command.find(" spin.pas;"), 10, " spin.pas 2> " + quoted(errors.string()) + ";");
    TmuxSession terminal(tmuxProgram, folder.path(), command);
    terminal.waitFor("Command?");
    terminal.press({"e"});
    waitForFile(status);
    EXPECT_EQ(readFile(status), "2\n");
    EXPECT_NE(readFile(errors).find("lantern: cannot store the hand-off record"), std::string::npos) << readFile(errors);
}

// Without a terminal and without a name, the mistake to tell is the missing name.
TEST(Debugger, NoNameAndNoTerminalGivesTheUsage) {
    const ProcessResult result = runProcess({lantern.string()}, {});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.errors.find("Usage: lantern NAME"), std::string::npos) << result.errors;
    const ProcessResult named = runProcess({lantern.string(), "prog.pas"}, {});
    EXPECT_EQ(named.exitCode, 2);
    EXPECT_NE(named.errors.find("needs a terminal"), std::string::npos) << named.errors;
}

} // namespace
} // namespace marlune::workbench
