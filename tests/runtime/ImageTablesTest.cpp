// Program images read back as the debugger and the profiler read them: the tables of a compiled
// program, the LineTable's carried entries, and files that are not program images.
#include "compiler/Compiler.h"
#include "runtime/ImageTables.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace marlune::runtime {
namespace {

// Checks the readers of image tables against real compiler output, spoiled copies of it and short
// byte sequences written by hand. The compile helper turns source into image bytes in memory and
// throws on a compiler error, so the test fails with the compiler's own message. Two tests share
// the source built by gapProgram, and its line numbers are the expected values of the first, so
// source and expectations must change together. The remaining tests call statementLines and
// scopeHookPatch directly, without compiling.
std::vector<std::uint8_t> compile(const std::string& source) {
    const compiler::CompileResult result = compiler::compileSource(source);
    if (result.exitCode != 0) {
        throw std::runtime_error("test program does not compile: " + result.standardError);
    }
    return result.image;
}

// Statements on lines 4, 5, 260 (a gap of 255) and 600; two globals on line 2.
std::string gapProgram() {
    std::string source = "PROGRAM Gaps;\r\nVAR a, b: INTEGER;\r\nBEGIN\r\n  a := 1;\r\n  b := 2;\r\n";
    for (int line = 6; line < 260; ++line) {
        source += "{ comment }\r\n";
    }
    source += "  a := 3;\r\n"; // line 260
    // The step from 260 to 600 is 340, which needs a carry and a remainder: 255 + 85.
    for (int line = 261; line < 600; ++line) {
        source += "\r\n";
    }
    source += "  b := 4\r\nEND.\r\n"; // line 600
    return source;
}

TEST(ImageTables, FindsTheTablesOfACompiledProgram) {
    const std::vector<std::uint8_t> image = compile(gapProgram());
    const ImageCheck check = readImageTables(image);
    // Asserted rather than expected, because the tables are dereferenced next.
    ASSERT_TRUE(check.tables) << check.problem;
    const ImageTables& tables = *check.tables;
    EXPECT_EQ(tables.runtimeOffset, literalsStart);
    // The line table is followed by two bytes, its length with the low byte first, and they end
    // the file.
    EXPECT_EQ(tables.lineTableOffset + tables.lineTableLength + 2, image.size());
    const auto lineTable = std::span(image).subspan(tables.lineTableOffset, tables.lineTableLength);
    EXPECT_EQ(statementLines(lineTable), (std::vector<std::uint16_t>{4, 5, 260, 600}));
    // The dummy entry 0, then a and b on line 2.
    ASSERT_EQ(tables.varCount, 3);
    const VarTableEntry a = varTableEntry(image, tables, 1);
    const VarTableEntry b = varTableEntry(image, tables, 2);
    EXPECT_EQ(a.kind, 5); // INTEGER, global
    EXPECT_EQ(a.words, 1);
    EXPECT_EQ(a.line, 2);
    EXPECT_EQ(b.line, 2);
    // Addresses count bytes, so a one-word variable puts the next one 2 further on.
    EXPECT_EQ(b.address, a.address + 2);
}

TEST(ImageTables, CarriedEntriesAreNeverMarkers) {
    struct Case {
        std::vector<std::uint8_t> table;
        std::vector<std::uint16_t> lines;
    };
    // Each byte is a step from the previous line, and FFh adds 255 without producing a line. In
    // the first row 0Ah gives 10, FFh and 00h give 265, and 26h gives 303. Without the 00h, as in
    // the second row, the carry runs into 26h: 10 + 255 + 38 = 303.
    const std::vector<Case> cases = {
        {{0x0A, 0xFF, 0x00, 0x26}, {10, 265, 303}},
        {{0x0A, 0xFF, 0x26}, {10, 303}},
        {{0xFF, 0xFF, 0x00}, {510}},
        {{0x03, 0x00, 0x01}, {3, 3, 4}},
        {{}, {}},
    };
    for (const Case& one : cases) {
        EXPECT_EQ(statementLines(one.table), one.lines);
    }
}

TEST(ImageTables, RefusesFilesThatAreNoProgramImage) {
    const std::vector<std::uint8_t> good = compile(gapProgram());
    // The unspoiled image must be accepted first, or the refusals below would prove nothing.
    ASSERT_TRUE(readImageTables(good).tables);
    struct Spoil {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> change;
    };
    const std::vector<Spoil> spoils = {
        {"empty", [](auto& image) { image.clear(); }},
        {"truncated in the block", [](auto& image) { image.resize(literalsStart + 100); }},
        {"cut by one byte", [](auto& image) { image.pop_back(); }},
        {"Pascal source", [](auto& image) {
             const std::string text = gapProgram();
             image.assign(text.begin(), text.end());
         }},
        {"no call at the start", [](auto& image) { image[0] = 0x90; }},
        {"block outside the file", [](auto& image) {
             image[4] = 0xF0;
             image[5] = 0xFF;
         }},
        {"block moved", [](auto& image) {
             // Both bytes are raised by the same amount, so comparing one with the other would not
             // reveal the move.
             image[4] = static_cast<std::uint8_t>(image[4] + 2);
             image[6] = static_cast<std::uint8_t>(image[6] + 2);
         }},
        {"line table longer than the file", [](auto& image) {
             // As the high byte of the length, 7Fh makes it at least 7F00h, or 32512 bytes.
             image[image.size() - 1] = 0x7F;
         }},
        {"variable table reaching into the block", [](auto& image) {
             // Finds the last byte before the line table: in a file of 1000 bytes with a count of
             // 10 the table starts at 988 and the byte changed is 987.
             const std::size_t count = image[image.size() - 2] | (image[image.size() - 1] << 8);
             image[image.size() - 3 - count] = 0xFF;
         }},
        {"too long", [](auto& image) { image.resize(largestDebuggedImage + 1, 0); }},
    };
    for (const Spoil& spoil : spoils) {
        // A fresh copy for each case, so that spoils do not add up.
        std::vector<std::uint8_t> image = good;
        spoil.change(image);
        const ImageCheck check = readImageTables(image);
        EXPECT_FALSE(check.tables) << spoil.what;
        EXPECT_FALSE(check.problem.empty()) << spoil.what;
    }
}

TEST(ImageTables, ScopeHookPatchIsAFarCall) {
    // The far call opcode 9Ah takes the offset before the segment, each low byte first: 2304h
    // becomes 04 23 and F000h becomes 00 F0.
    EXPECT_EQ(scopeHookPatch(0xF000, 0x2304), (std::array<std::uint8_t, 7>{0x53, 0x9A, 0x04, 0x23, 0x00, 0xF0, 0xC3}));
}

} // namespace
} // namespace marlune::runtime
