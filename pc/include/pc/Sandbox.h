// Drive C: of the hosted PC: DOS file names mapped onto one host directory (its root) so that
// nothing outside that directory can be named, opened, created or deleted.
//
// Rules: a drive letter ("A:" to "Z:") is accepted and ignored; "\" and "/" separate names; "."
// and ".." are resolved by name, and ".." above the root is "path not found"; each component is
// matched exactly, else case-insensitively; symbolic links are never followed (opening through
// one is "access denied"); only regular files can be opened; the last component's base name CON,
// PRN, NUL, AUX, LPT1-LPT3, COM1-COM4 and CLOCK$ (with any extension, in any directory, with
// separators after it) names a device, never a host file.
#pragma once

#include "pc/DosError.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace marlune::pc {

// unavailable: a DOS device this PC does not offer (CLOCK$); opening it is "access denied".
enum class DosDevice { none, console, printer, nul, aux, unavailable };

enum class OpenMode { read, write, readWrite, create };

struct OpenResult {
    int fd = -1;                    // a host descriptor the caller owns, when device is none
    DosDevice device = DosDevice::none;
    DosError error = DosError::none;
};

class Sandbox {
public:
    // The root must be an existing directory; throws std::runtime_error otherwise.
    explicit Sandbox(const std::filesystem::path& root);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Opens (read, write, readWrite: the file must exist) or creates (an existing file is cut to
    // length 0) the file a DOS name denotes.
    OpenResult open(std::string_view dosName, OpenMode mode) const;
    DosError remove(std::string_view dosName) const;
    // Renames a regular file; the new name may be in another folder of C: but must not exist.
    DosError rename(std::string_view fromName, std::string_view toName) const;

    // Free space of the root's file system, as the DOS free-space call reports it.
    struct FreeSpace {
        std::uint16_t sectorsPerCluster = 0;
        std::uint16_t freeClusters = 0;
        std::uint16_t bytesPerSector = 0;
        std::uint16_t totalClusters = 0;
    };
    FreeSpace freeSpace() const;

    // The device a DOS name denotes (none for file names).
    static DosDevice deviceOf(std::string_view dosName);

private:
    struct Located;
    Located locate(std::string_view dosName) const;

    int rootFd_ = -1;
};

} // namespace marlune::pc
