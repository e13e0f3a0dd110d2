// Helpers for the hosted PC's tests: a temporary drive C:, the assembled test programs, and
// running a few instructions of machine code on a fresh Machine.
#pragma once

#include "pc/Machine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// comrun run as a child process in `folder` (drive C:, and the hand-off record's runtime
// folder): its exit code (or 128 + the signal that ended it), stdout, stderr and peak memory.
struct ChildRun {
    int exitCode = -1;
    std::string out;
    std::string error;
    long peakKiB = 0;     // the child's peak resident set size
    bool timedOut = false; // the hang guard had to stop it
};

// How runComrun treats the child. `inChild` runs in the child before comrun starts (limits,
// signal dispositions). A child that runs longer than `guardSeconds` is killed: a hang guard,
// not a timing assertion.
struct ChildOptions {
    std::string input;                // written to its stdin, which is then closed
    bool keepInputOpen = false;       // stdin stays an open pipe that never delivers
    bool closeOutput = false;         // its stdout is a pipe whose reader is gone
    int signalAfterMs = 0;            // sends `signal` after this long (0: never)
    int signal = SIGINT;
    std::filesystem::path signalOnceExists; // and not before this file exists (the program runs)
    std::function<void()> inChild;
    int guardSeconds = 60;
};

inline ChildRun runComrun(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                          const ChildOptions& options = {}) {
    ChildRun run;
    int in[2], out[2], error[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(error) != 0) {
        ADD_FAILURE() << "pipe failed";
        return run;
    }
    if (options.closeOutput) {
        ::close(out[0]);
        out[0] = -1;
    }
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(error[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], error[0], error[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(126);
        }
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        std::signal(SIGPIPE, SIG_DFL);
        if (options.inChild) {
            options.inChild();
        }
        std::vector<char*> argv;
        std::string program = COMRUN_PATH;
        argv.push_back(program.data());
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(error[1]);
    // SIGPIPE would end the test if the child closed its input early.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    while (written < options.input.size()) {
        ssize_t done = ::write(in[1], options.input.data() + written, options.input.size() - written);
        if (done <= 0) {
            break;
        }
        written += static_cast<std::size_t>(done);
    }
    if (!options.keepInputOpen) {
        ::close(in[1]);
    }
    std::signal(SIGPIPE, previous);
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(options.guardSeconds);
    bool signalled = options.signalAfterMs == 0;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {error[0], POLLIN, 0}};
    std::string* targets[2] = {&run.out, &run.error};
    int open = out[0] >= 0 ? 2 : 1;
    while (open > 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now > deadline) {
            run.timedOut = true;
            ::kill(child, SIGKILL);
            break;
        }
        if (!signalled && now - start >= std::chrono::milliseconds(options.signalAfterMs) &&
            (options.signalOnceExists.empty() || std::filesystem::exists(options.signalOnceExists))) {
            signalled = true;
            ::kill(child, options.signal);
        }
        if (::poll(fds, 2, 50) < 0 && errno != EINTR) {
            break;
        }
        for (int index = 0; index < 2; ++index) {
            if (fds[index].fd >= 0 && (fds[index].revents & (POLLIN | POLLHUP)) != 0) {
                char buffer[4096];
                ssize_t got = ::read(fds[index].fd, buffer, sizeof buffer);
                if (got <= 0) {
                    ::close(fds[index].fd);
                    fds[index].fd = -1;
                    --open;
                } else if (targets[index]->size() < (1u << 20)) {
                    targets[index]->append(buffer, static_cast<std::size_t>(got));
                }
            }
        }
    }
    for (pollfd& fd : fds) {
        if (fd.fd >= 0) {
            ::close(fd.fd);
        }
    }
    if (options.keepInputOpen) {
        ::close(in[1]);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    run.peakKiB = usage.ru_maxrss;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

} // namespace marlune::pc::test
