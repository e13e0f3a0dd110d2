// The language rules: storage, routines and parameters, statements, expressions and the
// standard routines, checked by the operations they compile to (and the bytes where it matters).
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace marlune::compiler::test {
namespace {

using Ops = std::vector<TracedOp>;

// Addresses of the INPUT and OUTPUT records in the running program. They are the image offsets 50h
// and 98h plus 100h, the address at which DOS loads a COM program; the 72 bytes between them are
// one TEXT record.
constexpr std::uint16_t inputAddress = 0x150;
constexpr std::uint16_t outputAddress = 0x198;

// Displacement of a standard routine's CALL: its run-time entry as a code offset.
std::uint16_t routineTarget(std::uint8_t entry) {
    return runtimeTarget(entry);
}

// A program with the given declarations and main body.
std::string program(std::string_view declarations, std::string_view body) {
    return "PROGRAM p;\n" + std::string(declarations) + "\nBEGIN\n" + std::string(body) +
           "\nEND.\n";
}

// Returns the traced operations of the main program's statements, so a test can compare them with
// a written list. A failed compile is reported with EXPECT, since ASSERT cannot be used in a
// function that returns a value; the test then continues with whatever mainBody gives.
Ops bodyOf(std::string_view declarations, std::string_view body) {
    const Compiled compiled = compile(program(declarations, body));
    EXPECT_TRUE(compiled.ok()) << "error " << int(compiled.result.errorCode) << " at line "
                               << compiled.result.errorLine << " in: " << body;
    return mainBody(compiled);
}

// The code is returned as the compiler counts it, without the 20 that the hand-off record adds. A
// source that compiles fails the exit code check here, so an expected error cannot go missing
// unnoticed.
std::uint8_t errorOf(std::string_view declarations, std::string_view body) {
    const Compiled compiled = compile(program(declarations, body));
    EXPECT_EQ(compiled.result.exitCode, 3) << body;
    return compiled.result.errorCode;
}

// The main program's code behind its 37-byte prologue, up to the closing LOAD_AX 0; RET.
std::vector<std::uint8_t> mainCode(const Compiled& compiled) {
    // Offset 0 of the returned bytes is the first statement's line marker. That marker is 9 bytes
    // long, so the statement's own code starts at offset 9. Offsets found here become code offsets
    // by adding mainEntry + 37.
    const ImageParts parts = splitImage(compiled.result.image);
    const std::size_t start = parts.mainEntry + 37u;
    return std::vector<std::uint8_t>(parts.code.begin() + static_cast<std::ptrdiff_t>(start),
                                     parts.code.end() - 4);
}

// A missing sequence gives code.size(), not a special value, so callers compare the result with
// the size before they use it as an index. from must not be greater than the size.
std::size_t find(const std::vector<std::uint8_t>& code, std::initializer_list<std::uint8_t> bytes,
                 std::size_t from = 0) {
    const auto it = std::search(code.begin() + static_cast<std::ptrdiff_t>(from), code.end(),
                                bytes.begin(), bytes.end());
    return static_cast<std::size_t>(it - code.begin());
}

// Words are stored low byte first. at() throws when the word would reach past the end, so a wrong
// offset fails the test instead of reading foreign memory. For a jump, callers add the word to the
// offset behind the instruction and cut the sum to 16 bits, which makes backward jumps work.
std::uint16_t wordAt(const std::vector<std::uint8_t>& code, std::size_t offset) {
    return static_cast<std::uint16_t>(code.at(offset) | (code.at(offset + 1) << 8));
}

// The addresses below follow from the sizes. The six scalars take 2 bytes each, 4000h to 400Bh. A
// STRING takes 162 bytes: a length word and 80 characters of one word each. So t is at 400Ch + A2h
// = 40AEh and a at 4150h. An array has room for index 0 as well, 11 words here, which puts f at
// 4166h. Changing the order or a type here moves what follows.
const std::string vars = "VAR i, j, x: INTEGER; b, d: BOOLEAN; c: CHAR; s, t: STRING;\n"
                         "    a: ARRAY[1..10] OF INTEGER; f: TEXT;";
// Addresses of the globals above.
constexpr std::uint16_t I = 0x4000, J = 0x4002, X = 0x4004, B = 0x4006, D = 0x4008, C = 0x400A,
                        S = 0x400C, T = 0x40AE, A = 0x4150, F = 0x4166;

// --- Storage and the image ---------------------------------------------------------------------

TEST(Storage, GlobalsAreLaidOutInOrderFrom4000h) {
    const Compiled compiled =
        compile(program("VAR a, b: INTEGER;\n    s: STRING;\n    n: INTEGER;\n"
                        "    v: ARRAY[1..10] OF INTEGER; w: ARRAY[1..300] OF CHAR;",
                        ""));
    ASSERT_TRUE(compiled.ok());
    const auto table = splitImage(compiled.result.image).varTable;
    ASSERT_EQ(table.size(), 6u);
    struct Expected {
        std::uint8_t kind, words;
        std::uint16_t location, line;
    };
    // An array is listed with the kind of its elements. v has indexes 0 to 10, 11 words or 22
    // bytes, so w starts at 40A8h + 16h = 40BEh. w needs 301 words, more than a byte holds, and
    // its entry shows 0xFF instead.
    const std::array<Expected, 6> expected{{{5, 1, 0x4000, 2},
                                            {5, 1, 0x4002, 2},
                                            {3, 81, 0x4004, 3},
                                            {5, 1, 0x40A6, 4},
                                            {5, 11, 0x40A8, 5},
                                            {6, 0xFF, 0x40BE, 5}}};
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(table[k].kindByte, expected[k].kind) << k;
        EXPECT_EQ(table[k].sizeWords, expected[k].words) << k;
        EXPECT_EQ(table[k].location, expected[k].location) << k;
        EXPECT_EQ(table[k].declLine, expected[k].line) << k;
    }
    // The prologue: SP saved, output count cleared, the string temporaries after the globals,
    // the output buffer 256 bytes later, and every global and that area cleared.
    const std::uint16_t top = 0x40BE + 602;
    // The program has no routines, so the main program's prologue opens the trace. With top =
    // 40BEh + 602 = 4318h, the output buffer lies at 4418h, and the area to clear is (4418h -
    // 4000h) / 2 = 524 words.
    const Ops prologue(compiled.trace.begin(), compiled.trace.begin() + 11);
    EXPECT_EQ(prologue,
              (Ops{op(PCode::LABEL), op(PCode::SAVE_SP, 0x146), op(PCode::PUSH_CONST, 0),
                   op(PCode::STORE_GLOBAL, 0x126), op(PCode::PUSH_CONST, top),
                   op(PCode::STORE_GLOBAL, 0x128), op(PCode::PUSH_CONST, top + 0x100),
                   op(PCode::STORE_GLOBAL, 0x10C), op(PCode::PUSH_CONST, 0x4000),
                   op(PCode::PUSH_CONST, (top + 0x100 - 0x4000) / 2), op(PCode::PUSH_CONST, 0)}))
        << describe(prologue);
}

TEST(Storage, EmptyProgramImage) {
    // The smallest program shows what an image contains before a source adds anything: 170h bytes
    // of constant area, no variable entry and one line marker. Other tests build on this size,
    // since the first literal then lands at 170h + 100h = 270h.
    const Compiled compiled = compile("PROGRAM empty;\nBEGIN\nEND.\n");
    ASSERT_TRUE(compiled.ok());
    const auto& image = compiled.result.image;
    const ImageParts parts = splitImage(image);
    EXPECT_EQ(parts.constSize, 0x170);
    EXPECT_TRUE(parts.varTable.empty());
    EXPECT_EQ(parts.lineTable, (std::vector<std::uint8_t>{3})); // the empty statement, line 3
    // The image opens with a near CALL, E8h and two bytes of displacement, so the byte at offset 3
    // is the instruction that follows when the call returns: RET.
    EXPECT_EQ(image[0], 0xE8);
    EXPECT_EQ(image[3], 0xC3);
    EXPECT_EQ(image[8], 0x20);
    // TRUE and FALSE as strings; the four file records with handle and flags. The rest of
    // INPUT's record holds the tail of the scratch text; the other records are zero.
    const std::vector<std::uint8_t> trueText{4, 0, 'T', 0, 'R', 0, 'U', 0, 'E', 0};
    // A string is a length word followed by one word for each character. TRUE takes 10 bytes from
    // 10h, so FALSE starts at 1Ah with its length 5 and its F at 1Ch; its 12 bytes end at 26h,
    // where the scratch text begins.
    EXPECT_TRUE(std::equal(trueText.begin(), trueText.end(), image.begin() + 0x10));
    EXPECT_EQ(image[0x1A], 5);
    EXPECT_EQ(image[0x1C], 'F');
    EXPECT_EQ(image[0x26], 36); // "scratch space for run-time routines!"
    EXPECT_EQ(image[0x28], 's');
    EXPECT_EQ(image[0x6E], '!');
    struct Record {
        std::size_t offset;
        std::uint8_t handle, flags;
    };
    for (const Record& record :
         {Record{0x50, 0, 1}, Record{0x98, 1, 3}, Record{0xE0, 2, 3}, Record{0x128, 4, 3}}) {
        EXPECT_EQ(image[record.offset], record.handle);
        EXPECT_EQ(image[record.offset + 2], record.flags);
        // The scratch text has 36 characters from 28h, so it ends at 28h + 72 = 70h and reaches
        // into INPUT's record at 50h. Just the part from 70h on can be zero there; the other three
        // records are zero behind their handle and flag words.
        const std::size_t clean = record.offset == 0x50 ? 0x70 : record.offset + 4;
        EXPECT_TRUE(std::all_of(image.begin() + static_cast<std::ptrdiff_t>(clean),
                                image.begin() + static_cast<std::ptrdiff_t>(record.offset + 72),
                                [](std::uint8_t byte) { return byte == 0; }));
    }
    // The same source compiles to the same bytes every time.
    EXPECT_EQ(compile("PROGRAM empty;\nBEGIN\nEND.\n").result.image, image);
}

TEST(Storage, LineMarkersFollowTheSource) {
    // Each marker records the line of its statement's first token; two on one line give 0.
    const Compiled compiled = compile("PROGRAM p;\nVAR i: INTEGER;\nBEGIN\n\n\n\ni := 1; i := 2;" +
                                      std::string(93, '\n') + "i := 3\nEND.\n");
    ASSERT_TRUE(compiled.ok());
    // The table holds distances, not line numbers: 7 from the start, 0 for the second statement on
    // that line, then 100 - 7 = 93.
    EXPECT_EQ(splitImage(compiled.result.image).lineTable, (std::vector<std::uint8_t>{7, 0, 93}));
}

// --- Routines and parameters -------------------------------------------------------------------

TEST(Routines, FrameOffsetsOfParametersAndLocals) {
    // Arguments are pushed in source order, so the last parameter lies lowest, at +4 above the
    // saved BP and the return address. c fills 162 bytes from there, b's address follows at 4 +
    // 162 = 166 and a at 168. Locals go down from BP: i at -2, and t 162 bytes lower at -164,
    // written FF5Ch in 16 bits.
    const Compiled compiled =
        compile("PROGRAM p;\nPROCEDURE q(a: INTEGER; VAR b: INTEGER; c: STRING);\n"
                "VAR i: INTEGER; t: STRING;\nBEGIN\ni := a; b := i\nEND;\nBEGIN\nEND.\n");
    ASSERT_TRUE(compiled.ok());
    const auto table = splitImage(compiled.result.image).varTable;
    ASSERT_EQ(table.size(), 6u);
    EXPECT_EQ(table[0].kindByte, 0x55); // a: value parameter
    EXPECT_EQ(table[0].location, 168);
    EXPECT_EQ(table[1].kindByte, 0xA5); // b: VAR parameter
    EXPECT_EQ(table[1].location, 166);
    EXPECT_EQ(table[2].kindByte, 0x53); // c: 162 bytes at +4
    EXPECT_EQ(table[2].sizeWords, 81);
    EXPECT_EQ(table[2].location, 4);
    EXPECT_EQ(table[3].location, 0xFFFE); // i at -2
    EXPECT_EQ(table[4].location, 0xFF5C); // t at -164
    EXPECT_EQ(table[5].kindByte, 1);      // the routine: 5 entries before it
    EXPECT_EQ(table[5].location, 5);
    EXPECT_EQ(table[5].declLine, 0);
    // ENTER and LEAVE carry the 164 bytes of locals, and RETURN removes the arguments, 162 + 2 + 2
    // = 166 bytes. The first PROC_HOOK's 6 is the number of table entries up to and including the
    // routine's own; the closing one has 0. The assignment to b stores through the address in its
    // slot, not into the slot.
    EXPECT_EQ(firstRoutine(compiled),
              (Ops{op(PCode::ENTER, 164), op(PCode::PROC_HOOK, 6), op(PCode::LABEL),
                   op(PCode::LINE), op(PCode::PUSH_LOCAL, 168), op(PCode::STORE_LOCAL, 0xFFFE),
                   op(PCode::LINE), op(PCode::PUSH_LOCAL, 0xFFFE), op(PCode::STORE_INDIRECT, 166),
                   op(PCode::PROC_HOOK, 0), op(PCode::LEAVE, 164), op(PCode::RETURN, 166)}))
        << describe(firstRoutine(compiled));
}

// The debugger's table for every type and every placement: the kind byte is the type code plus
// 00h (global, routine), 50h (local, value parameter) or A0h (VAR parameter); a VAR parameter
// keeps its type's size although its slot holds an address; a routine's entry carries its
// result type (1 for a procedure) and counts its own entries; a function's result variable has
// no entry.
TEST(Routines, VarTableEntryForEveryKindOfName) {
    const Compiled compiled = compile(
        "PROGRAM p;\n"
        "TYPE colour = (red, green);\n"
        "VAR f: TEXT; s: STRING; b: BOOLEAN; i: INTEGER; c: CHAR; k: colour;\n"
        "    bs: ARRAY[2..5] OF BOOLEAN;\n"
        "PROCEDURE q(a: INTEGER; VAR vb: BOOLEAN; vs: STRING; VAR t: TEXT;\n"
        "            VAR w: STRING; ch: CHAR; VAR vk: colour);\n"
        "VAR lf: TEXT; la: ARRAY[1..4] OF CHAR; lk: colour;\n"
        "BEGIN\nEND;\n"
        "FUNCTION g(x: colour): BOOLEAN;\nVAR l: CHAR;\nBEGIN g := TRUE END;\n"
        "FUNCTION h: colour;\nBEGIN h := red END;\n"
        "BEGIN\nEND.\n");
    ASSERT_TRUE(compiled.ok()) << int(compiled.result.errorCode);
    struct Expected {
        const char* name;
        std::uint8_t kind, words;
        std::uint16_t location, line;
    };
    // The offsets of q's parameters are counted from the last one: vk +4, ch +6, w +8, t +10, vs
    // +12 and, behind its 162 bytes, vb +174 and a +176. Its locals go down by 72, 10 and 2 bytes
    // to FFB8h, FFAEh and FFACh. The entry of q holds 10 for its seven parameters and three
    // locals. bs has 6 words because its unused indexes 0 and 1 have room too.
    const Expected expected[] = {
        {"f", 0x02, 36, 0x4000, 3},     {"s", 0x03, 81, 0x4048, 3},
        {"b", 0x04, 1, 0x40EA, 3},      {"i", 0x05, 1, 0x40EC, 3},
        {"c", 0x06, 1, 0x40EE, 3},      {"k", 0x08, 1, 0x40F0, 3},
        {"bs", 0x04, 6, 0x40F2, 4},     {"a", 0x55, 1, 176, 5},
        {"vb", 0xA4, 1, 174, 5},        {"vs", 0x53, 81, 12, 5},
        {"t", 0xA2, 36, 10, 5},         {"w", 0xA3, 81, 8, 6},
        {"ch", 0x56, 1, 6, 6},          {"vk", 0xA8, 1, 4, 6},
        {"lf", 0x52, 36, 0xFFB8, 7},    {"la", 0x56, 5, 0xFFAE, 7},
        {"lk", 0x58, 1, 0xFFAC, 7},     {"q", 0x01, 0, 10, 0},
        {"x", 0x58, 1, 4, 10},          {"l", 0x56, 1, 0xFFFE, 11},
        {"g", 0x04, 0, 2, 0},           {"h", 0x08, 0, 0, 0},
    };
    const auto table = splitImage(compiled.result.image).varTable;
    // Fatal, because the loop takes its bound from table and uses the same index in expected.
    ASSERT_EQ(table.size(), std::size(expected));
    for (std::size_t k = 0; k < table.size(); ++k) {
        EXPECT_EQ(table[k].kindByte, expected[k].kind) << expected[k].name;
        EXPECT_EQ(table[k].sizeWords, expected[k].words) << expected[k].name;
        EXPECT_EQ(table[k].location, expected[k].location) << expected[k].name;
        EXPECT_EQ(table[k].declLine, expected[k].line) << expected[k].name;
    }
}

TEST(Routines, ArgumentsArePushedLeftToRight) {
    const std::string q =
        vars + "\nPROCEDURE q(n: INTEGER; VAR v: INTEGER; w: STRING);\nBEGIN END;";
    // The constant 1 is pushed as a value and x as its address, because v is a VAR parameter. For
    // the STRING the address comes first, and COPY_TO_STACK puts the 162 bytes of the copy on the
    // stack. The call's operand 0 is the code offset of q, the first routine in the code.
    EXPECT_EQ(bodyOf(q, "q(1, x, s)"),
              (Ops{op(PCode::LINE), op(PCode::PUSH_CONST, 1), op(PCode::PUSH_CONST, X),
                   op(PCode::PUSH_CONST, S), op(PCode::COPY_TO_STACK, 162), op(PCode::CALL, 0)}));
    // The empty string is a structured value too: it gets its copy like any other.
    const Ops empty = bodyOf(q, "q(1, x, '')");
    // The index 4 used in these checks is the operation behind the third argument's push: 0 is the
    // line marker, 1 and 2 are the first two arguments and 3 is the string's address or the
    // character.
    ASSERT_EQ(empty.size(), 6u);
    EXPECT_EQ(empty[4], op(PCode::COPY_TO_STACK, 162)) << describe(empty);
    // A CHAR becomes a one-character STRING on the stack.
    EXPECT_EQ(bodyOf(q, "q(1, x, 'c')")[4], op(PCode::CHAR_TO_STRING, 162));
    // An array element can be passed as a VAR argument. What is pushed first at that position is
    // its index 2, from which the element's address is then computed.
    EXPECT_EQ(bodyOf(q, "q(1, a[2], c)")[2], op(PCode::PUSH_CONST, 2));

    struct Invalid {
        const char* call;
        std::uint8_t code;
    };
    // The number of arguments has different codes for its two sides: one too few is 63, one too
    // many is 64. A wrong type and a VAR argument that is no variable also give 64. A call without
    // its list is 17, a missing closing parenthesis 19, and an index on a scalar 57.
    for (const Invalid& invalid :
         {Invalid{"q(1, 5, s)", 64}, Invalid{"q(1, TRUE, s)", 64}, Invalid{"q(1, q, s)", 64},
          Invalid{"q(1, c, s)", 64}, Invalid{"q(s, x, s)", 64}, Invalid{"q(1, x)", 63},
          Invalid{"q(1, x, s, 4)", 64}, Invalid{"q", 17}, Invalid{"q(1, x, s", 19},
          Invalid{"q(1, i[1], s)", 57}, Invalid{"q(1, x, a)", 64}}) {
        EXPECT_EQ(errorOf(q, invalid.call), invalid.code) << invalid.call;
    }
    // A literal of more than 80 characters does not fit a STRING parameter's copy.
    EXPECT_EQ(errorOf(q, "q(1, x, '" + std::string(81, 'y') + "')"), 64);
    // The 80 characters and the length word are 162 bytes, exactly the parameter's size, so this
    // is the longest literal that fits.
    EXPECT_EQ(bodyOf(q, "q(1, x, '" + std::string(80, 'y') + "')")[4],
              op(PCode::COPY_TO_STACK, 162));
}

TEST(Routines, ArrayAndVarArrayParameters) {
    const Compiled compiled =
        compile("PROGRAM p;\nTYPE vec = ARRAY[1..10] OF INTEGER;\nVAR g: vec;\n"
                "PROCEDURE q(v: vec; VAR w: vec);\nBEGIN\nw[1] := v[2]; v := w\nEND;\nBEGIN\nq(g, "
                "g)\nEND.\n");
    ASSERT_TRUE(compiled.ok());
    // v lies at +6 (22 bytes), w's address at +4.
    EXPECT_EQ(firstRoutine(compiled), (Ops{op(PCode::ENTER, 0),
                                           op(PCode::PROC_HOOK, 4),
                                           op(PCode::LABEL),
                                           op(PCode::LINE),
                                           op(PCode::PUSH_CONST, 1),
                                           op(PCode::PUSH_CONST, 2),
                                           op(PCode::LOAD_BOUND, 20),
                                           op(PCode::PUSH_LOCAL_ELEMENT, 6),
                                           op(PCode::LOAD_BOUND, 20),
                                           op(PCode::STORE_INDIRECT_ELEMENT, 4),
                                           op(PCode::LINE),
                                           op(PCode::PUSH_FRAME_WORD, 4),
                                           op(PCode::PUSH_LOCAL_ADDRESS, 6),
                                           op(PCode::EMIT_BYTE, 0x5F),
                                           op(PCode::EMIT_BYTE, 0x5E),
                                           op(PCode::LOAD_BOUND, 22),
                                           op(PCode::EMIT_BYTE, 0x1E),
                                           op(PCode::EMIT_BYTE, 0x07),
                                           op(PCode::EMIT_BYTE, 0xFC),
                                           op(PCode::EMIT_BYTE, 0xF3),
                                           op(PCode::EMIT_BYTE, 0xA4),
                                           op(PCode::PROC_HOOK, 0),
                                           op(PCode::LEAVE, 0),
                                           op(PCode::RETURN, 24)}))
        << describe(firstRoutine(compiled));
    // The same variable is passed both ways: its address 4000h is pushed twice, and only the one
    // for the value parameter v is turned into a copy.
    EXPECT_EQ(mainBody(compiled),
              (Ops{op(PCode::LINE), op(PCode::PUSH_CONST, 0x4000), op(PCode::COPY_TO_STACK, 22),
                   op(PCode::PUSH_CONST, 0x4000), op(PCode::CALL, 0)}));
}

TEST(Routines, FunctionResultStaysInAccumulator) {
    // A function keeps its result in a frame slot, at -2 here since it has no locals, and loads it
    // into AX as the last thing before leaving. The test follows that value from the end of the
    // function into the caller.
    const Compiled compiled = compile(
        "PROGRAM p;\nVAR x: INTEGER;\nFUNCTION f(n: INTEGER): INTEGER;\nBEGIN\nf := n * 2\nEND;\n"
        "BEGIN\nx := f(3)\nEND.\n");
    ASSERT_TRUE(compiled.ok());
    // ENTER 2 reserves the result slot although the source declares no local. Its load stands
    // between the closing PROC_HOOK and LEAVE, because the frame is gone after LEAVE.
    EXPECT_EQ(firstRoutine(compiled),
              (Ops{op(PCode::ENTER, 2), op(PCode::PROC_HOOK, 3), op(PCode::LABEL), op(PCode::LINE),
                   op(PCode::PUSH_LOCAL, 4), op(PCode::PUSH_CONST, 2), op(PCode::MULTIPLY),
                   op(PCode::STORE_LOCAL, 0xFFFE), op(PCode::PROC_HOOK, 0),
                   op(PCode::PUSH_LOCAL, 0xFFFE), op(PCode::LEAVE, 2), op(PCode::RETURN, 2)}));
    const ImageParts parts = splitImage(compiled.result.image);
    // The routine ends with mov ax,[bp-2] and no push: the value stays in AX.
    EXPECT_NE(find(parts.code, {0x8B, 0x86, 0xFE, 0xFF, 0x8B, 0xE5, 0x5D, 0xC2, 0x02, 0x00}),
              parts.code.size());
    // The caller stores AX at once: call, then mov [x],ax.
    const auto code = mainCode(compiled);
    // The pattern is mov ax,3; push ax; and the CALL's opcode at call + 4. With its two bytes of
    // displacement the CALL ends at call + 7, where A3h, the store of AX, must follow without a
    // push or a pop; the word behind it is x's address.
    const std::size_t call = find(code, {0xB8, 0x03, 0x00, 0x50, 0xE8});
    ASSERT_LT(call + 8, code.size());
    EXPECT_EQ(code[call + 7], 0xA3);
    EXPECT_EQ(wordAt(code, call + 8), 0x4000);
}

TEST(Routines, FunctionNameInsideItsBodyIsTheResult) {
    // Assigning and reading the name works on the result; it is no recursive call.
    EXPECT_TRUE(compile("PROGRAM p;\nFUNCTION f: INTEGER;\nBEGIN\nf := 1; f := f + 1\nEND;\n"
                        "BEGIN\nEND.\n")
                    .ok());
    // Inside its body f stands for the result, so a parenthesis behind the name does not start a
    // call and the compiler gives error 32. A function can therefore not be recursive through its
    // own name.
    EXPECT_EQ(compile("PROGRAM p;\nFUNCTION f(n: INTEGER): INTEGER;\nBEGIN\nf := f(n)\nEND;\n"
                      "BEGIN\nEND.\n")
                  .result.errorCode,
              32);
    // A procedure may call itself.
    const Compiled recursive = compile("PROGRAM p;\nPROCEDURE r(n: INTEGER);\nBEGIN\n"
                                       "IF n > 0 THEN r(n - 1)\nEND;\nBEGIN\nr(3)\nEND.\n");
    ASSERT_TRUE(recursive.ok());
    const Ops routine = firstRoutine(recursive);
    // r is the first routine and starts at code offset 0, so CALL 0 inside r is its call of
    // itself.
    EXPECT_NE(std::find(routine.begin(), routine.end(), op(PCode::CALL, 0)), routine.end());
    // Function results must be scalars of 2 bytes.
    EXPECT_EQ(compile("PROGRAM p;\nFUNCTION f: TEXT;\nBEGIN END;\nBEGIN END.\n").result.errorCode,
              70);
    EXPECT_TRUE(compile("PROGRAM p;\nTYPE e = (one, two);\nFUNCTION f: e;\nBEGIN f := two END;\n"
                        "BEGIN END.\n")
                    .ok());
}

TEST(Routines, Scopes) {
    // A parameter may share a global's name: inside it is the parameter, after it the global.
    EXPECT_TRUE(compile("PROGRAM p;\nVAR x: CHAR;\nPROCEDURE q(x: INTEGER);\nBEGIN\nx := 1\nEND;\n"
                        "BEGIN\nx := 'c'\nEND.\n")
                    .ok());
    // A routine's names are gone after it.
    EXPECT_EQ(compile("PROGRAM p;\nPROCEDURE q;\nVAR loc: INTEGER;\nBEGIN END;\nBEGIN\nloc := 1\n"
                      "END.\n")
                  .result.errorCode,
              9);
    // Predefined names may be declared locally, not globally.
    EXPECT_TRUE(compile("PROGRAM p;\nPROCEDURE q;\nVAR true, cls: INTEGER;\nBEGIN\ncls := true\n"
                        "END;\nBEGIN\nEND.\n")
                    .ok());
    // A global declaration shares its scope with the predefined names, so the second use of a name
    // is a duplicate, error 8. In a routine the local scope hides the predefined name, and true
    // above is an ordinary INTEGER.
    EXPECT_EQ(compile("PROGRAM p;\nCONST true = 1;\nBEGIN END.\n").result.errorCode, 8);
    EXPECT_EQ(compile("PROGRAM p;\nPROCEDURE cls;\nBEGIN END;\nBEGIN END.\n").result.errorCode, 8);
    // Two routines' locals never meet.
    EXPECT_EQ(compile("PROGRAM p;\nPROCEDURE q;\nVAR k: INTEGER;\nBEGIN END;\nPROCEDURE r;\n"
                      "BEGIN k := 1 END;\nBEGIN END.\n")
                  .result.errorCode,
              9);
}

TEST(Routines, NamesResolveToTheInnermostScopeInEveryOrder) {
    // Each case's last statement type-checks only if `k` is the entry the rules pick: a local
    // BOOLEAN hides the global CHAR while its routine is compiled, and the global is back after.
    struct Case {
        std::string_view source;
        std::uint8_t error; // 0: compiles
    };
    // The error codes tell what was found: 30 means the name exists with another type, 8 that it
    // is declared twice in one scope, and 9 that it is not known. The last case has thirteen
    // enumeration constants declared inside q, so n6 must be unknown again in the main program.
    const Case cases[] = {
        {"VAR k: CHAR;\nPROCEDURE q;\nVAR k: BOOLEAN;\nBEGIN k := TRUE END;\n"
         "BEGIN k := 'c' END.",
         0},
        {"VAR k: CHAR;\nPROCEDURE q;\nVAR k: BOOLEAN;\nBEGIN k := 'c' END;\nBEGIN END.", 30},
        {"VAR k: CHAR;\nPROCEDURE q;\nVAR k: BOOLEAN;\nBEGIN END;\nBEGIN k := TRUE END.", 30},
        // A second routine declares the same local again, and sees the global where it does not.
        {"VAR k: CHAR;\nPROCEDURE q;\nVAR k: BOOLEAN;\nBEGIN END;\nPROCEDURE r;\n"
         "VAR k: INTEGER;\nBEGIN k := 1 END;\nPROCEDURE s;\nBEGIN k := 'c' END;\nBEGIN END.",
         0},
        // Twice in one scope is error 8, in the local scope as in the global one.
        {"PROCEDURE q(k: INTEGER);\nVAR k: CHAR;\nBEGIN END;\nBEGIN END.", 8},
        {"VAR k: CHAR; k: INTEGER;\nBEGIN END.", 8},
        // Only ten characters tell names apart.
        {"VAR abcdefghij1: CHAR; abcdefghij2: INTEGER;\nBEGIN END.", 8},
        {"VAR abcdefghij1: CHAR;\nBEGIN abcdefghijXYZ := 'c' END.", 0},
        // After a routine with many locals, the global its local hid is found again and the
        // locals are gone.
        {"VAR n5: CHAR;\nPROCEDURE q;\n"
         "TYPE e = (n0, n1, n2, n3, n4, n5, n6, n7, n8, n9, n10, n11, n12);\n"
         "VAR v: e;\nBEGIN v := n5 END;\nBEGIN n5 := 'c'; n6 := 'c' END.",
         9},
    };
    for (const Case& c : cases) {
        const Compiled compiled = compile("PROGRAM p;\n" + std::string(c.source) + "\n");
        EXPECT_EQ(compiled.result.errorCode, c.error) << c.source;
        // Checked besides the code because error 0 is a real error, the one for empty input. A
        // code of 0 alone would not prove that the source compiled.
        EXPECT_EQ(compiled.ok(), c.error == 0) << c.source;
    }
}

TEST(Routines, ReadAndWriteThroughALocalNamedLikeTheStandardFiles) {
    // A local TEXT named INPUT is the file READ uses in that routine.
    Compiled compiled = compile("PROGRAM p;\nPROCEDURE q;\nVAR input: TEXT; c: CHAR;\nBEGIN\n"
                                "READ(c)\nEND;\nBEGIN END.\n");
    ASSERT_TRUE(compiled.ok());
    Ops routine = firstRoutine(compiled);
    // Indexes 0 to 3 are ENTER, PROC_HOOK, LABEL and the line marker, and 4 is the hook that opens
    // a READ, so the file is at 5. FFB8h is -72: the local INPUT is the first local and as large
    // as a TEXT record.
    EXPECT_EQ(routine[5], op(PCode::PUSH_LOCAL_ADDRESS, 0xFFB8)) << describe(routine);
    // A local OUTPUT that is no file does not become the file: WRITE keeps the standard one.
    compiled = compile("PROGRAM p;\nPROCEDURE q;\nVAR output: INTEGER;\nBEGIN\noutput := 1;\n"
                       "WRITE(output)\nEND;\nBEGIN END.\n");
    ASSERT_TRUE(compiled.ok());
    routine = firstRoutine(compiled);
    EXPECT_NE(std::find(routine.begin(), routine.end(), op(PCode::PUSH_ADDRESS, outputAddress)),
              routine.end())
        << describe(routine);
}

// Every access has one operation per placement: a global by its address, a local or value
// parameter by its frame offset, a VAR parameter through the address its slot holds. Mixing
// them up would read or write the wrong memory, so each form is checked for all three.
TEST(Routines, EachPlacementHasItsOwnOperations) {
    // r takes a VAR INTEGER. In q: p at +4, vf +6, vs +8, va +0Ah, v +0Ch; l at -2, la at -0Ch,
    // ls at -0AEh, lf at -0F6h. Globals g 4000h, ga 4002h, gs 400Ch, gf 40AEh.
    const std::string declarations =
        "TYPE arr = ARRAY[1..4] OF INTEGER;\nVAR g: INTEGER; ga: arr; gs: STRING; gf: TEXT;\n"
        "PROCEDURE r(VAR n: INTEGER);\nBEGIN END;\n"
        "PROCEDURE q(VAR v: INTEGER; VAR va: arr; VAR vs: STRING; VAR vf: TEXT; p: INTEGER);\n"
        "VAR l: INTEGER; la: arr; ls: STRING; lf: TEXT;\nBEGIN\n";
    // Globals grow upwards: g has 2 bytes, ga five words and gs 162 bytes, giving 4000h, 4002h,
    // 400Ch and 40AEh. Parameters are counted from the last one, with 2 bytes for each VAR
    // parameter's address. Locals go down by 2, 10, 162 and 72 bytes, so LF is -246, or FF0Ah.
    constexpr std::uint16_t G = 0x4000, GA = 0x4002, GS = 0x400C, GF = 0x40AE;
    constexpr std::uint16_t P = 4, VF = 6, VS = 8, VA = 0x0A, V = 0x0C;
    constexpr std::uint16_t L = 0xFFFE, LA = 0xFFF4, LS = 0xFF52, LF = 0xFF0A;
    const std::uint16_t reset = routineTarget(25);
    const Ops readStart{op(PCode::PROC_HOOK, 1000), op(PCode::PUSH_ADDRESS, inputAddress)};
    struct Case {
        const char* statement;
        Ops ops; // between the statement's line marker and the routine's closing PROC_HOOK 0
    };
    // The bound given to LOAD_BOUND is the highest index in bytes: 4 * 2 = 8 for arr and 80 * 2 =
    // 160 for a STRING. For a store the index is pushed before the value, and the bound is loaded
    // last. One address can be pushed by different operations: a global file is PUSH_ADDRESS for
    // WRITELN and PUSH_CONST for RESET, so the lists must not be unified.
    const std::vector<Case> cases{
        // Scalars.
        {"g := l", {op(PCode::PUSH_LOCAL, L), op(PCode::STORE_GLOBAL, G)}},
        {"l := v", {op(PCode::PUSH_INDIRECT, V), op(PCode::STORE_LOCAL, L)}},
        {"v := g", {op(PCode::PUSH_GLOBAL, G), op(PCode::STORE_INDIRECT, V)}},
        {"p := p", {op(PCode::PUSH_LOCAL, P), op(PCode::STORE_LOCAL, P)}},
        // Element loads and stores.
        {"g := ga[1]",
         {op(PCode::PUSH_CONST, 1), op(PCode::LOAD_BOUND, 8), op(PCode::PUSH_GLOBAL_ELEMENT, GA),
          op(PCode::STORE_GLOBAL, G)}},
        {"g := la[1]",
         {op(PCode::PUSH_CONST, 1), op(PCode::LOAD_BOUND, 8), op(PCode::PUSH_LOCAL_ELEMENT, LA),
          op(PCode::STORE_GLOBAL, G)}},
        {"g := va[1]",
         {op(PCode::PUSH_CONST, 1), op(PCode::LOAD_BOUND, 8), op(PCode::PUSH_INDIRECT_ELEMENT, VA),
          op(PCode::STORE_GLOBAL, G)}},
        {"ga[1] := 2",
         {op(PCode::PUSH_CONST, 1), op(PCode::PUSH_CONST, 2), op(PCode::LOAD_BOUND, 8),
          op(PCode::STORE_GLOBAL_ELEMENT, GA)}},
        {"la[1] := 2",
         {op(PCode::PUSH_CONST, 1), op(PCode::PUSH_CONST, 2), op(PCode::LOAD_BOUND, 8),
          op(PCode::STORE_LOCAL_ELEMENT, LA)}},
        {"vs[1] := 'c'",
         {op(PCode::PUSH_CONST, 1), op(PCode::PUSH_CONST, 'c'), op(PCode::LOAD_BOUND, 160),
          op(PCode::STORE_INDIRECT_ELEMENT, VS)}},
        // Addresses for a VAR argument: a whole variable and an element.
        {"r(g)", {op(PCode::PUSH_CONST, G), op(PCode::CALL, 0)}},
        {"r(l)", {op(PCode::PUSH_LOCAL_ADDRESS, L), op(PCode::CALL, 0)}},
        {"r(p)", {op(PCode::PUSH_LOCAL_ADDRESS, P), op(PCode::CALL, 0)}},
        {"r(v)", {op(PCode::PUSH_FRAME_WORD, V), op(PCode::CALL, 0)}},
        {"r(ga[2])",
         {op(PCode::PUSH_CONST, 2), op(PCode::LOAD_BOUND, 8),
          op(PCode::PUSH_GLOBAL_ELEMENT_ADDRESS, GA), op(PCode::CALL, 0)}},
        {"r(la[2])",
         {op(PCode::PUSH_CONST, 2), op(PCode::LOAD_BOUND, 8),
          op(PCode::PUSH_LOCAL_ELEMENT_ADDRESS, LA), op(PCode::CALL, 0)}},
        {"r(va[2])",
         {op(PCode::PUSH_CONST, 2), op(PCode::LOAD_BOUND, 8),
          op(PCode::PUSH_INDIRECT_ELEMENT_ADDRESS, VA), op(PCode::CALL, 0)}},
        // Structured values and targets stand for their addresses.
        {"gs := ls",
         {op(PCode::PUSH_LOCAL_ADDRESS, LS), op(PCode::PUSH_CONST, GS),
          op(PCode::CALL_RUNTIME, 11)}},
        {"ls := vs",
         {op(PCode::PUSH_FRAME_WORD, VS), op(PCode::PUSH_LOCAL_ADDRESS, LS),
          op(PCode::CALL_RUNTIME, 11)}},
        {"vs := 'c'",
         {op(PCode::PUSH_CONST, 'c'), op(PCode::PUSH_FRAME_WORD, VS), op(PCode::CALL_RUNTIME, 54)}},
        // A file for WRITE and READ: a VAR TEXT's slot is loaded, not its address taken.
        {"WRITELN(gf)",
         {op(PCode::PUSH_ADDRESS, GF), op(PCode::CALL_RUNTIME, 31), op(PCode::CALL_RUNTIME, 0)}},
        {"WRITELN(lf)",
         {op(PCode::PUSH_LOCAL_ADDRESS, LF), op(PCode::CALL_RUNTIME, 31),
          op(PCode::CALL_RUNTIME, 0)}},
        {"WRITELN(vf)",
         {op(PCode::PUSH_LOCAL, VF), op(PCode::CALL_RUNTIME, 31), op(PCode::CALL_RUNTIME, 0)}},
        // ... and for a standard routine's VAR TEXT parameter.
        {"RESET(gf)", {op(PCode::PUSH_CONST, GF), op(PCode::CALL, reset)}},
        {"RESET(lf)", {op(PCode::PUSH_LOCAL_ADDRESS, LF), op(PCode::CALL, reset)}},
        {"RESET(vf)", {op(PCode::PUSH_FRAME_WORD, VF), op(PCode::CALL, reset)}},
        // READ items by placement.
        {"READ(gs)",
         {readStart[0], readStart[1], op(PCode::PUSH_ADDRESS, GS), op(PCode::PUSH_CONST, 162),
          op(PCode::CALL_RUNTIME, 13), op(PCode::PROC_HOOK, 1001)}},
        {"READ(ls)",
         {readStart[0], readStart[1], op(PCode::PUSH_LOCAL_ADDRESS, LS), op(PCode::PUSH_CONST, 162),
          op(PCode::CALL_RUNTIME, 13), op(PCode::PROC_HOOK, 1001)}},
        {"READ(vs)",
         {readStart[0], readStart[1], op(PCode::PUSH_LOCAL, VS), op(PCode::PUSH_CONST, 162),
          op(PCode::CALL_RUNTIME, 13), op(PCode::PROC_HOOK, 1001)}},
        // FOR over a local counts in its frame slot (the backward jump's target is not compared).
        {"FOR l := 1 TO 2 DO",
         {op(PCode::PUSH_CONST, 1), op(PCode::STORE_LOCAL, L), op(PCode::LABEL),
          op(PCode::PUSH_CONST, 2), op(PCode::FOR_TEST_UP_LOCAL, L), op(PCode::LABEL),
          op(PCode::LINE), op(PCode::INC_LOCAL, L), op(PCode::JUMP, 0), op(PCode::LABEL)}},
        {"FOR p := 2 DOWNTO 1 DO",
         {op(PCode::PUSH_CONST, 2), op(PCode::STORE_LOCAL, P), op(PCode::LABEL),
          op(PCode::PUSH_CONST, 1), op(PCode::FOR_TEST_DOWN_LOCAL, P), op(PCode::LABEL),
          op(PCode::LINE), op(PCode::DEC_LOCAL, P), op(PCode::JUMP, 0), op(PCode::LABEL)}},
    };
    for (const Case& c : cases) {
        const Compiled compiled =
            compile("PROGRAM p;\n" + declarations + c.statement + "\nEND;\nBEGIN END.\n");
        ASSERT_TRUE(compiled.ok()) << c.statement << ": error " << int(compiled.result.errorCode);
        // q's body: behind its last ENTER, PROC_HOOK, LABEL and LINE, up to its PROC_HOOK 0.
        const auto& trace = compiled.trace;
        // The trace size stands for "no ENTER found". r is compiled before q and the main program
        // has no ENTER, so the last one in the trace belongs to q.
        std::size_t enter = trace.size();
        for (std::size_t i = 0; i < trace.size(); ++i) {
            if (trace[i].code == PCode::ENTER) {
                enter = i;
            }
        }
        // Makes sure that something is left behind the four operations to be skipped. It also
        // fails when no ENTER was found.
        ASSERT_LT(enter + 4, trace.size()) << c.statement;
        Ops body;
        for (std::size_t i = enter + 4; i < trace.size(); ++i) {
            // The operand is compared too, since READ has hooks of its own, 1000 and 1001, which
            // belong to the statement and must not end the search.
            if (trace[i] == op(PCode::PROC_HOOK, 0)) {
                break;
            }
            // A jump's operand depends on the size of all code in front of it, so it is set to 0
            // on this side as in the expected lists. The test covers the shape of the loop, not
            // where it jumps.
            body.push_back(trace[i].code == PCode::JUMP ? op(PCode::JUMP, 0) : trace[i]);
        }
        EXPECT_EQ(body, c.ops) << c.statement << ": " << describe(body);
    }
}

// A function's value is in AX with its push still pending: the operation after the call either
// cancels the push with its own pop or writes it out first, and the operations whose start is
// remembered or patched always write it out.
TEST(Routines, AFunctionResultMeetsTheOperationAfterIt) {
    // x is at 4000h and i at 4002h, which appear low byte first in the expected bytes. f is
    // compiled ahead of e, so its code offset is 0.
    const std::string declarations =
        "VAR x, i: INTEGER;\nFUNCTION f(n: INTEGER): INTEGER;\nBEGIN f := n END;\n"
        "FUNCTION e: BOOLEAN;\nBEGIN END;";
    struct Case {
        const char* statement;
        std::vector<std::uint8_t> after; // the bytes behind the statement's last call of f or e
    };
    // 50h is the push of AX when it is written out. In 7 - f(1) it is needed: the result goes
    // through the stack to CX so that AX can take the 7 for the subtraction. As a plain assignment
    // or as a FOR limit the value stays in AX and no push appears. For conditions the bytes are
    // push ax; pop cx; jcxz over the exit jump, which fits TRUE being stored as 0.
    const std::vector<Case> cases{
        {"x := f(1)", {0xA3, 0x00, 0x40}},                             // mov [x],ax
        {"x := 7 - f(1)", {0x50, 0x59, 0x58, 0x2B, 0xC1, 0xA3}},       // push; pop cx; pop ax
        {"x := f(1) + 2", {0x50, 0xB8, 0x02, 0x00, 0x59, 0x03, 0xC1}}, // pushed, then 2
        {"x := f(f(1))", {0xA3}},                                      // the inner one below
        {"IF e THEN", {0x50, 0x59, 0xE3, 0x03, 0xE9}},                 // LABEL writes it out
        {"REPEAT UNTIL e", {0x50, 0x59, 0xE3, 0x03, 0xE9}},
        {"WHILE e DO", {0x50, 0x59, 0xE3, 0x03, 0xE9}},
        {"CASE f(1) OF 1: END", {0x50, 0x5B, 0x53, 0x81, 0xFB}},         // the check pops it
        {"FOR i := 1 TO f(2) DO", {0x3B, 0x06, 0x02, 0x40, 0x7D, 0x03}}, // limit stays in AX
        {"WRITE(f(1))", {0x50, 0xB8, 0x98, 0x01, 0x50, 0xB8, 0x0A, 0x00}},
    };
    for (const Case& c : cases) {
        const Compiled compiled = compile(program(declarations, c.statement));
        ASSERT_TRUE(compiled.ok()) << c.statement;
        const ImageParts parts = splitImage(compiled.result.image);
        // The routines start with push bp; mov bp,sp: f at code offset 0, e behind it.
        std::vector<std::size_t> routines;
        // Searches for the three bytes of push bp; mov bp,sp in front of the main program. find()
        // gives the size of the code when nothing is left, which is beyond mainEntry and ends the
        // loop.
        for (std::size_t at = find(parts.code, {0x55, 0x8B, 0xEC}); at < parts.mainEntry;
             at = find(parts.code, {0x55, 0x8B, 0xEC}, at + 1)) {
            routines.push_back(at);
        }
        // Exactly f and e must be found. A chance match of the three bytes inside a routine would
        // give a false call target below.
        ASSERT_EQ(routines.size(), 2u) << c.statement;
        // The last call in the main program that reaches one of them.
        const auto code = mainCode(compiled);
        // Routine starts are offsets in the whole code, while the bytes searched start behind the
        // main prologue. base converts one into the other.
        const std::size_t base = parts.mainEntry + 37u;
        std::size_t call = code.size();
        // Each byte position is tried, because the code is not decoded into instructions. An E8h
        // counts as a call only if the word behind it leads to one of the two routines, which
        // leaves out operand bytes and calls of the run-time library. The loop has no break, so
        // call ends as the last match, the outer call in f(f(1)).
        for (std::size_t at = 0; at + 3 <= code.size(); ++at) {
            // A CALL's displacement counts from the next instruction, at + 3. The routines lie in
            // front of the main program, so the sum passes 65536 and the cut to 16 bits brings it
            // back to a small offset.
            const auto target = static_cast<std::uint16_t>(base + at + 3 + wordAt(code, at + 1));
            if (code[at] == 0xE8 && std::count(routines.begin(), routines.end(), target) != 0) {
                call = at;
            }
        }
        // If no call was found, call is still code.size() and this fails, so the ranges below stay
        // inside the code.
        ASSERT_LE(call + 3 + c.after.size(), code.size()) << c.statement;
        const std::vector<std::uint8_t> after(
            code.begin() + static_cast<std::ptrdiff_t>(call + 3),
            code.begin() + static_cast<std::ptrdiff_t>(call + 3 + c.after.size()));
        EXPECT_EQ(after, c.after) << c.statement;
    }
    // f(f(1)): the inner result is pushed as the outer call's argument.
    const auto nested = mainCode(compile(program(declarations, "x := f(f(1))")));
    // mov ax,1; push ax; call takes bytes 0 to 6 from inner. At 7 the inner result is pushed, and
    // at 8 the outer call follows without a reload.
    const std::size_t inner = find(nested, {0xB8, 0x01, 0x00, 0x50, 0xE8});
    ASSERT_LT(inner + 8, nested.size());
    EXPECT_EQ(nested[inner + 7], 0x50);
    EXPECT_EQ(nested[inner + 8], 0xE8);
}
// --- Statements ------------------------------------------------------------------------------

TEST(Statements, AssignmentForms) {
    struct Case {
        const char* statement;
        Ops ops;
    };
    // For a string assignment the source is pushed first and the target second, then the run-time
    // routine is called: 11 for a string and 54 for a single character. A literal of one character
    // is a CHAR, so 'a' is pushed as a value, while '' is a string with an address in the constant
    // area, 270h for the first literal.
    const std::vector<Case> cases{
        {"x := 5", {op(PCode::PUSH_CONST, 5), op(PCode::STORE_GLOBAL, X)}},
        {"a[i] := x",
         {op(PCode::PUSH_GLOBAL, I), op(PCode::PUSH_GLOBAL, X), op(PCode::LOAD_BOUND, 20),
          op(PCode::STORE_GLOBAL_ELEMENT, A)}},
        {"c := s[0]",
         {op(PCode::PUSH_CONST, 0), op(PCode::LOAD_BOUND, 160), op(PCode::PUSH_GLOBAL_ELEMENT, S),
          op(PCode::STORE_GLOBAL, C)}},
        {"s[1] := c",
         {op(PCode::PUSH_CONST, 1), op(PCode::PUSH_GLOBAL, C), op(PCode::LOAD_BOUND, 160),
          op(PCode::STORE_GLOBAL_ELEMENT, S)}},
        {"s := t",
         {op(PCode::PUSH_CONST, T), op(PCode::PUSH_CONST, S), op(PCode::CALL_RUNTIME, 11)}},
        {"s := 'a'",
         {op(PCode::PUSH_CONST, 'a'), op(PCode::PUSH_CONST, S), op(PCode::CALL_RUNTIME, 54)}},
        {"s := c",
         {op(PCode::PUSH_GLOBAL, C), op(PCode::PUSH_CONST, S), op(PCode::CALL_RUNTIME, 54)}},
        {"s := ''",
         {op(PCode::PUSH_CONST, 0x270), op(PCode::PUSH_CONST, S), op(PCode::CALL_RUNTIME, 11)}},
        {"b := s = t",
         {op(PCode::PUSH_CONST, S), op(PCode::PUSH_CONST, T), op(PCode::CALL_RUNTIME, 17),
          op(PCode::STORE_GLOBAL, B)}},
    };
    for (const Case& c : cases) {
        // The line marker is the same in front of each case, so it is added here and left out of
        // the table.
        Ops expected{op(PCode::LINE)};
        expected.insert(expected.end(), c.ops.begin(), c.ops.end());
        const Ops actual = bodyOf(vars, c.statement);
        EXPECT_EQ(actual, expected) << c.statement << ": " << describe(actual);
    }
    struct Invalid {
        std::string statement;
        std::uint8_t code;
    };
    // 30 is the general code for a value that does not fit its target; a file, an array or a set
    // on one side gives it as well. Index errors have codes of their own: 57 when the variable
    // cannot be indexed, 65 for an index of a wrong type and 14 for the missing bracket.
    const std::vector<Invalid> invalid{
        {"x := c", 30},    {"x := a", 30},
        {"a := x", 30},    {"c := 'ab'", 30},
        {"x[1] := 2", 57}, {"a[s] := 1", 65},
        {"a[1 := 1", 14},  {"x := [1]", 30},
        {"f := 1", 30},    {"s := '" + std::string(81, 'q') + "'", 30}, // more than a STRING holds
    };
    for (const Invalid& c : invalid) {
        EXPECT_EQ(errorOf(vars, c.statement), c.code) << c.statement;
    }
    // A string constant declared in CONST is no assignment target.
    EXPECT_EQ(errorOf("CONST k = 'abc';", "k := 'xyz'"), 30);
    // An empty constant is refused like a longer one, even though the assignment would not change
    // its content.
    EXPECT_EQ(errorOf("CONST k = '';", "k := ''"), 30);
    // An 80-character literal fits.
    EXPECT_EQ(bodyOf(vars, "s := '" + std::string(80, 'q') + "'").back(),
              op(PCode::CALL_RUNTIME, 11));
}

TEST(Statements, WholeArrayAndFileAssignmentCopyTheirSize) {
    const Compiled compiled = compile(
        program("VAR v, w: ARRAY[1..4] OF INTEGER; f, g: TEXT;", "v := w; f := g; f := output"));
    ASSERT_TRUE(compiled.ok());
    const auto code = mainCode(compiled);
    // push w; push v; pop di; pop si; mov cx,10; push ds; pop es; cld; rep movsb
    EXPECT_NE(find(code, {0xB8, 0x0A, 0x40, 0x50, 0xB8, 0x00, 0x40, 0x50, 0x5F, 0x5E, 0xB9, 0x0A,
                          0x00, 0x1E, 0x07, 0xFC, 0xF3, 0xA4}),
              code.size());
    // The two file assignments copy a whole TEXT record, 72 bytes. The count fits in the low byte,
    // so the high byte is 0.
    EXPECT_NE(find(code, {0xB9, 72, 0x00, 0x1E, 0x07, 0xFC, 0xF3, 0xA4}), code.size());
    EXPECT_NE(find(code, {0xB8, 0x98, 0x01, 0x50}), code.size()); // OUTPUT's record as source
    // The arrays differ in their upper bound and thus in size. Copying the target's size would
    // read too little or too much, and the compiler refuses it with error 30.
    EXPECT_EQ(errorOf("VAR v: ARRAY[1..4] OF INTEGER; w: ARRAY[1..5] OF INTEGER;", "v := w"), 30);
}

TEST(Statements, CompoundAndEmptyStatementsHaveLineMarkers) {
    // BEGIN END gives two markers, one for the compound statement and one for the empty statement
    // inside it. In the same way two semicolons separate three empty statements.
    EXPECT_EQ(bodyOf("", "BEGIN END"), (Ops{op(PCode::LINE), op(PCode::LINE)}));
    EXPECT_EQ(bodyOf("", ";;"), (Ops{op(PCode::LINE), op(PCode::LINE), op(PCode::LINE)}));
}

TEST(Statements, IfElseJumpsLandOnTheirBranches) {
    // The operations show the order of the parts; the bytes further down show where the two jumps
    // land, since the traced jump operands are still 0 when forward targets are not yet known.
    const Compiled compiled = compile(program(vars, "IF b THEN x := 1 ELSE x := 2"));
    ASSERT_TRUE(compiled.ok());
    EXPECT_EQ(
        mainBody(compiled),
        (Ops{op(PCode::LINE), op(PCode::PUSH_GLOBAL, B), op(PCode::LABEL),
             op(PCode::JUMP_IF_FALSE, 0), op(PCode::LINE), op(PCode::PUSH_CONST, 1),
             op(PCode::STORE_GLOBAL, X), op(PCode::LABEL), op(PCode::JUMP, 0), op(PCode::LINE),
             op(PCode::PUSH_CONST, 2), op(PCode::STORE_GLOBAL, X), op(PCode::LABEL)}));
    const auto code = mainCode(compiled);
    // pop cx; jcxz +3; jmp. TRUE is 0, so jcxz hops over the 3-byte jump into the THEN branch, and
    // any other value takes the jump to ELSE.
    const std::size_t test = find(code, {0x59, 0xE3, 0x03, 0xE9});
    ASSERT_LT(test, code.size());
    // The jump's displacement is at test + 4 and counts from test + 6, the offset behind the jump.
    const std::size_t elseBranch = test + 6 + wordAt(code, test + 4);
    EXPECT_EQ(code.at(elseBranch), 0xC7);  // the else branch's line marker
    EXPECT_EQ(code.at(elseBranch + 4), 5); // ... of line 5
    // The THEN branch ends with its own 3-byte jump, directly in front of the ELSE branch. Without
    // it the program would run on into the second assignment.
    const std::size_t jump = elseBranch - 3;
    EXPECT_EQ(code.at(jump), 0xE9);
    EXPECT_EQ(jump + 3 + wordAt(code, jump + 1), code.size()); // past the else branch
    // Without ELSE the test jumps past the statement.
    const auto plain = mainCode(compile(program(vars, "IF b THEN x := 1")));
    const std::size_t plainTest = find(plain, {0x59, 0xE3, 0x03, 0xE9});
    // There is no jump at the end of the branch here, so the test's target is the end of the code
    // and nothing has to be skipped.
    EXPECT_EQ(plainTest + 6 + wordAt(plain, plainTest + 4), plain.size());
}

TEST(Statements, LoopsJumpBackToTheirTest) {
    Compiled compiled = compile(program(vars, "WHILE i < 3 DO i := i + 1"));
    ASSERT_TRUE(compiled.ok());
    auto code = mainCode(compiled);
    // The condition starts right after the statement's marker (9 bytes).
    const std::size_t back = code.size() - 3;
    EXPECT_EQ(code[back], 0xE9);
    EXPECT_EQ(static_cast<std::uint16_t>(back + 3 + wordAt(code, back + 1)), 9);
    const std::size_t exit = find(code, {0x59, 0xE3, 0x03, 0xE9});
    // The exit jump leaves behind the backward jump. One byte less and the loop would not end.
    EXPECT_EQ(exit + 6 + wordAt(code, exit + 4), code.size());

    compiled = compile(program(vars, "REPEAT i := i + 1 UNTIL i = 3"));
    ASSERT_TRUE(compiled.ok());
    code = mainCode(compiled);
    // A REPEAT ends with its test: pop cx, the 2-byte jcxz and the 3-byte jump, 6 bytes together.
    // The jump goes back to offset 9, behind the marker of the REPEAT itself and onto the marker
    // of its first inner statement; a TRUE condition hops over it and falls out at the end.
    const std::size_t until = code.size() - 6;
    EXPECT_EQ(code[until + 3], 0xE9);
    EXPECT_EQ(static_cast<std::uint16_t>(until + 6 + wordAt(code, until + 4)), 9);
}

TEST(Statements, ForLoopShape) {
    const Compiled compiled = compile(program(vars, "FOR i := 1 TO 3 DO x := i"));
    ASSERT_TRUE(compiled.ok());
    // The limit is pushed behind the LABEL, so it is computed again on each pass. The backward
    // jump's operand is the code offset of that LABEL: 37 bytes of prologue, 9 of line marker and
    // 6 for mov ax,1; mov [i],ax, together 52.
    EXPECT_EQ(mainBody(compiled),
              (Ops{op(PCode::LINE), op(PCode::PUSH_CONST, 1), op(PCode::STORE_GLOBAL, I),
                   op(PCode::LABEL), op(PCode::PUSH_CONST, 3), op(PCode::FOR_TEST_UP_GLOBAL, I),
                   op(PCode::LABEL), op(PCode::LINE), op(PCode::PUSH_GLOBAL, I),
                   op(PCode::STORE_GLOBAL, X), op(PCode::INC_GLOBAL, I),
                   op(PCode::JUMP, 37 + 9 + 6), op(PCode::LABEL)}));
    const auto code = mainCode(compiled);
    // The test (its pop cancelled by the limit's push) ends with the exit jump, which leaves
    // past the backward jump.
    const std::size_t test =
        find(code, {0xB8, 0x03, 0x00, 0x3B, 0x06, 0x00, 0x40, 0x7D, 0x03, 0xE9});
    ASSERT_LT(test, code.size());
    EXPECT_EQ(test + 12 + wordAt(code, test + 10), code.size());

    // Index 5 is the test: marker, start value, store, LABEL and limit come before it. It also
    // shows that a CHAR can count.
    EXPECT_EQ(bodyOf(vars, "FOR c := 'z' DOWNTO 'a' DO")[5], op(PCode::FOR_TEST_DOWN_GLOBAL, C));
    const Compiled local = compile("PROGRAM p;\nPROCEDURE q;\nVAR k: INTEGER;\nBEGIN\n"
                                   "FOR k := 5 DOWNTO 1 DO\nEND;\nBEGIN END.\n");
    const Ops routine = firstRoutine(local);
    // A loop over a local tests and counts in the frame slot at -2, not in a global address.
    EXPECT_NE(std::find(routine.begin(), routine.end(), op(PCode::FOR_TEST_DOWN_LOCAL, 0xFFFE)),
              routine.end());
    EXPECT_NE(std::find(routine.begin(), routine.end(), op(PCode::DEC_LOCAL, 0xFFFE)),
              routine.end());
    // Enumerations and value parameters are valid control variables, VAR parameters not.
    EXPECT_TRUE(compile("PROGRAM p;\nTYPE e = (r, g);\nVAR v: e;\nPROCEDURE q(n: INTEGER);\n"
                        "BEGIN FOR n := 1 TO 2 DO END;\nBEGIN\nFOR v := r TO g DO\nEND.\n")
                    .ok());
    EXPECT_EQ(compile("PROGRAM p;\nPROCEDURE q(VAR n: INTEGER);\nBEGIN FOR n := 1 TO 2 DO END;\n"
                      "BEGIN END.\n")
                  .result.errorCode,
              45);
    EXPECT_EQ(errorOf(vars, "FOR a := 1 TO 2 DO"), 45);
    // Start and limit must have the control variable's type. A wrong one gives 27 on either side,
    // while a control variable that is not allowed gives 45.
    EXPECT_EQ(errorOf(vars, "FOR i := 1 TO 'b' DO"), 27);
    EXPECT_EQ(errorOf(vars, "FOR i := a TO 2 DO"), 27);
}

TEST(Statements, CaseJumpTable) {
    const Compiled compiled = compile(program(vars, "CASE i OF 2: x := 1; 5: x := 2 END"));
    ASSERT_TRUE(compiled.ok());
    const Ops body = mainBody(compiled);
    // The table has one word for each value from 0 to the highest label. Labels 2 and 5 therefore
    // need six words, not two.
    EXPECT_EQ(std::count_if(body.begin(), body.end(),
                            [](const TracedOp& traced) { return traced.code == PCode::EMIT_WORD; }),
              6);
    const ImageParts parts = splitImage(compiled.result.image);
    const auto& code = parts.code;
    // The selector is popped into BX, pushed back and compared with the highest label. From here
    // on the offsets count in the whole code and not in mainCode(), because the table holds code
    // offsets.
    const std::size_t check = find(code, {0x5B, 0x53, 0x81, 0xFB});
    ASSERT_LT(check, code.size());
    EXPECT_EQ(wordAt(code, check + 4), 5);  // highest label
    EXPECT_EQ(wordAt(code, check + 10), 2); // lowest label
    const std::size_t jump = check + 20;
    EXPECT_EQ(code[jump], 0xE8);
    // The word at jump + 14 gives the code offset of the table, and noArm is the place values
    // without a label go to.
    const std::size_t table = wordAt(code, jump + 14);
    const std::size_t noArm = check + 14;
    // The gaps between the labels and the values below the lowest one are filled with the same
    // target, so no word of the table is left without a meaning.
    for (std::size_t v : {0u, 1u, 3u, 4u}) {
        EXPECT_EQ(wordAt(code, table + 2 * v), noArm) << v;
    }
    // Each arm starts with its statement's line marker.
    EXPECT_EQ(code.at(wordAt(code, table + 4)), 0xC7);
    EXPECT_EQ(code.at(wordAt(code, table + 10)), 0xC7);
    EXPECT_LT(wordAt(code, table + 4), wordAt(code, table + 10));
    // The common exit jump, right after CASE_JUMP, leaves past the table.
    EXPECT_EQ(code.at(jump + 18), 0xE9);
    // The exit jump at jump + 18 ends at jump + 21. Its target is table + 12, the first byte
    // behind the six words; a smaller one would run table data as code.
    EXPECT_EQ(jump + 21 + wordAt(code, jump + 19), table + 12);

    // Lists, ranges, enumerations, characters and an empty arm.
    EXPECT_TRUE(compile(program(vars, "CASE i OF 1..3, 7: x := 1; 9: ; END")).ok());
    EXPECT_TRUE(compile(program(vars, "CASE c OF 'a'..'z': x := 1 END")).ok());
    EXPECT_TRUE(compile(program("TYPE e = (r, g); VAR v: e; x: INTEGER;",
                                "CASE v OF r: x := 1; g: x := 2; END"))
                    .ok());
    // 36 is a label that an earlier range already contains, 35 a negative label. Arrays and
    // BOOLEANs are refused as selectors with 33, and a missing colon is 16.
    EXPECT_EQ(errorOf(vars, "CASE i OF 1..3: x := 1; 2: x := 2 END"), 36);
    EXPECT_EQ(errorOf(vars, "CASE i OF -1: x := 1 END"), 35);
    EXPECT_EQ(errorOf(vars, "CASE a OF 1: x := 1 END"), 33);
    EXPECT_EQ(errorOf(vars, "CASE b OF TRUE: x := 1 END"), 33);
    EXPECT_EQ(errorOf(vars, "CASE i OF 1 x := 1 END"), 16);
}

// --- Expressions -----------------------------------------------------------------------------

TEST(Expressions, OperatorsAndTheirOperations) {
    struct Case {
        const char* expression; // assigned to x (INTEGER) or b (BOOLEAN)
        Ops ops;
    };
    // TRUE is 0 and FALSE is FFFFh. For BOOLEANs the bit operations are therefore exchanged: b AND
    // d is 0 only when both are 0, which is the machine's OR, and b OR d is its AND. INTEGERs use
    // the operation they name.
    const std::vector<Case> cases{
        {"x := i + j", {op(PCode::PUSH_GLOBAL, I), op(PCode::PUSH_GLOBAL, J), op(PCode::ADD)}},
        {"x := -i * j",
         {op(PCode::PUSH_GLOBAL, I), op(PCode::PUSH_GLOBAL, J), op(PCode::MULTIPLY),
          op(PCode::NEGATE)}},
        {"x := i / j MOD 2",
         {op(PCode::PUSH_GLOBAL, I), op(PCode::PUSH_GLOBAL, J), op(PCode::DIVIDE),
          op(PCode::PUSH_CONST, 2), op(PCode::MODULO)}},
        {"x := i - j", {op(PCode::PUSH_GLOBAL, I), op(PCode::PUSH_GLOBAL, J), op(PCode::SUBTRACT)}},
        {"x := i AND j", {op(PCode::PUSH_GLOBAL, I), op(PCode::PUSH_GLOBAL, J), op(PCode::AND)}},
        {"x := i OR j", {op(PCode::PUSH_GLOBAL, I), op(PCode::PUSH_GLOBAL, J), op(PCode::OR)}},
        {"b := b AND d", {op(PCode::PUSH_GLOBAL, B), op(PCode::PUSH_GLOBAL, D), op(PCode::OR)}},
        {"b := b OR d", {op(PCode::PUSH_GLOBAL, B), op(PCode::PUSH_GLOBAL, D), op(PCode::AND)}},
        {"b := NOT b", {op(PCode::PUSH_GLOBAL, B), op(PCode::NOT)}},
        {"x := NOT 0", {op(PCode::PUSH_CONST, 0), op(PCode::NOT)}},
        {"x := ORD(FALSE)", {op(PCode::PUSH_CONST, 0xFFFF)}},
        {"x := ORD c", {op(PCode::PUSH_GLOBAL, C)}},
        {"c := CHR(300)", {op(PCode::PUSH_CONST, 300), op(PCode::PUSH_CONST, 255), op(PCode::AND)}},
        {"x := SUCC(PRED(i))", {op(PCode::PUSH_GLOBAL, I), op(PCode::PRED), op(PCode::SUCC)}},
        {"b := i < j",
         {op(PCode::PUSH_GLOBAL, I), op(PCode::PUSH_GLOBAL, J), op(PCode::CALL_RUNTIME, 4)}},
        {"b := i = j",
         {op(PCode::PUSH_GLOBAL, I), op(PCode::PUSH_GLOBAL, J), op(PCode::CALL_RUNTIME, 9)}},
        {"b := c <> 'a'",
         {op(PCode::PUSH_GLOBAL, C), op(PCode::PUSH_CONST, 'a'), op(PCode::CALL_RUNTIME, 32)}},
        {"b := i > j",
         {op(PCode::PUSH_GLOBAL, I), op(PCode::PUSH_GLOBAL, J), op(PCode::CALL_RUNTIME, 33)}},
        {"b := i >= j",
         {op(PCode::PUSH_GLOBAL, I), op(PCode::PUSH_GLOBAL, J), op(PCode::CALL_RUNTIME, 3)}},
        {"b := b <= d",
         {op(PCode::PUSH_GLOBAL, B), op(PCode::PUSH_GLOBAL, D), op(PCode::CALL_RUNTIME, 5)}},
        {"b := (s) <> t",
         {op(PCode::PUSH_CONST, S), op(PCode::PUSH_CONST, T), op(PCode::CALL_RUNTIME, 18)}},
        {"b := s > 'ab'",
         {op(PCode::PUSH_CONST, S), op(PCode::PUSH_CONST, 0x270), op(PCode::CALL_RUNTIME, 19)}},
        {"b := s >= t",
         {op(PCode::PUSH_CONST, S), op(PCode::PUSH_CONST, T), op(PCode::CALL_RUNTIME, 20)}},
        {"b := s < t",
         {op(PCode::PUSH_CONST, S), op(PCode::PUSH_CONST, T), op(PCode::CALL_RUNTIME, 21)}},
        {"b := s <= t",
         {op(PCode::PUSH_CONST, S), op(PCode::PUSH_CONST, T), op(PCode::CALL_RUNTIME, 22)}},
        // Empty strings are 2 bytes long like scalars, and still compared as strings.
        {"b := '' = ''",
         {op(PCode::PUSH_CONST, 0x270), op(PCode::PUSH_CONST, 0x272), op(PCode::CALL_RUNTIME, 17)}},
        {"x := a[i]",
         {op(PCode::PUSH_GLOBAL, I), op(PCode::LOAD_BOUND, 20), op(PCode::PUSH_GLOBAL_ELEMENT, A)}},
    };
    for (const Case& c : cases) {
        Ops actual = bodyOf(vars, c.expression);
        // The trimming below needs a first and a last operation. An empty list would make the two
        // iterators cross.
        ASSERT_GE(actual.size(), 2u) << c.expression;
        // Drop the line marker and the store.
        actual = Ops(actual.begin() + 1, actual.end() - 1);
        EXPECT_EQ(actual, c.ops) << c.expression << ": " << describe(actual);
    }
}

TEST(Expressions, TwoGlobalsAddedWithTheDeferredPush) {
    const Compiled compiled = compile(program(vars, "x := i + j"));
    const auto code = mainCode(compiled);
    // mov ax,[i]; push ax; mov ax,[j]; pop cx; add ax,cx; mov [x],ax
    const std::vector<std::uint8_t> expected{0xA1, 0x00, 0x40, 0x50, 0xA1, 0x02, 0x40,
                                             0x59, 0x03, 0xC1, 0xA3, 0x04, 0x40};
    // The line marker in front is 9 bytes. The length is checked first, so std::equal does not
    // read past the end and no extra instruction goes unnoticed.
    ASSERT_EQ(code.size(), 9 + expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), code.begin() + 9));
}

TEST(Expressions, SetConstructors) {
    Compiled compiled = compile(program(vars, "b := 5 IN [1, 3..7]"));
    ASSERT_TRUE(compiled.ok());
    // Three values go to the run-time routine: the number to look for, the index of the set's last
    // byte and the set's address. A set whose highest member is 7 has one byte, so the index is 0.
    EXPECT_EQ(mainBody(compiled), (Ops{op(PCode::LINE), op(PCode::PUSH_CONST, 5),
                                       op(PCode::PUSH_CONST, 0), op(PCode::PUSH_CONST, 0x270),
                                       op(PCode::CALL_RUNTIME, 53), op(PCode::STORE_GLOBAL, B)}));
    ImageParts parts = splitImage(compiled.result.image);
    EXPECT_EQ(parts.constSize, 0x171);
    // Member m is in byte m / 8, and the bits count from the top: 1 is 40h and 3 to 7 are 1Fh,
    // together 5Fh.
    EXPECT_EQ(parts.constArea.at(0x170), 0x5F); // members 1, 3, 4, 5, 6, 7
    // A member listed twice gives the same set; the highest byte decides the length.
    EXPECT_EQ(
        splitImage(compile(program(vars, "b := 1 IN [1, 1]")).result.image).constArea.at(0x170),
        0x40);
    compiled = compile(program(vars, "b := i IN [97..99, 200]"));
    ASSERT_TRUE(compiled.ok());
    parts = splitImage(compiled.result.image);
    // The highest member decides the length: 200 / 8 = 25, so the set has bytes 0 to 25. The bytes
    // between the two ranges are stored too.
    EXPECT_EQ(parts.constSize, 0x170 + 26);
    EXPECT_EQ(parts.constArea.at(0x170 + 12), 0x70); // 'a' = 97: byte 12, bits 6, 5, 4
    EXPECT_EQ(parts.constArea.at(0x170 + 25), 0x80); // 200: byte 25, bit 7
    // Operation 2 is the index of the last byte, 25, and not the length 26.
    EXPECT_EQ(mainBody(compiled)[2], op(PCode::PUSH_CONST, 25));
    // A string literal right behind the set is stored behind it, not over it.
    compiled = compile(program(vars, "IF c IN ['a'] THEN WRITE('xy')"));
    ASSERT_TRUE(compiled.ok());
    parts = splitImage(compiled.result.image);
    EXPECT_EQ(parts.constArea.at(0x170 + 12), 0x40);
    // The set for 'a' ends with byte 97 / 8 = 12, so it has 13 bytes. The next byte is the low
    // byte of the length of 'xy', which is 2.
    EXPECT_EQ(parts.constArea.at(0x170 + 13), 2);

    struct Invalid {
        const char* expression;
        std::uint8_t code;
    };
    // An empty set, a set without IN and operands of different types give 25, but a set used
    // directly as a condition gives 26. Mixed member types are 6, a negative member 3, a wrong
    // separator 2, and a variable as a member 10, since sets are built at compile time.
    for (const Invalid& invalid : {Invalid{"b := i IN []", 25}, Invalid{"b := 'a' IN [1, 2]", 25},
                                   Invalid{"b := b IN [TRUE]", 25}, Invalid{"b := i IN j", 25},
                                   Invalid{"b := i IN [1, 'a']", 6}, Invalid{"b := i IN [-1]", 3},
                                   Invalid{"b := i IN [1; 2]", 2}, Invalid{"b := [1] = [1]", 25},
                                   Invalid{"IF [TRUE] THEN", 26}, Invalid{"b := i IN [x]", 10}}) {
        EXPECT_EQ(errorOf(vars, invalid.expression), invalid.code) << invalid.expression;
    }
}

TEST(Expressions, TypeRules) {
    struct Invalid {
        const char* statement;
        std::uint8_t code;
    };
    // The code follows the operator and not the operand: multiplication and the leading minus give
    // 24, the other arithmetic, logic and comparison operators 25, a condition that is no BOOLEAN
    // 26, and the ordinal functions 65.
    for (const Invalid& invalid : {
             Invalid{"x := i * b", 24},
             Invalid{"x := b / i", 25},
             Invalid{"x := i MOD c", 25},
             Invalid{"b := b AND i", 25},
             Invalid{"x := i + b", 25},
             Invalid{"b := b OR 1", 25},
             Invalid{"x := -c", 24},
             Invalid{"b := NOT s", 22},
             Invalid{"x := ORD a", 65},
             Invalid{"c := CHR s", 65},
             Invalid{"x := SUCC(a)", 65},
             Invalid{"b := i = c", 25},
             Invalid{"b := s = c", 25},
             Invalid{"x := (i", 19},
             Invalid{"x := a[1", 56},
             Invalid{"x := a[s]", 65},
             Invalid{"x := s[1]", 30},
             Invalid{"x := integer", 11},
             // An array stands for its address: no arithmetic, comparison or condition on it.
             Invalid{"x := a + 1", 25},
             Invalid{"x := a * 2", 24},
             Invalid{"b := a = a", 25},
             Invalid{"x := -a", 24},
             Invalid{"IF a THEN", 26},
             Invalid{"WHILE f DO", 26},
         }) {
        EXPECT_EQ(errorOf(vars, invalid.statement), invalid.code) << invalid.statement;
    }
    // A name that stands for a type is no value, error 11, both for a declared type and for the
    // predefined one above.
    EXPECT_EQ(errorOf("TYPE t = INTEGER; VAR x: INTEGER;", "x := t"), 11);
    // An enumeration value has to go through ORD to become an INTEGER. The accepted program below
    // does that and also compares two values of one enumeration.
    EXPECT_EQ(errorOf("TYPE e = (r, g); VAR x: INTEGER;", "x := r"), 30);
    EXPECT_TRUE(compile(program("TYPE e = (r, g); VAR x: INTEGER; v: e;",
                                "x := ORD(g); v := SUCC(r); IF v > r THEN x := 0"))
                    .ok());
}

TEST(Expressions, EnumerationsAreNumberedInOrder) {
    const Compiled compiled = compile(
        program("TYPE color = (red green blue); size = (small, big);\nVAR c: color; z: size;",
                "c := blue; z := big"));
    ASSERT_TRUE(compiled.ok());
    EXPECT_EQ(mainBody(compiled),
              (Ops{op(PCode::LINE), op(PCode::PUSH_CONST, 2), op(PCode::STORE_GLOBAL, 0x4000),
                   op(PCode::LINE), op(PCode::PUSH_CONST, 1), op(PCode::STORE_GLOBAL, 0x4002)}));
    const auto table = splitImage(compiled.result.image).varTable;
    // Each enumeration type gets a kind of its own, 8 for the first and 9 for the second. That is
    // how c := big is refused although both values are small numbers.
    EXPECT_EQ(table[0].kindByte, 8);
    EXPECT_EQ(table[1].kindByte, 9);
    EXPECT_EQ(errorOf("TYPE color = (red, green); size = (small, big);\nVAR c: color;", "c := big"),
              30);
}

// --- Standard procedures and functions ----------------------------------------------------------

TEST(StandardRoutines, WriteForms) {
    struct Case {
        const char* statement;
        Ops ops;
    };
    // WRITELN calls routine 31 with the file when its items are done. The final routine 0 is
    // called once for the whole statement and not after each item, so it is kept apart.
    const Ops lineEnd{op(PCode::PUSH_ADDRESS, outputAddress), op(PCode::CALL_RUNTIME, 31)};
    const Ops flush{op(PCode::CALL_RUNTIME, 0)};
    auto join = [](std::initializer_list<Ops> parts) {
        Ops all;
        for (const Ops& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    // An item is pushed as value, file and width, then the routine for its type is called: 10 for
    // INTEGER, 7 for STRING, 8 for BOOLEAN and 6 for CHAR. Without a given width it is 10 for an
    // INTEGER, 1 for a STRING and 5 for a BOOLEAN. The file is pushed again for each item. A TEXT
    // variable in first place chooses the file and prints nothing itself.
    const std::vector<Case> cases{
        {"WRITELN", join({lineEnd, flush})},
        {"WRITELN()", join({lineEnd, flush})},
        {"WRITELN(f)",
         {op(PCode::PUSH_ADDRESS, F), op(PCode::CALL_RUNTIME, 31), op(PCode::CALL_RUNTIME, 0)}},
        {"WRITE(x:5)",
         {op(PCode::PUSH_GLOBAL, X), op(PCode::PUSH_ADDRESS, outputAddress),
          op(PCode::PUSH_CONST, 5), op(PCode::CALL_RUNTIME, 10), op(PCode::CALL_RUNTIME, 0)}},
        {"WRITE(x)",
         {op(PCode::PUSH_GLOBAL, X), op(PCode::PUSH_ADDRESS, outputAddress),
          op(PCode::PUSH_CONST, 10), op(PCode::CALL_RUNTIME, 10), op(PCode::CALL_RUNTIME, 0)}},
        {"WRITE('ab')",
         {op(PCode::PUSH_CONST, 0x270), op(PCode::PUSH_ADDRESS, outputAddress),
          op(PCode::PUSH_CONST, 1), op(PCode::CALL_RUNTIME, 7), op(PCode::CALL_RUNTIME, 0)}},
        {"WRITE(TRUE)",
         {op(PCode::PUSH_CONST, 0), op(PCode::PUSH_ADDRESS, outputAddress),
          op(PCode::PUSH_CONST, 5), op(PCode::CALL_RUNTIME, 8), op(PCode::CALL_RUNTIME, 0)}},
        {"WRITE(f, c:i)",
         {op(PCode::PUSH_GLOBAL, C), op(PCode::PUSH_ADDRESS, F), op(PCode::PUSH_GLOBAL, I),
          op(PCode::CALL_RUNTIME, 6), op(PCode::CALL_RUNTIME, 0)}},
        {"WRITE(0-5)",
         {op(PCode::PUSH_CONST, 0), op(PCode::PUSH_CONST, 5), op(PCode::SUBTRACT),
          op(PCode::PUSH_ADDRESS, outputAddress), op(PCode::PUSH_CONST, 10),
          op(PCode::CALL_RUNTIME, 10), op(PCode::CALL_RUNTIME, 0)}},
        // An INTEGER first is an item, not a file.
        {"WRITE(i, j)",
         {op(PCode::PUSH_GLOBAL, I), op(PCode::PUSH_ADDRESS, outputAddress),
          op(PCode::PUSH_CONST, 10), op(PCode::CALL_RUNTIME, 10), op(PCode::PUSH_GLOBAL, J),
          op(PCode::PUSH_ADDRESS, outputAddress), op(PCode::PUSH_CONST, 10),
          op(PCode::CALL_RUNTIME, 10), op(PCode::CALL_RUNTIME, 0)}},
        {"WRITELN(prn, s)",
         {op(PCode::PUSH_CONST, S), op(PCode::PUSH_ADDRESS, 0x228), op(PCode::PUSH_CONST, 1),
          op(PCode::CALL_RUNTIME, 7), op(PCode::PUSH_ADDRESS, 0x228), op(PCode::CALL_RUNTIME, 31),
          op(PCode::CALL_RUNTIME, 0)}},
    };
    for (const Case& c : cases) {
        Ops expected{op(PCode::LINE)};
        expected.insert(expected.end(), c.ops.begin(), c.ops.end());
        const Ops actual = bodyOf(vars, c.statement);
        EXPECT_EQ(actual, expected) << c.statement << ": " << describe(actual);
    }
    // Only a TEXT variable is a file; a type name of TEXT is no file to write to.
    EXPECT_EQ(errorOf("TYPE tf = TEXT;", "WRITE(tf, 1)"), 11);
    struct Invalid {
        const char* statement;
        std::uint8_t code;
    };
    // Without an item WRITE gives 68, even if a file is named, whereas WRITELN accepts both forms.
    // An item may not start with a minus sign: -5 gives 76, while 0-5 in the table above compiles.
    for (const Invalid& invalid :
         {Invalid{"WRITE", 68}, Invalid{"WRITE()", 68}, Invalid{"WRITE(f)", 68},
          Invalid{"WRITE(-5)", 76}, Invalid{"WRITE(x,)", 11}, Invalid{"WRITE([1])", 76},
          Invalid{"WRITE(f, f)", 31}, Invalid{"WRITE(a)", 31}, Invalid{"WRITE(x:c)", 24},
          Invalid{"WRITE(x", 19}}) {
        EXPECT_EQ(errorOf(vars, invalid.statement), invalid.code) << invalid.statement;
    }
}

TEST(StandardRoutines, ReadForms) {
    // The hooks 1000 and 1001 enclose the whole statement, not the single item, so they are added
    // around each case and left out of the table.
    const Ops start{op(PCode::LINE), op(PCode::PROC_HOOK, 1000)};
    struct Case {
        const char* statement;
        Ops ops;
    };
    // Each item pushes the file and the target's address and calls the routine for its type. A
    // STRING also passes 162, its size in bytes. READLN calls routine 16 with the file once more
    // when the items are read.
    const std::vector<Case> cases{
        {"READ(i)",
         {op(PCode::PUSH_ADDRESS, inputAddress), op(PCode::PUSH_ADDRESS, I),
          op(PCode::CALL_RUNTIME, 14)}},
        {"READ(c, s)",
         {op(PCode::PUSH_ADDRESS, inputAddress), op(PCode::PUSH_ADDRESS, C),
          op(PCode::CALL_RUNTIME, 12), op(PCode::PUSH_ADDRESS, inputAddress),
          op(PCode::PUSH_ADDRESS, S), op(PCode::PUSH_CONST, 162), op(PCode::CALL_RUNTIME, 13)}},
        {"READLN", {op(PCode::PUSH_ADDRESS, inputAddress), op(PCode::CALL_RUNTIME, 16)}},
        {"READLN(f, i)",
         {op(PCode::PUSH_ADDRESS, F), op(PCode::PUSH_ADDRESS, I), op(PCode::CALL_RUNTIME, 14),
          op(PCode::PUSH_ADDRESS, F), op(PCode::CALL_RUNTIME, 16)}},
    };
    for (const Case& c : cases) {
        Ops expected = start;
        expected.insert(expected.end(), c.ops.begin(), c.ops.end());
        expected.push_back(op(PCode::PROC_HOOK, 1001));
        const Ops actual = bodyOf(vars, c.statement);
        EXPECT_EQ(actual, expected) << c.statement << ": " << describe(actual);
    }
    struct Invalid {
        const char* statement;
        std::uint8_t code;
    };
    // READ needs an item where READLN does not. Array elements are no valid targets: a[1] is
    // refused for its type with 31, while s[1] fails at the bracket with 19. A BOOLEAN can be
    // written but not read.
    for (const Invalid& invalid :
         {Invalid{"READ", 68}, Invalid{"READ()", 68}, Invalid{"READ(a[1])", 31},
          Invalid{"READ(a)", 31}, Invalid{"READ(b)", 31}, Invalid{"READ(TRUE)", 31},
          Invalid{"READ(s[1])", 19}, Invalid{"READ(f, 'x')", 13}}) {
        EXPECT_EQ(errorOf(vars, invalid.statement), invalid.code) << invalid.statement;
    }
    // Parameters: a VAR INTEGER passes the address its slot holds.
    const Compiled compiled = compile("PROGRAM p;\nPROCEDURE q(VAR n: INTEGER; m: INTEGER);\n"
                                      "BEGIN READ(n, m) END;\nBEGIN END.\n");
    ASSERT_TRUE(compiled.ok());
    const Ops routine = firstRoutine(compiled);
    // m is the last parameter, at +4, and n is at +6. The slot of n already holds an address and
    // is loaded as it is, while for m the address of the slot is taken. Indexes 6 and 9 are the
    // targets, each right behind its file.
    EXPECT_EQ(routine[6], op(PCode::PUSH_LOCAL, 6)) << describe(routine);
    EXPECT_EQ(routine[9], op(PCode::PUSH_LOCAL_ADDRESS, 4)) << describe(routine);
}

TEST(StandardRoutines, CallsOfPredefinedRoutines) {
    struct Case {
        const char* statement;
        Ops ops;
    };
    // Arguments are pushed in source order as for declared routines, but a STRING is passed by its
    // address without a copy on the stack. EOF without a list uses INPUT. A function leaves its
    // result in AX for the store that follows, and routines without parameters are called with
    // nothing pushed.
    const std::vector<Case> cases{
        {"b := EOF",
         {op(PCode::PUSH_ADDRESS, inputAddress), op(PCode::CALL, routineTarget(27)),
          op(PCode::STORE_GLOBAL, B)}},
        {"b := EOLN(f)",
         {op(PCode::PUSH_CONST, F), op(PCode::CALL, routineTarget(28)),
          op(PCode::STORE_GLOBAL, B)}},
        {"x := LENGTH('abc')",
         {op(PCode::PUSH_CONST, 0x270), op(PCode::CALL, routineTarget(38)),
          op(PCode::STORE_GLOBAL, X)}},
        {"x := POS(t, s)",
         {op(PCode::PUSH_CONST, T), op(PCode::PUSH_CONST, S), op(PCode::CALL, routineTarget(39)),
          op(PCode::STORE_GLOBAL, X)}},
        {"COPY(s, t, 1, i)",
         {op(PCode::PUSH_CONST, S), op(PCode::PUSH_CONST, T), op(PCode::PUSH_CONST, 1),
          op(PCode::PUSH_GLOBAL, I), op(PCode::CALL, routineTarget(49))}},
        {"ASSIGN(f, 'A.TXT')",
         {op(PCode::PUSH_CONST, F), op(PCode::PUSH_CONST, 0x270),
          op(PCode::CALL, routineTarget(24))}},
        {"RESET(input)", {op(PCode::PUSH_CONST, inputAddress), op(PCode::CALL, routineTarget(25))}},
        {"BORDER(1)", {op(PCode::PUSH_CONST, 1), op(PCode::CALL, routineTarget(42))}},
        {"CLS", {op(PCode::CALL, routineTarget(46))}},
        {"c := INKEY", {op(PCode::CALL, routineTarget(37)), op(PCode::STORE_GLOBAL, C)}},
        {"DRAW(1, 2, 3, 4, 5)",
         {op(PCode::PUSH_CONST, 1), op(PCode::PUSH_CONST, 2), op(PCode::PUSH_CONST, 3),
          op(PCode::PUSH_CONST, 4), op(PCode::PUSH_CONST, 5), op(PCode::CALL, routineTarget(34))}},
        {"INSERT(s, 2, 'xy')",
         {op(PCode::PUSH_CONST, S), op(PCode::PUSH_CONST, 2), op(PCode::PUSH_CONST, 0x270),
          op(PCode::CALL, routineTarget(51))}},
    };
    for (const Case& c : cases) {
        Ops expected{op(PCode::LINE)};
        expected.insert(expected.end(), c.ops.begin(), c.ops.end());
        const Ops actual = bodyOf(vars, c.statement);
        EXPECT_EQ(actual, expected) << c.statement << ": " << describe(actual);
    }
    struct Invalid {
        std::string statement;
        std::uint8_t code;
    };
    // As for declared routines, 63 is one argument too few and 64 one too many or of a wrong type.
    // A literal of one character is a CHAR, so LENGTH('a') is refused while LENGTH('abc') above
    // compiles. Targets such as the first argument of CONCAT have to be variables.
    for (const Invalid& invalid : std::vector<Invalid>{{"CURSOR(1)", 63},
                                                       {"CURSOR 1, 2", 17},
                                                       {"CLS(1)", 64},
                                                       {"b := EOF()", 64},
                                                       {"x := LENGTH(k)", 64},
                                                       {"x := LENGTH('a')", 64},
                                                       {"CONCAT(s, 'x')", 64},
                                                       {"CONCAT(s, c)", 64},
                                                       {"CONCAT('ab', s)", 64},
                                                       {"RESET(s)", 64},
                                                       {"x := LENGTH('ab'[1])", 57},
                                                       {"x := ODD(c)", 64},
                                                       {"b := KEYPRESSED(1)", 64},
                                                       {"x := cls", 11},
                                                       {"DELETE(s[1], 1, 1)", 64}}) {
        // The constant k is added here so that LENGTH(k) fails for the kind of its argument and
        // not for an unknown name, which would give 9.
        EXPECT_EQ(errorOf(vars + "\nCONST k = 'abc';", invalid.statement), invalid.code)
            << invalid.statement;
    }
}

} // namespace
} // namespace marlune::compiler::test
