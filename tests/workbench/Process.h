// Runs a program as a child process for the workbench tests: arguments, working folder, extra
// environment and standard input in; exit code, standard output and standard error out.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace marlune::workbench {

struct ProcessResult {
    int exitCode = -1;    // the exit code, or 128 + the signal that ended the process
    bool timedOut = false; // the process was killed because it ran past its time limit
    std::string output;   // everything written to standard output
    std::string errors;   // everything written to standard error
};

struct ProcessOptions {
    std::filesystem::path workingDirectory;                       // empty: the test's own
    std::vector<std::pair<std::string, std::string>> environment; // added or replaced
    std::vector<std::string> removedEnvironment;                  // names taken away
    std::string input;                                            // standard input
    std::chrono::seconds timeLimit{60};
};

ProcessResult runProcess(const std::vector<std::string>& arguments, const ProcessOptions& options);

// A folder under the system's temporary folder, removed with everything in it at the end.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& contents);
void writeExecutable(const std::filesystem::path& file, const std::string& contents);

// Replaces every lone line feed by CR LF, the line end that forge reads and quill writes.
std::string withDosLineEnds(const std::string& text);

} // namespace marlune::workbench
