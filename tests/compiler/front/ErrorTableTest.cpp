// Every compile error the compiler can produce: a small source, the code, and the line and
// reported column (the scanner's column less one) as the hand-off record carries them.
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace marlune::compiler::test {
namespace {

// Runs the compiler over a table of small broken programs and checks that each one stops with the
// expected code, line and column. A table builder makes the rows, a value-parameterized test
// compiles one row at a time, and the row's name becomes the test's name. Nothing is shared
// between rows, so their order has no effect. Every expected position is counted by hand from the
// source text, so adding a line or a character to a source moves the numbers beside it. A last
// test, outside the table, covers a source with two errors.
struct ErrorCase {
    // Becomes the last part of the test name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires. The pointer is not owned; the rows
    // give it string literals, which outlive every copy of the row.
    const char* name;
    // An owning string, because many rows join a shared heading with their own text or build the
    // source in a loop.
    std::string source; // LF line ends; converted to CR LF
    // The plain error number, without the 20 that the hand-off record adds. Zero is a real error
    // here, used by the rows whose source ends too early, so it must not be read as success. The
    // largest in the table is 76, which becomes 96 in the record and still fits its single byte.
    std::uint8_t code;
    // Counted from 1. It needs 16 bits: the row that fills the symbol table expects 969, which is
    // 03C9h and uses both line bytes of the record.
    std::uint16_t line;
    // Usually marks the end of the token read last, which can be the one behind the culprit: `IF 1
    // THEN` expects 9, the N of THEN, because the condition is judged after that word is read.
    // Blanks at the start of a line do not count: `    a: CHAR;` with a declared twice expects 1,
    // not 5. An empty source expects FFFFh, since one less than column 0 wraps in 16 bits.
    std::uint16_t column;
};

// A program with `count` global INTEGER variables v0, v1, ...
std::string manyGlobals(int count) {
    std::string text = "PROGRAM p;\nVAR\n";
    for (int i = 0; i < count; ++i) {
        text += "v" + std::to_string(i) + ": INTEGER;\n";
    }
    // The program is completed properly, so that the number of variables is the only thing wrong
    // with it.
    return text + "BEGIN\nEND.\n";
}

// Builds the whole table afresh on each call and returns it by value. Rows run roughly in order of
// error code, and one code may have several rows where different constructs lead to it. A new row
// needs a source whose first error is the intended one, because compilation ends there.
std::vector<ErrorCase> errorCases() {
    const std::string head = "PROGRAM p;\nVAR i: INTEGER; b: BOOLEAN; s: STRING; c: CHAR;\n";
    // The long sources are made by lambdas called on the spot, which keeps each generated text
    // next to the numbers it must produce.
    return {
        {"EmptySource", "", 0, 1, 0xFFFF},
        {"NothingBehindFinalPeriod", "PROGRAM p;\nBEGIN\nEND.", 0, 3, 3},
        {"EndMarkThenMoreText", "PROGRAM p;\nBEGIN\n\x1A i := 1\nEND.\n", 0, 3, 0},
        {"ParenthesisCommentReachesTheEnd", "PROGRAM p;\nBEGIN (* open\n", 0, 3, 13},
        {"EndMarkInsideComment", "PROGRAM p;\nBEGIN { \x1A }\nEND.\n", 0, 2, 8},
        {"SymbolTableFull",
         [] {
             // 32 predefined entries and e; 966 enumeration names make entry 999, the next the
             // 1000th.
             std::string text = "PROGRAM p;\nTYPE e = (\n";
             for (int i = 0; i < 968; ++i) {
                 // One name to a line makes the reported line identify the name that failed. No
                 // commas are needed: the row with `(r g;` is refused only at the semicolon, not
                 // at g.
                 text += "n" + std::to_string(i) + "\n";
             }
             // The closing parenthesis and the program body lie behind the failing name and only
             // keep the source well formed.
             return text + ");\nBEGIN\nEND.\n";
         }(),
         1, 969, 4},
        {"VarTableFull", manyGlobals(255), 1, 257, 14},
        {"SetWithoutComma", head + "BEGIN\nb := 1 IN [1 2]\nEND.\n", 2, 4, 14},
        {"SetElementAbove255", head + "BEGIN\nb := 1 IN [256]\nEND.\n", 3, 4, 15},
        {"IllegalCharacter", "PROGRAM p; VAR x: INTEGER;\nBEGIN\n   x := ?\nEND.\n", 4, 3, 6},
        {"TabCharacter", "PROGRAM p;\nBEGIN\n\tEND.\n", 4, 3, 1},
        // The illegal character at column 255: its column plus one wraps to 0, reported FFFFh.
        {"IllegalCharacterAtColumn255", "PROGRAM p; {" + std::string(240, ' ') + "} ?\n", 4, 1,
         0xFFFF},
        {"CodeBufferFull",
         [] {
             // Three heading lines put statement i of the loop on line i + 4.
             std::string text = "PROGRAM p;\nVAR i: INTEGER;\nBEGIN\n";
             for (int i = 0; i < 800; ++i) {
                 // Column 11 is the semicolon that ends this statement. The text has no literals,
                 // so the constant area cannot be what raises code 5 here.
                 text += "i := i + 1;\n";
             }
             // Follows 800 statements, far behind the point where the compile stops.
             return text + "END.\n";
         }(),
         5, 365, 11},
        {"ConstantAreaFull",
         [] {
             // Code 5 is also what a full code buffer gives, so the line and column are what show
             // that this row met the other limit.
             std::string text = "PROGRAM p;\nVAR s: STRING;\nBEGIN\n";
             // A stored string takes a length word and one word per character, so each of these
             // literals uses 2 + 200 = 202 bytes.
             const std::string literal(100, 'x');
             for (int i = 0; i < 40; ++i) {
                 // The literal is repeated in full because every occurrence has to take its own
                 // room. Column 108 is the closing quote: 7 characters up to the opening quote,
                 // 100 of text, then the quote itself.
                 text += "WRITE('" + literal + "');\n";
             }
             // Only the first 38 of the 40 statements find room, so this ending is not reached.
             return text + "END.\n";
         }(),
         5, 42, 108},
        {"SetElementsOfTwoTypes", head + "BEGIN\nb := 1 IN [1, 'a']\nEND.\n", 6, 4, 18},
        {"DeclaredTwice", "PROGRAM p;\nVAR a: INTEGER;\n    a: CHAR;\nBEGIN END.\n", 8, 3, 1},
        {"GlobalDeclaredAgainAsPredefined", "PROGRAM p;\nVAR input: INTEGER;\nBEGIN END.\n", 8, 2,
         9},
        // A routine's name is entered after the token behind it has been read.
        {"RoutineNameDeclaredTwice",
         "PROGRAM p;\nVAR q: INTEGER;\nPROCEDURE q;\nBEGIN END;\nBEGIN END.\n", 8, 3, 12},
        {"NotDeclared", "PROGRAM p;\nBEGIN\n  y := 1\nEND.\n", 9, 3, 1},
        {"ConstantExpected", "PROGRAM p;\nCONST a = (1);\nBEGIN END.\n", 10, 2, 11},
        {"OperandExpected", head + "BEGIN\ni := *\nEND.\n", 11, 4, 6},
        {"ProcedureAsValue", head + "BEGIN\ni := CLS;\nEND.\n", 11, 4, 9},
        {"SignAfterOperator", head + "BEGIN\ni := i*-i\nEND.\n", 11, 4, 8},
        {"TypeNameAsValue",
         "PROGRAM p;\nTYPE t = INTEGER;\nVAR i: INTEGER;\nBEGIN\ni := t;\nEND.\n", 11, 5, 7},
        {"NoRoomForGlobal",
         "PROGRAM p;\nVAR a: ARRAY[0..2999] OF INTEGER;\nb: ARRAY[0..839] OF INTEGER;\n"
         "    c: INTEGER;\nBEGIN END.\n",
         12, 4, 11},
        {"NoRoomForLocal",
         "PROGRAM p;\nTYPE big = ARRAY[0..4000] OF INTEGER;\nPROCEDURE q;\n"
         "VAR a, b, c: big;\n  d, e, f: INTEGER;\nBEGIN END;\nBEGIN END.\n",
         12, 5, 17},
        {"IdentifierExpected", "PROGRAM 5;\nBEGIN END.\n", 13, 1, 9},
        {"ConstWithoutIdentifier", "PROGRAM p;\nCONST ;\nBEGIN END.\n", 13, 2, 7},
        {"EnumerationWithoutIdentifier", "PROGRAM p;\nTYPE e = (5);\nBEGIN END.\n", 13, 2, 11},
        {"ReadItemNotIdentifier", head + "BEGIN\nREAD(5)\nEND.\n", 13, 4, 6},
        {"EqualExpected", "PROGRAM p;\nCONST a 5;\nBEGIN END.\n", 14, 2, 9},
        {"TypeWithoutEqual", "PROGRAM p;\nTYPE t INTEGER;\nBEGIN END.\n", 14, 2, 14},
        {"BecomesInsideExpression", head + "BEGIN\nb := i := 1\nEND.\n", 14, 4, 9},
        {"SemicolonBeforeIf", head + "BEGIN\n\n\n\ni := 1\nIF i = 1 THEN i := 2\nEND.\n", 15, 8, 2},
        {"HeadingWithoutSemicolon", "PROGRAM p\nBEGIN END.\n", 15, 2, 5},
        {"ParameterGroupsWithoutSemicolon",
         "PROGRAM p;\nPROCEDURE q(a: INTEGER b: INTEGER);\nBEGIN END;\nBEGIN END.\n", 15, 2, 24},
        {"RoutineEndWithoutSemicolon", "PROGRAM p;\nPROCEDURE q;\nBEGIN END\nBEGIN END.\n", 15, 4,
         5},
        {"ColonExpected", "PROGRAM p;\nVAR a INTEGER;\nBEGIN END.\n", 16, 2, 13},
        {"ParameterWithoutColon", "PROGRAM p;\nPROCEDURE q(a INTEGER);\nBEGIN END;\nBEGIN END.\n",
         16, 2, 21},
        {"FunctionWithoutResultColon", "PROGRAM p;\nFUNCTION f INTEGER;\nBEGIN END;\nBEGIN END.\n",
         16, 2, 18},
        {"ArgumentsWithoutParenthesis", head + "BEGIN\nCURSOR 1, 2\nEND.\n", 17, 4, 8},
        {"RightParenthesisExpected", head + "BEGIN\nCURSOR(1, 2;\nEND.\n", 19, 4, 12},
        {"HeadingParametersOnNextLine", "PROGRAM p(input,\noutput);\nBEGIN END.\n", 19, 1, 16},
        {"ReadItemIndexed", head + "BEGIN\nREAD(s[1])\nEND.\n", 19, 4, 7},
        {"EnumerationWithoutParenthesis", "PROGRAM p;\nTYPE e = (r g;\nBEGIN END.\n", 19, 2, 14},
        {"ParameterListWithoutParenthesis",
         "PROGRAM p;\nPROCEDURE q(a: INTEGER; 5);\nBEGIN END;\nBEGIN END.\n", 19, 2, 25},
        {"TypeExpected", "PROGRAM p;\nVAR a: TRUE;\nBEGIN END.\n", 20, 2, 11},
        {"DotDotExpected", "PROGRAM p;\nVAR a: ARRAY[1 10] OF INTEGER;\nBEGIN END.\n", 21, 2, 17},
        {"NotOnCharacter", head + "BEGIN\nb := NOT 'a';\nEND.\n", 22, 4, 13},
        {"TimesOnCharacter", head + "BEGIN\ni := 2 * 'a';\nEND.\n", 24, 4, 13},
        {"SignBeforeBoolean", head + "BEGIN\ni := -b;\nEND.\n", 24, 4, 8},
        {"WidthNotInteger", head + "BEGIN\nWRITE(i:'a');\nEND.\n", 24, 4, 12},
        {"OperandTypes", head + "BEGIN\ni := 'a' + 1;\nEND.\n", 25, 4, 13},
        {"InEmptySet", head + "BEGIN\nb := i IN [];\nEND.\n", 25, 4, 13},
        {"ConditionNotBoolean", head + "BEGIN\nIF 1 THEN\nEND.\n", 26, 4, 9},
        {"UntilNotBoolean", head + "BEGIN\nREPEAT UNTIL 1;\nEND.\n", 26, 4, 15},
        {"ForStartOfOtherType", head + "BEGIN\nFOR i := 'a' TO 5 DO\nEND.\n", 27, 4, 15},
        {"ForLimitOfOtherType", head + "BEGIN\nFOR i := 1 TO 'z' DO\nEND.\n", 27, 4, 20},
        {"BecomesExpected", head + "BEGIN\ni = 1\nEND.\n", 29, 4, 3},
        {"ForWithoutBecomes", head + "BEGIN\nFOR i = 1 TO 2 DO\nEND.\n", 29, 4, 7},
        {"AssignmentTypes", head + "BEGIN\ni := 'a';\nEND.\n", 30, 4, 9},
        {"WriteEnumeration",
         "PROGRAM p;\nTYPE color = (red);\nVAR c: color;\nBEGIN\nWRITE(c)\nEND.\n", 31, 5, 8},
        {"EndExpected", head + "BEGIN\ni := 1 i := 2\nEND.\n", 32, 4, 8},
        {"ElseAfterSemicolon", head + "BEGIN\nIF b THEN i := 1; ELSE i := 2\nEND.\n", 32, 4, 22},
        {"CaseWithoutEnd", head + "BEGIN\nCASE i OF 1: i := 1 UNTIL\nEND.\n", 32, 4, 25},
        {"RoutineWithoutEnd", "PROGRAM p;\nPROCEDURE q;\nBEGIN\nUNTIL\n", 32, 4, 5},
        {"CaseSelectorString", head + "BEGIN\nCASE s OF\nEND.\n", 33, 4, 9},
        {"CaseSelectorBoolean", head + "BEGIN\nCASE b OF\nEND.\n", 33, 4, 9},
        {"ThenExpected", head + "BEGIN\nIF TRUE i := 1\nEND.\n", 34, 4, 9},
        {"CaseLabelAbove255", head + "BEGIN\nCASE i OF 256: i := 1 END\nEND.\n", 35, 4, 14},
        {"CaseLabelNegative", head + "BEGIN\nCASE i OF -1: i := 1 END\nEND.\n", 35, 4, 13},
        {"CaseLabelTwice", head + "BEGIN\nCASE i OF 1: i := 1; 1: i := 2 END\nEND.\n", 36, 4, 23},
        {"CaseLabelInEarlierRange", head + "BEGIN\nCASE i OF 1..3: ; 2: i := 1 END\nEND.\n", 36, 4,
         20},
        {"OfExpected", head + "BEGIN\nCASE i 1: i := 1 END\nEND.\n", 38, 4, 8},
        {"ArrayWithoutOf", "PROGRAM p;\nVAR a: ARRAY[1..5] INTEGER;\nBEGIN END.\n", 38, 2, 26},
        {"CaseLabelType", head + "BEGIN\nCASE i OF 'a': i := 1 END\nEND.\n", 39, 4, 14},
        {"UntilExpected", head + "BEGIN\nREPEAT i := 1 END.\n", 40, 4, 17},
        {"DoAfterWhile", head + "BEGIN\nWHILE TRUE i := 1\nEND.\n", 41, 4, 12},
        {"EmptyParameterList", "PROGRAM p;\nPROCEDURE q();\nBEGIN END;\nBEGIN END.\n", 42, 2, 13},
        {"StatementStartsWithConstant", head + "BEGIN\nTRUE := 1\nEND.\n", 43, 4, 7},
        {"StatementStartsWithFunction",
         "PROGRAM p;\nFUNCTION f: INTEGER;\nBEGIN f := 1 END;\nBEGIN\nf := 2\nEND.\n", 43, 5, 4},
        {"ForControlBoolean", head + "BEGIN\nFOR b := TRUE TO FALSE DO\nEND.\n", 45, 4, 8},
        {"ForControlNotIdentifier", head + "BEGIN\nFOR 1 := 1 TO 2 DO\nEND.\n", 45, 4, 5},
        {"ForControlVarParameter",
         "PROGRAM p;\nPROCEDURE q(VAR k: INTEGER);\nBEGIN\nFOR k := 1 TO 2 DO\nEND;\nBEGIN END.\n",
         45, 4, 8},
        {"DeclarationExpected", "PROGRAM p;\nx: INTEGER;\nBEGIN END.\n", 46, 2, 1},
        {"RoutineNameExpected", "PROGRAM p;\nPROCEDURE 5;\nBEGIN END;\nBEGIN END.\n", 47, 2, 11},
        {"BeginExpected", "PROGRAM p;\nPROCEDURE q;\nBEGIN END;\nVAR i: INTEGER;\nBEGIN END.\n", 48,
         4, 3},
        {"NestedRoutine",
         "PROGRAM p;\nPROCEDURE q;\nPROCEDURE r;\nBEGIN END;\nBEGIN END;\nBEGIN END.\n", 48, 3, 9},
        {"ToExpected", head + "BEGIN\nFOR i := 1 UPTO 5 DO\nEND.\n", 49, 4, 15},
        {"PeriodExpected", "PROGRAM p;\nBEGIN\nEND;\n", 51, 3, 4},
        {"Goto", head + "BEGIN\nGOTO 10\nEND.\n", 52, 4, 4},
        {"DoAfterFor", head + "BEGIN\nFOR i := 1 TO 5 i := 1\nEND.\n", 53, 4, 17},
        {"BracketAfterArray", "PROGRAM p;\nVAR a: ARRAY 1..2] OF INTEGER;\nBEGIN END.\n", 54, 2,
         14},
        {"ArrayBoundsEqual", "PROGRAM p;\nVAR a: ARRAY[5..5] OF CHAR;\nBEGIN END.\n", 55, 2, 18},
        {"ArrayUpperAbove4000", "PROGRAM p;\nVAR a: ARRAY[0..4001] OF INTEGER;\nBEGIN END.\n", 55,
         2, 21},
        {"ArrayLowerNegative", "PROGRAM p;\nVAR a: ARRAY[-1..3] OF INTEGER;\nBEGIN END.\n", 55, 2,
         19},
        {"ArrayUpperCharacter", "PROGRAM p;\nVAR a: ARRAY[1..'z'] OF INTEGER;\nBEGIN END.\n", 55, 2,
         20},
        {"RightBracketExpected", "PROGRAM p;\nVAR a: ARRAY[1..5 OF INTEGER;\nBEGIN END.\n", 56, 2,
         20},
        {"IndexWithoutBracket", head + "BEGIN\nc := s[1;\nEND.\n", 56, 4, 9},
        {"IndexScalar", head + "BEGIN\ni[1] := 2\nEND.\n", 57, 4, 2},
        {"LiteralIndexedAsArgument", head + "BEGIN\ni := LENGTH('ab'[1])\nEND.\n", 57, 4, 17},
        {"IndexedConstantAsVarArgument",
         "PROGRAM p;\nCONST k = 5;\nPROCEDURE q(VAR v: INTEGER);\nBEGIN END;\n"
         "BEGIN\nq(k[1])\nEND.\n",
         57, 6, 4},
        {"ArrayOfStrings", "PROGRAM p;\nVAR a: ARRAY[1..5] OF STRING;\nBEGIN END.\n", 60, 2, 28},
        {"FunctionResultArray",
         "PROGRAM p;\nTYPE vec = ARRAY[1..10] OF INTEGER;\nFUNCTION f: vec;\nBEGIN END;\n"
         "BEGIN END.\n",
         62, 3, 16},
        {"WrongArgumentCount", head + "BEGIN\nCURSOR(1);\nEND.\n", 63, 4, 10},
        // The third argument meets the next routine's INTEGER descriptor; the count then fails.
        {"TooManyArguments", head + "BEGIN\nCURSOR(1, 2, 3);\nEND.\n", 63, 4, 16},
        {"ArgumentDoesNotFit", head + "BEGIN\nCLS(1)\nEND.\n", 64, 4, 6},
        {"EofWithEmptyParentheses", head + "BEGIN\nb := EOF()\nEND.\n", 64, 4, 10},
        {"LengthOfCharacterLiteral", head + "BEGIN\ni := LENGTH('a')\nEND.\n", 64, 4, 15},
        // A name that is no variable, for a VAR parameter: refused at the token behind it.
        {"ConstantAsVarArgument",
         "PROGRAM p;\nCONST k = 5;\nPROCEDURE q(VAR v: INTEGER);\nBEGIN END;\nBEGIN\nq(k)\nEND.\n",
         64, 6, 4},
        {"TypeNameAsVarArgument",
         "PROGRAM p;\nTYPE t = INTEGER;\nPROCEDURE q(VAR v: INTEGER);\nBEGIN END;\n"
         "BEGIN\nq(t)\nEND.\n",
         64, 6, 4},
        {"OrdOfString", head + "BEGIN\ni := ORD s;\nEND.\n", 65, 4, 11},
        {"IndexNotScalar", head + "BEGIN\nc := s[s];\nEND.\n", 65, 4, 9},
        {"NoProgramWord", "VAR x: INTEGER;\n", 66, 1, 3},
        {"LiteralNotClosed", head + "BEGIN\ns := 'abc\nEND.\n", 67, 4, 9},
        {"LiteralOf152Characters",
         "PROGRAM p;\nBEGIN\nWRITE('" + std::string(152, 'w') + "')\nEND.\n", 67, 3, 159},
        {"WriteWithoutItems", head + "BEGIN\nWRITE;\nEND.\n", 68, 4, 6},
        {"WriteEmptyParentheses", head + "BEGIN\nWRITE();\nEND.\n", 68, 4, 7},
        {"HexDigitExpected", head + "BEGIN\ni := $G\nEND.\n", 69, 4, 6},
        {"DollarAtLineEnd", head + "BEGIN\ni := $\nEND.\n", 69, 4, 6},
        {"FunctionResultString", "PROGRAM p;\nFUNCTION f: STRING;\nBEGIN END;\nBEGIN END.\n", 70, 2,
         19},
        {"WriteItemWithSign", head + "BEGIN\nWRITE(-5)\nEND.\n", 76, 4, 7},
    };
}

// Adds no members or set-up; it exists to hand one row to each test instance.
class CompileErrorTable : public ::testing::TestWithParam<ErrorCase> {};

// Checks the result twice, as separate fields and as the packed record, so a failure shows whether
// the error was found wrongly or only packed wrongly.
TEST_P(CompileErrorTable, StopsWithCodeLineAndColumn) {
    const ErrorCase& error = GetParam();
    const Compiled compiled = compile(error.source);
    const CompileResult& result = compiled.result;
    // An assertion rather than an expectation: without the exit code of a compile error the fields
    // below mean nothing, so the test ends at once. The error code cannot serve for this check,
    // because 0 is one of the errors.
    ASSERT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.errorCode, error.code);
    EXPECT_EQ(result.errorLine, error.line);
    EXPECT_EQ(result.errorColumn, error.column);
    // No partial image may come back, even from rows that fail after hundreds of statements have
    // already been compiled.
    EXPECT_TRUE(result.image.empty());
    // The hand-off record: signature, line, column and code + 20.
    const std::array<std::uint8_t, 7> expected{0xAC,
                                               0xDC,
                                               static_cast<std::uint8_t>(error.line & 0xFF),
                                               static_cast<std::uint8_t>(error.line >> 8),
                                               static_cast<std::uint8_t>(error.column & 0xFF),
                                               static_cast<std::uint8_t>(error.column >> 8),
                                               static_cast<std::uint8_t>(error.code + 20)};
    EXPECT_EQ(result.handoff, expected);
    // Only the end of the message is compared, so the text in front of it can change without
    // breaking the table.
    EXPECT_TRUE(result.standardError.ends_with("  error(s) in program.\r\n"));
}

// ValuesIn keeps its own copy of the rows, so passing the temporary vector is fine.
INSTANTIATE_TEST_SUITE_P(AllCodes, CompileErrorTable, ::testing::ValuesIn(errorCases()),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                             // Replaces the default running number, so a failing row shows up as,
                             // for example,
                             // AllCodes/CompileErrorTable.StopsWithCodeLineAndColumn/Goto and can
                             // be picked by that name in a filter.
                             return std::string(info.param.name);
                         });

// Only the first error counts.
TEST(CompileErrors, OnlyTheFirstIsReported) {
    const Compiled compiled = compile("PROGRAM p;\nBEGIN\n  x := 1;\n  GOTO 5\nEND.\n");
    // A compiler that carried on and kept the latest error would report 52 here.
    EXPECT_EQ(compiled.result.errorCode, 9);
    // Checked along with the code, so that the first error's number cannot pass when paired with
    // the position of the second.
    EXPECT_EQ(compiled.result.errorLine, 3);
}

} // namespace
} // namespace marlune::compiler::test
