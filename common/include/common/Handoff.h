// The hand-off record and the exit codes through which forge, quill, lantern and the
// generated programs pass control and error positions to one another.
#pragma once

#include <array>
#include <optional>
#include <cstdint>
#include <filesystem>
#include <string>

namespace marlune {

// Exit codes, by program.
namespace exitcode {
inline constexpr int compileOk = 0;          // forge: image written
inline constexpr int compileError = 3;       // forge: a compile error stopped it
inline constexpr int compileWriteFailed = 5; // forge: the image could not be written
inline constexpr int programOk = 0;          // generated program: normal end
inline constexpr int programRunError = 5;    // generated program: run-time error
inline constexpr int editorRun = 1;          // quill: saved, compile and run wanted
inline constexpr int editorDone = 0;         // quill: every other end
inline constexpr int debuggerEdit = 1;       // lantern: edit at the recorded line
inline constexpr int debuggerDone = 0;       // lantern: every other end
} // namespace exitcode

// The 16 bytes at 0040:00F0 (linear 4F0h). Words are little-endian.
//
//   offset  width  field
//   0       byte   signature 1, ACh
//   1       byte   signature 2, DCh          (valid only when both are present)
//   2       word   line, counted from 1
//   4       word   column (compiler: scanner column - 1, FFFFh before any character; run-time: 0)
//   6       byte   error number (0 position only, 1..15 run-time, 20..96 compile code + 20)
//   7       byte   0 (written together with byte 6 as one word by run-time and debugger)
//   8       byte   editor notice flag
//   9..15          unused
struct HandoffBlock {
    static constexpr std::size_t size = 16;
    static constexpr std::uint32_t linearAddress = 0x4F0;
    static constexpr std::uint8_t signature1 = 0xAC;
    static constexpr std::uint8_t signature2 = 0xDC;
    static constexpr std::size_t lineOffset = 2;
    static constexpr std::size_t columnOffset = 4;
    static constexpr std::size_t errorOffset = 6;
    static constexpr std::size_t noticeOffset = 8;

    std::array<std::uint8_t, size> bytes{};

    bool valid() const { return bytes[0] == signature1 && bytes[1] == signature2; }
    std::uint16_t line() const { return word(lineOffset); }
    std::uint16_t column() const { return word(columnOffset); }
    std::uint8_t errorNumber() const { return bytes[errorOffset]; }
    std::uint8_t noticeFlag() const { return bytes[noticeOffset]; }

    void setSignature() {
        bytes[0] = signature1;
        bytes[1] = signature2;
    }
    void setLine(std::uint16_t value) { setWord(lineOffset, value); }
    void setColumn(std::uint16_t value) { setWord(columnOffset, value); }
    void setErrorNumber(std::uint8_t value) { bytes[errorOffset] = value; }
    void setNoticeFlag(std::uint8_t value) { bytes[noticeOffset] = value; }

    std::uint16_t word(std::size_t offset) const {
        return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
    }
    void setWord(std::size_t offset, std::uint16_t value) {
        bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
        bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
    }
};

// Where the block lives on a Linux host: a 16-byte file in the per-user runtime directory
// ($XDG_RUNTIME_DIR/marlune/handoff, else /tmp/marlune-<uid>/handoff), which the system clears
// at reboot just as a PC clears its BIOS data area. Tests keep their records apart by pointing
// XDG_RUNTIME_DIR at a folder of their own.
// The first `limit` bytes of `file` (fewer when it is shorter), read only when it is a regular
// file of the user's own in a folder of the user's own; nothing otherwise. Under /tmp another
// user could have made the folder first and planted a record, or a note that names the file the
// workbench is to compile and run.
std::optional<std::string> readOwnFile(const std::filesystem::path& file, std::size_t limit);

class HandoffStore {
public:
    HandoffStore(); // the default location
    explicit HandoffStore(std::filesystem::path file);

    const std::filesystem::path& path() const { return file_; }

    // A missing, unreadable or short file reads as 16 zero bytes (a short one is zero-filled),
    // and so does one that is not the user's own (see readOwnFile).
    HandoffBlock load() const;

    // Writes the block atomically (temporary file beside it, then rename). Returns false and
    // fills `error` with a one-line reason when the block cannot be stored.
    bool store(const HandoffBlock& block, std::string& error) const;

    static std::filesystem::path defaultPath();

private:
    std::filesystem::path file_;
};

} // namespace marlune
