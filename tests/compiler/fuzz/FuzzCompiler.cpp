// Fuzz target over the in-process compile: every input ends in a well-formed image or in a
// compile error with a code from the table; the same input always gives the same bytes.
#include "compiler/Compiler.h"

#include "runtime/Layout.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

using marlune::compiler::CompileResult;

// Compiles each fuzz input twice and aborts on the first broken rule, which the fuzzer records as
// a crash. A successful compile must give an image that passes checkImage and a cleared hand-off
// record; a compile error must give a listed code, no image and a filled record. The second
// compile must then agree with the first.
void fail(const char* what) {
    std::fprintf(stderr, "fuzz_compiler: %s\n", what);
    std::abort();
}

// Codes 0 to 76 pass except the fifteen listed below; 0 is a real error code, not a sign of
// success.
bool isProducedCode(std::uint8_t code) {
    if (code > 76) {
        return false;
    }
    switch (code) {
    case 7: case 18: case 23: case 28: case 37: case 44: case 50: case 58: case 59: case 61:
    case 71: case 72: case 73: case 74: case 75:
        return false;
    default:
        return true;
    }
}

// Low byte first, with no bounds check: the caller must know that offset + 1 lies inside the
// bytes.
std::uint16_t wordAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// The layout a reader relies on: header fields, and tables found from the end of the file.
void checkImage(const std::vector<std::uint8_t>& image) {
    namespace rt = marlune::runtime;
    // Addresses are 100h beyond file offsets, so offset 3F00h is address 4000h, where the globals
    // begin.
    if (image.size() >= 0x3F00) {
        fail("image reaches address 4000h");
    }
    if (image.size() < rt::literalsStart + rt::runtimeLength + 12) {
        fail("image too short");
    }
    if (image[0] != 0xE8 || image[3] != 0xC3 || image[8] != 0x20 || image[9] != 0) {
        fail("bad header bytes");
    }
    const std::uint16_t constantSize = wordAt(image, 4);
    if (constantSize < rt::literalsStart || wordAt(image, 6) != constantSize + 7) {
        fail("bad constant area size");
    }
    const std::size_t codeStart = std::size_t{constantSize} + rt::runtimeLength;
    const std::size_t mainCall = static_cast<std::uint16_t>(wordAt(image, 1) + 3);
    if (mainCall < codeStart || mainCall >= image.size()) {
        fail("main call outside the code");
    }
    const std::size_t lineCount = wordAt(image, image.size() - 2);
    // The main call check has shown codeStart < image.size(), so this subtraction cannot wrap. The
    // 3 covers the line count word and the VarTable count byte; passing here keeps countOffset at
    // or behind codeStart.
    if (lineCount + 3 > image.size() - codeStart) {
        fail("LineTable count too large");
    }
    const std::size_t countOffset = image.size() - 3 - lineCount;
    const std::size_t varCount = image[countOffset];
    if (varCount < 1 || varCount > 255 || 6 * varCount > countOffset - codeStart) {
        fail("bad VarTable count");
    }
    if (lineCount < 1) {
        fail("no statement marker");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> source(data, size);
    const CompileResult first = marlune::compiler::compileSource(source);
    if (first.exitCode == 0) {
        checkImage(first.image);
        for (const std::uint8_t byte : first.handoff) {
            if (byte != 0) {
                fail("hand-off record not clear after a successful compile");
            }
        }
    } else if (first.exitCode == 3) {
        if (!isProducedCode(first.errorCode)) {
            fail("compile error code outside the table");
        }
        if (!first.image.empty()) {
            fail("image written after a compile error");
        }
        // The record stores the code plus 20: error 5 appears as 25, and the highest, 76, as 96,
        // which still fits a byte.
        if (first.handoff[0] != 0xAC || first.handoff[1] != 0xDC || first.handoff[6] != first.errorCode + 20) {
            fail("hand-off record does not hold the error");
        }
    } else {
        fail("unexpected exit code");
    }
    // Running again in the same process also shows up state left behind by the first compile, if
    // it changes the exit code, image or error code.
    const CompileResult second = marlune::compiler::compileSource(source);
    if (second.exitCode != first.exitCode || second.image != first.image ||
        second.errorCode != first.errorCode) {
        fail("two compiles of one source differ");
    }
    return 0;
}
