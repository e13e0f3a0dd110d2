// Fuzz target: the editor on an arbitrary start file, an arbitrary capacity and an arbitrary
// script of editing keys. Nothing may crash, read or write out of bounds, or leave the text
// buffer inconsistent.
#include "editor/Editor.h"
#include "term/HeadlessConsole.h"
#include "term/Keys.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace key = marlune::term::key;

// The keys a script is made of: every command key, and characters that matter to the editor.
const marlune::term::KeyWord keyTable[] = {
    key::escape, key::up, key::down, key::left, key::right, key::pageUp, key::pageDown, key::home, key::end,
    key::ctrlPageUp, key::ctrlPageDown, key::ctrlLeft, key::ctrlRight, key::enter, key::ctrlEnter,
    key::backspace, key::ctrlBackspace, key::del, key::tab, key::shiftTab, key::insert, key::f1, key::f2,
    key::shiftF2, key::f3, key::f4, key::f5, key::f6, key::f7, key::f8, key::f9, key::f10, key::ctrlF2,
    key::ctrlF3, key::ctrlF4, marlune::term::ctrlKey('C'), marlune::term::characterKey('a'),
    marlune::term::characterKey('Z'), marlune::term::characterKey(' '), marlune::term::characterKey('{'),
    marlune::term::characterKey('}'), marlune::term::characterKey('\''), marlune::term::characterKey('"'),
    marlune::term::characterKey('1'), marlune::term::characterKey('y'), marlune::term::characterKey('n'),
    marlune::term::characterKey('s'), marlune::term::characterKey('b'), marlune::term::characterKey('p'),
    marlune::term::characterKey('q'),
};

std::filesystem::path workFolder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path path = std::filesystem::temp_directory_path() / ("quill-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path / "run");
        ::setenv("XDG_RUNTIME_DIR", (path / "run").c_str(), 1);
        std::filesystem::current_path(path);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::current_path("/", ignored);
            std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("quill-fuzz-" + std::to_string(::getpid())), ignored);
        });
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::filesystem::path folder = workFolder();
    if (size < 4) return 0;
    // Header: capacity choice, flags, file length.
    int capacity = data[0] < 128 ? marlune::editor::fullCapacity : 40 + data[0] * 8;
    bool errorMode = (data[1] & 1) != 0;
    std::size_t fileLength = std::min<std::size_t>(static_cast<std::size_t>(data[2]) * 8 + data[3], size - 4);
    std::string file(reinterpret_cast<const char*>(data + 4), fileLength);
    {
        std::ofstream out("F.PAS", std::ios::binary | std::ios::trunc);
        out << file;
    }
    marlune::HandoffBlock block;
    block.setSignature();
    block.setLine(static_cast<std::uint16_t>(data[1] >> 1));
    block.setColumn(data[3]);
    block.setErrorNumber(static_cast<std::uint8_t>(data[2] % 100));
    block.setNoticeFlag(1);
    std::string error;
    marlune::HandoffStore().store(block, error);

    marlune::term::HeadlessConsole console;
    for (std::size_t index = 4 + fileLength; index < size; ++index)
        console.pushKey(keyTable[data[index] % (sizeof keyTable / sizeof keyTable[0])]);
    marlune::editor::DosServices dos;
    marlune::editor::Editor editor(console, dos, marlune::editor::EditorOptions{});
    editor.setCapacity(capacity);
    editor.run(marlune::editor::CommandLine{"F.PAS", errorMode, errorMode ? 'E' : '\0'});

    // The buffer must still be whole: line lengths add up to the text, which ends in its mark
    // and stays within the capacity and the load's overhang (behind which the line being edited
    // lives).
    std::string text = editor.text();
    if (editor.lineCount() > 0) {
        int sum = 1;
        for (int line = 1; line <= editor.lineCount(); ++line) sum += editor.lineEntry(line);
        const char* broken = nullptr;
        if (text.empty() || text.back() != '\x1A') broken = "the text does not end in its end mark";
        else if (editor.lineCount() < 3000 && sum != static_cast<int>(text.size())) broken = "the line table does not add up";
        else if (static_cast<int>(text.size()) > capacity + marlune::editor::loadOverhang - 1) broken = "the text outgrew the capacity";
        if (broken != nullptr) {
            std::fprintf(stderr, "fuzz_editor: %s (text %zu bytes, lines %d, table %d, capacity %d)\n", broken,
                         text.size(), editor.lineCount(), sum, capacity);
            std::ofstream("/tmp/quill-fuzz-failure", std::ios::binary)
                .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
            std::abort();
        }
    }
    for (const auto& item : std::filesystem::directory_iterator(folder))
        if (item.is_regular_file()) std::filesystem::remove(item.path());
    return 0;
}
