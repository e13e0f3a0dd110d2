// The annotated listing: the columns before each line, the mark of lines never reached, the
// summary of the hottest lines, and colour only when asked for.
#include "profile/Listing.h"

#include <gtest/gtest.h>

#include <string>

namespace marlune::profile {
namespace {

// Checks the text renderListing makes from a source and a profile, with both written by hand so
// that no program is compiled or run. The source below is paired with sample(), whose entries
// refer to it by line number, so the two must change together; the tests of ranking and of small
// shares build their own pairs. Expectations are literal text, padding included, so a change of
// column width shows up here as a failure.
const char* const source = "PROGRAM P;\n"      // 1
                           "BEGIN\n"           // 2
                           "  a := 1;\n"       // 3
                           "  IF a = 2 THEN\n" // 4
                           "    a := 3;\n"     // 5
                           "  WRITELN(a)\n"    // 6
                           "END.\n";           // 7

// Start-up and lines add up to 1000 instructions (10 + 20 + 30 + 0 + 940), so each share is easy
// to check: 940 gives 94.0%.
Profile sample() {
    Profile profile;
    profile.program = "P.COM";
    profile.ending = "exit code 0";
    profile.startup = 10;
    profile.lines = {{3, 1, 20}, {4, 1, 30}, {5, 0, 0}, {6, 1, 940}};
    return profile;
}

TEST(Listing, AnnotatesEveryLineAndSummarisesTheHottest) {
    EXPECT_EQ(renderListing(source, sample(), Colour::off),
              "count   share  line\n"
              "                  1  PROGRAM P;\n"
              "                  2  BEGIN\n"
              "    1    2.0%     3    a := 1;\n"
              "    1    3.0%     4    IF a = 2 THEN\n"
              "#####             5      a := 3;\n"
              "    1   94.0%     6    WRITELN(a)\n"
              "                  7  END.\n"
              "\n"
              "Run of P.COM: 1000 instructions, ended with exit code 0.\n"
              "Start-up before the first statement: 10 instructions (1.0%).\n"
              "1 line with statements never reached (#####).\n"
              "\n"
              "The 3 hottest lines:\n"
              "   1.  94.0%  line    6      1 x   940 instructions  WRITELN(a)\n"
              "   2.   3.0%  line    4      1 x    30 instructions  IF a = 2 THEN\n"
              "   3.   2.0%  line    3      1 x    20 instructions  a := 1;\n");
}

TEST(Listing, CutsTheSourceTextToAWidthAndLeavesTheColumnsWhole) {
    // For a terminal: its lines would wrap under the columns. The columns are never cut.
    const std::string narrow = renderListing(source, sample(), Colour::off, 26);
    // The columns take 21 characters, so a width of 26 leaves five for the source: two of indent
    // and "IF ". The trailing space is kept.
    EXPECT_NE(narrow.find("\n    1    3.0%     4    IF \n"), std::string::npos) << narrow;
    EXPECT_NE(narrow.find("\n                  7  END.\n"), std::string::npos) << "short lines stay whole";
    // In the summary 53 characters come before the source text, which leaves seven of the 60 for
    // "IF a = ".
    const std::string hot = renderListing(source, sample(), Colour::on, 60);
    EXPECT_NE(hot.find(" 30 instructions  IF a = \n"), std::string::npos) << hot;
    // A width of 0 means no cutting, the same as giving no width.
    EXPECT_EQ(renderListing(source, sample(), Colour::off, 0), renderListing(source, sample(), Colour::off));
}

TEST(Listing, IsColouredOnlyWhenAskedFor) {
    const std::string plain = renderListing(source, sample(), Colour::off);
    const std::string coloured = renderListing(source, sample(), Colour::on);
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
    EXPECT_NE(coloured.find("\x1b[31m#####\x1b[0m"), std::string::npos) << "never reached in red";
    // One escape spans both the count and the share, padding included.
    EXPECT_NE(coloured.find("\x1b[1;33m    1   94.0%\x1b[0m"), std::string::npos)
        << "a hot line stands out";
    // Without the escapes it is the plain listing.
    std::string stripped;
    for (std::size_t at = 0; at < coloured.size(); ++at) {
        if (coloured[at] == '\x1b') {
            // Lands on the 'm' that ends the escape; the loop's own increment then steps past it.
            at = coloured.find('m', at);
            continue;
        }
        stripped += coloured[at];
    }
    EXPECT_EQ(stripped, plain);
}

TEST(Listing, NamesAtMostTenHottestLinesTheEarlierFirstAmongEquals) {
    std::string text;
    Profile profile;
    for (std::uint16_t line = 1; line <= 12; ++line) {
        text += "  x := " + std::to_string(line) + ";\r\n";
        // Lines 5 and 6 cost the same; line 12 the least.
        const std::uint64_t instructions = line == 6 ? 500 : 1000 - 10u * line;
        profile.lines.push_back({line, 1, instructions});
    }
    const std::string listing = renderListing(text, profile, Colour::off);
    const std::string summary = listing.substr(listing.find("The 10 hottest lines:\n"));
    std::vector<std::string> named;
    for (std::size_t at = summary.find("line "); at != std::string::npos;
         at = summary.find("line ", at + 1)) {
        // The number is right-aligned in the four characters after "line ", hence the padded
        // strings expected below.
        named.push_back(summary.substr(at + 5, 4));
    }
    EXPECT_EQ(named, (std::vector<std::string>{"   1", "   2", "   3", "   4", "   5", "   7",
                                               "   8", "   9", "  10", "  11"}));
    EXPECT_NE(listing.find("   12    x := 12;\n"), std::string::npos)
        << "CR LF line ends are not shown";
}

TEST(Listing, TellsOfLinesTheSourceDoesNotHave) {
    Profile profile = sample();
    profile.lines.push_back({40, 2, 8});
    const std::string listing = renderListing(source, profile, Colour::off);
    EXPECT_NE(
        listing.find(
            "The profile names lines the source does not have (40): was the program compiled from "
            "another version of it?\n"),
        std::string::npos)
        << listing;
    EXPECT_NE(listing.find("line   40      2 x     8 instructions  (not in the source)"),
              std::string::npos)
        << listing;
}

TEST(Listing, ShowsSmallSharesAsSuchAndARunWithoutStatements) {
    Profile profile;
    profile.startup = 5000;
    // One instruction of 5001 is about 0.02%, which would round to 0.0% and look like no cost.
    profile.lines = {{1, 1, 1}, {2, 0, 0}};
    const std::string listing = renderListing("  a := 1;\n  a := 2", profile, Colour::off);
    EXPECT_NE(listing.find("    1   <0.1%     1    a := 1;\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("#####             2    a := 2\n"), std::string::npos)
        << "the last line has no line end";

    Profile empty;
    empty.startup = 12;
    // With no statement run, start-up is the whole total, so its share is 100.0%.
    empty.lines = {{1, 0, 0}};
    const std::string nothing = renderListing("  a := 1;\n", empty, Colour::off);
    EXPECT_NE(nothing.find("Start-up before the first statement: 12 instructions (100.0%).\n"),
              std::string::npos);
    EXPECT_NE(nothing.find("No statement ran.\n"), std::string::npos) << nothing;
}

} // namespace
} // namespace marlune::profile
