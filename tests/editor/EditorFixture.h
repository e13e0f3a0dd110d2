// Test support for the editor: a private folder per test (current directory and hand-off
// record), a headless console with a key script, and the editor run on a start file.
#pragma once

#include "common/Handoff.h"
#include "editor/Editor.h"
#include "term/HeadlessConsole.h"
#include "term/KeyDecoder.h"
#include "term/Keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <sys/mount.h>
#include <string>
#include <vector>

namespace marlune::editor::testing {

namespace key = term::key;
using term::KeyWord;

// A key script: text is typed character by character, key words are pressed as they are, and
// `paste` sends text as the terminal sends a paste (between the bracketed paste markers).
class Keys {
public:
    Keys() = default;
    Keys(std::initializer_list<Keys> parts) {
        for (const Keys& part : parts) words.insert(words.end(), part.words.begin(), part.words.end());
    }
    Keys(const char* text) {
        for (const char* c = text; *c != 0; ++c) words.push_back({term::characterKey(static_cast<std::uint8_t>(*c)), false});
    }
    Keys(KeyWord word) { words.push_back({word, false}); }
    static Keys repeat(KeyWord word, int times) {
        Keys keys;
        keys.words.assign(static_cast<std::size_t>(times), term::DecodedKey{word, false});
        return keys;
    }
    // Terminal bytes, decoded as a terminal's input is (the markers included).
    static Keys terminal(const std::string& bytes) {
        term::KeyDecoder decoder;
        decoder.feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        decoder.expire();
        Keys keys;
        while (const auto key = decoder.nextDecoded()) keys.words.push_back(*key);
        return keys;
    }
    static Keys paste(const std::string& text) { return terminal("\x1b[200~" + text + "\x1b[201~"); }
    std::vector<term::DecodedKey> words;
};

inline const KeyWord enter = key::enter;
inline const KeyWord escape = key::escape;

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        folder_ = std::filesystem::temp_directory_path() /
                  ("quill-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "run");
        ::setenv("XDG_RUNTIME_DIR", (folder_ / "run").c_str(), 1);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
        // The banner's key has been pressed before, unless a test says otherwise.
        HandoffBlock block;
        block.setNoticeFlag(1);
        storeHandoff(block);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    static void writeFile(const std::filesystem::path& name, const std::string& bytes) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static std::string readFile(const std::filesystem::path& name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    static void storeHandoff(const HandoffBlock& block) {
        std::string error;
        ASSERT_TRUE(HandoffStore().store(block, error)) << error;
    }
    static HandoffBlock errorRecord(int line, int column, int error) {
        HandoffBlock block;
        block.setSignature();
        block.setLine(static_cast<std::uint16_t>(line));
        block.setColumn(static_cast<std::uint16_t>(column));
        block.setErrorNumber(static_cast<std::uint8_t>(error));
        block.setNoticeFlag(1);
        return block;
    }

    // Runs the editor on `tail` with the keys; the editor stays for inspection.
    EditorOutcome run(const std::string& tail, const Keys& keys = {}) { return start(keys, [&] { return editor_->run(tail); }); }
    // The same with a host command line (a name that may hold "/").
    EditorOutcome runFile(const std::string& name, const Keys& keys = {}) {
        return start(keys, [&] { return editor_->run(CommandLine{name, false, 0}); });
    }

    template <typename Starter>
    EditorOutcome start(const Keys& keys, Starter starter) {
        console_ = std::make_unique<term::HeadlessConsole>();
        for (const term::DecodedKey& word : keys.words) console_->pushKey(word);
        EditorOptions options;
        options.errorTexts = errorTexts_;
        editor_ = std::make_unique<Editor>(*console_, *dos_, std::move(options));
        if (capacity_ != 0) editor_->setCapacity(capacity_);
        return starter();
    }

    // The characters of a screen row, trailing blanks removed.
    std::string row(int number) const {
        std::string text = editor_->screen().rowText(number);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    std::uint8_t attribute(int rowNumber, int column) const { return editor_->screen().at(rowNumber, column).attribute; }
    std::uint8_t character(int rowNumber, int column) const { return editor_->screen().at(rowNumber, column).character; }
    std::string message() const {
        std::string text = editor_->screen().rowText(promptRow).substr(22, 16);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }

    std::filesystem::path folder_;
    std::filesystem::path previous_;
    std::unique_ptr<DosServices> dos_ = std::make_unique<DosServices>();
    std::unique_ptr<term::HeadlessConsole> console_;
    std::unique_ptr<Editor> editor_;
    std::vector<std::filesystem::path> errorTexts_;
    int capacity_ = 0;
};

// A small file system of our own for a test: a tmpfs mount needs root; without it `mounted`
// is false and the test decides what to do. Unmounted when the test ends, however it ends.
class MountedFolder {
public:
    MountedFolder(const std::filesystem::path& where, const char* options) : where_(where) {
        std::filesystem::create_directories(where);
        mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options) == 0;
    }
    ~MountedFolder() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    MountedFolder(const MountedFolder&) = delete;
    MountedFolder& operator=(const MountedFolder&) = delete;
    bool mounted() const { return mounted_; }
    bool remountReadOnly() { return ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

private:
    std::filesystem::path where_;
    bool mounted_ = false;
};

// Keys that save and leave with exit code 1 (F1, R).
inline Keys saveAndRun() { return Keys{key::f1, "R"}; }

} // namespace marlune::editor::testing
