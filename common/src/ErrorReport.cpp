// ERR.TXT records and error columns for the host's error lines.
#include "common/ErrorReport.h"

#include "common/VisibleText.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marlune {

// Looks up the text of a numbered error and works out the column for its error line. errorText
// goes through the paths in the order errorTextCandidates gave them and reads each with
// readRegularFile, which opens with O_NONBLOCK so that a FIFO cannot hold it up, and checks the
// type on the open descriptor, so the file checked is the file read. compileErrorColumn stands
// apart and needs only the source text.
std::optional<std::string> readRegularFile(const std::filesystem::path& file, std::size_t limit) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string contents;
    char buffer[8192];
    while (contents.size() < limit) {
        const std::size_t wanted = std::min(sizeof buffer, limit - contents.size());
        const ssize_t got = ::read(fd, buffer, wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return contents;
}

std::vector<std::filesystem::path>
errorTextCandidates(const std::filesystem::path& sourceFolder,
                    const std::vector<std::filesystem::path>& programFolders) {
    std::vector<std::filesystem::path> candidates{sourceFolder / "ERR.TXT"};
    for (const std::filesystem::path& folder : programFolders)
        candidates.push_back(folder / ".." / "share" / "marlune" / "ERR.TXT");
    return candidates;
}

std::optional<std::string> errorText(const std::vector<std::filesystem::path>& candidates,
                                     int number) {
    constexpr std::size_t recordSize = 80;
    if (number < 0 || number > 255)
        return std::nullopt;
    for (const std::filesystem::path& candidate : candidates) {
        // Records have a fixed 80 bytes: number 20 starts at byte 1600, and reading stops at 1680.
        const std::size_t start = recordSize * static_cast<std::size_t>(number);
        const std::optional<std::string> all = readRegularFile(candidate, start + recordSize);
        if (!all)
            continue;
        // The first regular file decides; if it is too short for the record, later candidates are
        // not tried.
        if (all->size() <= start)
            return std::nullopt;
        std::string text;
        for (const char c : all->substr(start, recordSize))
            if (c != '\r' && c != '\n')
                text += c;
        text.resize(std::min<std::size_t>(text.size(), 78));
        // For a text of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // whole text is erased.
        text.erase(text.find_last_not_of(' ') + 1);
        return visibleText(text);
    }
    return std::nullopt;
}

int compileErrorColumn(std::string_view source, int line, std::uint16_t recordedColumn) {
    std::size_t start = 0;
    for (int counted = 1; counted < line && start != std::string_view::npos; ++counted) {
        start = source.find('\n', start);
        if (start != std::string_view::npos)
            ++start;
    }
    int blanks = 0;
    while (start != std::string_view::npos && start < source.size() && source[start] == ' ') {
        ++blanks;
        ++start;
    }
    // Only the low byte of the column counts. With 4 leading blanks and a recorded 6 the result is
    // 10; a sum of 0 becomes column 1.
    const int column = recordedColumn == 0xFFFF ? 0 : recordedColumn & 0xFF;
    const int cursor = blanks + column;
    return cursor > 0 ? cursor : 1;
}

} // namespace marlune
