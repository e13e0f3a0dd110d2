// The notes beside the hand-off record, the error texts read from ERR.TXT, the editor's error
// column, and control bytes made visible.
#include "common/HostNote.h"
#include "common/ErrorReport.h"
#include "common/VisibleText.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marlune {
namespace {

namespace fs = std::filesystem;

// Covers host notes, error texts, the compile error column and visible control bytes. HostNotes is
// built from a HandoffStore and ties a source path to the record stored there, so the record is
// stored first, then its note, and recordSource gives the path only while the two still match. The
// note and ERR.TXT tests work on real files in a folder made afresh for each test; the column and
// visible text tests only pass strings to functions.
class NoteFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("note-test-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    void write(const fs::path& file, const std::string& bytes) const {
        // The temporary stream closes at the end of the statement, so the bytes can be read back
        // at once. An existing file is replaced, but a missing parent folder is not created.
        std::ofstream(file, std::ios::binary) << bytes;
    }
    HandoffBlock record(std::uint16_t line, std::uint8_t number) const {
        HandoffBlock block;
        block.setSignature();
        block.setLine(line);
        block.setErrorNumber(number);
        return block;
    }
    fs::path folder;
};

TEST_F(NoteFolder, RecordSourceHoldsOnlyWhileTheRecordIsTheOneItWasWrittenFor) {
    const HandoffStore store(folder / "run" / "handoff");
    const HostNotes notes(store);
    std::string error;
    // This store also creates the "run" folder, which the fixture does not make.
    ASSERT_TRUE(store.store(record(5, 11), error)) << error;
    ASSERT_TRUE(notes.storeRecordSource("/work/a.pas", error)) << error;
    EXPECT_EQ(notes.recordSource(), fs::path("/work/a.pas"));

    // The notice flag behind the error may change; the note still holds.
    HandoffBlock flagged = record(5, 11);
    // This changes the record's bytes, so a note matched against the whole record would wrongly go
    // stale.
    flagged.setNoticeFlag(1);
    ASSERT_TRUE(store.store(flagged, error)) << error;
    EXPECT_EQ(notes.recordSource(), fs::path("/work/a.pas"));

    // Another error recorded since (by a program that knows nothing of notes): stale.
    ASSERT_TRUE(store.store(record(6, 11), error)) << error;
    // Only the line differs, 6 instead of 5 with the same error number 11, and that is enough to
    // drop the note.
    EXPECT_EQ(notes.recordSource(), std::nullopt);
    // No valid record at all: nothing.
    ASSERT_TRUE(store.store(HandoffBlock{}, error)) << error;
    EXPECT_EQ(notes.recordSource(), std::nullopt);
}

TEST_F(NoteFolder, MalformedNotesReadAsNothing) {
    const HandoffStore store(folder / "handoff");
    const HostNotes notes(store);
    // A note is exactly two lines, the owner and an absolute path, each with its line end. Each
    // case breaks one rule; "TooLong" is well formed but 9007 bytes long.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"Empty", ""},
        {"OneLine", "1234\n"},
        {"NoLastLineEnd", "1234\n/work/a.pas"},
        {"RelativePath", "1234\nwork/a.pas\n"},
        {"ThreeLines", "1234\n/work/a.pas\n/other\n"},
        {"TooLong", "1234\n/" + std::string(9000, 'a') + "\n"},
    };
    for (const auto& test : cases) {
        write(notes.path(hostnote::editedFile), test.bytes);
        EXPECT_EQ(notes.load(hostnote::editedFile), std::nullopt) << test.name;
    }
    // Blanks in a path are kept, since only line ends separate the fields.
    write(notes.path(hostnote::editedFile), "1234\n/work/a b.pas\n");
    const std::optional<HostNote> note = notes.load(hostnote::editedFile);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->owner, "1234");
    EXPECT_EQ(note->source, fs::path("/work/a b.pas"));

    std::string error;
    // A line end inside the path would read back as a third line, so the store refuses it and
    // gives a reason.
    EXPECT_FALSE(notes.store(hostnote::editedFile, {"1", "/work/a\nb.pas"}, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(NoteFolder, ANoteOfAnotherUserIsNotRead) {
    // A note names the file the workbench compiles and runs: one another user planted (in a
    // folder under /tmp made before ours) must not count.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "files of another user need root to be made";
    }
    const HandoffStore store(folder / "handoff");
    const HostNotes notes(store);
    write(notes.path(hostnote::editedFile), "1234\n/work/a.pas\n");
    // The note must load before the change of owner, so that the later nullopt can only come from
    // the owner.
    ASSERT_TRUE(notes.load(hostnote::editedFile));
    const uid_t other = ::getuid() == 65534 ? 65533 : 65534;
    ASSERT_EQ(::chown(notes.path(hostnote::editedFile).c_str(), other, other), 0);
    EXPECT_EQ(notes.load(hostnote::editedFile), std::nullopt);
}

TEST_F(NoteFolder, ErrorTextsComeFromTheFirstRegularFile) {
    // Opening a FIFO that has no writer blocks, so a reader that did not pass over it would hang
    // this test.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    // Records are 80 bytes with no separators: text n starts at byte 80 * n, counted from 0.
    std::string records(80 * 3, ' ');
    records.replace(80, 12, "second text\r");
    records.replace(80 * 2, 6, "\x1b[31m");
    write(folder / "ERR.TXT", records);
    const std::vector<fs::path> candidates{folder / "missing", folder / "fifo", folder / "ERR.TXT"};

    EXPECT_EQ(errorText(candidates, 1), "second text") << "line ends and trailing blanks go";
    EXPECT_EQ(errorText(candidates, 2), "^[[31m") << "control bytes are shown";
    // Record 0 exists but is all blanks, so it gives an empty text, not nullopt.
    EXPECT_EQ(errorText(candidates, 0), "");
    // Record 3 would start at byte 240, past the end of the file.
    EXPECT_EQ(errorText(candidates, 3), std::nullopt) << "beyond the last record";
    EXPECT_EQ(errorText({folder / "fifo"}, 1), std::nullopt) << "a FIFO is never read";
}

// The editor's cursor is the line's leading blanks plus the recorded column, less one, counted
// from 0; shown counted from 1.
TEST(ErrorColumn, LeadingBlanksPlusTheRecordedColumn) {
    const std::string source = "PROGRAM A;\r\nBEGIN\r\n    x := 1\r\nEND.\r\n";
    EXPECT_EQ(compileErrorColumn(source, 3, 1), 5) << "the x itself";
    EXPECT_EQ(compileErrorColumn(source, 3, 3), 7);
    // As a 16-bit signed number 0xFFFF is -1, which falls before the line's start; the result is
    // held at 1, as it is for column 0.
    EXPECT_EQ(compileErrorColumn(source, 1, 0xFFFF), 1) << "before any character";
    EXPECT_EQ(compileErrorColumn(source, 1, 0), 1);
    EXPECT_EQ(compileErrorColumn(source, 9, 2), 2) << "a line beyond the text has no blanks";
}

TEST(VisibleText, ControlBytesBecomePlaceholders) {
    EXPECT_EQ(visibleText("plain text 123"), "plain text 123");
    // The letter after the caret is the byte with bit 40h flipped: 1Bh gives "[", 07h gives "G",
    // and 7Fh below gives "?".
    EXPECT_EQ(visibleText("\x1b]52;c;aGk=\x07"), "^[]52;c;aGk=^G");
    // The length is passed because a plain C string would end at the zero byte.
    EXPECT_EQ(visibleText(std::string("a\0b\r\n\x7f", 6)), "a^@b^M^J^?");
    // The literal is split so that the "2" is not taken as part of the hex escape. The two bytes
    // of the UTF-8 letter are shown separately, not decoded.
    EXPECT_EQ(visibleText("\x9b"
                          "2J \xc3\xa9"),
              "\\x9B2J \\xC3\\xA9");
}

} // namespace
} // namespace marlune
