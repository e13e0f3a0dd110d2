// Marking whole lines, deleting and inserting them, and the case-blind forward search with
// replace.
#include "EditorFixture.h"

namespace marlune::editor::testing {
namespace {

std::string lines(int count) {
    std::string file;
    for (int line = 1; line <= count; ++line) file += "line" + std::to_string(line) + "\r\n";
    return file;
}

TEST_F(EditorTest, MarkThreeLinesEitherWay) {
    writeFile("T.PAS", lines(20));
    run("T.PAS", {key::f4, "10", enter, key::f5, key::down, key::down, key::f5});
    EXPECT_EQ(editor_->markState(), MarkState::Marked);
    EXPECT_EQ(editor_->markLength(), 3 * 8);
    EXPECT_EQ(message(), "Text in buffer.");
    EXPECT_EQ(row(statusRow).substr(36, 4), "TEXT");
    EXPECT_EQ(attribute(statusRow, 36), reverseAttribute);
    // F4 shows line 10 on row 9 (line - 1 near the top of the file).
    for (int screenRow = 9; screenRow <= 11; ++screenRow) EXPECT_EQ(attribute(screenRow, 0), reverseAttribute) << screenRow;
    EXPECT_EQ(attribute(12, 0), normalAttribute);
    EXPECT_EQ(attribute(8, 0), normalAttribute);

    // The same three lines are marked from the bottom up; F6 must delete the same 24 bytes
    // whichever end the marking started from.
    EditorOutcome outcome = run("T.PAS", {key::f4, "12", enter, key::f5, key::up, key::up, key::f5, key::f6, saveAndRun()});
    EXPECT_EQ(outcome.exitCode, 1);
    std::string expected = lines(20);
    expected.erase(expected.find("line10"), 24);
    EXPECT_EQ(readFile("T.PAS"), expected + "\x1A");
}

TEST_F(EditorTest, MarkingShowsStopPromptAndFollowsTheCursor) {
    writeFile("T.PAS", lines(5));
    run("T.PAS", {key::down, key::f5, key::down, key::down, key::up});
    EXPECT_EQ(message(), "Marking...");
    EXPECT_EQ(row(promptRow).substr(0, 19), "Press ESC to stop. ");
    EXPECT_EQ(attribute(1, 0), reverseAttribute);
    EXPECT_EQ(attribute(2, 0), reverseAttribute);
    EXPECT_EQ(attribute(3, 0), normalAttribute); // left again by Up
}

// A prompt or the menu puts the standing prompt back as the marking left it: while the marking
// goes on, ESC still stops it.
TEST_F(EditorTest, PromptsDuringAMarkingKeepTheStopPrompt) {
    struct Case {
        const char* name;
        Keys keys;
    };
    const Case cases[] = {{"GotoLine", {key::f4, "3", enter}},
                          {"GotoLineCancelled", {key::f4, escape}},
                          {"SearchFound", {key::f3, "line4", enter, key::down}},
                          {"SearchNotFound", {key::f3, "nowhere", enter}},
                          {"SearchCancelled", {key::f3, escape}},
                          {"FilingMenuLeft", {key::f1, escape}}};
    for (const Case& c : cases) {
        writeFile("T.PAS", lines(5));
        // F5 and Down come first, so a marking of two lines is already in progress when the prompt
        // or menu opens.
        run("T.PAS", {key::f5, key::down, c.keys});
        EXPECT_EQ(editor_->markState(), MarkState::Marking) << c.name;
        EXPECT_EQ(editor_->screen().rowText(promptRow).substr(0, 19), "Press ESC to stop. ") << c.name;
    }
}

// Enter and Ctrl-BS end a marking in progress: no row stays reversed and the prompt offers
// help again.
TEST_F(EditorTest, LineCommandsEndAMarkingOnTheScreenToo) {
    struct Case {
        const char* name;
        Keys keys;
    };
    const Case cases[] = {{"Enter", {key::down, key::f5, key::up, key::down, key::down, enter}},
                          {"CtrlEnter", {key::down, key::f5, key::up, key::ctrlEnter}},
                          {"CtrlBackspace", {key::down, key::f5, key::up, key::ctrlBackspace}}};
    for (const Case& c : cases) {
        writeFile("T.PAS", lines(5));
        run("T.PAS", c.keys);
        EXPECT_EQ(editor_->markState(), MarkState::Unmarked) << c.name;
        for (int screenRow = 0; screenRow < windowRows; ++screenRow)
            EXPECT_EQ(attribute(screenRow, 0), normalAttribute) << c.name << " row " << screenRow;
        EXPECT_EQ(row(promptRow).substr(0, 19), "Press ESC for help.") << c.name;
    }
}

TEST_F(EditorTest, F5F5F6DeletesTheCurrentLineAndF7PutsItBack) {
    writeFile("T.PAS", lines(3));
    EditorOutcome outcome = run("T.PAS", {key::f5, key::f5, key::f6, key::f7, key::f7, saveAndRun()});
    EXPECT_EQ(outcome.exitCode, 1);
    // F6 takes line1 out, and the copies land below line2, so the old order does not come back.
    // The buffer outlasts an F7, which is why pressing it twice gives two copies.
    EXPECT_EQ(readFile("T.PAS"), "line2\r\nline1\r\nline1\r\nline3\r\n\x1A");
}

TEST_F(EditorTest, DeleteMarkedMessages) {
    struct Case {
        const char* name;
        std::string file;
        Keys keys;
        const char* message;
    };
    // Without a marking F6 asks for one, except in a file of a single line, where the question
    // about deleting all lines comes instead. In each case only the message appears and the text
    // stays as it was.
    const Case cases[] = {
        {"NoMarking", lines(3), {key::f6}, "mark text first"},
        {"OutsideTheRange", lines(3), {key::f5, key::f5, key::down, key::f6}, "goto marked text"},
        {"EveryLine", lines(2), {key::f5, key::down, key::f5, key::f6}, "Del. all lines?"},
        {"OneLineFileWithoutMarking", "only\r\n", {key::f6}, "Del. all lines?"},
        {"EmptyBuffer", lines(2), {key::f7}, "No text to copy."},
    };
    for (const Case& c : cases) {
        writeFile("T.PAS", c.file);
        run("T.PAS", c.keys);
        EXPECT_EQ(message(), c.message) << c.name;
        EXPECT_EQ(editor_->text(), c.file + "\x1A") << c.name;
    }
}

TEST_F(EditorTest, EscapeEndsMarkingAndKeepsTheOlderBuffer) {
    writeFile("T.PAS", lines(4));
    run("T.PAS", {key::f5, key::f5, key::down, key::f5, escape, escape});
    EXPECT_EQ(editor_->markState(), MarkState::Unmarked);
    // 7 is the length of "line1" with CR and LF, the block marked first.
    EXPECT_EQ(editor_->markLength(), 7);
    EXPECT_EQ(row(statusRow).substr(36, 4), "TEXT");
}

TEST_F(EditorTest, BlockTooLargeForTheText) {
    // The six lines take 42 bytes and the block is just as long, so F7 would need 84 where 80 are
    // allowed. The limit has to be set before run().
    capacity_ = 80;
    writeFile("T.PAS", lines(6));
    run("T.PAS", {key::f5, Keys::repeat(key::down, 5), key::f5, key::f7});
    EXPECT_EQ(message(), "Block too large.");
    EXPECT_EQ(editor_->text(), lines(6) + "\x1A");
}

TEST_F(EditorTest, SearchIsCaseBlindAndMovesOn) {
    writeFile("T.PAS", "x\r\nBEGIN a\r\nno\r\nthe Begin\r\n");
    run("T.PAS", {key::f3, "begin", enter});
    EXPECT_EQ(editor_->currentLine(), 2);
    EXPECT_EQ(editor_->cursorColumn(), 0);
    EXPECT_EQ(editor_->searchString(), "begin");
    EXPECT_EQ(message(), "Ctrl-F3= Replace");
    EXPECT_EQ(attribute(1, 0), reverseAttribute);
    EXPECT_EQ(attribute(1, 4), reverseAttribute);
    // The match is five characters long, so columns 0 to 4 are reversed and column 5 is the first
    // one after it.
    EXPECT_EQ(attribute(1, 5), normalAttribute);

    run("T.PAS", {key::f3, "begin", enter, key::right, key::f3, enter});
    EXPECT_EQ(editor_->currentLine(), 4);
    EXPECT_EQ(editor_->cursorColumn(), 4);

    run("T.PAS", {key::f3, "begin", enter, key::right, key::f3}); // the last text is offered again
    EXPECT_EQ(row(promptRow), "Search for:begin");
}

TEST_F(EditorTest, SearchNeverWrapsAround) {
    writeFile("T.PAS", "begin\r\nx\r\ny\r\n");
    run("T.PAS", {key::down, key::f3, "BEGIN", enter});
    EXPECT_EQ(editor_->currentLine(), 2);
    EXPECT_EQ(message(), "Not found!");
    EXPECT_EQ(editor_->cursorRow(), 1);
}

TEST_F(EditorTest, SearchSkipsTheCharacterUnderTheCursor) {
    writeFile("T.PAS", "ab ab\r\n");
    run("T.PAS", {key::f3, "ab", enter});
    // The cursor starts on the match at column 0; the search begins one character further on and
    // finds the one at column 3.
    EXPECT_EQ(editor_->cursorColumn(), 3);
}

TEST_F(EditorTest, SearchCancelledByEscape) {
    writeFile("T.PAS", "ab ab\r\n");
    run("T.PAS", {key::right, key::f3, "b", escape});
    EXPECT_EQ(editor_->cursorColumn(), 1);
    // The b typed before ESC is thrown away and does not become the text offered next time.
    EXPECT_EQ(editor_->searchString(), "");
    EXPECT_EQ(row(promptRow).substr(0, 19), "Press ESC for help.");
}

TEST_F(EditorTest, ReplaceFollowsAutocaps) {
    writeFile("T.PAS", "a foo { foo }\r\nfoo\r\n");
    // The Enter after the new text makes the first replacement at once. From then on one Y looks
    // for the next match and another replaces it: four Y handle the other two matches, and N ends
    // the chain. The x becomes X in program text but stays small inside the comment.
    EditorOutcome outcome = run("T.PAS", {key::f3, "foo", enter, key::ctrlF3, "x", enter, "y", "y", "y", "y", "n",
                                          saveAndRun()});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(readFile("T.PAS"), "a X { x }\r\nX\r\n\x1A");
}

TEST_F(EditorTest, ReplaceSkipsAMatchOnN) {
    writeFile("T.PAS", "foo foo foo\r\n");
    // F8 switches the autocaps off, so bar is stored in small letters.
    EditorOutcome outcome = run("T.PAS", {key::f8, key::f3, "foo", enter, key::ctrlF3, "bar", enter, "y", "n", "y",
                                          saveAndRun()});
    EXPECT_EQ(outcome.exitCode, 1);
    // The first F3 starts after column 0, so the first match is at column 4; the one at column
    // 8 is skipped with N, and the next Y finds nothing more.
    EXPECT_EQ(readFile("T.PAS"), "foo bar foo\r\n\x1A");
}

TEST_F(EditorTest, EmptyReplacementDeletesTheMatch) {
    writeFile("T.PAS", "x foo y\r\n");
    // Enter on an empty line removes foo and leaves the two spaces around it; N then declines to
    // look further.
    EditorOutcome outcome = run("T.PAS", {key::f3, "foo", enter, key::ctrlF3, enter, "n", saveAndRun()});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(readFile("T.PAS"), "x  y\r\n\x1A");
}

// Y to every question replaces every occurrence once: the next search starts after the
// replacement, so neither a match right behind it is skipped nor the replacement found again.
TEST_F(EditorTest, ReplaceGoesOnAfterTheReplacement) {
    struct Case {
        const char* name;
        std::string file;
        Keys keys;
        std::string saved;
    };
    // In the first case Enter removes one of the four a, three pairs of Y find and remove the
    // others, and the seventh Y finds nothing. In the second the search has to start behind the
    // new aa, or its own letters would match again.
    const Case cases[] = {
        {"EmptyReplacementOfAdjacentMatches", "xaaaa\r\n",
         {key::f3, "a", enter, key::ctrlF3, enter, Keys::repeat(term::characterKey('y'), 7)}, "x\r\n"},
        {"ReplacementHoldsTheSearchText", "xa a\r\n",
         {key::f8, key::f3, "a", enter, key::ctrlF3, "aa", enter, "yyy"}, "xaa aa\r\n"},
        {"SkippedMatchIsPassed", "xab ab ab\r\n",
         {key::f3, "ab", enter, key::ctrlF3, "c", enter, "y", "n", "y", "y", "y"}, "xC ab C\r\n"},
    };
    for (const Case& c : cases) {
        writeFile("T.PAS", c.file);
        EditorOutcome outcome = run("T.PAS", {c.keys, key::f8, saveAndRun()});
        // Leaving through R shows that the last Y found nothing more and ended the chain.
        EXPECT_EQ(outcome.exitCode, 1) << c.name;
        EXPECT_EQ(readFile("T.PAS"), c.saved + "\x1A") << c.name;
    }
}

// Ctrl-F3 replaces only what the F3 just before it found.
TEST_F(EditorTest, CtrlF3AfterAFailedSearchChangesNothing) {
    struct Case {
        const char* name;
        Keys search;
    };
    // In the cancelled case b had been found before, but the F3 broken off with ESC came later, so
    // the earlier match no longer counts for Ctrl-F3.
    const Case cases[] = {{"NotFound", {key::f3, "zz", enter}}, {"Cancelled", {key::f3, "b", enter, key::right, key::f3, "zz", escape}},
                          {"EmptySearchText", {key::f3, enter}}};
    for (const Case& c : cases) {
        writeFile("T.PAS", "abc\r\n");
        run("T.PAS", {c.search, key::ctrlF3});
        EXPECT_EQ(editor_->text(), "abc\r\n\x1A") << c.name;
        EXPECT_EQ(row(promptRow).substr(0, 19), "Press ESC for help.") << c.name;
    }
}

TEST_F(EditorTest, CtrlF3AfterAnotherKeyOnlyClosesTheLine) {
    writeFile("T.PAS", "x foo y\r\n");
    // The Right between the search and Ctrl-F3 is enough to give up the match: the prompt returns
    // to its standing text and foo stays.
    run("T.PAS", {key::f3, "foo", enter, key::right, key::ctrlF3});
    EXPECT_EQ(row(promptRow).substr(0, 19), "Press ESC for help.");
    EXPECT_EQ(editor_->text(), "x foo y\r\n\x1A");
}

} // namespace
} // namespace marlune::editor::testing
