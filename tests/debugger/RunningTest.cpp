// Ctrl-Break (the terminal's Ctrl-C) and the keys around it: it stops a run at full speed
// wherever it waits among the keys, and read at a stop, where a break leaves it, it is no command.
#include "DebugRun.h"

#include "common/Handoff.h"

#include <gtest/gtest.h>

#include <array>

namespace marlune::debugger::test {
namespace {

namespace key = term::key;

const std::string spinningProgram = sourceLines({
    "PROGRAM Spins;",            // 1
    "VAR n: INTEGER;",           // 2
    "BEGIN",                     // 3
    "  n := 0;",                 // 4
    "  WHILE n >= 0 DO",         // 5
    "    n := (n + 1) MOD 1000", // 6
    "END.",                      // 7
});

// The row of the cursor mark "< >" in the source window (-1 when none).
int cursorMarkRow(const DebugRun& run) {
    for (int row = 0; row < 17; ++row) {
        const std::string text = run.row(row);
        if (text.size() >= 3 && text[0] == '<' && text[2] == '>') {
            return row;
        }
    }
    return -1;
}

TEST(BreakKey, ACtrlBreakStopLeavesTheCursorOnTheCurrentLineAndEEditsIt) {
    // R, then Ctrl-Break: the break stops the run and stays in the keyboard buffer, where the
    // command loop reads it; it must not move the cursor (its character 03h is no cursor key).
    for (const char* after : {"", "E"}) {
        DebugRun run(spinningProgram);
        run.type("R").key(key::ctrlBreak).type(after);
        const SessionResult result = run.run();
        const int current = run.highlightedRow();
        ASSERT_GE(current, 0) << "stopped with the debug screen shown";
        if (*after == '\0') {
            EXPECT_EQ(cursorMarkRow(run), current) << "the cursor mark is on the current line";
            continue;
        }
        EXPECT_EQ(result.exitCode, 1);
        const std::array<std::uint8_t, 16> block = run.machine().handoffBytes();
        const int line = block[HandoffBlock::lineOffset] | (block[HandoffBlock::lineOffset + 1] << 8);
        EXPECT_TRUE(line == 5 || line == 6) << "E hands on the line stopped at, not the one above: " << line;
        EXPECT_EQ(run.rowShowing(line == 5 ? "WHILE n >= 0" : "n := (n + 1)"), current);
    }
}

TEST(BreakKey, CtrlBreakStopsARunBehindKeysTheProgramDoesNotRead) {
    // Keys typed during the run wait in the buffer unread; the Ctrl-Break behind them stops it
    // all the same (in place of running until the budget is used up). Fifteen keys fill the
    // buffer: the Ctrl-Break then waits in the machine's queue of delivered keys.
    for (const char* ahead : {"x", "1234567890123", "123456789012345", "12345678901234567890"}) {
        DebugRun run(spinningProgram);
        run.type("R").type(ahead).key(key::ctrlBreak);
        const SessionResult result = run.run();
        EXPECT_TRUE(result.keysEnded);
        const int current = run.highlightedRow();
        EXPECT_TRUE(current == run.rowShowing("WHILE n >= 0") || current == run.rowShowing("n := (n + 1)"))
            << "stopped in the loop: " << ahead;
        EXPECT_EQ(run.row(18).substr(0, 5), "R = R") << "the help, not an error report";
        EXPECT_EQ(run.row(24).substr(0, 10), "Command?  ");
    }
}

TEST(BreakKey, CtrlBreakAtAStopOrAfterAnErrorMovesNothing) {
    // At the first stop (line 4): the mark stays there.
    DebugRun stopped(spinningProgram);
    stopped.key(key::ctrlBreak);
    stopped.run();
    EXPECT_EQ(stopped.rowShowing("n := 0;"), stopped.highlightedRow());
    EXPECT_EQ(cursorMarkRow(stopped), stopped.highlightedRow());

    // After a run-time error the cursor stays on the failing line.
    DebugRun failed(sourceLines({
        "PROGRAM Fails;",   // 1
        "VAR n: INTEGER;",  // 2
        "BEGIN",            // 3
        "  n := 0;",        // 4
        "  n := 13 MOD n",  // 5
        "END.",             // 6
    }));
    failed.type("  ").key(key::ctrlBreak);
    failed.run();
    EXPECT_EQ(failed.row(18).substr(0, 28), "Program stopped by an error!");
    EXPECT_EQ(cursorMarkRow(failed), failed.rowShowing("n := 13 MOD n"));
}

TEST(BreakKey, ABreakReadAtTheStopDoesNotBreakTheProgramsNextOutput) {
    // The stop dealt with the Ctrl-Break: R goes on to the end, with no second stop at the next
    // console output and no "^C" of DOS among the program's text.
    DebugRun run(sourceLines({
        "PROGRAM Writes;",                  // 1
        "VAR n: INTEGER;",                  // 2
        "BEGIN",                            // 3
        "  n := 0;",                        // 4
        "  WHILE n < 30000 DO n := n + 1;", // 5
        "  WRITELN('done')",                // 6
        "END.",                             // 7
    }));
    run.type("R").key(key::ctrlBreak).type("R");
    run.run();
    EXPECT_EQ(run.machine().capturedOutput(), "done\r\n");
    EXPECT_EQ(run.row(23).substr(0, 39), "Type A to run program Again, Q to Quit:");
}

} // namespace
} // namespace marlune::debugger::test
