// The CSV form of a line profile: what is written, that it reads back, and a clear error naming
// the line for everything else.
#include "profile/Profile.h"

#include <gtest/gtest.h>

#include <string>

namespace marlune::profile {
namespace {

Profile sample() {
    Profile profile;
    profile.program = "LOOP.COM";
    profile.ending = "exit code 5";
    profile.startup = 25;
    profile.lines = {{4, 1, 5}, {5, 11, 120}, {8, 0, 0}, {65535, 2, 7}};
    return profile;
}

// The start-up has no line of its own and is written as row 0 with count 1, ahead of the statement
// lines. A line that never ran, such as 8, keeps its row, so it can still be told from a line
// without statements.
TEST(ProfileFile, IsWrittenAsCommentLinesAndOneRowALine) {
    EXPECT_EQ(writeProfile(sample()), "# marlune line profile\n"
                                      "# program: LOOP.COM\n"
                                      "# end: exit code 5\n"
                                      "line,count,instructions\n"
                                      "0,1,25\n"
                                      "4,1,5\n"
                                      "5,11,120\n"
                                      "8,0,0\n"
                                      "65535,2,7\n");
    // The total adds up instructions, start-up included, and leaves the counts out: 157.
    EXPECT_EQ(sample().total(), 25u + 5 + 120 + 7);
}

TEST(ProfileFile, ReadsBackWhatWasWritten) {
    const ProfileRead read = readProfile(writeProfile(sample()));
    ASSERT_TRUE(read.profile) << read.error;
    EXPECT_EQ(read.profile->program, "LOOP.COM");
    EXPECT_EQ(read.profile->ending, "exit code 5");
    EXPECT_EQ(read.profile->startup, 25u);
    EXPECT_EQ(read.profile->lines, sample().lines);
    ASSERT_NE(read.profile->find(5), nullptr);
    EXPECT_EQ(read.profile->find(5)->count, 11u);
    EXPECT_EQ(read.profile->find(6), nullptr);
}

TEST(ProfileFile, KeepsANameWithALineEndOnItsCommentLine) {
    Profile profile = sample();
    // The line end comes back as a space. Written as it is, it would leave LINES.COM on a line
    // without '#', where the reader expects the column names.
    profile.program = "TWO\nLINES.COM";
    const ProfileRead read = readProfile(writeProfile(profile));
    ASSERT_TRUE(read.profile) << read.error;
    EXPECT_EQ(read.profile->program, "TWO LINES.COM");
}

TEST(ProfileFile, AcceptsCrLfOtherCommentsAndBlankLines) {
    // The program and end comments are optional, and the blank line between the rows is skipped.
    // The total is 3 + 9 = 12.
    const ProfileRead read =
        readProfile("# marlune line profile\r\n# made by hand\r\nline,count,instructions\r\n"
                    "0,1,3\r\n\r\n7,2,9\r\n");
    ASSERT_TRUE(read.profile) << read.error;
    EXPECT_EQ(read.profile->total(), 12u);
    EXPECT_EQ(read.profile->lines, (std::vector<LineProfile>{{7, 2, 9}}));
}

TEST(ProfileFile, IsKnownByItsFirstLine) {
    EXPECT_TRUE(beginsAsProfile(writeProfile(sample())));
    EXPECT_TRUE(beginsAsProfile("# marlune line profile\r\nline,count,instructions\r\n"));
    // The whole first line has to match, but its line end may be missing. One more letter, as in
    // "profiles" below, makes it another kind of file.
    EXPECT_TRUE(beginsAsProfile("# marlune line profile"));
    EXPECT_FALSE(beginsAsProfile("# marlune line profiles\n"));
    EXPECT_FALSE(beginsAsProfile("PROGRAM Loop;\r\n"));
    EXPECT_FALSE(beginsAsProfile(""));
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
// The error is compared in full, line number included.
struct BadFile {
    const char* name;
    const char* text;
    const char* error;
};

class BadProfileFiles : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadProfileFiles, GetAnErrorNamingTheLine) {
    const ProfileRead read = readProfile(GetParam().text);
    EXPECT_FALSE(read.profile);
    EXPECT_EQ(read.error, GetParam().error);
}

const BadFile badFiles[] = {
    {"Empty", "", "line 1: the file is empty"},
    {"OtherFile", "PROGRAM Loop;\n",
     "line 1: not a line profile (it should begin \"# marlune line profile\")"},
    {"NoColumnNames", "# marlune line profile\n0,1,2\n",
     "line 2: the column names \"line,count,instructions\" are missing"},
    {"TwoFields", "# marlune line profile\nline,count,instructions\n0,1\n",
     "line 3: a row must have three numbers: line,count,instructions"},
    {"FourFields", "# marlune line profile\nline,count,instructions\n0,1,2,3\n",
     "line 3: a row must have three numbers: line,count,instructions"},
    {"NotANumber", "# marlune line profile\nline,count,instructions\n0,1,x\n",
     "line 3: a row must have three numbers: line (0 to 65535),count,instructions"},
    {"Negative", "# marlune line profile\nline,count,instructions\n0,-1,2\n",
     "line 3: a row must have three numbers: line (0 to 65535),count,instructions"},
    {"LineTooLarge", "# marlune line profile\nline,count,instructions\n0,1,2\n65536,1,1\n",
     "line 4: a row must have three numbers: line (0 to 65535),count,instructions"},
    {"Descending", "# marlune line profile\nline,count,instructions\n0,1,2\n5,1,1\n4,1,1\n",
     "line 5: the lines must be in ascending order, each once"},
    {"Twice", "# marlune line profile\nline,count,instructions\n0,1,2\n5,1,1\n5,1,1\n",
     "line 5: the lines must be in ascending order, each once"},
    {"StartUpLate", "# marlune line profile\nline,count,instructions\n4,1,1\n0,1,2\n",
     "line 3: the start-up row 0 must come first, once"},
    {"StartUpMissing", "# marlune line profile\nline,count,instructions\n",
     "line 2: the start-up row 0 is missing"},
    {"TooMany",
     "# marlune line profile\nline,count,instructions\n0,1,18446744073709551615\n1,1,1\n",
     "line 4: the instructions add up to more than a run can have"},
};

INSTANTIATE_TEST_SUITE_P(All, BadProfileFiles, ::testing::ValuesIn(badFiles),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace marlune::profile
