// The text buffer as loading leaves it: line ends, end marks, long-line splits, tabs, the line
// limit, and the WorkingLine put back into the text.
#include "EditorFixture.h"

namespace marlune::editor::testing {
namespace {

std::string characters(int count, char first = 'a') {
    std::string text;
    for (int index = 0; index < count; ++index) text.push_back(static_cast<char>(first + index % 26));
    return text;
}

struct LoadCase {
    const char* name;
    std::string file;
    std::string text;                 // the TextArea after loading
    std::vector<int> entries;         // the line table
};

class LoadTest : public EditorTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTest, TextAndLineTable) {
    const LoadCase& c = GetParam();
    writeFile("T.PAS", c.file);
    run("T.PAS");
    EXPECT_EQ(editor_->text(), c.text);
    ASSERT_EQ(editor_->lineCount(), static_cast<int>(c.entries.size()));
    for (std::size_t index = 0; index < c.entries.size(); ++index)
        EXPECT_EQ(editor_->lineEntry(static_cast<int>(index) + 1), c.entries[index]) << "line " << index + 1;
    EXPECT_FALSE(editor_->modified());
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadTest,
    ::testing::Values(
        LoadCase{"Empty", "", "\r\n\x1A", {2}},
        LoadCase{"OnlyEndMarks", "\x1A\x1A", "\r\n\x1A", {2}},
        LoadCase{"LastLineWithoutLineEnd", "ab\r\ncd", "ab\r\ncd\r\n\x1A", {4, 4}},
        LoadCase{"EndsInCarriageReturn", "ab\r", "ab\r\n\x1A", {4}},
        LoadCase{"EndMarksDropped", "ab\r\n\x1A\x1A\x1A", "ab\r\n\x1A", {4}},
        LoadCase{"LoneLineFeedIsACharacter", "a\nb\r\n", "a\nb\r\n\x1A", {5}},
        LoadCase{"LastLoneLineFeedStaysACharacter", "a\r\nb\n", "a\r\nb\n\r\n\x1A", {3, 4}},
        LoadCase{"CarriageReturnTakenAsLineEnd", "ab\r\r\n", "ab\r\r\n\r\n\x1A", {4, 3}},
        LoadCase{"HostLineEndsBecomeCrLf", "ab\ncd\n\nx", "ab\r\ncd\r\n\r\nx\r\n\x1A", {4, 4, 2, 3}},
        LoadCase{"Exactly252Characters", characters(252) + "\r\n", characters(252) + "\r\n\x1A", {254}},
        LoadCase{"Split253", characters(253) + "\r\n",
                 characters(250) + "\r\n" + characters(253).substr(250) + "\r\n\x1A", {252, 5}},
        LoadCase{"Split600", characters(600) + "\r\n",
                 characters(600).substr(0, 250) + "\r\n" + characters(600).substr(250, 250) + "\r\n" +
                     characters(600).substr(500) + "\r\n\x1A",
                 {252, 252, 102}},
        LoadCase{"TabAtColumn0", "\tx\r\n", "        x\r\n\x1A", {11}},
        LoadCase{"TabAfterTwo", "ab\tx\r\n", "ab      x\r\n\x1A", {11}},
        LoadCase{"TabAtColumn7", "abcdefg\tx\r\n", "abcdefg x\r\n\x1A", {11}},
        LoadCase{"TabAtColumn8", "abcdefgh\tx\r\n", "abcdefgh        x\r\n\x1A", {19}},
        LoadCase{"TabsMakeALineTooLong", std::string(40, '\t') + "\r\n",
                 std::string(250, ' ') + "\r\n" + std::string(70, ' ') + "\r\n\x1A", {252, 72}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(EditorTest, MissingFileStartsEmptyWithNewFileMessage) {
    run("NEW.PAS");
    EXPECT_EQ(editor_->text(), "\r\n\x1A");
    EXPECT_EQ(message(), "NEW File!");
    EXPECT_EQ(console_->beepCount(), 1);
    EXPECT_FALSE(std::filesystem::exists("NEW.PAS"));
}

TEST_F(EditorTest, EmptyFileHasNoNewFileMessage) {
    writeFile("E.PAS", "");
    run("E.PAS");
    EXPECT_EQ(message(), "Autocaps is on.");
}

TEST_F(EditorTest, MoreThan3000LinesKeepsTheRestAndSavesIt) {
    std::string file;
    for (int line = 1; line <= 3005; ++line) file += "L" + std::to_string(line) + "\r\n";
    writeFile("BIG.PAS", file);
    EditorOutcome outcome = run("BIG.PAS", {key::ctrlPageDown, "x", saveAndRun()});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(editor_->lineCount(), 3000);
    std::string expected = file;
    expected.insert(expected.find("L3000\r\n") + 5, "X");
    EXPECT_EQ(readFile("BIG.PAS"), expected + "\x1A");
}

// A text that loading split or could not show whole says so once the editor is ready, at
// start-up and after a switch to it; a text loaded as it is keeps the usual message.
TEST_F(EditorTest, LoadWarningsStayVisible) {
    std::string manyLines;
    for (int line = 1; line <= 3001; ++line) manyLines += "L\r\n";
    struct Case {
        const char* name;
        std::string file;
        const char* message;
        int beeps;
    };
    const Case cases[] = {{"LongLine", characters(300) + "\r\n", "LONG lines split", 0},
                          {"TooManyLines", manyLines, "TOO MANY LINES!", 1},
                          {"Ordinary", "ab\r\n", "Autocaps is on.", 0}};
    for (const Case& c : cases) {
        writeFile("T.PAS", c.file);
        run("T.PAS");
        EXPECT_EQ(message(), c.message) << c.name;
        EXPECT_EQ(console_->beepCount(), c.beeps) << c.name;

        writeFile("A.PAS", "a\r\n");
        run("A.PAS", {key::f1, "S", "T.PAS", enter});
        EXPECT_EQ(editor_->fileName(), "T.PAS") << c.name;
        EXPECT_EQ(message(), std::string(c.name) == "Ordinary" ? "" : c.message) << c.name;
    }
}

TEST_F(EditorTest, GrowingTheOpenLineMovesTheRestOnClosing) {
    writeFile("T.PAS", "abc\r\ndef\r\n");
    run("T.PAS", {key::f8, "0123456789", key::down});
    EXPECT_EQ(editor_->text(), "0123456789abc\r\ndef\r\n\x1A");
    EXPECT_EQ(editor_->textLength(), 21);
    EXPECT_EQ(editor_->lineEntry(1), 15);
}

TEST_F(EditorTest, OpeningAndClosingWithoutChangeKeepsTextButSetsModified) {
    writeFile("T.PAS", "abc\r\ndef\r\n");
    run("T.PAS", {key::end, key::del, key::down}); // Del at the end of a line opens it, deletes nothing
    EXPECT_EQ(editor_->text(), "abc\r\ndef\r\n\x1A");
    EXPECT_TRUE(editor_->modified());
}

TEST_F(EditorTest, LowOnMemoryAtStartAndAfterANewLine) {
    capacity_ = 1500;
    writeFile("T.PAS", std::string(400, 'a') + "\r\n" + std::string(100, 'b') + "\r\n");
    run("T.PAS");
    EXPECT_EQ(message(), "Low on memory!");
    capacity_ = 505 + 1001; // 1001 bytes free at the start, 999 after a new line
    run("T.PAS", {key::f8});
    EXPECT_EQ(message(), "Autocaps is off.");
    run("T.PAS", {key::f8, enter});
    EXPECT_EQ(message(), "Low on memory!");
}

// A file is too large once it fills the capacity; one byte less loads, and the CR LF and end
// mark the load adds behind it do not disturb the line being edited.
TEST_F(EditorTest, FileUpToOneByteBelowTheCapacityLoads) {
    capacity_ = 400;
    const std::string lines = [] {
        std::string text;
        for (int line = 0; line < 7; ++line) text += std::string(48, 'a') + "\r\n";
        return text;
    }(); // 350 bytes
    for (const int size : {397, 398, 399, 400, 401}) {
        const std::string file = lines + std::string(static_cast<std::size_t>(size - 350), 'b');
        writeFile("T.PAS", file);
        EditorOutcome outcome = run("T.PAS");
        if (size >= 400) {
            EXPECT_EQ(outcome.startupMessage, "FILE TOO LARGE!") << size;
            EXPECT_EQ(readFile("T.PAS"), file) << size;
            continue;
        }
        EXPECT_EQ(outcome.startupMessage, "") << size;
        EXPECT_EQ(editor_->text(), file + "\r\n\x1A") << size;
        // The last line opened and edited (one b taken away), then saved.
        run("T.PAS", {key::ctrlPageDown, key::end, key::backspace, key::f1, "B", enter});
        EXPECT_EQ(readFile("T.PAS"), lines + std::string(static_cast<std::size_t>(size - 351), 'b') + "\r\n\x1A")
            << size;
    }
}

// At the real size: a 58,334-byte file with a new line saved by the editor itself opens again.
TEST_F(EditorTest, FileTheEditorSavedNearTheLimitOpensAgain) {
    std::string file;
    while (file.size() + 60 < 58334) file += std::string(58, 'x') + "\r\n";
    file += std::string(58334 - file.size() - 2, 'y') + "\r\n";
    ASSERT_EQ(file.size(), 58334u);
    writeFile("T.PAS", file);
    run("T.PAS", {enter, key::f1, "B", enter});
    const std::string saved = readFile("T.PAS");
    ASSERT_EQ(saved.size(), 58337u) << "a new line and the end mark";
    EditorOutcome outcome = run("T.PAS");
    EXPECT_EQ(outcome.startupMessage, "");
    EXPECT_EQ(editor_->text(), saved);
}

TEST_F(EditorTest, TabExpansionThatDoesNotFitIsTooLarge) {
    capacity_ = 400;
    writeFile("T.PAS", std::string(100, '\t') + "\r\n");
    EditorOutcome outcome = run("T.PAS");
    EXPECT_EQ(outcome.startupMessage, "FILE TOO LARGE!");
}

} // namespace
} // namespace marlune::editor::testing
