// The debugger's services: DOS for files, the keyboard through DOS, the video BIOS for modes and
// the cursor, and the direct writing of text and attributes into display memory, with the mode
// setting and blanking that the first PCs needed done straight on the colour adapter's ports.
// DOS and BIOS are reached by running "PUSHF / CALL FAR entry / RETF" stubs on the hosted PC, to
// the entries recorded at start: as nested runs while a hook of the program runs, as runs of
// their own otherwise.
#include "Session.h"

#include <algorithm>
#include <array>

namespace marlune::debugger {

namespace {

// Offsets in the ROM segment of the stubs "PUSHF / CALL FAR entry / RETF" through which the
// debugger calls DOS and the BIOS, 8 bytes per vector.
constexpr std::uint16_t serviceStubs = 0x2800;
constexpr std::uint16_t stubOffset(std::uint8_t vector) {
    return static_cast<std::uint16_t>(serviceStubs + 8u * vector);
}

// Colour adapter ports and the mode control values of modes 0 to 6, display off and on.
constexpr std::uint16_t crtIndexPort = 0x3D4;
constexpr std::uint16_t crtDataPort = 0x3D5;
constexpr std::uint16_t modeControlPort = 0x3D8;
constexpr std::uint16_t colourSelectPort = 0x3D9;
constexpr std::uint16_t statusPort = 0x3DA;
constexpr std::uint8_t verticalRetrace = 0x08;

struct ModeControl {
    std::uint8_t displayOff;
    std::uint8_t displayOn;
    std::uint16_t columns;
};
constexpr std::array<ModeControl, 7> modeControls = {{
    {0x24, 0x2C, 40},
    {0x20, 0x28, 40},
    {0x25, 0x2D, 80},
    {0x21, 0x29, 80},
    {0x22, 0x2A, 40},
    {0x26, 0x2E, 40},
    {0x36, 0x3E, 80},
}};

// A DOS or BIOS call, or the run-time's flush, takes a few thousand instructions at the most;
// one that takes this many has run into code that a program spoiled.
constexpr std::uint64_t serviceBudget = 10'000'000;

// A status register that never shows the retrace (no such adapter) must not hang the debugger.
constexpr int retraceWaitLimit = 100000;

} // namespace

// --- Calls into emulated code ---

Registers Session::callEmulated(std::uint16_t segment, std::uint16_t offset, Registers registers) {
    Registers result;
    if (leaving()) {
        return result;
    }
    pc::Cpu& cpu = machine_.cpu();
    std::array<std::uint16_t, 8> saved{};
    for (unsigned index = 0; index < saved.size(); ++index) {
        saved[index] = cpu.reg(static_cast<pc::Reg16>(index));
    }
    const std::uint16_t savedDs = cpu.ds();
    const std::uint16_t savedEs = cpu.es();
    const std::uint16_t savedSs = cpu.ss();
    const std::uint16_t savedFlags = cpu.flags();

    cpu.setAx(registers.ax);
    cpu.setBx(registers.bx);
    cpu.setCx(registers.cx);
    cpu.setDx(registers.dx);
    cpu.setSegment(pc::Segment::ds, registers.ds);
    cpu.setSegment(pc::Segment::es, registers.es);
    bool returned = false;
    if (hookDepth_ > 0) {
        // Inside a hook the program's stack is in use: the call runs below it.
        returned = cpu.callFar(segment, offset, serviceBudget) == pc::StopReason::returned;
    } else {
        cpu.setSegment(pc::Segment::ss, sourceSegment);
        cpu.setSp(serviceStackTop);
        const pc::RunResult run = machine_.callProgram(segment, offset, serviceBudget);
        returned = run.outcome == pc::RunOutcome::returned;
    }
    result.ax = cpu.ax();
    result.bx = cpu.bx();
    result.cx = cpu.cx();
    result.dx = cpu.dx();
    result.ds = cpu.ds();
    result.es = cpu.es();
    result.carry = cpu.flag(pc::flag::carry);

    for (unsigned index = 0; index < saved.size(); ++index) {
        cpu.setReg(static_cast<pc::Reg16>(index), saved[index]);
    }
    cpu.setSegment(pc::Segment::ds, savedDs);
    cpu.setSegment(pc::Segment::es, savedEs);
    cpu.setSegment(pc::Segment::ss, savedSs);
    cpu.setFlags(savedFlags);
    if (!returned) {
        // The keys have ended (the terminal went away, a test's script is used up): nothing
        // more can happen, so the session ends.
        keysEnded_ = true;
        leave(exitcode::debuggerDone);
    }
    return result;
}

// The entries of DOS and the BIOS as the machine started, and the first bytes found there (its
// trap stubs), so that the debugger's own calls reach them whatever a program did to the vector
// table or to those bytes.
void Session::recordServiceEntries() {
    const pc::Memory& memory = machine_.memory();
    for (ServiceEntry& entry : serviceEntries_) {
        entry.offset = memory.readWord(entry.vector * 4u);
        entry.segment = memory.readWord(entry.vector * 4u + 2);
        for (std::size_t index = 0; index < entry.code.size(); ++index) {
            entry.code[index] = memory.readByte(entry.segment, static_cast<std::uint16_t>(entry.offset + index));
        }
    }
}

Registers Session::interrupt(std::uint8_t vector, Registers registers) {
    pc::Memory& memory = machine_.memory();
    for (const ServiceEntry& entry : serviceEntries_) {
        if (entry.vector != vector) {
            continue;
        }
        for (std::size_t index = 0; index < entry.code.size(); ++index) {
            memory.writeByte(entry.segment, static_cast<std::uint16_t>(entry.offset + index), entry.code[index]);
        }
        // INT as a far call with the flags pushed, to the entry recorded at the start.
        const std::uint32_t at = pc::Memory::linear(pc::romSegment, stubOffset(vector));
        const std::array<std::uint8_t, 7> stub = {0x9C,
                                                  0x9A,
                                                  static_cast<std::uint8_t>(entry.offset & 0xFF),
                                                  static_cast<std::uint8_t>(entry.offset >> 8),
                                                  static_cast<std::uint8_t>(entry.segment & 0xFF),
                                                  static_cast<std::uint8_t>(entry.segment >> 8),
                                                  0xCB};
        for (std::size_t index = 0; index < stub.size(); ++index) {
            memory.writeByte(at + static_cast<std::uint32_t>(index), stub[index]);
        }
        return callEmulated(pc::romSegment, stubOffset(vector), registers);
    }
    return registers;
}

// --- DOS ---

Registers Session::dos(Registers registers) {
    Registers result = interrupt(0x21, registers);
    state_.dosError = result.carry ? result.ax : 0;
    return result;
}

std::uint16_t Session::openFile(const std::string& name) {
    // The name goes to DOS as a zero-terminated string of at most 39 characters.
    constexpr std::uint16_t nameBuffer = 0xFF00;
    const std::size_t length = std::min<std::size_t>(name.size(), 39);
    pc::Memory& memory = machine_.memory();
    for (std::size_t index = 0; index < length; ++index) {
        memory.writeByte(sourceSegment, static_cast<std::uint16_t>(nameBuffer + index), static_cast<std::uint8_t>(name[index]));
    }
    memory.writeByte(sourceSegment, static_cast<std::uint16_t>(nameBuffer + length), 0);
    Registers registers;
    registers.ax = 0x3D00; // open, access 0 (read)
    registers.ds = sourceSegment;
    registers.dx = nameBuffer;
    return dos(registers).ax;
}

std::uint16_t Session::readFile(std::uint16_t handle, std::uint16_t segment, std::uint16_t offset, std::uint16_t count) {
    Registers registers;
    registers.ax = 0x3F00;
    registers.bx = handle;
    registers.cx = count;
    registers.ds = segment;
    registers.dx = offset;
    const Registers result = dos(registers);
    return state_.dosError == 0 ? result.ax : 0;
}

void Session::closeFile(std::uint16_t handle) {
    Registers registers;
    registers.ax = 0x3E00;
    registers.bx = handle;
    dos(registers);
}

// --- Keyboard ---

std::uint8_t Session::readCommandKey() {
    Registers registers;
    registers.ax = 0x0700; // character input, no echo, no Ctrl-C check
    const std::uint8_t character = static_cast<std::uint8_t>(dos(registers).ax & 0xFF);
    if (leaving()) {
        return 0;
    }
    if (character != 0) {
        // Ctrl-Break (the key a break stop leaves in the buffer, or one typed at a stop) is no
        // command; as 03h it would move the cursor up.
        // Read here, it has done its work: DOS must not break the program's next call with it.
        if (character == 0x03) {
            machine_.forgetPendingBreak();
        }
        state_.lastKey = character == 0x03 ? keycode::ctrlBreak : character;
        return state_.lastKey;
    }
    const std::uint8_t scan = static_cast<std::uint8_t>(dos(registers).ax & 0xFF);
    std::uint8_t key = keycode::otherExtended;
    switch (scan) {
    case 0x49: key = keycode::pageUp; break;
    case 0x51: key = keycode::pageDown; break;
    case 0x48: key = keycode::cursorUp; break;
    case 0x50: key = keycode::cursorDown; break;
    case 0x52: key = keycode::insert; break;
    case 0x53: key = keycode::del; break;
    case 0x84: key = keycode::ctrlPageUp; break;
    case 0x76: key = keycode::ctrlPageDown; break;
    case 0x47: key = keycode::home; break;
    default: break;
    }
    state_.lastKey = key;
    return key;
}

// --- Video through the BIOS ---

std::uint8_t Session::readVideoMode() {
    Registers registers;
    registers.ax = 0x0F00;
    return static_cast<std::uint8_t>(interrupt(0x10, registers).ax & 0xFF);
}

std::uint16_t Session::readCursor() {
    Registers registers;
    registers.ax = 0x0300;
    return interrupt(0x10, registers).dx;
}

void Session::setCursor(std::uint16_t column, std::uint16_t row) {
    Registers registers;
    registers.ax = 0x0200;
    registers.dx = static_cast<std::uint16_t>(((row & 0xFF) << 8) | (column & 0xFF));
    interrupt(0x10, registers);
    state_.writeColumn = column;
    state_.writeRow = row;
}

void Session::setEquipmentFor(std::uint8_t mode) {
    pc::Memory& memory = machine_.memory();
    std::uint16_t equipment = memory.readWord(pc::bda::equipment);
    equipment = static_cast<std::uint16_t>((equipment & ~0x30u) | ((mode & 0x7F) == 7 ? 0x30u : 0x20u));
    memory.writeWord(pc::bda::equipment, equipment);
}

void Session::setVideoModeBios(std::uint8_t mode) {
    setEquipmentFor(mode);
    Registers registers;
    registers.ax = mode; // AH = 0: set mode; AL = mode, bit 7 keeps display memory
    interrupt(0x10, registers);
    state_.currentMode = static_cast<std::uint8_t>(mode & 0x7F);
}

// A mode change that keeps display memory: on the first PCs straight on the adapter, elsewhere
// through the BIOS with the keep-memory flag.
void Session::setVideoMode(std::uint8_t mode) {
    if (state_.isPcOrXt) {
        setVideoModeDirect(mode);
        return;
    }
    setVideoModeBios(static_cast<std::uint8_t>(mode | 0x80));
}

// --- Video, direct ---

void Session::waitForRetrace(bool startOnly) {
    pc::Cpu& cpu = machine_.cpu();
    if (!startOnly) {
        for (int pass = 0; pass < retraceWaitLimit && (cpu.portIn(statusPort) & verticalRetrace) != 0; ++pass) {
        }
    }
    for (int pass = 0; pass < retraceWaitLimit && (cpu.portIn(statusPort) & verticalRetrace) == 0; ++pass) {
    }
}

void Session::setVideoModeDirect(std::uint8_t mode) {
    setEquipmentFor(mode);
    mode = static_cast<std::uint8_t>(mode & 0x7F);
    if (mode >= modeControls.size()) {
        setVideoModeBios(mode); // the monochrome mode (and any other) goes through the BIOS
        return;
    }
    // Reprogram the controller at the start of a vertical retrace (the empty loop that followed
    // it on the first PCs only gave the retrace time to begin).
    waitForRetrace(false);
    pc::Cpu& cpu = machine_.cpu();
    pc::Memory& memory = machine_.memory();
    const std::uint16_t tableOffset = memory.readWord(0x1D * 4u);
    const std::uint16_t tableSegment = memory.readWord(0x1D * 4u + 2);
    const std::uint16_t block = mode <= 1 ? 0 : (mode <= 3 ? 16 : 32);
    for (std::uint8_t index = 0; index < 16; ++index) {
        cpu.portOut(crtIndexPort, index);
        cpu.portOut(crtDataPort, memory.readByte(tableSegment, static_cast<std::uint16_t>(tableOffset + block + index)));
    }
    cpu.portOut(colourSelectPort, mode == 6 ? 0x3F : 0x30);
    cpu.portOut(modeControlPort, modeControls[mode].displayOn);
    memory.writeWord(pc::bda::columns, modeControls[mode].columns);
    memory.writeByte(pc::bda::videoMode, mode);
    memory.writeWord(pc::bda::crtPort, crtIndexPort);
    state_.currentMode = mode;
}

void Session::blankDisplay(std::uint8_t mode) {
    if (mode >= modeControls.size()) {
        return;
    }
    waitForRetrace(true);
    machine_.cpu().portOut(modeControlPort, modeControls[mode].displayOff);
}

void Session::unblankDisplay(std::uint8_t mode) {
    if (mode >= modeControls.size()) {
        return;
    }
    machine_.cpu().portOut(modeControlPort, modeControls[mode].displayOn);
}

// Blanking around a burst of writes is needed only on the first PCs' colour adapter.
void Session::blank() {
    if (state_.isPcOrXt) {
        blankDisplay(state_.currentMode);
    }
}

void Session::unblank() {
    if (state_.isPcOrXt) {
        unblankDisplay(state_.currentMode);
    }
}

void Session::moveTo(std::uint16_t column, std::uint16_t row) {
    state_.writeColumn = column;
    state_.writeRow = row;
}

void Session::writeCharacter(std::uint8_t character) {
    if (state_.writeColumn >= state_.columns || state_.writeRow > 24) {
        return;
    }
    const std::uint32_t cell = 2u * (static_cast<std::uint32_t>(state_.writeRow) * state_.columns + state_.writeColumn);
    machine_.memory().writeByte(state_.displayMemory + cell, character);
    ++state_.writeColumn;
}

void Session::writeText(std::string_view text) {
    if (state_.writeColumn > state_.columns) {
        return;
    }
    const std::size_t room = static_cast<std::size_t>(state_.columns - state_.writeColumn);
    const std::size_t count = std::min(text.size(), room);
    for (std::size_t index = 0; index < count; ++index) {
        writeCharacter(static_cast<std::uint8_t>(text[index]));
    }
}

// The separator row between the source window and the message area.
void Session::writeSeparator() { writeAt(0, 17, std::string(state_.columns, '_')); }

void Session::writeAt(std::uint16_t column, std::uint16_t row, std::string_view text) {
    moveTo(column, row);
    writeText(text);
}

void Session::writeRepeated(char character, std::uint16_t count) {
    writeText(std::string(count, character));
}

void Session::writeInteger(std::int16_t value) {
    const std::int32_t wide = value;
    std::string text = std::to_string(wide < 0 ? -wide : wide);
    if (wide < 0) {
        text.insert(text.begin(), '-');
    }
    writeText(text);
}

void Session::writeAttributes(std::uint16_t count, std::uint8_t attribute, std::uint16_t row, std::uint16_t column) {
    if (column > state_.columns || row > 24) {
        return;
    }
    count = std::min<std::uint16_t>(count, static_cast<std::uint16_t>(state_.columns - column));
    for (std::uint16_t index = 0; index < count; ++index) {
        const std::uint32_t cell = 2u * (static_cast<std::uint32_t>(row) * state_.columns + column + index);
        machine_.memory().writeByte(state_.displayMemory + cell + 1, attribute);
    }
}

void Session::fillDisplay(std::uint8_t attribute) {
    pc::Memory& memory = machine_.memory();
    const std::uint8_t character = attribute == 0 ? 0x00 : 0x20;
    for (std::uint32_t cell = 0; cell < textScreenBytes; cell += 2) {
        memory.writeByte(state_.displayMemory + cell, character);
        memory.writeByte(state_.displayMemory + cell + 1, attribute);
    }
}

void Session::clearRows(std::uint16_t first, std::uint16_t last) {
    const std::uint8_t attribute = isGraphicsMode(state_.currentMode) ? 0x00 : 0x07;
    pc::Memory& memory = machine_.memory();
    for (std::uint32_t row = first; row <= last; ++row) {
        for (std::uint32_t column = 0; column < state_.columns; ++column) {
            const std::uint32_t cell = 2u * (row * state_.columns + column);
            memory.writeByte(state_.displayMemory + cell, 0x20);
            memory.writeByte(state_.displayMemory + cell + 1, attribute);
        }
    }
}

// --- The shared segment ---

std::uint8_t Session::segmentByte(std::uint16_t offset) const {
    return machine_.memory().readByte(sharedSegment, offset);
}

std::uint16_t Session::segmentWord(std::uint16_t offset) const {
    return machine_.memory().readWord(sharedSegment, offset); // wraps inside the segment
}

void Session::setSegmentByte(std::uint16_t offset, std::uint8_t value) {
    machine_.memory().writeByte(sharedSegment, offset, value);
}

} // namespace marlune::debugger
