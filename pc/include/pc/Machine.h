// The hosted PC as one object: memory and processor (pc/cpu), the ROM stubs and BIOS data area,
// BIOS video, keyboard and timer services, DOS with its files on a sandboxed drive C:, the ANSI
// console driver, the timer and speaker ports, and the loading and running of a .COM image.
// Every piece of state lives here, so a test can make two machines side by side.
#pragma once

#include "pc/AnsiDriver.h"
#include "pc/Cpu.h"
#include "pc/HostConsole.h"
#include "pc/Sandbox.h"
#include "pc/Speaker.h"
#include "pc/StreamOutput.h"
#include "pc/Video.h"
#include "term/Screen.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace marlune::pc {

// Fixed places of the machine.
inline constexpr std::uint16_t pspSegment = 0x1000;        // where a .COM is loaded
inline constexpr std::uint16_t environmentSegment = 0x0F00;
inline constexpr std::uint16_t memoryTopSegment = 0xA000;  // first segment above conventional memory
inline constexpr std::uint16_t romSegment = 0xF000;
inline constexpr std::uint32_t modelByteAddress = 0xFFFFE;
inline constexpr std::uint8_t modelByte = 0xFC;            // neither FFh (PC) nor FEh (PC XT)
inline constexpr std::uint32_t maximumComSize = 0xFE00;    // leaves 256 bytes for the stack
inline constexpr std::uint16_t initialEquipment = 0x4021;  // one diskette, 80x25 colour, a printer

enum class RunOutcome {
    exited,          // the program ended through DOS (INT 20h, 4Ch, INT 23h); see exitCode
    budget,          // the instruction budget is used up; run() again to continue
    fault,           // an unknown opcode, a divide error with no handler, HLT with interrupts off
    inputExhausted,  // the program waits for input that will never come
    abandoned,       // a host trap abandoned the run (the debugger's quit)
    stopped,         // a host trap asked the run to stop; run() again to continue
    returned,        // callProgram: the called code made its far return (AX in returnValue)
    timedOut,        // the wall-clock deadline of setDeadline passed
    outputClosed,    // the host's output (a pipe) was closed: nothing the program writes is seen
};

struct RunResult {
    RunOutcome outcome = RunOutcome::exited;
    int exitCode = 0;
    std::string message;          // for fault and inputExhausted: a one-line description
    std::uint16_t returnValue = 0; // for returned: AX
};

// One write to an I/O port, in the order the program made them.
struct PortWrite {
    std::uint16_t port;
    std::uint8_t value;
    std::uint64_t instruction; // the processor's instruction count at the write
};

// What the machine's console output is shown on.
enum class Presentation {
    capture,   // nothing shown: output kept in memory (tests), display memory is the screen
    stream,    // text to the host's stdout/stderr; full screen once the program uses the video
    fullScreen // the screen (display memory) drawn on the host terminal from the start
};

// Trace channels, off by default: one line per DOS call, per BIOS call, per port write.
namespace trace {
inline constexpr unsigned dos = 1;
inline constexpr unsigned bios = 2;
inline constexpr unsigned ports = 4;
} // namespace trace

// What a halted processor (HLT with interrupts enabled) does until the next timer tick.
enum class IdleWait {
    sleep,    // the host sleeps a little, as the PC would wait for the timer
    none,     // the tick comes at once (tests and the fuzzer, where host time does not matter)
};

class Machine {
public:
    // `root` is drive C:'s root directory, the only place the program's files can be.
    explicit Machine(const std::filesystem::path& root = std::filesystem::current_path());
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // --- Parts ---
    Cpu& cpu() { return *cpu_; }
    Memory& memory() { return cpu_->memory(); }
    const Memory& memory() const { return cpu_->memory(); }
    Video& video() { return video_; }
    const Video& video() const { return video_; }
    Speaker& speaker() { return speaker_; }
    const Speaker& speaker() const { return speaker_; }
    HostConsole& console() { return console_; }
    const Sandbox& sandbox() const { return sandbox_; }

    // --- Loading ---
    // Loads a .COM image at pspSegment:0100h with its program segment prefix, command tail
    // (the arguments joined by blanks, at most 126 characters) and start registers. Returns an
    // empty string, or why the image cannot be loaded (empty, larger than maximumComSize).
    std::string loadCom(std::span<const std::uint8_t> image, const std::vector<std::string>& arguments = {},
                        const std::string& programName = "PROGRAM.COM");
    // Copies bytes to segment:offset (for the debugger, which loads an image into one segment
    // and far-calls it itself).
    void loadAt(std::uint16_t segment, std::uint16_t offset, std::span<const std::uint8_t> bytes);
    // A program segment prefix at segment:0 (command tail as loadCom makes it), so that code
    // loaded at segment:0100h can use DOS as a .COM program does.
    void buildProgramSegmentPrefix(std::uint16_t segment, const std::vector<std::string>& arguments);

    // --- Input and output ---
    // Console input as redirected bytes (handle 0 reads them raw; 0 bytes at their end).
    void setInput(std::string bytes) { console_.setInputBytes(std::move(bytes)); }
    // Keys as the keyboard gives them, into the BIOS keyboard buffer's feed (keyboard mode).
    void pushKey(std::uint16_t keyWord) { console_.pushKey(keyWord); }
    // Everything the program wrote to handles 1 and 2 (and the other console output) in capture
    // presentation.
    const std::string& capturedOutput() const { return console_.capturedOutput(); }
    const std::string& capturedError() const { return console_.capturedError(); }
    // Printer output (PRN, handle 4, INT 17h, DOS 05h): kept in memory (the first
    // maximumKeptPrinterBytes, for tests), discarded as it comes, or written through to a host
    // descriptor the caller owns (comrun's --printer file).
    enum class PrinterOutput { keep, discard, descriptor };
    static constexpr std::size_t maximumKeptPrinterBytes = 1u << 20;
    void setPrinterOutput(PrinterOutput output, int fd = -1) {
        printerMode_ = output;
        printerFd_ = fd;
    }
    const std::string& printerOutput() const { return printerOutput_; }
    bool printerFailed() const { return printerFailed_; } // the descriptor refused a write
    void setPresentation(Presentation presentation);
    Presentation presentation() const { return presentation_; }
    // How stream output reaches stdout and stderr (bytes unless set; see StreamOutput.h).
    void setOutputForms(OutputForm out, OutputForm error) { outputForms_ = {out, error}; }
    // At the end of a run: gives a terminal its own colours back, writes what is pending, and
    // discards what the terminal sent that the program did not read (typed-ahead keys, answers).
    void finishOutput();
    // True once the program used the video BIOS or wrote display memory itself.
    bool usedDisplay() const { return usedDisplay_; }

    // --- Running ---
    static constexpr std::uint64_t unlimited = ~std::uint64_t{0};
    RunResult run(std::uint64_t budget = unlimited);
    // Far-calls segment:offset as the outermost run (the debugger starts a program it loaded
    // this way): a far return address to a ROM stub is pushed on the current stack (SS:SP as
    // the caller set them), and the run goes on, with keys, ticks and the screen looked after,
    // until the code returns there (returned, AX in returnValue) or another outcome.
    RunResult callProgram(std::uint16_t segment, std::uint16_t offset, std::uint64_t budget = unlimited);
    bool ended() const { return ended_; }
    int exitCode() const { return exitCode_; }

    // --- Reading the machine ---
    std::uint8_t videoMode() const { return video_.mode(); }
    std::uint16_t equipmentWord() const { return memory().readWord(bda::equipment); }
    std::span<const std::uint8_t> displayMemory() const;  // the active adapter's memory
    std::uint8_t pixel(std::uint16_t column, std::uint16_t row) const { return video_.readDot(column, row); }
    const std::vector<PortWrite>& portWrites() const { return portWrites_; }
    std::uint64_t instructionCount() const { return cpu_->instructionCount(); }

    // The HandoffBlock bytes at 0040:00F0.
    std::array<std::uint8_t, 16> handoffBytes() const;
    void setHandoffBytes(const std::array<std::uint8_t, 16>& bytes);

    // --- Host traps for others (the debugger) ---
    // Numbers firstUserTrap..254 are free for callers; a far-callable stub "trap n / RETF" is
    // written at romSegment:farStubOffset(n).
    static constexpr std::uint8_t firstUserTrap = 0xC0;
    static constexpr std::uint16_t farStubOffset(std::uint8_t number) {
        return static_cast<std::uint16_t>(0x2000 + 4u * number);
    }
    void setFarTrap(std::uint8_t number, TrapHandler handler, TrapHandling handling = TrapHandling::mayChangeRun);
    // A trap in the program's own code: writes F1h n at segment:offset and opens the processor's
    // trap window over that byte (one such trap at a time), for a hook that runs too often for a
    // far call to a ROM stub and back (the line profiler's statement hook). The handler goes on
    // where it pleases by setting CS:IP.
    void setCodeTrap(std::uint16_t segment, std::uint16_t offset, std::uint8_t number, TrapHandler handler,
                     TrapHandling handling = TrapHandling::mayChangeRun);
    // Points interrupt vector `vector` at a stub "trap n / IRET" (at romSegment:
    // interruptStubOffset(n)) whose handler is C++, e.g. a debugger's Ctrl-Break handler.
    static constexpr std::uint16_t interruptStubOffset(std::uint8_t number) {
        return static_cast<std::uint16_t>(0x2400 + 4u * number);
    }
    void setInterruptTrap(std::uint8_t vector, std::uint8_t number, TrapHandler handler);
    // The key word waiting in the BIOS keyboard buffer (after the keys the host has delivered
    // are moved in), without taking it; Ctrl-Break is 0000h.
    std::optional<std::uint16_t> waitingKey();
    // A Ctrl-Break delivered by the host that waits behind a full BIOS keyboard buffer.
    bool breakKeyQueued() const { return console_.breakKeysQueued() > 0; }
    // Forgets a Ctrl-Break that DOS would still act on at its next check (a debugger that read
    // the key and stopped the program has dealt with it).
    void forgetPendingBreak();

    void setIdleWait(IdleWait wait) { idleWait_ = wait; }

    // Limits the host sets on a run. The deadline ends it with timedOut; a set flag (a signal
    // handler's, e.g. SIGINT while no terminal gives keys) ends the program as Ctrl-C does.
    // Both are looked at between slices and while the program waits for input.
    void setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) { deadline_ = deadline; }
    void setInterruptFlag(const volatile std::sig_atomic_t* flag) { interruptFlag_ = flag; }
    // Work charged for each pause of a halted processor (HLT): the instructions the first PCs
    // ran in the 10 ms the host waits.
    static constexpr std::uint64_t idleCharge = 3333;
    // True when a file write the host refused (a full disk) could not be reported to the
    // program because it had ended.
    bool lostFileWrites() const;

    // Sends a line for every event of the channels in `channels` (trace::dos | ...) to `sink`.
    void setTrace(unsigned channels, std::function<void(const std::string&)> sink) {
        traceChannels_ = sink ? channels : 0;
        traceSink_ = std::move(sink);
    }
    bool tracing(unsigned channel) const { return (traceChannels_ & channel) != 0; }
    void traceLine(const std::string& line) const {
        if (traceSink_) {
            traceSink_(line);
        }
    }

    // Time source of the tick count (tests replace it); seconds since midnight.
    void setClock(std::function<double()> secondsSinceMidnight) { clock_ = std::move(secondsSinceMidnight); }

    // Exit code of a program ended by Ctrl-C / Ctrl-Break through the default INT 23h handler.
    static constexpr int breakExitCode = 130;
    std::uint64_t bellCount() const { return bells_ + ansi_.bellCount(); }

    // Console output as DOS writes it: through the ANSI driver into display memory, and to the
    // host unless the full screen shows it.
    void consoleOutput(OutputStream stream, std::span<const std::uint8_t> bytes);
    void printerWrite(std::span<const std::uint8_t> bytes);
    void present(bool force);
    // Emulated time (instruction count at the speed of the first PCs), the speaker's clock.
    double emulatedSeconds() const;

    // The screen as the host terminal is given it.
    term::Screen textScreen() const;
    term::PixelFrame pixelFrame() const;

    struct Services;

private:
    // Used by the service handlers.
    // The program's end with `code`: its files closed, the code kept for DOS and the caller.
    void recordEnd(int code);
    void endProgram(int code); // recordEnd, and the run abandoned from inside a service
    void fault(const std::string& message);
    void markDisplayUsed();
    void refreshTicks();
    void stopForInput(const std::string& message);
    void repeatInterruptOnReturn();

    void traceCall(std::uint8_t vector, const Cpu& processor) const;
    void installRom();
    void installBiosDataArea();
    void installPorts();
    void pumpHost();
    bool displayMemoryChanged();
    void snapshotDisplay();
    void enterFullScreen();
    void writeToHost(OutputStream stream, const std::string& text);
    void restoreTerminalColours();
    std::string describeFault() const;
    RunResult finish(RunResult result);
    // The result the host's limits impose now (deadline, interrupt flag, closed output), if any.
    std::optional<RunResult> hostStop();
    bool hostStopWanted() const;

    std::unique_ptr<Cpu> cpu_;
    Sandbox sandbox_;
    Video video_;
    Speaker speaker_;
    HostConsole console_;
    AnsiDriver ansi_;
    std::unique_ptr<Services> services_;

    Presentation presentation_ = Presentation::capture;
    std::array<OutputForm, 2> outputForms_{OutputForm::bytes, OutputForm::bytes};
    TerminalTranslator translator_;
    bool usedDisplay_ = false;
    bool ended_ = false;
    int exitCode_ = 0;
    std::optional<RunResult> pendingResult_;
    std::string printerOutput_;
    PrinterOutput printerMode_ = PrinterOutput::keep;
    int printerFd_ = -1;
    bool printerFailed_ = false;
    std::uint64_t bells_ = 0;
    std::vector<PortWrite> portWrites_;
    std::vector<std::uint8_t> displayShadow_;
    std::function<double()> clock_;
    std::chrono::steady_clock::time_point lastPresent_{};
    std::chrono::steady_clock::time_point lastTerminalPoll_{};
    bool fullScreenRefused_ = false;
    IdleWait idleWait_ = IdleWait::sleep;
    bool callReturned_ = false;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    const volatile std::sig_atomic_t* interruptFlag_ = nullptr;
    unsigned traceChannels_ = 0;
    std::function<void(const std::string&)> traceSink_;

    friend struct Services;
};

} // namespace marlune::pc
