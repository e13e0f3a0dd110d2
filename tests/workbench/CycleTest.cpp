// The whole working cycle in a real terminal: marlune started on a new file in a tmux session of
// 80 x 25, a program typed with an error, F1 R, the error display at its line and column with the
// text from ERR.TXT, the fix, F1 R and the program's output; then a run-time error that brings the
// editor back at the failing line; F1 Q ends it all with exit code 0.
#include "Process.h"
#include "Tmux.h"
#include "Tools.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include <sstream>
#include <thread>

namespace marlune::workbench {
namespace {

namespace fs = std::filesystem;

const fs::path tmuxProgram = MARLUNE_TMUX;
const fs::path errorTexts = MARLUNE_ERR_TXT;

// The text of ERR.TXT record `number`, without the blanks that pad it.
std::string errorText(int number) {
    const std::string all = readFile(errorTexts);
    std::string text = all.substr(static_cast<std::size_t>(80 * number), 78);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}


TEST(Cycle, EditCompileErrorFixRunRunTimeErrorQuit) {
    if (!pseudoTerminalAvailable()) {
        GTEST_SKIP() << "no pseudo-terminal can be opened here, so tmux cannot run the cycle";
    }
    TemporaryFolder folder;
    const fs::path work = folder.path() / "work";
    fs::create_directories(work);
    const fs::path status = folder.path() / "status";
    const std::string command =
        "cd " + quoted(work.string()) + " && env XDG_RUNTIME_DIR=" + quoted(folder.path().string()) +
        " TERM=xterm-256color PATH=/usr/bin:/bin " + quoted(builtScript.string()) +
        " demo.pas; echo $? > " + quoted(status.string());
    TmuxSession session(tmuxProgram, folder.path(), command);

    // The editor's notice waits for a key the first time after a restart (a fresh record).
    session.waitFor("Press any key to continue..");
    session.press({"Space"});
    session.waitFor("NEW File!");

    // A program whose fourth line lacks its ";": the compiler finds that at WRITELN.
    for (const char* line : {"program demo;", "var i: integer;", "begin", "i := 5",
                             "writeln('value ', i:1)"}) {
        session.type(line);
        session.press({"Enter"});
    }
    session.type("end.");
    session.waitFor("END.");
    session.press({"F1"});
    session.waitFor("R = update, then Run demo.pas");
    session.press({"r"});

    auto rows = session.waitFor("Error at or before this line:");
    EXPECT_EQ(rows[4], "WRITELN('value ', I:1)") << TmuxSession::joined(rows);
    EXPECT_EQ(rows[5], "      ^") << "under the last letter of WRITELN, where the error was found";
    EXPECT_EQ(rows[8], errorText(15 + 20)) << TmuxSession::joined(rows);
    EXPECT_EQ(rows[10], "Correct the program and RUN it again!");
    EXPECT_EQ(session.cursor(), std::make_pair(6, 4));

    // The fix: a ";" at the end of the line above; then F1 R compiles and runs it.
    session.press({"Up", "End"});
    session.type(";");
    session.press({"F1"});
    session.waitFor("R = update, then Run demo.pas");
    session.press({"r"});
    rows = session.waitFor("press Enter to edit demo.pas again");
    const std::string screenText = TmuxSession::joined(rows);
    EXPECT_NE(screenText.find("|value 5\n"), std::string::npos) << screenText;

    // Back in the editor: a division by zero on a new line 5.
    session.press({"Enter"});
    session.waitFor("PROGRAM DEMO;");
    session.press({"Down", "Down", "Down", "End", "Enter"});
    session.type("i := i / (i - 5);");
    session.waitFor("I := I / (I - 5);");
    session.press({"F1"});
    session.waitFor("R = update, then Run demo.pas");
    session.press({"r"});

    // The program's output and the error stay on the screen until Enter.
    rows = session.waitFor("Enter: edit at line 5");
    EXPECT_TRUE(session.rowStartingWith(rows, "demo.pas:5: run-time error 11: " + errorText(11)))
        << "the error on a line of its own:\n" << TmuxSession::joined(rows);
    EXPECT_TRUE(session.rowStartingWith(rows, "error on line #")) << TmuxSession::joined(rows);
    session.press({"Enter"});

    rows = session.waitFor("Error at or before this line:");
    EXPECT_EQ(rows[4], "I := I / (I - 5);") << TmuxSession::joined(rows);
    EXPECT_EQ(rows[5], "^") << "a run-time error points at the line's start";
    EXPECT_EQ(rows[8], errorText(11)) << TmuxSession::joined(rows);
    EXPECT_EQ(rows[10], "Correct the program and RUN it again!");
    EXPECT_EQ(session.cursor(), std::make_pair(0, 4));

    session.press({"F1"});
    session.waitFor("Q = Quit editing;");
    session.press({"q"});
    waitForFile(status);
    EXPECT_EQ(readFile(status), "0\n") << "marlune ends with the editor's 0";
    session.waitFor("Editing complete.");

    std::string saved = readFile(work / "demo.pas");
    if (!saved.empty() && saved.back() == '\x1A') {
        saved.pop_back(); // the editor's end-of-file mark
    }
    EXPECT_EQ(saved, "PROGRAM DEMO;\r\nVAR I: INTEGER;\r\nBEGIN\r\nI := 5;\r\nI := I / (I - 5);\r\n"
                     "WRITELN('value ', I:1)\r\nEND.\r\n");
    EXPECT_TRUE(fs::exists(work / "demo.pas.COM"));
}

// The children of a process, from /proc.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // pid (command) state ppid ...: the command may hold blanks, so read after its ")".
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t parentId = 0;
        rest >> state >> parentId;
        if (parentId == parent) {
            children.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return children;
}

// The step of the workbench that runs the program: a child that is comrun. The editor or the
// compiler may still be the child for a moment after R on a loaded machine, so the wait is for
// comrun itself.
pid_t waitForChild(pid_t parent) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const pid_t child : childrenOf(parent)) {
            std::ifstream cmdline(fs::path("/proc") / std::to_string(child) / "cmdline");
            std::string program;
            std::getline(cmdline, program, '\0');
            if (fs::path(program).filename() == "comrun") {
                return child;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

// F1 S to another file, then F1 R: that file is compiled and run. Its program takes the full
// screen and is killed with SIGKILL; the workbench gives the terminal back (normal screen,
// cursor shown, line input with echo) and asks as after any other end.
TEST(Cycle, SwitchedFileRunsAndAKilledProgramGivesTheTerminalBack) {
    if (!pseudoTerminalAvailable()) {
        GTEST_SKIP() << "no pseudo-terminal can be opened here, so tmux cannot run the cycle";
    }
    TemporaryFolder folder;
    const fs::path work = folder.path() / "work";
    fs::create_directories(work);
    writeFile(work / "ed.pas", withDosLineEnds("PROGRAM Ed;\nBEGIN\n  WRITELN('ed ran')\nEND.\n"));
    writeFile(work / "guess.pas",
              withDosLineEnds("PROGRAM Guess;\nVAR\n  key: CHAR;\nBEGIN\n  SETMODE(4);\n"
                              "  DRAW(0, 0, 100, 100, 3);\n  key := INKEY\nEND.\n"));
    const fs::path status = folder.path() / "status";
    const fs::path pidFile = folder.path() / "pid";
    const fs::path settings = folder.path() / "stty";
    const std::string command =
        "cd " + quoted(work.string()) + " && sh -c 'echo $$ > " + quoted(pidFile.string()) +
        "; exec \"$0\" ed.pas' " + quoted(builtScript.string()) + "; code=$?; stty -a > " +
        quoted(settings.string()) + "; echo $code > " + quoted(status.string());
    TmuxSession session(tmuxProgram, folder.path(),
                        "env XDG_RUNTIME_DIR=" + quoted(folder.path().string()) +
                            " TERM=xterm-256color PATH=/usr/bin:/bin sh -c " + quoted(command));

    session.waitFor("Press any key to continue..");
    session.press({"Space"});
    session.waitFor("PROGRAM Ed;");
    session.press({"F1"});
    session.waitFor("S = Switch to another file;");
    session.press({"s"});
    session.waitFor("New File:");
    session.type("guess.pas");
    session.press({"Enter"});
    session.waitFor("PROGRAM Guess;");
    session.press({"F1"});
    session.waitFor("R = update, then Run guess.pas");
    session.press({"r"});

    // guess.pas.COM on the full screen, waiting for a key; then killed.
    ASSERT_TRUE(session.waitForFormat("#{alternate_on}", "1"));
    waitForFile(pidFile);
    const pid_t marlune = static_cast<pid_t>(std::stoi(readFile(pidFile)));
    const pid_t program = waitForChild(marlune);
    ASSERT_GT(program, 0) << "no step of marlune is running";
    EXPECT_NE(readFile(fs::path("/proc") / std::to_string(program) / "cmdline").find("guess.pas.COM"),
              std::string::npos)
        << "the file the editor had open is the one that runs";
    ASSERT_EQ(::kill(program, SIGKILL), 0);

    auto rows = session.waitFor("press Enter to edit guess.pas again");
    EXPECT_TRUE(session.rowStartingWith(rows, "marlune: guess.pas.COM ended with exit code 137"))
        << TmuxSession::joined(rows);
    EXPECT_EQ(session.format("#{alternate_on}"), "0") << "back from the alternate screen";
    EXPECT_EQ(session.format("#{cursor_flag}"), "1") << "the cursor is shown again";
    // The terminal echoes again and reads whole lines: "q" appears and waits for Enter.
    session.type("q");
    session.waitFor("or Q and Enter to stop: q");
    session.press({"Enter"});
    waitForFile(status); // written after the settings
    EXPECT_EQ(readFile(status), "0\n");
    const std::string modes = readFile(settings);
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
    EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;
    EXPECT_TRUE(fs::exists(work / "guess.pas.COM"));
    EXPECT_FALSE(fs::exists(work / "ed.pas.COM")) << "the file left by F1 S is not compiled";
}

// A text program killed while it waits for its input: it never took the full screen, so its
// output stays where it is, and the workbench asks below it instead of jumping back to where the
// editor's full screen once began (which would write over the compiler's and the program's
// lines and leave the answer's row above them).
TEST(Cycle, AKilledTextProgramLeavesItsOutputAndTheQuestionComesBelowIt) {
    if (!pseudoTerminalAvailable()) {
        GTEST_SKIP() << "no pseudo-terminal can be opened here, so tmux cannot run the cycle";
    }
    TemporaryFolder folder;
    const fs::path work = folder.path() / "work";
    fs::create_directories(work);
    writeFile(work / "ask.pas",
              withDosLineEnds("PROGRAM Ask;\nVAR\n  s: STRING;\nBEGIN\n  WRITE('Your name? ');\n"
                              "  READLN(s)\nEND.\n"));
    const fs::path status = folder.path() / "status";
    const fs::path pidFile = folder.path() / "pid";
    const std::string command =
        "cd " + quoted(work.string()) + " && sh -c 'echo $$ > " + quoted(pidFile.string()) +
        "; exec \"$0\" ask.pas' " + quoted(builtScript.string()) + "; echo $? > " +
        quoted(status.string());
    TmuxSession session(tmuxProgram, folder.path(),
                        "env XDG_RUNTIME_DIR=" + quoted(folder.path().string()) +
                            " TERM=xterm-256color PATH=/usr/bin:/bin sh -c " + quoted(command));

    session.waitFor("Press any key to continue..");
    session.press({"Space"});
    session.waitFor("PROGRAM Ask;");
    session.press({"F1"});
    session.waitFor("R = update, then Run ask.pas");
    session.press({"r"});
    session.waitFor("Your name?");
    waitForFile(pidFile);
    const pid_t program = waitForChild(static_cast<pid_t>(std::stoi(readFile(pidFile))));
    ASSERT_GT(program, 0) << "no step of marlune is running";
    ASSERT_EQ(::kill(program, SIGKILL), 0);

    const auto rows = session.waitFor("press Enter to edit ask.pas again");
    auto rowOf = [&rows](const std::string& text) {
        for (std::size_t row = 0; row < rows.size(); ++row)
            if (rows[row].find(text) != std::string::npos)
                return static_cast<int>(row);
        return -1;
    };
    const int compiled = rowOf("No errors found.");
    const int output = rowOf("Your name?");
    const int report = rowOf("ended with exit code 137");
    const int question = rowOf("press Enter to edit ask.pas again");
    EXPECT_GE(compiled, 0) << "the compiler's lines stay: " << TmuxSession::joined(rows);
    EXPECT_GT(output, compiled) << TmuxSession::joined(rows);
    EXPECT_GT(report, output) << "the report comes after the program's output: "
                              << TmuxSession::joined(rows);
    EXPECT_GT(question, report) << TmuxSession::joined(rows);
    EXPECT_EQ(session.cursor().second, question) << "the answer is typed on the question's row";
    session.type("q");
    session.press({"Enter"});
    waitForFile(status);
    EXPECT_EQ(readFile(status), "0\n");
}

// marlune run with standard output thrown away: the line number the program writes to standard
// error without a line end, then the workbench's report on a row of its own.
TEST(Cycle, RunTimeErrorReportStartsItsOwnRowOnTheTerminal) {
    if (!pseudoTerminalAvailable()) {
        GTEST_SKIP() << "no pseudo-terminal can be opened here, so tmux cannot run marlune";
    }
    TemporaryFolder folder;
    writeFile(folder.path() / "proc.pas",
              withDosLineEnds("PROGRAM Proc;\nVAR\n  n: INTEGER;\nBEGIN\n  n := 0;\n"
                              "  WRITELN(10 / n)\nEND.\n"));
    const fs::path status = folder.path() / "status";
    const std::string command =
        "cd " + quoted(folder.path().string()) + " && env XDG_RUNTIME_DIR=" +
        quoted(folder.path().string()) + " TERM=xterm-256color PATH=/usr/bin:/bin " +
        quoted(builtScript.string()) + " run proc.pas > /dev/null; echo $? > " +
        quoted(status.string()) + "; exec cat > /dev/null"; // the pane stays as it is
    TmuxSession session(tmuxProgram, folder.path(), command);

    waitForFile(status);
    EXPECT_EQ(readFile(status), "5\n");
    const auto rows = session.waitFor("run-time error 11");
    EXPECT_TRUE(session.rowStartingWith(rows, "proc.pas:6: run-time error 11: " + errorText(11)))
        << TmuxSession::joined(rows);
    EXPECT_EQ(rows[0], " 6") << "the program's own line number, without a line end:\n"
                             << TmuxSession::joined(rows);
    EXPECT_EQ(rows[1].rfind("proc.pas:6: run-time error 11: ", 0), 0u) << TmuxSession::joined(rows);
}

// marlune edit: the editor alone, without a switch, so its menu offers R as "Replace file and
// quit"; R saves and the step ends with the editor's 1, nothing compiled.
TEST(Cycle, EditAloneSavesWithoutCompiling) {
    if (!pseudoTerminalAvailable()) {
        GTEST_SKIP() << "no pseudo-terminal can be opened here, so tmux cannot run the cycle";
    }
    TemporaryFolder folder;
    const fs::path work = folder.path() / "my notes";
    fs::create_directories(work);
    const fs::path status = folder.path() / "status";
    const std::string command =
        "cd " + quoted(folder.path().string()) + " && env XDG_RUNTIME_DIR=" +
        quoted(folder.path().string()) + " TERM=xterm-256color PATH=/usr/bin:/bin " +
        quoted(builtScript.string()) + " edit 'my notes/plan.pas'; echo $? > " +
        quoted(status.string());
    TmuxSession session(tmuxProgram, folder.path(), command);

    session.waitFor("Press any key to continue..");
    session.press({"Space"});
    session.waitFor("NEW File!");
    session.type("{ first draft }");
    session.press({"F1"});
    session.waitFor("R = Replace file and quit.");
    session.press({"r"});
    waitForFile(status);

    EXPECT_EQ(readFile(status), "1\n");
    std::string saved = readFile(work / "plan.pas");
    if (!saved.empty() && saved.back() == '\x1A') {
        saved.pop_back();
    }
    EXPECT_EQ(saved, "{ first draft }\r\n");
    EXPECT_FALSE(fs::exists(work / "plan.pas.COM"));
}


// marlune profile on a terminal: a blank line between the program's output and the listing,
// and a source line too long for the columns cut at the terminal's edge instead of wrapped.
TEST(Cycle, ProfileListingOnATerminalKeepsToItsRows) {
    if (!pseudoTerminalAvailable()) {
        GTEST_SKIP() << "no pseudo-terminal can be opened here, so tmux cannot run the cycle";
    }
    TemporaryFolder folder;
    const fs::path work = folder.path() / "work";
    fs::create_directories(work);
    writeFile(work / "say.pas", "PROGRAM Say;\r\nBEGIN\r\n"
                                "  WRITELN('hello') { a comment long enough to take this line past the edge }\r\n"
                                "END.\r\n");
    const fs::path status = folder.path() / "status";
    const std::string command =
        "cd " + quoted(work.string()) + " && env XDG_RUNTIME_DIR=" + quoted(folder.path().string()) +
        " TERM=xterm-256color PATH=/usr/bin:/bin " + quoted(builtScript.string()) +
        " profile say.pas; echo $? > " + quoted(status.string()) + "; sleep 30"; // the pane stays as it is
    TmuxSession session(tmuxProgram, folder.path(), command);
    waitForFile(status);
    EXPECT_EQ(readFile(status), "0\n");
    const auto rows = session.waitFor("hottest line");
    int hello = -1;
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        if (rows[static_cast<std::size_t>(row)] == "hello") {
            hello = row;
            break;
        }
    }
    ASSERT_GE(hello, 0) << TmuxSession::joined(rows);
    const auto at = [&rows](int row) { return rows[static_cast<std::size_t>(row)]; };
    EXPECT_EQ(at(hello + 1), "") << TmuxSession::joined(rows);
    EXPECT_EQ(at(hello + 2).substr(0, 19), "count   share  line") << TmuxSession::joined(rows);
    EXPECT_NE(at(hello + 5).find("WRITELN('hello') { a comment"), std::string::npos) << TmuxSession::joined(rows);
    EXPECT_EQ(at(hello + 6).substr(at(hello + 6).size() - 4), "END.") << "line 4 on the next row, no wrapped rest";
}


// The question after a normal end stays on its row however long the path of the file: the
// path is shown by its end.
TEST(Cycle, TheQuestionAfterARunFitsItsRowWithALongPath) {
    if (!pseudoTerminalAvailable()) {
        GTEST_SKIP() << "no pseudo-terminal can be opened here, so tmux cannot run the cycle";
    }
    TemporaryFolder folder;
    const fs::path work = folder.path() / "work";
    const std::string path = "a-rather-long-folder-name/and-another-long-one-below-it/short.pas";
    fs::create_directories(work / fs::path(path).parent_path());
    writeFile(work / path, "PROGRAM Short;\r\nBEGIN\r\n  WRITELN('ran')\r\nEND.\r\n");
    const fs::path status = folder.path() / "status";
    const std::string command =
        "cd " + quoted(work.string()) + " && env XDG_RUNTIME_DIR=" + quoted(folder.path().string()) +
        " TERM=xterm-256color PATH=/usr/bin:/bin " + quoted(builtScript.string()) + " " + path +
        "; echo $? > " + quoted(status.string());
    TmuxSession session(tmuxProgram, folder.path(), command);
    session.waitFor("Press any key to continue..");
    session.press({"Space"});
    session.waitFor("PROGRAM Short;");
    session.press({"F1"});
    session.waitFor("R = update, then Run");
    session.press({"r"});
    const auto rows = session.waitFor("and Enter to stop:");
    bool found = false;
    for (const std::string& row : rows) {
        if (row.rfind("marlune: press Enter to edit", 0) == 0) {
            found = true;
            EXPECT_EQ(row, "marlune: press Enter to edit ...w-it/short.pas again, or Q and Enter to stop:")
                << TmuxSession::joined(rows);
        }
    }
    EXPECT_TRUE(found) << TmuxSession::joined(rows);
    session.type("q");
    session.press({"Enter"});
    waitForFile(status);
    EXPECT_EQ(readFile(status), "0\n");
}

} // namespace
} // namespace marlune::workbench
