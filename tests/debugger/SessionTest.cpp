// Whole debugging sessions on compiled programs, driven by key scripts: stepping, the checkpoint,
// N, watching, the cursor keys, the values beside the declarations, the scopes of routines, and
// the ways out with their exit codes and hand-off records.
#include "DebugRun.h"

#include <gtest/gtest.h>

namespace marlune::debugger::test {
namespace {

using term::characterKey;
namespace key = term::key;

const std::string loopProgram = sourceLines({
    "PROGRAM Loop;",                    // 1
    "VAR i, total: INTEGER;",           // 2
    "BEGIN",                            // 3
    "  total := 0;",                    // 4
    "  FOR i := 1 TO 5 DO",             // 5
    "    total := total + i;",          // 6
    "  i := 0; total := total * 2;",    // 7
    "  { doubled }",                    // 8
    "",                                 // 9
    "  WRITELN(total)",                 // 10
    "END.",                             // 11
});

TEST(Stepping, TheFirstStopIsBeforeTheFirstStatementWithTheDebugScreen) {
    DebugRun run(loopProgram);
    // No key was scripted, so the session ends at its first wait for one, and the screen read back
    // is that of the first stop. keysEnded tells this ending from one caused by a command.
    const SessionResult result = run.run();
    EXPECT_TRUE(result.keysEnded);
    // Line 4 is current: window from line 1, the cursor mark and the highlight on row 3.
    EXPECT_EQ(run.row(0).substr(0, 17), "    PROGRAM Loop;");
    EXPECT_EQ(run.marksOn("total := 0;"), "< >");
    EXPECT_EQ(run.highlightedRow(), 3);
    EXPECT_EQ(run.attributeAt(3, 4 + 13), 0x07) << "only the line's text is highlighted";
    EXPECT_EQ(run.valuesOn("VAR i, total"), "0,0");
    EXPECT_EQ(run.row(17), std::string(80, '_'));
    EXPECT_EQ(run.row(18).substr(0, 34), "R = Run the program at full speed;");
    EXPECT_EQ(run.row(22).substr(0, 31), "use cursor keys to look around;");
    EXPECT_EQ(run.row(23), std::string(80, '-'));
    EXPECT_EQ(run.row(24).substr(0, 10), "Command?  ");
    // "Command?" fills columns 0 to 7, so the cursor stands directly behind the question mark.
    EXPECT_EQ(run.screen().cursor.column, 8);
    EXPECT_EQ(run.screen().cursor.row, 24);
}

TEST(Stepping, SpaceRunsOneStatement) {
    DebugRun run(loopProgram);
    run.type("   "); // line 5, the loop body, the loop body again
    run.run();
    EXPECT_EQ(run.rowShowing("total := total + i;"), run.highlightedRow());
    // The second stop in the body comes before pass 2 has added anything: i is already 2, and
    // total holds the 1 from pass 1. The FOR line is not a stop again between passes.
    EXPECT_EQ(run.valuesOn("VAR i, total"), "2,1");
}

TEST(Checkpoint, StopsOnEveryPassOfALoop) {
    DebugRun run(loopProgram);
    run.down(2).key(key::insert).type("RRR");
    run.run();
    EXPECT_EQ(run.marksOn("total := total + i;"), "<!>");
    EXPECT_EQ(run.rowShowing("total := total + i;"), run.highlightedRow());
    // Stopped before the body's third pass: 1 + 2 so far.
    EXPECT_EQ(run.valuesOn("VAR i, total"), "3,3");
}

TEST(Checkpoint, StopsAtBothStatementsOfALine) {
    DebugRun first(loopProgram);
    first.down(3).key(key::insert).type("R");
    first.run();
    // Only the part from the comma on is compared, because the value of i after a finished FOR
    // loop is not something this test fixes. The 15 shows that all five passes ran and the
    // doubling has not.
    EXPECT_EQ(first.valuesOn("VAR i, total").substr(first.valuesOn("VAR i, total").find(',')), ",15");
    DebugRun second(loopProgram);
    second.down(3).key(key::insert).type("RR");
    second.run();
    // Between the two stops only "i := 0" ran: i has become 0 and total is still 15, not 30. A
    // checkpoint therefore belongs to the statements of a line, not to the line as a whole.
    EXPECT_EQ(second.valuesOn("VAR i, total"), "0,15") << "stopped again before the line's second statement";
    EXPECT_EQ(second.rowShowing("i := 0; total"), second.highlightedRow());
}

// Ins need not mark the line under the cursor. These cases fix where the mark goes from a line
// without a statement of its own: to the line just above, to a statement below, or nowhere.
TEST(Checkpoint, InsMovesOntoALineThatStartsAStatement) {
    struct Case {
        const char* what;
        int downs;                 // from line 4, where the first stop puts the cursor
        int ups;
        const char* checkpointOn;  // the text of the line that gets "<!>", or null for none
    };
    const Case cases[] = {
        {"a statement line keeps it", 2, 0, "total := total + i;"},
        {"the next statement line below", 5, 0, "WRITELN(total)"},            // line 9
        {"the line just above when it starts a statement", 4, 0, "i := 0; total"}, // line 8
        {"BEGIN gets the first statement below", 0, 1, "total := 0;"},        // line 3
        {"line 1 with no statement: nothing", 0, 3, nullptr},
        {"below the last statement: nothing", 7, 0, nullptr},                 // line 11
    };
    for (const Case& one : cases) {
        DebugRun run(loopProgram);
        run.down(one.downs);
        for (int up = 0; up < one.ups; ++up) {
            run.key(key::up);
        }
        run.key(key::insert);
        run.run();
        const term::Screen screen = run.screen();
        std::string marked;
        // Rows 0 to 16 are the source window. Column 1 is the middle of the three mark columns, so
        // '!' there finds the checkpoint whether or not the cursor marks surround it.
        for (int row = 0; row < 17; ++row) {
            if (screen.rowText(row)[1] == '!') {
                marked = screen.rowText(row);
            }
        }
        if (one.checkpointOn == nullptr) {
            EXPECT_EQ(marked, "") << one.what;
            continue;
        }
        EXPECT_NE(marked.find(one.checkpointOn), std::string::npos) << one.what << ": " << marked;
        // The angle brackets are the cursor's, so "<!>" rather than a bare '!' proves that cursor
        // and checkpoint ended on the same line. With marked empty, substr(0, 3) yields an empty
        // string and the check fails without throwing.
        EXPECT_EQ(marked.substr(0, 3), "<!>") << one.what << ": the cursor moves with it";
    }
}

TEST(Checkpoint, DelClearsItAndRIsThenARunToTheEnd) {
    DebugRun run(loopProgram);
    // Del is pressed with the cursor still on the line Ins marked. Had the checkpoint survived, R
    // would stop in the loop body and the closing question would not appear.
    run.down(2).key(key::insert).key(key::del).type("R");
    run.run();
    EXPECT_EQ(run.row(23).substr(0, 39), "Type A to run program Again, Q to Quit:");
    EXPECT_EQ(run.row(0).substr(0, 10), "        30");
}

TEST(NextLine, NRunsTheRestOfALoopAndStopsBelowTheCursorLine) {
    DebugRun run(loopProgram);
    run.down(2).key(key::insert); // a checkpoint in the loop body, which N passes over
    run.type("  N");              // to the body, then N with the cursor on it
    run.run();
    EXPECT_EQ(run.rowShowing("i := 0; total"), run.highlightedRow());
    EXPECT_EQ(run.valuesOn("VAR i, total").substr(run.valuesOn("VAR i, total").find(',')), ",15");
}

TEST(Watch, StopsAtTheCheckpointAndWaitsForACommand) {
    DebugRun run(loopProgram);
    run.down(3).key(key::insert).type("W");
    run.run();
    EXPECT_EQ(run.rowShowing("i := 0; total"), run.highlightedRow());
    // The command prompt shows that watching ended at the checkpoint; a run to the end would have
    // left the Again or Quit question on row 23 instead.
    EXPECT_EQ(run.row(24).substr(0, 10), "Command?  ");
}

TEST(Screens, RShowsTheProgramsScreenAndSSwitchesBack) {
    DebugRun run(loopProgram);
    run.type("R");
    run.run();
    EXPECT_EQ(run.row(0).substr(0, 10), "        30");
    EXPECT_EQ(run.row(23).substr(0, 39), "Type A to run program Again, Q to Quit:");
    // The question is 39 characters long and starts at column 0, so column 39 is the place just
    // behind its colon.
    EXPECT_EQ(run.screen().cursor.column, 39);
    EXPECT_EQ(run.screen().cursor.row, 23);
}

const std::string callsProgram = sourceLines({
    "PROGRAM Calls;",                              // 1
    "VAR depth, sum: INTEGER;",                    // 2
    "PROCEDURE Inner(x: INTEGER);",                // 3
    "VAR y, z: INTEGER;",                          // 4
    "BEGIN",                                       // 5
    "  y := x * 10;",                              // 6
    "  z := y + 1;",                               // 7
    "  sum := sum + z",                            // 8
    "END;",                                        // 9
    "PROCEDURE Down(n: INTEGER; VAR count: INTEGER);", // 10
    "VAR here: INTEGER;",                          // 11
    "BEGIN",                                       // 12
    "  here := n;",                                // 13
    "  count := count + 1;",                       // 14
    "  IF n > 0 THEN Down(n - 1, count);",         // 15
    "  Inner(here)",                               // 16
    "END;",                                        // 17
    "BEGIN",                                       // 18
    "  depth := 0; sum := 0;",                     // 19
    "  Down(3, depth);",                           // 20
    "  WRITELN(depth, sum)",                       // 21
    "END.",                                        // 22
});

TEST(Scopes, LocalsShowOnlyWhileTheirRoutineIsTheInnermost) {
    DebugRun run(callsProgram);
    run.key(key::ctrlPageUp); // the window from line 1
    run.run();
    // Stopped in the main program: the locals' places are empty, the commas stay.
    EXPECT_EQ(run.valuesOn("VAR y, z"), ",");
    // A single variable has no comma, so its empty place is an empty string. That differs from
    // "(no values)", which valuesOn returns when the "<<" and ">>" are missing.
    EXPECT_EQ(run.valuesOn("VAR here"), "");
    EXPECT_EQ(run.valuesOn("VAR depth, sum"), "0,0");
}

TEST(Scopes, RecursionShowsTheInnermostCallsValues) {
    DebugRun run(callsProgram);
    // A checkpoint on line 16: the first stop there is in the innermost call (n = 0).
    run.keys({key::up, key::up, key::up, key::insert}).type("R").key(key::ctrlPageUp);
    run.run();
    EXPECT_EQ(run.valuesOn("PROCEDURE Down"), "0,4") << "n of the innermost call, and count through VAR";
    EXPECT_EQ(run.valuesOn("VAR here"), "0");
    EXPECT_EQ(run.valuesOn("VAR y, z"), ",");
    // count in Down stands for depth, so both read 4. The sum is still 0 because no call of Inner
    // has been made yet.
    EXPECT_EQ(run.valuesOn("VAR depth, sum"), "4,0");
}

TEST(Scopes, ACallInsideShowsItsOwnLocalsAndTheCallersComeBack) {
    DebugRun inner(callsProgram);
    inner.key(key::ctrlPageUp).down(7).key(key::insert).type("R").key(key::ctrlPageUp); // line 8
    inner.run();
    EXPECT_EQ(inner.valuesOn("VAR y, z"), "0,1");
    // Four calls of Down are still active here, yet their local shows nothing, because Inner is
    // the innermost routine.
    EXPECT_EQ(inner.valuesOn("VAR here"), "");
    EXPECT_EQ(inner.valuesOn("PROCEDURE Inner"), "0");

    DebugRun back(callsProgram);
    // Line 16 of the call with n = 1, after the inner calls have returned: checkpoint on 16,
    // R to the first stop (n = 0), then R again.
    back.keys({key::up, key::up, key::up, key::insert}).type("RR").key(key::ctrlPageUp);
    back.run();
    EXPECT_EQ(back.valuesOn("VAR here"), "1");
    EXPECT_EQ(back.valuesOn("PROCEDURE Down"), "1,4");
    // Between the two stops Inner(0) ran once and added its z of 1 to sum. depth stays at 4, as
    // the counting was over before the first stop.
    EXPECT_EQ(back.valuesOn("VAR depth, sum"), "4,1");
}

TEST(Scopes, CallsNestedDeeperThanTheScopeStackAreHarmless) {
    DebugRun run(sourceLines({
        "PROGRAM Deep;",                          // 1
        "VAR total: INTEGER;",                    // 2
        "PROCEDURE Dig(n: INTEGER);",             // 3
        "VAR mine: INTEGER;",                     // 4
        "BEGIN",                                  // 5
        "  mine := n;",                           // 6
        "  IF n > 0 THEN Dig(n - 1);",            // 7
        "  total := total + mine",                // 8
        "END;",                                   // 9
        "BEGIN",                                  // 10
        "  Dig(150);",                            // 11
        "  WRITELN(total)",                       // 12
        "END.",                                   // 13
    }));
    // A checkpoint on line 8: the first stop is in the innermost of 151 calls, the 40th is in
    // the call with n = 39; then a run to the end.
    for (int up = 0; up < 3; ++up) {
        run.key(key::up);
    }
    run.key(key::insert);
    // Each R after the first finishes one call and stops in its caller, so stop number k is in the
    // call with n = k - 1. The 40th gives 39, and mine must match since each call copies its own
    // n.
    for (int stop = 0; stop < 40; ++stop) {
        run.type("R");
    }
    run.run();
    EXPECT_EQ(run.valuesOn("VAR mine"), "39");
    EXPECT_EQ(run.valuesOn("PROCEDURE Dig"), "39");
}

TEST(Cursor, KeysMoveTheMarkAndTheWindow) {
    std::vector<std::string> lines = {"PROGRAM Long;", "VAR i: INTEGER;", "BEGIN"};
    for (int line = 4; line <= 60; ++line) {
        // Each of these lines assigns its own line number, so the text found on a row tells which
        // line is shown there. The semicolon in the searched text keeps "i := 4;" from matching "i
        // := 40;".
        lines.push_back("  i := " + std::to_string(line) + ";");
    }
    lines.push_back("  WRITELN(i)");
    lines.push_back("END.");
    std::string source;
    for (const std::string& line : lines) {
        source += line + "\r\n";
    }
    struct Case {
        const char* what;
        std::vector<term::KeyWord> keys;
        const char* markedLine;  // the text with "< >"
        const char* topRow;      // the text on row 0
    };
    const std::vector<Case> cases = {
        {"down keeps the window until row 16", {key::down, key::down, key::down, key::down, key::down, key::down,
                                                key::down, key::down, key::down, key::down, key::down, key::down},
         "i := 16;", "PROGRAM Long;"},
        {"row 16 re-centres on row 9", {key::down, key::down, key::down, key::down, key::down, key::down, key::down,
                                        key::down, key::down, key::down, key::down, key::down, key::down},
         "i := 17;", "i := 8;"},
        {"PgDn moves 12 lines", {key::pageDown}, "i := 16;", "PROGRAM Long;"},
        {"PgDn twice re-centres", {key::pageDown, key::pageDown}, "i := 28;", "i := 19;"},
        {"Ctrl-PgDn goes to the last line", {key::ctrlPageDown, key::up}, "END.", "i := 54;"},
        {"Ctrl-PgUp goes to line 1", {key::pageDown, key::ctrlPageUp}, "PROGRAM Long;", "PROGRAM Long;"},
        {"PgUp stops at line 1", {key::pageUp}, "PROGRAM Long;", "PROGRAM Long;"},
        {"Home goes back to the current line", {key::ctrlPageDown, key::home}, "i := 4;", "PROGRAM Long;"},
    };
    for (const Case& one : cases) {
        DebugRun run(source);
        for (term::KeyWord pressed : one.keys) {
            run.key(pressed);
        }
        run.run();
        EXPECT_EQ(run.marksOn(one.markedLine), "< >") << one.what;
        EXPECT_NE(run.row(0).find(one.topRow), std::string::npos) << one.what << ": " << run.row(0);
        // When the current line has scrolled out of the window, rowShowing and highlightedRow both
        // give -1. The check then demands that no other line has taken over the highlight.
        EXPECT_EQ(run.rowShowing("i := 4;") < 0 ? -1 : run.rowShowing("i := 4;"), run.highlightedRow())
            << one.what << ": the current line keeps its highlight";
    }
}

TEST(Cursor, PgDnInAShortSourceGoesToTheLastLine) {
    DebugRun run(sourceLines({"PROGRAM Tiny;", "BEGIN", "  WRITELN", "END."}));
    run.key(key::pageDown);
    run.run();
    // The source ends with a line end and no Ctrl-Z: one further, empty line, the last.
    EXPECT_EQ(run.row(4), "< >" + std::string(77, ' '));
    EXPECT_EQ(run.row(5), std::string(80, ' '));
}

TEST(Leaving, EWritesTheCursorLineAndEndsWithOne) {
    DebugRun run(loopProgram);
    // The bytes are preset to 30h to 3Fh, all different and none equal to a value expected in the
    // record. A byte that E writes can thus be told from one it leaves alone.
    std::array<std::uint8_t, 16> before{};
    for (std::size_t index = 0; index < before.size(); ++index) {
        before[index] = static_cast<std::uint8_t>(0x30 + index);
    }
    run.machine().setHandoffBytes(before);
    run.type(" ").down(3).type("E");
    const SessionResult result = run.run();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(result.keysEnded);
    const std::array<std::uint8_t, 16> after = run.machine().handoffBytes();
    EXPECT_EQ(after[0], 0xAC);
    EXPECT_EQ(after[1], 0xDC);
    // The line number is a 16-bit word with its low byte first.
    EXPECT_EQ(after[2] | (after[3] << 8), 8) << "the cursor line, not the current line 5";
    EXPECT_EQ(after[6], 0);
    EXPECT_EQ(after[7], 0);
    for (std::size_t index : {4u, 5u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u}) {
        EXPECT_EQ(after[index], before[index]) << "byte " << index << " is not touched";
    }
}

TEST(Leaving, QThenAnyKeyButAEndsWithZero) {
    // Both cases of Q, Esc and an unrelated letter are tried. keysEnded must be false, or the
    // session would have ended for want of a key and not by the answer.
    for (term::KeyWord last : {characterKey('Q'), characterKey('q'), key::escape, characterKey('x')}) {
        DebugRun run(loopProgram);
        run.type("Q").key(last);
        const SessionResult result = run.run();
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_FALSE(result.keysEnded);
    }
}

TEST(Leaving, QInsideNestedCallsThenAReloadsAndRunsAfresh) {
    DebugRun run(callsProgram);
    run.keys({key::up, key::up, key::up, key::insert}).type("R"); // stopped four calls deep
    run.type("Q");
    run.type("A"); // a fresh run: no checkpoint, stopped at line 19
    run.run();
    // Both functions return -1 when they find nothing, so the comparison below would hold on an
    // empty screen. This check rules that out first.
    ASSERT_GE(run.rowShowing("depth := 0; sum := 0;"), 0);
    EXPECT_EQ(run.rowShowing("depth := 0; sum := 0;"), run.highlightedRow());
    EXPECT_EQ(run.valuesOn("VAR here"), "") << "no scope left over from the abandoned run";
    EXPECT_EQ(run.valuesOn("PROCEDURE Down"), ",");
    const term::Screen screen = run.screen();
    for (int row = 0; row < 17; ++row) {
        EXPECT_NE(screen.rowText(row)[1], '!') << "the checkpoint went with the run";
    }
}

TEST(Leaving, AReadsTheSourceAgain) {
    // The program replaces its own source; the run after A shows the new text.
    DebugRun run(sourceLines({
        "PROGRAM Rewrite;",
        "VAR f: TEXT;",
        "BEGIN",
        "  ASSIGN(f, 'PROG.PAS');",
        "  REWRITE(f);",
        "  WRITELN(f, '{ changed }');",
        "  CLOSE(f)",
        "END.",
    }));
    // R runs the program to its end, by which time it has closed the rewritten PROG.PAS, and A
    // answers the closing question. The program file PROG.PAS.COM is not changed by this, only the
    // text shown beside it.
    run.type("RA");
    run.run();
    EXPECT_EQ(run.row(0).substr(0, 15), "    { changed }");
    // Row 1 held the VAR line of the old source; blank, it shows that nothing of the earlier text
    // was kept.
    EXPECT_EQ(run.row(1), std::string(80, ' '));
}

TEST(Leaving, TheQuestionIsWrittenOverTheScreenShownAtTheEnd) {
    DebugRun run(sourceLines({"PROGRAM Empty;", "BEGIN", "END."}));
    // The program writes nothing, so whatever is on row 0 afterwards could only be left from the
    // debugger's own screen. The x answers the question and ends the session with 0.
    run.type("Rx");
    const SessionResult result = run.run();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(run.row(0), std::string(80, ' ')) << "the question is written on the program's cleared screen";
    EXPECT_EQ(run.row(23).substr(0, 39), "Type A to run program Again, Q to Quit:");
}

} // namespace
} // namespace marlune::debugger::test
