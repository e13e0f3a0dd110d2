// The code buffer: the deferred PUSH AX, jump patches and the 8000-byte limit.
#include "BackTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace marlune::compiler {
namespace {

using testing::codeText;

// Pins down how Backend delays a PUSH AX, fills in jump distances afterwards and stops at its size
// limit. A push is first only marked as pending; the next opcode decides whether it is written or
// cancelled, and this struct is one row of that rule: state before, opcode, bytes written, state
// after. The other tests build short byte sequences and compare them as hex text, with patches
// applied once the target position has been reached.
struct PushPopCase {
    bool pendingBefore;
    std::uint8_t opcode;
    const char* written;
    bool pendingAfter;
};

class PushPopRule : public ::testing::TestWithParam<PushPopCase> {};

TEST_P(PushPopRule, WritesAndLeavesPendingAsTheRuleSays) {
    const PushPopCase& rule = GetParam();
    auto backend = std::make_unique<Backend>();
    if (rule.pendingBefore) {
        backend->markPushPending();
    }
    backend->emitOpcode(rule.opcode);
    EXPECT_EQ(codeText(*backend), rule.written);
    EXPECT_EQ(backend->pendingPush(), rule.pendingAfter);
}

// A second 50h writes the push that was waiting and becomes the pending one itself. A 58h (POP AX)
// cancels a waiting push, since the pair would leave AX as it was. Any other opcode, here 59h,
// must let the push out first to keep the stack order.
INSTANTIATE_TEST_SUITE_P(AllRows, PushPopRule,
                         ::testing::Values(PushPopCase{false, 0x50, "", true},
                                           PushPopCase{true, 0x50, "50", true},
                                           PushPopCase{false, 0x58, "58", false},
                                           PushPopCase{true, 0x58, "", false},
                                           PushPopCase{false, 0x59, "59", false},
                                           PushPopCase{true, 0x59, "50 59", false}));

TEST(CodeBuffer, EmitByteWritesAPendingPushFirstAndOperandBytesAreNotOpcodes) {
    Backend backend;
    backend.markPushPending();
    backend.emitByteWord(0xB8, 0x5058); // the word's 58h and 50h are plain bytes
    EXPECT_EQ(codeText(backend), "50 B8 58 50");
    EXPECT_FALSE(backend.pendingPush());
    backend.emitTwoWord(0x81, 0xEC, 0x1234);
    backend.emitTwo(0x89, 0xE7);
    EXPECT_EQ(codeText(backend), "50 B8 58 50 81 EC 34 12 89 E7");
    EXPECT_EQ(backend.codePos(), 10);
}

TEST(CodeBuffer, PatchJumpReachesTheCurrentPosition) {
    Backend backend;
    // The filler moves the jump to 100h, so a distance taken from the start of the code would
    // differ from one taken from the jump.
    for (int index = 0; index < 0x100; ++index) {
        backend.emitByte(0x90);
    }
    // Target 0 leaves a zero operand to be patched later.
    backend.expandPCode(PCode::JUMP, 0);
    EXPECT_EQ(testing::hexText(backend.code().subspan(0x100)), "E9 00 00");
    while (backend.codePos() < 0x180) {
        backend.emitByte(0x90);
    }
    backend.patchJump(0x100);
    // The distance counts from the end of the three-byte jump: 180h - 103h = 7Dh.
    EXPECT_EQ(backend.code()[0x101], 0x7D);
    EXPECT_EQ(backend.code()[0x102], 0x00);
}

TEST(CodeBuffer, PatchJumpToTheNextInstructionIsZeroAndToItselfIsFFFD) {
    Backend next;
    next.expandPCode(PCode::JUMP, 0);
    // The position is 3, exactly where the jump ends, so the distance is 3 - 3 = 0.
    next.patchJump(0);
    EXPECT_EQ(codeText(next), "E9 00 00");

    Backend self;
    self.emitByte(0x90);
    self.expandPCode(PCode::JUMP, 0);
    // Taken as a real target, 0 would give 0 - 4 = FFFCh; the zero word shows that it means a
    // target not known yet.
    EXPECT_EQ(testing::wordAt(self.code(), 2), 0x0000);
    // A backward jump to its own start, given as a known target.
    self.expandPCode(PCode::JUMP, 4);
    // This jump runs from 4 to 7, so reaching its own start takes 4 - 7 = -3, or FFFDh.
    EXPECT_EQ(testing::wordAt(self.code(), 5), 0xFFFD);
}

TEST(CodeBuffer, PatchJumpAfterTestPatchesTheJumpInsideJumpIfFalse) {
    Backend backend;
    backend.expandPCode(PCode::JUMP_IF_FALSE, 0);
    backend.emitByte(0x90);
    backend.emitByte(0x90);
    // The argument is where the whole test sequence starts, not the E9h inside it. The distance is
    // 8 - 6 = 2.
    backend.patchJumpAfterTest(0);
    // 59 E3 03 E9 rel: the jump starts at 3 and must reach 8.
    EXPECT_EQ(codeText(backend), "59 E3 03 E9 02 00 90 90");
}

TEST(CodeBuffer, PatchWordOutsideTheWrittenCodeChangesNothing) {
    Backend backend;
    backend.emitTwo(0x11, 0x22);
    backend.patchWord(1, 0xBEEF); // would reach past the written bytes
    // At this offset the second byte's position wraps to 0 in 16 bits, so a bounds test done in 16
    // bits would let it through.
    backend.patchWord(0xFFFF, 0xBEEF);
    EXPECT_EQ(codeText(backend), "11 22");
    backend.patchWord(0, 0xBEEF);
    EXPECT_EQ(codeText(backend), "EF BE");
}

TEST(CodeBuffer, TheByteAfter8000StopsWithError5) {
    auto backend = std::make_unique<Backend>();
    for (int index = 0; index < Backend::codeLimit; ++index) {
        backend->emitByte(0x90);
    }
    EXPECT_EQ(backend->codePos(), 8000);
    try {
        backend->emitByte(0x90);
        FAIL() << "no compile error";
    } catch (const CompileError& error) {
        EXPECT_EQ(error.code, 5);
    }
    // The refused byte leaves the position unchanged.
    EXPECT_EQ(backend->codePos(), 8000);
}

TEST(CodeBuffer, APendingPushCountsAgainstTheLimit) {
    auto backend = std::make_unique<Backend>();
    // Stops at 7999 bytes, leaving room for one more.
    for (int index = 0; index < Backend::codeLimit - 1; ++index) {
        backend->emitByte(0x90);
    }
    backend->markPushPending();
    // The pending 50h takes the last byte; the opcode behind it is one too many.
    EXPECT_THROW(backend->emitByte(0x59), CompileError);
    // The push was written before the error was raised, so the buffer is full and not one byte
    // short.
    EXPECT_EQ(backend->codePos(), 8000);
    EXPECT_EQ(backend->code()[7999], 0x50);
}

} // namespace
} // namespace marlune::compiler
