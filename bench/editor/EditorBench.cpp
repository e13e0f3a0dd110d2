// What typing and loading cost in the editor: the bytes the terminal receives for one character
// typed in the middle of a line, and the time to load, index and tab-expand a file at the size
// limit.
#include "editor/Editor.h"
#include "term/HeadlessConsole.h"
#include "term/Keys.h"
#include "term/Render.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using marlune::editor::DosServices;
using marlune::editor::Editor;
using marlune::editor::EditorOptions;

// A headless console that also renders every screen as the real terminal would, and keeps the
// number of bytes each frame took.
class MeasuringConsole : public marlune::term::HeadlessConsole {
public:
    void present(const marlune::term::Screen& screen) override {
        std::string bytes;
        renderer_.render(screen, bytes);
        frameBytes.push_back(bytes.size());
        HeadlessConsole::present(screen);
    }
    std::vector<std::size_t> frameBytes;

private:
    marlune::term::Renderer renderer_;
};

// A source of `lines` lines of Pascal-looking text, each 60 characters or so.
std::string sourceText(int lines, bool withTabs) {
    std::string text;
    for (int line = 0; line < lines; ++line) {
        text += withTabs ? "\t\t" : "                ";
        text += "x" + std::to_string(line) + " := x" + std::to_string(line) + " + 1; { counting the loop }\r\n";
    }
    return text;
}

std::filesystem::path scratchFolder() {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("quill-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "run");
    ::setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
    marlune::HandoffBlock block;
    block.setNoticeFlag(1);
    std::string error;
    marlune::HandoffStore().store(block, error);
    return folder;
}

void typingOneCharacter(benchmark::State& state) {
    std::filesystem::path folder = scratchFolder();
    std::filesystem::path file = folder / "TYPE.PAS";
    {
        std::ofstream out(file, std::ios::binary);
        out << sourceText(200, false);
    }
    std::size_t typed = 0;
    std::size_t fullScreen = 0;
    for (auto _ : state) {
        MeasuringConsole console;
        // Down to row 10, to column 30 of its 40-odd characters, then one character.
        for (int index = 0; index < 10; ++index) console.pushKey(marlune::term::key::down);
        for (int index = 0; index < 30; ++index) console.pushKey(marlune::term::key::right);
        console.pushKey(marlune::term::characterKey('q'));
        DosServices dos;
        Editor editor(console, dos, EditorOptions{});
        editor.run(marlune::editor::CommandLine{file.string(), false, 0});
        typed = console.frameBytes.back();
        fullScreen = console.frameBytes.front();
        std::filesystem::remove(file.string() + ".recover");
    }
    state.counters["bytesForTypedCharacter"] = static_cast<double>(typed);
    state.counters["bytesForFirstFullScreen"] = static_cast<double>(fullScreen);
    std::filesystem::remove_all(folder);
}
BENCHMARK(typingOneCharacter)->Unit(benchmark::kMillisecond)->Iterations(5);

// The text of a file that, once its tabs are expanded, comes close to the capacity.
std::string fileAtTheLimit() {
    std::string text;
    int line = 0;
    for (;;) {
        std::string next = "\t\tx" + std::to_string(line) + " := x" + std::to_string(line) + " + 1; { count }\r\n";
        // Each line grows by 14 bytes when its two tabs become 16 blanks.
        if (static_cast<int>(text.size() + next.size()) + (line + 1) * 14 + 4 >= marlune::editor::fullCapacity) break;
        text += next;
        ++line;
    }
    return text;
}

void indexAndExpandAtTheLimit(benchmark::State& state) {
    const std::string file = fileAtTheLimit() + "\x1A";
    marlune::term::HeadlessConsole console;
    DosServices dos;
    Editor editor(console, dos, EditorOptions{});
    for (auto _ : state) {
        editor.setText(file);
        bool fits = editor.buildLineTable() && editor.expandTabs() == 0;
        benchmark::DoNotOptimize(fits);
        if (!fits) state.SkipWithError("the file did not fit");
    }
    state.counters["fileBytes"] = static_cast<double>(file.size());
    state.counters["expandedBytes"] = static_cast<double>(editor.textLength());
    state.counters["lines"] = static_cast<double>(editor.lineCount());
}
BENCHMARK(indexAndExpandAtTheLimit)->Unit(benchmark::kMicrosecond);

// The whole start-up on that file: reading it from disk, indexing, expanding, the first screen.
void startUpAtTheLimit(benchmark::State& state) {
    std::filesystem::path folder = scratchFolder();
    std::filesystem::path file = folder / "LIMIT.PAS";
    {
        std::ofstream out(file, std::ios::binary);
        out << fileAtTheLimit();
    }
    for (auto _ : state) {
        marlune::term::HeadlessConsole console;
        DosServices dos;
        Editor editor(console, dos, EditorOptions{});
        marlune::editor::EditorOutcome outcome = editor.run(marlune::editor::CommandLine{file.string(), false, 0});
        benchmark::DoNotOptimize(outcome);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(startUpAtTheLimit)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
