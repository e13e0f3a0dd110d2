// The BIOS and DOS services of the hosted PC as host traps: one small handler per function,
// reached through ROM stubs from the real interrupt vector table. Private to pc/.
#pragma once

#include "pc/DosError.h"
#include "pc/Machine.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marlune::pc {

// ROM layout (offsets in romSegment).
namespace rom {
inline constexpr std::uint16_t vectorStubs = 0x0000;   // 4 bytes per vector: F1 v CF 90
inline constexpr std::uint16_t plainIret = 0x0400;     // CF
inline constexpr std::uint16_t timerStub = 0x0410;     // F1 08 CD 1C CF
inline constexpr std::uint16_t videoParameters = 0x3000; // the table vector 1Dh points at
} // namespace rom

// A vector no program or BIOS uses, taken right after a speaker port write (see speakerStamp).
inline constexpr std::uint8_t speakerStampVector = 0xBF;
// The trap of the stub that callProgram's far return reaches.
inline constexpr std::uint8_t programReturnTrap = 0xBE;
inline constexpr std::uint16_t programReturnStub = 0x0420;

enum class HandleKind : std::uint8_t { closed, console, printer, nul, aux, file };

// An open host file as the hosted DOS keeps it: the descriptor, the file position DOS keeps
// for it, and its buffers (the runtime reads and writes one byte per call). Handles made by
// duplication share one. Writes collect in writeBuffer (bytes from writeStart on) until another
// file operation needs them on disk; reads are served from readBuffer (bytes from readStart on)
// while no write has been made to any file since it was filled.
struct OpenFile {
    static constexpr std::size_t bufferSize = 16384;

    explicit OpenFile(int descriptor);
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int fd = -1;
    bool writable = false;
    std::uint64_t position = 0;
    std::vector<std::uint8_t> writeBuffer;
    std::uint64_t writeStart = 0;
    std::vector<std::uint8_t> readBuffer;
    std::uint64_t readStart = 0;
    std::uint64_t readGeneration = 0;
    bool writeFailed = false; // buffered bytes the host did not take: the next write or the close fails
};

struct HandleEntry {
    HandleKind kind = HandleKind::closed;
    std::shared_ptr<OpenFile> file;
    OutputStream stream = OutputStream::out; // console writes
    std::uint16_t deviceInfo = 0;
};

enum class BreakCheck { check, ignore };
enum class Echo { on, off };

struct Machine::Services {
    static constexpr std::size_t handleCount = 20;

    explicit Services(Machine& machine);
    ~Services();

    void closeAllFiles();
    // Everything written is on the host's disk (before another open, a delete, the end).
    void flushFiles();
    bool flushFile(OpenFile& file);
    // DOS reads, writes and seeks on an open file through its buffers; the write returns the
    // count written (0: the disk is full), the read the bytes, the size includes buffered bytes.
    std::size_t fileWrite(OpenFile& file, std::span<const std::uint8_t> data);
    std::optional<std::vector<std::uint8_t>> fileRead(OpenFile& file, std::size_t count);
    std::optional<std::uint64_t> fileSize(OpenFile& file);
    void resetHandles();
    std::uint8_t portRead(std::uint16_t port);
    void portWrite(std::uint16_t port, std::uint8_t value);
    // Ctrl-Break and Ctrl-C keys waiting in the BIOS buffer and the host's queue.
    int breakKeysWaiting() const;

    // --- Helpers shared by the handlers ---
    Cpu& cpu() { return machine.cpu(); }
    Memory& memory() { return machine.memory(); }
    void setCarry(bool on);       // in the flags the handler's IRET restores
    void setZero(bool on);
    void succeed() { setCarry(false); }
    void fail(DosError error);
    std::uint32_t dataAddress(std::uint16_t segment, std::uint16_t offset, std::uint32_t index) const;
    std::optional<std::string> readName(std::uint16_t segment, std::uint16_t offset);
    void consoleWrite(OutputStream stream, std::span<const std::uint8_t> bytes);
    void consoleWriteByte(std::uint8_t byte) { consoleWrite(OutputStream::out, std::span(&byte, 1)); }
    // Keyboard: BIOS buffer words, fed from the host.
    struct KeyboardBuffer {
        std::uint16_t start, end, head, tail; // offsets from 0040:0000
    };
    std::optional<KeyboardBuffer> keyboardBuffer() const; // none when the program spoiled it
    void feedKeyboard();
    bool keyboardBufferPush(std::uint16_t key);
    std::optional<std::uint16_t> keyboardBufferPeek() const;
    std::optional<std::uint16_t> keyboardBufferPop();
    // Waits for a BIOS key word; none when the input ended (the run is then stopped).
    std::optional<std::uint16_t> waitForBiosKey();
    // DOS character input (keyboard or redirected); none when the input ended.
    std::optional<std::uint8_t> dosReadCharacter(BreakCheck breakCheck);
    std::optional<std::uint8_t> readCharacterCheckingBreak();
    bool dosCharacterReady();
    // Ctrl-C / Ctrl-Break: when one is waiting, enters INT 23h so that the DOS call is made
    // again if the handler returns; true when it did (the handler must return at once).
    bool checkBreak();
    void enterBreakHandler();
    std::optional<std::string> readConsoleLine(std::size_t capacity, Echo echo);

    // --- DOS (INT 21h) ---
    void dosDispatch();
    void dosTerminate();
    void dosReadCharacterEcho();      // 01h
    void dosWriteCharacter();         // 02h
    void dosAuxInput();               // 03h
    void dosAuxOutput();              // 04h
    void dosPrinterOutput();          // 05h
    void dosDirectConsole();          // 06h
    void dosDirectInput();            // 07h
    void dosInputNoEcho();            // 08h
    void dosWriteString();            // 09h
    void dosBufferedInput();          // 0Ah
    void dosInputStatus();            // 0Bh
    void dosFlushAndInput();          // 0Ch
    void dosSelectDrive();            // 0Eh
    void dosCurrentDrive();           // 19h
    void dosSetTransferAddress();     // 1Ah
    void dosSetVector();              // 25h
    void dosGetDate();                // 2Ah
    void dosGetTime();                // 2Ch
    void dosGetTransferAddress();     // 2Fh
    void dosVersion();                // 30h
    void dosBreakFlag();              // 33h
    void dosGetVector();              // 35h
    void dosFreeSpace();              // 36h
    void dosChangeDirectory();        // 3Bh
    void dosCreateFile();             // 3Ch
    void dosOpenFile();               // 3Dh
    void dosCloseHandle();            // 3Eh
    void dosReadHandle();             // 3Fh
    void dosWriteHandle();            // 40h
    void dosDeleteFile();             // 41h
    void dosSeek();                   // 42h
    void dosFileAttributes();         // 43h
    void dosDeviceControl();          // 44h
    void dosDuplicateHandle();        // 45h
    void dosCurrentDirectory();       // 47h
    void dosAllocateMemory();         // 48h
    void dosFreeMemory();             // 49h
    void dosResizeMemory();           // 4Ah
    void dosExit();                   // 4Ch
    void dosReturnCode();             // 4Dh
    void dosFindFirst();              // 4Eh, 4Fh
    void dosRenameFile();             // 56h
    void dosProgramSegment();         // 51h, 62h

    std::optional<int> allocateHandle();
    HandleEntry* handle(std::uint16_t number);

    // --- BIOS ---
    void biosVideo();                 // INT 10h
    void biosEquipment();             // INT 11h
    void biosMemorySize();            // INT 12h
    void biosDisk();                  // INT 13h
    void biosSerial();                // INT 14h
    void biosSystem();                // INT 15h
    void biosKeyboard();              // INT 16h
    void biosPrinter();               // INT 17h
    void biosTime();                  // INT 1Ah
    void timerTick();                 // INT 08h
    void divideError();               // INT 00h
    void defaultBreak();              // INT 23h
    void defaultCriticalError();      // INT 24h
    void fastConsoleOutput();         // INT 29h
    void speakerStamp();              // INT BFh, requested by the speaker ports

    Machine& machine;
    std::array<HandleEntry, handleCount> handles{};
    OpenFile* dirtyFile = nullptr;      // the one file with buffered writes, if any
    std::uint64_t writeGeneration = 0;  // counts writes to any file: read buffers older are stale
    bool lostWrites = false;            // bytes the host refused, found at a close or the end
    std::uint16_t transferSegment = pspSegment;
    std::uint16_t transferOffset = 0x80;
    std::optional<std::uint8_t> heldScanCode;  // second byte of an extended key for DOS reads
    std::string lineBuffer;                    // rest of a console line read through handle 0
    bool breakPending = false;
    std::uint8_t lastReturnCode = 0;
    std::uint16_t programSegment = pspSegment;
    std::uint8_t crtcIndex = 0;
    std::array<std::uint8_t, 32> crtcRegisters{};
    bool statusToggle = false;
};

} // namespace marlune::pc
