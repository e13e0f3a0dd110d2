// DOS (INT 21h and INT 20h) of the hosted PC: console, files on the sandboxed drive C:, devices,
// interrupt vectors, time and date, exit. One handler per function, named after it.
#include "Services.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marlune::pc {

namespace {
// Bit 15 and bit 7 mark a device. In 0x80D3 the low bits 0 and 1 stand for standard input and
// output. These words are what IOCTL function 00h hands back in DX.
constexpr std::uint16_t consoleDeviceInfo = 0x80D3; // device, console input and output, special
constexpr std::uint16_t printerDeviceInfo = 0x80C0;
constexpr std::uint16_t auxDeviceInfo = 0x80C0;
constexpr std::uint16_t nulDeviceInfo = 0x80C4;
// Bit 6 set means not yet written, so a first write through the handle turns 0x0042 into 0x0002.
// The low bits hold the drive number, 2 for C:.
constexpr std::uint16_t fileDeviceInfo = 0x0042;    // drive C:, not yet written
// Counts the characters before the terminating zero. readName refuses a name whose 128th byte is
// still not zero.
constexpr std::size_t maximumNameLength = 127;
constexpr std::uint64_t maximumFilePosition = 0xFFFFFFFF; // DOS keeps positions in 32 bits

// The handle table entry for what the sandbox opened: a host file or a device.
HandleEntry entryFor(const OpenResult& opened) {
    // Only a real host file gets an OpenFile, which takes ownership of the descriptor. Device
    // entries carry a null file pointer, so code must look at the kind before it dereferences the
    // file.
    switch (opened.device) {
    case DosDevice::none:
        return {HandleKind::file, std::make_shared<OpenFile>(opened.fd), OutputStream::out, fileDeviceInfo};
    case DosDevice::console:
        return {HandleKind::console, nullptr, OutputStream::out, consoleDeviceInfo};
    case DosDevice::printer:
        return {HandleKind::printer, nullptr, OutputStream::out, printerDeviceInfo};
    case DosDevice::nul:
        return {HandleKind::nul, nullptr, OutputStream::out, nulDeviceInfo};
    case DosDevice::aux:
        return {HandleKind::aux, nullptr, OutputStream::out, auxDeviceInfo};
    case DosDevice::unavailable:
        break; // the sandbox refuses it
    }
    // An empty entry, the same value that closing a handle stores in its slot.
    return {};
}

// pwrite and pread to the end of the data, the end of the file or the first error.
std::size_t writeAt(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t position) {
    std::size_t done = 0;
    while (done < size) {
        // Positional writes leave the descriptor's own offset alone. The position of a DOS file
        // lives in OpenFile::position, and that is what callers pass in here.
        ssize_t written = ::pwrite(fd, data + done, size - done, static_cast<off_t>(position + done));
        // A signal before any byte was moved is no error: the same part is tried again.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 ends the loop as an error does, because repeating a write that makes no
        // progress could go on without end. The caller sees the shortfall in the returned count.
        if (written <= 0) {
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    return done;
}

// Returns nothing only when the first transfer fails. An error after some bytes arrived gives a
// short count, and the end of the file gives a count that may be 0, so callers can tell an empty
// read from a failed one.
std::optional<std::size_t> readAt(int fd, std::uint8_t* data, std::size_t size, std::uint64_t position) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t got = ::pread(fd, data + done, size - done, static_cast<off_t>(position + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            if (done == 0) {
                return std::nullopt;
            }
            break;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::tm localNow() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    return parts;
}
} // namespace

// INT pushes the flags, then CS, then IP, so at the handler's entry IP is at SP, CS at SP+2 and
// the flags at SP+4. This holds only while nothing else has been pushed. The cast to 16 bits makes
// the offset wrap inside the stack segment, as the processor's own stack accesses do.
void Machine::Services::setCarry(bool on) {
    // The handler returns through IRET, which reloads the flags pushed by INT: change those.
    std::uint32_t address = Memory::linear(cpu().ss(), static_cast<std::uint16_t>(cpu().sp() + 4));
    std::uint16_t flags = memory().readWord(address);
    flags = static_cast<std::uint16_t>(on ? (flags | flag::carry) : (flags & ~flag::carry));
    memory().writeWord(address, flags);
}

// Works on the same pushed flags word as setCarry, since a zero flag set in the live register
// would be lost at the IRET.
void Machine::Services::setZero(bool on) {
    std::uint32_t address = Memory::linear(cpu().ss(), static_cast<std::uint16_t>(cpu().sp() + 4));
    std::uint16_t flags = memory().readWord(address);
    flags = static_cast<std::uint16_t>(on ? (flags | flag::zero) : (flags & ~flag::zero));
    memory().writeWord(address, flags);
}

// The error convention of the handle functions: the error number in AX and carry set in the
// caller's flags. Callers must return right after it, or a later setAx would overwrite the number.
void Machine::Services::fail(DosError error) {
    cpu().setAx(dosErrorNumber(error));
    setCarry(true);
}

// The offset wraps at 64 KiB and the segment stays put. With offset 0xFFFF and index 1 the byte
// comes from offset 0 of the same segment, not from the next linear address.
std::uint32_t Machine::Services::dataAddress(std::uint16_t segment, std::uint16_t offset, std::uint32_t index) const {
    return Memory::linear(segment, static_cast<std::uint16_t>(offset + index));
}

// Reads a zero-terminated name from the program's memory. No result means that the name is too
// long; an empty or all-blank name comes back as an empty string, which callers have to deal with
// themselves.
std::optional<std::string> Machine::Services::readName(std::uint16_t segment, std::uint16_t offset) {
    std::string name;
    for (std::uint32_t index = 0;; ++index) {
        std::uint8_t byte = memory().readByte(dataAddress(segment, offset, index));
        if (byte == 0) {
            break;
        }
        // This bound also ends the scan when the program passes memory that holds no zero byte.
        if (name.size() >= maximumNameLength) {
            return std::nullopt;
        }
        name.push_back(static_cast<char>(byte));
    }
    // Trailing blanks are not part of a DOS name.
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    return name;
}

// Gives the lowest closed slot, the numbering DOS programs rely on when they close a standard
// handle and duplicate another into its place. The slot is not reserved: it stays closed until the
// caller stores an entry there.
std::optional<int> Machine::Services::allocateHandle() {
    for (std::size_t index = 0; index < handles.size(); ++index) {
        if (handles[index].kind == HandleKind::closed) {
            return static_cast<int>(index);
        }
    }
    return std::nullopt;
}

// Looks up a handle number from a register. Numbers beyond the table and closed slots both give
// null, so a non-null result refers to an open entry. The pointer aims into the table itself, so
// clearing the slot changes what it points to.
HandleEntry* Machine::Services::handle(std::uint16_t number) {
    if (number >= handles.size() || handles[number].kind == HandleKind::closed) {
        return nullptr;
    }
    return &handles[number];
}

// Asks the descriptor for its access mode instead of being told. If fcntl fails, the file counts
// as not writable and dosWriteHandle refuses writes to it.
OpenFile::OpenFile(int descriptor) : fd(descriptor) {
    const int flags = ::fcntl(fd, F_GETFL);
    writable = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

// Runs when the last handle entry sharing this file goes away. It does not write out the buffer,
// so flushFile has to come first; that call also clears dirtyFile, which would otherwise point at
// a destroyed object.
OpenFile::~OpenFile() {
    if (fd >= 0) {
        ::close(fd);
    }
}

// The flush must precede the loop, because resetting an entry may destroy its OpenFile together
// with any bytes still buffered. It also has to come before the test of writeFailed, which the
// flush itself may set.
void Machine::Services::closeAllFiles() {
    flushFiles();
    for (HandleEntry& entry : handles) {
        if (entry.file && entry.file->writeFailed) {
            lostWrites = true; // no call of the program is left to report it
        }
        entry = HandleEntry{};
    }
}

// --- File buffers ---

bool Machine::Services::flushFile(OpenFile& file) {
    // Forgotten before the write is tried, so dirtyFile is null after a failed flush as well.
    // flushFile empties the buffer on both outcomes, and nothing is left to write out later.
    if (dirtyFile == &file) {
        dirtyFile = nullptr;
    }
    if (file.writeBuffer.empty()) {
        return true;
    }
    std::size_t written = writeAt(file.fd, file.writeBuffer.data(), file.writeBuffer.size(), file.writeStart);
    const bool complete = written == file.writeBuffer.size();
    if (!complete) {
        // A full disk (or another refusal) for bytes the program was told were written: the
        // file's next write or its close reports it.
        file.writeFailed = true;
    }
    // The bytes are dropped even when the host refused some of them. The failure lives on in
    // writeFailed alone, and the result tells a direct caller about it at once.
    file.writeBuffer.clear();
    return complete;
}

// At most one file has unwritten bytes at a time, since fileWrite flushes the previous one before
// it buffers for another. Flushing that single file therefore brings the disk up to date.
void Machine::Services::flushFiles() {
    if (dirtyFile != nullptr) {
        flushFile(*dirtyFile);
    }
}

// Appends to a buffer while writes follow one another and goes to the host when they do not. It
// returns the number of bytes accepted, which may still sit in the buffer; a refusal by the host
// can thus surface one call later, through writeFailed.
std::size_t Machine::Services::fileWrite(OpenFile& file, std::span<const std::uint8_t> data) {
    // A DOS file ends before 4 GiB: what would go past its last byte is not written.
    const std::uint64_t room = maximumFilePosition - std::min(maximumFilePosition, file.position);
    data = data.first(static_cast<std::size_t>(std::min<std::uint64_t>(room, data.size())));
    if (data.empty()) {
        return 0;
    }
    if (file.writeFailed) {
        file.writeFailed = false; // reported now: this write writes nothing
        return 0;
    }
    // Two handles may refer to the same host file. Writing out the other one first keeps the bytes
    // reaching the disk in the order in which the program wrote them.
    if (dirtyFile != nullptr && dirtyFile != &file) {
        flushFile(*dirtyFile);
    }
    // Makes the read buffers of all open files stale at once, because another handle could have
    // cached the region being written. fileRead compares this counter with the value it noted when
    // it filled its buffer.
    ++writeGeneration;
    file.readBuffer.clear();
    // True when this write starts where the buffered bytes end. With writeStart 100 and 20 bytes
    // buffered, position 120 continues the run; a seek to 50 does not, and the old bytes have to
    // go out first.
    const bool continues = file.writeStart + file.writeBuffer.size() == file.position;
    if (!file.writeBuffer.empty() && (!continues || file.writeBuffer.size() + data.size() > OpenFile::bufferSize)) {
        if (!flushFile(file)) {
            // The loss is reported by this very call's result of 0, so the mark is taken back;
            // otherwise the next write would report it again.
            file.writeFailed = false;
            return 0;
        }
    }
    // Large blocks go directly to the host. The write buffer is empty by now: had it held
    // anything, its size plus this block would have exceeded bufferSize and caused the flush
    // above. The position moves by what was really written, so a full disk shows immediately.
    if (data.size() >= OpenFile::bufferSize) {
        std::size_t written = writeAt(file.fd, data.data(), data.size(), file.position);
        file.position += written;
        return written;
    }
    // writeStart has a meaning only while the buffer holds bytes, so it is set anew with the first
    // of them.
    if (file.writeBuffer.empty()) {
        file.writeStart = file.position;
    }
    file.writeBuffer.insert(file.writeBuffer.end(), data.begin(), data.end());
    file.position += data.size();
    dirtyFile = &file;
    return data.size();
}

// Collects up to count bytes from the read buffer, refilling it as needed. Fewer bytes than asked
// for mean the end of the file; no result means a read error. The position advances with the bytes
// taken, not with those read ahead.
std::optional<std::vector<std::uint8_t>> Machine::Services::fileRead(OpenFile& file, std::size_t count) {
    flushFiles(); // a read through any handle sees every earlier write
    std::vector<std::uint8_t> data;
    data.reserve(count);
    while (data.size() < count) {
        const std::size_t wanted = count - data.size();
        // The buffer counts only if no write to any file has happened since it was filled and the
        // position lies inside it. A seek needs no extra work: a target outside the range simply
        // fails this test.
        const bool buffered = file.readGeneration == writeGeneration && file.position >= file.readStart &&
                              file.position < file.readStart + file.readBuffer.size();
        if (buffered) {
            const std::size_t at = static_cast<std::size_t>(file.position - file.readStart);
            // Takes what the buffer can give and loops for the rest. If 100 bytes are wanted and
            // 30 remain in the buffer, the first pass takes 30 and the next looks for the other
            // 70.
            const std::size_t take = std::min(wanted, file.readBuffer.size() - at);
            data.insert(data.end(), file.readBuffer.begin() + static_cast<std::ptrdiff_t>(at),
                        file.readBuffer.begin() + static_cast<std::ptrdiff_t>(at + take));
            file.position += take;
            continue;
        }
        // A remainder this large would gain nothing from a detour through the buffer, so it is
        // read straight into the result. readAt stops early only at the end of the file or on an
        // error, which is why one call is enough and the loop ends.
        if (wanted >= OpenFile::bufferSize) {
            const std::size_t start = data.size();
            data.resize(count);
            std::optional<std::size_t> got = readAt(file.fd, data.data() + start, wanted, file.position);
            if (!got) {
                return std::nullopt;
            }
            data.resize(start + *got);
            file.position += *got;
            break;
        }
        file.readBuffer.resize(OpenFile::bufferSize);
        std::optional<std::size_t> got = readAt(file.fd, file.readBuffer.data(), file.readBuffer.size(), file.position);
        if (!got) {
            file.readBuffer.clear();
            return std::nullopt;
        }
        // Cut to the bytes really read, as the test above uses the buffer's size as the end of its
        // range. Near the end of the file it is shorter than bufferSize, and the next refill then
        // gets 0 bytes.
        file.readBuffer.resize(*got);
        file.readStart = file.position;
        file.readGeneration = writeGeneration;
        if (*got == 0) {
            break; // the end of the file
        }
    }
    return data;
}

std::optional<std::uint64_t> Machine::Services::fileSize(OpenFile& file) {
    struct stat status {};
    if (::fstat(file.fd, &status) != 0) {
        return std::nullopt;
    }
    std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
    // Bytes still in this file's buffer may reach past what the host knows. With 100 bytes on disk
    // and 30 buffered from position 90, the size is 120.
    if (!file.writeBuffer.empty()) {
        size = std::max(size, file.writeStart + file.writeBuffer.size());
    }
    return size;
}

// --- Break handling ---

void Machine::Services::enterBreakHandler() {
    // As DOS does: the INT 21h is made again when the Ctrl-Break handler returns with IRET, so
    // the handler is entered with the caller's frame pointing back at its INT 21h instruction.
    machine.repeatInterruptOnReturn();
    // Interrupt vectors lie at four times their number, offset first and segment second. Vector
    // 23h is thus read at 0x8C and 0x8E.
    std::uint16_t offset = memory().readWord(0x23 * 4);
    std::uint16_t segment = memory().readWord(0x23 * 4 + 2);
    static constexpr std::uint8_t caret[] = {'^', 'C', 0x0D, 0x0A};
    consoleWrite(OutputStream::out, caret);
    cpu().jump(segment, offset);
}

// A true result means that the processor already stands at the INT 23h handler. The caller must
// return at once and leave registers and memory alone, because the whole INT 21h call will be made
// again. For the same reason functions ask this before they have any effect.
bool Machine::Services::checkBreak() {
    // With a keyboard, a break waiting at the head of the buffer is noticed before the program
    // reads it. Redirected input is not looked at ahead of time; there the mark comes from
    // dosReadCharacter.
    if (machine.console_.inputMode() == InputMode::keyboard) {
        feedKeyboard();
        std::optional<std::uint16_t> next = keyboardBufferPeek();
        // Key word 0x0000 is the entry for Ctrl-Break, and low byte 0x03 is Ctrl-C. The key is
        // removed so that the repeated call does not find it again and break once more.
        if (next && (*next == 0x0000 || (*next & 0xFF) == 0x03)) {
            keyboardBufferPop();
            breakPending = true;
        }
    }
    if (!breakPending) {
        return false;
    }
    // Cleared before the handler is entered, or the repeated INT 21h would raise the same break
    // without end.
    breakPending = false;
    enterBreakHandler();
    return true;
}

// --- Console input ---

bool Machine::Services::dosCharacterReady() {
    // The second half of an extended key is still owed to the program, so a character is ready
    // even with an empty keyboard buffer.
    if (heldScanCode) {
        return true;
    }
    if (machine.console_.inputMode() == InputMode::redirected) {
        return machine.console_.byteAvailable();
    }
    machine.console_.wantKeys();
    feedKeyboard();
    return keyboardBufferPeek().has_value();
}

// The common source of single characters. A break is only noted in breakPending and returned as
// 0x03; raising INT 23h is left to the caller. With BreakCheck::ignore the 0x03 is plain data. No
// result means that no character could be had.
std::optional<std::uint8_t> Machine::Services::dosReadCharacter(BreakCheck breakCheck) {
    // An extended key takes two calls: the first returns 0, the second its scan code. F1, key word
    // 0x3B00, gives 0 and then 0x3B. The held code is served before any other source so that the
    // pair is not torn apart.
    if (heldScanCode) {
        std::uint8_t scan = *heldScanCode;
        heldScanCode.reset();
        return scan;
    }
    if (machine.console_.inputMode() == InputMode::redirected) {
        std::optional<std::uint8_t> byte = machine.console_.readByte();
        if (!byte) {
            machine.stopForInput("the program waits for console input after the end of its redirected input");
            return byte;
        }
        if (*byte == 0x03 && breakCheck == BreakCheck::check) {
            breakPending = true; // a Ctrl-C in the input breaks as a typed one does
        }
        return byte;
    }
    std::optional<std::uint16_t> key = waitForBiosKey();
    if (!key) {
        return std::nullopt;
    }
    if (*key == 0x0000) {
        if (breakCheck == BreakCheck::check) {
            breakPending = true;
        }
        return 0x03;
    }
    std::uint8_t ascii = static_cast<std::uint8_t>(*key & 0xFF);
    if (ascii == 0 || ascii == 0xE0) {
        if (ascii == 0) {
            // The high byte of the key word is the scan code, kept for the next call.
            heldScanCode = static_cast<std::uint8_t>(*key >> 8);
        }
    }
    if (ascii == 0x03 && breakCheck == BreakCheck::check) {
        breakPending = true;
    }
    return ascii;
}

std::optional<std::string> Machine::Services::readConsoleLine(std::size_t capacity, Echo echo) {
    // Keyboard line input with DOS's editing: characters until Enter, BS and DEL remove the
    // last one, Esc starts the line again, Ctrl-C breaks. `capacity` counts the final CR.
    std::string line;
    auto show = [&](std::string_view text) {
        if (echo == Echo::on) {
            consoleWrite(OutputStream::out,
                         std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        }
    };
    for (;;) {
        std::optional<std::uint8_t> character = dosReadCharacter(BreakCheck::check);
        if (!character) {
            return std::nullopt;
        }
        // Leaves breakPending set, which is how callers tell a break from the end of input. They
        // then call checkBreak to raise it.
        if (breakPending) {
            return std::nullopt;
        }
        std::uint8_t byte = *character;
        if (byte == 0) {
            // The zero was the first half of an extended key. Without dropping the held scan code,
            // the next turn would take it for a typed character, such as 0x3B for a semicolon.
            heldScanCode.reset(); // extended keys do not take part in line input
            continue;
        }
        if (byte == 0x0D) {
            show("\r");
            line.push_back('\r');
            return line;
        }
        if (byte == 0x08 || byte == 0x7F) {
            if (!line.empty()) {
                line.pop_back();
                // Moves back, overwrites the character with a blank and moves back again, as a
                // backspace alone would leave it on the screen.
                show("\b \b");
            }
            continue;
        }
        if (byte == 0x1B) {
            show("\\\r\n");
            line.clear();
            continue;
        }
        if (byte == 0x0A) {
            continue;
        }
        // One place is kept for the CR. With capacity 5 the fifth character is refused with a
        // beep, so the line holds at most 4 characters and its CR.
        if (line.size() + 1 >= capacity) {
            show("\a");
            continue;
        }
        line.push_back(static_cast<char>(byte));
        show(std::string_view(reinterpret_cast<const char*>(&byte), 1));
    }
}

// --- Console functions ---

// A character for the console input functions that honour Ctrl-Break: none when a break was
// pending before the read or arrived with it (INT 23h has then been raised), or the input ended.
std::optional<std::uint8_t> Machine::Services::readCharacterCheckingBreak() {
    if (checkBreak()) {
        return std::nullopt;
    }
    std::optional<std::uint8_t> character = dosReadCharacter(BreakCheck::check);
    // The test of breakPending before checkBreak matters. checkBreak also looks at the keyboard,
    // so calling it without a pending mark could turn a Ctrl-C typed after this character into a
    // break now and lose the character just read.
    if (!character || (breakPending && checkBreak())) {
        return std::nullopt;
    }
    return character;
}

void Machine::Services::dosReadCharacterEcho() {
    std::optional<std::uint8_t> character = readCharacterCheckingBreak();
    if (!character) {
        return;
    }
    // Redirected input is not echoed, and neither is the zero that opens an extended key.
    if (machine.console_.inputMode() == InputMode::keyboard && *character != 0) {
        consoleWriteByte(*character);
    }
    cpu().setAl(*character);
}

void Machine::Services::dosWriteCharacter() {
    if (checkBreak()) {
        return;
    }
    consoleWriteByte(static_cast<std::uint8_t>(cpu().dx() & 0xFF));
    cpu().setAl(static_cast<std::uint8_t>(cpu().dx() & 0xFF));
}

// With no serial device behind it, the auxiliary input answers with Ctrl-Z, the DOS end-of-file
// character.
void Machine::Services::dosAuxInput() { cpu().setAl(0x1A); }
void Machine::Services::dosAuxOutput() {}

void Machine::Services::dosPrinterOutput() {
    const auto byte = static_cast<std::uint8_t>(cpu().dx() & 0xFF);
    machine.printerWrite(std::span(&byte, 1));
}

// DL 0xFF asks for input, while other values are written out. The input side does not wait: the
// zero flag set means that no character was there, and clear means that AL holds one. Ctrl-C
// passes through as data.
void Machine::Services::dosDirectConsole() {
    std::uint8_t dl = static_cast<std::uint8_t>(cpu().dx() & 0xFF);
    if (dl != 0xFF) {
        consoleWriteByte(dl);
        cpu().setAl(dl);
        return;
    }
    if (!dosCharacterReady()) {
        cpu().setAl(0);
        setZero(true);
        return;
    }
    std::optional<std::uint8_t> character = dosReadCharacter(BreakCheck::ignore);
    cpu().setAl(character.value_or(0));
    setZero(false);
}

// Waits for a character without echo and without raising INT 23h. If none can be had, AL keeps its
// value.
void Machine::Services::dosDirectInput() {
    std::optional<std::uint8_t> character = dosReadCharacter(BreakCheck::ignore);
    if (character) {
        cpu().setAl(*character);
    }
}

void Machine::Services::dosInputNoEcho() {
    if (std::optional<std::uint8_t> character = readCharacterCheckingBreak()) {
        cpu().setAl(*character);
    }
}

void Machine::Services::dosWriteString() {
    if (checkBreak()) {
        return;
    }
    std::vector<std::uint8_t> text;
    // The bound covers one full turn of the 16-bit offset, so a text without its closing '$' ends
    // after 64 KiB instead of looping forever.
    for (std::uint32_t index = 0; index < 0x10000; ++index) {
        std::uint8_t byte = memory().readByte(dataAddress(cpu().ds(), cpu().dx(), index));
        if (byte == '$') {
            break;
        }
        text.push_back(byte);
    }
    consoleWrite(OutputStream::out, text);
    cpu().setAl('$');
}

// The buffer at DS:DX holds the capacity in byte 0, receives the count in byte 1 and the text from
// byte 2 on. The count leaves out the CR although the CR is stored: typing DIR gives 3, then D, I,
// R and 0x0D.
void Machine::Services::dosBufferedInput() {
    if (checkBreak()) {
        return;
    }
    const std::uint16_t segment = cpu().ds();
    const std::uint16_t offset = cpu().dx();
    const std::uint8_t capacity = memory().readByte(dataAddress(segment, offset, 0));
    // There is no room even for the CR, so nothing is read and the buffer stays as it is.
    if (capacity == 0) {
        return;
    }
    std::optional<std::string> line;
    if (machine.console_.inputMode() == InputMode::keyboard) {
        line = readConsoleLine(capacity, Echo::on);
        // The break is raised before anything is stored, so the program's buffer is untouched when
        // the call is made again.
        if (breakPending) {
            checkBreak();
            return;
        }
    } else {
        std::string collected;
        for (;;) {
            std::optional<std::uint8_t> byte = machine.console_.readByte();
            if (!byte) {
                if (collected.empty()) {
                    machine.stopForInput("the program waits for a console line after the end of its redirected input");
                    return;
                }
                // The last line of the input may lack its line end; it still counts as a line.
                // Only a call that finds no byte at all stops the program.
                collected.push_back('\r');
                break;
            }
            if (*byte == 0x0A) {
                collected.push_back('\r'); // a line of a host text file
                break;
            }
            if (*byte == 0x0D) {
                collected.push_back('\r');
                // Takes a CR LF pair as one line end. A byte other than LF already belongs to the
                // next line and is put back.
                if (machine.console_.byteAvailable()) {
                    std::optional<std::uint8_t> next = machine.console_.readByte();
                    if (next && *next != 0x0A) {
                        machine.console_.unreadByte(*next);
                    }
                }
                break;
            }
            // Further bytes of an overlong line are read and dropped up to its end, so the next
            // call starts on a fresh line.
            if (collected.size() + 1 < capacity) {
                collected.push_back(static_cast<char>(*byte));
            }
        }
        line = collected;
    }
    if (!line) {
        return;
    }
    // Cannot go below zero, since each path that sets a line ends it with a CR. The capacity is at
    // most 255, so the count fits in a byte.
    std::uint8_t count = static_cast<std::uint8_t>(line->size() - 1);
    memory().writeByte(dataAddress(segment, offset, 1), count);
    for (std::size_t index = 0; index < line->size(); ++index) {
        memory().writeByte(dataAddress(segment, offset, static_cast<std::uint32_t>(2 + index)),
                           static_cast<std::uint8_t>((*line)[index]));
    }
}

void Machine::Services::dosInputStatus() {
    if (checkBreak()) {
        return;
    }
    cpu().setAl(dosCharacterReady() ? 0xFF : 0x00);
}

// Empties the typed-ahead keys, then runs the input function named in AL. Redirected input is
// kept, as those bytes are the program's data and not stray key presses. For other values of AL
// the flush is all that happens, and AL becomes 0.
void Machine::Services::dosFlushAndInput() {
    std::uint8_t function = cpu().al();
    if (machine.console_.inputMode() == InputMode::keyboard) {
        feedKeyboard();
        while (keyboardBufferPop()) {
        }
        heldScanCode.reset();
    }
    switch (function) {
    case 0x01:
        dosReadCharacterEcho();
        return;
    case 0x06:
        dosDirectConsole();
        return;
    case 0x07:
        dosDirectInput();
        return;
    case 0x08:
        dosInputNoEcho();
        return;
    case 0x0A:
        dosBufferedInput();
        return;
    default:
        cpu().setAl(0);
        return;
    }
}

// --- Drives, vectors, time ---

void Machine::Services::dosSelectDrive() { cpu().setAl(26); }
// Drives count from 0 here, so 2 is C:.
void Machine::Services::dosCurrentDrive() { cpu().setAl(2); }

void Machine::Services::dosSetTransferAddress() {
    transferSegment = cpu().ds();
    transferOffset = cpu().dx();
}

void Machine::Services::dosGetTransferAddress() {
    cpu().setSegment(Segment::es, transferSegment);
    cpu().setBx(transferOffset);
}

// A vector is two words at four times its number, offset first. For AL 0x21 the offset in DX goes
// to 0x84 and the segment in DS to 0x86.
void Machine::Services::dosSetVector() {
    std::uint32_t entry = static_cast<std::uint32_t>(cpu().al()) * 4;
    memory().writeWord(entry, cpu().dx());
    memory().writeWord(entry + 2, cpu().ds());
}

void Machine::Services::dosGetVector() {
    std::uint32_t entry = static_cast<std::uint32_t>(cpu().al()) * 4;
    cpu().setBx(memory().readWord(entry));
    cpu().setSegment(Segment::es, memory().readWord(entry + 2));
}

void Machine::Services::dosGetDate() {
    std::tm now = localNow();
    cpu().setCx(static_cast<std::uint16_t>(now.tm_year + 1900));
    // Month in DH and day in DL. tm_mon counts from 0, so 25 December gives (11 + 1) << 8 | 25, or
    // 0x0C19.
    cpu().setDx(static_cast<std::uint16_t>(((now.tm_mon + 1) << 8) | now.tm_mday));
    cpu().setAl(static_cast<std::uint8_t>(now.tm_wday));
}

void Machine::Services::dosGetTime() {
    auto now = std::chrono::system_clock::now();
    // The milliseconds within the second, cut to hundredths: 567 ms gives 56.
    auto hundredths = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000 / 10;
    std::tm parts = localNow();
    cpu().setCx(static_cast<std::uint16_t>((parts.tm_hour << 8) | parts.tm_min));
    // Seconds in DH, hundredths in DL. tm_sec may be 60 in a leap second, which DOS programs do
    // not expect, hence the limit of 59.
    cpu().setDx(static_cast<std::uint16_t>((std::min(parts.tm_sec, 59) << 8) | static_cast<int>(hundredths)));
}

void Machine::Services::dosVersion() {
    // The major version goes in AL and the minor in AH, so 0x1E is 30 in decimal.
    cpu().setAx(0x1E03); // 3.30
    cpu().setBx(0);
    cpu().setCx(0);
}

void Machine::Services::dosBreakFlag() {
    switch (cpu().al()) {
    case 0x00:
        cpu().setDx(static_cast<std::uint16_t>(cpu().dx() & 0xFF00));
        return;
    case 0x01:
        return;
    case 0x05:
        cpu().setDx(static_cast<std::uint16_t>((cpu().dx() & 0xFF00) | 3));
        return;
    default:
        cpu().setAl(0xFF);
        return;
    }
}

void Machine::Services::dosFreeSpace() {
    std::uint8_t drive = static_cast<std::uint8_t>(cpu().dx() & 0xFF);
    // DL is 0 for the current drive and 1 for A:, up to 26 for Z:. AX 0xFFFF is the answer for an
    // invalid drive; this function does not report through carry.
    if (drive > 26) {
        cpu().setAx(0xFFFF);
        return;
    }
    Sandbox::FreeSpace space = machine.sandbox_.freeSpace();
    cpu().setAx(space.sectorsPerCluster);
    cpu().setBx(space.freeClusters);
    cpu().setCx(space.bytesPerSector);
    cpu().setDx(space.totalClusters);
}

void Machine::Services::dosChangeDirectory() {
    std::optional<std::string> name = readName(cpu().ds(), cpu().dx());
    if (!name) {
        fail(DosError::pathNotFound);
        return;
    }
    std::string path = *name;
    if (path.size() >= 2 && path[1] == ':') {
        path.erase(0, 2);
    }
    if (path.empty() || path == "\\" || path == "/" || path == ".") {
        succeed();
        return;
    }
    // Only the root of C: is a current directory here.
    fail(DosError::pathNotFound);
}

void Machine::Services::dosCurrentDirectory() {
    // DOS gives the path without drive and leading backslash, so the root is the empty string: a
    // single zero byte at DS:SI.
    memory().writeByte(dataAddress(cpu().ds(), cpu().si(), 0), 0);
    succeed();
}

// --- Files ---

void Machine::Services::dosCreateFile() {
    std::optional<std::string> name = readName(cpu().ds(), cpu().dx());
    if (!name) {
        fail(DosError::pathNotFound);
        return;
    }
    // A slot is found before the sandbox is asked. With a full table the call then fails without
    // having created or emptied a file.
    std::optional<int> number = allocateHandle();
    if (!number) {
        fail(DosError::tooManyOpenFiles);
        return;
    }
    // Buffered bytes must reach the disk before the file is cut. They may belong to the same file
    // under another handle, and flushed later they would reappear in the emptied file.
    flushFiles();
    ++writeGeneration; // an existing file is cut to length 0
    OpenResult opened = machine.sandbox_.open(*name, OpenMode::create);
    if (opened.error != DosError::none) {
        fail(opened.error);
        return;
    }
    handles[static_cast<std::size_t>(*number)] = entryFor(opened);
    cpu().setAx(static_cast<std::uint16_t>(*number));
    succeed();
}

void Machine::Services::dosOpenFile() {
    std::optional<std::string> name = readName(cpu().ds(), cpu().dx());
    if (!name) {
        fail(DosError::pathNotFound);
        return;
    }
    OpenMode mode = OpenMode::read;
    // Only the low three bits choose the access. The sharing bits above them are ignored, so 0x42
    // opens for reading and writing just as 0x02 does.
    switch (cpu().al() & 0x07) {
    case 0:
        mode = OpenMode::read;
        break;
    case 1:
        mode = OpenMode::write;
        break;
    case 2:
        mode = OpenMode::readWrite;
        break;
    default:
        fail(DosError::invalidAccessCode);
        return;
    }
    std::optional<int> number = allocateHandle();
    if (!number) {
        fail(DosError::tooManyOpenFiles);
        return;
    }
    // The file being opened may have bytes waiting under another handle; the new handle should
    // find them on disk.
    flushFiles();
    OpenResult opened = machine.sandbox_.open(*name, mode);
    if (opened.error != DosError::none) {
        fail(opened.error);
        return;
    }
    handles[static_cast<std::size_t>(*number)] = entryFor(opened);
    cpu().setAx(static_cast<std::uint16_t>(*number));
    succeed();
}

void Machine::Services::dosCloseHandle() {
    HandleEntry* entry = handle(cpu().bx());
    if (entry == nullptr) {
        fail(DosError::invalidHandle);
        return;
    }
    if (entry->kind == HandleKind::file) {
        // The data is on disk when the file is closed; bytes the host refused fail the close.
        OpenFile& file = *entry->file;
        // Both results are taken before the entry is cleared, because clearing it may destroy the
        // OpenFile that `file` refers to.
        const bool flushed = flushFile(file);
        // The mark of an earlier failed flush is taken and cleared together, so another handle
        // sharing this file does not report the same loss again.
        const bool failedBefore = std::exchange(file.writeFailed, false);
        *entry = HandleEntry{};
        if (!flushed || failedBefore) {
            // DOS would have refused the write itself; a close is often left unchecked (a
            // compiled program's CLOSE does not look), so comrun tells of the loss as well.
            lostWrites = true;
            // The handle is already free at this point: a failed close is not to be repeated by
            // the program.
            fail(DosError::accessDenied);
            return;
        }
        succeed();
        return;
    }
    *entry = HandleEntry{};
    succeed();
}

// Gathers the data first and copies it to DS:DX at the end, so an error or a break leaves the
// program's buffer untouched. AX gets the number of bytes, and 0 means the end of the data. The
// printer, NUL and AUX have nothing to give and answer 0.
void Machine::Services::dosReadHandle() {
    HandleEntry* entry = handle(cpu().bx());
    if (entry == nullptr) {
        fail(DosError::invalidHandle);
        return;
    }
    const std::uint16_t segment = cpu().ds();
    const std::uint16_t offset = cpu().dx();
    const std::uint16_t count = cpu().cx();
    std::vector<std::uint8_t> data;
    switch (entry->kind) {
    case HandleKind::file: {
        std::optional<std::vector<std::uint8_t>> got = fileRead(*entry->file, count);
        if (!got) {
            fail(DosError::accessDenied);
            return;
        }
        data = std::move(*got);
        break;
    }
    case HandleKind::console:
        if (machine.console_.inputMode() == InputMode::redirected) {
            // Raw bytes as they come; 0 bytes at the end of the input.
            while (data.size() < count) {
                std::optional<std::uint8_t> byte = machine.console_.readByte();
                if (!byte) {
                    break;
                }
                data.push_back(*byte);
                // Stops after a line feed or when no more bytes are waiting, so the program gets a
                // line at a time and is not held up until count is full.
                if (*byte == 0x0A || !machine.console_.byteAvailable()) {
                    break;
                }
            }
            break;
        }
        // Keyboard input comes in whole lines. What does not fit in count stays in lineBuffer for
        // later calls: with AB and Enter typed and count 3, the first read gives A, B, CR and the
        // second gives LF.
        if (lineBuffer.empty() && count > 0) {
            if (checkBreak()) {
                return;
            }
            std::optional<std::string> line = readConsoleLine(128, Echo::on);
            if (breakPending) {
                checkBreak();
                return;
            }
            if (!line) {
                return;
            }
            static constexpr std::uint8_t lineFeed = 0x0A;
            consoleWrite(OutputStream::out, std::span(&lineFeed, 1));
            lineBuffer = *line + "\n";
        }
        while (data.size() < count && !lineBuffer.empty()) {
            data.push_back(static_cast<std::uint8_t>(lineBuffer.front()));
            lineBuffer.erase(0, 1);
        }
        break;
    case HandleKind::printer:
    case HandleKind::nul:
    case HandleKind::aux:
    case HandleKind::closed:
        break;
    }
    for (std::size_t index = 0; index < data.size(); ++index) {
        memory().writeByte(dataAddress(segment, offset, static_cast<std::uint32_t>(index)), data[index]);
    }
    cpu().setAx(static_cast<std::uint16_t>(data.size()));
    succeed();
}

// AX tells how many bytes were taken. For a file this may be fewer than CX with carry still clear,
// the DOS way to report a full disk, so programs compare the two numbers. Devices report the full
// count.
void Machine::Services::dosWriteHandle() {
    HandleEntry* entry = handle(cpu().bx());
    if (entry == nullptr) {
        fail(DosError::invalidHandle);
        return;
    }
    const std::uint16_t count = cpu().cx();
    std::vector<std::uint8_t> data(count);
    for (std::uint32_t index = 0; index < count; ++index) {
        data[index] = memory().readByte(dataAddress(cpu().ds(), cpu().dx(), index));
    }
    switch (entry->kind) {
    case HandleKind::file: {
        OpenFile& file = *entry->file;
        if (!file.writable) {
            fail(DosError::accessDenied);
            return;
        }
        if (count == 0) {
            // A write of 0 bytes sets the file's length to the current position.
            const bool flushed = flushFile(file);
            // Read buffers may hold bytes beyond the new end of the file and must not be used
            // again.
            ++writeGeneration;
            if (!flushed || ::ftruncate(file.fd, static_cast<off_t>(file.position)) != 0) {
                file.writeFailed = false;
                fail(DosError::accessDenied);
                return;
            }
            break;
        }
        const std::size_t done = fileWrite(file, data);
        entry->deviceInfo = static_cast<std::uint16_t>(entry->deviceInfo & ~0x0040);
        cpu().setAx(static_cast<std::uint16_t>(done)); // fewer than asked: the disk is full
        succeed();
        return;
    }
    case HandleKind::console:
        if (checkBreak()) {
            return;
        }
        consoleWrite(entry->stream, data);
        break;
    case HandleKind::printer:
        machine.printerWrite(data);
        break;
    case HandleKind::nul:
    case HandleKind::aux:
    case HandleKind::closed:
        break;
    }
    cpu().setAx(count);
    succeed();
}

void Machine::Services::dosDeleteFile() {
    std::optional<std::string> name = readName(cpu().ds(), cpu().dx());
    if (!name) {
        fail(DosError::pathNotFound);
        return;
    }
    flushFiles();
    DosError error = machine.sandbox_.remove(*name);
    if (error != DosError::none) {
        fail(error);
        return;
    }
    succeed();
}

void Machine::Services::dosSeek() {
    HandleEntry* entry = handle(cpu().bx());
    if (entry == nullptr) {
        fail(DosError::invalidHandle);
        return;
    }
    if (cpu().al() > 2) {
        fail(DosError::invalidFunction);
        return;
    }
    // Devices have no position; a seek on them succeeds and reports 0.
    if (entry->kind != HandleKind::file) {
        cpu().setAx(0);
        cpu().setDx(0);
        succeed();
        return;
    }
    // DOS keeps a 32-bit position: a move to 4 GiB or more, or before the start, is refused
    // and the position stays where it was.
    OpenFile& file = *entry->file;
    // CX:DX is one 32-bit number. FFFF:FFFE means 2 bytes back when counted from the current
    // position or the end, but position 4294967294 when counted from the start, so method 0 undoes
    // the sign.
    const auto distance = static_cast<std::int32_t>((static_cast<std::uint32_t>(cpu().cx()) << 16) | cpu().dx());
    std::int64_t origin = 0;
    std::int64_t moved = distance;
    if (cpu().al() == 0) {
        moved = static_cast<std::int64_t>(static_cast<std::uint32_t>(distance));
    } else if (cpu().al() == 1) {
        origin = static_cast<std::int64_t>(file.position);
    } else {
        std::optional<std::uint64_t> size = fileSize(file);
        if (!size) {
            fail(DosError::seekError);
            return;
        }
        origin = static_cast<std::int64_t>(*size);
    }
    // Computed in 64 bits, so neither a large origin nor a negative distance can wrap before the
    // range check. A position past the end of the file is allowed.
    const std::int64_t position = origin + moved;
    if (position < 0 || position > static_cast<std::int64_t>(maximumFilePosition)) {
        fail(DosError::seekError);
        return;
    }
    file.position = static_cast<std::uint64_t>(position);
    // The new position goes back split in two: 0x00012345 gives DX 0x0001 and AX 0x2345.
    cpu().setAx(static_cast<std::uint16_t>(position & 0xFFFF));
    cpu().setDx(static_cast<std::uint16_t>((position >> 16) & 0xFFFF));
    succeed();
}

void Machine::Services::dosFileAttributes() {
    std::optional<std::string> name = readName(cpu().ds(), cpu().dx());
    if (!name) {
        fail(DosError::pathNotFound);
        return;
    }
    // A value other than 0 asks to change attributes, which is refused before the file is touched.
    if (cpu().al() != 0) {
        fail(DosError::accessDenied);
        return;
    }
    flushFiles();
    // Opening for reading serves as the test that the name exists. The descriptor is closed again
    // at once, and a device name may have none to close.
    OpenResult opened = machine.sandbox_.open(*name, OpenMode::read);
    if (opened.error != DosError::none) {
        fail(opened.error);
        return;
    }
    if (opened.fd >= 0) {
        ::close(opened.fd);
    }
    cpu().setCx(0x20); // archive
    succeed();
}

void Machine::Services::dosDeviceControl() {
    const std::uint8_t function = cpu().al();
    // These two functions take a drive number in BL, not a handle, so they are answered before the
    // handle lookup, which could reject them.
    if (function == 0x08 || function == 0x09) {
        // Removable (0: yes, 1: fixed) and remote: drive C: is a fixed local disk.
        if (function == 0x08) {
            cpu().setAx(1);
        } else {
            cpu().setDx(0);
        }
        succeed();
        return;
    }
    HandleEntry* entry = handle(cpu().bx());
    if (entry == nullptr) {
        fail(DosError::invalidHandle);
        return;
    }
    switch (function) {
    case 0x00:
        cpu().setDx(entry->deviceInfo);
        succeed();
        return;
    case 0x01:
        // Only devices have settings to change, and DH has to be 0.
        if (entry->kind == HandleKind::file || (cpu().dx() & 0xFF00) != 0) {
            fail(DosError::invalidData);
            return;
        }
        // Only the low seven bits come from the program. The device bits 15 and 7 stay set, so a
        // program cannot make a device look like a file.
        entry->deviceInfo = static_cast<std::uint16_t>(0x8000 | (entry->deviceInfo & 0x0080) | (cpu().dx() & 0x007F) |
                                                        (entry->deviceInfo & 0x4000));
        entry->deviceInfo |= 0x0080;
        succeed();
        return;
    case 0x06: {
        bool ready = true;
        if (entry->kind == HandleKind::console) {
            ready = dosCharacterReady();
        } else if (entry->kind == HandleKind::file) {
            std::optional<std::uint64_t> size = fileSize(*entry->file);
            // A file is ready for input while there is something left to read. At its end the
            // answer is 0x00.
            ready = size && entry->file->position < *size;
        } else if (entry->kind == HandleKind::nul) {
            ready = false;
        }
        cpu().setAl(ready ? 0xFF : 0x00);
        succeed();
        return;
    }
    case 0x07:
        cpu().setAl(0xFF);
        succeed();
        return;
    case 0x0A:
        cpu().setDx(0);
        succeed();
        return;
    default:
        fail(DosError::invalidFunction);
        return;
    }
}

// The table copy shares one OpenFile, so a seek or read through either handle moves both, and the
// host file stays open until the last of them is closed. The device information word is copied and
// from then on belongs to each entry.
void Machine::Services::dosDuplicateHandle() {
    HandleEntry* entry = handle(cpu().bx());
    if (entry == nullptr) {
        fail(DosError::invalidHandle);
        return;
    }
    std::optional<int> number = allocateHandle();
    if (!number) {
        fail(DosError::tooManyOpenFiles);
        return;
    }
    // The copy shares the open file: its position and its buffers.
    handles[static_cast<std::size_t>(*number)] = *entry;
    cpu().setAx(static_cast<std::uint16_t>(*number));
    succeed();
}

// --- Memory and process ---

void Machine::Services::dosAllocateMemory() {
    // On failure BX tells the size of the largest free block, here none.
    cpu().setBx(0);
    fail(static_cast<DosError>(8)); // insufficient memory: a .COM program owns all of it
}

void Machine::Services::dosFreeMemory() { succeed(); }
void Machine::Services::dosResizeMemory() { succeed(); }

void Machine::Services::dosExit() { machine.endProgram(cpu().al()); }
void Machine::Services::dosTerminate() { machine.endProgram(0); }
void Machine::Services::dosReturnCode() { cpu().setAx(lastReturnCode); }

void Machine::Services::dosFindFirst() { fail(DosError::noMoreFiles); }

void Machine::Services::dosRenameFile() {
    // DS:DX the old name, ES:DI the new one.
    std::optional<std::string> from = readName(cpu().ds(), cpu().dx());
    std::optional<std::string> to = readName(cpu().es(), cpu().di());
    if (!from || !to) {
        fail(DosError::pathNotFound);
        return;
    }
    // The sandbox works on host files, so buffered bytes are written out while the file still has
    // its old name.
    flushFiles();
    DosError error = machine.sandbox_.rename(*from, *to);
    if (error != DosError::none) {
        fail(error);
        return;
    }
    succeed();
}
void Machine::Services::dosProgramSegment() { cpu().setBx(programSegment); }

// Selects the handler by AH. The older functions answer in AL or other registers and do not touch
// carry, while the handle functions report through it. A new function needs its case here; until
// then the default refuses it with carry set.
void Machine::Services::dosDispatch() {
    switch (cpu().ah()) {
    case 0x00: dosTerminate(); return;
    case 0x01: dosReadCharacterEcho(); return;
    case 0x02: dosWriteCharacter(); return;
    case 0x03: dosAuxInput(); return;
    case 0x04: dosAuxOutput(); return;
    case 0x05: dosPrinterOutput(); return;
    case 0x06: dosDirectConsole(); return;
    case 0x07: dosDirectInput(); return;
    case 0x08: dosInputNoEcho(); return;
    case 0x09: dosWriteString(); return;
    case 0x0A: dosBufferedInput(); return;
    case 0x0B: dosInputStatus(); return;
    case 0x0C: dosFlushAndInput(); return;
    case 0x0D: flushFiles(); return; // disk reset: buffered writes go to disk
    case 0x0E: dosSelectDrive(); return;
    case 0x19: dosCurrentDrive(); return;
    case 0x1A: dosSetTransferAddress(); return;
    case 0x25: dosSetVector(); return;
    case 0x2A: dosGetDate(); return;
    case 0x2B: cpu().setAl(0xFF); return; // the host's date is not changed
    case 0x2C: dosGetTime(); return;
    case 0x2D: cpu().setAl(0xFF); return;
    case 0x2F: dosGetTransferAddress(); return;
    case 0x30: dosVersion(); return;
    case 0x31: dosExit(); return;
    case 0x33: dosBreakFlag(); return;
    case 0x35: dosGetVector(); return;
    case 0x36: dosFreeSpace(); return;
    case 0x3B: dosChangeDirectory(); return;
    case 0x3C: dosCreateFile(); return;
    case 0x3D: dosOpenFile(); return;
    case 0x3E: dosCloseHandle(); return;
    case 0x3F: dosReadHandle(); return;
    case 0x40: dosWriteHandle(); return;
    case 0x41: dosDeleteFile(); return;
    case 0x42: dosSeek(); return;
    case 0x43: dosFileAttributes(); return;
    case 0x44: dosDeviceControl(); return;
    case 0x45: dosDuplicateHandle(); return;
    case 0x47: dosCurrentDirectory(); return;
    case 0x48: dosAllocateMemory(); return;
    case 0x49: dosFreeMemory(); return;
    case 0x4A: dosResizeMemory(); return;
    case 0x4C: dosExit(); return;
    case 0x4D: dosReturnCode(); return;
    // Both directory searches end at once with no more files, so a program sees an empty listing.
    case 0x4E:
    case 0x4F: dosFindFirst(); return;
    case 0x51:
    case 0x62: dosProgramSegment(); return;
    case 0x56: dosRenameFile(); return;
    default:
        fail(DosError::invalidFunction);
        return;
    }
}

} // namespace marlune::pc
