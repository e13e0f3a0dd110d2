// Drive C: of the hosted PC: resolution of DOS names inside one host directory, component by
// component with directory descriptors and O_NOFOLLOW, so no name can leave the root.
#include "pc/Sandbox.h"

#include <array>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace marlune::pc {

namespace {

// Folds ASCII letters only, whatever the locale; bytes from 0x80 up compare as they are.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) {
            return false;
        }
    }
    return true;
}

// Sole owner of one host descriptor, with -1 for none. The destructor closes it, so the early
// returns in locate and open need no cleanup of their own.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // The source is set to -1, so the descriptor is closed once only.
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            // The old descriptor is closed before the new one is taken over; the walk in locate
            // lets go of each parent directory this way.
            if (fd_ >= 0) {
                ::close(fd_);
            }
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    // Hands the descriptor to the caller, who must close it from then on.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// ENOENT means different things by place, so the caller chooses: a missing directory on the way is
// pathNotFound, a missing last component fileNotFound. Codes not listed become accessDenied.
DosError errorFromErrno(int error, DosError notFound) {
    switch (error) {
    case ENOENT:
        return notFound;
    case ENOTDIR:
        return DosError::pathNotFound;
    case EMFILE:
    case ENFILE:
        return DosError::tooManyOpenFiles;
    default:
        return DosError::accessDenied;
    }
}

// The name in the directory that matches `name`: exactly when it exists (a symbolic link counts
// as existing, so it is refused later rather than matched around), else case-insensitively.
// Empty when nothing matches.
std::string findEntry(int directoryFd, const std::string& name) {
    struct stat status {};
    // With both "readme.txt" and "README.TXT" on the host, each is reached by its exact spelling;
    // "Readme.txt" gets whichever readdir lists first.
    if (::fstatat(directoryFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return name;
    }
    // The directories passed in are opened with O_PATH and cannot be listed, so "." is opened
    // again for reading. The listing also gets a descriptor of its own, which closedir closes
    // while the caller keeps directoryFd.
    int listFd = ::openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) {
        return {};
    }
    DIR* directory = ::fdopendir(listFd);
    // fdopendir takes over listFd only when it succeeds, so on failure it is still ours to close.
    if (directory == nullptr) {
        ::close(listFd);
        return {};
    }
    std::string found;
    while (dirent* entry = ::readdir(directory)) {
        std::string_view candidate(entry->d_name);
        if (candidate == "." || candidate == "..") {
            continue;
        }
        if (sameNoCase(candidate, name)) {
            found = std::string(candidate);
            break;
        }
    }
    ::closedir(directory);
    return found;
}

} // namespace

// The outcome of locate, to be read in order: error first, then device, and only when both are
// none the directory, name and exists fields. With an error or a device, directory holds no
// descriptor.
struct Sandbox::Located {
    DosError error = DosError::none;
    DosDevice device = DosDevice::none;
    Descriptor directory;  // the directory that holds the last component
    std::string name;      // the last component as found on the host, or as given when absent
    bool exists = false;
};

Sandbox::Sandbox(const std::filesystem::path& root) {
    // O_PATH is enough because the root serves only as the starting point of the *at calls and for
    // fstatvfs. A failure throws, so a constructed Sandbox has a valid root.
    rootFd_ = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFd_ < 0) {
        throw std::runtime_error("cannot open the directory " + root.string() + ": " +
                                 std::strerror(errno));
    }
}

Sandbox::~Sandbox() {
    if (rootFd_ >= 0) {
        ::close(rootFd_);
    }
}

// Tells by the name alone, without touching the host. The directory and the extension do not
// matter: "\DIR\con.txt " loses its blank, then its directory, then ".txt", and "con" matches CON.
DosDevice Sandbox::deviceOf(std::string_view dosName) {
    // The last component that names something: separators, blanks and "." at the end do not
    // ("CON\" is the console as "CON" is).
    for (;;) {
        while (!dosName.empty() && (dosName.back() == '\\' || dosName.back() == '/' || dosName.back() == ' ')) {
            dosName.remove_suffix(1);
        }
        const std::size_t size = dosName.size();
        if (size >= 2 && dosName[size - 1] == '.' && (dosName[size - 2] == '\\' || dosName[size - 2] == '/')) {
            // Drops the "." together with its separator and starts over, as more may follow:
            // "CON\.\." becomes "CON\." and then "CON".
            dosName.remove_suffix(2);
            continue;
        }
        break;
    }
    std::size_t lastSeparator = dosName.find_last_of("\\/:");
    std::string_view last = lastSeparator == std::string_view::npos ? dosName : dosName.substr(lastSeparator + 1);
    // Without a dot, find returns npos and substr keeps the whole component.
    std::string_view base = last.substr(0, last.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    struct Name {
        std::string_view name;
        DosDevice device;
    };
    // LPT2, LPT3 and COM2 to COM4 have no port on this PC: what is written to them is dropped.
    static constexpr std::array<Name, 12> devices = {{
        {"CON", DosDevice::console}, {"PRN", DosDevice::printer}, {"LPT1", DosDevice::printer},
        {"LPT2", DosDevice::nul},    {"LPT3", DosDevice::nul},    {"NUL", DosDevice::nul},
        {"AUX", DosDevice::aux},     {"COM1", DosDevice::aux},    {"COM2", DosDevice::nul},
        {"COM3", DosDevice::nul},    {"COM4", DosDevice::nul},    {"CLOCK$", DosDevice::unavailable},
    }};
    for (const Name& entry : devices) {
        if (sameNoCase(base, entry.name)) {
            return entry.device;
        }
    }
    return DosDevice::none;
}

// Works in two stages: the name is first split and checked as text, then the host directories are
// walked down to the one that holds the last component. That component is looked up but not
// opened, so the callers decide what kinds of file they accept.
Sandbox::Located Sandbox::locate(std::string_view dosName) const {
    Located result;
    if (dosName.size() >= 2 && dosName[1] == ':') {
        char drive = upper(dosName[0]);
        // Every letter from A to Z leads to the same root; the letter is checked and then dropped.
        if (drive < 'A' || drive > 'Z') {
            result.error = DosError::pathNotFound;
            return result;
        }
        dosName.remove_prefix(2);
    }
    std::vector<std::string> components;
    std::string current;
    // Ends the component gathered in current. Empty ones and "." vanish, so "A\\B" equals "A\B".
    // ".." removes the component before it as text: "A\..\B" leaves just B, whether or not A
    // exists. The result is false only when ".." would climb above the root.
    auto finish = [&]() -> bool {
        while (!current.empty() && current.back() == ' ') {
            current.pop_back(); // trailing blanks are no part of a DOS name
        }
        if (current.empty() || current == ".") {
            current.clear();
            return true;
        }
        if (current == "..") {
            current.clear();
            if (components.empty()) {
                return false;
            }
            components.pop_back();
            return true;
        }
        components.push_back(current);
        current.clear();
        return true;
    };
    for (char c : dosName) {
        if (c == '\\' || c == '/') {
            if (!finish()) {
                result.error = DosError::pathNotFound;
                return result;
            }
            continue;
        }
        // The drive's colon is already gone, so any colon left is an error, as are wildcards and
        // control characters.
        if (c == ':' || c == '*' || c == '?' || c == '<' || c == '>' || c == '|' || c == '"' ||
            static_cast<unsigned char>(c) < 0x20) {
            result.error = DosError::pathNotFound;
            return result;
        }
        current.push_back(c);
    }
    // No separator follows the last component, so it is ended here.
    if (!finish()) {
        result.error = DosError::pathNotFound;
        return result;
    }
    // Asked before the host is touched, so a device is found even under a directory that does not
    // exist: "NODIR\NUL" is still NUL.
    result.device = deviceOf(dosName);
    if (result.device != DosDevice::none) {
        return result;
    }
    // The name stands for the root itself, as "\" or "A\.." do, so there is no last component to
    // look up.
    if (components.empty()) {
        result.error = DosError::fileNotFound;
        return result;
    }
    // The walk closes each directory as it moves on; a duplicate keeps that from closing rootFd_.
    Descriptor directory(::fcntl(rootFd_, F_DUPFD_CLOEXEC, 0));
    if (directory.get() < 0) {
        result.error = DosError::tooManyOpenFiles;
        return result;
    }
    // Stops short of the last component: for "A\B\C.TXT" it enters A and then B.
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        std::string found = findEntry(directory.get(), components[i]);
        if (found.empty()) {
            result.error = DosError::pathNotFound;
            return result;
        }
        struct stat status {};
        // Opening a link with the flags below fails as "not a directory", which would be reported
        // as pathNotFound; asking first gives accessDenied.
        if (::fstatat(directory.get(), found.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
            result.error = DosError::accessDenied; // links are never followed
            return result;
        }
        int next = ::openat(directory.get(), found.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            result.error = errno == ELOOP ? DosError::accessDenied : errorFromErrno(errno, DosError::pathNotFound);
            return result;
        }
        directory = Descriptor(next);
    }
    // A link in last place counts as existing here. open refuses it through O_NOFOLLOW, remove and
    // rename by requiring a regular file.
    std::string found = findEntry(directory.get(), components.back());
    result.exists = !found.empty();
    // An existing entry keeps its host spelling; an absent one keeps the given spelling, under
    // which open or rename will create it.
    result.name = result.exists ? found : components.back();
    result.directory = std::move(directory);
    return result;
}

OpenResult Sandbox::open(std::string_view dosName, OpenMode mode) const {
    OpenResult result;
    Located located = locate(dosName);
    if (located.error != DosError::none) {
        result.error = located.error;
        return result;
    }
    if (located.device == DosDevice::unavailable) {
        result.error = DosError::accessDenied;
        return result;
    }
    if (located.device != DosDevice::none) {
        result.device = located.device;
        return result;
    }
    if (!located.exists && mode != OpenMode::create) {
        result.error = DosError::fileNotFound;
        return result;
    }
    // O_NONBLOCK keeps the open from hanging on a FIFO, whose type is checked only afterwards;
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    switch (mode) {
    case OpenMode::read:
        flags |= O_RDONLY;
        break;
    case OpenMode::write:
        flags |= O_WRONLY;
        break;
    case OpenMode::readWrite:
        flags |= O_RDWR;
        break;
    case OpenMode::create:
        // Without O_EXCL an existing file is opened too and emptied further down.
        flags |= O_RDWR | O_CREAT;
        break;
    }
    Descriptor file(::openat(located.directory.get(), located.name.c_str(), flags, 0666));
    if (file.get() < 0) {
        result.error = errorFromErrno(errno, DosError::fileNotFound);
        return result;
    }
    struct stat status {};
    // Asks the opened descriptor rather than the name, so the answer is about the very file that
    // will be used. A directory opens for reading without error and is turned away here.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        result.error = DosError::accessDenied;
        return result;
    }
    // Done here instead of with O_TRUNC, so nothing is emptied before it is known to be a regular
    // file.
    if (mode == OpenMode::create && ::ftruncate(file.get(), 0) != 0) {
        result.error = DosError::accessDenied;
        return result;
    }
    // The flag was needed only for the open itself; the caller gets a descriptor with ordinary
    // blocking behaviour.
    int statusFlags = ::fcntl(file.get(), F_GETFL);
    if (statusFlags >= 0) {
        ::fcntl(file.get(), F_SETFL, statusFlags & ~O_NONBLOCK);
    }
    result.fd = file.release();
    return result;
}

DosError Sandbox::remove(std::string_view dosName) const {
    Located located = locate(dosName);
    if (located.error != DosError::none) {
        return located.error;
    }
    if (located.device != DosDevice::none) {
        return DosError::accessDenied;
    }
    if (!located.exists) {
        return DosError::fileNotFound;
    }
    struct stat status {};
    // unlinkat would also delete a symbolic link, so the type is checked first; directories are
    // refused here as well.
    if (::fstatat(located.directory.get(), located.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
        return DosError::accessDenied;
    }
    if (::unlinkat(located.directory.get(), located.name.c_str(), 0) != 0) {
        return errorFromErrno(errno, DosError::fileNotFound);
    }
    return DosError::none;
}

// The source is checked completely before the target is looked at, so its error wins when both
// names are bad. The two may lie in different directories, which makes this a move.
DosError Sandbox::rename(std::string_view fromName, std::string_view toName) const {
    Located from = locate(fromName);
    if (from.error != DosError::none) {
        return from.error;
    }
    if (from.device != DosDevice::none) {
        return DosError::accessDenied;
    }
    if (!from.exists) {
        return DosError::fileNotFound;
    }
    struct stat status {};
    if (::fstatat(from.directory.get(), from.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
        return DosError::accessDenied; // folders and links are not renamed
    }
    Located to = locate(toName);
    if (to.error != DosError::none) {
        // For a target, locate gives fileNotFound only when the name has no last component, such
        // as "\"; that is reported as a bad path.
        return to.error == DosError::fileNotFound ? DosError::pathNotFound : to.error;
    }
    // exists ignores case, so a target that differs from a present name only in case is refused
    // too.
    if (to.device != DosDevice::none || to.exists) {
        return DosError::accessDenied; // DOS never renames over an existing name
    }
    // RENAME_NOREPLACE makes the kernel refuse a target that has appeared since locate looked, and
    // EEXIST reports that.
    if (::renameat2(from.directory.get(), from.name.c_str(), to.directory.get(), to.name.c_str(), RENAME_NOREPLACE) != 0) {
        return errno == EEXIST ? DosError::accessDenied : errorFromErrno(errno, DosError::fileNotFound);
    }
    return DosError::none;
}

// Expresses the host's space in clusters of 512 * 64 = 32768 bytes. If the host cannot be asked,
// only the two cluster size figures are filled in.
Sandbox::FreeSpace Sandbox::freeSpace() const {
    FreeSpace space;
    space.bytesPerSector = 512;
    space.sectorsPerCluster = 64;
    struct statvfs status {};
    if (::fstatvfs(rootFd_, &status) != 0) {
        return space;
    }
    constexpr unsigned long long clusterBytes = 512ULL * 64ULL;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. 1 GiB free gives
    // 32768 clusters.
    unsigned long long freeBytes = static_cast<unsigned long long>(status.f_bavail) * status.f_frsize;
    unsigned long long totalBytes = static_cast<unsigned long long>(status.f_blocks) * status.f_frsize;
    // The counts are 16 bits wide, so a larger disk shows as 65535 clusters, just under 2 GiB,
    // instead of wrapping to a small number.
    auto clamp = [](unsigned long long clusters) {
        return static_cast<std::uint16_t>(clusters > 0xFFFF ? 0xFFFF : clusters);
    };
    space.freeClusters = clamp(freeBytes / clusterBytes);
    space.totalClusters = clamp(totalBytes / clusterBytes);
    return space;
}

} // namespace marlune::pc
