// A debugging session on a headless hosted PC: a folder with a source and the program compiled
// from it, a key script, and the screen read back from display memory when the keys are used up.
#pragma once

#include "compiler/Compiler.h"
#include "debugger/Debugger.h"
#include "pc/Machine.h"
#include "term/Keys.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace marlune::debugger::test {

// Joins source lines with CR LF, as the editor saves them (no Ctrl-Z).
inline std::string sourceLines(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

class DebugRun {
public:
    // Writes NAME (the source) and NAME.COM (compiled from it) into a new folder, drive C:.
    explicit DebugRun(const std::string& source, const std::string& name = "PROG.PAS")
        : folder_(makeFolder()), machine_(folder_), name_(name) {
        machine_.setPresentation(pc::Presentation::capture);
        machine_.setIdleWait(pc::IdleWait::none);
        writeFile(name, source);
        const compiler::CompileResult compiled = compiler::compileSource(source);
        if (compiled.exitCode != 0) {
            throw std::runtime_error("test program does not compile: " + compiled.standardError);
        }
        writeFile(name + ".COM", std::string(compiled.image.begin(), compiled.image.end()));
    }
    ~DebugRun() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    DebugRun(const DebugRun&) = delete;
    DebugRun& operator=(const DebugRun&) = delete;

    pc::Machine& machine() { return machine_; }
    const std::filesystem::path& folder() const { return folder_; }

    void writeFile(const std::string& name, const std::string& bytes) {
        std::ofstream file(folder_ / name, std::ios::binary | std::ios::trunc);
        file << bytes;
    }

    // --- The key script ---
    DebugRun& key(term::KeyWord key) {
        machine_.pushKey(key);
        return *this;
    }
    DebugRun& keys(std::initializer_list<term::KeyWord> keys) {
        for (term::KeyWord one : keys) {
            machine_.pushKey(one);
        }
        return *this;
    }
    // Each character as typed (space, letters, Enter as '\r').
    DebugRun& type(const std::string& text) {
        for (char character : text) {
            machine_.pushKey(term::characterKey(static_cast<std::uint8_t>(character)));
        }
        return *this;
    }
    DebugRun& down(int count) {
        for (int index = 0; index < count; ++index) {
            machine_.pushKey(term::key::down);
        }
        return *this;
    }

    // Runs the session started as "lantern TAIL" (the name by default).
    SessionResult run() { return run(name_); }
    SessionResult run(const std::string& tail) {
        DebuggerOptions options;
        options.watchDelay = std::chrono::milliseconds(0);
        options.runBudget = 200'000'000;
        result_ = runDebugger(machine_, tail, options);
        return result_;
    }

    // --- The screen as it was left ---
    term::Screen screen() const { return machine_.textScreen(); }
    std::string row(int row) const { return screen().rowText(row); }
    // The row of the source window that shows `text` (-1 when none does).
    int rowShowing(const std::string& text) const {
        const term::Screen shown = screen();
        for (int row = 0; row < 17; ++row) {
            if (shown.rowText(row).find(text) != std::string::npos) {
                return row;
            }
        }
        return -1;
    }
    // The text between "<<" and ">>" on the row that shows `text`.
    std::string valuesOn(const std::string& text) const {
        const int row = rowShowing(text);
        if (row < 0) {
            return "(line not shown)";
        }
        const std::string line = screen().rowText(row);
        const std::size_t open = line.find("<<");
        const std::size_t close = line.rfind(">>");
        if (open == std::string::npos || close == std::string::npos || close < open) {
            return "(no values)";
        }
        return line.substr(open + 2, close - open - 2);
    }
    // The marks in columns 0 to 2 of the row that shows `text`.
    std::string marksOn(const std::string& text) const {
        const int row = rowShowing(text);
        return row < 0 ? "(line not shown)" : screen().rowText(row).substr(0, 3);
    }
    std::uint8_t attributeAt(int row, int column) const { return screen().at(row, column).attribute; }
    // The line highlighted as the current statement (the row whose text has attribute 70h).
    int highlightedRow() const {
        for (int row = 0; row < 17; ++row) {
            if (attributeAt(row, 4) == 0x70) {
                return row;
            }
        }
        return -1;
    }

private:
    static std::filesystem::path makeFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lantern-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        return pattern;
    }

    std::filesystem::path folder_;
    pc::Machine machine_;
    std::string name_;
    SessionResult result_;
};

} // namespace marlune::debugger::test
