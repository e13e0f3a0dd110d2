// Start-up with the error switch: the position and error display from the hand-off record with
// the text from ERR.TXT; the help screen; the banner and its once-per-boot key.
#include "EditorFixture.h"

#include "common/HostNote.h"

namespace marlune::editor::testing {
namespace {

// Lines count from 1, so the default indentedLine of 0 matches none. For example, (30, 12, 4)
// gives thirty lines of which only line12 has four blanks in front.
std::string numberedLines(int count, int indentedLine = 0, int indent = 0) {
    std::string file;
    for (int line = 1; line <= count; ++line)
        file += std::string(line == indentedLine ? static_cast<std::size_t>(indent) : 0, ' ') + "line" + std::to_string(line) + "\r\n";
    return file;
}

// An ERR.TXT of `count` records whose texts say their number.
std::string errorFile(int count) {
    // Each record is 78 characters padded with blanks plus CR LF, 80 bytes in all, so record n
    // starts at byte n * 80 and the number in its text tells which one was read.
    std::string file;
    for (int record = 0; record < count; ++record) {
        std::string text = "text of record " + std::to_string(record);
        text.resize(78, ' ');
        file += text + "\r\n";
    }
    return file;
}

TEST_F(EditorTest, CompileErrorLayoutNearTheTop) {
    writeFile("ERR.TXT", errorFile(97));
    writeFile("P.PAS", numberedLines(30, 12, 4));
    storeHandoff(errorRecord(12, 3, 25));
    run("P.PAS /E");
    // The display lasts until the first key; the screen presented then shows it.
    const term::Screen& shown = console_->screen();
    // Reads what the console was last given, whereas the fixture's row() reads the editor's own
    // screen.
    auto shownRow = [&](int number) {
        std::string text = shown.rowText(number);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    };
    EXPECT_EQ(shownRow(11), "    line12");
    // The four blanks of the line and the recorded column 3 put the caret in column 6, under the n
    // of line12; the cursor stands in the same column on the line itself.
    EXPECT_EQ(shownRow(12), "      ^");
    // The rule fills the whole row: 5 dashes, 29 characters of text and 46 dashes make 80.
    EXPECT_EQ(shownRow(13), std::string("\xC4\xC4\xC4\xC4\xC4") + "Error at or before this line:" + std::string(46, '\xC4'));
    EXPECT_EQ(shownRow(14), "");
    EXPECT_EQ(shownRow(15), "text of record 25");
    EXPECT_EQ(shownRow(17), "Correct the program and RUN it again!");
    EXPECT_EQ(shown.cursor.row, 11);
    EXPECT_EQ(shown.cursor.column, 6);
    EXPECT_EQ(editor_->currentLine(), 12);
}

// The host notes which source a step's error belongs to; /E shows it only on that file. A note
// written for another record (stale) or naming this file leaves the display as it was.
TEST_F(EditorTest, ErrorSwitchShowsTheErrorOnlyOnTheFileItBelongsTo) {
    writeFile("ERR.TXT", errorFile(97));
    writeFile("P.PAS", numberedLines(30, 12, 4));
    const HandoffBlock record = errorRecord(12, 3, 25);
    // The owner ties a note to one record. StaleNote names another file too, but its owner comes
    // from a different record, so the note is ignored and the error is shown.
    const struct {
        const char* name;
        std::string owner; // of the note
        std::string source;
        bool shown;
    } cases[] = {
        {"AnotherFile", recordOwner(record), (folder_ / "OTHER.PAS").string(), false},
        {"ThisFile", recordOwner(record), (folder_ / "P.PAS").string(), true},
        {"StaleNote", recordOwner(errorRecord(3, 1, 30)), (folder_ / "OTHER.PAS").string(), true},
    };
    for (const auto& test : cases) {
        storeHandoff(record);
        std::string error;
        ASSERT_TRUE(HostNotes(HandoffStore()).store(hostnote::recordSource, {test.owner, test.source}, error)) << error;
        run("P.PAS /E");
        const std::string shown = console_->screen().rowText(13);
        EXPECT_EQ(shown.find("Error at or before this line:") != std::string::npos, test.shown) << test.name;
        EXPECT_EQ(editor_->currentLine(), test.shown ? 12 : 1) << test.name;
    }
}

// The compiler records column FFFFh for an error before any character (an empty source): the
// caret stands at the start of the line, not 254 columns to the right of it.
TEST_F(EditorTest, ErrorBeforeAnyCharacterPointsAtTheLineStart) {
    writeFile("ERR.TXT", errorFile(97));
    for (const char* file : {"", "begin\r\n"}) {
        writeFile("P.PAS", file);
        storeHandoff(errorRecord(1, 0xFFFF, 20));
        run("P.PAS /E");
        EXPECT_EQ(editor_->cursorColumn(), 0) << "file of " << std::string(file).size() << " bytes";
        EXPECT_EQ(editor_->scrollColumn(), 0);
        const term::Screen& shown = console_->screen();
        // The error is on row 0, which puts the caret on row 1 and the error text on row 4.
        EXPECT_EQ(shown.rowText(1).substr(0, 2), "^ ");
        EXPECT_EQ(shown.rowText(4).substr(0, 17), "text of record 20");
        EXPECT_EQ(shown.cursor.column, 0);
    }
}

TEST_F(EditorTest, ErrorDisplayFarDownUsesRow15AndGoesAwayWithTheKey) {
    writeFile("ERR.TXT", errorFile(97));
    writeFile("P.PAS", numberedLines(60));
    storeHandoff(errorRecord(40, 0, 11)); // a run-time error: column 0
    EditorOutcome outcome = run("P.PAS /E", {"x", saveAndRun()});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(readFile("P.PAS").find("Xline40\r\n"), std::string::npos);

    // The record is still in place after the first run, so the same error is shown again, now on
    // the line that was saved as Xline40. That line is on row 15, which leaves room for the advice
    // on row 21.
    run("P.PAS /E");
    const term::Screen& shown = console_->screen();
    EXPECT_EQ(shown.rowText(15).substr(0, 8), "Xline40 ");
    EXPECT_EQ(shown.rowText(16).substr(0, 2), "^ ");
    EXPECT_EQ(shown.rowText(19).substr(0, 17), "text of record 11");
    EXPECT_EQ(shown.rowText(21).substr(0, 37), "Correct the program and RUN it again!");
}

TEST_F(EditorTest, KeyAfterErrorDisplayRedrawsTheText) {
    writeFile("ERR.TXT", errorFile(97));
    writeFile("P.PAS", numberedLines(60));
    storeHandoff(errorRecord(40, 0, 11));
    run("P.PAS /E", {key::right});
    EXPECT_EQ(row(16), "line41");
    EXPECT_EQ(row(19), "line44");
}

// Error number 0 gives a position without an error: the cursor goes to the line on row 15, but the
// rows below keep their text. No ERR.TXT is needed for this.
TEST_F(EditorTest, PositionOnlyRecordOpensAtLineOnRow15) {
    writeFile("P.PAS", numberedLines(60));
    storeHandoff(errorRecord(40, 0, 0));
    run("P.PAS /E");
    EXPECT_EQ(editor_->currentLine(), 40);
    EXPECT_EQ(editor_->cursorRow(), 15);
    EXPECT_EQ(editor_->cursorColumn(), 0);
    EXPECT_EQ(row(16), "line41");
    EXPECT_EQ(row(statusRow).substr(0, 9), "Line   40");
}

TEST_F(EditorTest, RecordLineBeyondTheFileShowsTheLastLine) {
    writeFile("ERR.TXT", errorFile(97));
    writeFile("P.PAS", numberedLines(5));
    storeHandoff(errorRecord(99, 0, 13));
    run("P.PAS /E");
    EXPECT_EQ(editor_->currentLine(), 5);
    EXPECT_EQ(console_->screen().rowText(8).substr(0, 17), "text of record 13");
}

TEST_F(EditorTest, RecordWithLineZeroStartsAtTheTopWithoutDisplay) {
    writeFile("P.PAS", numberedLines(60));
    storeHandoff(errorRecord(0, 0, 5));
    run("P.PAS /E");
    EXPECT_EQ(editor_->currentLine(), 1);
    EXPECT_EQ(editor_->cursorRow(), 0);
    EXPECT_EQ(row(1), "line2");
}

// The block has no signature, so there is no record to act on. The editor ends by itself with code
// 0 although no key was given, and it does not touch the screen.
TEST_F(EditorTest, ErrorSwitchWithoutRecordEndsWithoutDrawing) {
    writeFile("P.PAS", "x\r\n");
    HandoffBlock block;
    storeHandoff(block);
    EditorOutcome outcome = run("P.PAS /e");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_FALSE(outcome.stoppedBySignal);
    EXPECT_EQ(console_->presentCount(), 0);
}

TEST_F(EditorTest, ErrorTextFileMissing) {
    writeFile("P.PAS", numberedLines(60));
    storeHandoff(errorRecord(40, 0, 11));
    run("P.PAS /E");
    // The notice takes the row of the error text and gives the number instead, so the error can
    // still be identified.
    EXPECT_EQ(console_->screen().rowText(19).substr(0, 33), "ERR.TXT FILE MISSING. ERROR #  11");
    EXPECT_EQ(console_->screen().rowText(21).substr(0, 37), "Correct the program and RUN it again!");
}

// Three records end at byte 240, while record 10 would start at byte 800. The row for the text
// stays blank across its full width.
TEST_F(EditorTest, ErrorTextFileTooShortShowsNothing) {
    writeFile("ERR.TXT", errorFile(3));
    writeFile("P.PAS", numberedLines(60));
    storeHandoff(errorRecord(40, 0, 10));
    run("P.PAS /E");
    EXPECT_EQ(console_->screen().rowText(19), std::string(80, ' '));
}

TEST_F(EditorTest, ErrorTextFoundBesideTheProgramWhenNotInTheFolder) {
    std::filesystem::create_directories("share");
    writeFile("share/ERR.TXT", errorFile(97));
    // The fixture passes these paths to the editor as options. The current folder has no ERR.TXT
    // here, so the text can only come from the listed file.
    errorTexts_ = {folder_ / "share" / "ERR.TXT"};
    writeFile("P.PAS", numberedLines(60));
    storeHandoff(errorRecord(40, 0, 12));
    run("P.PAS /E");
    EXPECT_EQ(console_->screen().rowText(19).substr(0, 17), "text of record 12");
}

// Checks the file made by the build, not one written by a test. Records are found by position
// alone, so one that is missing or has the wrong length would shift every text behind it.
TEST_F(EditorTest, BuiltErrorTextFileHasEveryRecord) {
    std::string file = readFile(MARLUNE_ERR_TXT);
    ASSERT_EQ(file.size(), 97u * 80u);
    for (std::size_t record = 0; record < 97; ++record) {
        EXPECT_EQ(file.substr(record * 80 + 78, 2), "\r\n") << record;
        EXPECT_NE(file[record * 80], ' ') << "record " << record << " is empty";
    }
    // Two known texts at records 11 and 35 confirm that the numbering starts at 0 and has not
    // slipped.
    EXPECT_EQ(file.substr(11 * 80, 17), "Division by zero:");
    EXPECT_EQ(file.substr(35 * 80, 12), "\";\" expected");
}

TEST_F(EditorTest, HelpScreenAndBack) {
    writeFile("T.PAS", "abc\r\n");
    run("T.PAS", {escape});
    EXPECT_EQ(row(1), "            F1         = Filing system;");
    EXPECT_EQ(row(15), "            Ctrl \x1B     = go to beginning of line;");
    EXPECT_EQ(row(20), "            Ctrl-BS    = joins line with next one;");
    EXPECT_EQ(row(promptRow).substr(0, 19), "Press ESC to edit. ");

    // The second Escape returns to the text, and the whole screen has to be redrawn, prompt row
    // included.
    run("T.PAS", {escape, key::f8, escape});
    EXPECT_EQ(row(0), "abc\xB0");
    EXPECT_EQ(row(promptRow).substr(0, 19), "Press ESC for help.");
    run("T.PAS", {escape, key::f8, escape, "x"});
    EXPECT_EQ(editor_->text(), "xabc\r\n\x1A"); // F8 on the help screen turned Autocaps off
}

TEST_F(EditorTest, F1OnHelpOpensTheMenuAndEscapeReturns) {
    writeFile("T.PAS", "abc\r\n");
    run("T.PAS", {escape, key::f1});
    EXPECT_EQ(row(3), "            FILING AND PRINTING SYSTEM");
    // Escape in a menu opened from the help screen leads straight to the text, not back to the
    // help: the x behind it is inserted.
    EditorOutcome outcome = run("T.PAS", {escape, key::f1, escape, "x", saveAndRun()});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(readFile("T.PAS"), "Xabc\r\n\x1A");
}

TEST_F(EditorTest, BannerWaitsForAKeyOnlyOnce) {
    // Replaces the record from SetUp, whose notice flag would skip the wait for a key.
    HandoffBlock block;
    storeHandoff(block);
    writeFile("T.PAS", "abc\r\n");
    run("T.PAS");
    EXPECT_EQ(console_->screen().rowText(4).substr(0, 40), "     Marlune-Pascal Editor, Release  0.5");
    EXPECT_EQ(console_->screen().rowText(21).substr(0, 32), "     Press any key to continue..");
    // The flag is stored even though no key was pressed in this run, and it lives in the hand-off
    // record, so the next editor sees it.
    EXPECT_EQ(HandoffStore().load().noticeFlag(), 1);

    run("T.PAS", {"x"}); // the key goes to the text: no wait this time
    EXPECT_EQ(editor_->text(), "Xabc\r\n\x1A");
}

// The q is taken by the banner and must not reach the text; only the x does.
TEST_F(EditorTest, BannerKeyIsUsedUp) {
    HandoffBlock block;
    storeHandoff(block);
    writeFile("T.PAS", "abc\r\n");
    run("T.PAS", {"q", "x"});
    EXPECT_EQ(editor_->text(), "Xabc\r\n\x1A");
}

TEST_F(EditorTest, EditorLeavesTheRecordAsFound) {
    writeFile("P.PAS", numberedLines(20));
    HandoffBlock record = errorRecord(7, 2, 30);
    storeHandoff(record);
    run("P.PAS /E", {key::f1, "q"});
    // Compares all bytes, so a changed notice flag or a cleared error would be noticed as well as
    // a changed position.
    EXPECT_EQ(HandoffStore().load().bytes, record.bytes);
}

} // namespace
} // namespace marlune::editor::testing
