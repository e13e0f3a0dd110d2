// Writing and reading the CSV form of a line profile (see Profile.h).
#include "profile/Profile.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace marlune::profile {
namespace {

// Converts a Profile to text and back, using the same fixed header lines in both directions.
// readProfile takes the text line by line through the title, the header and the rows, and stops at
// the first fault. What it accepts has ascending lines and a sum that fits 64 bits; Profile::find
// depends on the former and Profile::total on the latter.
constexpr std::string_view titleLine = "# marlune line profile";
constexpr std::string_view programKey = "# program: ";
constexpr std::string_view endingKey = "# end: ";
constexpr std::string_view columnsLine = "line,count,instructions";

// A name or phrase kept on one comment line: line ends become blanks.
std::string oneLine(std::string_view text) {
    std::string result(text);
    std::replace_if(
        result.begin(), result.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return result;
}

// The whole text must be a number that fits the type. from_chars stops quietly at the first
// foreign character, so "12x" is caught by comparing `end`, while 65536 for a 16-bit line is
// reported as out of range.
template <typename Number> std::optional<Number> parseNumber(std::string_view text) {
    Number value{};
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (problem != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

ProfileRead failure(std::size_t lineNumber, const std::string& what) {
    return {std::nullopt, "line " + std::to_string(lineNumber) + ": " + what};
}

} // namespace

// Adds without an overflow check; readProfile refuses rows whose sum would wrap.
std::uint64_t Profile::total() const {
    std::uint64_t sum = startup;
    for (const LineProfile& entry : lines) {
        sum += entry.instructions;
    }
    return sum;
}

const LineProfile* Profile::find(std::uint16_t line) const {
    const auto at = std::lower_bound(
        lines.begin(), lines.end(), line,
        [](const LineProfile& entry, std::uint16_t wanted) { return entry.line < wanted; });
    return at != lines.end() && at->line == line ? &*at : nullptr;
}

bool beginsAsProfile(std::string_view text) {
    if (!text.starts_with(titleLine)) {
        return false;
    }
    // The title must fill its line, so a first line that merely starts with the same words is
    // refused. The title alone, without a line end, is enough.
    const std::string_view rest = text.substr(titleLine.size());
    return rest.empty() || rest.starts_with("\n") || rest.starts_with("\r\n");
}

std::string writeProfile(const Profile& profile) {
    std::string text;
    text += titleLine;
    text += "\n";
    text += programKey;
    // A line end inside the name would otherwise start a new line of the file, which the reader
    // could take for a header or refuse.
    text += oneLine(profile.program) + "\n";
    text += endingKey;
    text += oneLine(profile.ending) + "\n";
    text += columnsLine;
    // The start-up row always gets the count 1; the reader parses that count but does not keep it.
    text += "\n0,1," + std::to_string(profile.startup) + "\n";
    for (const LineProfile& entry : profile.lines) {
        text += std::to_string(entry.line) + "," + std::to_string(entry.count) + "," +
                std::to_string(entry.instructions) + "\n";
    }
    return text;
}

ProfileRead readProfile(std::string_view text) {
    Profile profile;
    bool columnsSeen = false;
    bool startupSeen = false;
    std::uint64_t sum = 0; // of the instructions so far, which must not wrap around
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a further LF the rest becomes empty, so a last line lacking its line end is
        // still handled before the loop stops.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (lineNumber == 1) {
            if (line != titleLine) {
                return failure(lineNumber, "not a line profile (it should begin \"" +
                                               std::string(titleLine) + "\")");
            }
            continue;
        }
        if (!columnsSeen) {
            // Both keys are optional and may come in either order, and a repeated one replaces the
            // earlier value. Other lines starting with "#" are skipped, but an empty line here is
            // an error.
            if (line.starts_with(programKey)) {
                profile.program = line.substr(programKey.size());
            } else if (line.starts_with(endingKey)) {
                profile.ending = line.substr(endingKey.size());
            } else if (line == columnsLine) {
                columnsSeen = true;
            } else if (!line.starts_with("#")) {
                return failure(lineNumber,
                               "the column names \"" + std::string(columnsLine) + "\" are missing");
            }
            continue;
        }
        if (line.empty()) {
            continue;
        }
        // For "10,499,15469" the commas are at 2 and 6, giving "10", "499" and "15469". A missing
        // first comma carries over to `second`, so one test covers both, and a fourth field is
        // refused too.
        const std::size_t first = line.find(',');
        const std::size_t second =
            first == std::string_view::npos ? first : line.find(',', first + 1);
        if (second == std::string_view::npos ||
            line.find(',', second + 1) != std::string_view::npos) {
            return failure(lineNumber, "a row must have three numbers: line,count,instructions");
        }
        const auto number = parseNumber<std::uint16_t>(line.substr(0, first));
        const auto count = parseNumber<std::uint64_t>(line.substr(first + 1, second - first - 1));
        const auto instructions = parseNumber<std::uint64_t>(line.substr(second + 1));
        if (!number || !count || !instructions) {
            return failure(lineNumber,
                           "a row must have three numbers: line (0 to 65535),count,instructions");
        }
        if (*number == 0) {
            if (startupSeen || !profile.lines.empty()) {
                return failure(lineNumber, "the start-up row 0 must come first, once");
            }
            startupSeen = true;
            profile.startup = *instructions;
            sum = *instructions;
            continue;
        }
        if (!startupSeen) {
            return failure(lineNumber, "the start-up row 0 must come first, once");
        }
        // Comparing with the last stored row is enough to keep the whole list ascending and free
        // of duplicates.
        if (!profile.lines.empty() && profile.lines.back().line >= *number) {
            return failure(lineNumber, "the lines must be in ascending order, each once");
        }
        // Tested by subtraction before adding, because the sum itself would wrap: with 5 left
        // below the maximum, a row of 6 is refused and one of 5 is taken.
        if (sum > std::numeric_limits<std::uint64_t>::max() - *instructions) {
            return failure(lineNumber, "the instructions add up to more than a run can have");
        }
        sum += *instructions;
        profile.lines.push_back({*number, *count, *instructions});
    }
    if (lineNumber == 0) {
        return failure(1, "the file is empty");
    }
    // Also catches a file that ends within its header, since no row was reached; the error then
    // names the last line read.
    if (!startupSeen) {
        return failure(lineNumber, "the start-up row 0 is missing");
    }
    return {std::move(profile), {}};
}

} // namespace marlune::profile
