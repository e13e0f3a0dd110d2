// The BIOS of the hosted PC: video (INT 10h) on display memory, keyboard (INT 16h) on the BIOS
// buffer of key words, time of day (INT 1Ah) and the timer tick, equipment and memory size,
// printer, and the default Ctrl-Break, critical-error and divide-error handlers.
#include "Services.h"

#include "term/Keys.h"

#include <algorithm>
#include <ctime>
#include <thread>

namespace marlune::pc {

// --- Keyboard buffer (0040:001Ah head, 001Ch tail, words from 001Eh to 003Dh) ---

// The buffer's bounds and pointers are in the BIOS data area, which the program can write. They
// are sound when the buffer lies in the data area's segment, holds at least one key word, and
// head and tail are key words inside it; otherwise the buffer counts as empty (and the next key
// puts the standard buffer back), so that no walk over it can run past it or for ever.
std::optional<Machine::Services::KeyboardBuffer> Machine::Services::keyboardBuffer() const {
    const Memory& bytes = machine.memory();
    KeyboardBuffer buffer{bytes.readWord(bda::keyboardBufferStartCell), bytes.readWord(bda::keyboardBufferEndCell),
                          bytes.readWord(bda::keyboardHead), bytes.readWord(bda::keyboardTail)};
    auto keyWordIn = [&](std::uint16_t pointer) {
        return pointer >= buffer.start && pointer < buffer.end && (pointer - buffer.start) % 2 == 0;
    };
    if (buffer.start >= buffer.end || buffer.end - buffer.start < 4 || (buffer.end - buffer.start) % 2 != 0 ||
        !keyWordIn(buffer.head) || !keyWordIn(buffer.tail)) {
        return std::nullopt;
    }
    return buffer;
}

bool Machine::Services::keyboardBufferPush(std::uint16_t key) {
    std::optional<KeyboardBuffer> buffer = keyboardBuffer();
    if (!buffer) {
        // A program spoiled the pointers: put the standard buffer back.
        buffer = KeyboardBuffer{bda::keyboardBufferStart, bda::keyboardBufferEnd, bda::keyboardBufferStart,
                                bda::keyboardBufferStart};
        memory().writeWord(bda::keyboardBufferStartCell, buffer->start);
        memory().writeWord(bda::keyboardBufferEndCell, buffer->end);
        memory().writeWord(bda::keyboardHead, buffer->head);
        memory().writeWord(bda::keyboardTail, buffer->tail);
    }
    std::uint16_t next = static_cast<std::uint16_t>(buffer->tail + 2);
    if (next >= buffer->end) {
        next = buffer->start;
    }
    if (next == buffer->head) {
        return false; // full
    }
    memory().writeWord(0x400u + buffer->tail, key);
    memory().writeWord(bda::keyboardTail, next);
    return true;
}

std::optional<std::uint16_t> Machine::Services::keyboardBufferPeek() const {
    std::optional<KeyboardBuffer> buffer = keyboardBuffer();
    if (!buffer || buffer->head == buffer->tail) {
        return std::nullopt;
    }
    return machine.memory().readWord(0x400u + buffer->head);
}

std::optional<std::uint16_t> Machine::Services::keyboardBufferPop() {
    std::optional<std::uint16_t> key = keyboardBufferPeek();
    if (!key) {
        return std::nullopt;
    }
    KeyboardBuffer buffer = *keyboardBuffer();
    std::uint16_t head = static_cast<std::uint16_t>(buffer.head + 2);
    if (head >= buffer.end) {
        head = buffer.start;
    }
    memory().writeWord(bda::keyboardHead, head);
    return key;
}

int Machine::Services::breakKeysWaiting() const {
    // Those that a full buffer left in the host's queue count as well.
    int count = static_cast<int>(std::min<std::size_t>(machine.console_.breakKeysQueued(), 3));
    std::optional<KeyboardBuffer> buffer = keyboardBuffer();
    if (!buffer) {
        return count;
    }
    const Memory& bytes = machine.memory();
    // At most one step per key word of the buffer, whatever the pointers say.
    const unsigned slots = (buffer->end - buffer->start) / 2u;
    std::uint16_t at = buffer->head;
    for (unsigned step = 0; step < slots && at != buffer->tail; ++step) {
        std::uint16_t key = bytes.readWord(0x400u + at);
        if (key == 0x0000 || (key & 0xFF) == 0x03) {
            ++count;
        }
        at = static_cast<std::uint16_t>(at + 2);
        if (at >= buffer->end) {
            at = buffer->start;
        }
    }
    return count;
}

void Machine::Services::feedKeyboard() {
    for (;;) {
        std::optional<std::uint16_t> key = machine.console_.takeKey();
        if (!key) {
            return;
        }
        if (*key == term::key::ctrlBreak) {
            breakPending = true;
        }
        if (!keyboardBufferPush(*key)) {
            machine.console_.pushBackKey(*key); // kept until the program makes room
            return;
        }
    }
}

std::optional<std::uint16_t> Machine::Services::waitForBiosKey() {
    machine.console_.wantKeys();
    for (;;) {
        feedKeyboard();
        if (std::optional<std::uint16_t> key = keyboardBufferPop()) {
            return key;
        }
        if (machine.console_.inputMode() == InputMode::redirected) {
            std::optional<std::uint8_t> byte = machine.console_.readByte();
            if (!byte) {
                machine.stopForInput("the program waits for a key after the end of its redirected input");
                return std::nullopt;
            }
            return term::characterKey(*byte);
        }
        if (machine.console_.keysEnded()) {
            machine.stopForInput("the program waits for a key and no more keys will come");
            return std::nullopt;
        }
        if (machine.hostStopWanted()) {
            // The host ends the run (the time limit): the wait ends with it.
            machine.stopForInput("the program waited for a key when the run was ended");
            return std::nullopt;
        }
        machine.present(false);
        machine.console_.waitForKey(std::chrono::milliseconds(50));
        machine.refreshTicks();
    }
}

void Machine::Services::biosKeyboard() {
    switch (cpu().ah()) {
    case 0x00:
    case 0x10: {
        std::optional<std::uint16_t> key = waitForBiosKey();
        if (key) {
            cpu().setAx(*key);
        }
        return;
    }
    case 0x01:
    case 0x11: {
        machine.console_.wantKeys();
        feedKeyboard();
        std::optional<std::uint16_t> key = keyboardBufferPeek();
        if (!key && machine.console_.inputMode() == InputMode::redirected && machine.console_.byteAvailable()) {
            std::optional<std::uint8_t> byte = machine.console_.readByte();
            if (byte) {
                keyboardBufferPush(term::characterKey(*byte));
                key = keyboardBufferPeek();
            }
        }
        if (!key) {
            setZero(true);
            return;
        }
        cpu().setAx(*key);
        setZero(false);
        return;
    }
    case 0x02:
    case 0x12:
        cpu().setAl(memory().readByte(bda::keyboardFlags));
        return;
    case 0x05:
        cpu().setAl(keyboardBufferPush(cpu().cx()) ? 0 : 1);
        return;
    default:
        return;
    }
}

// --- Video ---

void Machine::Services::biosVideo() {
    Video& video = machine.video_;
    const std::uint8_t function = cpu().ah();
    const std::uint8_t bh = static_cast<std::uint8_t>(cpu().bx() >> 8);
    const std::uint8_t bl = static_cast<std::uint8_t>(cpu().bx() & 0xFF);
    const std::uint8_t ch = static_cast<std::uint8_t>(cpu().cx() >> 8);
    const std::uint8_t cl = static_cast<std::uint8_t>(cpu().cx() & 0xFF);
    const std::uint8_t dh = static_cast<std::uint8_t>(cpu().dx() >> 8);
    const std::uint8_t dl = static_cast<std::uint8_t>(cpu().dx() & 0xFF);
    switch (function) {
    case 0x03: {
        Video::Position position = video.cursor(bh);
        cpu().setDx(static_cast<std::uint16_t>((position.row << 8) | position.column));
        cpu().setCx(video.cursorShape());
        return;
    }
    case 0x08:
        cpu().setAx(video.readCell(bh));
        return;
    case 0x0D:
        cpu().setAl(video.readDot(cpu().cx(), cpu().dx()));
        return;
    case 0x0F:
        cpu().setAl(video.mode());
        cpu().setAh(static_cast<std::uint8_t>(video.columns()));
        cpu().setBx(static_cast<std::uint16_t>((video.page() << 8) | bl));
        return;
    case 0x1A:
        if (cpu().al() == 0) {
            cpu().setAl(0x1A);
            cpu().setBx(video.monochrome() ? 0x0001 : 0x0002);
        }
        return;
    case 0x10:
    case 0x11:
    case 0x12:
        return; // no EGA or VGA functions: callers see them unsupported
    default:
        break;
    }
    machine.markDisplayUsed();
    switch (function) {
    case 0x00:
        video.setMode(cpu().al());
        return;
    case 0x01:
        video.setCursorShape(cpu().cx());
        return;
    case 0x02:
        video.setCursor(bh, {dh, dl});
        return;
    case 0x05:
        video.setPage(cpu().al());
        return;
    case 0x06:
    case 0x07:
        video.scroll(function == 0x06 ? ScrollDirection::up : ScrollDirection::down, cpu().al(), bh, {ch, cl}, {dh, dl});
        return;
    case 0x09:
    case 0x0A:
        cpu().charge(cpu().cx());
        video.writeCells(bh, cpu().al(), bl, cpu().cx(), function == 0x0A);
        return;
    case 0x0B:
        video.setPalette(bh, bl);
        return;
    case 0x0C:
        video.writeDot(cpu().cx(), cpu().dx(), cpu().al());
        return;
    case 0x0E:
        if (cpu().al() == 0x07) {
            machine.bells_++;
        }
        video.teletype(cpu().al(), bl);
        return;
    case 0x13: {
        // Write string: ES:BP text, CX length, DH/DL position, BL attribute; AL bit 0 moves
        // the cursor, bit 1 means the text holds character/attribute pairs.
        const std::uint8_t flags = cpu().al();
        cpu().charge(cpu().cx()); // each character is work of the budget
        Video::Position saved = video.cursor(bh);
        video.setCursor(bh, {dh, dl});
        std::uint16_t step = (flags & 2) ? 2 : 1;
        for (std::uint32_t index = 0; index < static_cast<std::uint32_t>(cpu().cx()) * step; index += step) {
            std::uint8_t character = memory().readByte(dataAddress(cpu().es(), cpu().bp(), index));
            std::uint8_t attribute = (flags & 2) ? memory().readByte(dataAddress(cpu().es(), cpu().bp(), index + 1)) : bl;
            if (character == 0x0D || character == 0x0A || character == 0x08 || character == 0x07) {
                video.teletype(character, attribute);
                continue;
            }
            video.putCharacter(character, attribute, 0x07);
        }
        if ((flags & 1) == 0) {
            video.setCursor(bh, saved);
        }
        return;
    }
    default:
        return;
    }
}

// --- The rest of the BIOS ---

void Machine::Services::biosEquipment() { cpu().setAx(memory().readWord(bda::equipment)); }
void Machine::Services::biosMemorySize() { cpu().setAx(640); }

void Machine::Services::biosDisk() {
    if (cpu().ah() == 0x00) {
        cpu().setAh(0);
        setCarry(false);
        return;
    }
    cpu().setAh(0x80); // no diskette drive answers
    setCarry(true);
}

void Machine::Services::biosSerial() { cpu().setAh(0x80); }

void Machine::Services::biosSystem() {
    cpu().setAh(0x86);
    setCarry(true);
}

void Machine::Services::biosPrinter() {
    if (cpu().ah() == 0x00) {
        const std::uint8_t byte = cpu().al();
        machine.printerWrite(std::span(&byte, 1));
    }
    cpu().setAh(0x90); // not busy, selected
}

void Machine::Services::biosTime() {
    auto bcd = [](int value) { return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10)); };
    switch (cpu().ah()) {
    case 0x00: {
        machine.refreshTicks();
        std::uint32_t ticks = static_cast<std::uint32_t>(memory().readWord(bda::tickCount)) |
                              (static_cast<std::uint32_t>(memory().readWord(bda::tickCount + 2)) << 16);
        cpu().setCx(static_cast<std::uint16_t>(ticks >> 16));
        cpu().setDx(static_cast<std::uint16_t>(ticks & 0xFFFF));
        cpu().setAl(memory().readByte(bda::midnight));
        memory().writeByte(bda::midnight, 0);
        return;
    }
    case 0x01:
        return; // the tick count follows the host's clock
    case 0x02: {
        std::time_t now = std::time(nullptr);
        std::tm parts{};
        localtime_r(&now, &parts);
        cpu().setCx(static_cast<std::uint16_t>((bcd(parts.tm_hour) << 8) | bcd(parts.tm_min)));
        cpu().setDx(static_cast<std::uint16_t>(bcd(std::min(parts.tm_sec, 59)) << 8));
        setCarry(false);
        return;
    }
    case 0x04: {
        std::time_t now = std::time(nullptr);
        std::tm parts{};
        localtime_r(&now, &parts);
        int year = parts.tm_year + 1900;
        cpu().setCx(static_cast<std::uint16_t>((bcd(year / 100) << 8) | bcd(year % 100)));
        cpu().setDx(static_cast<std::uint16_t>((bcd(parts.tm_mon + 1) << 8) | bcd(parts.tm_mday)));
        setCarry(false);
        return;
    }
    default:
        setCarry(true);
        return;
    }
}

void Machine::Services::timerTick() { machine.refreshTicks(); }

void Machine::Services::divideError() {
    machine.fault("divide overflow");
}

void Machine::Services::defaultBreak() {
    machine.endProgram(Machine::breakExitCode);
}

void Machine::Services::defaultCriticalError() {
    cpu().setAl(3); // fail the call
}

} // namespace marlune::pc
