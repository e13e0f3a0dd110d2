// The compiler's fixed limits: what fits exactly, and the compile error one step beyond.
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace marlune::compiler::test {
namespace {

std::string names(const std::string& prefix, int count, const std::string& separator) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += (i == 0 ? "" : separator) + prefix + std::to_string(i);
    }
    return text;
}

TEST(Limits, SymbolTableHolds999Entries) {
    // 32 predefined entries and e: 966 enumeration names make entry 999.
    EXPECT_TRUE(
        compile("PROGRAM p;\nTYPE e = (" + names("n", 966, " ") + ");\nBEGIN\nEND.\n").ok());
    const Compiled full =
        compile("PROGRAM p;\nTYPE e = (" + names("n", 967, " ") + ");\nBEGIN\nEND.\n");
    EXPECT_EQ(full.result.errorCode, 1);
    // A routine's entries count only while it is compiled: q's 900 local names are dropped
    // before r makes its own 900.
    EXPECT_TRUE(compile("PROGRAM p;\nPROCEDURE q;\nTYPE e = (" + names("n", 900, " ") +
                        ");\nBEGIN END;\nPROCEDURE r;\nTYPE g = (" + names("m", 900, " ") +
                        ");\nBEGIN END;\nBEGIN\nEND.\n")
                    .ok());
}

TEST(Limits, ParameterDescriptorTable) {
    // 128 descriptors for the whole program; descriptor 0 and the standard routines take 40.
    const auto routine = [](int count) {
        return "PROGRAM p;\nPROCEDURE q(" + names("a", count, ", ") +
               ": INTEGER);\nBEGIN END;\nBEGIN\nEND.\n";
    };
    EXPECT_TRUE(compile(routine(88)).ok());
    // An argument more than the last routine's 88 finds no descriptor: too many arguments.
    std::string arguments;
    for (int i = 0; i < 89; ++i) {
        arguments += i == 0 ? "1" : ", 1";
    }
    const std::string call = "PROGRAM p;\nPROCEDURE q(" + names("a", 88, ", ") +
                             ": INTEGER);\nBEGIN END;\nBEGIN\nq(" + arguments + ")\nEND.\n";
    EXPECT_EQ(compile(call).result.errorCode, 63);
    const Compiled full = compile(routine(89));
    EXPECT_EQ(full.result.errorCode, 1);
    // Descriptors are never released: two routines share the room.
    const Compiled two = compile("PROGRAM p;\nPROCEDURE q(" + names("a", 50, ", ") +
                                 ": INTEGER);\nBEGIN END;\nPROCEDURE r(" + names("b", 39, ", ") +
                                 ": CHAR);\nBEGIN END;\nBEGIN\nEND.\n");
    EXPECT_EQ(two.result.errorCode, 1);
    EXPECT_EQ(two.result.errorLine, 4);
}

TEST(Limits, LiteralTextHolds151Characters) {
    const auto writing = [](std::size_t length) {
        return "PROGRAM p;\nBEGIN\nWRITE('" + std::string(length, 'w') + "')\nEND.\n";
    };
    const Compiled longest = compile(writing(151));
    ASSERT_TRUE(longest.ok());
    EXPECT_EQ(splitImage(longest.result.image).constArea.at(0x170), 151);
    const Compiled tooLong = compile(writing(152));
    EXPECT_EQ(tooLong.result.errorCode, 67);
    EXPECT_EQ(tooLong.result.errorLine, 3);
    // A doubled quote counts as one character.
    EXPECT_TRUE(
        compile("PROGRAM p;\nBEGIN\nWRITE('" + std::string(149, 'w') + "''w')\nEND.\n").ok());
}

TEST(Limits, EnumerationTypeCodesStopAt255) {
    const auto types = [](int count) {
        std::string text = "PROGRAM p;\nTYPE\n";
        for (int i = 0; i < count; ++i) {
            text += "t" + std::to_string(i) + " = (e" + std::to_string(i) + ");\n";
        }
        return text + "VAR v: t" + std::to_string(count - 1) + ";\nBEGIN\nEND.\n";
    };
    const Compiled last = compile(types(248));
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(splitImage(last.result.image).varTable.at(0).kindByte, 255);
    const Compiled beyond = compile(types(249));
    EXPECT_EQ(beyond.result.errorCode, 1);
    EXPECT_EQ(beyond.result.errorLine, 251);
}

// A program whose constant area has reached 7990 bytes before its last statements.
std::string nearlyFullConstants(const std::string& last) {
    std::string text = "PROGRAM p;\nVAR b: BOOLEAN;\nBEGIN\n";
    // From 170h, 37 literals of 206 bytes reach 7990.
    for (int i = 0; i < 37; ++i) {
        text += "WRITE('" + std::string(102, 'k') + "');\n";
    }
    return text + last + "\nEND.\n";
}

TEST(Limits, ConstantAreaNearItsEnd) {
    // A string may start below 8000 and end past it, as long as it stays in the image buffer.
    const Compiled fits = compile(nearlyFullConstants("WRITE('" + std::string(90, 'z') + "')"));
    ASSERT_TRUE(fits.ok());
    EXPECT_EQ(splitImage(fits.result.image).constSize, 7990 + 182);
    // One that would pass the image buffer is refused.
    EXPECT_EQ(
        compile(nearlyFullConstants("WRITE('" + std::string(151, 'z') + "')")).result.errorCode, 5);
    // At 8000 or more nothing more is stored.
    EXPECT_EQ(compile(nearlyFullConstants("WRITE('" + std::string(90, 'z') + "', 'yy')"))
                  .result.errorCode,
              5);
    // A set constructor takes 32 bytes while it is built: it fits at 7990, not behind the 90.
    EXPECT_TRUE(compile(nearlyFullConstants("b := 1 IN [1, 255]")).ok());
    EXPECT_EQ(compile(nearlyFullConstants("WRITE('" + std::string(90, 'z') + "'); b := 1 IN [1]"))
                  .result.errorCode,
              5);
}

TEST(Limits, GlobalsLeaveRoomForTheConsoleBelow6000h) {
    // Globals may fill 4000h to 5E00h: behind them come 256 bytes of one-character strings and
    // at least 256 bytes of console buffer, all below 6000h.
    const auto program = [](const std::string& variables) {
        return compile("PROGRAM p;\nVAR " + variables + "\nBEGIN WRITE('ok') END.\n");
    };
    EXPECT_TRUE(program("a: ARRAY[0..3839] OF INTEGER;").ok());
    EXPECT_TRUE(program("a: ARRAY[0..3838] OF INTEGER; i: INTEGER;").ok());
    const Compiled oneWordTooMany = program("a: ARRAY[0..3839] OF INTEGER; i: INTEGER;");
    EXPECT_EQ(oneWordTooMany.result.errorCode, 12);
    EXPECT_EQ(oneWordTooMany.result.errorLine, 2);
    // Sizes that would wrap the 16-bit address are refused too.
    EXPECT_EQ(program("a, b, c, d, e, f, g, h, i: ARRAY[0..4000] OF INTEGER;").result.errorCode, 12);
}

TEST(Limits, CodeAndTablesFill8000BytesExactly) {
    // One loop round the whole body, so its jumps span the code. Counted with the tables: the
    // frame is 106 bytes, "n := n + 1;" 23 (marker 9, code 13, LineTable 1), ";" 10 and
    // "n := 1;" 16.
    const auto loop = [](int increments, int empties, int stores) {
        std::string body;
        for (int i = 0; i < increments; ++i) {
            body += "n := n + 1;\n";
        }
        for (int i = 0; i < empties; ++i) {
            body += ";\n";
        }
        for (int i = 0; i < stores; ++i) {
            body += "n := 1;\n";
        }
        return compile("PROGRAM p;\nVAR n: INTEGER;\nBEGIN\nWHILE n < 10 DO\nBEGIN\n" + body +
                       "END\nEND.\n");
    };
    const Compiled full = loop(340, 1, 4);
    ASSERT_TRUE(full.ok()) << int(full.result.errorCode);
    const ImageParts parts = splitImage(full.result.image);
    EXPECT_EQ(full.result.image.size(), parts.constSize + runtime::runtimeLength + 8000u);
    // The code ends with the loop's jump back, then LOAD_AX 0 and RET.
    const std::vector<std::uint8_t>& code = parts.code;
    ASSERT_GE(code.size(), 7u);
    const std::size_t back = code.size() - 7;
    ASSERT_EQ(code[back], 0xE9);
    // It reaches the condition, right behind the WHILE's line marker at the body's start.
    const std::size_t condition = parts.mainEntry + 37u + 9u;
    EXPECT_EQ(static_cast<std::uint16_t>(back + 3 + (code[back + 1] | code[back + 2] << 8)),
              condition);
    EXPECT_EQ(code[condition], 0xA1);
    // The exit jump, inside the condition's JUMP_IF_FALSE, lands right behind the jump back.
    const std::size_t exit = condition + 3 + 1 + 3 + 1 + 3 + 3; // n, 10, call rtLt, test
    ASSERT_EQ(code[exit], 0xE9);
    EXPECT_EQ(exit + 3 + (code[exit + 1] | code[exit + 2] << 8), back + 3);
    // One byte more is error 5, and no image.
    const Compiled over = loop(341, 2, 2);
    EXPECT_EQ(over.result.errorCode, 5);
    EXPECT_TRUE(over.result.image.empty());
}

} // namespace
} // namespace marlune::compiler::test

namespace marlune::compiler::test {
namespace {

TEST(Limits, NestingIsBoundedBeforeTheHostStackIs) {
    const auto nested = [](const std::string& open, const std::string& close, int depth) {
        std::string body;
        for (int i = 0; i < depth; ++i) {
            body += open;
        }
        body += "1";
        for (int i = 0; i < depth; ++i) {
            body += close;
        }
        return "PROGRAM p;\nVAR i: INTEGER;\nBEGIN\ni := " + body + "\nEND.\n";
    };
    EXPECT_TRUE(compile(nested("(", ")", 100)).ok());
    EXPECT_EQ(compile(nested("(", ")", 100000)).result.errorCode, 5);
    EXPECT_EQ(compile(nested("NOT ", "", 100000)).result.errorCode, 5);
    EXPECT_EQ(compile(nested("ORD ", "", 300)).result.errorCode, 5);
    std::string blocks = "PROGRAM p;\nBEGIN\n";
    for (int i = 0; i < 100000; ++i) {
        blocks += "BEGIN ";
    }
    EXPECT_EQ(compile(blocks).result.errorCode, 5);
    std::string ifs = "PROGRAM p;\nBEGIN\n";
    for (int i = 0; i < 100; ++i) {
        ifs += "IF TRUE THEN ";
    }
    EXPECT_TRUE(compile(ifs + "\nEND.\n").ok());
}

} // namespace
} // namespace marlune::compiler::test
