// Host notes beside the hand-off record: two lines (owner, path), written atomically.
#include "common/HostNote.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace marlune {

namespace {

// Ties a source path to an owner in small files beside the record. storeRecordSource stamps its
// note with the record then on disk, and recordSource returns the path only while the stored
// record still yields the same owner text, so a record has to be stored before its note. Loading
// treats a malformed file as no note, and storing replaces the old note by a rename.
constexpr std::size_t noteLimit = 8192; // a note is two short lines; anything longer is not one

} // namespace

std::string recordOwner(const HandoffBlock& block) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string owner;
    for (std::size_t index = 0; index < 8; ++index) {
        owner += digits[block.bytes[index] >> 4];
        owner += digits[block.bytes[index] & 0x0F];
    }
    return owner;
}

HostNotes::HostNotes(const HandoffStore& store) : store_(store) {}

// Appending with += keeps the kind in the file name, as in "handoff.source"; the / operator would
// make it a name inside a folder.
std::filesystem::path HostNotes::path(std::string_view kind) const {
    std::filesystem::path file = store_.path();
    file += ".";
    file += std::string(kind);
    return file;
}

bool HostNotes::store(std::string_view kind, const HostNote& note, std::string& error) const {
    const std::string pathText = note.source.string();
    // The line end separates the two fields, so one inside either would make load misread or
    // reject the note.
    if (note.owner.find('\n') != std::string::npos || pathText.find('\n') != std::string::npos) {
        error = "a note cannot hold a line end";
        return false;
    }
    // The record's folder is made (private) by the record's own store; a note never goes
    // where the record could not.
    const std::filesystem::path folder = store_.path().parent_path();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
        error = folder.string() + " is not a folder of this user";
        return false;
    }
    const std::filesystem::path target = path(kind);
    std::string temporary = target.string() + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot write in " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    const std::string contents = note.owner + "\n" + pathText + "\n";
    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t put = ::write(fd, contents.data() + written, contents.size() - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        written += static_cast<std::size_t>(put);
    }
    // The order matters: the rename is reached only after a clean close and a full write, so a
    // partial note does not replace a good one.
    if (::close(fd) != 0 || written != contents.size() ||
        ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = "cannot write " + target.string() + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<HostNote> HostNotes::load(std::string_view kind) const {
    // Asking for one byte beyond the limit tells a file of exactly 8192 bytes, which is accepted,
    // from a longer one.
    const std::optional<std::string> read = readOwnFile(path(kind), noteLimit + 1);
    if (!read)
        return std::nullopt;
    const std::string& contents = *read;
    if (contents.size() > noteLimit)
        return std::nullopt;
    const std::size_t first = contents.find('\n');
    if (first == std::string::npos || contents.empty() || contents.back() != '\n')
        return std::nullopt;
    // Leaves out the final line end: "42\n/a/b.pas\n" has 12 bytes and `first` is 2, so 8
    // characters are taken from offset 3. With a single line end the count wraps round, but the
    // start is then the end of the text, so the result is empty and is rejected below.
    const std::string source = contents.substr(first + 1, contents.size() - first - 2);
    if (source.empty() || source.find('\n') != std::string::npos || source.front() != '/')
        return std::nullopt;
    return HostNote{contents.substr(0, first), source};
}

void HostNotes::remove(std::string_view kind) const {
    ::unlink(path(kind).c_str());
}

std::optional<std::filesystem::path> HostNotes::recordSource() const {
    const HandoffBlock block = store_.load();
    if (!block.valid())
        return std::nullopt;
    // A record with another line, column or error number makes the note stale, whereas a changed
    // notice flag does not.
    std::optional<HostNote> note = load(hostnote::recordSource);
    if (!note || note->owner != recordOwner(block))
        return std::nullopt;
    return note->source;
}

bool HostNotes::storeRecordSource(const std::filesystem::path& source, std::string& error) const {
    std::error_code ignored;
    // The error_code overload reports failure without throwing. Normalising works on the text
    // alone, so symbolic links stay unresolved.
    const std::filesystem::path absolute =
        std::filesystem::absolute(source, ignored).lexically_normal();
    return store(hostnote::recordSource, HostNote{recordOwner(store_.load()), absolute}, error);
}

} // namespace marlune
