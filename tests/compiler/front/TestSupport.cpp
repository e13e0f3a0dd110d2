// Helpers of the front-end tests.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace marlune::compiler {
// Compiles test sources in memory and cuts the results into pieces a test can compare. Text passes
// through dosText to compileRaw, which returns the compile result together with the trace of
// emitted operations. The trace is then sliced into the main body or the first routine, while the
// image is split from its own length fields. No state is kept between calls. PrintTo stands
// outside the test namespace because GoogleTest finds it by argument-dependent lookup on TracedOp.
void PrintTo(const TracedOp& traced, std::ostream* out) {
    *out << "op(" << static_cast<int>(pcodeNumber(traced.code)) << ", 0x" << std::hex
         << traced.operand << std::dec << ")";
}
} // namespace marlune::compiler

namespace marlune::compiler::test {

// A CR already in the text is kept, so CR LF becomes CR CR LF; sources with their own line ends go
// to compileRaw.
std::string dosText(std::string_view text) {
    std::string converted;
    for (const char c : text) {
        if (c == '\n') {
            converted += '\r';
        }
        converted += c;
    }
    return converted;
}

Compiled compileRaw(std::string_view bytes) {
    Compiled compiled;
    MemorySource reader(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    compiled.result = compileStreamTraced(reader, &compiled.trace);
    return compiled;
}

Compiled compile(std::string_view text) {
    return compileRaw(dosText(text));
}

std::vector<TracedOp> mainBody(const Compiled& compiled) {
    const auto& trace = compiled.trace;
    std::size_t start = 0;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].code == PCode::SAVE_SP) {
            start = i;
            break;
        }
    }
    // The prologue: SAVE_SP, three stores of the run-time cells, and the fill call.
    while (start < trace.size() &&
           !(trace[start].code == PCode::CALL_RUNTIME && trace[start].operand == 30)) {
        ++start;
    }
    // Steps past the fill call itself. If the trace has no such call, start becomes size + 1,
    // beyond end, and the result is empty instead of a reversed range.
    ++start;
    std::size_t end = trace.size();
    if (end >= 2 && trace[end - 2].code == PCode::LOAD_AX && trace[end - 1].code == PCode::RETURN) {
        end -= 2;
    }
    if (start > end) {
        return {};
    }
    return std::vector<TracedOp>(trace.begin() + static_cast<std::ptrdiff_t>(start),
                                 trace.begin() + static_cast<std::ptrdiff_t>(end));
}

// Without an ENTER the list is empty; without a RETURN after it, the list runs to the end of the
// trace.
std::vector<TracedOp> firstRoutine(const Compiled& compiled) {
    const auto& trace = compiled.trace;
    std::vector<TracedOp> ops;
    bool inside = false;
    for (const TracedOp& traced : trace) {
        if (traced.code == PCode::ENTER) {
            inside = true;
        }
        if (inside) {
            ops.push_back(traced);
        }
        if (inside && traced.code == PCode::RETURN) {
            break;
        }
    }
    return ops;
}

ImageParts splitImage(const std::vector<std::uint8_t>& image) {
    ImageParts parts;
    auto word = [&](std::size_t offset) {
        return static_cast<std::uint16_t>(image.at(offset) | (image.at(offset + 1) << 8));
    };
    parts.constSize = word(4);
    parts.constArea.assign(image.begin(), image.begin() + parts.constSize);
    // The tables are found backwards: the last word is the line count N, before it N line bytes,
    // then the count byte V, then V entries of 6 bytes. With N = 4 and V = 1, the entries start 13
    // bytes before the end.
    const std::size_t lineCount = word(image.size() - 2);
    const std::size_t lineStart = image.size() - 2 - lineCount;
    parts.lineTable.assign(image.begin() + static_cast<std::ptrdiff_t>(lineStart),
                           image.begin() + static_cast<std::ptrdiff_t>(lineStart + lineCount));
    const std::size_t varCount = image.at(lineStart - 1);
    const std::size_t varStart = lineStart - 1 - 6 * varCount;
    for (std::size_t i = 1; i < varCount; ++i) {
        const std::size_t at = varStart + 6 * i;
        VarTableEntry entry;
        entry.kindByte = image.at(at);
        entry.sizeWords = image.at(at + 1);
        entry.location = word(at + 2);
        entry.declLine = word(at + 4);
        parts.varTable.push_back(entry);
    }
    const std::size_t codeStart = parts.constSize + runtime::runtimeLength;
    parts.code.assign(image.begin() + static_cast<std::ptrdiff_t>(codeStart),
                      image.begin() + static_cast<std::ptrdiff_t>(varStart));
    // The call at offset 0 is 3 bytes long and its displacement counts from behind it. With P =
    // 170h and 2936 run-time bytes, code starts at CE8h, so displacement CE5h gives entry 0.
    parts.mainEntry =
        static_cast<std::uint16_t>(word(1) + 3 - parts.constSize - runtime::runtimeLength);
    return parts;
}

std::string describe(const std::vector<TracedOp>& ops) {
    std::ostringstream text;
    for (const TracedOp& traced : ops) {
        text << static_cast<int>(pcodeNumber(traced.code)) << ':' << std::hex << traced.operand
             << std::dec << ' ';
    }
    return text.str();
}

} // namespace marlune::compiler::test
