// The filing menu (B, S, P, R, Q), saving with its failure messages, printing, and loading
// failures, with faults injected into the DOS wrapper and, where the host allows, for real.
#include "EditorFixture.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marlune::editor::testing {
namespace {

enum class Fault { None, OpenCritical, BadDrive, NoFreeSpace, CreateFails, ShortWrite, WriteError, ReadError };

// The host wrapper with one call made to fail.
class FaultyDos : public DosServices {
public:
    Fault fault = Fault::None;
    int lastDrive = -1;
    int failingOpen = 0; // with Fault::OpenCritical: the number of the open call that fails
    int failingRead = 0; // with Fault::ReadError: the number of the read call that fails part-way

    int open(const std::string& name, std::uint16_t& error) override {
        if (fault == Fault::OpenCritical && ++opens_ == failingOpen) {
            error = doserror::critical;
            return 0;
        }
        return DosServices::open(name, error);
    }
    // Fails after the first half of the bytes has arrived, as a disk that breaks off does.
    std::uint16_t read(int handle, std::uint8_t* buffer, std::uint16_t count, std::uint16_t& error) override {
        std::uint16_t got = DosServices::read(handle, buffer, count, error);
        if (fault == Fault::ReadError && ++reads_ == failingRead) {
            error = doserror::critical;
            return static_cast<std::uint16_t>(got / 2);
        }
        return got;
    }
    FreeSpace freeSpace(std::uint8_t drive, const std::string& name, std::uint16_t& error) override {
        lastDrive = drive;
        FreeSpace space = DosServices::freeSpace(drive, name, error);
        if (fault == Fault::BadDrive) space.sectorsPerCluster = 0xFFFF;
        if (fault == Fault::NoFreeSpace) space.freeClusters = 0;
        return space;
    }
    int create(const std::string& name, std::uint16_t& error) override {
        if (fault == Fault::CreateFails) {
            error = doserror::accessDenied;
            return 0;
        }
        return DosServices::create(name, error);
    }
    std::uint16_t write(int handle, const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& error) override {
        if (fault == Fault::ShortWrite) return DosServices::write(handle, buffer, static_cast<std::uint16_t>(count / 2), error);
        if (fault == Fault::WriteError) {
            DosServices::write(handle, buffer, 1, error);
            error = doserror::critical;
            return 1;
        }
        return DosServices::write(handle, buffer, count, error);
    }
private:
    int opens_ = 0;
    int reads_ = 0;
};

// Runs the editor tests on a FaultyDos in place of the fixture's usual wrapper. With the fault
// left at None it passes each call through.
class FilingTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        resetDos();
    }
    // Builds a new wrapper, which also sets the fault and the count of opens back. A loop of cases
    // needs this, or the second case would go on counting from the first.
    void resetDos() {
        auto faulty = std::make_unique<FaultyDos>();
        // The pointer is taken before the move, which empties the local one. dos_ owns the object;
        // faulty_ only looks at it and is valid until the next reset.
        faulty_ = faulty.get();
        dos_ = std::move(faulty);
    }
    FaultyDos* faulty_ = nullptr;
};

TEST_F(FilingTest, SaveFailuresKeepTheFileAndTheMenu) {
    struct Case {
        Fault fault;
        const char* shown;
    };
    const Case cases[] = {
        {Fault::OpenCritical, "DISK ERROR - RETRY IT."},
        {Fault::BadDrive, "BAD DRIVE IDENTIFIER."},
        {Fault::NoFreeSpace, "NOT ENOUGH DISK SPACE! CHANGE DISKS!"},
        {Fault::CreateFails, "CAN'T CREATE THAT FILE!"},
        {Fault::ShortWrite, "DISK ERROR; SWITCH DISKS & RETRY!"},
        {Fault::WriteError, "DISK ERROR; SWITCH DISKS & RETRY!"},
    };
    for (const Case& c : cases) {
        writeFile("T.PAS", "old\r\n");
        resetDos();
        faulty_->fault = c.fault;
        faulty_->failingOpen = 2; // the load is the first open, the save's check the second
        // After the failure a key is awaited; then R is pressed again with the fault gone.
        EditorOutcome outcome = run("T.PAS", {"new ", key::f1, "R"});
        EXPECT_EQ(row(20), "    " + std::string(c.shown)) << c.shown;
        EXPECT_EQ(message(), "DISK ERROR!!") << c.shown;
        EXPECT_EQ(readFile("T.PAS"), "old\r\n") << c.shown;
        EXPECT_TRUE(editor_->modified()) << c.shown;
        // The script ends at "R", so the keys run out while the failure is on the screen. That is
        // why its rows can still be checked here, and why the run counts as stopped and not as
        // ended by the user.
        EXPECT_TRUE(outcome.stoppedBySignal);
        EXPECT_EQ(dos_->openHandles(), 0u) << c.shown;
        for (const auto& item : std::filesystem::directory_iterator(folder_))
            EXPECT_EQ(item.path().filename().string().find(".quill-"), std::string::npos) << "temporary file left behind";
        // The unsaved text was rescued when the keys ran out. The rescue file has to go, or the
        // next case would start with the notice about it.
        std::filesystem::remove("T.PAS.recover");
    }
}

TEST_F(FilingTest, SaveFailureThenRetrySucceeds) {
    writeFile("T.PAS", "old\r\n");
    faulty_->fault = Fault::OpenCritical;
    faulty_->failingOpen = 2;
    // The blank answers the wait after the failure. The opens are then 1 for the load, 2 for the
    // failed save and 3 for the second "R", which goes through.
    EditorOutcome outcome = run("T.PAS", {"new ", key::f1, "R", " ", "R"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(readFile("T.PAS"), "NEW old\r\n\x1A");
}

TEST_F(EditorTest, EarlierRescueOfTheFileIsNamedOnTheMessageRow) {
    writeFile("T.PAS", "text\r\n");
    // This run comes first to show that the row is free of the notice while no rescue file exists.
    run("T.PAS");
    EXPECT_EQ(row(24).find("recover"), std::string::npos) << row(24);
    writeFile("T.PAS.recover", "rescued\r\n");
    run("T.PAS");
    EXPECT_NE(row(24).find("T.PAS.recover holds rescued text"), std::string::npos) << row(24);
    // And for a file switched to.
    writeFile("A.PAS", "a\r\n");
    run("A.PAS", {key::f1, "S", "T.PAS", enter});
    EXPECT_NE(row(24).find("T.PAS.recover holds rescued text"), std::string::npos) << row(24);
}

// A FIFO (or a device) is not loaded: its open would wait for a writer.
TEST_F(EditorTest, SwitchToAFifoIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo("F.PAS", 0600), 0);
    writeFile("A.PAS", "a\r\n");
    // The script stops at the failure so that the message can be read; the second run adds the key
    // that ends the wait and shows where the editor returns to.
    run("A.PAS", {key::f1, "S", "F.PAS", enter});
    EXPECT_EQ(message(), "WHAT FILE??");
    run("A.PAS", {key::f1, "S", "F.PAS", enter, " "});
    EXPECT_EQ(editor_->fileName(), "A.PAS") << "after the key, back on the file that was left";
}

// A folder that does not exist is no unknown drive: the file cannot be created in it.
TEST_F(EditorTest, SaveIntoAMissingFolderCannotCreateTheFile) {
    writeFile("T.PAS", "old\r\n");
    run("T.PAS", {"x", key::f1, "B", "nodir/y.pas", enter});
    // rfind with position 0 tests for a prefix only, so whatever else stands on the row does not
    // matter.
    EXPECT_EQ(row(20).rfind("    CAN'T CREATE THAT FILE!", 0), 0u) << row(20);
    EXPECT_EQ(message(), "DISK ERROR!!");
    EXPECT_FALSE(std::filesystem::exists("nodir"));
    EXPECT_EQ(readFile("T.PAS"), "old\r\n");
}

TEST_F(FilingTest, DriveLetterAsksForThatDrive) {
    // DOS numbers drives from 1 for A, so B gives 2, while a name without a letter asks for 0, the
    // current drive. lastDrive starts at -1, so either value also proves that free space was asked
    // for.
    run("B:X.PAS", {"x", key::f1, "R"});
    EXPECT_EQ(faulty_->lastDrive, 2);
    run("X.PAS", {"x", key::f1, "R"});
    EXPECT_EQ(faulty_->lastDrive, 0);
}

TEST_F(FilingTest, LoadCriticalErrorEndsAfterAKey) {
    writeFile("T.PAS", "old\r\n");
    faulty_->fault = Fault::OpenCritical;
    // The first open is the load itself. The blank ends the wait for a key, after which the editor
    // ends by itself with the file untouched.
    faulty_->failingOpen = 1;
    EditorOutcome outcome = run("T.PAS", {" "});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_FALSE(outcome.stoppedBySignal);
    EXPECT_EQ(outcome.startupMessage, "DISK ERROR!!");
    EXPECT_EQ(readFile("T.PAS"), "old\r\n");
}

TEST_F(EditorTest, LoadFailuresAtStartUp) {
    std::filesystem::create_directory("FOLDER.PAS");
    for (const char* name : {"FOLDER.PAS", "NOSUCH/X.PAS"}) {
        // No keys are supplied: these failures end the run without waiting for one, unlike the
        // critical error on loading.
        EditorOutcome outcome = runFile(name);
        EXPECT_EQ(outcome.exitCode, 0) << name;
        EXPECT_FALSE(outcome.stoppedBySignal) << name;
        EXPECT_EQ(outcome.startupMessage, "WHAT FILE??") << name;
        EXPECT_EQ(console_->beepCount(), 1) << name;
    }
    EXPECT_FALSE(std::filesystem::exists("NOSUCH"));
}

TEST_F(EditorTest, SaveKeepsPermissionsAndWritesOneEndMark) {
    // Two end marks go in and one must come out, after the text and not doubled by the save.
    writeFile("T.PAS", "a\r\n\x1A\x1A");
    ::chmod("T.PAS", 0640);
    EditorOutcome outcome = run("T.PAS", {"b", saveAndRun()});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(readFile("T.PAS"), "Ba\r\n\x1A");
    struct stat info {};
    ASSERT_EQ(::stat("T.PAS", &info), 0);
    // The mask drops the file type bits and keeps the permissions, which must survive the save.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(EditorTest, BackupWithEmptyAnswerSavesAndClearsModified) {
    writeFile("T.PAS", "a\r\n");
    // Enter alone accepts the offered name, T.PAS, so this backup is a full save of the file being
    // edited.
    EditorOutcome outcome = run("T.PAS", {"x", key::f1, "B", enter, "Q"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_FALSE(outcome.stoppedBySignal); // Q did not ask: the text was no longer changed
    EXPECT_EQ(readFile("T.PAS"), "Xa\r\n\x1A");
}

TEST_F(EditorTest, BackupUnderAnotherNameLeavesModified) {
    writeFile("T.PAS", "a\r\n");
    // Only the copy gets the new text. T.PAS is still behind the buffer, so Q asks before leaving,
    // and the script ends there with the question on row 18.
    run("T.PAS", {"x", key::f1, "B", "COPY.PAS", enter, "Q"});
    EXPECT_EQ(readFile("COPY.PAS"), "Xa\r\n\x1A");
    EXPECT_EQ(readFile("T.PAS"), "a\r\n");
    EXPECT_EQ(row(18), "    QUIT WITHOUT UPDATE(Y/N)??");
    EXPECT_EQ(editor_->fileName(), "T.PAS");
}

TEST_F(EditorTest, BackupNameEndedByEscapeIsStillUsed) {
    writeFile("T.PAS", "a\r\n");
    // Escape ends the name but does not cancel the backup: the copy is written under what was
    // typed so far.
    run("T.PAS", {"x", key::f1, "B", "C.PAS", escape});
    EXPECT_EQ(readFile("C.PAS"), "Xa\r\n\x1A");
    EXPECT_EQ(readFile("T.PAS"), "a\r\n");
}

TEST_F(EditorTest, BackupOffersTheNameAsDefault) {
    writeFile("T.PAS", "a\r\n");
    run("T.PAS", {key::f1, "B"});
    EXPECT_EQ(row(20), "    Backup file: T.PAS");
}

TEST_F(EditorTest, SwitchSavesAndReloadsTheAlternateFile) {
    writeFile("A.PAS", "a1\r\na2\r\na3\r\n");
    EditorOutcome outcome = run("A.PAS", {key::down, key::down, "x", key::f1, "S", enter, "y", saveAndRun()});
    EXPECT_EQ(outcome.exitCode, 1);
    // At first the alternate file is the same file at line 1.
    EXPECT_EQ(readFile("A.PAS"), "Ya1\r\na2\r\nXa3\r\n\x1A");
}

TEST_F(EditorTest, SwitchTogglesBetweenTwoFiles) {
    writeFile("A.PAS", "a1\r\na2\r\na3\r\n");
    writeFile("B.PAS", "b1\r\nb2\r\n");
    run("A.PAS", {key::down, key::down, key::right, key::f1, "S", "B.PAS", enter});
    EXPECT_EQ(editor_->fileName(), "B.PAS");
    EXPECT_EQ(editor_->text(), "b1\r\nb2\r\n\x1A");
    EXPECT_EQ(row(statusRow).substr(11, 10), "File B.PAS");

    EditorOutcome outcome =
        run("A.PAS", {key::down, key::down, key::right, key::f1, "S", "B.PAS", enter, key::f1, "S", enter, "x",
                      saveAndRun()});
    EXPECT_EQ(outcome.exitCode, 1);
    // Back in A.PAS at line 3 and the screen column where it was left.
    EXPECT_EQ(readFile("A.PAS"), "a1\r\na2\r\naX3\r\n\x1A");
    // There is no end mark at the end: B.PAS was only visited, and a file without changes is not
    // written when it is left.
    EXPECT_EQ(readFile("B.PAS"), "b1\r\nb2\r\n");
}

// The message field after the menu: a switch to a missing file still says "NEW File!"; other
// endings clear it.
TEST_F(EditorTest, MessageAfterTheMenu) {
    struct Case {
        const char* name;
        Keys keys;
        const char* message;
    };
    const Case cases[] = {{"SwitchToNewFile", {key::f1, "S", "NEW.PAS", enter}, "NEW File!"},
                          {"SwitchToExistingFile", {key::f1, "S", "B.PAS", enter}, ""},
                          {"SavedThenEscape", {"x", key::f1, "B", enter, escape}, ""}};
    for (const Case& c : cases) {
        // Both files are written again for each case, so that a save in one case cannot change
        // what another one loads.
        writeFile("A.PAS", "a1\r\n");
        writeFile("B.PAS", "b1\r\n");
        run("A.PAS", c.keys);
        EXPECT_EQ(message(), c.message) << c.name;
        EXPECT_EQ(row(promptRow).substr(0, 19), "Press ESC for help.") << c.name;
    }
}

TEST_F(EditorTest, SwitchToATooLargeFileKeepsThePreviousText) {
    capacity_ = 200;
    writeFile("A.PAS", "a1\r\n");
    writeFile("BIG.PAS", std::string(300, 'b'));
    // 300 bytes do not fit into a capacity of 200. The Escape answers the failure, and the earlier
    // file comes back with its name and its text.
    run("A.PAS", {key::f1, "S", "BIG.PAS", enter, escape});
    EXPECT_EQ(editor_->fileName(), "A.PAS");
    EXPECT_EQ(editor_->text(), "a1\r\n\x1A");
    EXPECT_EQ(row(statusRow).substr(11, 10), "File A.PAS");
}

// A read that breaks off has already overwritten the text in memory: the file that was left
// comes back whole from the disk, never as a mixture of the two files.
TEST_F(FilingTest, SwitchWhoseReadFailsKeepsThePreviousText) {
    writeFile("A.PAS", "first file, line one\r\nline two\r\n");
    writeFile("B.PAS", std::string(30, 'b') + "\r\n");
    faulty_->fault = Fault::ReadError;
    faulty_->failingRead = 2; // the start-up load is the first read
    EditorOutcome outcome = run("A.PAS", {key::down, "x", key::f1, "S", "B.PAS", enter, " ", escape, saveAndRun()});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(editor_->fileName(), "A.PAS");
    EXPECT_EQ(editor_->text(), "first file, line one\r\nXline two\r\n\x1A");
    EXPECT_EQ(readFile("A.PAS"), "first file, line one\r\nXline two\r\n\x1A");
    EXPECT_EQ(readFile("B.PAS"), std::string(30, 'b') + "\r\n");
}

TEST_F(EditorTest, PrintMarkedLinesToThePrinterFile) {
    writeFile("T.PAS", "one\r\ntwo\r\n");
    // The two F5 keys mark the first and the last line, both included. The end mark of the text is
    // not printed.
    run("T.PAS", {key::f5, key::down, key::f5, key::f1, "P"});
    EXPECT_EQ(readFile("PRN.TXT"), "one\r\ntwo\r\n");
    EXPECT_EQ(message(), "");
    EXPECT_EQ(row(0), "one");
}

TEST_F(EditorTest, PrinterThatCannotBeWritten) {
    std::filesystem::create_directory("PRN.TXT"); // a folder in its place: nothing can be appended
    writeFile("T.PAS", "one\r\n");
    // F5 twice on one line marks just that line. Something has to be marked, or the run would end
    // at "No text to copy." before it reached the printer.
    run("T.PAS", {key::f5, key::f5, key::f1, "P"});
    EXPECT_EQ(message(), "CHECK PRINTER!");
    EXPECT_EQ(console_->beepCount(), 1);
}

TEST_F(EditorTest, PrintWithEmptyBuffer) {
    writeFile("T.PAS", "one\r\n");
    run("T.PAS", {key::f1, "P"});
    EXPECT_EQ(message(), "No text to copy.");
    EXPECT_EQ(readFile("PRN.TXT"), "");
}

TEST_F(EditorTest, OtherMenuKeysBeep) {
    writeFile("T.PAS", "one\r\n");
    // A key that is no command beeps once and leaves the menu open.
    run("T.PAS", {key::f1, "z"});
    EXPECT_EQ(console_->beepCount(), 1);
    EXPECT_EQ(row(3), "            FILING AND PRINTING SYSTEM");
}

TEST_F(EditorTest, SaveIntoReadOnlyFolderFails) {
    // A read-only file system where a tmpfs can be mounted (root), else a folder without write
    // permission (which root would not be stopped by).
    MountedFolder folder(folder_ / "ro", "size=64k");
    if (folder.mounted()) {
        // The file has to be written before the folder is made read-only, since afterwards nothing
        // can be created in it.
        writeFile("ro/T.PAS", "old\r\n");
        ASSERT_TRUE(folder.remountReadOnly());
    } else {
        if (::geteuid() == 0) GTEST_SKIP() << "root without a tmpfs: no way to make a folder read-only";
        writeFile("ro/T.PAS", "old\r\n");
        ::chmod("ro", 0555);
    }
    EditorOutcome outcome = runFile("ro/T.PAS", {"x", key::f1, "R"});
    ::chmod("ro", 0755);
    EXPECT_EQ(row(20), "    CAN'T CREATE THAT FILE!");
    EXPECT_EQ(message(), "DISK ERROR!!");
    EXPECT_EQ(readFile("ro/T.PAS"), "old\r\n");
    // The keys ran out with the text unsaved: it was rescued where it could be written.
    ASSERT_EQ(outcome.recoveryFile.rfind("/tmp/quill-recover-", 0), 0u) << outcome.recoveryFile;
    // The rescue goes to /tmp because the folder of the file itself cannot be written. It holds
    // the edited text, while T.PAS keeps the old one.
    EXPECT_EQ(readFile(outcome.recoveryFile), "Xold\r\n\x1A");
    std::filesystem::remove(outcome.recoveryFile);
}

TEST_F(EditorTest, SaveOntoAFullFileSystemKeepsTheOldFile) {
    MountedFolder folder(folder_ / "full", "size=64k");
    if (!folder.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    writeFile("full/T.PAS", "old\r\n");
    {
        // The inner block closes the stream, and so flushes it, before the editor runs. 64 blocks
        // of 4096 bytes are 256 KiB, four times the size of the file system, so the loop stops
        // early when a write fails.
        std::ofstream filler("full/FILLER", std::ios::binary);
        std::string block(4096, 'f');
        for (int index = 0; index < 64 && filler; ++index) filler << block;
    }
    // The temporary string lives until the end of the whole statement, so its c_str() stays valid
    // while the run reads the keys.
    EditorOutcome outcome = runFile("full/T.PAS", {std::string(3000, 'x').c_str(), key::f1, "R"});
    EXPECT_EQ(row(20), "    NOT ENOUGH DISK SPACE! CHANGE DISKS!");
    EXPECT_EQ(readFile("full/T.PAS"), "old\r\n");
    EXPECT_FALSE(outcome.recoveryFile.empty());
    std::filesystem::remove(outcome.recoveryFile);
}

} // namespace
} // namespace marlune::editor::testing
