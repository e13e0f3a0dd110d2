// Child processes and temporary folders for the workbench tests.
#include "Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

// Runs a program to its end or to its time limit and hands back what it wrote. The three standard
// streams are bound to files in a temporary folder, so the parent has no pipes to drain while it
// waits. runProcess writes the input file, forks, polls for the child and then reads both output
// files, all before the folder is deleted on return. The child's environment is the test's own,
// less the removed names, plus the added ones. The file helpers further down serve the tests as
// well.
extern char** environ;

namespace marlune::workbench {

namespace {

std::vector<std::string> buildEnvironment(const ProcessOptions& options) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Removal comes before the additions: a name in both lists ends up with its value from
    // options.environment.
    for (const auto& name : options.removedEnvironment) {
        variables.erase(name);
    }
    for (const auto& [name, value] : options.environment) {
        variables[name] = value;
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables) {
        result.push_back(name + "=" + value);
    }
    return result;
}

} // namespace

ProcessResult runProcess(const std::vector<std::string>& arguments, const ProcessOptions& options) {
    if (arguments.empty()) {
        throw std::invalid_argument("runProcess needs a program");
    }
    TemporaryFolder streams;
    const auto inputFile = streams.path() / "stdin";
    const auto outputFile = streams.path() / "stdout";
    const auto errorFile = streams.path() / "stderr";
    writeFile(inputFile, options.input);

    // Everything the child needs is prepared before the fork: it only opens, changes folder and
    // executes.
    std::vector<std::string> environmentText = buildEnvironment(options);
    std::vector<char*> environmentPointers;
    // The pointers lead into the strings of environmentText, which must not change from here to
    // execve; the null pointer after them marks the end of the list.
    for (auto& entry : environmentText) {
        environmentPointers.push_back(entry.data());
    }
    environmentPointers.push_back(nullptr);
    std::vector<std::string> argumentText = arguments;
    std::vector<char*> argumentPointers;
    for (auto& entry : argumentText) {
        argumentPointers.push_back(entry.data());
    }
    argumentPointers.push_back(nullptr);
    const std::string inputPath = inputFile.string();
    const std::string outputPath = outputFile.string();
    const std::string errorPath = errorFile.string();
    const std::string folder = options.workingDirectory.string();

    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        const int input = open(inputPath.c_str(), O_RDONLY);
        const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errors = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (input < 0 || output < 0 || errors < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 ||
            dup2(errors, 2) < 0) {
            _exit(126);
        }
        // A process group of its own lets the parent end the program together with the children it
        // has started.
        setpgid(0, 0);
        if (!folder.empty() && chdir(folder.c_str()) != 0) {
            _exit(126);
        }
        // execve searches no PATH, and a relative program name counts from the folder just
        // entered. It returns only on failure; 127 then tells that apart from the 126 of a failed
        // preparation.
        execve(argumentPointers[0], argumentPointers.data(), environmentPointers.data());
        _exit(127);
    }

    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + options.timeLimit;
    int status = 0;
    while (true) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            // The child may not have reached setpgid yet, so it is signalled by its own id too.
            // The blocking waitpid then reaps it, and SIGKILL, signal 9, comes out as exit code
            // 137.
            kill(-child, SIGKILL);
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.exitCode = 128 + WTERMSIG(status);
    }
    result.output = readFile(outputFile);
    result.errors = readFile(errorFile);
    return result;
}

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "marlune-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    // mkdtemp has put the real name into pattern. Links in it are resolved so that the path can
    // match the folder a child reports as its own.
    path_ = std::filesystem::canonical(pattern);
}

TemporaryFolder::~TemporaryFolder() {
    // Given an error code to fill, remove_all reports a failure there instead of throwing out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::filesystem::path& file) {
    // A file that cannot be opened gives an empty string, not an exception.
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

void writeFile(const std::filesystem::path& file, const std::string& contents) {
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << contents;
    if (!stream) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

void writeExecutable(const std::filesystem::path& file, const std::string& contents) {
    writeFile(file, contents);
    std::filesystem::permissions(file, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
}

std::string withDosLineEnds(const std::string& text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A line feed that already follows a CR is left alone, so converting a text twice gives
        // the same result as converting it once.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            result += '\r';
        }
        result += text[i];
    }
    return result;
}

} // namespace marlune::workbench
