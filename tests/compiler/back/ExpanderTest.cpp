// The p-code expander: every operation's bytes, the flush set, run-time displacements, the
// LineTable built by LINE, and the out-of-range number.
#include "BackTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace marlune::compiler {
namespace {

using testing::codeText;
using testing::hexText;
using testing::wordAt;

// The index check at code offset 0 (its rtError call at 10), and after a leading 58h.
#define CHECK_AT_0 "5F D1 E7 39 F9 73 06 B8 0D 00 E8 BA F4"
#define POP_CHECK_AT_0 "58 5F D1 E7 39 F9 73 06 B8 0D 00 E8 B9 F4"

struct ExpansionCase {
    PCode code;
    std::uint16_t operand;
    const char* bytes; // written at code offset 0 with no push pending
    bool pendingAfter;
};

void PrintTo(const ExpansionCase& expansion, std::ostream* stream) {
    *stream << "pcode " << int(pcodeNumber(expansion.code)) << " operand " << expansion.operand;
}

class Expansion : public ::testing::TestWithParam<ExpansionCase> {};

TEST_P(Expansion, WritesTheTableBytes) {
    const ExpansionCase& expansion = GetParam();
    auto backend = std::make_unique<Backend>();
    const std::uint16_t line = 7;
    backend->setLineSource(&line);
    backend->expandPCode(expansion.code, expansion.operand);
    EXPECT_EQ(codeText(*backend), expansion.bytes);
    EXPECT_EQ(backend->pendingPush(), expansion.pendingAfter);
}

INSTANTIATE_TEST_SUITE_P(
    EveryOperation, Expansion,
    ::testing::Values(
        ExpansionCase{PCode::EMIT_BYTE, 0x1234, "34", false},
        ExpansionCase{PCode::EMIT_WORD, 0x1234, "34 12", false},
        ExpansionCase{PCode::JUMP, 0, "E9 00 00", false},
        ExpansionCase{PCode::JUMP, 0x10, "E9 0D 00", false},
        ExpansionCase{PCode::JUMP_IF_FALSE, 0, "59 E3 03 E9 00 00", false},
        ExpansionCase{PCode::JUMP_IF_FALSE, 0x10, "59 E3 03 E9 0A 00", false},
        // call q+3; pop bx; sub bx,q+3; pop di; shl di,1; cs: add bx,[bx+di+0]; jmp bx
        ExpansionCase{PCode::CASE_JUMP, 0, "E8 00 00 5B 81 EB 03 00 5F D1 E7 2E 03 99 00 00 FF E3", false},
        // pop bx; push bx; cmp bx,00FA; ja +6; cmp bx,0001; jae +6; mov ax,14; call rtError
        ExpansionCase{PCode::CASE_CHECK, 0, "5B 53 81 FB FA 00 77 06 81 FB 01 00 73 06 B8 0E 00 E8 B3 F4", false},
        ExpansionCase{PCode::CALL, 0x20, "E8 1D 00", false},
        ExpansionCase{PCode::RETURN, 0, "C3", false},
        ExpansionCase{PCode::RETURN, 4, "C2 04 00", false},
        ExpansionCase{PCode::ENTER, 0, "55 8B EC", false},
        ExpansionCase{PCode::ENTER, 6, "55 8B EC B9 03 00 B8 00 00 50 E2 FD", false},
        ExpansionCase{PCode::COPY_TO_STACK, 162, "5E B9 A2 00 29 CC 89 E7 1E 07 FC F3 A4", false},
        ExpansionCase{PCode::CHAR_TO_STRING, 162, "58 81 EC A2 00 89 E7 C7 05 01 00 89 45 02", false},
        ExpansionCase{PCode::LEAVE, 0, "5D", false},
        ExpansionCase{PCode::LEAVE, 4, "8B E5 5D", false},
        ExpansionCase{PCode::NEGATE, 0, "58 F7 D8", true},
        ExpansionCase{PCode::NOT, 0, "58 F7 D0", true},
        ExpansionCase{PCode::ADD, 0, "58 59 03 C1", true},
        ExpansionCase{PCode::SUBTRACT, 0, "59 58 2B C1", true},
        ExpansionCase{PCode::MULTIPLY, 0, "58 59 F7 E9", true},
        // ... zero test and rtError 11; cmp cx,1; je +7; cmp cx,-1; jne +6; neg ax; xor dx,dx;
        // jmp +3; cwd; idiv cx; push ax
        ExpansionCase{PCode::DIVIDE, 0,
                      "59 58 09 C9 75 06 B8 0B 00 E8 BB F4 83 F9 01 74 07 83 F9 FF 75 06 F7 D8 31 D2 EB 03 "
                      "99 F7 F9",
                      true},
        // ... the same, ending push dx
        ExpansionCase{PCode::MODULO, 0,
                      "59 58 09 C9 75 06 B8 0B 00 E8 BB F4 83 F9 01 74 07 83 F9 FF 75 06 F7 D8 31 D2 EB 03 "
                      "99 F7 F9 52",
                      false},
        ExpansionCase{PCode::AND, 0, "58 59 23 C1", true},
        ExpansionCase{PCode::OR, 0, "58 59 0B C1", true},
        ExpansionCase{PCode::PUSH_CONST, 5, "B8 05 00", true},
        ExpansionCase{PCode::LABEL, 0, "", false},
        ExpansionCase{PCode::LOAD_AX, 0, "B8 00 00", false},
        ExpansionCase{PCode::LOAD_BOUND, 0x12, "B9 12 00", false},
        ExpansionCase{PCode::PUSH_INDIRECT, 4, "8B 9E 04 00 FF 37", false},
        ExpansionCase{PCode::STORE_INDIRECT, 0xFFFE, "58 8B 9E FE FF 89 07", false},
        ExpansionCase{PCode::PUSH_FRAME_WORD, 6, "FF B6 06 00", false},
        ExpansionCase{PCode::INC_GLOBAL, 0x4000, "FF 06 00 40", false},
        ExpansionCase{PCode::INC_LOCAL, 0xFFFE, "FF 86 FE FF", false},
        ExpansionCase{PCode::DEC_GLOBAL, 0x4000, "FF 0E 00 40", false},
        ExpansionCase{PCode::DEC_LOCAL, 0xFFFE, "FF 8E FE FF", false},
        ExpansionCase{PCode::PRED, 0, "58 48", true},
        ExpansionCase{PCode::SUCC, 0, "58 40", true},
        ExpansionCase{PCode::FOR_TEST_UP_GLOBAL, 0x4002, "58 3B 06 02 40 7D 03 E9 00 00", false},
        ExpansionCase{PCode::FOR_TEST_UP_LOCAL, 0xFFFC, "58 3B 86 FC FF 7D 03 E9 00 00", false},
        ExpansionCase{PCode::FOR_TEST_DOWN_GLOBAL, 0x4002, "58 3B 06 02 40 7E 03 E9 00 00", false},
        ExpansionCase{PCode::FOR_TEST_DOWN_LOCAL, 0xFFFC, "58 3B 86 FC FF 7E 03 E9 00 00", false},
        // mov word [010E],7; call the statement hook slot
        ExpansionCase{PCode::LINE, 0, "C7 06 0E 01 07 00 E8 86 F4", false},
        // mov bx,5; call the scope hook slot
        ExpansionCase{PCode::PROC_HOOK, 5, "BB 05 00 E8 82 F4", false},
        ExpansionCase{PCode::PUSH_GLOBAL_ELEMENT_ADDRESS, 0x4000, CHECK_AT_0 " 8D 85 00 40", true},
        ExpansionCase{PCode::PUSH_LOCAL_ELEMENT_ADDRESS, 0xFFEC, CHECK_AT_0 " 8D 86 EC FF 01 F8", true},
        ExpansionCase{PCode::PUSH_INDIRECT_ELEMENT_ADDRESS, 4, CHECK_AT_0 " 8B 86 04 00 01 F8", true},
        ExpansionCase{PCode::PUSH_GLOBAL, 0x4000, "A1 00 40", true},
        ExpansionCase{PCode::PUSH_ADDRESS, 0x170, "B8 70 01", true},
        ExpansionCase{PCode::PUSH_GLOBAL_ELEMENT, 0x4000, CHECK_AT_0 " FF B5 00 40", false},
        ExpansionCase{PCode::PUSH_LOCAL, 0xFFFE, "8B 86 FE FF", true},
        ExpansionCase{PCode::PUSH_LOCAL_ADDRESS, 0xFFFE, "8D 86 FE FF", true},
        ExpansionCase{PCode::PUSH_LOCAL_ELEMENT, 0xFFEC, CHECK_AT_0 " FF B3 EC FF", false},
        ExpansionCase{PCode::STORE_GLOBAL, 0x4000, "58 A3 00 40", false},
        ExpansionCase{PCode::STORE_GLOBAL_ELEMENT, 0x4000, POP_CHECK_AT_0 " 89 85 00 40", false},
        ExpansionCase{PCode::STORE_LOCAL, 0xFFFE, "58 89 86 FE FF", false},
        ExpansionCase{PCode::STORE_LOCAL_ELEMENT, 0xFFEC, POP_CHECK_AT_0 " 89 83 EC FF", false},
        ExpansionCase{PCode::POP_GLOBAL, 0x4000, "8F 06 00 40", false},
        ExpansionCase{PCode::SAVE_SP, 0x146, "89 26 46 01", false},
        ExpansionCase{PCode::PUSH_INDIRECT_ELEMENT, 4, CHECK_AT_0 " 8B 9E 04 00 FF 31", false},
        ExpansionCase{PCode::STORE_INDIRECT_ELEMENT, 4, POP_CHECK_AT_0 " 8B 9E 04 00 89 01", false},
        ExpansionCase{PCode::CALL_RUNTIME, 0, "E8 97 F4", false}));

TEST(Expander, FlushSetWritesThePendingPushFirst) {
    for (std::uint8_t number = 0; number <= highestPCode; ++number) {
        auto plain = std::make_unique<Backend>();
        plain->expandPCode(number, 0x20);
        auto pending = std::make_unique<Backend>();
        pending->markPushPending();
        pending->expandPCode(number, 0x20);
        const std::vector<std::uint8_t> before(pending->code().begin(), pending->code().end());
        if (!inFlushSet(number)) {
            continue;
        }
        // A flushed push comes first as its own byte and the rest is the plain expansion
        // (apart from displacements, which are one shorter from one byte further on).
        ASSERT_FALSE(before.empty()) << int(number);
        EXPECT_EQ(before[0], 0x50) << int(number);
        EXPECT_EQ(before.size(), plain->code().size() + 1) << int(number);
    }
}

TEST(Expander, PushConstThenStoreGlobalCancelsThePushAndPop) {
    Backend backend;
    backend.expandPCode(PCode::PUSH_CONST, 5);
    backend.expandPCode(PCode::STORE_GLOBAL, 0x4000);
    EXPECT_EQ(codeText(backend), "B8 05 00 A3 00 40");
    EXPECT_FALSE(backend.pendingPush());
}

TEST(Expander, TwoPushConstLeaveOnePushPending) {
    Backend backend;
    backend.expandPCode(PCode::PUSH_CONST, 1);
    backend.expandPCode(PCode::PUSH_CONST, 2);
    EXPECT_EQ(codeText(backend), "B8 01 00 50 B8 02 00");
    EXPECT_TRUE(backend.pendingPush());
}

TEST(Expander, LabelWritesOnlyAPendingPush) {
    Backend pending;
    pending.markPushPending();
    pending.expandPCode(PCode::LABEL);
    EXPECT_EQ(codeText(pending), "50");
    EXPECT_FALSE(pending.pendingPush());
    Backend none;
    none.expandPCode(PCode::LABEL);
    EXPECT_EQ(none.codePos(), 0);
}

TEST(Expander, SumOfTwoGlobalsCancelsTheInnerPushAndPop) {
    Backend backend;
    backend.expandPCode(PCode::PUSH_GLOBAL, 0x4000);
    backend.expandPCode(PCode::PUSH_GLOBAL, 0x4002);
    backend.expandPCode(PCode::ADD);
    EXPECT_EQ(codeText(backend), "A1 00 40 50 A1 02 40 59 03 C1");
    EXPECT_TRUE(backend.pendingPush());
}

TEST(Expander, PushGlobalThenNegateLeavesAPushPending) {
    Backend backend;
    backend.expandPCode(PCode::PUSH_GLOBAL, 0x4000);
    backend.expandPCode(PCode::NEGATE);
    EXPECT_EQ(codeText(backend), "A1 00 40 F7 D8");
    EXPECT_TRUE(backend.pendingPush());
}

TEST(Expander, CharToStringWithAPushPendingKeepsThePush) {
    Backend backend;
    backend.markPushPending();
    backend.expandPCode(PCode::CHAR_TO_STRING, 162);
    EXPECT_EQ(codeText(backend), "50 58 81 EC A2 00 89 E7 C7 05 01 00 89 45 02");
}

TEST(Expander, LoadBoundBeforeAStoreElementWritesTheValuesPushAndPopsItAgain) {
    // a[i] := v: index, value, LOAD_BOUND, STORE_GLOBAL_ELEMENT.
    Backend backend;
    backend.expandPCode(PCode::PUSH_GLOBAL, 0x4002); // i
    backend.expandPCode(PCode::PUSH_CONST, 9);       // v
    backend.expandPCode(PCode::LOAD_BOUND, 18);
    backend.expandPCode(PCode::STORE_GLOBAL_ELEMENT, 0x4010);
    // The check's rtError call is at code offset 0x16: rel = F4C7h - 19h = F4AEh.
    EXPECT_EQ(codeText(backend), "A1 02 40 50 B8 09 00 50 B9 12 00 58 5F D1 E7 39 F9 73 06 B8 0D 00 "
                                 "E8 AE F4 89 85 10 40");
}

TEST(Expander, RunTimeCallDisplacementsAreTakenModulo65536) {
    auto backend = std::make_unique<Backend>();
    while (backend->codePos() < 0x1000) {
        backend->emitByte(0x90);
    }
    backend->expandPCode(PCode::CALL_RUNTIME, 15);
    EXPECT_EQ(wordAt(backend->code(), 0x1001), 0xE4C4);
    // rtStoreChar, the last entry: 12h + 3 * 54 - 2936 - (1003h + 3) = E536h.
    backend->expandPCode(PCode::CALL_RUNTIME, 54);
    EXPECT_EQ(wordAt(backend->code(), 0x1004), 0xE536);
}

TEST(Expander, JumpIfFalseBackwardReachesItsTarget) {
    auto backend = std::make_unique<Backend>();
    while (backend->codePos() < 0x200) {
        backend->emitByte(0x90);
    }
    backend->expandPCode(PCode::JUMP_IF_FALSE, 0x180);
    // rel = t - (p + 6) = 180h - 206h = FF7Ah.
    EXPECT_EQ(hexText(backend->code().subspan(0x200)), "59 E3 03 E9 7A FF");
}

TEST(Expander, CaseJumpAndCaseCheckAtAnOffsetGetTheirPatchablePlaces) {
    auto backend = std::make_unique<Backend>();
    while (backend->codePos() < 0x40) {
        backend->emitByte(0x90);
    }
    backend->markPushPending(); // the selector
    backend->expandPCode(PCode::CASE_CHECK);
    // The pending push is flushed first, so the check starts at 41h.
    const std::uint16_t check = 0x41;
    EXPECT_EQ(backend->code()[0x40], 0x50);
    backend->patchWord(check + 4, 10);
    backend->patchWord(check + 10, 3);
    // rtError from 41h + 17: F4C7h - (52h + 3) = F472h.
    EXPECT_EQ(hexText(backend->code().subspan(check)),
              "5B 53 81 FB 0A 00 77 06 81 FB 03 00 73 06 B8 0E 00 E8 72 F4");
    const std::uint16_t jump = backend->codePos();
    backend->expandPCode(PCode::CASE_JUMP);
    backend->patchWord(jump + 14, 0x0123);
    EXPECT_EQ(hexText(backend->code().subspan(jump)),
              "E8 00 00 5B 81 EB 58 00 5F D1 E7 2E 03 99 23 01 FF E3");
}

TEST(Expander, LineBuildsTheLineTableFromTheScannerLine) {
    Backend backend;
    std::uint16_t line = 7;
    backend.setLineSource(&line);
    backend.expandPCode(PCode::LINE);
    backend.expandPCode(PCode::LINE);
    line = 8;
    backend.expandPCode(PCode::LINE);
    EXPECT_EQ(hexText(backend.lineTable()), "07 00 01");
    EXPECT_EQ(backend.lineTableCount(), 4);
    EXPECT_EQ(backend.previousLine(), 8);
    // The line word of each marker is the line of its moment.
    EXPECT_EQ(wordAt(backend.code(), 4), 7);
    EXPECT_EQ(wordAt(backend.code(), 9 + 4), 7);
    EXPECT_EQ(wordAt(backend.code(), 18 + 4), 8);
    // Each marker calls the statement hook slot: rel from 9k + 9.
    EXPECT_EQ(wordAt(backend.code(), 18 + 7), static_cast<std::uint16_t>(7 - 2936 - 27));
}

TEST(Expander, ALineGapOf256OrMoreIsCarriedByExtraEntriesSoTheSumsStayTrue) {
    struct GapCase {
        std::vector<std::uint16_t> lines;
        const char* table;
    };
    const std::vector<GapCase> cases = {
        {{7, 7, 261}, "07 00 FE"},          // a gap of 254 fits one entry
        {{7, 7, 262}, "07 00 FF 00"},       // a gap of 255: FFh only carries, the marker is 00
        {{7, 7, 300}, "07 00 FF 26"},       // 293 = 255 + 38
        {{300}, "FF 2D"},                   // the first marker counts from line 0
        {{1, 511}, "01 FF FF 00"},          // 510 = 255 + 255, then the marker's own entry
        {{1, 766}, "01 FF FF FF 00"},
        // The two tables a reader once could not tell apart: 10, 265, 303 and 10, 303.
        {{10, 265, 303}, "0A FF 00 26"},
        {{10, 303}, "0A FF 26"},
        {{65535}, ""},                      // checked by the sum below
    };
    for (const GapCase& gap : cases) {
        auto backend = std::make_unique<Backend>();
        std::uint16_t line = 0;
        backend->setLineSource(&line);
        for (const std::uint16_t next : gap.lines) {
            line = next;
            backend->expandPCode(PCode::LINE);
        }
        if (*gap.table != '\0') {
            EXPECT_EQ(hexText(backend->lineTable()), gap.table);
        }
        // Read back by the rule: an entry of FFh carries, any other entry is a marker.
        unsigned sum = 0;
        std::vector<std::uint16_t> markers;
        for (const std::uint8_t step : backend->lineTable()) {
            sum += step;
            if (step != 0xFF) {
                markers.push_back(static_cast<std::uint16_t>(sum));
            }
        }
        EXPECT_EQ(markers, gap.lines);
        EXPECT_EQ(sum, gap.lines.back());
        // Extra entries write no code: each marker is 9 bytes.
        EXPECT_EQ(backend->codePos(), 9 * gap.lines.size());
    }
}

TEST(Expander, TheLineTableStopsWithError5BeforeItOverflows) {
    auto backend = std::make_unique<Backend>();
    std::uint16_t line = 65535;
    backend->setLineSource(&line);
    backend->expandPCode(PCode::LINE); // 257 entries of FFh and the marker's 00
    ASSERT_EQ(backend->lineTableCount() - 1, 258);
    while (backend->lineTableCount() - 1 < 1024) {
        backend->expandPCode(PCode::LINE);
    }
    EXPECT_EQ(backend->lineTable().size(), 1024u);
    try {
        backend->expandPCode(PCode::LINE);
        FAIL() << "no compile error";
    } catch (const CompileError& error) {
        EXPECT_EQ(error.code, 5);
    }
    EXPECT_EQ(backend->lineTable().size(), 1024u);
}

TEST(Expander, ANumberAbove57WritesTheMessageAndNoCode) {
    std::vector<std::string> messages;
    Backend backend;
    backend.setMessageSink([&messages](std::string_view text) { messages.emplace_back(text); });
    backend.markPushPending();
    backend.expandPCode(58, 1);
    backend.expandPCode(255, 1);
    EXPECT_EQ(backend.codePos(), 0);
    EXPECT_TRUE(backend.pendingPush());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "pcode out of range error");
    // Only the low 8 bits count: 100h + 21 is PUSH_CONST.
    backend.expandPCode(0x100 + 21, 3);
    EXPECT_EQ(codeText(backend), "50 B8 03 00");
}

} // namespace
} // namespace marlune::compiler
