// The tmux session of the workbench tests (see Tmux.h).
#include "Tmux.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

namespace marlune::workbench {

namespace fs = std::filesystem;

// A single quote cannot be escaped inside single quotes, so each one closes the word, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'. Empty text gives '', which the shell
// still takes as one word.
std::string quoted(const std::string& text) {
    std::string result = "'";
    for (const char c : text) {
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return result + "'";
}

// Opening the master is not enough: the other end must open too, and it can do so only after
// grantpt and unlockpt.
bool pseudoTerminalAvailable() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        return false;
    }
    bool available = false;
    if (grantpt(master) == 0 && unlockpt(master) == 0) {
        if (const char* name = ptsname(master)) {
            const int slave = open(name, O_RDWR | O_NOCTTY);
            available = slave >= 0;
            if (slave >= 0) {
                close(slave);
            }
        }
    }
    close(master);
    return available;
}

// A final newline is the sign that the file is whole. After 30 seconds this returns without
// reporting anything, so a caller learns of a missing or unfinished file only by reading it.
void waitForFile(const fs::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(file)) {
            const std::string contents = readFile(file);
            if (!contents.empty() && contents.back() == '\n') {
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The configuration must be written before the first tmux call, because the server reads it when
// it starts. If the start fails the constructor throws, and the destructor does not run.
TmuxSession::TmuxSession(const fs::path& tmux, const fs::path& folder, const std::string& command)
    : program_(tmux), folder_(folder) {
    // The pane stays when its command has ended, so that its last words can be read.
    writeFile(folder_ / "tmux.conf", "set -g remain-on-exit on\n");
    const ProcessResult started = this->tmux({"new-session", "-d", "-s", "cycle", "-x", "80", "-y", "25", command});
    if (started.exitCode != 0) {
        throw std::runtime_error("tmux did not start: " + started.errors);
    }
}

TmuxSession::~TmuxSession() { tmux({"kill-server"}); }

// The result is dropped, so a failed send shows up only when a later wait times out.
void TmuxSession::press(const std::vector<std::string>& keys) {
    std::vector<std::string> arguments{"send-keys", "-t", "cycle"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    tmux(arguments);
}

// With -H each argument is one byte in hexadecimal: "A" is sent as 41. The bytes are taken as
// unsigned because a negative char would index outside the digits.
void TmuxSession::type(const std::string& text) {
    std::vector<std::string> arguments{"send-keys", "-t", "cycle", "-H"};
    for (const unsigned char c : text) {
        static const char digits[] = "0123456789abcdef";
        arguments.push_back({digits[c >> 4], digits[c & 15]});
    }
    tmux(arguments);
}

// Padding to the window's 25 rows lets callers index rows 0 to 24 even when tmux gave fewer or
// failed.
std::vector<std::string> TmuxSession::screen() {
    std::vector<std::string> rows;
    std::istringstream lines(tmux({"capture-pane", "-p", "-t", "cycle"}).output);
    for (std::string line; std::getline(lines, line);) {
        rows.push_back(line);
    }
    rows.resize(25);
    return rows;
}

std::string TmuxSession::format(const std::string& text) {
    std::string answer = tmux({"display-message", "-p", "-t", "cycle", text}).output;
    while (!answer.empty() && answer.back() == '\n') {
        answer.pop_back();
    }
    return answer;
}

// A timeout is recorded as a non-fatal failure with the screen attached, so the test goes on
// unless the caller checks the result.
bool TmuxSession::waitForFormat(const std::string& text, const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (format(text) == expected) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << text << " never became " << expected << ":\n" << joined(screen());
    return false;
}

// Column and row count from 0. An empty answer leaves both at -1, which is no real position.
std::pair<int, int> TmuxSession::cursor() {
    std::istringstream answer(format("#{cursor_x} #{cursor_y}"));
    std::pair<int, int> position{-1, -1};
    answer >> position.first >> position.second;
    return position;
}

// The text must lie within one row; text that wraps onto the next is not found.
std::vector<std::string> TmuxSession::waitFor(const std::string& text) {
    return waitUntil("\"" + text + "\"", [&text](const std::vector<std::string>& rows) {
        for (const auto& row : rows) {
            if (row.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    });
}

std::vector<std::string> TmuxSession::waitForRow(int row, const std::string& start) {
    return waitUntil("\"" + start + "\" at the start of row " + std::to_string(row),
                     [&](const std::vector<std::string>& rows) {
                         // rfind from position 0 tries only the row's start. The row number is not
                         // checked and must be 0 to 24.
                         return rows[static_cast<std::size_t>(row)].rfind(start, 0) == 0;
                     });
}

bool TmuxSession::rowStartingWith(const std::vector<std::string>& rows, const std::string& text) {
    for (const auto& row : rows) {
        if (row.rfind(text, 0) == 0) {
            return true;
        }
    }
    return false;
}

std::string TmuxSession::joined(const std::vector<std::string>& rows) {
    std::string text;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // One-digit numbers get a leading blank so that the bars line up: " 9|" above "10|".
        text += (row < 10 ? " " : "") + std::to_string(row) + "|" + rows[row] + "\n";
    }
    return text;
}

// Every call names the same socket in the test's folder, which keeps it away from the user's own
// tmux server. TMUX is removed because it would point to the surrounding session when the tests
// themselves run inside tmux.
ProcessResult TmuxSession::tmux(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{program_.string(), "-S", (folder_ / "socket").string(), "-f",
                                     (folder_ / "tmux.conf").string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.environment = {{"TERM", "xterm-256color"}};
    options.removedEnvironment = {"TMUX"};
    options.timeLimit = std::chrono::seconds(20);
    return runProcess(command, options);
}

// Kept out of the waitUntil template so that Tmux.h needs no gtest. The failure is non-fatal:
// waitUntil still returns the last screen it read.
void TmuxSession::reportTimeout(const std::string& what, const std::vector<std::string>& rows) {
    ADD_FAILURE() << "the screen never showed " << what << ":\n" << joined(rows);
}

} // namespace marlune::workbench
