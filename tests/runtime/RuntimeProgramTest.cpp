// Pascal programs compiled in-process and run on the test PC: every run-time entry, checked by
// what the program writes, the files it leaves, its exit code and hand-off record, and what the
// PC recorded of pixels, modes and ports.
#include "ProgramRig.h"

#include "compiler/Compiler.h"
#include "runtime/Layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace marlune::runtime::testing {
namespace {

// Sources are written with "\n" here and compiled with the CR LF line ends of DOS text.
std::vector<std::uint8_t> compile(const std::string& source) {
    // Puts CR before each LF, so a source passed in must not contain CR LF already.
    std::string dosText;
    for (const char c : source) {
        if (c == '\n') dosText.push_back('\r');
        dosText.push_back(c);
    }
    const auto compiled = compiler::compileSource(dosText);
    // An EXPECT, since a function that returns a value cannot use ASSERT; callers see a failed
    // compile by an empty image.
    EXPECT_EQ(compiled.exitCode, 0) << "compile error " << int(compiled.errorCode) << " on line "
                                    << compiled.errorLine << " column " << compiled.errorColumn;
    return compiled.image;
}

// The rig is copied, so files written and keys taken do not show in the caller's rig; tests look
// at result.files. Programs meant to fault or hang cannot use this helper, because both are
// failures here.
RunResult runProgram(const std::string& source, ProgramRig rig = {}) {
    const auto image = compile(source);
    if (image.empty()) return {};
    auto result = rig.run(image);
    EXPECT_TRUE(result.fault.empty()) << result.fault;
    EXPECT_FALSE(result.budgetExhausted) << "the program did not end";
    return result;
}

std::string bytesOf(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
std::vector<std::uint8_t> fileOf(const std::string& text) { return {text.begin(), text.end()}; }

// What a run-time error prints on standard output after the line number went to standard error.
std::string errorReport(const std::string& message) {
    // The number is missing between '#' and the line end because it is written to handle 2, which
    // the rig collects separately.
    return "\r\nerror on line #\r\n" + message + "\r\n";
}

TEST(RuntimeProgram, ScalarComparisonsOddAndSets) {
    const auto result = runProgram(R"(PROGRAM P;
VAR a, b, m: INTEGER; c: CHAR;
BEGIN
  a := 3; b := 5; m := 0 - 1;
  WRITELN(a < b, a > b, a <= 3, a >= 4, a = 3, a <> 3);
  WRITELN(m < 1, 1 > m, 'b' >= 'a', TRUE = FALSE, TRUE <> FALSE);
  WRITELN(ODD(0 - 3), ODD(0), ODD(7), ODD(m));
  c := 'E';
  WRITELN(9 IN [1, 2], m IN [0, 1, 2], 0 IN [0], c IN ['A', 'E'], 'B' IN ['A', 'E'], 15 IN [0, 15])
END.
)");
    // A BOOLEAN takes five columns, as ' TRUE' or 'FALSE', so the results stand side by side
    // without a separator. Here m is -1: it compares as a signed number and is in no set.
    EXPECT_EQ(result.standardOutput,
              " TRUEFALSE TRUEFALSE TRUEFALSE\r\n"
              " TRUE TRUE TRUEFALSE TRUE\r\n"
              " TRUEFALSE TRUE TRUE\r\n"
              "FALSEFALSE TRUE TRUEFALSE TRUE\r\n");
    EXPECT_EQ(result.exitCode, 0);
}

// The program starts in a segment full of A5h, as a debugger's second run finds it: the start
// clears the 100 bytes of globals and the 256 bytes after them and nothing more, puts the
// output buffer at 4164h and records SP as it is right after the call from 0100h.
TEST(RuntimeProgram, ProgramStartClearsGlobalsAndPlacesTheBuffer) {
    const struct {
        StartMode mode;
        std::uint16_t stackAfterCall;
    } starts[] = {{StartMode::dos, 0xFFFC}, {StartMode::debugger, 0xFFF8}};
    for (const auto& start : starts) {
        ProgramRig rig;
        rig.startMode = start.mode;
        rig.segmentFill = 0xA5;
        const auto result = runProgram(R"(PROGRAM P;
VAR a: ARRAY[0..48] OF INTEGER; i: INTEGER;
BEGIN
  WHILE i < 49 DO BEGIN IF a[i] <> 0 THEN WRITE('x'); i := i + 1 END;
  WRITELN('done')
END.
)",
                                       rig);
        const int mode = static_cast<int>(start.mode);
        EXPECT_EQ(result.standardOutput, "done\r\n") << mode;
        ASSERT_EQ(result.memory.size(), 0x10000u);
        EXPECT_EQ(result.word(savedSP), start.stackAfterCall) << mode;
        EXPECT_EQ(result.word(tempStringPtr), 0x4064) << mode;
        EXPECT_EQ(result.word(outBufStart), 0x4164) << mode;
        const auto at = [&](std::size_t offset) { return result.memory.begin() + static_cast<std::ptrdiff_t>(offset); };
        EXPECT_TRUE(std::all_of(at(0x4064), at(0x4164), [](std::uint8_t b) { return b == 0; })) << mode;
        // The buffer holds the line written; behind it the segment is as the program found it.
        EXPECT_EQ(std::string(at(0x4164), at(0x416A)), "done\r\n") << mode;
        EXPECT_TRUE(std::all_of(at(0x416A), at(0x4300), [](std::uint8_t b) { return b == 0xA5; })) << mode;
    }
}

TEST(RuntimeProgram, WriteFormats) {
    const auto result = runProgram(R"(PROGRAM P;
VAR i: INTEGER; c: CHAR; s: STRING; t: BOOLEAN;
BEGIN
  WRITELN(5:3, '|');
  i := 0 - 12; WRITELN(i, '|');
  WRITELN(0, '|');
  i := 0 - 32767 - 1; WRITELN(i, '|', i:1, '|');
  WRITELN(32767:1, '|', 10:1, '|', 100:2, '|', 0 - 5:1);
  WRITELN('abc':1, '|', 'ab':5, '|', TRUE, '|', FALSE:3, '|');
  c := 'x'; WRITELN(c:0, c:1, c:3, '|');
  s := 'hello'; WRITELN(s, '|', s:7, '|');
  s := ''; WRITELN(s, '|', s:2, '|');
  t := 1 > 2; WRITELN(t:6)
END.
)");
    // A width pads on the left and never cuts: 'abc':1 prints all three characters and FALSE:3 all
    // five. Without a width an INTEGER takes ten columns. A CHAR of width 0 still prints once, and
    // an empty STRING without a width prints one blank.
    EXPECT_EQ(result.standardOutput,
              "  5|\r\n"
              "       -12|\r\n"
              "         0|\r\n"
              "    -32768|-32768|\r\n"
              "32767|10|100|-5\r\n"
              "abc|   ab| TRUE|FALSE|\r\n"
              "xx  x|\r\n"
              "hello|  hello|\r\n"
              " |  |\r\n"
              " FALSE\r\n");
}

TEST(RuntimeProgram, NegativeWidthIsAVeryWideField) {
    ProgramRig rig;
    const auto result = runProgram(R"(PROGRAM P;
VAR f: TEXT;
BEGIN
  ASSIGN(f, 'WIDE.TXT'); REWRITE(f);
  WRITE(f, 'ab':(0 - 1));
  CLOSE(f)
END.
)", rig);
    const auto& wide = result.files.at("WIDE.TXT");
    // The width -1 is taken as unsigned, FFFFh or 65535, so the two letters follow 65533 blanks.
    // The text goes to a file, which has no limit like that of the console buffer.
    ASSERT_EQ(wide.size(), 65535u);
    EXPECT_EQ(std::count(wide.begin(), wide.end(), ' '), 65533);
    EXPECT_EQ(wide[65533], 'a');
    EXPECT_EQ(wide[65534], 'b');
}

TEST(RuntimeProgram, ReadIntegersFromTheConsole) {
    ProgramRig rig;
    rig.standardInput = "  -42x+7 - 3276 7\r\n12\r\n  +0\r\n";
    const auto result = runProgram(R"(PROGRAM P;
VAR a, b, c, d, e, f, g: INTEGER;
BEGIN
  READ(a, b, c, d, e);
  READLN;
  READLN(f);
  READ(g);
  WRITELN(a:1, ' ', b:1, ' ', c:1, ' ', d:1, ' ', e:1, ' ', f:1, ' ', g:1, ' ', EOLN)
END.
)", rig);
    // The 'x' ends -42 and is used up, so +7 comes next. The lone '-' before a blank counts as 0,
    // then 3276 and 7 follow. The 7 has already taken its line end, so the READLN after it does
    // not skip the line with 12.
    EXPECT_EQ(result.standardOutput, "-42 7 0 3276 7 12 0  TRUE\r\n");
}

TEST(RuntimeProgram, ReadIntegerLimits) {
    // The limit is 32767 for either sign, so -32768 is refused although an INTEGER can hold it.
    // Leading zeros do no harm.
    struct Case {
        const char* input;
        const char* output;
        int exitCode;
    } cases[] = {
        {"32767\r\n", "32767\r\n", 0},
        {"-32767\r\n", "-32767\r\n", 0},
        {"32768\r\n", "\r\nerror on line #\r\n9:read integer too large\r\n", 5},
        {"-32768\r\n", "\r\nerror on line #\r\n9:read integer too large\r\n", 5},
        {"99999\r\n", "\r\nerror on line #\r\n9:read integer too large\r\n", 5},
        {"00012\r\n", "12\r\n", 0},
        // Input that has ended: a number right at the end still counts, blanks up to the end stop.
        {"41", "41\r\n", 0},
        {"   ", "\r\nerror on line #\r\n8:read past end of file\r\n", 5},
        {"", "\r\nerror on line #\r\n8:read past end of file\r\n", 5},
    };
    for (const auto& c : cases) {
        ProgramRig rig;
        rig.standardInput = c.input;
        const auto result = runProgram("PROGRAM P;\nVAR n: INTEGER;\nBEGIN\n  READ(n);\n  WRITELN(n:1)\nEND.\n", rig);
        EXPECT_EQ(result.standardOutput, c.output) << c.input;
        EXPECT_EQ(result.exitCode, c.exitCode) << c.input;
    }
}

TEST(RuntimeProgram, ReadStringsFromTheConsole) {
    ProgramRig rig;
    const std::string eightyFive(85, 'q');
    const std::string seventyNine(79, 'n');
    // The 85 letters do not fit one STRING: the first READ takes 80 and the second the remaining
    // 5. The final 'z' has no line end, so that the end of input has to finish it.
    rig.standardInput = eightyFive + "\r\nabc\r\nline one\r\nline two\r\n" + seventyNine + "\r\nz";
    const auto result = runProgram(R"(PROGRAM P;
VAR s, t: STRING;
BEGIN
  READ(s); READ(t); WRITELN(LENGTH(s):1, ' ', LENGTH(t):1, ' ', EOLN);
  READLN;
  READ(s); WRITE(s, EOLN); READ(t); WRITELN(LENGTH(t):3);
  READLN;
  READLN(s); READLN(t); WRITELN(s, '/', t);
  READLN(s); WRITELN(LENGTH(s):1, ' ', s[79], '|');
  READ(s); WRITELN(s, LENGTH(s):2, EOLN, EOF)
END.
)", rig);
    // After 'abc' a second READ stands at the line end and gives an empty string without moving on
    // to the next line; that takes a READLN. At the end of input both EOLN and EOF are TRUE.
    EXPECT_EQ(result.standardOutput,
              "80 5  TRUE\r\n"
              "abc TRUE  0\r\n"
              "line one/line two\r\n"
              "79 n|\r\n"
              "z 1 TRUE TRUE\r\n");
}

TEST(RuntimeProgram, ReadCharsFromTheConsole) {
    ProgramRig rig;
    rig.standardInput = "ab\r\nc";
    const auto result = runProgram(R"(PROGRAM P;
VAR a, b, c, d, e: CHAR;
BEGIN
  READ(a, b, c); WRITELN(a, b, '[', c, ']', EOLN);
  READ(d); WRITELN(d, EOLN, EOF);
  READ(e); WRITELN('[', e, ']', EOLN, EOF)
END.
)", rig);
    // CR LF is read as one blank with EOLN TRUE. After 'c' EOF is still FALSE, because the end is
    // noticed only by the read that meets it; that read gives a blank and no error.
    EXPECT_EQ(result.standardOutput, "ab[ ] TRUE\r\ncFALSEFALSE\r\n[ ] TRUE TRUE\r\n");
}

TEST(RuntimeProgram, OutputBufferOverflowDropsTheEarlierPart) {
    const auto result = runProgram("PROGRAM P;\nBEGIN\n  WRITE('x':9000)\nEND.\n");
    // Bytes from the buffer's start up to 6000h. If it starts at 4100h this is 7936, so of 9000
    // bytes the first 7937 are dropped and 1062 blanks and the 'x' remain.
    const auto capacity = 0x6000 - result.word(outBufStart);
    ASSERT_GT(capacity, 0);
    // Makes sure that the field really overflows the buffer.
    ASSERT_LT(capacity, 9000);
    // Byte number `capacity` would land at 6000h: it and everything before it are dropped.
    EXPECT_EQ(result.standardOutput, std::string(9000 - capacity - 2, ' ') + "x");
}

TEST(RuntimeProgram, FilesWrittenAndReadBack) {
    ProgramRig rig;
    const auto result = runProgram(R"(PROGRAM P;
VAR f: TEXT; c: CHAR; s: STRING; n, m: INTEGER;
BEGIN
  ASSIGN(f, 'DATA.TXT'); REWRITE(f); WRITELN(f, 'x'); CLOSE(f);
  RESET(f); READ(f, c); WRITE(c, EOLN(f), EOF(f));
  READLN(f); WRITELN(EOF(f));
  CLOSE(f); CLOSE(f);
  ASSIGN(f, 'NUMS.TXT'); REWRITE(f);
  WRITELN(f, 12:1, ' ', 0 - 7:3); WRITE(f, 'last line', 99:3); CLOSE(f);
  RESET(f); READ(f, n, m); WRITE(EOLN(f)); READLN(f); READ(f, s); WRITELN(n:1, ' ', m:1, ' ', s, EOLN(f), EOF(f));
  CLOSE(f)
END.
)", rig);
    // After the 'x' the line end is still unread, so EOLN is TRUE and EOF FALSE until READLN
    // passes it. The second CLOSE of the same file has no effect. In the other file the last line
    // has no line end, and reading it sets both EOLN and EOF.
    EXPECT_EQ(result.standardOutput, "x TRUEFALSE TRUE\r\n TRUE12 -7 last line 99 TRUE TRUE\r\n");
    EXPECT_EQ(bytesOf(result.files.at("DATA.TXT")), "x\r\n");
    EXPECT_EQ(bytesOf(result.files.at("NUMS.TXT")), "12  -7\r\nlast line 99");
    EXPECT_EQ(result.exitCode, 0);
}

// An integer that ends at a line end leaves the line end in the file, so READLN(f, n) reads one
// number from every line; a console line end is taken as it is typed.
TEST(RuntimeProgram, ReadlnOfNumbersReadsEveryLine) {
    ProgramRig rig;
    // In the third line the number ends at the blank and READLN has to skip the 'x'. The four
    // numbers add up to 10 + 20 - 5 + 7 = 32.
    rig.files["NUMS.TXT"] = fileOf("10\r\n20\r\n-5 x\r\n  7\r\n");
    rig.standardInput = "3\r\n4\r\n";
    const auto result = runProgram(R"(PROGRAM P;
VAR f: TEXT; n, total: INTEGER;
BEGIN
  ASSIGN(f, 'NUMS.TXT'); RESET(f); total := 0;
  WHILE NOT EOF(f) DO BEGIN READLN(f, n); WRITE(n:3); total := total + n END;
  READLN(n); WRITE(n:3); READLN(n); WRITELN(n:3, total:4)
END.
)", rig);
    EXPECT_EQ(result.standardOutput, " 10 20 -5  7  3  4  32\r\n");
}

TEST(RuntimeProgram, FileEndsAtTheEndMarkAndWithoutALineEnd) {
    ProgramRig rig;
    // The literal is split because a hex escape takes every hex digit that follows, and 'c' and
    // 'd' are hex digits. 1Ah is the DOS end mark, so 'cd' behind it must not be read.
    rig.files["MARK.TXT"] = fileOf("ab\x1A" "cd\r\n");
    rig.files["BARE.TXT"] = fileOf("one\r\ntwo");
    const auto result = runProgram(R"(PROGRAM P;
VAR f, g: TEXT; c: CHAR; s: STRING;
BEGIN
  ASSIGN(f, 'mark.txt'); RESET(f);
  WHILE NOT EOF(f) DO BEGIN READ(f, c); WRITE(c) END;
  WRITELN(EOLN(f));
  ASSIGN(g, 'BARE.TXT'); RESET(g);
  READLN(g, s); WRITE(s, EOF(g)); READ(g, s); WRITELN(s, EOLN(g), EOF(g))
END.
)", rig);
    // The file that ends in the middle of a line shows EOF FALSE after its first line, and TRUE
    // with 'two' read complete.
    EXPECT_EQ(result.standardOutput, "ab TRUE\r\noneFALSEtwo TRUE TRUE\r\n");
}

TEST(RuntimeProgram, MissingFileResetsToEndWithoutError) {
    const auto result = runProgram(R"(PROGRAM P;
VAR f: TEXT; n: INTEGER; c: CHAR;
BEGIN
  ASSIGN(f, 'NONE.TXT'); RESET(f);
  WRITELN(EOF(f), EOLN(f));
  READ(f, n); WRITELN(n:1);
  READLN(f);
  READ(f, c)
END.
)");
    // The read of the first character fails on the record's bad handle, and a read clears
    // EOLN: only EOF stays TRUE.
    EXPECT_EQ(result.standardOutput, " TRUEFALSE\r\n0\r\n" + errorReport("1:file not open"));
    EXPECT_EQ(result.standardError, " 8");
    EXPECT_EQ(result.exitCode, 5);
}

TEST(RuntimeProgram, PrinterAndErrorDevices) {
    const auto result = runProgram(R"(PROGRAM P;
BEGIN
  WRITELN(PRN, 'to paper', 3:2);
  WRITE(CON, 'to the screen');
  WRITELN('out')
END.
)");
    // PRN writes to DOS handle 4 and CON to handle 2, so neither text appears in standard output.
    EXPECT_EQ(result.printer, "to paper 3\r\n");
    EXPECT_EQ(result.standardError, "to the screen");
    EXPECT_EQ(result.standardOutput, "out\r\n");
}

// Each file misuse stops the program with its own error and message.
TEST(RuntimeProgram, FileErrors) {
    // One character longer than the name that the next test opens.
    const std::string longName(64, 'L');
    struct Case {
        std::string body;
        std::string message;
        // FFFFh lets a file take everything; 0 makes each write accept nothing, which the program
        // reports as a full disk.
        std::uint16_t fileWriteResult;
    } cases[] = {
        {"WRITELN(f, 1)", "1:file not open", 0xFFFF},
        {"ASSIGN(f, 'A.TXT'); RESET(f); WRITE(f, 'x')", "2:file not open for output", 0xFFFF},
        {"ASSIGN(f, 'B.TXT'); REWRITE(f); READ(f, c)", "3:file not open for input", 0xFFFF},
        {"READ(OUTPUT, c)", "3:file not open for input", 0xFFFF},
        {"ASSIGN(f, 'B.TXT'); REWRITE(f); WRITE(f, 'x')", "4:disk full", 0},
        {"ASSIGN(f, '" + longName + "'); REWRITE(f)", "5:directory full", 0xFFFF},
        {"ASSIGN(f, 'A.TXT'); RESET(f); ASSIGN(f, 'B.TXT')", "6:ASSIGN on open file", 0xFFFF},
        {"s := ''; ASSIGN(f, s)", "7:0-length filename", 0xFFFF},
        {"ASSIGN(f, 'A.TXT'); RESET(f); READ(f, c); READ(f, c)", "8:read past end of file", 0xFFFF},
        {"ASSIGN(f, 'A.TXT'); RESET(f); READ(f, c); READ(f, s)", "8:read past end of file", 0xFFFF},
    };
    for (const auto& c : cases) {
        ProgramRig rig;
        // One byte long, so the first READ of a CHAR succeeds and the second meets the end.
        rig.files["A.TXT"] = fileOf("z");
        rig.fileWriteResult = c.fileWriteResult;
        const auto result = runProgram("PROGRAM P;\nVAR f: TEXT; c: CHAR; s: STRING;\nBEGIN\n  " + c.body +
                                           ";\n  WRITELN('not here')\nEND.\n",
                                       rig);
        // Equality also proves that the statement after the faulty one did not run, since 'not
        // here' would follow the report.
        EXPECT_EQ(result.standardOutput, errorReport(c.message)) << c.body;
        EXPECT_EQ(result.standardError, " 4") << c.body;
        EXPECT_EQ(result.exitCode, 5) << c.body;
    }
}

TEST(RuntimeProgram, AssignAfterCloseAndLongNames) {
    ProgramRig rig;
    // This file exists under a name of 63 characters. The program also resets a name of 70, which
    // would find this file if names were simply cut to 63; EOF TRUE shows that it does not.
    rig.files[std::string(63, 'N')] = fileOf("k");
    const auto result = runProgram("PROGRAM P;\nVAR f: TEXT; c: CHAR;\nBEGIN\n"
                                   "  ASSIGN(f, 'ONE.TXT'); REWRITE(f); WRITE(f, 'first'); CLOSE(f);\n"
                                   "  ASSIGN(f, 'TWO.TXT'); REWRITE(f); WRITE(f, 'second'); CLOSE(f);\n"
                                   "  ASSIGN(f, '" + std::string(63, 'N') + "'); RESET(f); READ(f, c); WRITE(c); CLOSE(f);\n"
                                   "  ASSIGN(f, '" + std::string(70, 'N') + "'); RESET(f); WRITELN(EOF(f))\n"
                                   "END.\n",
                                   rig);
    // The same variable is assigned twice with a CLOSE between; each file must hold its own text
    // and nothing of the other.
    EXPECT_EQ(bytesOf(result.files.at("ONE.TXT")), "first");
    EXPECT_EQ(bytesOf(result.files.at("TWO.TXT")), "second");
    EXPECT_EQ(result.standardOutput, "k TRUE\r\n");
    EXPECT_EQ(result.exitCode, 0);
}

TEST(RuntimeProgram, StringRoutines) {
    const auto result = runProgram(R"(PROGRAM P;
VAR s, d: STRING;
BEGIN
  COPY(d, 'ABCDE', 4, 10); WRITE(d, '|');
  COPY(d, 'ABC', 4, 1); WRITE(d, LENGTH(d):1, '|');
  COPY(d, 'ABCDE', 2, 0 - 3); WRITE(LENGTH(d):1, '|');
  COPY(d, 'ABCDE', 2, 32767); WRITE(d, '|');
  s := 'ABCDE'; COPY(s, s, 2, 3); WRITELN(s, '|');
  s := 'ABCDE'; DELETE(s, 3, 100); WRITE(s, '|');
  s := 'ABCDE'; DELETE(s, 6, 1); WRITE(s, '|');
  s := 'ABCDE'; DELETE(s, 2, 2); WRITE(s, '|');
  s := 'ABCDE'; DELETE(s, 2, 0 - 1); WRITE(s, '|');
  s := 'ABCDE'; DELETE(s, 1, 5); WRITELN(LENGTH(s):1, '|');
  s := 'ABC'; INSERT(s, 1, 'XY'); WRITE(s, '|');
  s := 'ABC'; INSERT(s, 4, 'XY'); WRITE(s, '|');
  s := 'ABC'; INSERT(s, 5, 'XY'); WRITE(s, '|');
  s := 'ABC'; INSERT(s, 2, s); WRITE(s, '|');
  s := 'ABC'; INSERT(s, 2, ''); WRITELN(s, '|');
  d := 'C'; WRITE(POS(d, 'ABCABC'):1, POS('ABCD', 'ABC'):2);
  d := 'c'; WRITE(POS(d, 'ABC'):2);
  d := ''; WRITELN(POS(d, 'ABC'):2, POS('BC', 'ABC'):2);
  s := 'AB'; CONCAT(s, 'CD'); CONCAT(s, ''); CONCAT(s, s); WRITELN(s, LENGTH(s):2);
  s := 'q'; WRITELN(s, LENGTH(s):2);
  d := 'Z'; s := 'A';
  WRITELN(d < 'AA', 'AB' < 'AC', 'AB' = 'AB', 'AB' <> 'AB', 'BA' > 'AB', 'AC' >= 'AB', 'AB' <= s);
  s := 'ABC'; d := 'ABC'; WRITELN(s = d, s > d, s >= d, s < d, s <= d, s <> d)
END.
)");
    // Counts that reach past the end are clipped, so COPY from 4 gives 'DE', and negative counts
    // act as 0. INSERT beyond the end appends: position 5 in 'ABC' gives 'ABCXY'. Source and
    // target may be the same variable: INSERT(s, 2, s) gives 'A' + 'ABC' + 'BC', and CONCAT(s, s)
    // doubles the text once. POS is case-sensitive and gives 0 for an empty or too long pattern.
    EXPECT_EQ(result.standardOutput,
              "DE| 0|0|BCDE|BCD|\r\n"
              "AB|ABCDE|ADE|ABCDE|0|\r\n"
              "XYABC|ABCXY|ABCXY|AABCBC|ABC|\r\n"
              "3 0 0 0 2\r\n"
              "ABCDABCD 8\r\n"
              "q 1\r\n"
              " TRUE TRUE TRUEFALSE TRUE TRUEFALSE\r\n"
              " TRUEFALSE TRUEFALSE TRUEFALSE\r\n");
    EXPECT_EQ(result.exitCode, 0);
}

TEST(RuntimeProgram, StringsAtTheEightyCharacterLimit) {
    const std::string seventyNine(79, 'a');
    const auto result = runProgram("PROGRAM P;\nVAR s, t: STRING;\nBEGIN\n"
                                   "  s := '" + seventyNine + "'; INSERT(s, 1, 'XY');\n"
                                   "  WRITELN(LENGTH(s):1, ' ', s[1], s[2], s[3], s[80]);\n"
                                   "  s := '" + seventyNine + "'; INSERT(s, 80, 'XY'); WRITELN('unreached')\n"
                                   "END.\n");
    // With 79 letters and two more, 81 characters would be needed. In front of the text the
    // surplus last 'a' is cut off, but at position 80, right behind the text, the inserted piece
    // itself would not fit, and that is error 12.
    EXPECT_EQ(result.standardOutput, "80 XYaa\r\n" + errorReport("12:string length error"));
    EXPECT_EQ(result.standardError, " 6");
}

// Misuse of the string routines stops with error 12 and leaves the destination as it was.
TEST(RuntimeProgram, StringErrorsLeaveTheDestination) {
    // Leaves room for one character, so adding 'bb' or 'xy' at the end needs 81 and fails.
    // Positions 0, -1 and 81 lie outside 1 to 80 and fail whatever the text.
    const std::string seventyNine(79, 'a');
    const char* statements[] = {
        "CONCAT(s, 'bb')", "COPY(s, 'xyz', 0, 1)", "COPY(s, 'xyz', 81, 1)", "COPY(s, 'xyz', 0 - 1, 1)",
        "DELETE(s, 0, 1)", "DELETE(s, 81, 1)", "INSERT(s, 0, 'xy')", "INSERT(s, 81, 'xy')",
        "INSERT(s, 80, 'xy')",
    };
    for (const auto* statement : statements) {
        const auto result = runProgram("PROGRAM P;\nVAR s: STRING;\nBEGIN\n  s := '" + seventyNine + "';\n  " +
                                       statement + ";\n  WRITELN('unreached')\nEND.\n");
        EXPECT_EQ(result.standardOutput, errorReport("12:string length error")) << statement;
        EXPECT_EQ(result.exitCode, 5) << statement;
        // The only variable, so it starts where the globals do. A STRING is a length word followed
        // by one word per character, which puts character n at byte 2n and the last one at 158.
        const auto variable = result.memory.begin() + globalsStart;
        EXPECT_EQ(variable[0], 79) << statement;
        EXPECT_EQ(variable[2 * 79], 'a') << statement;
    }
    // The limit itself is allowed: 79 + 1 = 80 fits, and adding an empty string to a full one is
    // no error.
    const auto full = runProgram("PROGRAM P;\nVAR s, t: STRING;\nBEGIN\n  t := 'b';\n  s := '" + seventyNine +
                                 "';\n  CONCAT(s, t); CONCAT(s, ''); WRITELN(LENGTH(s):1)\nEND.\n");
    EXPECT_EQ(full.standardOutput, "80\r\n");
}

// Literals may be longer than a STRING variable: nothing past 80 characters reaches the target.
TEST(RuntimeProgram, LongLiteralsNeverOverrunTheTarget) {
    // Declared behind s, the variable t shows whether a write ran past the end of s. COPY clips
    // the 90 letters to 80; INSERT at 1 keeps 80 of them and pushes 'ab' out.
    const std::string ninety(90, 'w');
    const auto result = runProgram("PROGRAM P;\nVAR s, t: STRING;\nBEGIN\n  t := 'after';\n  COPY(s, '" + ninety +
                                   "', 1, 90);\n  WRITE(LENGTH(s):1, ' ', t);\n  s := 'ab';\n  INSERT(s, 1, '" + ninety +
                                   "');\n  WRITELN(LENGTH(s):3, ' ', s[80], ' ', t)\nEND.\n");
    EXPECT_EQ(result.standardOutput, "80 after 80 w after\r\n");
}

// s[0] can set a variable's length up to 255, past the 80 characters it holds: DELETE and INSERT
// then work on its first 80 and never move characters over the variable that follows.
TEST(RuntimeProgram, OverlongLengthsAreCutToTheVariable) {
    const auto result = runProgram(R"(PROGRAM P;
VAR s, t: STRING;
BEGIN
  t := 'after';
  s := 'abcde'; s[0] := CHR(255); DELETE(s, 2, 1);
  WRITE(LENGTH(s):1, ' ', s[1], s[2], ' ', t);
  s := 'abcde'; s[0] := CHR(255); INSERT(s, 2, 'XY');
  WRITE(LENGTH(s):3, ' ', s[1], s[2], s[3], s[4], ' ', t);
  s := 'abcde'; s[0] := CHR(200); DELETE(s, 79, 100);
  WRITELN(LENGTH(s):3, ' ', t)
END.
)");
    EXPECT_EQ(result.standardOutput, "79 ac after 80 aXYb after 78 after\r\n");
    EXPECT_EQ(result.exitCode, 0);
}

TEST(RuntimeProgram, DivisionByZeroReport) {
    ProgramRig rig;
    rig.handoffBefore = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                         0x01, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
    const auto result = runProgram(R"(PROGRAM P;
VAR a, z: INTEGER;
BEGIN
  a := 1;
  z := 0;
  WRITE('before');
  WRITELN;
  a := 2;
  a := 3;
  a := 4;
  a := 5;
  WRITE('lost', a / z)
END.
)",
                                   rig);
    EXPECT_EQ(result.standardOutput, "before\r\n" + errorReport("11:div by 0"));
    EXPECT_EQ(result.standardError, "12");
    EXPECT_EQ(result.exitCode, 5);
    // Bytes 8 to 15, the editor's notice flag among them, stay as the program found them.
    const std::array<std::uint8_t, 16> handoff = {0xAC, 0xDC, 0x0C, 0x00, 0x00, 0x00, 0x0B, 0x00,
                                                  0x01, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
    EXPECT_EQ(result.handoff, handoff);
}

TEST(RuntimeProgram, CompiledChecksReportTheirErrors) {
    // The array has elements 0 to 2, so 3 lies just above it and -1 just below. The CASE value 7
    // matches none of the labels.
    struct Case {
        const char* body;
        const char* message;
    } cases[] = {
        {"i := 5 MOD z", "11:div by 0"},
        {"i := 3; a[i] := 1", "13:index out of range"},
        {"i := 0 - 1; z := a[i]", "13:index out of range"},
        {"i := 7; CASE i OF 1: z := 1; 2: z := 2 END", "14:case index out of range"},
    };
    for (const auto& c : cases) {
        const auto result = runProgram(std::string("PROGRAM P;\nVAR a: ARRAY[0..2] OF INTEGER; i, z: INTEGER;\nBEGIN\n  z := 0;\n  ") +
                                       c.body + "\nEND.\n");
        EXPECT_EQ(result.standardOutput, errorReport(c.message)) << c.body;
        EXPECT_EQ(result.standardError, " 5") << c.body;
        EXPECT_EQ(result.exitCode, 5) << c.body;
    }
}

TEST(RuntimeProgram, ErrorInsideARoutineReportsTheLastStatementLine) {
    const auto result = runProgram(R"(PROGRAM P;
VAR a: ARRAY[0..2] OF INTEGER; k: INTEGER;
FUNCTION Bad(n: INTEGER): INTEGER;
BEGIN
  Bad := a[n]
END;
BEGIN
  k := Bad(9)
END.
)");
    EXPECT_EQ(result.standardError, " 5");
    EXPECT_EQ(result.handoff[2], 5);
    EXPECT_EQ(result.handoff[6], 13);
}

TEST(RuntimeProgram, ErrorUnderADebuggerReturnsTheNumber) {
    ProgramRig rig;
    rig.startMode = StartMode::debugger;
    const auto result = runProgram("PROGRAM P;\nVAR z: INTEGER;\nBEGIN\n  z := 0;\n  WRITE('held');\n  WRITE('x', 1 / z)\nEND.\n", rig);
    EXPECT_TRUE(result.ended);
    // Under a debugger the error number comes back in AX. Neither report nor line number is
    // printed, and the line is found in the hand-off record.
    EXPECT_EQ(result.ax, 11);
    EXPECT_EQ(result.standardOutput, "held");
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(result.handoff[2], 6);
    EXPECT_EQ(result.handoff[6], 11);
    const auto normal = runProgram("PROGRAM P;\nBEGIN\n  WRITE('fine')\nEND.\n", rig);
    // A program that ends normally gives 0 here, so a debugger can tell it from an error.
    EXPECT_EQ(normal.ax, 0);
    EXPECT_EQ(normal.standardOutput, "fine");
}

// A debugger that shows its own screen turns entry 0 into a return: output, typed input and
// lines wait in the buffer until it far-calls entry 1.
TEST(RuntimeProgram, HeldOutputIsReleasedByTheFarFlush) {
    auto image = compile(R"(PROGRAM P;
VAR c: CHAR;
BEGIN
  WRITE('A');
  READ(c);
  DRAW(1, 1, 3, 1, 2);
  WRITE(c)
END.
)");
    ASSERT_FALSE(image.empty());
    // The word at file offset 4 is where the run-time block starts in the image.
    const auto block = static_cast<std::uint16_t>(image[4] | image[5] << 8);
    // Overwrites the jump of entry 0 with a near return. Entry 1 calls the flush routine itself
    // and not entry 0, so it still works.
    image[block + 0x12] = 0xC3;
    ProgramRig rig;
    rig.startMode = StartMode::debugger;
    rig.standardInput = "z";
    // Counted from the start of the file; the rig adds 100h for the place where the image is
    // loaded.
    rig.farCallsAfterEnd = {static_cast<std::uint16_t>(block + 0x15)};
    const auto result = rig.run(image);
    EXPECT_TRUE(result.fault.empty()) << result.fault;
    EXPECT_TRUE(result.ended);
    // The first 'z' is the typed character, which goes into the held output in its turn; the
    // second is written by WRITE(c).
    EXPECT_EQ(result.standardOutput, "Azz");
    // The line from column 1 to 3 was held along with the text and is drawn by the flush.
    EXPECT_EQ(result.pixels.size(), 3u);
    EXPECT_EQ(result.word(outBufCount), 0);
}

// An image whose console buffer starts at 5FF8h, 8 bytes below 6000h, where a debugger keeps
// the source text. The compiler keeps globals low enough for a buffer of at least 256 bytes, so
// the program's start is patched: the constant it stores as the buffer's start is moved up.
std::vector<std::uint8_t> withTightBuffer(std::vector<std::uint8_t> image) {
    // mov ax, 5EF8h; mov [010Ch], ax (the globals end at 5DF8h, the buffer 256 bytes later)
    const std::array<std::uint8_t, 6> store{0xB8, 0xF8, 0x5E, 0xA3, 0x0C, 0x01};
    // Finds the store by its six bytes, so the patch depends on the exact size of the globals in
    // the program compiled.
    const auto found = std::search(image.begin(), image.end(), store.begin(), store.end());
    EXPECT_NE(found, image.end()) << "no store of the buffer's start";
    // Changes the high byte of the constant, turning 5EF8h into 5FF8h.
    if (found != image.end()) found[2] = 0x5F;
    return image;
}

// 3836 words are 1DF8h bytes; from 4000h on they end at 5DF8h, which gives the constant that
// withTightBuffer() looks for.
constexpr const char* nearlyFullGlobals = "VAR a: ARRAY[0..3835] OF INTEGER;\n";

// A mode record still fits in the 8 bytes, a line record never does and is dropped like text
// that finds no room, leaving everything from 6000h up untouched.
TEST(RuntimeProgram, RecordsNeverPassTheBufferLimit) {
    ProgramRig rig;
    const auto result = rig.run(withTightBuffer(compile(std::string("PROGRAM P;\n") + nearlyFullGlobals + R"(BEGIN
  SETMODE(6);
  DRAW(1, 1, 2, 1, 3);
  WRITE('abcdefghij')
END.
)")));
    EXPECT_TRUE(result.fault.empty()) << result.fault;
    // Makes sure the patch took effect, as the checks below mean nothing with a larger buffer.
    ASSERT_EQ(result.word(outBufStart), 0x5FF8);
    EXPECT_EQ(result.modes, (std::vector<std::uint8_t>{6}));
    EXPECT_TRUE(result.pixels.empty());
    // 'a' to 'h' fill the 8 bytes. 'i' finds no room and is dropped together with them, and 'j'
    // starts the buffer again.
    EXPECT_EQ(result.standardOutput, "j");
    // The rig's memory starts out as zeros, so a byte other than 0 here was written past the
    // limit.
    for (std::uint16_t address = 0x6000; address < 0x6010; ++address) {
        EXPECT_EQ(result.memory[address], 0) << std::hex << address;
    }

    // Held by a debugger: a record that does not fit after the held text drops that text and
    // starts the buffer, whole, rather than running past 6000h.
    auto image = withTightBuffer(compile(std::string("PROGRAM P;\n") + nearlyFullGlobals + R"(BEGIN
  WRITE('abcdefg');
  SETMODE(6);
  WRITE('z')
END.
)"));
    ASSERT_FALSE(image.empty());
    const auto block = static_cast<std::uint16_t>(image[4] | image[5] << 8);
    image[block + 0x12] = 0xC3;
    ProgramRig debuggerRig;
    debuggerRig.startMode = StartMode::debugger;
    debuggerRig.farCallsAfterEnd = {static_cast<std::uint16_t>(block + 0x15)};
    const auto held = debuggerRig.run(image);
    EXPECT_TRUE(held.fault.empty()) << held.fault;
    EXPECT_EQ(held.modes, (std::vector<std::uint8_t>{6}));
    // The seven letters leave one byte free, too few for the mode record, so they are dropped. The
    // record then stands at the start of the buffer with 'z' behind it, and the far call releases
    // both.
    EXPECT_EQ(held.standardOutput, "z");
    for (std::uint16_t address = 0x6000; address < 0x6010; ++address) {
        EXPECT_EQ(held.memory[address], 0) << std::hex << address;
    }
}

// The ends go through variables, so DRAW gets values computed at run time. The pixels come back
// sorted by row and then column, so callers compare which points were drawn and not in what order.
std::vector<Pixel> drawn(int x1, int y1, int x2, int y2) {
    const auto result = runProgram("PROGRAM P;\nVAR a, b, c, d: INTEGER;\nBEGIN\n  SETMODE(6);\n  a := " +
                                   std::to_string(x1) + "; b := " + std::to_string(y1) + "; c := " + std::to_string(x2) +
                                   "; d := " + std::to_string(y2) + ";\n  DRAW(a, b, c, d, 1)\nEND.\n");
    auto pixels = result.pixels;
    std::sort(pixels.begin(), pixels.end());
    return pixels;
}

TEST(RuntimeProgram, DrawLines) {
    EXPECT_EQ(drawn(10, 20, 10, 20), (std::vector<Pixel>{{10, 20, 1}}));
    EXPECT_EQ(drawn(5, 7, 9, 7), (std::vector<Pixel>{{5, 7, 1}, {6, 7, 1}, {7, 7, 1}, {8, 7, 1}, {9, 7, 1}}));
    EXPECT_EQ(drawn(3, 9, 3, 6), (std::vector<Pixel>{{3, 6, 1}, {3, 7, 1}, {3, 8, 1}, {3, 9, 1}}));
    EXPECT_EQ(drawn(0, 0, 3, 3), (std::vector<Pixel>{{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}}));
    EXPECT_EQ(drawn(0, 3, 3, 0), (std::vector<Pixel>{{3, 0, 1}, {2, 1, 1}, {1, 2, 1}, {0, 3, 1}}));
    // The line falls half a row per column. At column 1 the exact row is 0.5 and at column 3 it is
    // 1.5; both go to the larger row, 1 and 2.
    EXPECT_EQ(drawn(0, 0, 4, 2), (std::vector<Pixel>{{0, 0, 1}, {1, 1, 1}, {2, 1, 1}, {3, 2, 1}, {4, 2, 1}}));
    // Steeper than wide, so there is one point in each of the rows 0 to 6.
    EXPECT_EQ(drawn(2, 0, 0, 6).size(), 7u);
    // Right to left, bottom to top: the same points.
    for (const auto& line : {std::array{0, 0, 17, 5}, std::array{3, 2, 9, 30}, std::array{40, 10, 0, 13}}) {
        // Rounding must not depend on the direction. Otherwise a line drawn again from its other
        // end, in the background colour for instance, would leave pixels standing.
        EXPECT_EQ(drawn(line[0], line[1], line[2], line[3]), drawn(line[2], line[3], line[0], line[1]));
    }
    // Points with a negative column or row are left out.
    EXPECT_EQ(drawn(0 - 2, 0, 1, 0), (std::vector<Pixel>{{0, 0, 1}, {1, 0, 1}}));
}

TEST(RuntimeProgram, DrawAndModeTravelInOrderWithText) {
    const auto result = runProgram(R"(PROGRAM P;
BEGIN
  WRITE('a');
  SETMODE(4);
  DRAW(1, 2, 1, 2, 3);
  SETMODE(7);
  WRITE('b');
  SETMODE(6)
END.
)");
    EXPECT_EQ(result.standardOutput, "ab");
    EXPECT_EQ(result.modes, (std::vector<std::uint8_t>{4, 7, 6}));
    EXPECT_EQ(result.pixels, (std::vector<Pixel>{{1, 2, 3}}));
    // SETMODE also updates the display bits of the equipment word. The last mode, 6, has to bring
    // back 20h after mode 7 had put 30h there.
    EXPECT_EQ(result.equipmentWord & 0x30, 0x20);
    // The bits outside 30h must still be those the rig put there before the start.
    EXPECT_EQ(result.equipmentWord & ~0x30, 0x0021 & ~0x30);
    const auto mono = runProgram("PROGRAM P;\nBEGIN\n  SETMODE(7)\nEND.\n");
    EXPECT_EQ(mono.equipmentWord, (0x0021 & ~0x30) | 0x30);
}

TEST(RuntimeProgram, PaletteAndBackground) {
    const auto result = runProgram("PROGRAM P;\nBEGIN\n  PALETTE(1);\n  BACKGROUND(2);\n  BORDER(9)\nEND.\n");
    // BH is 1 for the choice of palette and 0 for the background, with the number in BL. BORDER
    // makes the same call as BACKGROUND.
    EXPECT_EQ(result.paletteCalls, (std::vector<std::uint16_t>{0x0101, 0x0002, 0x0009}));
}

TEST(RuntimeProgram, AnsiSequences) {
    const auto result = runProgram(R"(PROGRAM P;
BEGIN
  TEXTCOLOR(1); TEXTCOLOR(9); TEXTBACKGROUND(2); TEXTTYPE(5); TEXTTYPE(12);
  CLS; CURSOR(10, 5); CURSOR(1, 25); CURSOR(300, 0 - 1); CURSOR(0, 100)
END.
)");
    // Colours pass through the ANSI table, so 1 becomes 34, and 9 gives the same as 1. TEXTTYPE
    // resets all attributes before it sets its own, and 12 comes out as 4. CURSOR takes column and
    // row but the sequence wants row first; values above 255, and -1 read as unsigned, are held at
    // 255.
    EXPECT_EQ(result.standardOutput,
              "\x1b[34m\x1b[34m\x1b[42m\x1b[0m\x1b[5m\x1b[0m\x1b[4m\x1b[2J\x1b[5;10H\x1b[25;1H"
              "\x1b[255;255H\x1b[100;0H");
}

TEST(RuntimeProgram, ToneProgramsTimerAndSpeaker) {
    const auto result = runProgram("PROGRAM P;\nBEGIN\n  TONE(3, 2);\n  TONE(0, 1);\n  TONE(16, 1);\n  TONE(5, 0)\nEND.\n");
    // Each tone writes the divisor low byte first, then port 61h with its two low bits set, then
    // with them clear again: 4Ch, 4Fh, 4Ch. Duration 0 writes nothing, so the fourth TONE leaves
    // no entry.
    const std::vector<PortWrite> expected = {
        {0x42, 0x00}, {0x42, 0x10}, {0x61, 0x4F}, {0x61, 0x4C}, // note 3: divisor 1000h
        {0x42, 0x10}, {0x42, 0x00}, {0x61, 0x4F}, {0x61, 0x4C}, // note 0: a rest
        {0x42, 0x10}, {0x42, 0x00}, {0x61, 0x4F}, {0x61, 0x4C}, // beyond the table: a rest too
    };
    EXPECT_EQ(result.portWrites, expected);
}

TEST(RuntimeProgram, KeyboardRoutines) {
    ProgramRig rig;
    // Four bytes but three keys: 0 followed by 59 is a single extended key.
    rig.keys = {'a', 0, 59, 'q'};
    const auto result = runProgram(R"(PROGRAM P;
BEGIN
  WRITE(KEYPRESSED, KEYPRESSED);
  WRITE(ORD(INKEY):6, ORD(INKEY):6, KEYPRESSED, ORD(INKEY):4, KEYPRESSED)
END.
)", rig);
    // KEYPRESSED takes nothing from the queue, so asking twice gives TRUE twice. The extended key
    // comes back with its code in the high byte, 59 * 256 = 15104.
    EXPECT_EQ(result.standardOutput, " TRUE TRUE    97 15104 TRUE 113FALSE");
}

TEST(RuntimeProgram, FailedWritesOfTheConsole) {
    ProgramRig rig;
    rig.consoleWriteResult = 0;
    const auto result = runProgram("PROGRAM P;\nBEGIN\n  WRITE('gone')\nEND.\n", rig);
    EXPECT_EQ(result.exitCode, 5);
    // A console that accepts nothing is error 4, the same as a full disk.
    EXPECT_EQ(result.handoff[6], 4);
    // The buffer must be emptied even though its write failed, or the text would still be waiting
    // at the next flush.
    EXPECT_EQ(result.word(outBufCount), 0);
    ProgramRig quiet;
    quiet.standardErrorWriteResult = 0; // the report's own line number cannot be written
    const auto report = runProgram("PROGRAM P;\nVAR z: INTEGER;\nBEGIN\n  z := 0; z := 1 / z\nEND.\n", quiet);
    EXPECT_EQ(report.exitCode, 5);
    // Losing the line number neither stops the report nor replaces its error by a new one.
    EXPECT_EQ(report.standardOutput, errorReport("11:div by 0"));
}

// A DOS read error is no run-time error: it ends integer reading, and READLN, which clears it,
// stops skipping instead of reading the failing file for ever.
TEST(RuntimeProgram, FailingReadsEndReadingAndReadln) {
    ProgramRig rig;
    rig.files["BAD.TXT"] = fileOf("12345\r\nmore\r\n");
    rig.fileReadsBeforeFailure = 3; // the first character and two more
    const auto result = runProgram(R"(PROGRAM P;
VAR f: TEXT; n: INTEGER;
BEGIN
  ASSIGN(f, 'BAD.TXT'); RESET(f);
  READ(f, n); WRITE(n:1, EOF(f));
  READLN(f); READLN(f); WRITELN(EOLN(f), EOF(f))
END.
)", rig);
    // The three good reads deliver '1', '2' and '3', so the number is 123 although more digits
    // follow in the file. The failure sets neither EOF nor EOLN, and both READLN calls come back.
    EXPECT_EQ(result.standardOutput, "123FALSEFALSEFALSE\r\n");
    EXPECT_EQ(result.exitCode, 0);
}

// FEh and FFh mark line and mode records in the console buffer, so as console text they are
// left out; in a file they are ordinary bytes. A TEXT variable never opened reads the console.
TEST(RuntimeProgram, RecordMarkersAsTextAndUnopenedFiles) {
    ProgramRig rig;
    rig.standardInput = "k";
    const auto result = runProgram(R"(PROGRAM P;
VAR f, g: TEXT; c: CHAR;
BEGIN
  WRITE('a', CHR(254), CHR(255), 'b');
  ASSIGN(f, 'BYTES.BIN'); REWRITE(f); WRITE(f, CHR(254), CHR(255)); CLOSE(f);
  READ(g, c); WRITE(c)
END.
)", rig);
    // The 'k' comes from the console through g, a file variable that was never assigned.
    EXPECT_EQ(result.standardOutput, "abk");
    // If the two bytes had reached the buffer as they are, the flush would have read what follows
    // them as a line or a mode.
    EXPECT_TRUE(result.pixels.empty());
    EXPECT_TRUE(result.modes.empty());
    EXPECT_EQ(result.files.at("BYTES.BIN"), (std::vector<std::uint8_t>{0xFE, 0xFF}));
}

// The scope hook slot hears INKEY's wait (1000 before, 1001 after) besides the hooks that the
// compiler emits; a patched slot (INT FEh, RET) lets the test PC record each call's BX.
TEST(RuntimeProgram, InkeyTellsTheScopeHook) {
    auto image = compile("PROGRAM P;\nVAR c: CHAR;\nBEGIN\n  c := INKEY;\n  WRITE(c)\nEND.\n");
    ASSERT_FALSE(image.empty());
    const auto block = static_cast<std::uint16_t>(image[4] | image[5] << 8);
    // The scope slot is the first thing in the block. INT FEh and the return fill its three bytes
    // exactly, and the return leads back into the caller.
    image[block + 0] = 0xCD;
    image[block + 1] = 0xFE;
    image[block + 2] = 0xC3;
    ProgramRig rig;
    rig.keys = {'k'};
    const auto result = rig.run(image);
    EXPECT_TRUE(result.fault.empty()) << result.fault;
    EXPECT_EQ(result.standardOutput, "k");
    // The compiler's routine-end hook of the main program may follow; INKEY's pair comes first.
    ASSERT_GE(result.scopeHookCalls.size(), 2u);
    EXPECT_EQ(result.scopeHookCalls[0], 1000);
    EXPECT_EQ(result.scopeHookCalls[1], 1001);
}

// No generated code calls rtCharTemp; a hand-made caller appended to an image exercises it.
TEST(RuntimeProgram, CharTemporaries) {
    auto image = compile("PROGRAM P;\nBEGIN\nEND.\n");
    ASSERT_FALSE(image.empty());
    const auto block = static_cast<std::uint16_t>(image[4] | image[5] << 8);
    // The appended code follows the image directly, and the image is loaded at offset 100h.
    const auto codeAddress = static_cast<std::uint16_t>(0x100 + image.size());
    std::vector<std::uint8_t> code = {
        0xC7, 0x06, 0x28, 0x01, 0x00, 0x41, // mov word [0128h], 4100h: temporaries from 4100h
        0xC7, 0x06, 0x0C, 0x01, 0x00, 0x42, // mov word [010Ch], 4200h: the buffer above them
        0xC7, 0x06, 0x00, 0x40, 0x6B, 0x00, // mov word [4000h], 'k'
    };
    // Appends a call with the address of the character word, 4000h, on the stack. The routine
    // leaves the address of the temporary string there instead, which is popped and stored at
    // resultAddress.
    auto callEntry = [&](std::uint16_t resultAddress) {
        code.insert(code.end(), {0xB8, 0x00, 0x40, 0x50, 0xE8}); // mov ax, 4000h; push ax; call
        // A near call counts from the instruction behind it, so the two displacement bytes still
        // to come are included.
        const auto after = static_cast<std::uint16_t>(codeAddress + code.size() + 2);
        // The block lies below the appended code, so the difference is negative and wraps modulo
        // 65536, as the processor expects.
        const auto rel = static_cast<std::uint16_t>(0x100 + block + entryOffset(Entry::rtCharTemp) - after);
        code.insert(code.end(), {static_cast<std::uint8_t>(rel), static_cast<std::uint8_t>(rel >> 8)});
        code.insert(code.end(), {0x5E, 0x89, 0x36, static_cast<std::uint8_t>(resultAddress),
                                 static_cast<std::uint8_t>(resultAddress >> 8)}); // pop si; mov [r], si
    };
    callEntry(0x4010);
    // A one-character string needs two words. From 41FEh it would end at 4202h, inside the buffer
    // that starts at 4200h.
    code.insert(code.end(), {0xC7, 0x06, 0x28, 0x01, 0xFE, 0x41}); // the last 2 bytes of the area
    callEntry(0x4012);
    code.push_back(0xC3);
    image.insert(image.end(), code.begin(), code.end());
    // Redirects the call at the start of the image, whose displacement counts from 0103h, to the
    // appended code. That code returns to 0103h and the image goes on from there.
    const auto call = static_cast<std::uint16_t>(codeAddress - 0x103);
    image[1] = static_cast<std::uint8_t>(call);
    image[2] = static_cast<std::uint8_t>(call >> 8);
    const auto result = ProgramRig{}.run(image);
    EXPECT_TRUE(result.fault.empty()) << result.fault;
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.word(0x4010), 0x4100);
    EXPECT_EQ(result.word(0x4100), 1);
    EXPECT_EQ(result.word(0x4102), 'k');
    // A temporary that would reach into the buffer starts the area again at its bottom.
    EXPECT_EQ(result.word(0x4012), 0x4100);
    // The second string, too, takes 4 bytes: a length word and one character, from 4100h to 4104h.
    EXPECT_EQ(result.word(tempStringPtr), 0x4104);
}

} // namespace
} // namespace marlune::runtime::testing
