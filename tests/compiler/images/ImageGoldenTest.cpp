// Whole-image golden tests: small programs compiled in-process, each image compared byte for
// byte with a readable description of what it must hold (*.expected beside the *.pas).
//
// Description lines, written from the current position onward: hex bytes; "zeros N";
// string "text" (length word, then character words); "at N" (go to file offset N: later
// constants overwrite what lies there); "runtime" (the 2936 bytes of the run-time block).
// "#" starts a comment line, ";" a comment.
#include "compiler/Compiler.h"
#include "runtime/RuntimeBlock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes at a position that may lie inside what was written before.
class ImageText {
public:
    void put(std::uint8_t byte) {
        if (position_ < bytes_.size()) {
            bytes_[position_] = byte;
        } else {
            bytes_.push_back(byte);
        }
        ++position_;
    }
    void moveTo(std::size_t position) {
        if (position > bytes_.size()) {
            bytes_.resize(position);
        }
        position_ = position;
    }
    std::vector<std::uint8_t> bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

std::vector<std::uint8_t> expectedImage(const std::string& description) {
    ImageText image;
    std::istringstream lines(description);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '#') {
            continue;
        }
        if (const auto quote = line.find('"'); line.rfind("string", 0) == 0 && quote != std::string::npos) {
            const auto end = line.find('"', quote + 1);
            const std::string text = line.substr(quote + 1, end - quote - 1);
            image.put(static_cast<std::uint8_t>(text.size()));
            image.put(0);
            for (const char character : text) {
                image.put(static_cast<std::uint8_t>(character));
                image.put(0);
            }
            continue;
        }
        line = line.substr(0, line.find(';'));
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            if (word == "zeros" || word == "at") {
                std::string number;
                words >> number;
                const std::size_t value = std::stoul(number, nullptr, 0);
                if (word == "at") {
                    image.moveTo(value);
                    continue;
                }
                for (std::size_t index = 0; index < value; ++index) {
                    image.put(0);
                }
                continue;
            }
            if (word == "runtime") {
                for (const std::uint8_t byte : marlune::runtime::runtimeBlock()) {
                    image.put(byte);
                }
                continue;
            }
            image.put(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
        }
    }
    return image.bytes();
}

std::string hexAround(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::string text;
    const std::size_t from = offset > 8 ? offset - 8 : 0;
    for (std::size_t index = from; index < bytes.size() && index < offset + 8; ++index) {
        char part[8];
        std::snprintf(part, sizeof part, index == offset ? "[%02X] " : "%02X ", bytes[index]);
        text += part;
    }
    return text;
}

class ImageGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(ImageGolden, CompilesToTheDescribedImage) {
    const std::string base = std::string(MARLUNE_IMAGE_DIR) + "/" + GetParam();
    const std::string source = readText(base + ".pas");
    ASSERT_FALSE(source.empty()) << base;
    const auto result = marlune::compiler::compileSource(source);
    ASSERT_EQ(result.exitCode, 0) << "error " << int(result.errorCode) << " at line " << result.errorLine;
    const std::vector<std::uint8_t> expected = expectedImage(readText(base + ".expected"));
    const std::vector<std::uint8_t>& image = result.image;
    std::size_t first = 0;
    while (first < image.size() && first < expected.size() && image[first] == expected[first]) {
        ++first;
    }
    EXPECT_EQ(image.size(), expected.size());
    if (first < image.size() || first < expected.size()) {
        char where[64];
        std::snprintf(where, sizeof where, "first difference at file offset %04zXh", first);
        ADD_FAILURE() << where << "\n  image:    " << hexAround(image, first)
                      << "\n  expected: " << hexAround(expected, first);
    }
}

// A gap of 255 lines or more between statements is carried by extra LineTable entries of FFh
// (never markers themselves), so the sums a reader forms are still the lines of the statements.
TEST(LineTable, LongGapsBetweenStatementsKeepTheSumsTrue) {
    std::string source = "PROGRAM Gap;\r\nBEGIN\r\n  WRITELN;\r\n";
    for (int line = 4; line < 603; ++line) {
        source += "\r\n";
    }
    source += "  WRITELN\r\nEND.\r\n"; // line 603
    const auto result = marlune::compiler::compileSource(source);
    ASSERT_EQ(result.exitCode, 0);
    const std::vector<std::uint8_t>& image = result.image;
    ASSERT_GE(image.size(), 7u);
    // ... V = 1, then 3, 255, 255, 90 (3 + 600), then N = 4.
    const std::vector<std::uint8_t> tail(image.end() - 7, image.end());
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{0x01, 0x03, 0xFF, 0xFF, 0x5A, 0x04, 0x00}));
}

INSTANTIATE_TEST_SUITE_P(Programs, ImageGolden, ::testing::Values("empty", "assign", "greet", "pick"));

} // namespace
