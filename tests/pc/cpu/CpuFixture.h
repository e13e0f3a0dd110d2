// Test helpers for the 8086 core: a machine with code at 1000:0100, and a compact text form of
// processor state ("ax=1234 cf=1 [0200]=BEEF b[0300]=7F") for tables of start -> expected.
#pragma once

#include "pc/Cpu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace marlune::pc::test {

// Puts a Cpu into a known start and then sets or checks its state from short texts, so that a test
// case can be written as start, code and expected result. prepare loads the code and sets the
// segments, SP and flags; applyState takes one text with StateUse::set before execution and
// another with StateUse::expect afterwards. The segment constants tie the two together: memory
// items use the same constants that prepare puts into DS, ES and SS.
inline constexpr std::uint16_t codeSegment = 0x1000;
inline constexpr std::uint16_t codeOffset = 0x0100;
inline constexpr std::uint16_t dataSegment = 0x2000;
inline constexpr std::uint16_t extraSegment = 0x2800;
inline constexpr std::uint16_t stackSegment = 0x3000;
inline constexpr std::uint16_t stackStart = 0x0100;

// Code at 1000:0100, DS = 2000h, ES = 2800h, SS:SP = 3000:0100, flags clear.
inline void prepare(Cpu &cpu, const std::vector<std::uint8_t> &code) {
    // The general registers other than SP are not set here, so a test that depends on one has to
    // name it in its start text.
    cpu.memory().load(Memory::linear(codeSegment, codeOffset), code);
    cpu.jump(codeSegment, codeOffset);
    cpu.setSegment(Segment::ds, dataSegment);
    cpu.setSegment(Segment::es, extraSegment);
    cpu.setSegment(Segment::ss, stackSegment);
    cpu.setSp(stackStart);
    cpu.setFlags(0);
}

struct FlagName {
    const char *name;
    std::uint16_t bit;
};
inline constexpr FlagName flagNames[] = {
    {"cf", flag::carry},     {"pf", flag::parity},        {"af", flag::auxiliary},
    {"zf", flag::zero},      {"sf", flag::sign},          {"tf", flag::trap},
    {"if", flag::interrupt}, {"df", flag::direction},     {"of", flag::overflow},
};
// The position in these lists is the register number: applyState casts the index straight to
// Reg16, Reg8 or Segment, so the order must match those enums. Index 4 is sp in the word list but
// ah in the byte list.
inline constexpr const char *word16Names[] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
inline constexpr const char *byte8Names[] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
inline constexpr const char *segmentNames[] = {"es", "cs", "ss", "ds"};

// Applies ("set") or checks ("expect") a state text. Memory items address the data segment:
// "[hhhh]=hhhh" a word, "b[hhhh]=hh" a byte; with "e" or "s" in front ("e[0300]", "eb[0300]")
// the extra or the stack segment. All numbers are hexadecimal.
enum class StateUse { set, expect };

inline void applyState(Cpu &cpu, const std::string &text, StateUse use) {
    std::istringstream items(text);
    std::string item;
    while (items >> item) {
        const auto equals = item.find('=');
        // ASSERT_NE returns from applyState at once, so the items after a malformed one are
        // neither set nor checked, while the caller goes on.
        ASSERT_NE(equals, std::string::npos) << "state item without '=': " << item;
        const std::string name = item.substr(0, equals);
        // Parsing ends at the first character that is no hex digit; with no digit at all, as in
        // "ax=", stoul throws.
        const unsigned long value = std::stoul(item.substr(equals + 1), nullptr, 16);
        bool known = false;
        for (unsigned r = 0; r < 8; ++r) {
            if (name == word16Names[r]) {
                known = true;
                // Setting cuts the number to the register's width, checking compares it uncut:
                // al=1FF stores FF, but as an expectation it is compared as 1FF.
                if (use == StateUse::set) cpu.setReg(static_cast<Reg16>(r), static_cast<std::uint16_t>(value));
                else EXPECT_EQ(cpu.reg(static_cast<Reg16>(r)), value) << name;
            }
            if (name == byte8Names[r]) {
                known = true;
                if (use == StateUse::set) cpu.setReg(static_cast<Reg8>(r), static_cast<std::uint8_t>(value));
                else EXPECT_EQ(cpu.reg(static_cast<Reg8>(r)), value) << name;
            }
        }
        for (unsigned s = 0; s < 4; ++s) {
            if (name != segmentNames[s]) continue;
            known = true;
            if (use == StateUse::set) cpu.setSegment(static_cast<Segment>(s), static_cast<std::uint16_t>(value));
            else EXPECT_EQ(cpu.segment(static_cast<Segment>(s)), value) << name;
        }
        for (const FlagName &f : flagNames) {
            if (name != f.name) continue;
            known = true;
            if (use == StateUse::set) cpu.setFlag(f.bit, value != 0);
            else EXPECT_EQ(cpu.flag(f.bit), value != 0) << name;
        }
        if (name == "ip") {
            known = true;
            if (use == StateUse::set) cpu.setIp(static_cast<std::uint16_t>(value));
            else EXPECT_EQ(cpu.ip(), value) << name;
        }
        // Items take effect from left to right, so "flags=0 cf=1" ends with carry set and "cf=1
        // flags=0" with it clear.
        if (name == "flags") {
            known = true;
            if (use == StateUse::set) cpu.setFlags(static_cast<std::uint16_t>(value));
            else EXPECT_EQ(cpu.flags(), value) << name;
        }
        if (!name.empty() && name.back() == ']') {
            known = true;
            const auto open = name.find('[');
            const std::string prefix = name.substr(0, open);
            const bool isByte = prefix.find('b') != std::string::npos;
            // The segment is the constant, not the current register: after ds=4000, [0200] still
            // means 2000:0200.
            std::uint16_t segment = dataSegment;
            if (prefix.find('e') != std::string::npos) segment = extraSegment;
            if (prefix.find('s') != std::string::npos) segment = stackSegment;
            // The number starts after the bracket and its parse ends at ']': eb[0300] has the
            // prefix "eb", so it is the byte at offset 0300 of the extra segment.
            const auto offset = static_cast<std::uint16_t>(std::stoul(name.substr(open + 1), nullptr, 16));
            Memory &memory = cpu.memory();
            if (use == StateUse::set) {
                if (isByte) memory.writeByte(segment, offset, static_cast<std::uint8_t>(value));
                else memory.writeWord(segment, offset, static_cast<std::uint16_t>(value));
            } else if (isByte) {
                EXPECT_EQ(memory.readByte(segment, offset), value) << name;
            } else {
                EXPECT_EQ(memory.readWord(segment, offset), value) << name;
            }
        }
        // This check is not fatal, so a misspelt name is reported and the remaining items are
        // still handled.
        EXPECT_TRUE(known) << "unknown state item " << item;
    }
}

} // namespace marlune::pc::test
