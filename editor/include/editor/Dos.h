// The editor's DOS wrapper on a Linux host: open, create, read, write, seek, size, free space and
// the printer, each answering with a DOS error number (0 = success, 2 file not found, 3 path not
// found, 4 too many open files, 5 access denied, 255 the critical error of a failing device).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace marlune::editor {

namespace doserror {
inline constexpr std::uint16_t none = 0;
inline constexpr std::uint16_t fileNotFound = 2;
inline constexpr std::uint16_t pathNotFound = 3;
inline constexpr std::uint16_t tooManyOpenFiles = 4;
inline constexpr std::uint16_t accessDenied = 5;
inline constexpr std::uint16_t invalidHandle = 6;
inline constexpr std::uint16_t critical = 255; // a device failure, as the critical-error handler reports it
} // namespace doserror

// What DOS function 36h answers for a drive.
struct FreeSpace {
    std::uint16_t sectorsPerCluster = 0xFFFF; // FFFFh: bad drive
    std::uint16_t freeClusters = 0;
    std::uint16_t bytesPerSector = 0;
};

// The host error number (errno) as a DOS error number.
std::uint16_t dosErrorFromErrno(int hostError);

// Every file, disk and printer call of the editor goes through this interface. The host
// implementation below works on ordinary files; tests derive from it to inject failures.
class DosServices {
public:
    virtual ~DosServices() = default;

    // Opens an existing file for reading. Returns a handle.
    virtual int open(const std::string& name, std::uint16_t& error);
    // Starts the replacement of a file: the bytes written to the returned handle go to a new
    // file beside it, which takes the old file's place only when `close` finds it complete.
    virtual int create(const std::string& name, std::uint16_t& error);
    virtual std::uint16_t read(int handle, std::uint8_t* buffer, std::uint16_t count, std::uint16_t& error);
    // A full file system gives a short count without an error, as DOS does.
    virtual std::uint16_t write(int handle, const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& error);
    // For a handle from `create`: flushes the new file to the disk and puts it in place of the
    // old one, keeping the old file's permissions; a replacement that saw a failed or short
    // write is thrown away instead and the old file stays as it was.
    virtual void close(int handle, std::uint16_t& error);
    // For a handle from `create`: throws the new file away; the old file stays as it was.
    virtual void abandon(int handle);
    virtual void seek(int handle, std::uint16_t offset, std::uint16_t& error);
    // The low 16 bits of the file's length.
    virtual std::uint16_t size(int handle, std::uint16_t& error);
    // Free space of the file system that holds `name` (drive 0: the current one; 1-26 stand for
    // drive letters, which a host does not have: they mean the same file system). Values are
    // clamped into the 16-bit fields.
    virtual FreeSpace freeSpace(std::uint8_t drive, const std::string& name, std::uint16_t& error);
    // The printer: 0 = not ready, FFh = ready.
    virtual std::uint16_t printerStatus(std::uint16_t& error);
    virtual std::uint16_t printerWrite(const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& error);

    // Where printed lines go: appended to this file (PRN.TXT in the current directory unless
    // set otherwise).
    void setPrinterFile(std::filesystem::path file) { printerFile_ = std::move(file); }
    const std::filesystem::path& printerFile() const { return printerFile_; }

    // Handles still open (for tests: every call that opens must close).
    std::size_t openHandles() const { return files_.size(); }

private:
    struct OpenFile {
        int descriptor = -1;
        bool replacement = false;
        bool damaged = false;      // a write failed or was short: never put in place
        std::string temporary;     // the new file, for a replacement
        std::string target;        // the file it replaces
    };
    std::map<int, OpenFile> files_;
    int nextHandle_ = 5; // 0-4 are the standard handles
    std::filesystem::path printerFile_ = "PRN.TXT";
};

} // namespace marlune::editor
