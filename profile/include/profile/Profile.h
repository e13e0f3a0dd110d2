// A line profile of one run of a program: per source line that holds a statement, how often a
// statement on it started and how many instructions ran from there to the next statement's
// start. It is written and read as a small CSV file (see pc/README.md and README.md):
//
//   # marlune line profile
//   # program: sieve.pas.COM
//   # end: exit code 0
//   line,count,instructions
//   0,1,64
//   9,1,14
//   10,499,15469
//
// Row 0 is the run-time's start before the first statement; every other row is a source line,
// in ascending order, including the lines that hold statements the run never reached (count 0).
// The instructions of all rows add up to the whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlune::profile {

struct LineProfile {
    std::uint16_t line = 0;
    std::uint64_t count = 0;        // statements on the line started
    std::uint64_t instructions = 0; // inclusive: run-time routines and called routines too
    bool operator==(const LineProfile&) const = default;
};

struct Profile {
    std::string program;            // the program's file name, for the reader
    std::string ending;             // how the run ended, as one short phrase
    std::uint64_t startup = 0;      // instructions before the first statement
    std::vector<LineProfile> lines; // ascending, each line at most once, none is line 0

    // Every instruction of the run: the start-up and all lines.
    std::uint64_t total() const;
    const LineProfile* find(std::uint16_t line) const;
};

// The profile as the CSV text above.
std::string writeProfile(const Profile& profile);

struct ProfileRead {
    std::optional<Profile> profile;
    std::string error; // otherwise what is wrong, with the line of the file
};

// True when `text` begins as a written profile does (its first line): a file that does not is
// never overwritten by a new profile, since it is most likely a source or a program given in
// the wrong place.
bool beginsAsProfile(std::string_view text);

// Reads what writeProfile wrote; anything else gets an error naming the line at fault.
ProfileRead readProfile(std::string_view text);

} // namespace marlune::profile
