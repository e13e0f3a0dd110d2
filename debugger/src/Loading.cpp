// Loading before every run: the source (indexed by line) and the program image read through DOS,
// the image checked and patched in memory so that its statements and routines call the
// debugger, and its VarTable turned into the debugger's variable records.
#include "Session.h"

#include "runtime/ImageTables.h"
#include "runtime/Layout.h"

#include <algorithm>

namespace marlune::debugger {

namespace {

// The name the debugger takes: with ".COM" behind it, it must fit the 39 characters DOS is given,
// so that neither file is opened under a name cut short.
constexpr std::size_t longestName = 35;

constexpr std::uint8_t carriageReturn = 0x0D;
constexpr std::uint8_t lineFeed = 0x0A;
constexpr std::uint8_t endMark = 0x1A;

} // namespace

bool Session::fail(std::string_view message) {
    writeAt(26, 24, message);
    failure_ = std::string(message);
    leave(exitcode::debuggerDone);
    return false;
}

// DOS takes some names for its devices, whatever their extension and folder (CON.PAS is the
// console, NUL.PAS the null device): such a handle is no file, and reading the console would
// wait for typed lines. The device information of the handle tells (bit 7: a device).
bool Session::isDevice(std::uint16_t handle) {
    Registers registers;
    registers.ax = 0x4400;
    registers.bx = handle;
    const Registers result = dos(registers);
    return state_.dosError == 0 && (result.dx & 0x0080) != 0;
}

// The command tail as DOS keeps it in the program segment prefix: a length byte at 80h and the
// characters from 81h, the first of them the blank after the program's name.
std::string Session::sourceName() {
    const std::uint8_t length = segmentByte(0x80);
    std::string name;
    for (std::uint16_t index = 1; index < length && index < 127; ++index) {
        name += static_cast<char>(segmentByte(static_cast<std::uint16_t>(0x81 + index)));
    }
    return name;
}

bool Session::loadProgramAndSource() {
    if (segmentByte(0x80) == 0) {
        return fail(" Debug what?");
    }
    const std::string name = sourceName();
    if (name.size() > longestName) {
        return fail(" Debug what file?");
    }

    // The source: read whole into a scratch segment, then kept in the debugger's own memory.
    std::uint16_t handle = openFile(name);
    if (leaving()) {
        return false;
    }
    if (state_.dosError != 0) {
        return fail(" Debug what file?");
    }
    if (isDevice(handle)) {
        closeFile(handle);
        return leaving() ? false : fail(" Debug what file?");
    }
    const std::uint16_t sourceBytes = readFile(handle, sourceSegment, 0, static_cast<std::uint16_t>(largestSource + 1));
    const std::uint16_t readError = state_.dosError;
    closeFile(handle);
    if (leaving()) {
        return false;
    }
    if (readError != 0 || sourceBytes > largestSource) {
        return fail(" Debug what file?");
    }
    state_.sourceText.fill(0);
    for (std::uint16_t index = 0; index < sourceBytes; ++index) {
        state_.sourceText[index] = machine_.memory().readByte(sourceSegment, index);
    }
    state_.sourceSize = sourceBytes;
    buildLineIndex(sourceBytes);
    if (state_.sourceLineCount == 0) {
        return fail(" Debug what file?"); // more lines than the debugger indexes
    }

    // The program: at most 24000 bytes at 0100h of the shared segment. One byte more is asked
    // for, so that a longer file is told from an image that ends there.
    handle = openFile(name + ".COM");
    if (leaving()) {
        return false;
    }
    if (state_.dosError != 0) {
        return fail(" Can't find .COM file to debug.");
    }
    if (isDevice(handle)) {
        closeFile(handle);
        return leaving() ? false : fail(" Can't find .COM file to debug.");
    }
    pc::Memory& memory = machine_.memory();
    for (std::uint32_t offset = runtime::loadAddress; offset <= 0xFFFF; ++offset) {
        memory.writeByte(sharedSegment, static_cast<std::uint16_t>(offset), 0);
    }
    const std::uint16_t imageBytes = readFile(handle, sharedSegment, runtime::loadAddress,
                                              static_cast<std::uint16_t>(runtime::largestDebuggedImage + 1));
    const std::uint16_t imageError = state_.dosError;
    closeFile(handle);
    if (leaving()) {
        return false;
    }
    if (imageError != 0) {
        return fail(" Error reading .COM file to debug.");
    }
    state_.imageSize = imageBytes;
    const runtime::ImageCheck check = runtime::readImageTables(loadedImage());
    if (!check.tables) {
        return fail(" That .COM file is not a compiled program.");
    }
    tables_ = *check.tables;
    patchProgram();
    return true;
}

// Lines end at CR (the byte after it, the LF, is skipped) or at a lone LF, as the compiler counts
// them; a Ctrl-Z at the start of a line ends the text.
void Session::buildLineIndex(std::uint32_t size) {
    state_.lines.fill(LineRecord{});
    const std::uint32_t shown = static_cast<std::uint32_t>(state_.columns - 4);
    std::uint32_t line = 1;
    std::uint32_t position = 0;
    for (;;) {
        if (line > largestLineCount) {
            state_.sourceLineCount = 0;
            return;
        }
        const std::uint32_t start = position;
        while (position < size && state_.sourceText[position] != carriageReturn && state_.sourceText[position] != lineFeed) {
            ++position;
        }
        state_.lines[line].start = static_cast<std::uint16_t>(start);
        state_.lines[line].length = static_cast<std::uint8_t>(std::min(position - start, shown));
        ++line;
        position += position < size && state_.sourceText[position] == lineFeed ? 1 : 2;
        if (position > size || state_.sourceText[position] == endMark) {
            break;
        }
    }
    state_.sourceLineCount = static_cast<std::uint16_t>(line - 1);
}

void Session::patchProgram() {
    setSegmentByte(runtime::loadAddress + runtime::headerReturn, 0xCB); // far return
    state_.runtimeOffset = segmentWord(runtime::loadAddress + runtime::headerRuntimeOffset);
    const std::uint16_t block = runtimeBlock();
    state_.savedFlushByte = segmentByte(static_cast<std::uint16_t>(block + runtime::vectorStart));
    const auto scope = runtime::scopeHookPatch(pc::romSegment, pc::Machine::farStubOffset(scopeHookTrap));
    for (std::size_t index = 0; index < scope.size(); ++index) {
        setSegmentByte(static_cast<std::uint16_t>(block + runtime::scopeHookSlot + index), scope[index]);
    }
    patchStatementHook();
}

// The image as it lies at 0100h of the shared segment.
std::span<const std::uint8_t> Session::loadedImage() const {
    const pc::Memory& memory = machine_.memory();
    return memory.region(pc::Memory::linear(sharedSegment, runtime::loadAddress), state_.imageSize);
}

// The tables where the check of the image found them; the LineTable is used where it lies.
void Session::loadVarTable() {
    state_.lineTableLength = tables_.lineTableLength;
    state_.lineTableStart = static_cast<std::uint16_t>(runtime::loadAddress + tables_.varCountOffset);
    state_.varCount = tables_.varCount;
    state_.vars.fill(VarRecord{});
    const std::span<const std::uint8_t> image = loadedImage();
    for (std::uint16_t index = 0; index < state_.varCount; ++index) {
        const runtime::VarTableEntry entry = runtime::varTableEntry(image, tables_, index);
        VarRecord& record = state_.vars[index];
        record.kind = entry.kind;
        record.inScope = record.kind < runtime::placementLocal;
        record.words = entry.words;
        record.address = entry.address;
        record.line = entry.line;
    }
}

} // namespace marlune::debugger
