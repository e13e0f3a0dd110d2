// A real terminal for the workbench tests: a tmux server of its own (socket and configuration in
// the test's folder) running one command in a window of 80 x 25, with keys sent to it and its
// screen read back; and the small helpers such tests need.
#pragma once

#include "Process.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace marlune::workbench {

// `text` as one word for the shell, in single quotes.
std::string quoted(const std::string& text);

// tmux runs its command in a pseudo-terminal; a machine that cannot open one cannot run it.
bool pseudoTerminalAvailable();

// Waits until the shell has written the file whole: it exists before its line is in it.
void waitForFile(const std::filesystem::path& file);

class TmuxSession {
public:
    TmuxSession(const std::filesystem::path& tmux, const std::filesystem::path& folder, const std::string& command);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Named keys (Enter, F1, Up, End, IC, C-c ...).
    void press(const std::vector<std::string>& keys);
    // Characters as the terminal sends them, byte by byte (so that tmux reads nothing in them).
    void type(const std::string& text);

    std::vector<std::string> screen();
    // A tmux format of the pane (#{alternate_on}, #{cursor_flag} ...).
    std::string format(const std::string& text);
    // Waits until the format gives `expected`; returns whether it did.
    bool waitForFormat(const std::string& text, const std::string& expected);
    std::pair<int, int> cursor();

    // Waits until `accept` holds for the screen, and returns the screen. A limit keeps a broken
    // program from hanging the test; it is not a measure of speed.
    template <typename Accept>
    std::vector<std::string> waitUntil(const std::string& what, Accept accept) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::vector<std::string> rows;
        while (std::chrono::steady_clock::now() < deadline) {
            rows = screen();
            if (accept(rows)) {
                return rows;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        reportTimeout(what, rows);
        return rows;
    }
    // Waits until a row holds `text`.
    std::vector<std::string> waitFor(const std::string& text);
    // Waits until row `row` starts with `start`.
    std::vector<std::string> waitForRow(int row, const std::string& start);

    static bool rowStartingWith(const std::vector<std::string>& rows, const std::string& text);
    static std::string joined(const std::vector<std::string>& rows);

private:
    ProcessResult tmux(const std::vector<std::string>& arguments);
    static void reportTimeout(const std::string& what, const std::vector<std::string>& rows);

    std::filesystem::path program_;
    std::filesystem::path folder_;
};

} // namespace marlune::workbench
