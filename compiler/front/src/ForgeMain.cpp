// forge: the compiler as a filter. Source text on standard input, the program image on standard
// output, the banner and messages (CR LF) on standard error; exit codes 0, 3 and 5.
#include "compiler/Compiler.h"

#include "common/Handoff.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>
#include <unistd.h>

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

// The image reaches standard output whole, or the write has failed.
bool writeImage(const std::vector<std::uint8_t>& image) {
    std::size_t written = 0;
    while (written < image.size()) {
        const ssize_t put = ::write(STDOUT_FILENO, image.data() + written, image.size() - written);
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

class StandardInput final : public marlune::compiler::SourceReader {
  public:
    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override {
        while (true) {
            const ssize_t got = ::read(STDIN_FILENO, buffer, capacity);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return got < 0 ? 0 : static_cast<std::size_t>(got);
        }
    }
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
    "Usage: forge < SOURCE.PAS > SOURCE.COM\n"
    "\n"
    "Compiles one Marlune Pascal program. The source text is read from standard input, the\n"
    "DOS .COM program image is written to standard output, and the banner and messages go to\n"
    "standard error. Command-line arguments other than --help and --version are ignored.\n"
    "\n"
    "Exit codes: 0 compiled; 3 a compile error stopped the compile (its line, column and\n"
    "number are in the hand-off record); 5 the program image could not be written.\n";

constexpr std::string_view versionText = "forge (Marlune Pascal) 0.1.0\n";

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            writeAll(STDOUT_FILENO, helpText);
            return 0;
        }
        if (argument == "--version") {
            writeAll(STDOUT_FILENO, versionText);
            return 0;
        }
    }
    // A closed pipe on standard output must be a failed write, not a killed compiler.
    std::signal(SIGPIPE, SIG_IGN);

    writeAll(STDERR_FILENO, marlune::compiler::bannerText);
    HandoffWriter handoff;
    handoff.storeFirstSeven({});

    StandardInput input;
    const CompileResult result = marlune::compiler::compileStream(input);
    const std::string_view messages =
        std::string_view(result.standardError).substr(marlune::compiler::bannerText.size());

    if (result.exitCode != 0) {
        handoff.storeFirstSeven(result.handoff);
        writeAll(STDERR_FILENO, messages);
        return marlune::exitcode::compileError;
    }
    const std::string_view beforeClosing =
        messages.substr(0, messages.size() - marlune::compiler::successMessage.size());
    if (!writeImage(result.image)) {
        writeAll(STDERR_FILENO, beforeClosing);
        writeAll(STDERR_FILENO, marlune::compiler::writeFailedMessage);
        return marlune::exitcode::compileWriteFailed;
    }
    writeAll(STDERR_FILENO, messages);
    return marlune::exitcode::compileOk;
}
