// Helpers for the hosted PC's tests: a temporary drive C:, the assembled test programs, and
// running a few instructions of machine code on a fresh Machine.
#pragma once

#include "pc/Machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace marlune::pc::test {

// A fresh folder under the system's temporary folder, removed at the end.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pc-test-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        char* made = ::mkdtemp(buffer.data());
        if (made == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        path_ = made;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

    void write(const std::string& name, const std::string& content) const {
        std::filesystem::create_directories((path_ / name).parent_path());
        std::ofstream(path_ / name, std::ios::binary) << content;
    }
    std::string read(const std::string& name) const {
        std::ifstream file(path_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path path_;
};

inline std::vector<std::uint8_t> testProgram(const std::string& name) {
    std::ifstream file(std::string(PC_TEST_PROGRAMS) + "/" + name + ".com", std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (bytes.empty()) {
        ADD_FAILURE() << "test program " << name << " is missing";
    }
    return bytes;
}

// Registers going in and coming out of a snippet of code.
struct Registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
    bool carry = false;
    bool zero = false;
};

// Runs `code` (followed by INT 20h) as a .COM program with the given registers at its start and
// returns the registers at its end.
// `prepare` runs after the load (to place data in the program's segment).
inline Registers runSnippet(Machine& machine, std::vector<std::uint8_t> code, const Registers& in,
                            const std::function<void(Machine&)>& prepare = {}) {
    code.push_back(0xCD);
    code.push_back(0x20);
    EXPECT_EQ(machine.loadCom(code), "");
    if (prepare) {
        prepare(machine);
    }
    Cpu& cpu = machine.cpu();
    cpu.setAx(in.ax);
    cpu.setBx(in.bx);
    cpu.setCx(in.cx);
    cpu.setDx(in.dx);
    cpu.setSi(in.si);
    cpu.setDi(in.di);
    RunResult result = machine.run(1000000);
    EXPECT_EQ(result.outcome, RunOutcome::exited) << result.message;
    Registers out;
    out.ax = cpu.ax();
    out.bx = cpu.bx();
    out.cx = cpu.cx();
    out.dx = cpu.dx();
    out.si = cpu.si();
    out.di = cpu.di();
    out.carry = cpu.flag(flag::carry);
    out.zero = cpu.flag(flag::zero);
    return out;
}

// Puts a zero-terminated string into the program's segment at `offset` (for DS:DX names).
inline void putString(Machine& machine, std::uint16_t offset, const std::string& text) {
    for (std::size_t index = 0; index <= text.size(); ++index) {
        machine.memory().writeByte(Memory::linear(pspSegment, static_cast<std::uint16_t>(offset + index)),
                                   index < text.size() ? static_cast<std::uint8_t>(text[index]) : 0);
    }
}

} // namespace marlune::pc::test
