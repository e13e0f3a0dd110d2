// Build tool: turns errors.txt ("NUMBER TEXT" lines, # comments) into ERR.TXT, whose record n
// (0 to 96) is exactly 80 bytes: the text padded with blanks to 78 bytes, then CR LF. Any
// missing, repeated or out-of-order number, or a text that does not fit, fails the build.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {
// Records are numbered from 0, so the last one is 96.
constexpr int recordCount = 97;
constexpr std::size_t textWidth = 78;
} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: MakeErrorTexts errors.txt ERR.TXT\n";
        return 2;
    }
    std::ifstream source(argv[1]);
    if (!source) {
        std::cerr << argv[1] << ": cannot be read\n";
        return 1;
    }
    std::string records;
    std::string line;
    // Both the next number required and the count of records accepted so far, so one comparison
    // catches a gap, a repeat and a wrong order.
    int expected = 0;
    int lineNumber = 0;
    while (std::getline(source, line)) {
        ++lineNumber;
        // getline removes only the LF; a CR left from a CR LF line end would fail the printable
        // check below.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // Without a blank, `digits` is the whole line, and the npos test rejects it before blank +
        // 1 is used. A line starting with a blank gives empty digits.
        std::size_t blank = line.find(' ');
        std::string digits = line.substr(0, blank);
        if (blank == std::string::npos || digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
            std::cerr << argv[1] << ":" << lineNumber << ": not of the form 'NUMBER TEXT'\n";
            return 1;
        }
        int number = std::stoi(digits);
        // Only the first blank separates; further ones belong to the text.
        std::string text = line.substr(blank + 1);
        if (number != expected) {
            std::cerr << argv[1] << ":" << lineNumber << ": record " << expected << " expected, found " << number << "\n";
            return 1;
        }
        if (text.size() > textWidth) {
            std::cerr << argv[1] << ":" << lineNumber << ": the text of record " << number << " has " << text.size()
                      << " characters, at most " << textWidth << " fit\n";
            return 1;
        }
        // Where char is signed, bytes from 80h up are negative and fail the first test; otherwise
        // the second catches them. Tabs are refused too.
        for (char character : text) {
            if (character < 0x20 || character > 0x7E) {
                std::cerr << argv[1] << ":" << lineNumber << ": only printable ASCII characters fit a record\n";
                return 1;
            }
        }
        // The length check above means this only pads: 20 characters gain 58 blanks, and CR LF
        // makes 80, so record n starts at byte n * 80.
        text.resize(textWidth, ' ');
        records += text + "\r\n";
        ++expected;
    }
    if (expected != recordCount) {
        std::cerr << argv[1] << ": records 0 to " << recordCount - 1 << " expected, the last is " << expected - 1 << "\n";
        return 1;
    }
    if (records.size() != static_cast<std::size_t>(recordCount) * 80) {
        std::cerr << "ERR.TXT would not be made of 80-byte records\n";
        return 1;
    }
    // Written under another name first, so a failed write leaves an existing output file
    // untouched.
    std::string temporary = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << records;
        if (!out.flush()) {
            std::cerr << temporary << ": cannot be written\n";
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
        std::cerr << argv[2] << ": cannot be written\n";
        return 1;
    }
    return 0;
}
