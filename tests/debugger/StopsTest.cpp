// Values beside the declarations for every type, the program's output held while the debug
// screen is shown, console input under the debugger, run-time error stops, breaks of a run at
// full speed, and the screens of other video modes and of the first PCs.
#include "DebugRun.h"

#include "pc/Video.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace marlune::debugger::test {
namespace {

using term::characterKey;
namespace key = term::key;

// Drives whole debugger sessions from key scripts: a small Pascal source goes into a DebugRun,
// keys are queued, run() plays them, and the screen, the machine or the session result is checked
// afterwards. A space runs one statement, R runs at full speed and S switches between the debug
// screen and the program's screen. Where a script simply runs out, the checks see what the last
// key left behind. On the 80-column debug screen the source starts on row 0, a rule fills row 17,
// help begins on row 18 and commands are asked for on row 24.
TEST(Values, EveryTypeIsShownAsItIs) {
    DebugRun run(sourceLines({
        "PROGRAM Values;",                          // 1
        "TYPE Colour = (red, green, blue);",        // 2
        "VAR yes, no: BOOLEAN;",                    // 3
        "  low, high: INTEGER;",                    // 4
        "  letter: CHAR; f: TEXT;",                 // 5
        "  shade: Colour;",                         // 6
        "s:STRING;",                                // 7
        "PROCEDURE Bump(VAR n: INTEGER);",          // 8
        "BEGIN",                                    // 9
        "  n := n + 1",                             // 10
        "END;",                                     // 11
        "BEGIN",                                    // 12
        "  yes := TRUE; no := FALSE;",              // 13
        "  low := -32767; low := low - 1;",         // 14
        "  high := 41;",                            // 15
        "  s := 'abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklm';", // 16
        "  shade := blue;",                         // 17
        "  ASSIGN(f, 'DATA.TXT');",                 // 18
        "  RESET(f);",                              // 19
        "  READ(f, letter);",                       // 20
        "  Bump(high)",                             // 21
        "END.",                                     // 22
    }));
    // The READ takes only the A, so the file then stands at the carriage return and its value must
    // end in [eoln].
    run.writeFile("DATA.TXT", "A\r\nB\r\n");
    // A checkpoint on line 10 (inside Bump), then Ctrl-PgUp to see the declarations.
    run.key(key::ctrlPageUp).down(9).key(term::key::insert).type("R").key(key::ctrlPageUp);
    run.run();
    EXPECT_EQ(run.valuesOn("VAR yes, no"), "true ,false");
    EXPECT_EQ(run.valuesOn("low, high"), "-32768,41");
    EXPECT_EQ(run.valuesOn("letter: CHAR"), "A,DATA.TXT,   read [eoln]");
    // An enumeration value appears by its ordinal and not by its name: red is 0, green 1 and blue
    // 2.
    EXPECT_EQ(run.valuesOn("shade: Colour"), "2th");
    EXPECT_EQ(run.valuesOn("PROCEDURE Bump"), "41") << "a VAR parameter shows the variable passed";
    // "s:STRING;" leaves room for exactly 64 characters from column 16; the 65th is not shown.
    const int row = run.rowShowing("s:STRING;");
    // A negative row means the line is not on the screen, and the test must end here because the
    // next check reads that row.
    ASSERT_GE(row, 0);
    // The string has 26 + 26 + 13 = 65 characters. The opening marker takes columns 14 and 15 and
    // the text columns 16 to 79, so the last letter shown is the l and no closing marker fits.
    EXPECT_EQ(run.row(row).substr(14), "<<abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijkl");
}

// The first name on the line decides: n and m are plain integers, but they stand after an array
// and a file and so go unshown too. A file further along the line, as in the test above, is shown.
TEST(Values, LinesThatBeginWithAnArrayOrAFileShowNothing) {
    DebugRun run(sourceLines({
        "PROGRAM Skipped;",
        "VAR list: ARRAY[1..3] OF INTEGER; n: INTEGER;",
        "  f: TEXT; m: INTEGER;",
        "  k: INTEGER;",
        "BEGIN",
        "  n := 5; m := 6; k := 7;",
        "  WRITELN(n)",
        "END.",
    }));
    // One space for each of the three assignments that share a line; the run then stands before
    // the WRITELN with k already 7.
    run.type("   ");
    run.run();
    EXPECT_EQ(run.valuesOn("list: ARRAY"), "(no values)");
    EXPECT_EQ(run.valuesOn("f: TEXT"), "(no values)");
    EXPECT_EQ(run.valuesOn("k: INTEGER"), "7");
}

TEST(Values, ValuesOfALongLineStartTenColumnsFromTheEdge) {
    DebugRun run(sourceLines({
        "PROGRAM Edge;",
        "VAR wide: INTEGER; { a comment that makes this declaration line reach far right }",
        "BEGIN",
        "  wide := 12345;",
        "  WRITELN(wide)",
        "END.",
    }));
    run.type(" ");
    run.run();
    // Old text is cleared up to the second-last column; the last keeps the line's character.
    const std::string line = run.row(1);
    // From column 66 on: four characters of source, << in columns 70 and 71, 12345 in 72 to 76, >>
    // in 77 and 78, and in column 79 the i of "right" from the comment.
    EXPECT_EQ(line.substr(66), "e re<<12345>>i") << line;
}

TEST(Values, AFileOpenForWritingAndAClosedOne) {
    DebugRun run(sourceLines({
        "PROGRAM Files;",
        "VAR n: INTEGER; out, never: TEXT;",
        "BEGIN",
        "  ASSIGN(out, 'OUT.TXT');",
        "  REWRITE(out);",
        "  n := 1",
        "END.",
    }));
    run.type("   ");
    run.run();
    // out has been assigned and opened, so its name and mode appear, with the mode right-aligned
    // in seven columns; never has had no ASSIGN and shows only that it is closed.
    EXPECT_EQ(run.valuesOn("VAR n: INTEGER"), "0,OUT.TXT,  write, closed");
}

// A statement that has run fills one row of the program's screen, so the rows tell how far the
// program got.
const std::string printingProgram = sourceLines({
    "PROGRAM Prints;",           // 1
    "BEGIN",                     // 2
    "  WRITELN('first');",       // 3
    "  WRITELN('second');",      // 4
    "  WRITELN('third')",        // 5
    "END.",                      // 6
});

// Two runs are needed because S releases the held text: the first ends before S and finds the
// console empty, the second repeats the same two steps and adds S.
TEST(Screens, OutputIsHeldWhileTheDebugScreenIsShownAndReleasedByS) {
    DebugRun held(printingProgram);
    held.type("  "); // two statements run with the debug screen shown
    held.run();
    EXPECT_EQ(held.machine().capturedOutput(), "") << "nothing reached the console yet";

    DebugRun released(printingProgram);
    released.type("  S");
    released.run();
    EXPECT_EQ(released.row(0).substr(0, 6), "first ");
    EXPECT_EQ(released.row(1).substr(0, 7), "second ");
    // The third WRITELN has not run. The cursor at the start of row 2 shows that the line end
    // after "second" was released along with its text.
    EXPECT_EQ(released.row(2), std::string(80, ' '));
    EXPECT_EQ(released.screen().cursor.row, 2);
    EXPECT_EQ(released.screen().cursor.column, 0);
}

TEST(Screens, SAgainRebuildsTheDebugScreenAtTheCurrentLine) {
    DebugRun run(printingProgram);
    run.type(" ").key(key::ctrlPageDown).type("SS");
    run.run();
    EXPECT_EQ(run.marksOn("WRITELN('second')"), "< >") << "the cursor is back on the current line";
    EXPECT_EQ(run.rowShowing("WRITELN('second')"), run.highlightedRow());
    EXPECT_EQ(run.row(18).substr(0, 5), "R = R");
}

TEST(Screens, SpaceOnTheProgramsScreenStepsWithoutSwitching) {
    DebugRun run(printingProgram);
    // S comes before any statement has run, so the output goes straight to the visible screen. Row
    // 17 would hold the underscore rule if a step had brought the debug screen back.
    run.type("S  ");
    run.run();
    EXPECT_EQ(run.row(0).substr(0, 6), "first ");
    EXPECT_EQ(run.row(1).substr(0, 7), "second ");
    EXPECT_EQ(run.row(17), std::string(80, ' ')) << "no debug screen";
}

// READLN is the first statement, so a single space starts the read and the keys after it go to the
// program, not to the debugger. The WRITELN gives the run a line to stop on once the read is over.
const std::string askingProgram = sourceLines({
    "PROGRAM Asks;",
    "VAR name: STRING;",
    "BEGIN",
    "  READLN(name);",
    "  WRITELN('Hello ', name)",
    "END.",
});

TEST(Input, ReadlnShowsTheInputRequestAndTheTypedTextGoesToTheProgramsScreen) {
    DebugRun prompt(askingProgram);
    // No Enter follows, so the keys run out inside the read and the request is still on the
    // screen.
    prompt.type(" Bo");
    prompt.run();
    EXPECT_EQ(prompt.row(20).substr(0, 28), "Program is requesting input!");
    EXPECT_EQ(prompt.row(23).substr(0, 11), "-------> Bo") << "the read echoes where the prompt asks";
    EXPECT_EQ(prompt.row(17), std::string(80, '_'));

    DebugRun answered(askingProgram);
    answered.type(" Bob\r");
    answered.run();
    EXPECT_EQ(answered.row(18).substr(0, 5), "R = R") << "the help is back after the read";
    EXPECT_EQ(answered.valuesOn("VAR name"), "Bob");
    // The debug screen and the program's screen cannot both be in the final picture, so the same
    // answer is typed again in a run that ends with S.
    DebugRun shown(askingProgram);
    shown.type(" Bob\rS");
    shown.run();
    EXPECT_EQ(shown.row(0).substr(0, 4), "Bob ") << "the typed text is on the program's screen";
}

TEST(Input, ALineTypedPastTheLastRowLeavesTheSourceWindowWhole) {
    // The echo of a line longer than the prompt's row wraps onto row 24, and its Enter scrolls
    // the whole screen up: once the read is over the window is drawn anew where it was.
    for (const std::size_t length : {75u, 200u}) {
        // The prompt takes 9 columns and leaves 71 on row 23. Of 75 characters, 4 wrap onto row
        // 24; of 200, rows 23 and 24 hold 151, so the text itself scrolls the screen before its
        // Enter does.
        DebugRun run(askingProgram);
        run.type(" " + std::string(length, 'x') + "\r");
        run.run();
        EXPECT_EQ(run.row(0), "    PROGRAM Asks;" + std::string(63, ' ')) << length;
        EXPECT_EQ(run.row(3), "      READLN(name);" + std::string(61, ' ')) << length;
        EXPECT_EQ(run.marksOn("WRITELN('Hello ', name)"), "< >") << length;
        EXPECT_EQ(run.highlightedRow(), 4) << length;
        // Row 16 is the last row above the rule, so prompt text that had scrolled up and was not
        // cleared would show in these rows.
        EXPECT_EQ(run.row(16), std::string(80, ' ')) << length;
        EXPECT_EQ(run.row(17), std::string(80, '_')) << length;
        EXPECT_EQ(run.row(18).substr(0, 5), "R = R") << length;
    }
}

TEST(Input, AReadFromADiskFileAlsoShowsTheRequest) {
    DebugRun run(sourceLines({
        "PROGRAM FromFile;",
        "VAR f: TEXT; c: CHAR;",
        "BEGIN",
        "  ASSIGN(f, 'IN.TXT'); RESET(f);",
        "  READ(f, c);",
        "  WRITELN(c)",
        "END.",
    }));
    // The READ gets its character from this file, so the script holds no key for it and the third
    // space completes the statement.
    run.writeFile("IN.TXT", "xyz\r\n");
    run.type("   "); // ASSIGN, RESET and READ: stopped before the WRITELN
    run.run();
    EXPECT_EQ(run.row(18).substr(0, 5), "R = R") << "the help is back once the read is over";
    EXPECT_EQ(run.rowShowing("WRITELN(c)"), run.highlightedRow());
}

// Divide(0) reaches the division with b already 100 and a still 1, so the values tell which
// statements ran before the failure. The line numbers matter: the hand-off checks compare them
// with 6 and 5.
const std::string failingProgram = sourceLines({
    "PROGRAM Fails;",                  // 1
    "VAR a, b: INTEGER;",              // 2
    "PROCEDURE Divide(x: INTEGER);",   // 3
    "BEGIN",                           // 4
    "  b := 100;",                     // 5
    "  a := b / x",                    // 6
    "END;",                            // 7
    "BEGIN",                           // 8
    "  a := 1;",                       // 9
    "  Divide(0);",                    // 10
    "  WRITELN(a)",                    // 11
    "END.",                            // 12
});

TEST(Errors, ADivisionByZeroInAProcedureStopsAtItsLineAndEHandsThatLineOn) {
    // R reaches the error at full speed; in the other script the space runs a := 1 and N sets off
    // the call. Both must end in the same stop.
    for (const char* how : {"R", " N"}) {
        DebugRun run(failingProgram);
        run.type(how);
        run.run();
        const int failing = run.rowShowing("a := b / x");
        ASSERT_GE(failing, 0) << how;
        EXPECT_EQ(run.highlightedRow(), failing) << how;
        EXPECT_EQ(run.marksOn("a := b / x"), "< >") << how;
        EXPECT_EQ(run.row(18).substr(0, 28), "Program stopped by an error!") << how;
        EXPECT_EQ(run.row(20).substr(0, 14), "division by 0 ") << how;
        EXPECT_EQ(run.row(22).substr(0, 23), "PgUp/Dn, Quit, or Edit?") << how;
        // The run-time's own record: the line and the number.
        const auto record = run.machine().handoffBytes();
        // The line is a 16-bit number with its low byte first, in bytes 2 and 3. Byte 6 holds the
        // error number, 11 for this division.
        EXPECT_EQ(record[2] | (record[3] << 8), 6) << how;
        EXPECT_EQ(record[6], 11) << how;
    }
    DebugRun edit(failingProgram);
    edit.type("R ").key(key::insert).type("E");
    const SessionResult result = edit.run();
    EXPECT_EQ(result.exitCode, 1);
    const auto record = edit.machine().handoffBytes();
    EXPECT_EQ(record[0], 0xAC);
    EXPECT_EQ(record[1], 0xDC);
    EXPECT_EQ(record[2] | (record[3] << 8), 6);
    EXPECT_EQ(record[6], 0) << "the debugger's record has error number 0";

    DebugRun moved(failingProgram);
    moved.type("R").key(key::up).type("e");
    EXPECT_EQ(moved.run().exitCode, 1);
    const auto movedRecord = moved.machine().handoffBytes();
    EXPECT_EQ(movedRecord[2] | (movedRecord[3] << 8), 5) << "the cursor line, moved up from the failing line";
}

TEST(Errors, TheFailingRoutinesValuesAreThoseOfTheFailedCall) {
    // The program's frames are dead after the error, but nothing the debugger does afterwards
    // may overwrite them: the parameter and the local show what the failing call had, also when
    // the debug screen is drawn only after the error and when the window is redrawn later.
    for (const char* how : {"R", " N"}) {
        DebugRun run(failingProgram);
        run.type(how).keys({key::ctrlPageDown, key::ctrlPageUp});
        run.run();
        EXPECT_EQ(run.valuesOn("PROCEDURE Divide"), "0") << how;
        EXPECT_EQ(run.valuesOn("VAR a, b"), "1,100") << how;
    }
}

TEST(Errors, OnlyLookingAroundSwitchingQuittingAndEditingAreLeft) {
    DebugRun run(failingProgram);
    // The space, R, n, Ins and Del come after the stop, where the program cannot go on; S at the
    // end must still work as a switch of screens.
    run.type("R Rn").key(key::insert).key(key::del).key(key::up).type("S");
    run.run();
    EXPECT_EQ(run.row(18), std::string(80, ' ')) << "S showed the program's screen";
    DebugRun back(failingProgram);
    back.type("RSS");
    back.run();
    EXPECT_EQ(back.row(18).substr(0, 5), "R = R") << "the debug screen comes back with the help";
    DebugRun quit(failingProgram);
    // Q leads to the question that also offers a new run, and x there ends the session. keysEnded
    // is false because the session closed by itself and not for want of keys.
    quit.type("RQx");
    const SessionResult result = quit.run();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.keysEnded);
}

TEST(Errors, EveryErrorNumberHasItsText) {
    struct Case {
        const char* statement;
        const char* text;
    };
    // The statements start from i = 0: i - i is a zero divisor, i + 5 lies outside 1..3, and the
    // CASE has no label for 0. The 99999 in BIG.TXT is beyond the largest INTEGER, 32767.
    const Case cases[] = {
        {"i := 13 MOD (i - i)", "division by 0"},
        {"list[i + 5] := 1", "index out of range"},
        {"CASE i OF 1: i := 2 END", "case index out of range"},
        {"ASSIGN(f, 'BIG.TXT'); RESET(f); READ(f, i)", "Reading integer out of range"},
        {"ASSIGN(f, 'EMPTY.TXT'); RESET(f); READ(f, c)", "Read beyond end of file"},
        {"ASSIGN(f, '')", "Filename had length 0"},
        {"WRITELN(f, i)", "File was not opened"},
        {"ASSIGN(f, 'BIG.TXT'); RESET(f); WRITE(f, i)", "File not open for output"},
        {"ASSIGN(f, 'NEW.TXT'); REWRITE(f); READ(f, c)", "File not open for input"},
        {"ASSIGN(f, 'NO\\SUCH\\NEW.TXT'); REWRITE(f)", "Directory full"},
        {"ASSIGN(f, 'BIG.TXT'); RESET(f); ASSIGN(f, 'NEW.TXT')", "ASSIGN to open file"},
        {"DELETE(s, 0, 1)", "string length error"},
    };
    for (const Case& one : cases) {
        // The string joined from the statement is a temporary, but it lives until the whole
        // declaration of run is done, so its c_str() stays valid while sourceLines reads it.
        // Storing that pointer in a variable first would leave it dangling.
        DebugRun run(sourceLines({
            "PROGRAM Errs;",
            "VAR i: INTEGER; list: ARRAY[1..3] OF INTEGER; f: TEXT; c: CHAR; s: STRING;",
            "BEGIN",
            "  i := 0;",
            (std::string("  ") + one.statement).c_str(),
            "END.",
        }));
        // Both files are there in every case, so a statement can open either without a setup of
        // its own. EMPTY.TXT exists with length 0, which makes the READ the failing step and not
        // the RESET.
        run.writeFile("BIG.TXT", "99999\r\n");
        run.writeFile("EMPTY.TXT", "");
        run.type("R");
        run.run();
        std::string shown = one.text;
        // Padding to 80 compares the whole row, so remains of other text behind the message would
        // fail the check.
        shown.resize(80, ' ');
        EXPECT_EQ(run.row(20), shown) << one.statement;
        EXPECT_EQ(run.highlightedRow(), run.rowShowing(one.statement)) << one.statement;
    }
}

// A recursion without end: the stack comes down towards the program's data. The run stops as a
// run-time error, "stack overflow", at the line of the call that found no room (before, the
// stack ran over the program, and what the spoiled code did, an exit through DOS among it, was
// taken for the program's end). The program can be run again.
TEST(Errors, ARecursionWithoutEndStopsWithAStackOverflow) {
    // A call stores its depth in mine and adds 1 to calls on the same line: the first call gives 1
    // and 1, the next 2 and 2. At the stop both must therefore show the same number.
    const std::string endless = sourceLines({
        "PROGRAM Endless;",                       // 1
        "VAR calls: INTEGER;",                    // 2
        "PROCEDURE Again(n: INTEGER);",           // 3
        "VAR mine: INTEGER;",                     // 4
        "BEGIN",                                  // 5
        "  mine := n; calls := calls + 1;",       // 6
        "  Again(n + 1)",                         // 7
        "END;",                                   // 8
        "BEGIN",                                  // 9
        "  Again(1)",                             // 10
        "END.",                                   // 11
    });
    DebugRun run(endless);
    run.type("R").key(key::ctrlPageUp);
    run.run();
    EXPECT_EQ(run.row(18).substr(0, 29), "Program stopped by an error! ");
    EXPECT_EQ(run.row(20).substr(0, 15), "stack overflow ");
    const int failing = run.highlightedRow();
    // The check leaves open which of the two lines of the body the stop names.
    EXPECT_TRUE(failing == run.rowShowing("mine := n;") || failing == run.rowShowing("Again(n + 1)"));
    const std::string calls = run.valuesOn("VAR calls");
    // std::stoi throws when the text does not begin with a number, so a missing value fails the
    // test as well.
    EXPECT_GT(std::stoi(calls), 1000) << "the recursion went deep first";
    EXPECT_EQ(run.valuesOn("VAR mine"), calls) << "the innermost call's local, undamaged";
    const auto record = run.machine().handoffBytes();
    EXPECT_EQ(record[0], 0xAC);
    EXPECT_EQ(record[1], 0xDC);
    EXPECT_EQ(record[6], 15);

    DebugRun again(endless);
    again.type("RQA ");
    const SessionResult result = again.run();
    EXPECT_TRUE(result.keysEnded);
    EXPECT_EQ(again.row(18).substr(0, 5), "R = R");
    EXPECT_EQ(again.highlightedRow(), again.rowShowing("mine := n;")) << "a fresh run, stopped in the first call";
    EXPECT_EQ(again.valuesOn("VAR calls"), "0");
}

// n goes from 0 to 999 and back to 0, since (999 + 1) MOD 1000 is 0. It neither turns negative nor
// overflows, so the loop ends only when it is broken from outside.
const std::string spinningProgram = sourceLines({
    "PROGRAM Spins;",            // 1
    "VAR n: INTEGER;",           // 2
    "BEGIN",                     // 3
    "  n := 0;",                 // 4
    "  WHILE n >= 0 DO",         // 5
    "    n := (n + 1) MOD 1000", // 6
    "END.",                      // 7
});

TEST(Breaks, CtrlBreakAndEscStopARunAtFullSpeed) {
    for (term::KeyWord stop : {key::ctrlBreak, key::escape}) {
        DebugRun run(spinningProgram);
        run.type("R").key(stop);
        const SessionResult result = run.run();
        EXPECT_TRUE(result.keysEnded);
        const int stoppedAt = run.highlightedRow();
        EXPECT_TRUE(stoppedAt == run.rowShowing("WHILE n >= 0") || stoppedAt == run.rowShowing("n := (n + 1)"))
            << "stopped in the loop, with the debug screen back";
        EXPECT_EQ(run.row(24).substr(0, 10), "Command?  ");
    }
}

TEST(Breaks, CtrlBreakStopsWatching) {
    DebugRun run(spinningProgram);
    run.type("W").key(key::ctrlBreak);
    run.run();
    // The loop line reached depends on when the break arrives, so any highlighted row will do.
    EXPECT_GE(run.highlightedRow(), 0);
    EXPECT_EQ(run.row(24).substr(0, 10), "Command?  ");
}

TEST(Modes, FortyColumnsShowTheNarrowHelpWholeAndTheValues) {
    DebugRun run(sourceLines({"PROGRAM Narrow;", "VAR n: INTEGER;", "BEGIN", "  n := 7;", "  WRITELN(n)", "END."}));
    // Mode 1 is a 40-column text mode. It has to be set before run(), because the debugger's
    // screen keeps to the mode it finds.
    run.machine().video().setMode(1);
    run.type(" ");
    run.run();
    const term::Screen screen = run.screen();
    ASSERT_EQ(screen.columns(), 40);
    // This help line is exactly 40 characters long and fills the row to its edge.
    EXPECT_EQ(screen.rowText(18), "R = Run until ESC, BREAK, or checkpoint;");
    EXPECT_EQ(screen.rowText(23).substr(0, 31), "use cursor keys to look around;") << "the sixth line shows";
    EXPECT_EQ(screen.rowText(17), std::string(40, '_'));
    EXPECT_EQ(run.valuesOn("VAR n"), "7");
}

// The two lines are the diagonals of the 320 by 200 picture of mode 4. They reach its corners, so
// a copy that misses the beginning or the end of the picture is noticed.
const std::string drawingProgram = sourceLines({
    "PROGRAM Picture;",               // 1
    "BEGIN",                          // 2
    "  SETMODE(4);",                  // 3
    "  DRAW(0, 0, 319, 199, 3);",     // 4
    "  DRAW(0, 199, 319, 0, 2);",     // 5
    "  WRITELN",                      // 6
    "END.",                           // 7
});

TEST(Modes, AGraphicsScreenIsKeptWhole) {
    // Drawn at full speed; the checkpoint brings the debug screen in text mode; S gives the
    // picture back from the copy.
    DebugRun run(drawingProgram);
    // The cursor starts on SETMODE, the first statement; three rows down is the WRITELN, so both
    // diagonals are drawn before the checkpoint stops the run.
    run.down(3).key(key::insert).type("R");
    run.run();
    EXPECT_EQ(run.machine().videoMode(), 3);
    EXPECT_EQ(run.row(18).substr(0, 5), "R = R");
    DebugRun back(drawingProgram);
    back.down(3).key(key::insert).type("RS");
    back.run();
    EXPECT_EQ(back.machine().videoMode(), 4);
    EXPECT_EQ(back.machine().pixel(0, 0), 3);
    EXPECT_EQ(back.machine().pixel(319, 199), 3) << "the end of the screen's memory was kept";
    EXPECT_EQ(back.machine().pixel(319, 0), 2);
    // At x = 160 both diagonals are near y = 100, so this point must have kept the background
    // colour.
    EXPECT_EQ(back.machine().pixel(160, 10), 0);
}

TEST(Modes, TheEndOfRunQuestionSetsTheDebuggersMode) {
    DebugRun run(drawingProgram);
    run.type("R");
    run.run();
    // The program ends with mode 4 still set, so the debugger has to return to text mode 3 before
    // it asks.
    EXPECT_EQ(run.machine().videoMode(), 3);
    EXPECT_EQ(run.row(23).substr(0, 39), "Type A to run program Again, Q to Quit:");
}

TEST(Modes, OnTheFirstPcsModesAreSetOnTheAdapterAndTheDisplayIsBlanked) {
    DebugRun run(drawingProgram);
    // 0xFF is the model byte of the first PC. It must be in memory before run(), so that the
    // session meets it when it sets modes.
    run.machine().memory().writeByte(pc::modelByteAddress, 0xFF);
    run.down(3).key(key::insert).type("RS");
    run.run();
    EXPECT_EQ(run.machine().videoMode(), 4) << "S set the program's mode again";
    EXPECT_EQ(run.machine().pixel(319, 199), 3);
    const std::vector<pc::PortWrite>& writes = run.machine().portWrites();
    auto wrote = [&writes](std::uint16_t port, std::uint8_t value) {
        // The pair may stand anywhere in the log, so each expectation below means "written at
        // least once".
        return std::any_of(writes.begin(), writes.end(),
                           [&](const pc::PortWrite& write) { return write.port == port && write.value == value; });
    };
    // Port 0x3D8 is the colour adapter's mode control register, and its bit 3 turns the picture
    // on: 0x29 without 0x08 is 0x21.
    EXPECT_TRUE(wrote(0x3D8, 0x21)) << "mode 3 with the display off while drawing";
    EXPECT_TRUE(wrote(0x3D8, 0x29)) << "and on again";
    EXPECT_TRUE(wrote(0x3D8, 0x2A)) << "mode 4 on again for the program's screen";
    EXPECT_TRUE(wrote(0x3D9, 0x30)) << "the colour select";
    // Twice all 16 registers of the CRT controller: for mode 3 and for mode 4.
    int indexWrites = 0;
    for (const pc::PortWrite& write : writes) {
        // A write to port 0x3D4 selects a CRT controller register, so counting these writes counts
        // registers: 2 times 16 is 32.
        indexWrites += write.port == 0x3D4 ? 1 : 0;
    }
    EXPECT_EQ(indexWrites, 32);
}

TEST(Breaks, CtrlBreakDuringAConsoleReadLetsTheReadGoOnAndStopsAtTheNextStatement) {
    DebugRun run(sourceLines({
        "PROGRAM Reads;",          // 1
        "VAR s: STRING;",          // 2
        "BEGIN",                   // 3
        "  READLN(s);",            // 4
        "  WRITELN(s)",            // 5
        "END.",                    // 6
    }));
    // At full speed the program reads a line; Ctrl-Break comes in the middle of it.
    run.type("Ra").key(key::ctrlBreak).type("b\r");
    // If the break cut the read short, the b and the Enter would reach the debugger as commands
    // instead of completing the line.
    run.run();
    EXPECT_EQ(run.rowShowing("WRITELN(s)"), run.highlightedRow()) << "stopped at the next statement";
    EXPECT_EQ(run.row(24).substr(0, 10), "Command?  ");
}

TEST(Screens, AnExtendedKeyWithoutAMeaningShowsTheDebugScreen) {
    DebugRun run(printingProgram);
    // F1 is pressed while the program's screen is showing, after the space has run the first
    // WRITELN and S has switched.
    run.type(" S").key(key::f1);
    run.run();
    EXPECT_EQ(run.row(18).substr(0, 5), "R = R");
    EXPECT_EQ(run.rowShowing("WRITELN('second')"), run.highlightedRow());
}

TEST(Modes, AMonochromeDebuggerSelectsTheMonochromeAdapter) {
    DebugRun run(drawingProgram);
    // Mode 7 is monochrome text. The program then sets mode 4 for itself, and at the checkpoint
    // the debugger must bring mode 7 back.
    run.machine().video().setMode(7);
    run.down(3).key(key::insert).type("R");
    run.run();
    EXPECT_EQ(run.machine().videoMode(), 7);
    // Bits 4 and 5 of the equipment word tell the BIOS which display is in use; both set means
    // monochrome.
    EXPECT_EQ(run.machine().equipmentWord() & 0x30, 0x30);
    EXPECT_EQ(run.row(18).substr(0, 5), "R = R") << "the debug screen in monochrome display memory";
}

// The counterpart of the test on the first PCs: the model byte stays as the machine has it, and
// showing both screens must then cause no write to these two ports.
TEST(Modes, OtherMachinesNeitherBlankNorProgramTheAdapter) {
    DebugRun run(printingProgram);
    run.type(" S");
    run.run();
    for (const pc::PortWrite& write : run.machine().portWrites()) {
        EXPECT_NE(write.port, 0x3D8) << "no mode control write";
        EXPECT_NE(write.port, 0x3D4) << "no CRT controller write";
    }
}

} // namespace
} // namespace marlune::debugger::test
