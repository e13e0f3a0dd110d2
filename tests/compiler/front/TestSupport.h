// Helpers of the front-end tests: compile a source written with LF line ends (turned into the
// CR LF of a DOS text), take the image apart, and read the operations the front end emitted.
#pragma once

#include "FrontEnd.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace marlune::compiler {
// Readable operations in test failures.
void PrintTo(const TracedOp& traced, std::ostream* out);
} // namespace marlune::compiler

namespace marlune::compiler::test {

// The source with every LF turned into CR LF.
std::string dosText(std::string_view text);

struct Compiled {
    CompileResult result;
    std::vector<TracedOp> trace;
    bool ok() const { return result.exitCode == 0; }
};

// Compiles `text` (LF line ends, converted) and records the operations.
Compiled compile(std::string_view text);
// Compiles the bytes exactly as given.
Compiled compileRaw(std::string_view bytes);

// The operations of the main program's body: after the prologue's call of the fill routine
// and before the closing LOAD_AX and RETURN.
std::vector<TracedOp> mainBody(const Compiled& compiled);
// The operations of the first routine: from its ENTER to its RETURN, both included.
std::vector<TracedOp> firstRoutine(const Compiled& compiled);

// The parts of a program image, found from its end as a debugger finds them.
struct ImageParts {
    std::uint16_t constSize = 0;         // P
    std::vector<std::uint8_t> constArea; // bytes 0 to P - 1
    std::vector<std::uint8_t> code;      // the generated code, tables excluded
    std::uint16_t mainEntry = 0;
    std::vector<VarTableEntry> varTable; // entries 1 to V - 1
    std::vector<std::uint8_t> lineTable;
};
ImageParts splitImage(const std::vector<std::uint8_t>& image);

std::string describe(const std::vector<TracedOp>& ops);

// Shorthand for expected operation lists.
inline TracedOp op(PCode code, std::uint16_t operand = 0) {
    return TracedOp{code, operand};
}

// The code offset of run-time entry n, as CALL targets it.
inline std::uint16_t runtimeTarget(std::uint8_t entry) {
    return static_cast<std::uint16_t>(0x12 + 3 * entry - runtime::runtimeLength);
}

} // namespace marlune::compiler::test
