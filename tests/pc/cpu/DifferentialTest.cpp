// Comparison with unicorn's x86 in 16-bit mode on thousands of generated instruction sequences:
// registers, the defined flags and all of memory must agree afterwards. The generator leaves out
// what a 386-class processor does differently from the 8086 by design (PUSH SP, PUSHF's high
// bits, shift counts of 32 and more, the 8086-only opcodes, divide faults, AAA/AAS carries into
// AH, the coprocessor) and tracks which flags each instruction leaves undefined.
#include "pc/Cpu.h"

#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace marlune::pc::test {
namespace {

// Runs the same random instruction sequences on Cpu and on unicorn and reports where the two end
// up different. Generator produces single instructions together with the flags they read, define
// and leave undefined; the test strings them into a sequence, keeps a running mask of undefined
// flags and uses it both to repair the sequence and to mask the final comparison. The Differential
// fixture owns the unicorn engine and a random memory pattern. Both memories must equal that
// pattern before a sequence starts, so each path through the loop restores them before going on.
constexpr std::uint16_t cf = flag::carry, pf = flag::parity, af = flag::auxiliary, zf = flag::zero,
                        sf = flag::sign, of = flag::overflow;
// The six flags that arithmetic can change. Direction, interrupt and trap stay outside the
// tracking and are added separately when flags are compared.
constexpr std::uint16_t allArithmetic = cf | pf | af | zf | sf | of;

// One generated instruction: its bytes, the flags it reads, writes defined and leaves undefined.
struct Generated {
    std::vector<std::uint8_t> bytes;
    // The result depends on these flags, so the test must not let one of them be undefined when
    // the instruction runs.
    std::uint16_t reads = 0;
    // Flags that have a reliable value afterwards. A flag in neither defines nor undefines keeps
    // its earlier status, so one that was undefined stays so.
    std::uint16_t defines = 0;
    std::uint16_t undefines = 0;
    std::string text;
};

// The test also draws sequence lengths and start states from this object, so adding or removing a
// single draw changes everything generated after it.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : random_(seed) {}

    std::uint8_t byte() { return static_cast<std::uint8_t>(random_()); }
    // The limit must not be 0, since it is the divisor of the remainder.
    unsigned below(unsigned limit) { return static_cast<unsigned>(random_() % limit); }

    // A ModRM byte; `memoryOnly` forbids register operands; `reg` fixes the reg field.
    std::vector<std::uint8_t> modrm(int reg = -1, bool memoryOnly = false) {
        std::uint8_t value = byte();
        // C7h keeps the mod and rm bits and clears the three reg bits between them: FFh with reg 4
        // becomes C7h | 20h = E7h.
        if (reg >= 0)
            value = static_cast<std::uint8_t>((value & 0xC7u) | (static_cast<unsigned>(reg) << 3));
        // Clearing the top two bits turns a register form into mod 0 and leaves reg and rm alone:
        // C6h becomes 06h, which then gets a two-byte address below.
        if (memoryOnly && value >= 0xC0)
            value = static_cast<std::uint8_t>(value & 0x3Fu);
        std::vector<std::uint8_t> bytes{value};
        const unsigned mod = value >> 6, rm = value & 7u;
        // The displacement must have exactly the length the processor decodes, or the following
        // bytes would be taken for other instructions: one byte for mod 1, two for mod 2, and two
        // for mod 0 with rm 6, which is a plain address.
        if (mod == 1)
            bytes.push_back(byte());
        if (mod == 2 || (mod == 0 && rm == 6)) {
            bytes.push_back(byte());
            bytes.push_back(byte());
        }
        return bytes;
    }

    // A ModRM byte whose register operand (if any) is not SP.
    std::vector<std::uint8_t> modrmNotSp(int reg) {
        // Draws again until the operand is acceptable. With mod 3, rm 4 is SP, so E4h is rejected,
        // while 24h passes because there rm 4 is a memory operand.
        for (;;) {
            std::vector<std::uint8_t> bytes = modrm(reg);
            if (bytes[0] < 0xC0 || (bytes[0] & 7u) != 4)
                return bytes;
        }
    }

    void maybeOverride(std::vector<std::uint8_t> &bytes) {
        // One call in four adds a prefix: 26h, 2Eh, 36h or 3Eh for ES, CS, SS or DS. A prefix acts
        // on the instruction bytes that follow it, so the call has to come before the opcode is
        // pushed.
        if (below(4) == 0)
            bytes.push_back(static_cast<std::uint8_t>(0x26 + 8 * below(4)));
    }

    // Picks an instruction form, writes its bytes and fills in the flag sets. Some forms are short
    // runs of instructions that first load operands; the flag sets then describe the run as a
    // whole.
    Generated next() {
        Generated g;
        auto &b = g.bytes;
        auto append = [&b](std::initializer_list<std::uint8_t> more) { b.insert(b.end(), more); };
        auto appendVector = [&b](const std::vector<std::uint8_t> &more) { b.insert(b.end(), more.begin(), more.end()); };
        // The number of case labels is the weight of a form: ALU with ModRM has 3 of 30, and the
        // default takes the 6 values from 24 to 29. A new case taken from that range lowers the
        // share of the default.
        switch (below(30)) {
        case 0:
        case 1:
        case 2: { // ALU with ModRM, both widths and directions
            maybeOverride(b);
            const unsigned operation = below(8);
            // The operation sits in bits 3 to 5, bit 1 is the direction and bit 0 the width:
            // operation 5 plus 3 gives 2Bh, SUB of a word register with r/m.
            b.push_back(static_cast<std::uint8_t>(operation * 8 + below(4)));
            appendVector(modrm());
            aluFlags(g, operation);
            g.text = "alu modrm";
            break;
        }
        case 3: { // ALU accumulator, immediate
            const unsigned operation = below(8);
            const bool word = below(2) == 1;
            // Offsets 4 and 5 are the AL and AX forms: operation 7 with a word gives 3Dh, CMP AX
            // with two immediate bytes.
            append({static_cast<std::uint8_t>(operation * 8 + 4 + (word ? 1 : 0)), byte()});
            if (word)
                b.push_back(byte());
            aluFlags(g, operation);
            g.text = "alu immediate";
            break;
        }
        case 4:
        case 5: { // ALU group 80/81/82/83
            maybeOverride(b);
            const unsigned operation = below(8);
            const std::uint8_t opcode = static_cast<std::uint8_t>(0x80 + below(4));
            b.push_back(opcode);
            appendVector(modrm(static_cast<int>(operation)));
            b.push_back(byte());
            // Only 81h carries a full word. 83h also works on words, but its single immediate byte
            // is sign-extended.
            if (opcode == 0x81)
                b.push_back(byte());
            aluFlags(g, operation);
            g.text = "alu group";
            break;
        }
        case 6: { // INC/DEC register, INC/DEC r/m
            if (below(2) == 0) {
                b.push_back(static_cast<std::uint8_t>(0x40 + below(16)));
            } else {
                maybeOverride(b);
                b.push_back(static_cast<std::uint8_t>(0xFE + below(2)));
                // The reg field is limited to 0 (INC) and 1 (DEC), because under FFh other values
                // are calls, jumps and pushes.
                appendVector(modrm(static_cast<int>(below(2))));
            }
            // INC and DEC keep CF, so a carry that was undefined before them is still undefined
            // afterwards.
            g.defines = allArithmetic & ~cf;
            g.text = "inc/dec";
            break;
        }
        case 7: { // NOT NEG TEST r/m
            maybeOverride(b);
            const unsigned kind = below(3);
            const std::uint8_t opcode = static_cast<std::uint8_t>(0xF6 + below(2));
            b.push_back(opcode);
            // In this opcode group reg 0 is TEST, 2 is NOT and 3 is NEG. TEST alone takes an
            // immediate, and NOT changes no flags, so its flag sets stay empty.
            const int reg = kind == 0 ? 0 : (kind == 1 ? 2 : 3);
            appendVector(modrm(reg));
            if (kind == 0) {
                b.push_back(byte());
                if (opcode == 0xF7)
                    b.push_back(byte());
                g.defines = cf | of | sf | zf | pf;
                g.undefines = af;
            } else if (kind == 2) {
                g.defines = allArithmetic;
            }
            g.text = "not/neg/test";
            break;
        }
        case 8: { // MUL IMUL r/m
            maybeOverride(b);
            b.push_back(static_cast<std::uint8_t>(0xF6 + below(2)));
            // Reg 4 is MUL and 5 is IMUL. Both write AX, and the word forms DX as well, whatever
            // the operand is.
            appendVector(modrm(static_cast<int>(4 + below(2))));
            g.defines = cf | of;
            g.undefines = sf | zf | af | pf;
            g.text = "mul/imul";
            break;
        }
        case 9: { // DIV IDIV on values that cannot fault
            const bool word = below(2) == 1;
            const bool isSigned = below(2) == 1;
            if (!isSigned) {
                if (word) {
                    const std::uint16_t divisor = static_cast<std::uint16_t>(1 + below(0xFFFF));
                    // The quotient fits its register exactly when the high half is below the
                    // divisor. With BX = 3 and DX = 2, the largest dividend 2FFFFh gives FFFFh,
                    // remainder 2. The bytes load BX and DX and then divide by BX; AX keeps
                    // whatever it held.
                    const std::uint16_t high = static_cast<std::uint16_t>(below(divisor));
                    append({0xBB, static_cast<std::uint8_t>(divisor), static_cast<std::uint8_t>(divisor >> 8),
                            0xBA, static_cast<std::uint8_t>(high), static_cast<std::uint8_t>(high >> 8), 0xF7, 0xF3});
                } else {
                    // The same rule in bytes: BL gets 1 to 255, AH a smaller value, and DIV BL
                    // follows.
                    const std::uint8_t divisor = static_cast<std::uint8_t>(1 + below(0xFF));
                    append({0xB3, divisor, 0xB4, static_cast<std::uint8_t>(below(divisor)), 0xF6, 0xF3});
                }
            } else {
                int divisor = 0;
                // CWD or CBW makes the dividend a sign-extended AX or AL, so a divisor of at least
                // 2 in magnitude keeps the quotient in range. Divisor 0 would fault, and -1 would
                // turn -32768 into 32768, which does not fit in a signed word.
                while (divisor > -2 && divisor < 2)
                    divisor = static_cast<int>(below(word ? 0x10000 : 0x100)) - (word ? 0x8000 : 0x80);
                if (word)
                    append({0x99, 0xBB, static_cast<std::uint8_t>(divisor), static_cast<std::uint8_t>(divisor >> 8), 0xF7, 0xFB});
                else
                    append({0x98, 0xB3, static_cast<std::uint8_t>(divisor), 0xF6, 0xFB});
            }
            g.undefines = allArithmetic;
            g.text = "div/idiv";
            break;
        }
        case 10: { // shifts and rotates by one or by CL below 32
            maybeOverride(b);
            // Reg value 6 is left out of the list; 0 to 3 are the rotates ROL, ROR, RCL and RCR,
            // and 4, 5 and 7 are SHL, SHR and SAR.
            const unsigned operation = std::array<unsigned, 7>{0, 1, 2, 3, 4, 5, 7}[below(7)];
            const bool byCl = below(2) == 1;
            const bool word = below(2) == 1;
            unsigned count = 1;
            if (byCl) {
                // CL is loaded by the generated code itself, so the count is known here and
                // shiftFlags can tell which flags it leaves defined.
                count = below(32);
                append({0xB1, static_cast<std::uint8_t>(count)});
            }
            b.push_back(static_cast<std::uint8_t>(0xD0 + (byCl ? 2 : 0) + (word ? 1 : 0)));
            appendVector(modrm(static_cast<int>(operation)));
            shiftFlags(g, operation, count, word ? 16 : 8);
            g.text = "shift/rotate";
            break;
        }
        case 11: { // decimal adjustments
            switch (below(6)) {
            case 0: append({0x27}); g.reads = af | cf; g.defines = cf | af | sf | zf | pf; g.undefines = of; break;
            case 1: append({0x2F}); g.reads = af | cf; g.defines = cf | af | sf | zf | pf; g.undefines = of; break;
            case 2: // AAA with AL below 80h, so that AL + 6 stays in AL
                // AND AL,7Fh leaves AF undefined, so ADD AX,0 follows to clear AF and CF without
                // changing AX. AAA then depends on AL alone, which is why reads stays empty.
                append({0x24, 0x7F, 0x05, 0x00, 0x00, 0x37});
                g.defines = af | cf;
                g.undefines = of | sf | zf | pf;
                break;
            case 3: // AAS with AL at least 10h, so that AL - 6 borrows nothing from AH
                // OR AL,10h sets the lower bound, and ADD AX,0 again gives AF and CF a known value
                // before AAS reads AF.
                append({0x0C, 0x10, 0x05, 0x00, 0x00, 0x3F});
                g.defines = af | cf;
                g.undefines = of | sf | zf | pf;
                break;
            case 4:
                // The base is 1 to 255, because AAM divides by it and 0 would raise a divide
                // fault. AAD multiplies, so below it may take a base of 0.
                append({0xD4, static_cast<std::uint8_t>(1 + below(255))});
                g.defines = sf | zf | pf;
                g.undefines = of | af | cf;
                break;
            default:
                append({0xD5, byte()});
                g.defines = sf | zf | pf;
                g.undefines = of | af | cf;
                break;
            }
            g.text = "decimal";
            break;
        }
        case 12:
        case 13: { // MOV forms
            maybeOverride(b);
            switch (below(5)) {
            case 0: b.push_back(static_cast<std::uint8_t>(0x88 + below(4))); appendVector(modrm()); break;
            case 1: {
                const std::uint8_t opcode = static_cast<std::uint8_t>(0xC6 + below(2));
                b.push_back(opcode);
                appendVector(modrm(0));
                b.push_back(byte());
                if (opcode == 0xC7)
                    b.push_back(byte());
                break;
            }
            // A0h to A3h move AL or AX from or to a fixed address and have no ModRM byte, just the
            // 16-bit offset.
            case 2: append({static_cast<std::uint8_t>(0xA0 + below(4)), byte(), byte()}); break;
            case 3: {
                const std::uint8_t opcode = static_cast<std::uint8_t>(0xB0 + below(16));
                b.push_back(opcode);
                b.push_back(byte());
                // B0h to B7h load byte registers with one immediate byte, B8h to BFh load word
                // registers with two.
                if (opcode >= 0xB8)
                    b.push_back(byte());
                break;
            }
            // LEA needs a memory operand, as its register form is not a valid instruction.
            default: b.push_back(0x8D); appendVector(modrm(-1, true)); break;
            }
            g.text = "mov";
            break;
        }
        case 14: { // segment registers: MOV to and from, PUSH, POP, LES, LDS
            switch (below(5)) {
            case 0: b.push_back(0x8C); appendVector(modrm(static_cast<int>(below(4)))); break;
            case 1: {
                // CS (1) is left out as a target: loading it would move execution away from the
                // sequence.
                const unsigned target = std::array<unsigned, 3>{0, 2, 3}[below(3)];
                b.push_back(0x8E);
                appendVector(modrm(static_cast<int>(target)));
                break;
            }
            case 2: b.push_back(static_cast<std::uint8_t>(0x06 + 8 * below(4))); break;
            // 0Fh, which would be POP CS on the 8086, is missing here, although the pushes above
            // include PUSH CS (0Eh).
            case 3: b.push_back(std::array<std::uint8_t, 3>{0x07, 0x17, 0x1F}[below(3)]); break;
            default: maybeOverride(b); b.push_back(static_cast<std::uint8_t>(0xC4 + below(2))); appendVector(modrm(-1, true)); break;
            }
            g.text = "segment";
            break;
        }
        case 15: { // PUSH and POP of registers and memory (not PUSH SP)
            switch (below(4)) {
            // Seven values are spread over eight registers by stepping over 4: 3 stays BX, 4
            // becomes 5 (BP) and 6 becomes 7 (DI).
            case 0: { unsigned r = below(7); if (r >= 4) ++r; b.push_back(static_cast<std::uint8_t>(0x50 + r)); break; }
            case 1: b.push_back(static_cast<std::uint8_t>(0x58 + below(8))); break;
            case 2: maybeOverride(b); b.push_back(0xFF); appendVector(modrmNotSp(6)); break;
            default: maybeOverride(b); b.push_back(0x8F); appendVector(modrm(0)); break;
            }
            g.text = "push/pop";
            break;
        }
        case 16: { // XCHG, XLAT, CBW, CWD, NOP, SALC
            switch (below(6)) {
            case 0: maybeOverride(b); b.push_back(static_cast<std::uint8_t>(0x86 + below(2))); appendVector(modrm()); break;
            case 1: b.push_back(static_cast<std::uint8_t>(0x90 + below(8))); break;
            case 2: maybeOverride(b); b.push_back(0xD7); break;
            case 3: b.push_back(static_cast<std::uint8_t>(0x98 + below(2))); break;
            // SALC fills AL with FFh or 00h according to CF, so an undefined carry would end up in
            // a register.
            case 4: b.push_back(0xD6); g.reads = cf; break;
            default: b.push_back(0x90); break;
            }
            g.text = "misc";
            break;
        }
        case 17: { // flag instructions
            switch (below(7)) {
            case 0: b.push_back(0xF8); g.defines = cf; break;
            case 1: b.push_back(0xF9); g.defines = cf; break;
            case 2: b.push_back(0xF5); g.reads = cf; g.defines = cf; break;
            // CLD and STD need no flag sets, since the direction flag is defined at the start and
            // nothing generated leaves it undefined.
            case 3: b.push_back(0xFC); break;
            case 4: b.push_back(0xFD); break;
            // SAHF loads five flags from AH but not OF, which keeps its status. LAHF below goes
            // the other way and would copy undefined flags into AH, hence its reads.
            case 5: b.push_back(0x9E); g.defines = cf | pf | af | zf | sf; break;
            default: b.push_back(0x9F); g.reads = cf | pf | af | zf | sf; break;
            }
            g.text = "flags";
            break;
        }
        case 18:
        case 19: { // string instructions, once or repeated a few times
            // The twelve opcodes A4h to AFh are the string instructions, with TEST accumulator
            // (A8h and A9h) in the middle, which is handled apart.
            const std::uint8_t opcode = static_cast<std::uint8_t>(0xA4 + below(12));
            if (opcode == 0xA8 || opcode == 0xA9) { // TEST accumulator, immediate
                append({opcode, byte()});
                if (opcode == 0xA9)
                    b.push_back(byte());
                g.defines = cf | of | sf | zf | pf;
                g.undefines = af;
                g.text = "test accumulator";
                break;
            }
            // Clearing bit 0 joins the byte and word forms: A6h and A7h are CMPS, AEh and AFh
            // SCAS.
            const bool compares = (opcode & 0xFEu) == 0xA6 || (opcode & 0xFEu) == 0xAE;
            const bool repeated = below(2) == 1;
            // Loads CX with 0 to 23, which keeps repeats short and includes the case where the
            // instruction does nothing.
            if (repeated)
                append({0xB9, static_cast<std::uint8_t>(below(24)), 0x00});
            maybeOverride(b);
            // F2h is used for the comparing instructions alone, where it repeats while unequal and
            // F3h while equal.
            if (repeated)
                b.push_back(compares && below(2) == 0 ? 0xF2 : 0xF3);
            b.push_back(opcode);
            if (compares)
                g.defines = allArithmetic; // with CX = 0 nothing changes: defined stays defined
            // With CX = 0 the flags keep their old, possibly undefined values, though defines
            // would mark them as good. Listing them as read makes the test put ADD AX,0 in front,
            // so they are defined either way.
            if (compares && repeated)
                g.reads = allArithmetic; // CX may be 0, keeping the flags as they were
            g.text = "string";
            break;
        }
        case 20:
        case 21: { // conditional jump over INC reg
            const unsigned condition = below(16);
            // The displacement 1 skips exactly the one-byte INC, so both outcomes continue at the
            // next instruction and a register shows which was taken. The INC is not entered in
            // defines because it may be skipped.
            append({static_cast<std::uint8_t>(0x70 + condition), 0x01, incNotSp()});
            // Conditions come in pairs, the odd one being the negation of the even one, so eight
            // entries serve sixteen opcodes: 7Fh (JG) is condition 15 and uses entry 7, ZF, SF and
            // OF.
            static constexpr std::uint16_t reads[8] = {of, cf, zf, cf | zf, sf, pf, sf | of, zf | sf | of};
            g.reads = reads[condition >> 1];
            g.text = "jcc";
            break;
        }
        case 22: { // LOOP family and JCXZ over INC reg
            const std::uint8_t opcode = static_cast<std::uint8_t>(0xE0 + below(4));
            append({opcode, 0x01, incNotSp()});
            // E0h and E1h are LOOPNE and LOOPE, which test ZF as well as CX; LOOP and JCXZ look at
            // CX alone.
            if (opcode <= 0xE1)
                g.reads = zf;
            g.text = "loop";
            break;
        }
        case 23: { // ADC/SBB reading a defined carry
            const unsigned operation = 2 + below(2);
            b.push_back(static_cast<std::uint8_t>(operation * 8 + below(4)));
            appendVector(modrm());
            aluFlags(g, operation);
            g.text = "adc/sbb";
            break;
        }
        default: { // register-to-register ALU, the commonest form in real code
            const unsigned operation = below(8);
            // Setting the top two bits makes mod 3, so both operands are registers and no
            // displacement follows.
            append({static_cast<std::uint8_t>(operation * 8 + below(4)), static_cast<std::uint8_t>(0xC0 | byte())});
            aluFlags(g, operation);
            g.text = "alu registers";
            break;
        }
        }
        return g;
    }

private:
    std::uint8_t incNotSp() {
        unsigned r = below(7);
        if (r >= 4)
            ++r;
        return static_cast<std::uint8_t>(0x40 + r);
    }

    // Operations 2 and 3 are ADC and SBB, which take the carry in. 1, 4 and 6 are OR, AND and XOR,
    // which leave AF undefined; the others, CMP included, define all six flags.
    static void aluFlags(Generated &g, unsigned operation) {
        if (operation == 2 || operation == 3)
            g.reads = cf;
        if (operation == 1 || operation == 4 || operation == 6) {
            g.defines = cf | of | sf | zf | pf;
            g.undefines = af;
        } else {
            g.defines = allArithmetic;
        }
    }

    // Sorts the flags by kind of operation, count and operand width. The count must be the one the
    // processor will use, not a masked or assumed value.
    static void shiftFlags(Generated &g, unsigned operation, unsigned count, unsigned width) {
        // A count of 0 changes no flags, so the sets stay empty and each flag keeps its earlier
        // status.
        if (count == 0)
            return;
        if (operation == 2 || operation == 3)
            g.reads = cf;
        if (operation <= 3) { // rotates touch CF and OF only
            g.defines = cf | (count == 1 ? of : 0);
            // OF has a defined value for a count of 1 only. SF, ZF, AF and PF appear in neither
            // set because rotates leave them as they were.
            g.undefines = count == 1 ? 0 : of;
            // ROL or ROR of a byte by 8, 16 or 24, or of a word by 16, gives back the same
            // operand; CF and OF are then not compared.
            if (operation <= 1 && count % width == 0 && count != 0) { // rotate by a multiple of the width
                g.defines = 0;
                g.undefines = cf | of;
            }
            return;
        }
        // A byte shifted by 3 defines CF, SF, ZF and PF; shifted by 9, CF moves to the undefined
        // set. AF is undefined for any shift that is not by 0.
        g.defines = sf | zf | pf | (count < width ? cf : 0) | (count == 1 ? of : 0);
        g.undefines = af | (count < width ? 0 : cf) | (count == 1 ? 0 : of);
    }

    std::mt19937 random_;
};

// The start values given to both processors. The arrays are indexed by register and segment
// number, so segments[1] is CS.
struct MachineState {
    std::array<std::uint16_t, 8> registers{};
    std::array<std::uint16_t, 4> segments{};
    std::uint16_t ip = 0;
    std::uint16_t flags = 0;
};

// Ordered by the 8086 register numbers, so that one loop index serves as Reg16 or Segment for Cpu
// and as an index here.
constexpr int unicornRegisters[8] = {UC_X86_REG_AX, UC_X86_REG_CX, UC_X86_REG_DX, UC_X86_REG_BX,
                                     UC_X86_REG_SP, UC_X86_REG_BP, UC_X86_REG_SI, UC_X86_REG_DI};
constexpr int unicornSegments[4] = {UC_X86_REG_ES, UC_X86_REG_CS, UC_X86_REG_SS, UC_X86_REG_DS};
constexpr const char *registerNames[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};

// Owns the unicorn engine for one test, the memory image both sides start from, and the addresses
// recorded by the memory hook.
class Differential : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(uc_open(UC_ARCH_X86, UC_MODE_16, &engine_), UC_ERR_OK);
        // Maps the whole address range in one piece from 0, so unicorn's addresses equal the
        // linear ones used with cpu.memory().
        ASSERT_EQ(uc_mem_map(engine_, 0, Memory::size, UC_PROT_ALL), UC_ERR_OK);
        // The fixed seed gives the same pattern on each run, so a failing sequence can be
        // repeated.
        std::mt19937 random(20261220);
        pattern_.resize(Memory::size);
        for (auto &value : pattern_)
            value = static_cast<std::uint8_t>(random());
    }
    // Records the linear address of every word access. Memory hooks change how unicorn evaluates
    // some flags (the carry of a shift of memory by CL is lost), so they are only installed to
    // explain a difference, never for the comparison itself.
    static void watchAccess(uc_engine *, uc_mem_type, std::uint64_t address, int size, std::int64_t, void *self) {
        // Unicorn calls back through a plain C function pointer, so the fixture arrives as the
        // user data pointer given to uc_hook_add.
        if (size == 2)
            static_cast<Differential *>(self)->wordAccesses_.push_back(address);
    }

    // True when a recorded word access lies at offset FFFFh of one of the given segments.
    bool wordAtSegmentEnd(const std::vector<std::uint16_t> &segments) const {
        for (std::uint64_t address : wordAccesses_)
            for (std::uint16_t segment : segments)
                if (address == (static_cast<std::uint64_t>(segment) << 4) + 0xFFFF)
                    return true;
        return false;
    }

    void TearDown() override {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, when there may be no
        // engine to close.
        if (engine_ != nullptr)
            uc_close(engine_);
    }

    uc_engine *engine_ = nullptr;
    std::vector<std::uint8_t> pattern_;
    // Filled only during the second unicorn run that examines a difference, and cleared just
    // before it.
    std::vector<std::uint64_t> wordAccesses_;
};

TEST_F(Differential, GeneratedSequencesAgreeWithUnicorn) {
    constexpr int sequenceCount = 20000;
    constexpr std::uint16_t codeSegment = 0x0F00;
    constexpr std::uint16_t codeOffset = 0x0100;
    const std::uint32_t codeAddress = Memory::linear(codeSegment, codeOffset);
    Generator generator(4711);
    constexpr std::uint32_t pageSize = 0x1000;
    Cpu cpu;
    // Both sides get the pattern once here; afterwards restore rewrites only the pages that
    // changed.
    cpu.memory().load(0, pattern_);
    ASSERT_EQ(uc_mem_write(engine_, 0, pattern_.data(), pattern_.size()), UC_ERR_OK);
    std::vector<std::uint8_t> theirs(Memory::size);
    int compared = 0;
    int discarded = 0;
    int failures = 0;
    // Stops after five reported failures, so that one faulty instruction does not flood the
    // output.
    for (int sequence = 0; sequence < sequenceCount && failures < 5; ++sequence) {
        // The sequence, with ADD AX,0 put in where an instruction would read an undefined flag.
        std::vector<std::uint8_t> code;
        std::ostringstream listing;
        // The flags whose value is undefined at the current point of the sequence. After the last
        // instruction it says which flags to leave out of the comparison.
        std::uint16_t undefined = 0;
        const unsigned length = 1 + generator.below(10);
        for (unsigned i = 0; i < length; ++i) {
            Generated g = generator.next();
            if ((g.reads & undefined) != 0) {
                // ADD AX,0 keeps AX and gives all six flags a defined value, so the mask can be
                // emptied.
                code.insert(code.end(), {0x05, 0x00, 0x00});
                undefined = 0;
                listing << "[add ax,0] ";
            }
            code.insert(code.end(), g.bytes.begin(), g.bytes.end());
            // Defined flags leave the mask and undefined ones enter it: after an AND the mask
            // holds AF, so a DAA coming next gets the ADD in front.
            undefined = static_cast<std::uint16_t>((undefined & ~g.defines) | g.undefines);
            listing << g.text << ":";
            for (std::uint8_t value : g.bytes) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02X", value);
                listing << hex;
            }
            listing << " ";
        }
        // Taken before the HLT is appended, so it is the offset of the HLT itself. Cpu executes
        // the HLT and ends one byte further; unicorn is told to stop on reaching it.
        const std::uint16_t endOffset = static_cast<std::uint16_t>(codeOffset + code.size());
        code.push_back(0xF4);

        // The same start on both sides.
        MachineState start;
        for (auto &value : start.registers)
            value = static_cast<std::uint16_t>(generator.byte() | generator.byte() << 8);
        for (unsigned s = 0; s < 4; ++s)
            start.segments[s] = static_cast<std::uint16_t>(generator.byte() | generator.byte() << 8);
        // Replaces the random CS, since the code must lie where both sides start executing.
        start.segments[1] = codeSegment;
        start.ip = codeOffset;
        // Direction starts at random, while trap and interrupt start clear.
        start.flags = static_cast<std::uint16_t>((generator.byte() | generator.byte() << 8) &
                                                 (allArithmetic | flag::direction));

        cpu.memory().load(codeAddress, code);
        for (unsigned r = 0; r < 8; ++r)
            cpu.setReg(static_cast<Reg16>(r), start.registers[r]);
        for (unsigned s = 0; s < 4; ++s)
            cpu.setSegment(static_cast<Segment>(s), start.segments[s]);
        cpu.setIp(start.ip);
        cpu.setFlags(start.flags);

        // Used for the comparison and again for the hooked run, so it writes the code and the
        // complete register state anew; restore has by then replaced the code bytes with the
        // pattern.
        const auto startUnicorn = [&] {
            uc_mem_write(engine_, codeAddress, code.data(), code.size());
            // Unicorn keeps translated blocks by address, and all sequences share one address, so
            // without this an earlier sequence could be run again.
            uc_ctl_remove_cache(engine_, codeAddress, codeAddress + code.size());
            for (unsigned r = 0; r < 8; ++r) {
                int value = start.registers[r];
                uc_reg_write(engine_, unicornRegisters[r], &value);
            }
            for (unsigned s = 0; s < 4; ++s) {
                int value = start.segments[s];
                uc_reg_write(engine_, unicornSegments[s], &value);
            }
            // Bit 1 of EFLAGS is fixed at 1 on x86.
            int eflags = start.flags | 0x0002;
            uc_reg_write(engine_, UC_X86_REG_EFLAGS, &eflags);
            // A timeout of 0 means none; the last argument bounds the run at 100000 instructions.
            return uc_emu_start(engine_, codeAddress, Memory::linear(codeSegment, endOffset), 0, 100000);
        };
        // Both memories go back to the pattern page by page, where either side changed.
        const auto restore = [&] {
            // Reads unicorn's memory afresh, because it may have changed since theirs was last
            // filled, as it has after the hooked run.
            uc_mem_read(engine_, 0, theirs.data(), theirs.size());
            auto oursMemory = cpu.memory().region(0, Memory::size);
            for (std::uint32_t page = 0; page < Memory::size; page += pageSize) {
                if (std::memcmp(oursMemory.data() + page, pattern_.data() + page, pageSize) != 0)
                    std::memcpy(oursMemory.data() + page, pattern_.data() + page, pageSize);
                if (std::memcmp(theirs.data() + page, pattern_.data() + page, pageSize) != 0)
                    uc_mem_write(engine_, page, pattern_.data() + page, pageSize);
            }
        };

        const StopReason ours = cpu.run(100000);
        const uc_err error = startUnicorn();

        // A sequence that wrote over its own code is not comparable.
        std::vector<std::uint8_t> oursCode(code.size()), theirsCode(code.size());
        cpu.memory().copyOut(codeAddress, oursCode);
        uc_mem_read(engine_, codeAddress, theirsCode.data(), theirsCode.size());
        // The code is compared on both sides, since a store may have hit it on either. An error
        // from unicorn also drops the sequence.
        if (oursCode != code || theirsCode != code || error != UC_ERR_OK) {
            restore();
            ++discarded;
            continue;
        }

        std::ostringstream differences;
        // A normal end is the HLT, with IP on the byte after it.
        if (ours != StopReason::halted || cpu.ip() != static_cast<std::uint16_t>(endOffset + 1))
            differences << " ours stopped: " << stopReasonName(ours) << " at " << std::hex << cpu.ip();
        int theirIp = 0;
        uc_reg_read(engine_, UC_X86_REG_IP, &theirIp);
        if ((theirIp & 0xFFFF) != endOffset)
            differences << " unicorn ip " << std::hex << theirIp;
        for (unsigned r = 0; r < 8; ++r) {
            int value = 0;
            uc_reg_read(engine_, unicornRegisters[r], &value);
            if (cpu.reg(static_cast<Reg16>(r)) != (value & 0xFFFF))
                differences << " " << registerNames[r] << " ours " << std::hex << cpu.reg(static_cast<Reg16>(r))
                            << " theirs " << (value & 0xFFFF);
        }
        // Collects the start values and the final ones from both sides, because a sequence may
        // load segment registers on the way.
        std::vector<std::uint16_t> segmentsSeen(start.segments.begin(), start.segments.end());
        for (unsigned s = 0; s < 4; ++s) {
            int value = 0;
            uc_reg_read(engine_, unicornSegments[s], &value);
            segmentsSeen.push_back(static_cast<std::uint16_t>(value));
            segmentsSeen.push_back(cpu.segment(static_cast<Segment>(s)));
            if (cpu.segment(static_cast<Segment>(s)) != (value & 0xFFFF))
                differences << " segment " << s << " ours " << std::hex << cpu.segment(static_cast<Segment>(s))
                            << " theirs " << (value & 0xFFFF);
        }
        int eflags = 0;
        uc_reg_read(engine_, UC_X86_REG_EFLAGS, &eflags);
        // If the sequence ended with AF undefined, AF drops out here, while direction, interrupt
        // and trap are compared in each case.
        const std::uint16_t compareMask =
            static_cast<std::uint16_t>((allArithmetic | flag::direction | flag::interrupt | flag::trap) & ~undefined);
        if ((cpu.flags() & compareMask) != (eflags & compareMask))
            differences << " flags ours " << std::hex << (cpu.flags() & compareMask) << " theirs "
                        << (eflags & compareMask) << " (compared " << compareMask << ")";
        uc_mem_read(engine_, 0, theirs.data(), theirs.size());
        const auto oursMemory = cpu.memory().region(0, Memory::size);
        if (std::memcmp(oursMemory.data(), theirs.data(), Memory::size) != 0) {
            std::uint32_t address = 0;
            // memcmp has already found a difference, so this search ends inside the memory. The
            // first differing address is the one reported.
            while (oursMemory[address] == theirs[address])
                ++address;
            // The conversion to unsigned prints the bytes as numbers rather than as characters.
            differences << " memory at " << std::hex << address << " ours " << unsigned{oursMemory[address]}
                        << " theirs " << unsigned{theirs[address]};
        }
        // The differences are already recorded as text, so memory can be reset now, which a
        // repeated unicorn run needs in order to start from the same state.
        restore();
        if (differences.str().empty()) {
            ++compared;
            continue;
        }
        // A word access at offset FFFFh wraps inside the segment on the 8086 and not on the 386:
        // such a sequence is a difference by design. Run unicorn again watching word accesses.
        uc_hook hook;
        wordAccesses_.clear();
        // A begin address above the end address, here 1 and 0, tells unicorn to hook the entire
        // memory.
        uc_hook_add(engine_, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                    reinterpret_cast<void *>(&Differential::watchAccess), this, 1, 0);
        // The return value is not needed, as this run serves only to fill wordAccesses_.
        startUnicorn();
        uc_hook_del(engine_, hook);
        // The hooked run has changed unicorn's memory again, and the next sequence expects the
        // pattern.
        restore();
        if (wordAtSegmentEnd(segmentsSeen)) {
            ++discarded;
            continue;
        }
        // A failing sequence counts as compared too, so compared and discarded together cover the
        // sequences that were run.
        ++compared;
        ++failures;
        ADD_FAILURE() << "sequence " << sequence << ": " << listing.str() << "\n " << differences.str();
    }
    std::printf("compared %d sequences with unicorn (%d discarded)\n", compared, discarded);
    RecordProperty("compared", compared);
    // At least 18000 of the 20000 sequences must have been compared, so that the test cannot pass
    // by discarding most of them.
    EXPECT_GE(compared, sequenceCount * 9 / 10);
}

} // namespace
} // namespace marlune::pc::test
