// The editor's DOS wrapper on ordinary host files: error numbers as DOS gives them, saves that
// replace a file only once its new contents are complete on the disk, free space from statvfs.
#include "editor/Dos.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace marlune::editor {

namespace {

// DOS hands names over with leading blanks dropped; a DOS name cannot end in blanks either
// ("quill T.PAS /E" names T.PAS), so trailing ones go too.
std::string hostName(const std::string& name) {
    std::size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    std::size_t last = name.find_last_not_of(' ');
    return name.substr(first, last - first + 1);
}

std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// "Path not found" when the folder the name lies in does not exist.
std::uint16_t notFoundError(const std::string& name) {
    struct stat info {};
    std::string folder = directoryOf(name);
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return doserror::pathNotFound;
    return doserror::fileNotFound;
}

void syncDirectory(const std::string& folder) {
    int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    ::fsync(descriptor);
    ::close(descriptor);
}

} // namespace

std::uint16_t dosErrorFromErrno(int hostError) {
    switch (hostError) {
    case 0: return doserror::none;
    case ENOENT: return doserror::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return doserror::pathNotFound;
    case EMFILE:
    case ENFILE: return doserror::tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ETXTBSY: return doserror::accessDenied;
    case EBADF: return doserror::invalidHandle;
    case EIO:
    case EROFS:
    case ENXIO:
    case ENODEV:
    case ENOSPC:
    case EDQUOT: return doserror::critical;
    default: return doserror::accessDenied;
    }
}

int DosServices::open(const std::string& name, std::uint16_t& error) {
    std::string path = hostName(name);
    if (path.empty()) {
        error = doserror::fileNotFound;
        return 0;
    }
    // Opened without waiting (a FIFO would block the open until a writer came) and taken only
    // when it is a regular file: a FIFO or a device is no text to load.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        int hostError = errno;
        error = hostError == ENOENT ? notFoundError(path) : dosErrorFromErrno(hostError);
        return 0;
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        error = doserror::accessDenied;
        return 0;
    }
    ::fcntl(descriptor, F_SETFL, 0);
    error = doserror::none;
    int handle = nextHandle_++;
    files_[handle] = OpenFile{descriptor, false, false, {}, {}};
    return handle;
}

int DosServices::create(const std::string& name, std::uint16_t& error) {
    std::string path = hostName(name);
    if (path.empty()) {
        error = doserror::pathNotFound;
        return 0;
    }
    // Replace what a symbolic link points at, not the link itself.
    std::string target = path;
    std::error_code ignored;
    if (std::filesystem::is_symlink(path, ignored)) {
        std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ignored);
        if (!ignored) target = resolved.string();
    }
    struct stat old {};
    bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        error = doserror::accessDenied;
        return 0;
    }
    // A file that may not be written (no write permission at all, or none for this user) is
    // refused as DOS refuses to create over a read-only file, although its folder would let the
    // replacement be renamed over it.
    if (exists && ((old.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)) {
        error = doserror::accessDenied;
        return 0;
    }
    // A device or a pipe cannot be replaced by a new file: renaming over it would turn, say,
    // /dev/null into a plain file. Such a target is written where it is.
    if (exists && !S_ISREG(old.st_mode)) {
        // Not blocking on a pipe that nobody reads; once open, writes wait as usual.
        int direct = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (direct < 0) {
            error = dosErrorFromErrno(errno);
            return 0;
        }
        ::fcntl(direct, F_SETFL, ::fcntl(direct, F_GETFL) & ~O_NONBLOCK);
        error = doserror::none;
        int handle = nextHandle_++;
        files_[handle] = OpenFile{direct, false, false, std::string(), target};
        return handle;
    }
    std::string folder = directoryOf(target);
    struct stat folderInfo {};
    if (::stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) {
        error = doserror::pathNotFound;
        return 0;
    }
    std::string base = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
    std::string temporary = (folder == "/" ? std::string("/") : folder + "/") + "." + base + ".quill-XXXXXX";
    int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) {
        error = dosErrorFromErrno(errno);
        return 0;
    }
    ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    if (exists) {
        // Keep the owner (when allowed) and the permissions of the file being replaced.
        if (::fchown(descriptor, old.st_uid, old.st_gid) != 0) {
            // Not the owner: the new file stays ours, as an editor writing a copy would make it.
        }
        ::fchmod(descriptor, old.st_mode & 07777);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(descriptor, 0666 & ~mask);
    }
    error = doserror::none;
    int handle = nextHandle_++;
    files_[handle] = OpenFile{descriptor, true, false, temporary, target};
    return handle;
}

std::uint16_t DosServices::read(int handle, std::uint8_t* buffer, std::uint16_t count, std::uint16_t& error) {
    auto found = files_.find(handle);
    if (found == files_.end()) {
        error = doserror::invalidHandle;
        return 0;
    }
    std::size_t total = 0;
    while (total < count) {
        ssize_t got = ::read(found->second.descriptor, buffer + total, count - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = dosErrorFromErrno(errno);
            return static_cast<std::uint16_t>(total);
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    error = doserror::none;
    return static_cast<std::uint16_t>(total);
}

std::uint16_t DosServices::write(int handle, const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& error) {
    auto found = files_.find(handle);
    if (found == files_.end()) {
        error = doserror::invalidHandle;
        return 0;
    }
    std::size_t total = 0;
    error = doserror::none;
    while (total < count) {
        ssize_t put = ::write(found->second.descriptor, buffer + total, count - total);
        if (put < 0) {
            if (errno == EINTR) continue;
            found->second.damaged = true;
            // A full disk is a short write, as DOS reports it, and so is a file-size limit (the
            // editor ignores its signal); anything else is a device failure.
            if (errno != ENOSPC && errno != EDQUOT && errno != EFBIG) error = dosErrorFromErrno(errno);
            break;
        }
        total += static_cast<std::size_t>(put);
    }
    if (total < count) found->second.damaged = true;
    return static_cast<std::uint16_t>(total);
}

void DosServices::close(int handle, std::uint16_t& error) {
    auto found = files_.find(handle);
    if (found == files_.end()) {
        error = doserror::invalidHandle;
        return;
    }
    OpenFile file = found->second;
    files_.erase(found);
    error = doserror::none;
    if (!file.replacement) {
        ::close(file.descriptor);
        return;
    }
    if (file.damaged) {
        ::close(file.descriptor);
        ::unlink(file.temporary.c_str());
        error = doserror::critical;
        return;
    }
    bool synced = ::fsync(file.descriptor) == 0;
    bool closed = ::close(file.descriptor) == 0;
    if (!synced || !closed) {
        ::unlink(file.temporary.c_str());
        error = doserror::critical;
        return;
    }
    if (::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
        error = dosErrorFromErrno(errno);
        ::unlink(file.temporary.c_str());
        return;
    }
    syncDirectory(directoryOf(file.target));
}

void DosServices::abandon(int handle) {
    auto found = files_.find(handle);
    if (found == files_.end()) return;
    OpenFile file = found->second;
    files_.erase(found);
    ::close(file.descriptor);
    if (file.replacement) ::unlink(file.temporary.c_str());
}

void DosServices::seek(int handle, std::uint16_t offset, std::uint16_t& error) {
    auto found = files_.find(handle);
    if (found == files_.end()) {
        error = doserror::invalidHandle;
        return;
    }
    error = ::lseek(found->second.descriptor, offset, SEEK_SET) < 0 ? dosErrorFromErrno(errno) : doserror::none;
}

std::uint16_t DosServices::size(int handle, std::uint16_t& error) {
    auto found = files_.find(handle);
    if (found == files_.end()) {
        error = doserror::invalidHandle;
        return 0;
    }
    struct stat info {};
    if (::fstat(found->second.descriptor, &info) != 0) {
        error = dosErrorFromErrno(errno);
        return 0;
    }
    error = doserror::none;
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(info.st_size) & 0xFFFF);
}

FreeSpace DosServices::freeSpace(std::uint8_t drive, const std::string& name, std::uint16_t& error) {
    error = doserror::none;
    FreeSpace answer;
    if (drive > 26) return answer; // no such drive letter
    // The current drive is the file system of the folder the file goes into, or of the current
    // folder when that folder does not exist: then the create that follows fails as it should
    // ("CAN'T CREATE THAT FILE!"), instead of the drive reading as unknown.
    std::string folder = directoryOf(hostName(name));
    struct stat folderInfo {};
    if (drive == 0 && (::stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode))) folder = ".";
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return answer;
    constexpr std::uint64_t sectorBytes = 512;
    std::uint64_t blockBytes = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    std::uint64_t sectors = std::clamp<std::uint64_t>(blockBytes / sectorBytes, 1, 128);
    std::uint64_t clusterBytes = sectors * sectorBytes;
    std::uint64_t freeBytes = static_cast<std::uint64_t>(info.f_bavail) * blockBytes;
    answer.sectorsPerCluster = static_cast<std::uint16_t>(sectors);
    answer.bytesPerSector = static_cast<std::uint16_t>(sectorBytes);
    answer.freeClusters = static_cast<std::uint16_t>(std::min<std::uint64_t>(freeBytes / clusterBytes, 0xFFFF));
    return answer;
}

std::uint16_t DosServices::printerStatus(std::uint16_t& error) {
    int descriptor = ::open(printerFile_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        error = doserror::critical;
        return 0;
    }
    ::close(descriptor);
    error = doserror::none;
    return 0xFF;
}

std::uint16_t DosServices::printerWrite(const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& error) {
    int descriptor = ::open(printerFile_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        error = doserror::critical;
        return 0;
    }
    std::size_t total = 0;
    error = doserror::none;
    while (total < count) {
        ssize_t put = ::write(descriptor, buffer + total, count - total);
        if (put < 0) {
            if (errno == EINTR) continue;
            error = doserror::critical;
            break;
        }
        total += static_cast<std::size_t>(put);
    }
    if (::close(descriptor) != 0 && error == doserror::none) error = doserror::critical;
    return static_cast<std::uint16_t>(total);
}

} // namespace marlune::editor
