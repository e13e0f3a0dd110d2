// Instruction records: start state -> code -> expected state, grouped by instruction family.
// Only the flags named in a record are checked, so undefined flags are never asserted.
#include "CpuFixture.h"

#include <ostream>

namespace marlune::pc::test {
namespace {

// Runs short machine-code sequences on a new processor and compares the result with a written
// expectation. Each record passes through one parameterised test: its code is placed in memory,
// the start string is applied, the processor runs to a HLT, and the expected string is checked.
// The tables feed that test through one suite per instruction family, so adding a case means
// adding a row. Records share no processor state, and what a row leaves out of its start string
// keeps the value the fixture gave it.
struct InstructionCase {
    const char *name;
    // Placed at 1000:0100, which the absolute targets in the jump and call records rely on.
    std::vector<std::uint8_t> code; // HLT is appended
    // Values are hexadecimal, so cl=11 is a count of 17. Plain brackets mean a word in DS; the
    // prefixes e and s select ES and SS, and b makes it a byte, as in eb[0300]. Unnamed state
    // matters too: rows count on SP 0100, DS 2000, ES 2800, AX zero and clear flags.
    std::string start;
    // Same notation as start. State not named here goes unchecked, so a side effect that matters
    // has to be written out, as in "cmp leaves operand".
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the record's name in failures
// instead of its raw bytes; it must stay in the namespace of InstructionCase.
std::ostream &operator<<(std::ostream &out, const InstructionCase &c) { return out << c.name; }

class InstructionRecords : public ::testing::TestWithParam<InstructionCase> {};

TEST_P(InstructionRecords, ReachExpectedState) {
    const InstructionCase &record = GetParam();
    Cpu cpu;
    // The parameter is const and shared, so the HLT is added to a copy.
    std::vector<std::uint8_t> code = record.code;
    code.push_back(0xF4);
    prepare(cpu, code);
    // Applied after prepare so that a record's own values, such as sp=0001, win over the defaults.
    applyState(cpu, record.start, StateUse::set);
    // An assertion rather than an expectation, because the final state means nothing if the code
    // never halted. The limit must leave room for "loop from zero", which executes 131,072
    // instructions before its HLT.
    ASSERT_EQ(cpu.run(1000000), StopReason::halted) << "IP " << std::hex << cpu.ip();
    applyState(cpu, record.expected, StateUse::expect);
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique within a suite. Two records that differ only in punctuation would collide: "ff /6"
// becomes "ff__6".
std::string caseName(const ::testing::TestParamInfo<InstructionCase> &info) {
    std::string name;
    // The cast matters because isalnum is undefined for negative char values.
    for (const char *p = info.param.name; *p != 0; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// Many rows sit on a boundary. In "idiv byte" 0064 is 100 and F9 is -7, giving quotient -14 (F2)
// and remainder 2. In "aaa adds to al alone" FB plus 6 wraps to 01 and that carry is not passed
// on, so AH rises only by one. "sbb borrow through whole word" takes FFFF and the carry from 0,
// which returns to 0 with the borrow still set. INC and DEC rows preset or check CF because those
// instructions must leave it alone.
const InstructionCase arithmeticCases[] = {
    {"add byte carry and zero", {0x00, 0xD8}, "al=FF bl=01", "al=00 cf=1 zf=1 af=1 sf=0 of=0 pf=1"},
    {"add word signed overflow", {0x05, 0x01, 0x00}, "ax=7FFF", "ax=8000 of=1 sf=1 cf=0 zf=0 af=1 pf=1"},
    {"adc carry in", {0x15, 0x00, 0x00}, "ax=FFFF cf=1", "ax=0000 cf=1 zf=1 of=0 af=1"},
    {"adc byte carry in overflow", {0x12, 0xC3}, "al=7F bl=00 cf=1", "al=80 of=1 sf=1 af=1 cf=0"},
    {"sbb borrow through whole word", {0x1D, 0xFF, 0xFF}, "ax=0000 cf=1", "ax=0000 cf=1 zf=1 of=0 af=1"},
    {"sub byte signed overflow", {0x2C, 0x01}, "al=80", "al=7F of=1 cf=0 sf=0 af=1 pf=0"},
    {"cmp leaves operand", {0x3C, 0x05}, "al=03", "al=03 cf=1 sf=1 zf=0 of=0 af=1 pf=0"},
    {"and clears carry and overflow", {0x24, 0x0F}, "al=F3 cf=1 of=1", "al=03 cf=0 of=0 zf=0 sf=0 pf=1"},
    {"or sets sign", {0x0C, 0x80}, "al=01", "al=81 sf=1 pf=1 cf=0"},
    {"xor self is zero", {0x31, 0xC0}, "ax=1234 cf=1", "ax=0000 zf=1 pf=1 cf=0 of=0"},
    {"add to memory", {0x01, 0x1E, 0x00, 0x02}, "[0200]=1000 bx=0234", "[0200]=1234"},
    {"es override on memory operand", {0x26, 0x01, 0x1E, 0x00, 0x02}, "e[0200]=1000 [0200]=5555 bx=0001",
     "e[0200]=1001 [0200]=5555"},
    {"bp addressing uses ss", {0x8B, 0x46, 0x02}, "bp=0010 s[0012]=ABCD [0012]=1111", "ax=ABCD"},
    {"83 sign-extends its immediate", {0x83, 0xC0, 0xFF}, "ax=0005", "ax=0004 cf=1"},
    {"82 is 80 again", {0x82, 0xC3, 0x01}, "bl=FF", "bl=00 cf=1 zf=1"},
    {"test writes nothing", {0x85, 0xD8}, "ax=00F0 bx=0F00", "ax=00F0 zf=1 cf=0"},
    {"cmp memory byte immediate", {0x80, 0x3E, 0x00, 0x02, 0x10}, "b[0200]=10", "zf=1 b[0200]=10"},
    {"inc keeps carry", {0x40}, "ax=7FFF cf=1", "ax=8000 of=1 cf=1 sf=1 af=1"},
    {"dec keeps carry clear", {0x4B}, "bx=0000", "bx=FFFF cf=0 sf=1 af=1 of=0"},
    {"inc byte register", {0xFE, 0xC0}, "al=FF", "al=00 zf=1 cf=0 af=1"},
    {"dec byte memory overflow", {0xFE, 0x0E, 0x00, 0x02}, "b[0200]=80", "b[0200]=7F of=1"},
    {"inc word memory", {0xFF, 0x06, 0x00, 0x02}, "[0200]=FFFF cf=1", "[0200]=0000 zf=1 cf=1"},
    {"neg zero clears carry", {0xF6, 0xD8}, "al=00 cf=1", "al=00 cf=0 zf=1"},
    {"neg most negative overflows", {0xF7, 0xDB}, "bx=8000", "bx=8000 of=1 cf=1"},
    {"not leaves flags", {0xF6, 0xD0}, "al=0F cf=1 zf=1", "al=F0 cf=1 zf=1"},
    {"test immediate", {0xF6, 0xC3, 0x80}, "bl=80", "sf=1 zf=0"},
    {"mul byte", {0xF6, 0xE3}, "al=80 bl=02", "ax=0100 cf=1 of=1"},
    {"mul byte fits", {0xF6, 0xE3}, "al=10 bl=02", "ax=0020 cf=0 of=0"},
    {"mul word", {0xF7, 0xE3}, "ax=FFFF bx=FFFF", "ax=0001 dx=FFFE cf=1 of=1"},
    {"imul byte", {0xF6, 0xEB}, "al=FF bl=80", "ax=0080 cf=1 of=1"},
    {"imul word fits", {0xF7, 0xEB}, "ax=FFFE bx=0003", "ax=FFFA dx=FFFF cf=0 of=0"},
    {"div byte", {0xF6, 0xF3}, "ax=0107 bl=10", "al=10 ah=07"},
    {"div word", {0xF7, 0xF3}, "dx=0001 ax=0000 bx=0002", "ax=8000 dx=0000"},
    {"idiv word remainder has dividend's sign", {0xF7, 0xFB}, "dx=FFFF ax=FFF9 bx=0002", "ax=FFFD dx=FFFF"},
    {"idiv byte", {0xF6, 0xFB}, "ax=0064 bl=F9", "al=F2 ah=02"},
    {"daa both adjustments", {0x27}, "al=9A", "al=00 cf=1 af=1 zf=1"},
    {"daa from auxiliary carry", {0x27}, "al=15 af=1", "al=1B cf=0 af=1"},
    {"das both adjustments", {0x2F}, "al=FF", "al=99 cf=1 af=1"},
    {"das borrow of the low adjustment sets carry", {0x2F}, "al=03 af=1", "al=FD cf=1 af=1"},
    {"aaa adjusts", {0x37}, "ax=010B", "ax=0201 cf=1 af=1"},
    {"aaa adds to al alone", {0x37}, "ax=00FB", "ax=0101 cf=1 af=1"},
    {"aaa without adjustment", {0x37}, "ax=0505", "ax=0505 cf=0 af=0"},
    {"aas subtracts from al alone", {0x3F}, "ax=0502 af=1", "ax=040C cf=1 af=1"},
    {"aam base ten", {0xD4, 0x0A}, "al=4F", "ax=0709 zf=0 pf=1"},
    {"aam base sixteen", {0xD4, 0x10}, "al=FF", "ax=0F0F"},
    {"aad base ten", {0xD5, 0x0A}, "ax=0709", "ax=004F sf=0 zf=0"},
    {"cbw", {0x98}, "ax=1280", "ax=FF80"},
    {"cwd", {0x99}, "ax=8000", "dx=FFFF"},
};
INSTANTIATE_TEST_SUITE_P(Arithmetic, InstructionRecords, ::testing::ValuesIn(arithmeticCases), caseName);

// Counts in CL are used in full, not cut to five bits. RCL on a word rotates 17 bits, carry
// included: 255 is 15 times 17 and changes nothing, while a count cut to 31 would move 14 places.
// Likewise 18 (cl=12) acts as one. Overflow is named only for single-bit counts and for count
// zero, which must leave every flag as it was.
const InstructionCase shiftCases[] = {
    {"shl by one", {0xD0, 0xE0}, "al=81", "al=02 cf=1 of=1 zf=0"},
    {"shr by one", {0xD0, 0xE8}, "al=81", "al=40 cf=1 of=1"},
    {"sar by one", {0xD0, 0xF8}, "al=81", "al=C0 cf=1 of=0 sf=1"},
    {"shl word by one overflow", {0xD1, 0xE3}, "bx=4000", "bx=8000 of=1 cf=0 sf=1"},
    {"shl by the width", {0xD2, 0xE0}, "al=01 cl=08", "al=00 cf=1 zf=1"},
    {"shl beyond the width", {0xD3, 0xE0}, "ax=FFFF cl=11", "ax=0000 cf=0 zf=1"},
    {"shr by the width", {0xD3, 0xE8}, "ax=8001 cl=10", "ax=0000 cf=1 zf=1"},
    {"sar by a large count", {0xD3, 0xF8}, "ax=8000 cl=FF", "ax=FFFF cf=1 sf=1"},
    {"rol count not masked to width", {0xD2, 0xC0}, "al=81 cl=09", "al=03 cf=1"},
    {"ror by one", {0xD2, 0xC8}, "al=01 cl=01", "al=80 cf=1 of=1"},
    {"rcl by one", {0xD0, 0xD0}, "al=80", "al=00 cf=1 of=1"},
    {"rcr by one", {0xD0, 0xD8}, "al=01 cf=1", "al=80 cf=1 of=1"},
    {"rcl through nine bits is identity", {0xD2, 0xD0}, "al=5A cl=09 cf=1", "al=5A cf=1"},
    {"rcl word by 255", {0xD3, 0xD0}, "ax=1234 cl=FF", "ax=1234 cf=0"},
    {"rcl word by 18 is rcl by one", {0xD3, 0xD0}, "ax=8001 cl=12", "ax=0002 cf=1"},
    {"count zero changes no flag", {0xD2, 0xE0}, "al=80 cl=00 cf=1 zf=1 of=1", "al=80 cf=1 zf=1 of=1"},
    {"shift memory word", {0xD1, 0x26, 0x00, 0x02}, "[0200]=0001", "[0200]=0002"},
    {"shift memory byte by cl", {0xD2, 0x2E, 0x00, 0x02}, "b[0200]=F0 cl=04", "b[0200]=0F"},
};
INSTANTIATE_TEST_SUITE_P(Shifts, InstructionRecords, ::testing::ValuesIn(shiftCases), caseName);

// Words are stored low byte first, so [0200]=6261 puts 61 at 0200 and 62 at 0201. "repe cmpsb"
// compares 61 62 63 with 61 62 78: the third pair differs, so CX falls from 5 to 2 and SI and DI
// already point past the mismatch. An override moves only the source; the destination stays in ES.
// "movsb from code segment" copies its own prefix byte, 2E.
const InstructionCase stringCases[] = {
    {"rep movsb forward", {0xF3, 0xA4}, "cx=0003 si=0200 di=0300 [0200]=6261 b[0202]=63",
     "eb[0300]=61 eb[0301]=62 eb[0302]=63 cx=0000 si=0203 di=0303"},
    {"rep movsw backward", {0xFD, 0xF3, 0xA5}, "cx=0002 si=0202 di=0302 [0202]=2222 [0200]=1111",
     "e[0302]=2222 e[0300]=1111 si=01FE di=02FE cx=0000 df=1"},
    {"rep with cx zero does nothing", {0xF3, 0xA4}, "cx=0000 si=0200 di=0300 b[0200]=61",
     "eb[0300]=00 si=0200 di=0300 cx=0000"},
    {"repne movsb repeats like rep", {0xF2, 0xA4}, "cx=0002 si=0200 di=0300 [0200]=6261",
     "e[0300]=6261 cx=0000"},
    {"movsb without rep moves once", {0xA4}, "cx=0005 si=0200 di=0300 [0200]=6261",
     "e[0300]=0061 cx=0005 si=0201 di=0301"},
    {"repe cmpsb stops at the first difference", {0xF3, 0xA6},
     "cx=0005 si=0200 di=0300 [0200]=6261 [0202]=6463 e[0300]=6261 e[0302]=6478",
     "cx=0002 si=0203 di=0303 zf=0 cf=1 sf=1"},
    {"repe cmpsb runs out equal", {0xF3, 0xA6}, "cx=0002 si=0200 di=0300 [0200]=6261 e[0300]=6261",
     "cx=0000 si=0202 di=0302 zf=1"},
    {"repne scasb finds the byte", {0xF2, 0xAE}, "al=63 cx=0010 di=0300 e[0300]=6261 eb[0302]=63",
     "cx=000D di=0303 zf=1"},
    {"scasw once", {0xAF}, "ax=1234 di=0300 e[0300]=1234", "zf=1 di=0302"},
    {"lodsb with override", {0x26, 0xAC}, "si=0200 eb[0200]=5A b[0200]=11", "al=5A si=0201"},
    {"rep stosw", {0xF3, 0xAB}, "ax=ABCD cx=0002 di=0300", "e[0300]=ABCD e[0302]=ABCD di=0304 cx=0000"},
    {"movsb from code segment", {0x2E, 0xA4}, "si=0100 di=0300", "eb[0300]=2E"},
    {"prefixes in either order", {0x26, 0xF3, 0xA4}, "cx=0001 si=0200 di=0300 eb[0200]=77",
     "eb[0300]=77 cx=0000"},
};
INSTANTIATE_TEST_SUITE_P(Strings, InstructionRecords, ::testing::ValuesIn(stringCases), caseName);

// Most of these rows halt at an F4 inside their code, and IP then points one past it: in "call and
// ret" the call at 0100 returns to the HLT at 0103, leaving IP 0104. Rows that release arguments
// push AX first, so the extra two bytes bring SP back to 0100. POPF forces bits 12 to 15 and bit 1
// on, turning 0ED5 into FED7.
const InstructionCase stackAndCallCases[] = {
    {"push sp pushes the new value", {0x54}, "", "sp=00FE s[00FE]=00FE"},
    {"push sp through ff /6", {0xFF, 0xF4}, "", "sp=00FE s[00FE]=00FE"},
    {"pushf sets the fixed bits", {0x9C}, "", "s[00FE]=F002"},
    {"popf keeps the fixed bits", {0x9D}, "s[0100]=0ED5", "flags=FED7 sp=0102"},
    {"pop memory", {0x8F, 0x06, 0x00, 0x02}, "s[0100]=BEEF", "[0200]=BEEF sp=0102"},
    {"push and pop segment", {0x06, 0x1F}, "", "ds=2800 sp=0100"},
    {"call and ret", {0xE8, 0x01, 0x00, 0xF4, 0xB8, 0x34, 0x12, 0xC3}, "", "ax=1234 ip=0104 sp=0100"},
    {"ret releases arguments", {0x50, 0xE8, 0x01, 0x00, 0xF4, 0xC2, 0x02, 0x00}, "", "ip=0105 sp=0100"},
    {"c1 returns like c3", {0xE8, 0x01, 0x00, 0xF4, 0xC1}, "", "ip=0104 sp=0100"},
    {"c0 returns like c2", {0x50, 0xE8, 0x01, 0x00, 0xF4, 0xC0, 0x02, 0x00}, "", "ip=0105 sp=0100"},
    {"far call and retf", {0x9A, 0x06, 0x01, 0x00, 0x10, 0xF4, 0xCB}, "", "ip=0106 sp=0100 cs=1000"},
    {"retf releases arguments", {0x50, 0x9A, 0x07, 0x01, 0x00, 0x10, 0xF4, 0xCA, 0x02, 0x00}, "",
     "ip=0107 sp=0100"},
    {"c9 returns like cb", {0x9A, 0x06, 0x01, 0x00, 0x10, 0xF4, 0xC9}, "", "ip=0106 sp=0100"},
    {"c8 returns like ca", {0x50, 0x9A, 0x07, 0x01, 0x00, 0x10, 0xF4, 0xC8, 0x02, 0x00}, "",
     "ip=0107 sp=0100"},
    {"push at sp 1 wraps in the segment", {0x50}, "sp=0001 ax=1234", "sp=FFFF sb[FFFF]=34 sb[0000]=12"},
};
INSTANTIATE_TEST_SUITE_P(StackAndCalls, InstructionRecords, ::testing::ValuesIn(stackAndCallCases), caseName);

// Each jump either skips the INC AX behind it (ax stays 0) or falls into it (ax=1).
const InstructionCase jumpCases[] = {
    {"jz taken", {0x74, 0x01, 0x40}, "zf=1", "ax=0000"},
    {"jz not taken", {0x74, 0x01, 0x40}, "zf=0", "ax=0001"},
    {"jnz taken", {0x75, 0x01, 0x40}, "zf=0", "ax=0000"},
    {"jb taken", {0x72, 0x01, 0x40}, "cf=1", "ax=0000"},
    {"jae taken", {0x73, 0x01, 0x40}, "cf=0", "ax=0000"},
    {"jbe on zero", {0x76, 0x01, 0x40}, "zf=1", "ax=0000"},
    {"jbe not taken", {0x76, 0x01, 0x40}, "", "ax=0001"},
    {"ja taken", {0x77, 0x01, 0x40}, "", "ax=0000"},
    {"jo taken", {0x70, 0x01, 0x40}, "of=1", "ax=0000"},
    {"js taken", {0x78, 0x01, 0x40}, "sf=1", "ax=0000"},
    {"jp taken", {0x7A, 0x01, 0x40}, "pf=1", "ax=0000"},
    {"jnp taken", {0x7B, 0x01, 0x40}, "pf=0", "ax=0000"},
    {"jl when sign differs from overflow", {0x7C, 0x01, 0x40}, "sf=1 of=0", "ax=0000"},
    {"jl not when sign equals overflow", {0x7C, 0x01, 0x40}, "sf=1 of=1", "ax=0001"},
    {"jge when sign equals overflow", {0x7D, 0x01, 0x40}, "sf=1 of=1", "ax=0000"},
    {"jle on overflow alone", {0x7E, 0x01, 0x40}, "of=1", "ax=0000"},
    {"jg when sign equals overflow", {0x7F, 0x01, 0x40}, "sf=1 of=1", "ax=0000"},
    {"jg not on zero", {0x7F, 0x01, 0x40}, "zf=1", "ax=0001"},
    {"jz after cmp", {0x3C, 0x07, 0x74, 0x01, 0x40}, "al=07", "ax=0007"},
    {"jl after cmp", {0x3D, 0x01, 0x00, 0x7C, 0x01, 0x40}, "ax=8000", "ax=8000"},
    {"64 is jz", {0x64, 0x01, 0x40}, "zf=1", "ax=0000"},
    {"6f is jg", {0x6F, 0x01, 0x40}, "zf=0", "ax=0000"},
    {"jcxz taken", {0xE3, 0x01, 0x40}, "cx=0000", "ax=0000"},
    {"jcxz not taken", {0xE3, 0x01, 0x40}, "cx=0001", "ax=0001"},
    {"loop ends at zero", {0xE2, 0x01, 0x40}, "cx=0001", "ax=0001 cx=0000"},
    {"loop taken", {0xE2, 0x01, 0x40}, "cx=0002", "ax=0000 cx=0001"},
    {"loop from zero runs 65536 times", {0x40, 0xE2, 0xFD}, "cx=0000", "ax=0000 cx=0000"},
    {"loope needs zero", {0xE1, 0x01, 0x40}, "cx=0002 zf=0", "ax=0001 cx=0001"},
    {"loopne taken", {0xE0, 0x01, 0x40}, "cx=0002 zf=0", "ax=0000 cx=0001"},
    {"jmp short", {0xEB, 0x01, 0x40}, "", "ax=0000"},
    {"jmp near", {0xE9, 0x01, 0x00, 0x40}, "", "ax=0000"},
    {"jmp far", {0xEA, 0x06, 0x01, 0x00, 0x10, 0x40}, "", "ax=0000"},
    {"jmp register", {0xFF, 0xE3, 0x40}, "bx=0103", "ax=0000"},
    {"call register", {0xFF, 0xD3, 0x40}, "bx=0103", "ax=0000 s[00FE]=0102"},
    {"jmp memory", {0xFF, 0x26, 0x00, 0x02, 0x40}, "[0200]=0105", "ax=0000"},
    {"jmp far memory", {0xFF, 0x2E, 0x00, 0x02, 0x40, 0x40}, "[0200]=0106 [0202]=1000", "ax=0000"},
    {"call far memory", {0xFF, 0x1E, 0x00, 0x02, 0x40}, "[0200]=0105 [0202]=1000",
     "ax=0000 s[00FE]=1000 s[00FC]=0104"},
};
// A displacement counts from the next instruction: 74 01 at 0100 goes to 0103, past the INC AX at
// 0102. In "loop from zero" FD is -3, so LOOP at 0101 returns to 0100; CX wraps from 0 to FFFF and
// AX comes round to 0. "jl after cmp" takes 1 from 8000, giving sign 0 with overflow 1, so the
// jump is taken. The call rows halt at their target without returning, which leaves the return
// address on the stack to check.
INSTANTIATE_TEST_SUITE_P(Jumps, InstructionRecords, ::testing::ValuesIn(jumpCases), caseName);

// LAHF yields 43 from zero (40), carry (01) and the fixed bit (02); SAHF has no overflow bit to
// load, so a set OF must survive. In the ESC row the second ESC has an address to skip, and the
// final INC AX proves that decoding resumed at the right byte. Words at offset FFFF take their
// high byte from offset 0 of the same segment. LEA only computes an offset, so 0 plus -2 gives
// FFFE.
const InstructionCase moveCases[] = {
    {"xchg byte registers", {0x86, 0xD8}, "al=12 bl=34", "al=34 bl=12"},
    {"xchg with memory", {0x87, 0x1E, 0x00, 0x02}, "bx=1111 [0200]=2222", "bx=2222 [0200]=1111"},
    {"xchg ax", {0x93}, "ax=1111 bx=2222", "ax=2222 bx=1111"},
    {"xlat", {0xD7}, "bx=0200 al=02 b[0202]=99", "al=99"},
    {"lea base index displacement", {0x8D, 0x40, 0x05}, "bx=1000 si=0200", "ax=1205"},
    {"lea wraps", {0x8D, 0x46, 0xFE}, "bp=0000", "ax=FFFE"},
    {"lds", {0xC5, 0x36, 0x00, 0x02}, "[0200]=1234 [0202]=5678", "si=1234 ds=5678"},
    {"les", {0xC4, 0x3E, 0x00, 0x02}, "[0200]=1234 [0202]=5678", "di=1234 es=5678"},
    {"lahf", {0x9F}, "cf=1 zf=1", "ah=43"},
    {"sahf keeps overflow", {0x9E}, "ah=D5 of=1", "cf=1 pf=1 af=1 zf=1 sf=1 of=1"},
    {"salc with carry", {0xD6}, "cf=1", "al=FF"},
    {"salc without carry", {0xD6}, "al=12 cf=0", "al=00"},
    {"mov from segment", {0x8C, 0xD8}, "", "ax=2000"},
    {"segment number 4 is es", {0x8C, 0xE0}, "", "ax=2800"},
    {"mov to segment", {0x8E, 0xC0}, "ax=1234", "es=1234"},
    {"mov accumulator from memory", {0xA1, 0x00, 0x02}, "[0200]=BEEF", "ax=BEEF"},
    {"mov accumulator to memory with override", {0x26, 0xA2, 0x00, 0x02}, "al=77", "eb[0200]=77 b[0200]=00"},
    {"mov memory immediate byte", {0xC6, 0x06, 0x00, 0x02, 0x7F}, "", "b[0200]=7F"},
    {"mov memory immediate word", {0xC7, 0x06, 0x00, 0x02, 0x34, 0x12}, "", "[0200]=1234"},
    {"mov register immediate", {0xB4, 0x12, 0xBF, 0x34, 0x12}, "", "ah=12 di=1234"},
    {"word at offset ffff wraps in the segment", {0x8B, 0x07}, "bx=FFFF b[FFFF]=34 b[0000]=12", "ax=1234"},
    {"word written at offset ffff wraps", {0x89, 0x07}, "ax=ABCD bx=FFFF", "b[FFFF]=CD b[0000]=AB"},
    {"flag instructions", {0xF9, 0xF5, 0xF5, 0xFD, 0xFB}, "", "cf=1 df=1 if=1"},
    {"clear flags", {0xF8, 0xFC, 0xFA}, "cf=1 df=1 if=1", "cf=0 df=0 if=0"},
    {"nop wait and esc do nothing", {0x90, 0x9B, 0xD8, 0xC0, 0xDC, 0x06, 0x00, 0x02, 0x40}, "", "ax=0001"},
    {"lock is ignored", {0xF0, 0x40}, "", "ax=0001"},
    {"f1 outside the trap area is lock", {0xF1, 0x40}, "", "ax=0001"},
};
INSTANTIATE_TEST_SUITE_P(Moves, InstructionRecords, ::testing::ValuesIn(moveCases), caseName);

} // namespace
} // namespace marlune::pc::test
