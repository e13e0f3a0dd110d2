// The scanner: names, numbers, literals, comments, line and column counting, and what it does
// with bytes no source should hold.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace marlune::compiler::test {
namespace {

// The operand of the first PUSH_CONST of the main body.
std::uint16_t firstConstant(const Compiled& compiled) {
    for (const TracedOp& traced : mainBody(compiled)) {
        if (traced.code == PCode::PUSH_CONST) {
            return traced.operand;
        }
    }
    ADD_FAILURE() << "no PUSH_CONST in " << describe(mainBody(compiled));
    return 0;
}

Compiled assignInteger(std::string_view value) {
    return compile("PROGRAM p;\nVAR i: INTEGER;\nBEGIN\ni := " + std::string(value) + "\nEND.\n");
}

TEST(Scanner, NumbersWrapToSixteenBits) {
    struct Case {
        const char* text;
        std::uint16_t value;
    };
    for (const Case& c :
         {Case{"65535", 0xFFFF}, Case{"$FFFF", 0xFFFF}, Case{"$ffff", 0xFFFF}, Case{"70000", 4464},
          Case{"$1A", 0x1A}, Case{"007", 7}, Case{"$10000", 0}}) {
        const Compiled compiled = assignInteger(c.text);
        ASSERT_TRUE(compiled.ok()) << c.text;
        EXPECT_EQ(firstConstant(compiled), c.value) << c.text;
    }
}

TEST(Scanner, OnlyTenCharactersTellNamesApart) {
    // Differing only in the 11th and 12th letters: the same name.
    EXPECT_TRUE(
        compile("PROGRAM p;\nVAR abcdefghijkl: INTEGER;\nBEGIN\nABCDEFGHIJxy := 1\nEND.\n").ok());
    const Compiled twice =
        compile("PROGRAM p;\nVAR abcdefghijkl, abcdefghijmn: INTEGER;\nBEGIN\nEND.\n");
    EXPECT_EQ(twice.result.errorCode, 8);
    // Words are found in any case; TEXTBACKGROUND names the routine TEXTBACKGR.
    EXPECT_TRUE(compile("program p;\nvar Alpha: integer;\nbegin\nALPHA := 1; alpha := 2;\n"
                        "TextBackground(1)\nend.\n")
                    .ok());
}

TEST(Scanner, QuotedLiterals) {
    // One character: a character literal with its code.
    Compiled compiled = compile("PROGRAM p;\nVAR c: CHAR;\nBEGIN\nc := 'a'; c := \"'\"\nEND.\n");
    ASSERT_TRUE(compiled.ok());
    EXPECT_EQ(firstConstant(compiled), 0x61);

    // Other lengths are string constants: a length word, then one word per character.
    compiled = compile("PROGRAM p;\nVAR s: STRING;\nBEGIN\ns := ''; s := 'it''s'; "
                       "s := \"say 'hi'\"\nEND.\n");
    ASSERT_TRUE(compiled.ok());
    const ImageParts parts = splitImage(compiled.result.image);
    auto stringAt = [&](std::size_t offset) {
        const std::size_t length = parts.constArea.at(offset);
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            EXPECT_EQ(parts.constArea.at(offset + 3 + 2 * i), 0);
            text += static_cast<char>(parts.constArea.at(offset + 2 + 2 * i));
        }
        return text;
    };
    EXPECT_EQ(stringAt(0x170), "");     // 2 bytes
    EXPECT_EQ(stringAt(0x172), "it's"); // 10 bytes
    EXPECT_EQ(stringAt(0x17C), "say 'hi'");
    EXPECT_EQ(parts.constSize, 0x17C + 18);
    // Their addresses are 100h beyond their offsets.
    const auto body = mainBody(compiled);
    EXPECT_EQ(body[1], op(PCode::PUSH_CONST, 0x270));
}

TEST(Scanner, Comments) {
    EXPECT_TRUE(
        compile("PROGRAM p; { a (* inside *) brace }\nBEGIN (* a { inside *)\n(**) END.\n").ok());
    // Comments do not nest: the first closing mark ends the comment.
    EXPECT_EQ(compile("PROGRAM p;\n{ outer { inner } still }\nBEGIN END.\n").result.errorCode, 46);
    // A comment that reaches the end of the source: the read after the last line end fails,
    // on the line that end began.
    const Compiled open = compile("PROGRAM p;\nBEGIN { never closed\nEND.\n");
    EXPECT_EQ(open.result.errorCode, 0);
    EXPECT_EQ(open.result.errorLine, 4);
    // "(*)" opens a comment and does not close it.
    EXPECT_EQ(compile("PROGRAM p;\nBEGIN (*) END.\n").result.errorCode, 0);
}

TEST(Scanner, ColumnsCountBlanksOnlyOnTheFirstLine) {
    // Line 1: the count starts at its first character, blanks included.
    Compiled compiled = compile("    VAR\n");
    EXPECT_EQ(compiled.result.errorCode, 66);
    EXPECT_EQ(compiled.result.errorColumn, 7);
    // Later lines: column 1 is the first non-blank character.
    compiled = compile("PROGRAM p;\n    x := 1\n");
    EXPECT_EQ(compiled.result.errorCode, 46);
    EXPECT_EQ(compiled.result.errorLine, 2);
    EXPECT_EQ(compiled.result.errorColumn, 1);
}

TEST(Scanner, ColumnWrapsAfter255) {
    // A line of more than 255 characters: the 8-bit column wraps, and the record shows it.
    const std::string wide = "PROGRAM p; {" + std::string(300, ' ') + "} ?\n";
    const Compiled compiled = compile(wide);
    EXPECT_EQ(compiled.result.errorCode, 4);
    EXPECT_EQ(compiled.result.errorColumn, (12 + 300 + 3) % 256);
}

TEST(Scanner, ByteAfterCarriageReturnIsSkipped) {
    // Lines ended by CR alone lose their first character: "BEGIN" becomes "EGIN".
    const Compiled compiled = compileRaw("PROGRAM p;\rBEGIN\rEND.\r\n");
    EXPECT_EQ(compiled.result.errorCode, 46);
    EXPECT_EQ(compiled.result.errorLine, 2);
}

TEST(Scanner, LineFeedAloneEndsALine) {
    // Sources from Unix-like hosts: the same program with LF line ends compiles to the same
    // image, and an error is reported at the same line and column.
    const std::string lines = "PROGRAM p;\n  VAR i: INTEGER;\nBEGIN\n  i := 1;\n  WRITELN(i)\nEND.\n";
    std::string crlf;
    for (const char c : lines) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    const Compiled unix = compileRaw(lines);
    const Compiled dos = compileRaw(crlf);
    ASSERT_TRUE(unix.ok());
    ASSERT_TRUE(dos.ok());
    EXPECT_EQ(unix.result.image, dos.result.image);

    const Compiled wrong = compileRaw("PROGRAM p; VAR x: INTEGER;\nBEGIN\n   x := ?\nEND.\n");
    EXPECT_EQ(wrong.result.errorCode, 4);
    EXPECT_EQ(wrong.result.errorLine, 3);
    EXPECT_EQ(wrong.result.errorColumn, 6);
}

TEST(Scanner, RangeAfterNumber) {
    // 1..5 is a number, "..", a number: a "." never belongs to a number.
    const Compiled compiled =
        compile("PROGRAM p;\nVAR a: ARRAY[1..5] OF INTEGER; i: INTEGER;\nBEGIN\n"
                "CASE i OF 1..3: i := 0 END\nEND.\n");
    EXPECT_TRUE(compiled.ok());
}

TEST(Scanner, EndMarkAndWhatFollowsTheFinalPeriod) {
    // The end mark behind the "." ends the source properly; nothing behind it is read.
    EXPECT_TRUE(compileRaw("PROGRAM p;\r\nBEGIN\r\nEND.\x1A").ok());
    EXPECT_TRUE(compileRaw("PROGRAM p;\r\nBEGIN\r\nEND.\x1A garbage \x01\x02").ok());
    EXPECT_TRUE(
        compileRaw(std::string("PROGRAM p;\r\nBEGIN\r\nEND.\r\n") + std::string(3, '\0')).ok());
}

TEST(Scanner, BytesThatStartNoToken) {
    struct Case {
        std::string bytes;
        std::uint8_t code;
    };
    const std::string head = "PROGRAM p;\r\nBEGIN\r\n";
    for (const Case& c :
         {Case{head + std::string(1, '\0') + "\r\nEND.\r\n", 4}, Case{head + "\x80\r\nEND.\r\n", 4},
          Case{head + "\xFF\r\nEND.\r\n", 4}, Case{head + "|\r\nEND.\r\n", 4},
          Case{head + "_x\r\nEND.\r\n", 4}}) {
        const Compiled compiled = compileRaw(c.bytes);
        EXPECT_EQ(compiled.result.exitCode, 3);
        EXPECT_EQ(compiled.result.errorCode, c.code);
        EXPECT_EQ(compiled.result.errorLine, 3);
    }
    // Inside comments and literals such bytes are just characters.
    EXPECT_TRUE(
        compileRaw(head + "{ \x80\xFF\t" + std::string(1, '\0') + " } WRITE('\xE9\t')\r\nEND.\r\n")
            .ok());
}

TEST(Scanner, GarbageNeverCrashes) {
    // Pseudo-random bytes after a valid heading, and pure noise: each ends in a compile error.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<char>((seed >> 16) & 0xFF);
    };
    for (int round = 0; round < 200; ++round) {
        std::string bytes = round % 2 == 0 ? "PROGRAM p;\r\nBEGIN\r\n" : "";
        for (int i = 0; i < 300; ++i) {
            bytes += next();
        }
        const Compiled compiled = compileRaw(bytes);
        EXPECT_EQ(compiled.result.exitCode, 3);
        EXPECT_LE(compiled.result.errorCode, 76);
    }
}

// A source that never ends.
class EndlessSource final : public SourceReader {
  public:
    explicit EndlessSource(std::string start) : start_(std::move(start)) {}
    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override {
        for (std::size_t i = 0; i < capacity; ++i) {
            buffer[i] = position_ < start_.size() ? static_cast<std::uint8_t>(start_[position_])
                                                  : static_cast<std::uint8_t>(' ');
            ++position_;
        }
        return capacity;
    }
    std::size_t position_ = 0;

  private:
    std::string start_;
};

TEST(Scanner, EndlessSourceStopsAtTheSizeLimit) {
    EndlessSource source("PROGRAM p;\r\nBEGIN { ");
    const CompileResult result = compileStream(source);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.errorCode, 0);
    EXPECT_EQ(source.position_, maximumSourceBytes);
}

TEST(Scanner, TokensAcrossTheEndOfABufferChunk) {
    // The source is read in chunks of 4096 bytes. Each shift puts another place of the body on
    // the chunk's end: inside the long name, the numbers, the comments and the line end.
    const std::string head = "PROGRAM p;\r\nVAR abcdefghijkl: INTEGER;\r\nBEGIN\r\n{";
    const std::string body = "abcdefghijkl := 12345 (* c *) { d }\r\n   ; abcdefghijklm := $7FfF";
    for (std::size_t shift = 0; shift < body.size(); ++shift) {
        const std::string padding(4096 - shift - head.size() - 1, 'x');
        const std::string start = head + padding + "}" + body;
        ASSERT_EQ(start.size() - body.size(), 4096 - shift);

        const Compiled compiled = compileRaw(start + "\r\nEND.\r\n");
        ASSERT_TRUE(compiled.ok()) << "shift " << shift << ": error "
                                   << int(compiled.result.errorCode);
        const std::vector<TracedOp> body = mainBody(compiled);
        EXPECT_NE(std::find(body.begin(), body.end(), op(PCode::PUSH_CONST, 12345)), body.end())
            << "shift " << shift;
        EXPECT_NE(std::find(body.begin(), body.end(), op(PCode::PUSH_CONST, 0x7FFF)), body.end())
            << "shift " << shift;

        // Lines and columns are counted on across the chunk's end: END is missing at abc, whose
        // last letter is column 3 of line 6.
        const Compiled stopped = compileRaw(start + "\r\n  abc x\r\nEND.\r\n");
        EXPECT_EQ(stopped.result.errorCode, 32) << "shift " << shift;
        EXPECT_EQ(stopped.result.errorLine, 6) << "shift " << shift;
        EXPECT_EQ(stopped.result.errorColumn, 3) << "shift " << shift;
    }
}

TEST(Scanner, LargeSourceCompiles) {
    // Megabytes of comment are read through, chunk by chunk.
    const std::string text =
        "PROGRAM p;\r\n{" + std::string(3'000'000, 'c') + "}\r\nBEGIN\r\nEND.\r\n";
    EXPECT_TRUE(compileRaw(text).ok());
}

} // namespace
} // namespace marlune::compiler::test
