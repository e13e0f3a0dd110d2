// Editing commands as triples of start file, keystrokes and the file saved afterwards, plus the
// screen for scrolling, markers and prompts, and the ways out of the editor.
#include "EditorFixture.h"

namespace marlune::editor::testing {
namespace {

struct EditCase {
    const char* name;
    std::string file;
    Keys keys;
    std::string saved; // without the end mark
};

// Serves both tables below, Typing and Pasting. Each case gets its own folder from the fixture, so
// the T.PAS of one case is not seen by the next.
class EditCommandTest : public EditorTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditCommandTest, SavedText) {
    const EditCase& c = GetParam();
    writeFile("T.PAS", c.file);
    // The nested list is one script: the list constructor of Keys puts the words of its parts one
    // behind the other.
    EditorOutcome outcome = run("T.PAS", {c.keys, saveAndRun()});
    // Checked with ASSERT before the file is read: if a case leaves a prompt open, F1 and R are
    // swallowed there, nothing is saved, and a comparison of the file would point at the wrong
    // cause.
    ASSERT_EQ(outcome.exitCode, 1) << "the editor did not leave through R";
    // The start files hold no end mark, so finding one proves that the editor wrote the file, even
    // for a case such as DeleteAtEndDoesNotJoin whose text comes out unchanged.
    EXPECT_EQ(readFile("T.PAS"), c.saved + "\x1A");
}

const KeyWord right = key::right, left = key::left, down = key::down, up = key::up;

// Most cases type a letter at the end to make the cursor position visible in the file. Ten steps
// right on abcd leave a gap of six blanks before X at column 10. In TabForwardAndBack the cursor
// goes 0, 8, 9 after the a, 16, 8, 0. UpAndDown stops at the last and first lines: x at column 0
// leaves the cursor at column 1, where y goes in. Enter opens an indented line below and leaves
// the current one whole, while Ctrl-Enter splits at the cursor and starts the rest at column 0.
INSTANTIATE_TEST_SUITE_P(
    Typing, EditCommandTest,
    ::testing::Values(
        EditCase{"InsertInMiddle", "abcd\r\n", {key::f8, right, right, "XY"}, "abXYcd\r\n"},
        EditCase{"TypingPastTheEndFillsBlanks", "abcd\r\n", {Keys::repeat(right, 10), "x"}, "abcd      X\r\n"},
        EditCase{"AutocapsOutsideComments", "\r\n", {"begin x := 'abc'; { note } end"},
                 "BEGIN X := 'abc'; { note } END\r\n"},
        EditCase{"AutocapsInUnclosedComment", "\r\n", {"{ begin"}, "{ begin\r\n"},
        EditCase{"AutocapsInUnclosedDoubleQuote", "\r\n", {"\"begin"}, "\"begin\r\n"},
        EditCase{"AutocapsLooksOnlyAtThisLine", "{ open\r\n\r\n", {down, "begin"}, "{ open\r\nBEGIN\r\n"},
        EditCase{"AutocapsOff", "\r\n", {key::f8, "begin", key::f8, " end"}, "begin END\r\n"},
        EditCase{"CharactersAbove7EDoNothing", "ab\r\n", {Keys(term::characterKey(0xE9)), "c"}, "Cab\r\n"},
        EditCase{"Backspace", "abcd\r\n", {right, right, key::backspace, key::backspace, key::backspace}, "cd\r\n"},
        EditCase{"BackspaceBeyondEndOnlyMoves", "ab\r\n", {Keys::repeat(right, 4), key::backspace, "x"},
                 "ab X\r\n"},
        EditCase{"DeleteAtEndDoesNotJoin", "ab\r\ncd\r\n", {key::end, key::del}, "ab\r\ncd\r\n"},
        EditCase{"DeleteWordThenBlanks", "abc  def\r\n", {key::ctrlF2}, "  def\r\n"},
        EditCase{"DeleteWordTwice", "abc  def\r\n", {key::ctrlF2, key::ctrlF2}, "def\r\n"},
        EditCase{"DeleteToEnd", "abcdef\r\n", {right, right, key::ctrlF4}, "ab\r\n"},
        EditCase{"IndentAndOutdent", "  ab\r\n", {key::f10, "x", key::f9, "y"}, "  YXab\r\n"},
        EditCase{"OutdentStopsAtNoBlanks", " ab\r\n", {key::f9, key::f9, "x"}, "Xab\r\n"},
        EditCase{"IndentOnEmptyLineOnlyMoves", "\r\n", {key::f10, key::f10, key::f9, "x"}, "  X\r\n"},
        EditCase{"TabForwardAndBack", "\r\n", {key::tab, "a", key::tab, key::shiftTab, key::shiftTab, "b"},
                 "B        A\r\n"},
        EditCase{"SkipWordForward", "abc def\r\n", {right, key::f2, "x"}, "abc Xdef\r\n"},
        EditCase{"SkipWordFromBlankSkipsNextWord", "a bc de\r\n", {right, key::f2, "x"}, "a bc Xde\r\n"},
        EditCase{"SkipWordBack", "abc def\r\n", {Keys::repeat(right, 4), key::shiftF2, "x"}, "Xabc def\r\n"},
        EditCase{"CtrlLeftAndEnd", "abc\r\n", {key::end, "x", key::ctrlLeft, "y", key::ctrlRight, "z"},
                 "YabcXZ\r\n"},
        EditCase{"EnterKeepsIndentation", "  abcdef\r\n", {Keys::repeat(right, 4), enter, "x"},
                 "  abcdef\r\n  X\r\n"},
        EditCase{"EnterStoresNoBlanksUntilTyping", "  ab\r\n", {enter}, "  ab\r\n\r\n"},
        EditCase{"CtrlEnterSplitsAtCursor", "  abcdef\r\n", {Keys::repeat(right, 4), key::ctrlEnter, "x"},
                 "  ab\r\nXcdef\r\n"},
        EditCase{"CtrlBackspaceJoins", "ab\r\ncd\r\nef\r\n", {key::ctrlBackspace, "x"}, "abXcd\r\nef\r\n"},
        EditCase{"CtrlBackspaceOnLastLineDoesNothing", "ab\r\ncd\r\n", {down, key::ctrlBackspace, "x"}, "ab\r\nXcd\r\n"},
        EditCase{"UpAndDown", "ab\r\ncd\r\nef\r\n", {down, down, down, "x", up, up, up, "y"},
                 "aYb\r\ncd\r\nXef\r\n"},
        EditCase{"GotoLine", "a\r\nb\r\nc\r\nd\r\n", {key::f4, "3", enter, "x"}, "a\r\nb\r\nXc\r\nd\r\n"},
        EditCase{"GotoLineZeroIsFirst", "a\r\nb\r\n", {down, key::f4, "0", enter, "x"}, "Xa\r\nb\r\n"},
        EditCase{"GotoLineEmptyIsFirst", "a\r\nb\r\n", {down, key::f4, enter, "x"}, "Xa\r\nb\r\n"},
        EditCase{"GotoLineBeyondIsLast", "a\r\nb\r\n", {key::f4, "99999999", enter, "x"}, "a\r\nXb\r\n"},
        EditCase{"GotoLineEscapeStays", "a\r\nb\r\n", {down, right, key::f4, "1", escape, "x"}, "a\r\nbX\r\n"},
        EditCase{"FirstAndLastLine", "a\r\nb\r\nc\r\n", {key::ctrlPageDown, "x", key::ctrlPageUp, "y"},
                 "Ya\r\nb\r\ncX\r\n"}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// Text pasted through the terminal goes in as it was copied; typed keys around it keep the
// editor's own behaviour (Enter indents, Autocaps capitalises).
INSTANTIATE_TEST_SUITE_P(
    Pasting, EditCommandTest,
    ::testing::Values(
        EditCase{"PastedProgramKeepsIndentationAndCase", "\r\n",
                 {Keys::paste("program p;\nbegin\n  if x then\n    writeln('Hi')\nend.")},
                 "program p;\r\nbegin\r\n  if x then\r\n    writeln('Hi')\r\nend.\r\n"},
        EditCase{"TypingAroundAPasteIsAsBefore", "\r\n", {"x", Keys::paste("  y;\n  z;"), enter, "w"},
                 "X  y;\r\n  z;\r\n  W\r\n"},
        EditCase{"PasteAfterAnIndentedEnterStartsItsLinesAtColumn0", "  ab\r\n", {enter, Keys::paste("x\n y")},
                 "  ab\r\n  x\r\n y\r\n"},
        EditCase{"PastedLineEndSplitsTheLineAtTheCursor", "ab\r\n", {right, Keys::paste("x\ny")}, "ax\r\nyb\r\n"},
        EditCase{"PastedCrLfAndCrAreOneLineEndEach", "\r\n", {Keys::paste("a\r\nb\rc\n")}, "a\r\nb\r\nc\r\n\r\n"},
        EditCase{"PastedTabBecomesBlanksToTheNextStop", "\r\n", {Keys::paste("a\tb\n\tc")},
                 "a       b\r\n        c\r\n"},
        EditCase{"KeysInAPasteThatAreNoTextAreDropped", "\r\n", {Keys::paste("a\x1b[11~\x03\x7f" "b\x1b")},
                 "ab\r\n"},
        // UTF-8 of é and ═ arrive as the PC's 82h and CDh.
        EditCase{"PastedPcCharactersGoInAsTheirBytes", "\r\n", {Keys::paste("s := '\xC3\xA9\xE2\x95\x90';")},
                 "s := '\x82\xCD';\r\n"}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// A line of 252 characters loads whole but is full. The refused b must not block the keys behind
// it: F1 and R still work, and the end mark shows that R wrote the file although no character was
// added.
TEST_F(EditorTest, LineOf252CharactersRefusesMore) {
    writeFile("T.PAS", std::string(252, 'a') + "\r\n");
    EditorOutcome outcome = run("T.PAS", {"b", saveAndRun()});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(readFile("T.PAS"), std::string(252, 'a') + "\r\n\x1A");
}

// A character typed where the line cannot reach is refused before the gap is filled: the line
// stays as it was, and one beep says so.
TEST_F(EditorTest, TypingBeyondWhatTheLineCanHoldAddsNoBlanks) {
    // A capacity of 0 means that the fixture does not call setCapacity, so the editor keeps its
    // own limit; column is the number of steps right before the x is typed.
    struct Case {
        const char* name;
        int capacity;
        int column;
        const char* message;
    };
    // At column 252 the x would be character 253 of its line. In the third case the text takes 5
    // bytes with CR LF and end mark, and an x at column 20 needs 18 blanks and itself, 24 bytes in
    // all against a capacity of 20.
    for (const Case& c : {Case{"LineTooLong", 0, 252, "LINE TOO LONG!"}, Case{"LineTooLongAt255", 0, 255, "LINE TOO LONG!"},
                          Case{"TextTooLarge", 20, 20, "FILE TOO LARGE!"}}) {
        // Must be set before run, which builds a new editor and applies the capacity to it before
        // loading.
        capacity_ = c.capacity;
        writeFile("T.PAS", "ab\r\n");
        run("T.PAS", {Keys::repeat(right, c.column), "x"});
        EXPECT_EQ(editor_->text(), "ab\r\n\x1A") << c.name;
        EXPECT_EQ(message(), c.message) << c.name;
        EXPECT_EQ(console_->beepCount(), 1) << c.name;
    }
    // Without this the 20 bytes of the last case would still hold, and the full line below would
    // be refused for lack of room.
    capacity_ = 0;
    writeFile("T.PAS", "ab\r\n");
    // Two characters, 249 blanks and the X make exactly 252.
    run("T.PAS", {Keys::repeat(right, 251), "x"}); // the last column a character can take
    EXPECT_EQ(editor_->text(), "ab" + std::string(249, ' ') + "X\r\n\x1A");
}

// The keys end with the refused character, so the message is still on the prompt row when it is
// read; opening the menu in order to save would put another screen in its place.
TEST_F(EditorTest, LineTooLongMessage) {
    writeFile("T.PAS", std::string(252, 'a') + "\r\n");
    run("T.PAS", {"b"});
    EXPECT_EQ(message(), "LINE TOO LONG!");
    EXPECT_EQ(console_->beepCount(), 1);
}

// Each line fits alone, but joined they would have 260 characters, over the limit of 252. The
// refusal has to come before either line is changed, so both are still counted.
TEST_F(EditorTest, JoinTooLongRefused) {
    writeFile("T.PAS", std::string(200, 'a') + "\r\n" + std::string(60, 'b') + "\r\n");
    run("T.PAS", {key::ctrlBackspace});
    EXPECT_EQ(message(), "LINE TOO LONG!");
    EXPECT_EQ(editor_->lineCount(), 2);
}

// Thirty characters, CR LF and the end mark take 33 of the 40 bytes, so the nine typed letters
// cannot all go in. The text expected is the one that was loaded, with none of the nine, and not a
// text filled up to its limit.
TEST_F(EditorTest, TypingWhenTheTextIsFullIsRefused) {
    capacity_ = 40;
    writeFile("T.PAS", std::string(30, 'a') + "\r\n");
    run("T.PAS", {"bcdefghij"});
    EXPECT_EQ(message(), "FILE TOO LARGE!");
    EXPECT_EQ(editor_->text(), std::string(30, 'a') + "\r\n\x1A");
}

// Enter and Ctrl-Enter refused for want of room leave the cursor where it was shown, so the
// next character goes in there and not at the line's end.
TEST_F(EditorTest, RefusedNewLineKeepsTheCursor) {
    // The column is where the cursor must still be after the refusal, counted from 0. It may lie
    // behind the line's end, as in the second case, where typing x then adds the two blanks of the
    // gap.
    struct Case {
        const char* name;
        Keys keys;
        int column;
        const char* line; // the first line after typing x
    };
    const Case cases[] = {{"EnterInTheLine", {right, right, enter}, 2, "abXcdef"},
                          {"CtrlEnterBeyondTheEnd", {Keys::repeat(right, 8), key::ctrlEnter}, 8, "abcdef  X"}};
    std::string file;
    // The line table is filled to its last entry, so a new line is refused for its number and not
    // for its bytes: at 8 bytes a line the text stays far below the size limit. The message is the
    // same for both.
    for (int line = 0; line < maxLines; ++line) file += "abcdef\r\n";
    for (const Case& c : cases) {
        writeFile("T.PAS", file);
        // The first run stops at the refusal so that message and cursor can be read; the second
        // repeats the keys in a new editor and adds x. Neither saves, so T.PAS is the same for
        // both.
        run("T.PAS", c.keys);
        EXPECT_EQ(message(), "FILE TOO LARGE!") << c.name;
        EXPECT_EQ(editor_->cursorColumn(), c.column) << c.name;
        // The editor's column and the column on the screen are compared separately, since one
        // could be restored without the other.
        EXPECT_EQ(editor_->screen().cursor.column, c.column) << c.name;
        run("T.PAS", {c.keys, "x"});
        EXPECT_EQ(editor_->text().substr(0, editor_->text().find('\r')), c.line) << c.name;
    }
}

// F8 comes first so that the x stays small. B0h is the marker drawn behind the last character of
// the current line; it has to move one column along with the inserted character, as the cursor
// does from 2 to 3.
TEST_F(EditorTest, TypedCharacterRedrawsOnlyItsRow) {
    writeFile("T.PAS", "abcdef\r\nsecond\r\n");
    run("T.PAS", {key::f8, right, right, "x"});
    EXPECT_EQ(row(0), "abxcdef\xB0");
    EXPECT_EQ(row(1), "second");
    EXPECT_EQ(editor_->cursorColumn(), 3);
}

// Three lines cover the three ways a row can look when the window moves sideways: text still in
// view, text wholly to the left of it, and no text at all.
TEST_F(EditorTest, LongLineShowsArrowAndScrollsSideways) {
    // Repeating digits make an error in the scroll offset show up as a wrong digit.
    std::string line;
    for (int index = 0; index < 100; ++index) line.push_back(static_cast<char>('0' + index % 10));
    writeFile("T.PAS", line + "\r\nshort\r\n\r\n");
    run("T.PAS");
    // Of the 80 columns the last is given up to the arrow, so 79 characters are shown; only the
    // arrow is in reverse.
    EXPECT_EQ(row(0), line.substr(0, 79) + "\x1A");
    EXPECT_EQ(attribute(0, 79), reverseAttribute);
    EXPECT_EQ(attribute(0, 78), normalAttribute);

    run("T.PAS", Keys::repeat(right, 85));
    // The window moves just far enough to keep the cursor in view: text column 85 in screen column
    // 79 gives an offset of 6.
    EXPECT_EQ(editor_->scrollColumn(), 6);
    EXPECT_EQ(message(), "Scrolling right.");
    EXPECT_EQ(character(0, 0), 0x1B);
    EXPECT_EQ(attribute(0, 0), reverseAttribute);
    EXPECT_EQ(row(1), "\x1B");           // "short" lies left of the window: only the arrow
    EXPECT_EQ(character(2, 0), ' ');      // an empty line gets no arrow
    // Screen column 1 shows text column 1 + 6 = 7. Columns 0 and 79 are left out of the comparison
    // because arrows may cover the text there.
    EXPECT_EQ(row(0).substr(1, 78), line.substr(7, 78));

    run("T.PAS", {Keys::repeat(right, 85), Keys::repeat(left, 82)});
    // The cursor is back at text column 85 - 82 = 3. The window follows to the left only until
    // that column is its first, and the scrolling message is cleared.
    EXPECT_EQ(editor_->scrollColumn(), 3);
    EXPECT_EQ(message(), "");
}

// The line fills the row exactly: nothing is cut off, so no arrow is due, and the end marker would
// belong in column 80, outside the screen. The normal attribute in column 79 confirms that a
// character and not an arrow stands there.
TEST_F(EditorTest, LineOfExactly80CharactersHasNoArrowAndNoMarker) {
    writeFile("T.PAS", std::string(80, 'z') + "\r\n");
    run("T.PAS");
    EXPECT_EQ(row(0), std::string(80, 'z'));
    EXPECT_EQ(attribute(0, 79), normalAttribute);
}

// Leaving a line has to redraw it too, or its marker would stay behind on row 0.
TEST_F(EditorTest, EndMarkerOnlyOnCurrentLine) {
    writeFile("T.PAS", "ab\r\ncd\r\n");
    run("T.PAS", {key::down});
    EXPECT_EQ(row(0), "ab");
    EXPECT_EQ(row(1), "cd\xB0");
}

TEST_F(EditorTest, StatusRowShowsLineAndName) {
    writeFile("T.PAS", "a\r\nb\r\nc\r\n");
    run("T.PAS", {key::down, key::down});
    // The literal is broken before File because a hex escape in C++ takes in every hex digit that
    // follows, and F is one.
    EXPECT_EQ(row(statusRow).substr(0, 21), "Line    3\xB1\xB1" "File T.PAS");
    // The reverse fields are columns 0 to 8 for the line number and 11 to 20 for the name; the
    // checks sit at their edges, so a field one column too long or too short is noticed.
    EXPECT_EQ(attribute(statusRow, 0), reverseAttribute);
    EXPECT_EQ(attribute(statusRow, 9), normalAttribute);
    EXPECT_EQ(attribute(statusRow, 20), reverseAttribute);
    EXPECT_EQ(attribute(statusRow, 21), normalAttribute);
    EXPECT_EQ(row(promptRow).substr(0, 19), "Press ESC for help.");
}

// In the longer file the last line ends up on row 22. A file shorter than the window does not
// scroll: its third line stays on row 2 and only the cursor moves.
TEST_F(EditorTest, PageDownNearTheEndGoesToLastLine) {
    std::string file;
    for (int line = 1; line <= 30; ++line) file += std::to_string(line) + "\r\n";
    writeFile("T.PAS", file);
    run("T.PAS", {key::pageDown, key::pageDown});
    EXPECT_EQ(editor_->currentLine(), 30);
    EXPECT_EQ(editor_->cursorRow(), 22);
    EXPECT_EQ(row(22), "30\xB0");

    writeFile("S.PAS", "1\r\n2\r\n3\r\n");
    run("S.PAS", {key::pageDown});
    EXPECT_EQ(editor_->currentLine(), 3);
    EXPECT_EQ(editor_->cursorRow(), 2);
}

TEST_F(EditorTest, HomeCentresOnRow8) {
    std::string file;
    for (int line = 1; line <= 50; ++line) file += std::to_string(line) + "\r\n";
    writeFile("T.PAS", file);
    run("T.PAS", {key::f4, "40", enter, key::home});
    EXPECT_EQ(editor_->cursorRow(), 8);
    EXPECT_EQ(row(8), "40\xB0");
    EXPECT_EQ(row(0), "32");
}

// No Enter is sent, so the prompt is still open when the row is read. The letters stay small:
// Autocaps does not act on the input line.
TEST_F(EditorTest, InputLineEditsAndEchoes) {
    writeFile("T.PAS", "l1\r\nl2\r\nl3\r\n");
    run("T.PAS", {key::f4, "ab", key::backspace, "c"});
    EXPECT_EQ(row(promptRow), "Goto Line: ac");
}

// The menu takes small letters as well. An exit code of 0 alone would not prove that Q worked, so
// stoppedBySignal is checked too: it is set when the keys run out.
TEST_F(EditorTest, QuitUnchangedEndsAtOnce) {
    writeFile("T.PAS", "ab\r\n");
    EditorOutcome outcome = run("T.PAS", {key::f1, "q"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_FALSE(outcome.stoppedBySignal);
    EXPECT_EQ(row(promptRow).substr(0, 22), "Editing complete.     ");
}

TEST_F(EditorTest, QuitChangedAsksAndOnlyYEnds) {
    writeFile("T.PAS", "ab\r\n");
    EditorOutcome outcome = run("T.PAS", {"x", key::f1, "Q"});
    EXPECT_TRUE(outcome.stoppedBySignal); // still in the menu when the keys ran out
    EXPECT_EQ(row(18), "    QUIT WITHOUT UPDATE(Y/N)??");

    // The n leads back to the menu, so the second Q asks again and y then leaves without writing.
    outcome = run("T.PAS", {"x", key::f1, "Q", "n", "Q", "y"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_FALSE(outcome.stoppedBySignal);
    EXPECT_EQ(readFile("T.PAS"), "ab\r\n");
}

// Ctrl-C is read as a key and does what F1 does, so the Q behind it reaches the menu and ends the
// editor in the ordinary way.
TEST_F(EditorTest, CtrlCOpensTheFilingMenu) {
    writeFile("T.PAS", "ab\r\n");
    EditorOutcome outcome = run("T.PAS", {term::ctrlKey('C'), "Q"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_FALSE(outcome.stoppedBySignal);
}

// Exit code 1 says that R was chosen, not that a file was written: with nothing changed, the
// missing file is not created.
TEST_F(EditorTest, RunUnchangedDoesNotWrite) {
    EditorOutcome outcome = run("NEW.PAS", saveAndRun());
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists("NEW.PAS"));
}

// Without a switch R is offered as replace and quit, with one as update and run. The letter x is a
// switch but does not turn on the error mode.
TEST_F(EditorTest, MenuShowsRunLineBySwitch) {
    writeFile("T.PAS", "ab\r\n");
    run("T.PAS", {key::f1});
    EXPECT_EQ(row(8), "            R = Replace file and quit.");
    EXPECT_EQ(row(3), "            FILING AND PRINTING SYSTEM");
    EXPECT_EQ(attribute(3, 11), reverseAttribute);
    run("T.PAS /x", {key::f1});
    EXPECT_FALSE(editor_->errorMode());
    EXPECT_EQ(row(8), "            R = update, then Run T.PAS");
}

// Leading blanks are dropped, but a blank before the switch stays in the name. In the cases with a
// switch the name runs up to the last slash, so a/b/c keeps its own slashes, and E counts in
// either case.
TEST_F(EditorTest, CommandTailParsing) {
    struct Case {
        const char* tail;
        const char* name;
        bool switchPresent;
        bool errorMode;
    };
    for (const Case& c : {Case{"  T.PAS", "T.PAS", false, false}, Case{"T.PAS /x", "T.PAS ", true, false},
                          Case{"a/b/c /e", "a/b/c ", true, true}, Case{"T.PAS/E", "T.PAS", true, true}}) {
        run(c.tail);
        EXPECT_EQ(editor_->fileName(), c.name) << c.tail;
        EXPECT_EQ(editor_->switchPresent(), c.switchPresent) << c.tail;
        EXPECT_EQ(editor_->errorMode(), c.errorMode) << c.tail;
    }
}

// Refused before anything is drawn, so the reason has to travel in the outcome, from where the
// caller can show it.
TEST_F(EditorTest, NameLongerThan80IsRefused) {
    EditorOutcome outcome = run(std::string(81, 'n'));
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_FALSE(outcome.startupMessage.empty());
    EXPECT_EQ(console_->presentCount(), 0);
}

// Insert has no command here; pressing it while a line is being edited must lose neither the typed
// X nor the marker behind the line.
TEST_F(EditorTest, KeysWithoutCommandOnlyRefreshTheStatus) {
    writeFile("T.PAS", "ab\r\n");
    run("T.PAS", {"x", key::insert});
    EXPECT_EQ(editor_->text(), "Xab\r\n\x1A");
    EXPECT_EQ(row(0), "Xab\xB0");
}

// The script running out counts as a stop from outside. The changed text, with its end mark, goes
// into a file beside the original, and the original keeps its old content.
TEST_F(EditorTest, UnsavedTextIsRescuedWhenInputEnds) {
    writeFile("T.PAS", "ab\r\n");
    EditorOutcome outcome = run("T.PAS", {"xyz"});
    EXPECT_TRUE(outcome.stoppedBySignal);
    ASSERT_EQ(outcome.recoveryFile, "T.PAS.recover");
    EXPECT_EQ(readFile("T.PAS.recover"), "XYZab\r\n\x1A");
    EXPECT_EQ(readFile("T.PAS"), "ab\r\n");

    // The first rescue file is still in the folder, so the next one gets a number behind its name.
    outcome = run("T.PAS", {"q"});
    EXPECT_EQ(outcome.recoveryFile, "T.PAS.recover1"); // an earlier rescue is never overwritten
}

// Moving the cursor does not count as a change, so there is nothing to rescue.
TEST_F(EditorTest, NothingRescuedWithoutChanges) {
    writeFile("T.PAS", "ab\r\n");
    EditorOutcome outcome = run("T.PAS", {key::down});
    EXPECT_TRUE(outcome.recoveryFile.empty());
}

} // namespace
} // namespace marlune::editor::testing
