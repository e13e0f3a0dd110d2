// The hand-off record's layout and its host file.
#include "common/Handoff.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using marlune::HandoffBlock;
using marlune::HandoffStore;

namespace {

// Checks the 16-byte record in memory and through its host file. The two layout tests use a bare
// HandoffBlock; the others use this fixture, which gives each test an empty folder of its own and
// removes it afterwards. There a HandoffStore is pointed at a path, and the block that load
// returns is judged by its bytes or by valid(). A load that finds nothing usable still returns a
// block, whereas a failed store returns false and fills the error text.
class HandoffFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test processes running at the same time out of each
        // other's folders.
        folder = std::filesystem::temp_directory_path() /
                 ("handoff-test-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        // The mode of a new folder depends on the umask, so 0700 is set explicitly afterwards.
        std::filesystem::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST(HandoffBlockLayout, FieldsSitAtTheirOffsetsLittleEndian) {
    HandoffBlock block;
    block.setSignature();
    block.setLine(0x1234);
    block.setColumn(0xFFFF);
    block.setErrorNumber(96);
    block.setNoticeFlag(1);
    // Words are stored low byte first: 0x1234 at offset 2 becomes 34 12. The error number sits at
    // 6 and the notice flag at 8; bytes not set stay zero.
    const std::array<std::uint8_t, 16> expected{0xAC, 0xDC, 0x34, 0x12, 0xFF, 0xFF, 96, 0, 1,
                                                0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(block.bytes, expected);
    EXPECT_TRUE(block.valid());
    EXPECT_EQ(block.line(), 0x1234);
    EXPECT_EQ(block.column(), 0xFFFF);
}

TEST(HandoffBlockLayout, ValidOnlyWithBothSignatureBytes) {
    HandoffBlock block;
    EXPECT_FALSE(block.valid());
    block.bytes[0] = 0xAC;
    EXPECT_FALSE(block.valid());
    // Clearing the first byte before setting the second shows that neither is enough alone.
    block.bytes[0] = 0;
    block.bytes[1] = 0xDC;
    EXPECT_FALSE(block.valid());
}

TEST_F(HandoffFile, MissingFileReadsAsZeros) {
    const HandoffStore store(folder / "absent");
    EXPECT_EQ(store.load().bytes, HandoffBlock{}.bytes);
}

TEST_F(HandoffFile, ShortFileIsZeroFilled) {
    const auto file = folder / "short";
    // Writes the signature and only the low byte of the line; the high byte must come from zero
    // filling for line() to give 7. The temporary stream closes at the end of the statement,
    // before the load.
    std::ofstream(file, std::ios::binary) << "\xAC\xDC\x07";
    const HandoffBlock block = HandoffStore(file).load();
    EXPECT_TRUE(block.valid());
    EXPECT_EQ(block.line(), 7);
    for (std::size_t i = 4; i < HandoffBlock::size; ++i)
        EXPECT_EQ(block.bytes[i], 0) << "byte " << i;
}

TEST_F(HandoffFile, StoreThenLoadRoundTripsAndLeavesNoTemporary) {
    const HandoffStore store(folder / "handoff");
    HandoffBlock block;
    block.setSignature();
    // 300 is 0x012C, so both bytes of the line have to survive the round trip.
    block.setLine(300);
    block.setErrorNumber(11);
    std::string error;
    ASSERT_TRUE(store.store(block, error)) << error;
    EXPECT_EQ(store.load().bytes, block.bytes);
    EXPECT_EQ(std::filesystem::file_size(folder / "handoff"), 16u);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++entries;
    // One entry is the record itself; a leftover temporary file would make it two.
    EXPECT_EQ(entries, 1);
}

TEST_F(HandoffFile, StoreCreatesItsPrivateFolder) {
    const HandoffStore store(folder / "sub" / "handoff");
    std::string error;
    ASSERT_TRUE(store.store(HandoffBlock{}, error)) << error;
    struct stat info {};
    ASSERT_EQ(::stat((folder / "sub").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(HandoffFile, UnwritableLocationReportsAReason) {
    const HandoffStore store(folder / "not-a-folder" / "handoff");
    // A regular file stands where the parent folder should be, so the store fails even for root,
    // whom permission bits would not stop.
    std::ofstream(folder / "not-a-folder") << "x";
    std::string error;
    EXPECT_FALSE(store.store(HandoffBlock{}, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(HandoffFile, OnlyARecordOfTheUsersOwnIsRead) {
    // A valid record, then the same bytes where another user could have put them: behind a
    // symbolic link, in a folder or a file that belongs to someone else.
    const HandoffStore own(folder / "own" / "handoff");
    HandoffBlock block;
    block.setSignature();
    block.setLine(7);
    std::string error;
    ASSERT_TRUE(own.store(block, error)) << error;
    ASSERT_TRUE(own.load().valid());

    std::filesystem::create_symlink(own.path(), folder / "own" / "linked");
    EXPECT_FALSE(HandoffStore(folder / "own" / "linked").load().valid()) << "through a link";

    // Giving files away needs root. The skip leaves the test here, after the link check has
    // already run.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "files of another user need root to be made";
    }
    const uid_t other = ::getuid() == 65534 ? 65533 : 65534;
    std::filesystem::create_directories(folder / "theirs");
    std::filesystem::copy_file(own.path(), folder / "theirs" / "handoff");
    // Only the folder changes owner; the copy inside still belongs to the test's user. The
    // "planted" case below is the reverse.
    ASSERT_EQ(::chown((folder / "theirs").c_str(), other, other), 0);
    EXPECT_FALSE(HandoffStore(folder / "theirs" / "handoff").load().valid()) << "their folder";

    std::filesystem::copy_file(own.path(), folder / "own" / "planted");
    ASSERT_EQ(::chown((folder / "own" / "planted").c_str(), other, other), 0);
    EXPECT_FALSE(HandoffStore(folder / "own" / "planted").load().valid()) << "their file";
    EXPECT_TRUE(own.load().valid()) << "the user's own is still read";
}

} // namespace
