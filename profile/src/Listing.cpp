// The annotated listing of a line profile (see Listing.h).
#include "profile/Listing.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace marlune::profile {
namespace {

// Turns a source text and its line profile into one string: a row per source line, a summary of
// the run and a ranking of the hottest lines. renderListing first splits the source and settles
// the hottest lines and the column widths, since every later row depends on them. Source lines are
// numbered from 1 and matched to profile entries by that number. The split lines are views into
// the source and the ranking holds pointers into the profile, so both must stay alive and
// unchanged until the text is built. Cells are padded first and coloured afterwards, because
// escape codes would otherwise count as columns.
constexpr std::string_view red = "\x1b[31m";
constexpr std::string_view boldYellow = "\x1b[1;33m";
constexpr std::string_view dim = "\x1b[2m";
constexpr std::string_view reset = "\x1b[0m";

// The source's lines without their line ends: CR LF, a lone LF or a lone CR ends a line.
std::vector<std::string_view> splitLines(std::string_view source) {
    // Blank lines are kept, so that positions stay in step with line numbers: "a", CR LF, "b", CR,
    // "c" gives the three lines a, b and c.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t at = 0; at < source.size(); ++at) {
        const char c = source[at];
        if (c != '\n' && c != '\r') {
            continue;
        }
        lines.push_back(source.substr(start, at - start));
        // The LF of a CR LF pair is skipped here; otherwise it would end a second, empty line and
        // shift the number of every line after it.
        if (c == '\r' && at + 1 < source.size() && source[at + 1] == '\n') {
            ++at;
        }
        start = at + 1;
    }
    // Only text after the last line end makes a further line, so a source that ends with a line
    // end gets no extra empty one.
    if (start < source.size()) {
        lines.push_back(source.substr(start));
    }
    return lines;
}

// A share of the whole run with one decimal ("12.5%"); a share above nothing never shows as 0.
std::string share(std::uint64_t part, std::uint64_t whole) {
    if (whole == 0) {
        return "0.0%";
    }
    // One decimal would round small shares down to 0.0%. Of 20000 instructions, 19 give 19000 <
    // 20000 and show as <0.1%, while 20 are divided and show as 0.1%.
    if (part != 0 && part * 1000 < whole) {
        return "<0.1%";
    }
    const double percent = 100.0 * static_cast<double>(part) / static_cast<double>(whole);
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", percent);
    return text;
}

std::string padLeft(std::string_view text, std::size_t width) {
    // The widths are compared before subtracting because the difference is unsigned and would
    // wrap. Text wider than the column is kept whole.
    std::string result(width > text.size() ? width - text.size() : 0, ' ');
    result += text;
    return result;
}

std::string painted(std::string_view text, std::string_view colourCode, Colour colour) {
    if (colour == Colour::off) {
        return std::string(text);
    }
    return std::string(colourCode) + std::string(text) + std::string(reset);
}

// The text that fits behind `used` columns of a line at most `width` wide (0: no limit).
std::string_view fitted(std::string_view text, std::size_t used, std::size_t width) {
    if (width == 0) {
        return text;
    }
    // When the columns already fill the width nothing of the text is left, and the comparison
    // keeps the unsigned subtraction from wrapping. With width 80 and 21 columns used, 59 bytes
    // remain.
    return text.substr(0, width > used ? width - used : 0);
}

std::string_view trimmed(std::string_view text) {
    // Blank text has no first character to start from and gives an empty view. Otherwise a last
    // one exists too: in "  x := 1 " first is 2 and last is 7, so 6 characters are kept.
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::string renderListing(std::string_view source, const Profile& profile, Colour colour,
                          std::size_t width) {
    const std::vector<std::string_view> lines = splitLines(source);
    const std::uint64_t whole = profile.total();

    // The hottest lines: most instructions first, the earlier line first among equals.
    std::vector<const LineProfile*> hottest;
    for (const LineProfile& entry : profile.lines) {
        // Entries that never ran are left out, so the ranking can be shorter than its limit or
        // empty.
        if (entry.count != 0 || entry.instructions != 0) {
            hottest.push_back(&entry);
        }
    }
    // The entries arrive in ascending line order and the stable sort keeps that order among equal
    // instruction counts. Cutting to the limit must come after it, or hot lines late in the source
    // would be lost.
    std::stable_sort(hottest.begin(), hottest.end(),
                     [](const LineProfile* a, const LineProfile* b) {
                         return a->instructions > b->instructions;
                     });
    hottest.resize(std::min(hottest.size(), hottestLineCount));
    // Compares addresses, not values, so it needs find to return a pointer to the element in
    // profile.lines and not to a copy.
    auto isHot = [&](const LineProfile* entry) {
        return std::find(hottest.begin(), hottest.end(), entry) != hottest.end();
    };

    std::uint64_t largestCount = 0;
    for (const LineProfile& entry : profile.lines) {
        largestCount = std::max(largestCount, entry.count);
    }
    // Wide enough for the largest count and for the never-reached mark, whichever is longer, so
    // both line up in one column.
    const std::size_t countWidth =
        std::max(std::to_string(largestCount).size(), neverReachedMark.size());
    const std::size_t shareWidth = 6; // "100.0%"
    // At least 4 columns, the length of the heading "line"; a source of 12345 lines gets 5.
    const std::size_t lineWidth =
        std::max<std::size_t>(std::to_string(std::max<std::size_t>(lines.size(), 1)).size(), 4);

    std::string text;
    text += padLeft("count", countWidth) + "  " + padLeft("share", shareWidth) + "  " +
            padLeft("line", lineWidth) + "\n";
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const auto number = index + 1;
        const LineProfile* entry =
            number <= 0xFFFF ? profile.find(static_cast<std::uint16_t>(number)) : nullptr;
        std::string columns;
        // No entry means the line holds no statement and its columns stay blank, unlike a line
        // whose statements were never reached, which has an entry of zeros.
        if (entry == nullptr) {
            columns = std::string(countWidth, ' ') + "  " + std::string(shareWidth, ' ');
        } else if (entry->count == 0 && entry->instructions == 0) {
            columns = painted(padLeft(neverReachedMark, countWidth), red, colour) + "  " +
                      std::string(shareWidth, ' ');
        } else {
            columns = padLeft(std::to_string(entry->count), countWidth) + "  " +
                      padLeft(share(entry->instructions, whole), shareWidth);
            if (isHot(entry)) {
                columns = painted(columns, boldYellow, colour);
            }
        }
        // Counts the visible columns and the gaps of two between them. The size of the columns
        // string would not do, as it includes the escape codes when colour is on.
        const std::size_t prefix = countWidth + 2 + shareWidth + 2 + lineWidth + 2;
        text += columns + "  " + painted(padLeft(std::to_string(number), lineWidth), dim, colour) +
                "  " + std::string(fitted(lines[index], prefix, width)) + "\n";
    }

    // Lines the profile names that the source does not have: the source is not the one the
    // program was compiled from.
    std::vector<std::uint16_t> missing;
    for (const LineProfile& entry : profile.lines) {
        // Line numbers start at 1, so an entry equal to the number of lines still names the last
        // one.
        if (entry.line > lines.size()) {
            missing.push_back(entry.line);
        }
    }
    if (!missing.empty()) {
        text += "\nThe profile names lines the source does not have (";
        // At most five numbers are listed; a sixth only adds the dots.
        for (std::size_t i = 0; i < missing.size() && i < 5; ++i) {
            text += (i == 0 ? "" : ", ") + std::to_string(missing[i]);
        }
        text += missing.size() > 5 ? ", ...)" : ")";
        text += ": was the program compiled from another version of it?\n";
    }

    std::size_t neverReached = 0;
    for (const LineProfile& entry : profile.lines) {
        neverReached += entry.count == 0 && entry.instructions == 0 ? 1 : 0;
    }
    text += "\n";
    text += "Run of " + (profile.program.empty() ? std::string("the program") : profile.program) +
            ": " + std::to_string(whole) + " instructions" +
            (profile.ending.empty() ? std::string() : ", ended with " + profile.ending) + ".\n";
    text += "Start-up before the first statement: " + std::to_string(profile.startup) +
            " instructions (" + share(profile.startup, whole) + ").\n";
    text += std::to_string(neverReached) + (neverReached == 1 ? " line" : " lines") +
            " with statements never reached (" + std::string(neverReachedMark) + ").\n";
    // The ranking needs at least one entry, so the text ends here when nothing ran.
    if (hottest.empty()) {
        text += "No statement ran.\n";
        return text;
    }
    text += "\nThe " +
            (hottest.size() == 1 ? std::string("hottest line")
                                 : std::to_string(hottest.size()) + " hottest lines") +
            ":\n";
    std::size_t rank = 0;
    for (const LineProfile* entry : hottest) {
        ++rank;
        const std::string_view code = entry->line <= lines.size()
                                          ? trimmed(lines[entry->line - 1])
                                          : std::string_view("(not in the source)");
        const std::string count = padLeft(std::to_string(entry->count), countWidth);
        // The total is the sum of all lines and the start-up, so no single line needs more digits
        // than it has.
        const std::string instructions =
            padLeft(std::to_string(entry->instructions), std::to_string(whole).size());
        // The visible width before the code, in the order printed below: rank 4, ". " 2, the
        // share, "  line " 7, the line number, a gap of 2, the count, " x  " 4, the instructions
        // and " instructions  " 15. A change to the row's wording must change these numbers too.
        const std::size_t prefix = 4 + 2 + shareWidth + 7 + lineWidth + 2 + count.size() + 4 +
                                   instructions.size() + 15;
        text +=
            padLeft(std::to_string(rank), 4) + ". " +
            painted(padLeft(share(entry->instructions, whole), shareWidth), boldYellow, colour) +
            "  line " + padLeft(std::to_string(entry->line), lineWidth) + "  " + count + " x  " +
            instructions + " instructions  " + std::string(fitted(code, prefix, width)) + "\n";
    }
    return text;
}

} // namespace marlune::profile
