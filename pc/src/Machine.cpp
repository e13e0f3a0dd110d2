// The hosted PC as one object: ROM stubs and vectors, the BIOS data area, ports, the loading of
// a .COM image with its program segment prefix, and the run loop that slices the processor's
// work so that keys, the timer tick and the screen are looked after between slices.
#include "Services.h"

#include "term/Terminal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace marlune::pc {

namespace {

// Runs a DOS program on an emulated processor whose interrupts are answered by host code.
// Interrupt vectors lead to small ROM stubs holding a trap opcode, and the trap calls a Services
// method that works on the registers and memory. run() alternates between pumpHost, which handles
// keys, timer and screen, and one slice of instructions. Code inside a slice cannot return a
// result directly: it records one in ended_, pendingResult_ or callReturned_ and abandons the
// slice, and run() then turns that into a RunResult. A program must be loaded before run or
// callProgram starts it.
constexpr std::uint64_t sliceInstructions = 200000;
constexpr auto terminalPollInterval = std::chrono::milliseconds(10);
constexpr auto presentInterval = std::chrono::milliseconds(40);
// The PC timer divides its 1193182 Hz input by 65536, which gives about 18.2065 ticks a second.
constexpr double ticksPerSecond = 1193182.0 / 65536.0;
constexpr std::uint32_t ticksPerDay = 0x1800B0;
// This allows 1048576 entries, so a program that writes to ports in an endless loop cannot use up
// the host's memory.
constexpr std::size_t maximumRecordedPortWrites = 1u << 20;
// The speaker's clock: emulated time at the speed of the first PCs, so tones last as long as
// their busy loops would have made them last there.
constexpr double instructionsPerSecond = 333333.0;

// The whole seconds come from local time and the fraction from the same instant, so both parts
// describe one moment: a quarter second past 01:00:00 gives 3600.25.
double localSecondsSinceMidnight() {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    double fraction = static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(
                                              now.time_since_epoch()).count() % 1000000) / 1e6;
    return parts.tm_hour * 3600.0 + parts.tm_min * 60.0 + parts.tm_sec + fraction;
}

// CRT controller values for 40x25 text, 80x25 text, graphics and monochrome text (the table
// vector 1Dh points at; the debugger programs the controller from it).
constexpr std::uint8_t videoParameterTable[64] = {
    0x38, 0x28, 0x2D, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00,
    0x71, 0x50, 0x5A, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00,
    0x38, 0x28, 0x2D, 0x0A, 0x7F, 0x06, 0x64, 0x70, 0x02, 0x01, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00,
    0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C, 0x00, 0x00, 0x00, 0x00,
};

} // namespace

Machine::Services::Services(Machine& owner) : machine(owner) {}
Machine::Services::~Services() { closeAllFiles(); }

void Machine::Services::consoleWrite(OutputStream stream, std::span<const std::uint8_t> bytes) {
    machine.consoleOutput(stream, bytes);
}

// Open files are closed before the five standard entries are overwritten, since a file sitting in
// one of them would otherwise drop out of the table still open.
void Machine::Services::resetHandles() {
    closeAllFiles();
    handles[0] = {HandleKind::console, nullptr, OutputStream::out, 0x80D3};
    handles[1] = {HandleKind::console, nullptr, OutputStream::out, 0x80D3};
    handles[2] = {HandleKind::console, nullptr, OutputStream::error, 0x80D3};
    handles[3] = {HandleKind::aux, nullptr, OutputStream::out, 0x80C0};
    handles[4] = {HandleKind::printer, nullptr, OutputStream::out, 0x80C0};
}

Machine::Machine(const std::filesystem::path& root)
    : cpu_(std::make_unique<Cpu>()), sandbox_(root), video_(cpu_->memory()), ansi_(video_),
      services_(std::make_unique<Services>(*this)), clock_(localSecondsSinceMidnight) {
    // The trap handlers made here capture the raw services_ pointer, so the services object must
    // already exist and must not be replaced later.
    installRom();
    installBiosDataArea();
    installPorts();
    video_.reset();
    ansi_.reset();
    // Answers the ANSI driver gives to queries come back to the program as typed keys.
    ansi_.reply = [this](const std::string& text) { console_.queueReply(text); };
    services_->resetHandles();
    // Taken after the video reset, so that what the reset itself put into display memory is not
    // later mistaken for the program's own drawing.
    snapshotDisplay();
    // The data area was zeroed above, so this gives the program a true time of day from its first
    // instruction. The earlier count of 0 cannot look like a passed midnight.
    refreshTicks();
    // A blocked read of the host's input that a signal interrupts gives up when the host
    // wants the run to end.
    console_.setStopCheck([this] { return hostStopWanted(); });
}

Machine::~Machine() {
    restoreTerminalColours(); // also when a run ends by an exception
    console_.flush();
    // The check captures this object, while the console lives on until the members are destroyed,
    // so the link is cut here.
    console_.setStopCheck({});
}

// Every vector first points at a bare IRET, so an interrupt nobody serves simply returns. The real
// services then replace their own entries, which is why that loop has to come first.
void Machine::installRom() {
    Memory& bytes = memory();
    const std::uint32_t romBase = Memory::linear(romSegment, 0);
    // A vector is four bytes, offset first: vector 21h has its offset at 84h and its segment at
    // 86h.
    auto setVector = [&](std::uint8_t vector, std::uint16_t offset) {
        bytes.writeWord(vector * 4u, offset);
        bytes.writeWord(vector * 4u + 2, romSegment);
    };
    bytes.writeByte(romBase + rom::plainIret, 0xCF);
    for (unsigned vector = 0; vector < 256; ++vector) {
        setVector(static_cast<std::uint8_t>(vector), rom::plainIret);
    }
    // Each stub has a four-byte slot, so vector 10h has its stub 40h past vectorStubs. The trap
    // runs the handler, then the processor executes the IRET itself and returns to the caller with
    // the registers the handler set.
    auto service = [&](std::uint8_t vector, void (Services::*handler)()) {
        std::uint32_t stub = romBase + rom::vectorStubs + 4u * vector;
        bytes.writeByte(stub, Cpu::trapOpcode);
        bytes.writeByte(stub + 1, vector);
        bytes.writeByte(stub + 2, 0xCF); // IRET
        setVector(vector, static_cast<std::uint16_t>(rom::vectorStubs + 4u * vector));
        Services* services = services_.get();
        cpu_->setTrap(vector, [this, services, handler, vector](Cpu& processor) {
            // Traced before the handler runs, while the registers still hold what the caller
            // passed.
            if (traceChannels_ != 0) {
                traceCall(vector, processor);
            }
            (services->*handler)();
        });
    };
    service(0x00, &Services::divideError);
    service(0x10, &Services::biosVideo);
    service(0x11, &Services::biosEquipment);
    service(0x12, &Services::biosMemorySize);
    service(0x13, &Services::biosDisk);
    service(0x14, &Services::biosSerial);
    service(0x15, &Services::biosSystem);
    service(0x16, &Services::biosKeyboard);
    service(0x17, &Services::biosPrinter);
    service(0x1A, &Services::biosTime);
    service(0x20, &Services::dosTerminate);
    service(0x21, &Services::dosDispatch);
    service(0x23, &Services::defaultBreak);
    service(0x24, &Services::defaultCriticalError);
    service(0x27, &Services::dosTerminate);
    service(0x29, &Services::fastConsoleOutput);
    service(speakerStampVector, &Services::speakerStamp);
    // The timer interrupt: the tick count, then the user tick vector 1Ch, then IRET.
    const std::uint8_t timer[] = {Cpu::trapOpcode, 0x08, 0xCD, 0x1C, 0xCF};
    // Only the first two bytes are the trap. The processor executes the INT 1Ch after it as
    // ordinary code, so a program that hooks vector 1Ch gets its ticks.
    bytes.load(romBase + rom::timerStub, timer);
    setVector(0x08, rom::timerStub);
    {
        Services* services = services_.get();
        cpu_->setTrap(0x08, [services](Cpu&) { services->timerTick(); });
    }
    // The return point of callProgram: a trap that ends the run with `returned`.
    bytes.writeByte(romBase + programReturnStub, Cpu::trapOpcode);
    bytes.writeByte(romBase + programReturnStub + 1, programReturnTrap);
    cpu_->setTrap(programReturnTrap, [this](Cpu& processor) {
        // run() tests this flag before it looks at the stop reason; without it the same reason
        // would be reported as a plain stop.
        callReturned_ = true;
        processor.abandonRun(StopReason::returned);
    });
    bytes.load(romBase + rom::videoParameters, videoParameterTable);
    setVector(0x1D, rom::videoParameters);
    bytes.writeWord(0x1F * 4, 0); // no font for characters 80h-FFh in the graphics modes
    bytes.writeWord(0x1F * 4 + 2, 0);
    // The terminate address shares the stub of INT 20h, so control passed to it ends the program
    // through dosTerminate.
    setVector(0x22, static_cast<std::uint16_t>(rom::vectorStubs + 4u * 0x20));
    const char date[] = "12/20/26";
    // The eight characters fill FFF5h to FFFCh; the string's closing zero is not copied.
    for (std::size_t index = 0; index < 8; ++index) {
        bytes.writeByte(Memory::linear(romSegment, 0xFFF5) + static_cast<std::uint32_t>(index),
                        static_cast<std::uint8_t>(date[index]));
    }
    bytes.writeByte(modelByteAddress, modelByte);
    cpu_->setNestedReturnStub(Cpu::defaultStubSegment, Cpu::defaultStubOffset);
}

// Clearing 400h to 4FFh also zeroes the tick count and the handoff bytes at 4F0h. The keyboard
// buffer is empty when head and tail are equal, so both start at the same place.
void Machine::installBiosDataArea() {
    Memory& bytes = memory();
    for (std::uint32_t address = 0x400; address < 0x500; ++address) {
        bytes.writeByte(address, 0);
    }
    bytes.writeWord(0x400, 0x3F8);  // COM1
    bytes.writeWord(0x408, 0x378);  // LPT1
    bytes.writeWord(bda::equipment, initialEquipment);
    bytes.writeWord(0x413, 640);    // KiB of conventional memory
    bytes.writeWord(bda::keyboardHead, bda::keyboardBufferStart);
    bytes.writeWord(bda::keyboardTail, bda::keyboardBufferStart);
    bytes.writeWord(bda::keyboardBufferStartCell, bda::keyboardBufferStart);
    bytes.writeWord(bda::keyboardBufferEndCell, bda::keyboardBufferEnd);
}

void Machine::installPorts() {
    cpu_->addPortHandler(
        0x0000, 0xFFFF, [this](std::uint16_t port) { return services_->portRead(port); },
        [this](std::uint16_t port, std::uint8_t value) {
            // Past the limit a write still takes effect below; it is just no longer recorded.
            if (portWrites_.size() < maximumRecordedPortWrites) {
                portWrites_.push_back({port, value, cpu_->instructionCount()});
            }
            if (tracing(trace::ports)) {
                char line[48];
                std::snprintf(line, sizeof line, "port %04Xh <- %02Xh", port, value);
                traceLine(line);
            }
            services_->portWrite(port, value);
        });
}

void Machine::traceCall(std::uint8_t vector, const Cpu& processor) const {
    const bool dosCall = vector == 0x20 || vector == 0x21;
    // The timer and the speaker's stamp are raised by the machine itself, so they would only
    // clutter a trace of the program's calls.
    if (!tracing(dosCall ? trace::dos : trace::bios) || vector == 0x08 || vector == speakerStampVector) {
        return;
    }
    // INT pushed flags, segment and offset, so the offset is on top with the segment two bytes
    // above it. It is the address after the call: an INT at 0100h is shown as coming from 0102h.
    const std::uint32_t frame = Memory::linear(processor.ss(), processor.sp());
    char line[128];
    std::snprintf(line, sizeof line, "%s INT %02Xh AX=%04X BX=%04X CX=%04X DX=%04X DS=%04X from %04X:%04X",
                  dosCall ? "dos" : "bios", vector, processor.ax(), processor.bx(), processor.cx(), processor.dx(),
                  processor.ds(), memory().readWord(frame + 2), memory().readWord(frame));
    traceLine(line);
}

// Time follows executed instructions, not the host's clock: 33333 instructions are a tenth of a
// second however fast the host is.
double Machine::emulatedSeconds() const {
    return static_cast<double>(cpu_->instructionCount()) / instructionsPerSecond;
}

// Reading can change state: each look at the status port flips statusToggle, so successive reads
// alternate between 09h and 00h.
std::uint8_t Machine::Services::portRead(std::uint16_t port) {
    switch (port) {
    case 0x42:
    case 0x61:
        return machine.speaker_.readPort(port);
    case 0x60: {
        // The key is looked at and left in the buffer. Its high byte is the scan code; without a
        // key the port reads 0.
        std::optional<std::uint16_t> key = keyboardBufferPeek();
        return key ? static_cast<std::uint8_t>(*key >> 8) : 0;
    }
    case 0x64:
        return 0x1C;
    case 0x3D5:
    case 0x3B5:
        // The mask keeps the index within 32 registers, whatever value the program wrote to the
        // index port.
        return crtcRegisters[crtcIndex & 0x1F];
    case 0x3DA:
    case 0x3BA:
        // Retrace comes and goes with every look, so a program that waits for it goes on.
        statusToggle = !statusToggle;
        return statusToggle ? 0x09 : 0x00;
    case 0x3D8:
        return memory().readByte(bda::modeControl);
    case 0x3D9:
        return machine.video_.colourSelect();
    default:
        // Ports with nothing behind them read as all ones, as an empty bus does.
        return 0xFF;
    }
}

// Setting a controller register, the mode or the colours counts as the program using the display
// itself. Selecting a register index alone does not, since it changes nothing visible.
void Machine::Services::portWrite(std::uint16_t port, std::uint8_t value) {
    switch (port) {
    case 0x42:
    case 0x43:
    case 0x61:
        machine.speaker_.writePort(port, value, machine.emulatedSeconds());
        if (machine.speaker_.stampWanted()) {
            // The instruction count is exact once this OUT has ended: an interrupt taken right
            // after it tells the speaker when the change happened.
            cpu().requestInterrupt(speakerStampVector);
        }
        return;
    case 0x3D4:
    case 0x3B4:
        crtcIndex = value;
        return;
    case 0x3D5:
    case 0x3B5:
        crtcRegisters[crtcIndex & 0x1F] = value;
        machine.markDisplayUsed();
        return;
    case 0x3D8:
    case 0x3B8:
        // The data area holds the only copy: port 3D8h reads it back and textScreen takes the
        // blink bit from it.
        memory().writeByte(bda::modeControl, value);
        machine.markDisplayUsed();
        return;
    case 0x3D9:
        machine.video_.setColourSelect(value);
        machine.markDisplayUsed();
        return;
    default:
        return;
    }
}

void Machine::Services::fastConsoleOutput() { consoleWriteByte(cpu().al()); }

// Reached through the interrupt that portWrite requests, so the time is taken after the OUT has
// been counted.
void Machine::Services::speakerStamp() { machine.speaker_.stamp(machine.emulatedSeconds()); }

// --- Loading ---

void Machine::buildProgramSegmentPrefix(std::uint16_t segment, const std::vector<std::string>& arguments) {
    Memory& bytes = memory();
    const std::uint32_t base = Memory::linear(segment, 0);
    // Fields not set below stay zero, whatever an earlier program left in this segment.
    for (std::uint32_t offset = 0; offset < 0x100; ++offset) {
        bytes.writeByte(base + offset, 0);
    }
    bytes.writeByte(base + 0x00, 0xCD); // INT 20h
    bytes.writeByte(base + 0x01, 0x20);
    bytes.writeWord(base + 0x02, memoryTopSegment);
    // Copies vectors 22h to 24h to offsets 0Ah to 15h; vector 23h, for instance, lands at 0Eh and
    // 10h. The vectors must therefore be in place before the prefix is built.
    for (std::uint32_t vector = 0x22; vector <= 0x24; ++vector) {
        bytes.writeWord(base + 0x0A + (vector - 0x22) * 4, bytes.readWord(vector * 4));
        bytes.writeWord(base + 0x0C + (vector - 0x22) * 4, bytes.readWord(vector * 4 + 2));
    }
    bytes.writeWord(base + 0x16, segment); // parent: itself
    const std::uint8_t handleTable[Services::handleCount] = {1, 1, 1, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    bytes.load(base + 0x18, handleTable);
    bytes.writeWord(base + 0x2C, environmentSegment);
    bytes.writeWord(base + 0x32, static_cast<std::uint16_t>(Services::handleCount));
    // A far pointer to the handle table, which lies in this same segment at offset 18h.
    bytes.writeWord(base + 0x34, 0x18);
    bytes.writeWord(base + 0x36, segment);
    bytes.writeByte(base + 0x50, 0xCD); // INT 21h / RETF
    bytes.writeByte(base + 0x51, 0x21);
    bytes.writeByte(base + 0x52, 0xCB);
    // Blanks the 11 name characters of both file control blocks, at 5Dh and 6Dh. The drive bytes
    // before them stay 0, the default drive.
    for (std::uint32_t offset = 0x5D; offset < 0x5D + 11; ++offset) {
        bytes.writeByte(base + offset, ' ');
        bytes.writeByte(base + offset + 0x10, ' ');
    }
    std::string tail;
    // Every argument is preceded by a space, as after a typed command name: A and B give a tail of
    // 4 characters, with the closing 0Dh at 85h.
    for (const std::string& argument : arguments) {
        tail += ' ';
        tail += argument;
    }
    // With 126 characters from 81h on, the closing 0Dh lands at FFh, the last byte of the prefix.
    // One more would put it over the first byte of the program.
    if (tail.size() > 126) {
        tail.resize(126);
    }
    bytes.writeByte(base + 0x80, static_cast<std::uint8_t>(tail.size()));
    for (std::size_t index = 0; index < tail.size(); ++index) {
        bytes.writeByte(base + 0x81 + static_cast<std::uint32_t>(index), static_cast<std::uint8_t>(tail[index]));
    }
    bytes.writeByte(base + 0x81 + static_cast<std::uint32_t>(tail.size()), 0x0D);
    services_->programSegment = segment;
    services_->transferSegment = segment;
    // The default transfer area is the same 128 bytes as the command tail, so a program has to
    // read its arguments before disk calls overwrite them.
    services_->transferOffset = 0x80;
}

// Returns an empty string on success and otherwise the reason. Both size checks come before the
// first change, so a refused image leaves memory, registers and the previous result as they were.
std::string Machine::loadCom(std::span<const std::uint8_t> image, const std::vector<std::string>& arguments,
                             const std::string& programName) {
    if (image.empty()) {
        return "the program file is empty";
    }
    if (image.size() > maximumComSize) {
        return "the program file is larger than " + std::to_string(maximumComSize) + " bytes";
    }
    Memory& bytes = memory();
    const std::uint32_t base = Memory::linear(pspSegment, 0);
    // Clears the whole 64 KiB segment, so the program finds zeros behind its image and not the
    // remains of an earlier one.
    for (std::uint32_t offset = 0; offset < 0x10000; ++offset) {
        bytes.writeByte(base + offset, 0);
    }
    // The environment: no variables a program needs, then the program's own name.
    std::string environment = std::string("COMSPEC=C:\\COMMAND.COM") + '\0' + "PATH=C:\\" + '\0' + '\0';
    // The word 0001h, low byte first, says that one string follows the variables: the program's
    // path.
    environment += '\1';
    environment += '\0';
    std::string upperName = "C:\\";
    for (char character : programName) {
        // Only the letters a to z are changed, so the result does not depend on the host's locale
        // and other bytes pass as they are.
        upperName += (character >= 'a' && character <= 'z') ? static_cast<char>(character - 'a' + 'A') : character;
    }
    // The limit of 64 characters includes the leading drive and backslash.
    environment += upperName.substr(0, 64);
    environment += '\0';
    bytes.load(Memory::linear(environmentSegment, 0),
               std::span(reinterpret_cast<const std::uint8_t*>(environment.data()), environment.size()));
    buildProgramSegmentPrefix(pspSegment, arguments);
    bytes.load(Memory::linear(pspSegment, 0x100), image);
    bytes.writeWord(Memory::linear(pspSegment, 0xFFFE), 0); // the final near RET reaches PSP:0
    Cpu& processor = *cpu_;
    for (Segment segment : {Segment::es, Segment::cs, Segment::ss, Segment::ds}) {
        processor.setSegment(segment, pspSegment);
    }
    processor.setIp(0x100);
    processor.setSp(0xFFFE);
    processor.setAx(0);
    processor.setBx(0);
    processor.setCx(0x00FF);
    processor.setDx(pspSegment);
    processor.setSi(0x100);
    processor.setDi(0xFFFE);
    processor.setBp(0x091C);
    processor.setFlags(flag::interrupt | flag::alwaysSet);
    // State of the previous program is dropped here: its open files, a half-read input line, a
    // held scan code and a pending break must not reach the new one.
    services_->resetHandles();
    services_->lineBuffer.clear();
    services_->heldScanCode.reset();
    services_->breakPending = false;
    ended_ = false;
    exitCode_ = 0;
    pendingResult_.reset();
    return {};
}

// The offset wraps within the segment: of two bytes loaded at FFFFh, the second goes to offset 0
// of the same segment, as the processor would address it.
void Machine::loadAt(std::uint16_t segment, std::uint16_t offset, std::span<const std::uint8_t> bytes) {
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        memory().writeByte(Memory::linear(segment, static_cast<std::uint16_t>(offset + index)), bytes[index]);
    }
}

// The stub ends in RETF, so the program must reach it with a far call to farStubOffset(number) in
// the ROM segment. An INT would leave its flags word on the stack.
void Machine::setFarTrap(std::uint8_t number, TrapHandler handler, TrapHandling handling) {
    const std::uint32_t stub = Memory::linear(romSegment, farStubOffset(number));
    memory().writeByte(stub, Cpu::trapOpcode);
    memory().writeByte(stub + 1, number);
    memory().writeByte(stub + 2, 0xCB); // RETF
    cpu_->setTrap(number, std::move(handler), handling);
}

// Overwrites two bytes of code in place and keeps no copy of them. No return instruction is added,
// so what runs next depends on the handler and on the code behind the trap.
void Machine::setCodeTrap(std::uint16_t segment, std::uint16_t offset, std::uint8_t number, TrapHandler handler,
                          TrapHandling handling) {
    memory().writeByte(segment, offset, Cpu::trapOpcode);
    memory().writeByte(segment, static_cast<std::uint16_t>(offset + 1), number);
    cpu_->setTrapWindow(Memory::linear(segment, offset), 1, number);
    cpu_->setTrap(number, std::move(handler), handling);
}

// The trap gets its own stub and the vector is turned to it, so number may differ from vector. The
// old vector value is not kept; a caller who wants it back must read it first.
void Machine::setInterruptTrap(std::uint8_t vector, std::uint8_t number, TrapHandler handler) {
    const std::uint16_t offset = interruptStubOffset(number);
    const std::uint32_t stub = Memory::linear(romSegment, offset);
    memory().writeByte(stub, Cpu::trapOpcode);
    memory().writeByte(stub + 1, number);
    memory().writeByte(stub + 2, 0xCF); // IRET
    memory().writeWord(vector * 4u, offset);
    memory().writeWord(vector * 4u + 2, romSegment);
    cpu_->setTrap(number, std::move(handler));
}

void Machine::forgetPendingBreak() { services_->breakPending = false; }

// Moves waiting host keys into the BIOS buffer first, then looks without removing, so the program
// still receives the key.
std::optional<std::uint16_t> Machine::waitingKey() {
    services_->feedKeyboard();
    return services_->keyboardBufferPeek();
}

// --- Console output and presentation ---

void Machine::consoleOutput(OutputStream stream, std::span<const std::uint8_t> bytes) {
    // Until the program is seen using the display itself, what the console driver writes is
    // mirrored into the shadow copy; display memory that differs from it (looked at between
    // slices and at the end) was the program's own doing.
    cpu_->charge(bytes.size()); // a service's characters count as work of the budget
    const OutputForm form = outputForms_[stream == OutputStream::out ? 0 : 1];
    // Every form feeds the ANSI driver, so the emulated screen stays complete even when the host
    // sees only a stream. In full screen nothing goes to the descriptors, because present() shows
    // that screen.
    if (presentation_ == Presentation::fullScreen || form == OutputForm::bytes) {
        for (std::uint8_t byte : bytes) {
            ansi_.write(byte);
        }
        if (presentation_ != Presentation::fullScreen) {
            console_.write(stream, bytes);
        }
        return;
    }
    if (form == OutputForm::text) {
        for (std::uint8_t byte : bytes) {
            ansi_.write(byte);
        }
        writeToHost(stream, textForm(bytes));
        return;
    }
    // The translator listens only during this loop. Detaching it afterwards keeps characters that
    // reach the driver in another form out of the next piece of terminal output.
    ansi_.setEcho(&translator_);
    for (std::uint8_t byte : bytes) {
        ansi_.write(byte);
    }
    ansi_.setEcho(nullptr);
    writeToHost(stream, translator_.take());
}

void Machine::writeToHost(OutputStream stream, const std::string& text) {
    console_.write(stream, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// An empty string means there is nothing to undo, so this can be called at every exit path.
void Machine::restoreTerminalColours() {
    const std::string restore = translator_.restore();
    if (restore.empty()) {
        return;
    }
    // stdout and stderr are nearly always the same terminal: it is told once.
    writeToHost(outputForms_[0] == OutputForm::terminal ? OutputStream::out : OutputStream::error, restore);
}

// The colours must be restored before the flush, since the restoring text goes through the same
// buffer. Unread typing is thrown away last.
void Machine::finishOutput() {
    restoreTerminalColours();
    console_.flush();
    console_.discardTerminalInput();
}

void Machine::printerWrite(std::span<const std::uint8_t> bytes) {
    cpu_->charge(bytes.size());
    switch (printerMode_) {
    case PrinterOutput::keep: {
        // The inner minimum keeps the unsigned subtraction from wrapping. With 10 bytes of room
        // left, a write of 25 keeps its first 10 and drops the rest.
        const std::size_t room = maximumKeptPrinterBytes - std::min(maximumKeptPrinterBytes, printerOutput_.size());
        printerOutput_.append(reinterpret_cast<const char*>(bytes.data()), std::min(room, bytes.size()));
        return;
    }
    case PrinterOutput::discard:
        return;
    case PrinterOutput::descriptor:
        break;
    }
    std::size_t done = 0;
    while (!printerFailed_ && done < bytes.size()) {
        ssize_t written = ::write(printerFd_, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            printerFailed_ = true; // the printer is "off line": the rest is dropped
            break;
        }
        done += static_cast<std::size_t>(written);
    }
}

// The shadow holds colour memory first and monochrome memory directly behind it, the layout
// displayMemoryChanged compares. Video receives a bare pointer into the vector, so whoever resizes
// the vector must set the mirror again.
void Machine::snapshotDisplay() {
    auto colour = memory().region(colourMemory, colourMemorySize);
    auto monochrome = memory().region(monochromeMemory, monochromeMemorySize);
    displayShadow_.assign(colour.begin(), colour.end());
    displayShadow_.insert(displayShadow_.end(), monochrome.begin(), monochrome.end());
    video_.setMirror(displayShadow_.data());
}

bool Machine::displayMemoryChanged() {
    // Once the display is known to be used the answer no longer matters, and the comparison of
    // both memories is spared.
    if (usedDisplay_) {
        return false;
    }
    auto colour = memory().region(colourMemory, colourMemorySize);
    auto monochrome = memory().region(monochromeMemory, monochromeMemorySize);
    if (displayShadow_.size() != colour.size() + monochrome.size()) {
        return true;
    }
    return std::memcmp(displayShadow_.data(), colour.data(), colour.size()) != 0 ||
           std::memcmp(displayShadow_.data() + colour.size(), monochrome.data(), monochrome.size()) != 0;
}

void Machine::setPresentation(Presentation presentation) {
    presentation_ = presentation;
    if (presentation_ == Presentation::fullScreen) {
        enterFullScreen();
    }
}

// Without a terminal nothing happens. If the terminal refuses, presentation falls back to the
// stream, so the program's text still reaches the host.
void Machine::enterFullScreen() {
    term::Terminal* terminal = console_.terminal();
    if (terminal == nullptr) {
        return;
    }
    restoreTerminalColours(); // the shell's screen keeps its own colours under the full screen
    console_.flush();
    try {
        terminal->enterFullScreen();
    } catch (const term::TerminalError& error) {
        // The refusal is reported once. The flag also keeps markDisplayUsed from trying again by
        // itself, while setPresentation still may.
        if (!fullScreenRefused_) {
            fullScreenRefused_ = true;
            std::string text = std::string("comrun: the screen stays a text stream: ") + error.what() + "\n";
            console_.write(OutputStream::error, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        }
        presentation_ = Presentation::stream;
        return;
    }
    presentation_ = Presentation::fullScreen;
    present(true);
}

// Acts once and nothing here turns it back. A program that began as a text stream changes to full
// screen at this point, because a stream cannot show what it draws.
void Machine::markDisplayUsed() {
    if (usedDisplay_) {
        return;
    }
    usedDisplay_ = true;
    video_.setMirror(nullptr); // nothing more to tell apart
    if (presentation_ == Presentation::stream && console_.terminal() != nullptr && !fullScreenRefused_) {
        enterFullScreen();
    }
}

term::Screen Machine::textScreen() const {
    term::Screen screen(video_.columns());
    const std::uint32_t base = video_.textBase();
    // Each cell takes two bytes, the character and its attribute.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(video_.columns() * Video::rows * 2));
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        bytes[index] = memory().readByte(base + static_cast<std::uint32_t>(index));
    }
    screen.loadDisplayMemory(bytes);
    Video::Position position = video_.cursor(video_.page());
    screen.cursor.row = position.row;
    screen.cursor.column = position.column;
    const std::uint16_t shape = video_.cursorShape();
    // Bit 5 of the start-line byte switches the cursor off; programs also hide it by placing it
    // below the last row.
    screen.cursor.visible = (shape & 0x2000) == 0 && position.row < Video::rows;
    // A cursor whose first scan line lies in the upper half of the character box (8 lines on
    // the colour adapter, 14 on the monochrome one) is a block, one lower down an underline.
    const int startLine = (shape >> 8) & 0x1F;
    const int boxLines = video_.monochrome() ? 14 : 8;
    screen.cursor.shape = startLine <= boxLines / 2 ? term::CursorShape::Block : term::CursorShape::Underline;
    screen.adapter = video_.monochrome() ? term::Adapter::Monochrome : term::Adapter::Colour;
    screen.blinkBit = (memory().readByte(bda::modeControl) & 0x20) ? term::BlinkBit::Blink : term::BlinkBit::BrightBackground;
    return screen;
}

// Dots are read through Video one at a time, so the memory layout of the graphics modes stays in
// one place. At 320 dots across, a frame takes 64000 reads.
term::PixelFrame Machine::pixelFrame() const {
    term::PixelFrame frame;
    frame.width = video_.graphicsWidth();
    frame.height = 200;
    frame.pixels.resize(static_cast<std::size_t>(frame.width * frame.height));
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            frame.pixels[static_cast<std::size_t>(y * frame.width + x)] =
                video_.readDot(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
        }
    }
    std::vector<std::uint8_t> palette = video_.graphicsPalette();
    for (std::size_t index = 0; index < palette.size(); ++index) {
        frame.palette[index] = palette[index];
    }
    return frame;
}

void Machine::present(bool force) {
    if (presentation_ != Presentation::fullScreen || console_.terminal() == nullptr) {
        return;
    }
    auto now = std::chrono::steady_clock::now();
    // Frames are at least 40 ms apart unless forced. A skipped frame loses nothing, since the next
    // one is built from display memory as it is then.
    if (!force && now - lastPresent_ < presentInterval) {
        return;
    }
    lastPresent_ = now;
    if (video_.graphics()) {
        console_.terminal()->present(pixelFrame());
        return;
    }
    console_.terminal()->present(textScreen());
}

// --- Running ---

void Machine::refreshTicks() {
    double seconds = clock_();
    auto ticks = static_cast<std::uint32_t>(seconds * ticksPerSecond);
    // The rate times 86400 seconds is slightly more than ticksPerDay: at 86399.9 seconds the
    // product is 1573040, which is cut to 1573039 so that the count stays inside the day.
    if (ticks >= ticksPerDay) {
        ticks = ticksPerDay - 1;
    }
    std::uint32_t previous = static_cast<std::uint32_t>(memory().readWord(bda::tickCount)) |
                             (static_cast<std::uint32_t>(memory().readWord(bda::tickCount + 2)) << 16);
    // Only a fall of more than half a day counts as midnight. A host clock set back by a few
    // minutes also lowers the count but leaves the flag alone.
    if (ticks < previous && previous - ticks > ticksPerDay / 2) {
        memory().writeByte(bda::midnight, 1);
    }
    memory().writeWord(bda::tickCount, static_cast<std::uint16_t>(ticks & 0xFFFF));
    memory().writeWord(bda::tickCount + 2, static_cast<std::uint16_t>(ticks >> 16));
}

// Called before every slice. It may end the program, so run() has to test ended_ before it starts
// the processor again.
void Machine::pumpHost() {
    auto now = std::chrono::steady_clock::now();
    if (now - lastTerminalPoll_ >= terminalPollInterval) {
        lastTerminalPoll_ = now;
        console_.flush(); // text written so far shows even while the program computes
        console_.pollTerminal();
    }
    // The timer interrupt comes when the host's clock has passed a tick.
    auto ticks = std::min(static_cast<std::uint32_t>(clock_() * ticksPerSecond), ticksPerDay - 1);
    // Any difference raises one request, however many ticks have passed since the last look.
    if (ticks != (static_cast<std::uint32_t>(memory().readWord(bda::tickCount)) |
                  (static_cast<std::uint32_t>(memory().readWord(bda::tickCount + 2)) << 16))) {
        cpu_->requestInterrupt(0x08);
    }
    services_->feedKeyboard();
    if (console_.terminal() != nullptr && services_->breakKeysWaiting() >= 3) {
        // The program does not look at the keyboard: three Ctrl-Break / Ctrl-C presses end it.
        // The keys typed for it go with it, as DOS throws type-ahead away at a break, so that
        // what the host runs next on this machine (a debugger's own calls) is not ended by them.
        while (services_->keyboardBufferPop()) {
        }
        console_.discardTerminalInput();
        endProgram(breakExitCode);
        return;
    }
    // A program that writes straight to display memory makes no call that would show it, so the
    // comparison with the shadow is what finds it.
    if (!usedDisplay_ && displayMemoryChanged()) {
        markDisplayUsed();
    }
    present(false);
}

// Shared by endProgram and hostStop. The stored return code keeps only the low byte, so 259
// becomes 3 there, while exitCode_ keeps the full number.
void Machine::recordEnd(int code) {
    services_->lastReturnCode = static_cast<std::uint8_t>(code);
    services_->closeAllFiles();
    ended_ = true;
    exitCode_ = code;
}

void Machine::endProgram(int code) {
    recordEnd(code);
    console_.flush();
    cpu_->abandonRun(StopReason::programEnd);
}

// Records the message and leaves the slice; run() finds pendingResult_ and returns it once the
// processor has stopped.
void Machine::fault(const std::string& message) {
    pendingResult_ = RunResult{RunOutcome::fault, 0, message};
    cpu_->abandonRun(StopReason::abandoned);
}

void Machine::repeatInterruptOnReturn() {
    // The service's IRET frame is on top of the stack; when the instruction before the return
    // address is the INT that called it, returning there makes the call again. (A caller that
    // reached the service another way, e.g. a hook's far call, just gets the call back undone.)
    std::uint32_t frame = Memory::linear(cpu_->ss(), cpu_->sp());
    std::uint16_t returnOffset = memory().readWord(frame);
    // The addition wraps at 16 bits, so a frame that straddles the end of the stack segment is
    // still read correctly.
    std::uint16_t returnSegment = memory().readWord(Memory::linear(cpu_->ss(), static_cast<std::uint16_t>(cpu_->sp() + 2)));
    // INT with its number is two bytes long: for a return address of 0102h the call began at
    // 0100h. The frame is changed only if CDh really stands there.
    std::uint16_t start = static_cast<std::uint16_t>(returnOffset - 2);
    if (memory().readByte(Memory::linear(returnSegment, start)) == 0xCD) {
        memory().writeWord(frame, start);
    }
}

void Machine::stopForInput(const std::string& message) {
    // The interrupt is made again when the run continues (more input may be given by then).
    repeatInterruptOnReturn();
    pendingResult_ = RunResult{RunOutcome::inputExhausted, 0, message};
    cpu_->abandonRun(StopReason::abandoned);
}

std::string Machine::describeFault() const {
    char text[96];
    const std::uint32_t address = Memory::linear(cpu_->faultSegment(), cpu_->faultOffset());
    std::snprintf(text, sizeof text, "unknown instruction %02X %02X at %04X:%04X", memory().readByte(address),
                  memory().readByte(address + 1), cpu_->faultSegment(), cpu_->faultOffset());
    return text;
}

// Display use is checked before the last frame, because finding it may switch to full screen. That
// frame is forced, or changes made within the last 40 ms would not be shown.
RunResult Machine::finish(RunResult result) {
    // However the run ends, what the program wrote to its files is on disk.
    services_->flushFiles();
    if (!usedDisplay_ && displayMemoryChanged()) {
        markDisplayUsed();
    }
    console_.flush();
    present(true);
    return result;
}

// Also used as the console's stop check during a blocked read, so it only looks and changes
// nothing.
bool Machine::hostStopWanted() const {
    return (interruptFlag_ != nullptr && *interruptFlag_ != 0) ||
           (deadline_ && std::chrono::steady_clock::now() >= *deadline_) || console_.outputClosed();
}

// When several reasons hold at once, closed output wins over the interrupt flag, and that over the
// deadline. Reaching the last line means that only the deadline is left.
std::optional<RunResult> Machine::hostStop() {
    if (!hostStopWanted()) {
        return std::nullopt;
    }
    if (console_.outputClosed()) {
        return RunResult{RunOutcome::outputClosed, 0, "the program's output was closed"};
    }
    if (interruptFlag_ != nullptr && *interruptFlag_ != 0) {
        // As the default Ctrl-C handler ends a program (the processor is not running here).
        recordEnd(breakExitCode);
        return RunResult{RunOutcome::exited, breakExitCode, {}};
    }
    return RunResult{RunOutcome::timedOut, 0, "the time limit ran out"};
}

bool Machine::lostFileWrites() const { return services_->lostWrites; }

// Pushes a far return address, segment first, so that the called code's RETF arrives at the stub
// whose trap sets callReturned_. Results of an earlier run are cleared, or run() would report
// those instead.
RunResult Machine::callProgram(std::uint16_t segment, std::uint16_t offset, std::uint64_t budget) {
    cpu_->push(romSegment);
    cpu_->push(programReturnStub);
    cpu_->jump(segment, offset);
    ended_ = false;
    pendingResult_.reset();
    callReturned_ = false;
    return run(budget);
}

RunResult Machine::run(std::uint64_t budget) {
    // An ended program stays ended: further calls repeat its exit code until a new load or
    // callProgram clears the flag.
    if (ended_) {
        return {RunOutcome::exited, exitCode_, {}};
    }
    std::uint64_t left = budget;
    // Subtracts no more than is left, so the unsigned count stops at 0. One slice can cost more
    // than its size because characters written are charged as work too.
    auto charge = [&](std::uint64_t units) {
        if (budget != unlimited) {
            left -= std::min(left, units);
        }
    };
    for (;;) {
        pumpHost();
        if (ended_) {
            return finish({RunOutcome::exited, exitCode_, {}});
        }
        if (std::optional<RunResult> stop = hostStop()) {
            return finish(*stop);
        }
        // The last slice is cut to what remains: with full use, a budget of 450000 runs as 200000,
        // 200000 and 50000.
        const std::uint64_t slice = std::min(left, sliceInstructions);
        const std::uint64_t before = cpu_->workCount();
        StopReason reason = cpu_->run(slice);
        charge(cpu_->workCount() - before);
        // The recorded outcomes are tested before the stop reason, which says only that the slice
        // was abandoned and not why.
        if (ended_) {
            return finish({RunOutcome::exited, exitCode_, {}});
        }
        if (callReturned_) {
            callReturned_ = false;
            // AX is passed along as the called code's return value.
            RunResult result{RunOutcome::returned, 0, {}, cpu_->ax()};
            return finish(result);
        }
        if (pendingResult_) {
            RunResult result = *pendingResult_;
            // Cleared before returning, so that a later run() can continue the program instead of
            // reporting this result again.
            pendingResult_.reset();
            // A wait for input the host interrupted ends as the host asked.
            if (std::optional<RunResult> stop = hostStop()) {
                return finish(*stop);
            }
            return finish(result);
        }
        switch (reason) {
        case StopReason::budgetExhausted:
            if (left == 0) {
                return finish({RunOutcome::budget, 0, {}});
            }
            continue;
        case StopReason::unknownOpcode:
            return finish({RunOutcome::fault, 0, describeFault()});
        case StopReason::halted:
            // A halted processor wakes only by an interrupt, so with interrupts disabled it would
            // wait for ever.
            if (!cpu_->flag(flag::interrupt)) {
                return finish({RunOutcome::fault, 0, "the program halted the processor with interrupts disabled"});
            }
            console_.flush();
            present(false);
            if (idleWait_ == IdleWait::sleep &&
                (console_.terminal() == nullptr || !console_.waitForKey(std::chrono::milliseconds(10)))) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // Requested even if no tick has passed, since the halt needs an interrupt to end.
            cpu_->requestInterrupt(0x08);
            // The time the processor waited counts against the budget as the instructions it
            // would have run meanwhile.
            charge(idleCharge);
            if (budget != unlimited && left == 0) {
                return finish({RunOutcome::budget, 0, {}});
            }
            continue;
        case StopReason::trapStop:
        case StopReason::returned:
            return finish({RunOutcome::stopped, 0, {}});
        case StopReason::programEnd:
        // Reached when a slice was abandoned without any of the recorded outcomes above.
        case StopReason::abandoned:
            return finish({RunOutcome::abandoned, 0, {}});
        }
    }
}

std::span<const std::uint8_t> Machine::displayMemory() const {
    return memory().region(video_.memoryBase(), video_.memorySize());
}

// These are the last 16 bytes of the area that installBiosDataArea zeroes, 4F0h to 4FFh. They read
// as zero until a program or setHandoffBytes writes them.
std::array<std::uint8_t, 16> Machine::handoffBytes() const {
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        bytes[index] = memory().readByte(0x4F0 + static_cast<std::uint32_t>(index));
    }
    return bytes;
}

void Machine::setHandoffBytes(const std::array<std::uint8_t, 16>& bytes) {
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        memory().writeByte(0x4F0 + static_cast<std::uint32_t>(index), bytes[index]);
    }
}

} // namespace marlune::pc
