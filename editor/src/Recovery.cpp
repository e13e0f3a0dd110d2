// Rescue of unsaved text when the editor is stopped from outside (hang-up, termination, the
// input going away): the text goes to a new file beside the one being edited, or to a private
// file in the temporary folder when that folder cannot be written.
#include "editor/Editor.h"

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marlune::editor {

namespace {

bool writeAll(int descriptor, const std::string& bytes) {
    std::size_t total = 0;
    while (total < bytes.size()) {
        ssize_t put = ::write(descriptor, bytes.data() + total, bytes.size() - total);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        total += static_cast<std::size_t>(put);
    }
    return ::fsync(descriptor) == 0;
}

} // namespace

std::string Editor::writeRecoveryCopy() {
    std::string bytes = text();
    std::string name = fileName_.substr(std::min(fileName_.find_first_not_of(' '), fileName_.size()));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) name = "quill";
    // Never overwrite an earlier rescue: the first free name of NAME.recover, NAME.recover1, ...
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::string candidate = name + ".recover" + (attempt == 0 ? std::string() : std::to_string(attempt));
        int descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        bool written = writeAll(descriptor, bytes);
        ::close(descriptor);
        if (written) return candidate;
        ::unlink(candidate.c_str());
        break;
    }
    std::string pattern = "/tmp/quill-recover-XXXXXX";
    int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) return {};
    bool written = writeAll(descriptor, bytes);
    ::close(descriptor);
    if (written) return pattern;
    ::unlink(pattern.c_str());
    return {};
}

// A text rescued earlier from this file waits in FILE.recover: the message row says so, right
// of the message field, until the row is next cleared.
void Editor::noteRecoveryCopy() {
    struct stat info {};
    const std::string rescue = fileName_ + ".recover";
    if (::stat(rescue.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    putText(promptRow, 39, rescue + " holds rescued text");
}

} // namespace marlune::editor
