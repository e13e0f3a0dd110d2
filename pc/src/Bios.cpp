// The BIOS of the hosted PC: video (INT 10h) on display memory, keyboard (INT 16h) on the BIOS
// buffer of key words, time of day (INT 1Ah) and the timer tick, equipment and memory size,
// printer, and the default Ctrl-Break, critical-error and divide-error handlers.
#include "Services.h"

#include "term/Keys.h"

#include <ctime>
#include <thread>

namespace marlune::pc {

// --- Keyboard buffer (0040:001Ah head, 001Ch tail, words from 001Eh to 003Dh) ---

bool Machine::Services::keyboardBufferPush(std::uint16_t key) {
    std::uint16_t head = memory().readWord(bda::keyboardHead);
    std::uint16_t tail = memory().readWord(bda::keyboardTail);
    std::uint16_t start = memory().readWord(bda::keyboardBufferStartCell);
    std::uint16_t end = memory().readWord(bda::keyboardBufferEndCell);
    if (start >= end || tail < start || tail >= end || head < start || head >= end) {
        // A program spoiled the pointers: put the standard buffer back.
        start = bda::keyboardBufferStart;
        end = bda::keyboardBufferEnd;
        memory().writeWord(bda::keyboardBufferStartCell, start);
        memory().writeWord(bda::keyboardBufferEndCell, end);
        head = tail = start;
        memory().writeWord(bda::keyboardHead, head);
    }
    std::uint16_t next = static_cast<std::uint16_t>(tail + 2);
    if (next >= end) {
        next = start;
    }
    if (next == head) {
        return false; // full
    }
    memory().writeWord(0x400u + tail, key);
    memory().writeWord(bda::keyboardTail, next);
    return true;
}

std::optional<std::uint16_t> Machine::Services::keyboardBufferPeek() const {
    const Memory& bytes = machine.memory();
    std::uint16_t head = bytes.readWord(bda::keyboardHead);
    std::uint16_t tail = bytes.readWord(bda::keyboardTail);
    if (head == tail) {
        return std::nullopt;
    }
    return bytes.readWord(0x400u + head);
}

std::optional<std::uint16_t> Machine::Services::keyboardBufferPop() {
    std::optional<std::uint16_t> key = keyboardBufferPeek();
    if (!key) {
        return std::nullopt;
    }
    std::uint16_t head = static_cast<std::uint16_t>(memory().readWord(bda::keyboardHead) + 2);
    std::uint16_t end = memory().readWord(bda::keyboardBufferEndCell);
    if (head >= end) {
        head = memory().readWord(bda::keyboardBufferStartCell);
    }
    memory().writeWord(bda::keyboardHead, head);
    return key;
}

int Machine::Services::breakKeysWaiting() const {
    int count = 0;
    const Memory& bytes = machine.memory();
    std::uint16_t head = bytes.readWord(bda::keyboardHead);
    std::uint16_t tail = bytes.readWord(bda::keyboardTail);
    std::uint16_t start = bytes.readWord(bda::keyboardBufferStartCell);
    std::uint16_t end = bytes.readWord(bda::keyboardBufferEndCell);
    if (start >= end || head < start || head >= end || tail < start || tail >= end) {
        return 0;
    }
    for (std::uint16_t at = head; at != tail;) {
        std::uint16_t key = bytes.readWord(0x400u + at);
        if (key == 0x0000 || (key & 0xFF) == 0x03) {
            ++count;
        }
        at = static_cast<std::uint16_t>(at + 2);
        if (at >= end) {
            at = start;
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
        machine.printerOutput_.push_back(static_cast<char>(cpu().al()));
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
