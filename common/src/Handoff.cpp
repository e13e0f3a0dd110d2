// Host storage of the hand-off record: one small file, written atomically.
#include "common/Handoff.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marlune {

// Moves the 16-byte record between memory and its file. Reading turns a failed check into a block
// of zeros, while writing gives its reason through `error`. Both directions look at the enclosing
// folder before they touch the file, and a write ends in a rename, so a reader finds the old
// record or the new one, not a mixture.
HandoffStore::HandoffStore() : file_(defaultPath()) {}

HandoffStore::HandoffStore(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path HandoffStore::defaultPath() {
    // An empty variable counts as unset and leads to the /tmp path.
    if (const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR"); runtimeDir && *runtimeDir)
        return std::filesystem::path(runtimeDir) / "marlune" / "handoff";
    return std::filesystem::path("/tmp") / ("marlune-" + std::to_string(getuid())) / "handoff";
}

std::optional<std::string> readOwnFile(const std::filesystem::path& file, std::size_t limit) {
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return std::nullopt;
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
    // from waiting on a FIFO without a writer. The fstat below examines the open descriptor, so
    // the file checked is the file read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
        ::close(fd);
        return std::nullopt;
    }
    std::string contents(limit, '\0');
    std::size_t filled = 0;
    // A read may deliver less than asked, so it repeats until `limit` or the end of the file; an
    // error keeps the bytes gathered so far.
    while (filled < limit) {
        const ssize_t got = ::read(fd, contents.data() + filled, limit - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    contents.resize(filled);
    return contents;
}

HandoffBlock HandoffStore::load() const {
    HandoffBlock block;
    // At most 16 bytes come back, so the copy stays inside the block, and a short file leaves the
    // rest zero. The signature is not checked here; callers use valid().
    if (const std::optional<std::string> contents = readOwnFile(file_, HandoffBlock::size))
        std::copy(contents->begin(), contents->end(), block.bytes.begin());
    return block;
}

namespace {

// Creates the record's folder, private to the user, unless it exists. A folder under /tmp that
// belongs to someone else is refused: another user could otherwise plant records.
bool prepareFolder(const std::filesystem::path& folder, std::string& error) {
    // Makes one level only, so the parent must exist. EEXIST also arises for a plain file or a
    // link, hence the lstat that follows.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = folder.string() + " is not a folder";
        return false;
    }
    if (info.st_uid != getuid()) {
        error = folder.string() + " belongs to another user";
        return false;
    }
    return true;
}

} // namespace

bool HandoffStore::store(const HandoffBlock& block, std::string& error) const {
    const std::filesystem::path folder = file_.parent_path().empty() ? "." : file_.parent_path();
    if (!prepareFolder(folder, error))
        return false;
    // The temporary shares the record's folder because rename cannot cross file systems. mkstemp
    // writes the real name over the X's in place.
    std::string temporary = (folder / (file_.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot write in " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    std::size_t written = 0;
    while (written < HandoffBlock::size) {
        const ssize_t put = ::write(fd, block.bytes.data() + written, HandoffBlock::size - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        written += static_cast<std::size_t>(put);
    }
    const bool complete = written == HandoffBlock::size;
    // close may change errno, so the reason of a failed write is kept first.
    const int saved = errno;
    if (::close(fd) != 0 || !complete) {
        error = "cannot write " + temporary + ": " + std::strerror(complete ? errno : saved);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), file_.c_str()) != 0) {
        error = "cannot replace " + file_.string() + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace marlune
