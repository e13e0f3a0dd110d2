// The image writer: header fields, constant area, run-time block, code, VarTable, LineTable,
// and the limits that stop a compile instead of writing a bad image.
#include "BackTestSupport.h"

#include "runtime/Layout.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace marlune::compiler {
namespace {

using testing::hexText;
using testing::wordAt;

// A stand-in run-time block: the right length and a pattern that shows where it was copied.
std::vector<std::uint8_t> fakeRuntimeBlock() {
    std::vector<std::uint8_t> block(runtime::runtimeLength);
    for (std::size_t index = 0; index < block.size(); ++index) {
        block[index] = static_cast<std::uint8_t>(index * 7 + 3);
    }
    return block;
}

// The start of the constant area as the driver lays it out: TRUE, FALSE, the scratch text, and
// the four predefined file records, leaving constTop at 170h.
void fillStandardConstants(Backend& backend) {
    backend.setConstTop(0x10);
    EXPECT_EQ(backend.storeString("TRUE"), 0x110);
    EXPECT_EQ(backend.storeString("FALSE"), 0x11A);
    backend.storeString("scratch space for run-time routines!");
    backend.setConstTop(0x50);
    const std::uint16_t records[4][2] = {{0, 1}, {1, 3}, {2, 3}, {4, 3}};
    for (const auto& record : records) {
        backend.storeConstWord(backend.constTop(), record[0]);
        backend.storeConstWord(static_cast<std::uint16_t>(backend.constTop() + 2), record[1]);
        backend.setConstTop(static_cast<std::uint16_t>(backend.constTop() + runtime::fileRecordLength));
    }
    EXPECT_EQ(backend.constTop(), runtime::literalsStart);
}

TEST(ImageWriter, EmptyProgramImageHasEveryPartInPlace) {
    auto backend = std::make_unique<Backend>();
    fillStandardConstants(*backend);
    std::uint16_t line = 3;
    backend->setLineSource(&line);
    // A routine-free program: main starts at 0 with one (empty) statement.
    backend->setMainEntry(backend->codePos());
    backend->expandPCode(PCode::LINE);
    backend->expandPCode(PCode::LOAD_AX, 0);
    backend->expandPCode(PCode::RETURN, 0);
    const std::vector<std::uint8_t> block = fakeRuntimeBlock();
    const std::vector<std::uint8_t> image = backend->writeImage(block);

    const std::size_t code = 9 + 3 + 1;
    const std::size_t tables = 6 + 1 + 1 + 2;
    ASSERT_EQ(image.size(), 0x170 + 2936 + code + tables);
    // call P + 2936 + mainEntry - 3; ret; P; P + 7; blank; zero cells.
    EXPECT_EQ(hexText(std::span(image).first(16)), "E8 E5 0C C3 70 01 77 01 20 00 00 00 00 00 00 00");
    EXPECT_EQ(hexText(std::span(image).subspan(0x10, 10)), "04 00 54 00 52 00 55 00 45 00");
    EXPECT_EQ(wordAt(image, 0x1A), 5);
    EXPECT_EQ(wordAt(image, 0x26), 36); // the scratch text's length word fills the cell area
    EXPECT_EQ(hexText(std::span(image).subspan(0x50, 4)), "00 00 01 00");
    EXPECT_EQ(hexText(std::span(image).subspan(0x128, 4)), "04 00 03 00");
    EXPECT_EQ(image[0x12C], 0); // record bytes beyond the first four stay zero
    EXPECT_TRUE(std::equal(block.begin(), block.end(), image.begin() + 0x170));
    EXPECT_EQ(hexText(std::span(image).subspan(0x170 + 2936)),
              "C7 06 0E 01 03 00 E8 86 F4 B8 00 00 C3 " // the code
              "00 00 00 00 00 00 01 "                   // VarTable entry 0, V = 1
              "03 01 00");                              // LineTable: line 3; N = 1
}

TEST(ImageWriter, HeaderCallReachesTheMainProgram) {
    auto backend = std::make_unique<Backend>();
    backend->setConstTop(0x1A2);
    for (int index = 0; index < 0x40; ++index) {
        backend->emitByte(0xC3); // a routine before the main program
    }
    backend->setMainEntry(0x40);
    backend->expandPCode(PCode::SAVE_SP, runtime::savedSP);
    const std::vector<std::uint8_t> image = backend->writeImage(fakeRuntimeBlock());
    // The call at 100h lands on the main program's first instruction.
    const std::uint16_t target = static_cast<std::uint16_t>(0x103 + wordAt(image, 1));
    EXPECT_EQ(target, 0x100 + 0x1A2 + 2936 + 0x40);
    EXPECT_EQ(image[target - 0x100], 0x89);
    EXPECT_EQ(wordAt(image, 4), 0x1A2);
    EXPECT_EQ(wordAt(image, 6), 0x1A9);
}

TEST(ImageWriter, VarTableEntriesAreWrittenInOrderWithTheirCount) {
    auto backend = std::make_unique<Backend>();
    backend->setConstTop(0x170);
    // A global INTEGER, a global array of 300 words, then a procedure with two value
    // parameters, a local INTEGER and a local array of 10 words.
    EXPECT_EQ(backend->addVarTableEntry(VarTableEntry::variable(5, runtime::placementGlobal, 2, 0x4000, 3)), 1);
    backend->addVarTableEntry(VarTableEntry::variable(5, runtime::placementGlobal, 600, 0x4002, 4));
    backend->addVarTableEntry(VarTableEntry::variable(5, runtime::placementLocal, 2, 0, 6));
    backend->addVarTableEntry(VarTableEntry::variable(6, runtime::placementVarParameter, 2, 0, 6));
    backend->setVarTableLocation(3, 6);
    backend->setVarTableLocation(4, 4);
    backend->addVarTableEntry(VarTableEntry::variable(3, runtime::placementLocal, 162, 0xFF5E, 7));
    backend->addVarTableEntry(VarTableEntry::variable(5, runtime::placementLocal, 20, 0xFF4A, 8));
    EXPECT_EQ(backend->addVarTableEntry(VarTableEntry::routine(1, 4)), 7);
    EXPECT_EQ(backend->varTableCount(), 8);
    backend->expandPCode(PCode::RETURN, 0);
    const std::vector<std::uint8_t> image = backend->writeImage(fakeRuntimeBlock());
    const std::size_t tableStart = 0x170 + 2936 + 1;
    EXPECT_EQ(hexText(std::span(image).subspan(tableStart)),
              "00 00 00 00 00 00 "
              "05 01 00 40 03 00 "  // global INTEGER
              "05 FF 02 40 04 00 "  // global array of 300 words: FFh
              "55 01 06 00 06 00 "  // value parameter
              "A6 01 04 00 06 00 "  // VAR parameter of type CHAR
              "53 51 5E FF 07 00 "  // local STRING: 81 words
              "55 0A 4A FF 08 00 "  // local array of 10 words
              "01 00 04 00 00 00 "  // the procedure: 4 entries before it
              "08 "                 // V
              "00 00");             // no markers: N = 0
}

TEST(ImageWriter, SizeInWordsIsCappedFrom512Bytes) {
    const std::pair<std::uint16_t, std::uint8_t> cases[] = {{2, 1}, {162, 81}, {510, 255}, {512, 0xFF}, {600, 0xFF}, {0xFFFE, 0xFF}};
    for (const auto& [bytes, words] : cases) {
        EXPECT_EQ(VarTableEntry::variable(5, 0, bytes, 0, 0).sizeWords, words) << bytes;
    }
}

TEST(ImageWriter, The255thVarTableEntryStopsWithError1) {
    auto backend = std::make_unique<Backend>();
    for (int index = 1; index <= 254; ++index) {
        EXPECT_EQ(backend->addVarTableEntry(VarTableEntry::variable(5, 0, 2, 0x4000, 1)), index);
    }
    EXPECT_EQ(backend->varTableCount(), 255);
    try {
        backend->addVarTableEntry(VarTableEntry::variable(5, 0, 2, 0x4000, 1));
        FAIL() << "no compile error";
    } catch (const CompileError& error) {
        EXPECT_EQ(error.code, 1);
    }
    EXPECT_EQ(backend->varTableCount(), 255);
}

TEST(ImageWriter, TablesThatPassTheCodeLimitStopWithError5AndNoImage) {
    auto backend = std::make_unique<Backend>();
    backend->setConstTop(0x170);
    while (backend->codePos() < Backend::codeLimit - 8) {
        backend->emitByte(0x90);
    }
    // 6 + 1 + 2 table bytes: one too many.
    std::vector<std::uint8_t> image{1};
    try {
        image = backend->writeImage(fakeRuntimeBlock());
        FAIL() << "no compile error";
    } catch (const CompileError& error) {
        EXPECT_EQ(error.code, 5);
    }
    EXPECT_EQ(image.size(), 1u);

    auto fits = std::make_unique<Backend>();
    fits->setConstTop(0x170);
    while (fits->codePos() < Backend::codeLimit - 9) {
        fits->emitByte(0x90);
    }
    EXPECT_EQ(fits->writeImage(fakeRuntimeBlock()).size(), 0x170 + 2936 + 8000u);
}

TEST(ImageWriter, AnImageThatWouldReachAddress4000hStopsWithError5) {
    // constTop 1F00h + 2936 + code + 9 table bytes: 3EFFh is the largest file accepted.
    const std::size_t largestCode = 0x3EFF - 0x1F00 - 2936 - 9;
    for (const std::size_t codeBytes : {largestCode, largestCode + 1}) {
        auto backend = std::make_unique<Backend>();
        backend->setConstTop(0x1F00);
        for (std::size_t index = 0; index < codeBytes; ++index) {
            backend->emitByte(0x90);
        }
        if (codeBytes == largestCode) {
            EXPECT_EQ(backend->writeImage(fakeRuntimeBlock()).size(), 0x3EFFu);
            continue;
        }
        try {
            backend->writeImage(fakeRuntimeBlock());
            FAIL() << "no compile error";
        } catch (const CompileError& error) {
            EXPECT_EQ(error.code, 5);
        }
    }
}

TEST(ImageWriter, ARunTimeBlockOfAnotherLengthIsRefused) {
    auto backend = std::make_unique<Backend>();
    const std::vector<std::uint8_t> shortBlock(100);
    EXPECT_THROW(backend->writeImage(shortBlock), std::invalid_argument);
}

TEST(ConstantArea, StringsAreLengthWordsAndCharacterWords) {
    auto backend = std::make_unique<Backend>();
    backend->setConstTop(0x170);
    EXPECT_EQ(backend->storeString("AB"), 0x270);
    EXPECT_EQ(backend->storeString(""), 0x276);
    EXPECT_EQ(backend->constTop(), 0x178);
    for (std::uint16_t offset = 0x170; offset < 0x178; ++offset) {
        EXPECT_EQ(backend->constByte(offset), testing::hexBytes("02 00 41 00 42 00 00 00")[offset - 0x170u]);
    }
}

TEST(ConstantArea, ItIsFullFrom8000AndNothingPassesTheImageBuffer) {
    auto backend = std::make_unique<Backend>();
    backend->setConstTop(7998);
    backend->storeString("A"); // starts below 8000: stored
    EXPECT_EQ(backend->constTop(), 8002);
    EXPECT_THROW(backend->storeString("A"), CompileError);
    EXPECT_THROW(backend->clearConstBytes(32), CompileError);

    // A long literal that starts below 8000 but would pass 2000h is refused too.
    auto nearEnd = std::make_unique<Backend>();
    nearEnd->setConstTop(7990);
    const std::string literal(151, 'x');
    try {
        nearEnd->storeString(literal);
        FAIL() << "no compile error";
    } catch (const CompileError& error) {
        EXPECT_EQ(error.code, 5);
    }
    EXPECT_EQ(nearEnd->constTop(), 7990);
    EXPECT_THROW(nearEnd->storeConstWord(0x1FFF, 1), CompileError);
    EXPECT_THROW(nearEnd->setConstTop(0x2001), CompileError);
}

TEST(ConstantArea, ClearConstBytesZeroesASetConstantsRoom) {
    auto backend = std::make_unique<Backend>();
    backend->setConstTop(0x170);
    backend->storeString("ZZZZZZZZZZZZZZZZ");
    backend->setConstTop(0x170);
    EXPECT_EQ(backend->clearConstBytes(32), 0x170);
    for (std::uint16_t offset = 0x170; offset < 0x190; ++offset) {
        EXPECT_EQ(backend->constByte(offset), 0) << offset;
    }
    EXPECT_EQ(backend->constByte(0x190), 'Z');
    EXPECT_EQ(backend->constTop(), 0x170);
}

} // namespace
} // namespace marlune::compiler
