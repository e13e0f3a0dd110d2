// forge: the compiler. As a filter, source text on standard input and the program image on
// standard output; given a file, the source from it and the image into FILE.COM (or the -o
// name). The banner and messages (CR LF) go to standard error; exit codes 0, 3, 5 and 2.
#include "compiler/Compiler.h"

#include "common/ErrorReport.h"
#include "common/Handoff.h"
#include "common/HostNote.h"
#include "common/Version.h"
#include "common/VisibleText.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using marlune::compiler::CompileResult;

void writeAll(int fd, std::string_view text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t put = ::write(fd, text.data() + written, text.size() - written);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return; // standard error is gone: nothing better can be done
        }
        written += static_cast<std::size_t>(put);
    }
}

// The image reaches the file whole, or the write has failed.
bool writeImage(int fd, const std::vector<std::uint8_t>& image) {
    std::size_t written = 0;
    while (written < image.size()) {
        const ssize_t put = ::write(fd, image.data() + written, image.size() - written);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(put);
    }
    return true;
}

class FileSource final : public marlune::compiler::SourceReader {
  public:
    explicit FileSource(int fd) : fd_(fd) {}
    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override {
        while (true) {
            const ssize_t got = ::read(fd_, buffer, capacity);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return got < 0 ? 0 : static_cast<std::size_t>(got);
        }
    }

  private:
    int fd_;
};

// Stores bytes 0 to 6 of the hand-off record, keeping the rest as it was. A failure is told once
// on standard error; it never changes the exit code.
class HandoffWriter {
  public:
    void storeFirstSeven(const std::array<std::uint8_t, 7>& bytes) {
        marlune::HandoffBlock block = store_.load();
        std::copy(bytes.begin(), bytes.end(), block.bytes.begin());
        std::string error;
        if (!store_.store(block, error) && !reported_) {
            reported_ = true;
            writeAll(STDERR_FILENO, "forge: cannot store the hand-off record: " + error + "\r\n");
        }
    }

  private:
    marlune::HandoffStore store_;
    bool reported_ = false;
};

constexpr std::string_view helpText =
    "Usage: forge < SOURCE > PROGRAM.COM\n"
    "       forge [--] SOURCE [-o PROGRAM]\n"
    "       forge --help | --version\n"
    "\n"
    "Compiles one Marlune Pascal program into a DOS .COM program image. As a filter the source\n"
    "is read from standard input and the image written to standard output, which must not be a\n"
    "terminal. Given SOURCE, forge reads it and writes the image to PROGRAM, by default SOURCE\n"
    "with .COM appended (hello.pas gives hello.pas.COM); the image is put in place only once it\n"
    "is written whole, so a failed compile keeps the last good one, and a compile error is also\n"
    "printed as \"SOURCE:LINE:COLUMN: error N: text\" (the text from ERR.TXT). The banner and\n"
    "the messages go to standard error.\n"
    "\n"
    "Exit codes: 0 compiled; 3 a compile error stopped the compile (its line, column and\n"
    "number are in the hand-off record); 5 the program image could not be written; 2 a wrong\n"
    "command line, a SOURCE that cannot be read, or standard output a terminal.\n";

constexpr int usageError = 2;

void fail(const std::string& message) {
    writeAll(STDERR_FILENO, "forge: " + message + "\n");
}

// Where the source comes from and the image goes: the standard streams, or files.
struct Job {
    bool filter = true;
    std::string sourceName; // as given
    std::string imageName;  // as given, or the source name with ".COM"
    int sourceFd = STDIN_FILENO;
};

// The folders of this program, where share/marlune/ERR.TXT is looked for beside.
std::vector<std::filesystem::path> programFolders() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    return {self.parent_path()};
}

// "SOURCE:LINE:COLUMN: error N: text" after a compile error of a named source.
void reportError(const Job& job, const CompileResult& result, std::string_view source) {
    const int line = result.errorLine;
    const int column = marlune::compileErrorColumn(source, line, result.errorColumn);
    const std::filesystem::path folder = std::filesystem::path(job.sourceName).parent_path();
    std::string message = marlune::visibleText(job.sourceName) + ":" + std::to_string(line) + ":" +
                          std::to_string(column) + ": error " + std::to_string(result.errorCode);
    const auto text = marlune::errorText(
        marlune::errorTextCandidates(folder.empty() ? "." : folder, programFolders()),
        result.errorCode + 20);
    if (text && !text->empty()) {
        message += ": " + *text;
    }
    writeAll(STDERR_FILENO, message + "\n");
}

// Keeps the source's bytes as the compiler reads them, for the error line's column.
class RecordingSource final : public marlune::compiler::SourceReader {
  public:
    explicit RecordingSource(marlune::compiler::SourceReader& inner) : inner_(inner) {}
    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override {
        const std::size_t got = inner_.read(buffer, capacity);
        text_.append(reinterpret_cast<const char*>(buffer), got);
        return got;
    }
    const std::string& text() const { return text_; }

  private:
    marlune::compiler::SourceReader& inner_;
    std::string text_;
};

// Writes the image beside its name and moves it into place; false when that failed.
bool writeImageFile(const std::string& name, const std::vector<std::uint8_t>& image) {
    const std::filesystem::path target(name);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string temporary = (folder / ".forge-image.XXXXXX").string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        fail("cannot write in " + marlune::visibleText(folder.string()) + ": " +
             std::strerror(errno));
        return false;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    const bool written = writeImage(fd, image);
    if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), name.c_str()) != 0) {
        fail("cannot write " + marlune::visibleText(name) + ": " + std::strerror(errno));
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The command line; nothing (after a message) when it is wrong.
std::optional<Job> parseCommandLine(const std::vector<std::string_view>& arguments) {
    Job job;
    std::size_t next = 0;
    if (next < arguments.size() && arguments[next] == "--") {
        ++next;
    }
    if (next == arguments.size()) {
        return job;
    }
    if (arguments[next].empty() || (arguments[next].front() == '-' && next == 0)) {
        fail("unknown option " + marlune::visibleText(arguments[next]) +
             " (forge --help for more)");
        return std::nullopt;
    }
    job.filter = false;
    job.sourceName = arguments[next++];
    job.imageName = job.sourceName + ".COM";
    if (next < arguments.size()) {
        if (arguments[next] != "-o" || next + 2 != arguments.size() ||
            arguments[next + 1].empty()) {
            fail("the command line is forge [SOURCE [-o PROGRAM]] (forge --help for more)");
            return std::nullopt;
        }
        job.imageName = arguments[next + 1];
    }
    return job;
}

// Opens the named source without waiting on it, and only when it is a regular file. The image
// goes only to a regular file (or a new one).
bool openFiles(Job& job) {
    const int fd = ::open(job.sourceName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        fail("cannot read " + marlune::visibleText(job.sourceName) + ": " + std::strerror(errno));
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        fail(marlune::visibleText(job.sourceName) + " is not a regular file");
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, 0);
    job.sourceFd = fd;
    struct stat target {};
    if (::stat(job.imageName.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        fail(marlune::visibleText(job.imageName) +
             " is not a regular file: the program is written only to files");
        return false;
    }
    // The image must never take the source's place (-o naming the source, or a link to it).
    if (::stat(job.imageName.c_str(), &target) == 0 && target.st_dev == info.st_dev &&
        target.st_ino == info.st_ino) {
        fail(marlune::visibleText(job.imageName) +
             " is the source itself: name another file for the program");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            writeAll(STDOUT_FILENO, helpText);
            return 0;
        }
        if (argument == "--version") {
            writeAll(STDOUT_FILENO,
                     std::string("forge (Marlune Pascal) ") + marlune::productVersion + "\n");
            return 0;
        }
        arguments.push_back(argument);
    }
    std::optional<Job> job = parseCommandLine(arguments);
    if (!job) {
        return usageError;
    }
    if (job->filter && ::isatty(STDOUT_FILENO)) {
        fail(
            "standard output is a terminal: redirect it (forge < SOURCE > NAME.COM),\n"
            "       or name the source (forge SOURCE writes SOURCE.COM)");
        return usageError;
    }
    if (!job->filter && !openFiles(*job)) {
        return usageError;
    }
    // A closed pipe on standard output, or a file-size limit (ulimit -f) reached by the image,
    // must be a failed write, not a killed compiler.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    writeAll(STDERR_FILENO, marlune::compiler::bannerText);
    HandoffWriter handoff;
    handoff.storeFirstSeven({});

    FileSource file(job->sourceFd);
    RecordingSource input(file);
    const CompileResult result = marlune::compiler::compileStream(input);
    const std::string_view messages =
        std::string_view(result.standardError).substr(marlune::compiler::bannerText.size());

    if (result.exitCode != 0) {
        handoff.storeFirstSeven(result.handoff);
        writeAll(STDERR_FILENO, messages);
        if (!job->filter) {
            reportError(*job, result, input.text());
            std::string ignored;
            marlune::HostNotes(marlune::HandoffStore()).storeRecordSource(job->sourceName, ignored);
        }
        return marlune::exitcode::compileError;
    }
    const std::string_view beforeClosing =
        messages.substr(0, messages.size() - marlune::compiler::successMessage.size());
    const bool written = job->filter ? writeImage(STDOUT_FILENO, result.image)
                                     : writeImageFile(job->imageName, result.image);
    if (!written) {
        writeAll(STDERR_FILENO, beforeClosing);
        writeAll(STDERR_FILENO, marlune::compiler::writeFailedMessage);
        return marlune::exitcode::compileWriteFailed;
    }
    writeAll(STDERR_FILENO, messages);
    return marlune::exitcode::compileOk;
}
