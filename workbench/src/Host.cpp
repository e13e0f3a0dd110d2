// Child processes, stop signals and the user's terminal settings.
#include "Host.h"

#include "common/VisibleText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace marlune::workbench {

namespace {

// What the signal handler leaves for the workbench: the signal that asks it to end, and whether
// a step is running (then Ctrl-C and Ctrl-\ typed at the terminal are the step's business).
volatile std::sig_atomic_t stopSignal = 0;
volatile std::sig_atomic_t stepRunning = 0;

constexpr int handledSignals[4] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

extern "C" void onStopSignal(int signalNumber, siginfo_t* info, void*) {
    const bool fromTerminal = info != nullptr && info->si_code > 0;
    if (fromTerminal && stepRunning != 0 && (signalNumber == SIGINT || signalNumber == SIGQUIT))
        return;
    stopSignal = signalNumber;
}

void writeAll(int fd, std::string_view text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t put = ::write(fd, text.data() + written, text.size() - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        written += static_cast<std::size_t>(put);
    }
}

int terminalFd() {
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO})
        if (::isatty(fd))
            return fd;
    return -1;
}

// In the child: the streams in place, the folder entered, the program started; a failure to do
// so is told on standard error and ends the child with 127.
[[noreturn]] void startChild(const std::vector<std::string>& arguments,
                             const std::filesystem::path& folder, const StepStreams& streams) {
    const int wanted[3] = {streams.input, streams.output, streams.error};
    for (int target = 0; target < 3; ++target) {
        if (wanted[target] >= 0 && wanted[target] != target && ::dup2(wanted[target], target) < 0)
            _exit(127);
    }
    if (::chdir(folder.c_str()) != 0) {
        const std::string message = "marlune: cannot enter " + visibleText(folder.string()) + ": " +
                                    std::strerror(errno) + "\n";
        writeAll(STDERR_FILENO, message);
        _exit(127);
    }
    std::vector<char*> pointers;
    for (const std::string& argument : arguments)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    ::execv(pointers[0], pointers.data());
    const std::string message =
        "marlune: cannot start " + visibleText(arguments[0]) + ": " + std::strerror(errno) + "\n";
    writeAll(STDERR_FILENO, message);
    _exit(127);
}

} // namespace

FileStamp fileStamp(const std::filesystem::path& file) {
    struct stat info {};
    FileStamp stamp;
    if (::stat(file.c_str(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    stamp.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    stamp.changedSeconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
    stamp.changedNanoseconds = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
    return stamp;
}

StopSignals::StopSignals() {
    struct sigaction action {};
    action.sa_sigaction = onStopSignal;
    action.sa_flags = SA_SIGINFO; // no SA_RESTART: a wait or a read returns to look at the signal
    sigemptyset(&action.sa_mask);
    for (std::size_t index = 0; index < 4; ++index)
        sigaction(handledSignals[index], &action, &saved_[index]);
}

StopSignals::~StopSignals() {
    for (std::size_t index = 0; index < 4; ++index)
        sigaction(handledSignals[index], &saved_[index], nullptr);
}

int StopSignals::pending() const {
    return stopSignal;
}

StepEnd StopSignals::wait(int processId) {
    StepEnd end;
    end.processId = processId;
    bool passedOn = false;
    int status = 0;
    while (::waitpid(processId, &status, 0) < 0) {
        if (errno != EINTR) {
            end.status = 127;
            end.started = false;
            stepRunning = 0;
            return end;
        }
        if (stopSignal != 0 && !passedOn) {
            ::kill(processId, stopSignal);
            passedOn = true;
        }
    }
    stepRunning = 0;
    if (WIFSIGNALED(status)) {
        end.died = true;
        end.status = 128 + WTERMSIG(status);
    } else {
        end.status = WEXITSTATUS(status);
    }
    return end;
}

StepEnd runStep(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                const StepStreams& streams, StopSignals& signals, char* lastErrorByte) {
    int errorPipe[2] = {-1, -1};
    StepStreams given = streams;
    if (lastErrorByte != nullptr) {
        if (::pipe2(errorPipe, O_CLOEXEC) != 0)
            lastErrorByte = nullptr;
        else
            given.error = errorPipe[1];
    }
    stepRunning = 1;
    const pid_t child = ::fork();
    if (child < 0) {
        stepRunning = 0;
        if (lastErrorByte != nullptr) {
            ::close(errorPipe[0]);
            ::close(errorPipe[1]);
        }
        std::fprintf(stderr, "marlune: cannot start %s: %s\n", visibleText(arguments[0]).c_str(),
                     std::strerror(errno));
        return StepEnd{127, false, 0, false};
    }
    if (child == 0)
        startChild(arguments, folder, given);
    if (lastErrorByte != nullptr) {
        ::close(errorPipe[1]);
        char buffer[4096];
        bool passedOn = false;
        for (;;) {
            const ssize_t got = ::read(errorPipe[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                if (stopSignal != 0 && !passedOn) {
                    ::kill(child, stopSignal);
                    passedOn = true;
                }
                continue;
            }
            if (got <= 0)
                break;
            writeAll(STDERR_FILENO, std::string_view(buffer, static_cast<std::size_t>(got)));
            *lastErrorByte = buffer[got - 1];
        }
        ::close(errorPipe[0]);
    }
    return signals.wait(child);
}

TerminalKeeper::TerminalKeeper() : fd_(terminalFd()) {
    termios settings{};
    if (fd_ >= 0 && ::tcgetattr(fd_, &settings) == 0)
        saved_ = settings;
}

TerminalKeeper::~TerminalKeeper() {
    if (saved_)
        ::tcsetattr(fd_, TCSANOW, &*saved_);
}

void TerminalKeeper::afterStep(const StepEnd& end) {
    if (!saved_)
        return;
    if (!end.died) {
        // A step that ended by itself put its terminal back; what it changed on purpose stays.
        ::tcsetattr(fd_, TCSANOW, &*saved_);
        return;
    }
    restore();
}

void TerminalKeeper::restore() {
    if (!saved_)
        return;
    // What the terminal layer's full screen turns on, turned off (the extended key reports,
    // attributes, the cursor's shape, no line wrap, the hidden cursor), mouse reports and
    // bracketed paste off, normal cursor keys, and back from the alternate screen; then the
    // settings, with typed-ahead input and unread terminal replies discarded.
    // Leaving the alternate screen also puts the cursor back where the last full screen began,
    // even when the step never took one (a text program): that place may lie above the step's
    // output, so the cursor goes to the bottom row and a line end brings a fresh row below
    // everything on the screen.
    writeAll(fd_, "\x1b[<u\x1b[>4m\x1b[0m\x1b[0 q\x1b[?7h\x1b[?25h\x1b[?1000l\x1b[?1002l"
                  "\x1b[?1003l\x1b[?1006l\x1b[?2004l\x1b[?1l\x1b>\x1b[?1049l\x1b[999;1H\r\n");
    ::tcsetattr(fd_, TCSAFLUSH, &*saved_);
}

std::optional<std::string> readAnswer(const StopSignals& signals) {
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) {
            if (signals.pending() != 0)
                return std::nullopt;
            continue;
        }
        if (got <= 0)
            return line.empty() ? std::nullopt : std::optional<std::string>(line);
        if (c == '\n')
            return line;
        if (line.size() < 4096)
            line += c;
    }
}

bool errorIsTerminal() {
    return ::isatty(STDERR_FILENO) != 0;
}

int terminalWidth(int fd) {
    winsize size{};
    if (::isatty(fd) == 0 || ::ioctl(fd, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

} // namespace marlune::workbench
