// quill for real: the executable in a pseudo-terminal of 80x25 whose output is interpreted by a
// terminal emulator library; keys are sent as a terminal sends them.
#include "common/Handoff.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Forks the program onto the slave side of a pseudo-terminal and keeps the master side. Output
// moves only when pump runs, which happens inside waitFor, send and exitCode; row and contains
// show the emulated screen as of the last pump. The emulator holds a pointer to this object for
// its callback, so the object must stay at its address: do not copy or move it.
class PseudoTerminal {
public:
    // `fileSizeLimit`: the largest file the program may write (as `ulimit -f` sets it), in bytes.
    PseudoTerminal(const std::filesystem::path& folder, std::vector<std::string> arguments, int columns = 80, int rows = 25,
                   rlim_t fileSizeLimit = RLIM_INFINITY)
        : rows_(rows), columns_(columns) {
        terminal_ = vterm_new(rows, columns);
        vterm_set_utf8(terminal_, 1);
        screen_ = vterm_obtain_screen(terminal_);
        vterm_screen_reset(screen_, 1);
        // The emulator's answers to queries from the program, such as a request for the cursor
        // position, go back through this callback as if they had been typed.
        vterm_output_set_callback(terminal_, &PseudoTerminal::answer, this);
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        // The size is passed to forkpty so that the program finds it set from its first moment;
        // set afterwards, it could arrive after the program has already looked.
        child_ = ::forkpty(&master_, nullptr, nullptr, &size);
        // The child leaves with _exit, not exit, so that the test process's exit handlers and
        // buffered output are not run a second time. The codes 120, 122 and 121 stand for a failed
        // chdir, setrlimit and execv, and reach the test through exitCode.
        if (child_ == 0) {
            if (::chdir(folder.c_str()) != 0) ::_exit(120);
            if (fileSizeLimit != RLIM_INFINITY) {
                // The soft and the hard limit are both set, and they survive execv, so the program
                // starts under the limit while the test process stays without one.
                rlimit limit{fileSizeLimit, fileSizeLimit};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(122);
            }
            ::setenv("TERM", "xterm", 1);
            ::setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
            // The pointers refer to the strings in `arguments`, the constructor's own copy, which
            // stays in place until execv. The closing null pointer is how execv finds the end.
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>("quill"));
            for (std::string& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(QUILL_PATH, argv.data());
            ::_exit(121);
        }
    }
    ~PseudoTerminal() {
        // A child that exitCode has already reaped must not be signalled, since its number may
        // belong to another process by then. The test for a positive number matters too: after a
        // failed fork child_ is -1, and kill(-1) would reach every process the user may signal.
        if (child_ > 0 && !exited_) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
        vterm_free(terminal_);
    }

    // Feeds the program's output to the emulator for a while, or until `text` shows.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        // A steady clock is used so that a change of the system time cannot shorten or stretch the
        // wait.
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // Looked at before pumping, so text that is already on the screen returns at once. An
            // empty text never matches, which turns the call into a plain wait that ends in false.
            if (!text.empty() && contains(text)) return true;
            if (!pump(50)) break;
        }
        // One more look, for text that came with the last read before the time ran out or the
        // terminal closed.
        return !text.empty() && contains(text);
    }
    void send(const std::string& bytes) {
        if (::write(master_, bytes.data(), bytes.size()) < 0) ADD_FAILURE() << "cannot write to the terminal";
        // Gives the program 150 ms to react and feeds its output to the emulator, so the next step
        // meets an updated screen. It is no guarantee: where a test depends on a result, it calls
        // waitFor with the text.
        waitFor("", std::chrono::milliseconds(150));
    }
    // Returns the exit code, 128 plus the signal number for a program ended by a signal, or -1 if
    // it still runs after 10 seconds. Call it once: after the child is reaped, waitpid no longer
    // returns its number, and a second call would use up the 10 seconds and give -1.
    int exitCode() {
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // Pumping goes on during the wait because a program whose output nobody reads blocks
            // once the terminal's buffer is full, and would never end. On a closed terminal pump
            // returns at once, so the sleep keeps the loop from spinning.
            if (!pump(50)) ::usleep(20000); // the terminal closed: the program is on its way out
            if (::waitpid(child_, &status, WNOHANG) == child_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return -1;
    }
    // One byte stands for each column, so an index into the string is a screen column. Trailing
    // blanks are cut, so expected rows are written without them.
    std::string row(int number) const {
        std::string text;
        for (int column = 0; column < columns_; ++column) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen_, VTermPos{number, column}, &cell);
            // A cell that was never written holds 0 and counts as a blank; characters beyond ASCII
            // become '?' to keep the one-byte-per-column rule.
            char32_t code = cell.chars[0] == 0 ? U' ' : cell.chars[0];
            text += code < 0x80 ? static_cast<char>(code) : '?';
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    // Searches row by row, so text that runs over the end of a row is not found.
    bool contains(const std::string& text) const {
        for (int number = 0; number < rows_; ++number)
            if (row(number).find(text) != std::string::npos) return true;
        return false;
    }
    // The raw bytes with their escape sequences, from the start: it also holds what has since been
    // overwritten or cleared, and the order in which things were written.
    std::string allOutput() const { return output_; }
    // Only the signal is sent; the master side stays open, so what the program says while ending
    // can still be read.
    void hangUp() { ::kill(child_, SIGHUP); }
    bool started() const { return child_ > 0; }
    // Changes the window size as a terminal window does (the program gets SIGWINCH).
    void resize(int columns, int rows) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        ::ioctl(master_, TIOCSWINSZ, &size);
        // The emulator must get the same size as the program, or the redraw would land on a grid
        // of another shape; rows_ and columns_ follow because row and contains take their bounds
        // from them.
        vterm_set_size(terminal_, rows, columns);
        rows_ = rows;
        columns_ = columns;
    }

private:
    // Returns false only when the read finds the terminal closed. A timeout or an interrupted poll
    // gives true, meaning that more may still come.
    bool pump(int milliseconds) {
        pollfd descriptor{master_, POLLIN, 0};
        if (::poll(&descriptor, 1, milliseconds) <= 0) return true;
        char buffer[4096];
        ssize_t got = ::read(master_, buffer, sizeof buffer);
        if (got <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(got));
        // This call can run answer before it returns, when the bytes contain a query.
        vterm_input_write(terminal_, buffer, static_cast<std::size_t>(got));
        return true;
    }
    static void answer(const char* bytes, std::size_t length, void* self) {
        auto* terminal = static_cast<PseudoTerminal*>(self);
        // A failed write is dropped: the program may have ended with its query still unread in the
        // buffer.
        if (::write(terminal->master_, bytes, length) < 0) return;
    }

    VTerm* terminal_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int master_ = -1;
    pid_t child_ = -1;
    bool exited_ = false;
    int rows_;
    int columns_;
    std::string output_;
};

// Gives each test a folder named after the process and the test, so that test processes running
// side by side do not share files.
class SmokeTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("quill-smoke-" + std::to_string(::getpid()) + "-" +
                                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was broken off may have left a folder of the same name, and its files would
        // change what the editor finds.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "run");
        std::string error;
        marlune::HandoffBlock block;
        block.setNoticeFlag(1);
        // Stored below the `run` folder, which PseudoTerminal hands to the program as
        // XDG_RUNTIME_DIR; this keeps the test away from the user's own handoff.
        ASSERT_TRUE(marlune::HandoffStore(folder_ / "run" / "marlune" / "handoff").store(block, error)) << error;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    // A missing file reads as an empty string, so tests that care about existence ask for it
    // separately. Binary mode keeps the CR LF pairs and the 0x1A end mark comparable.
    std::string readFile(const std::string& name) const {
        std::ifstream in(folder_ / name, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    std::filesystem::path folder_;
};

TEST_F(SmokeTest, TypeSaveAndRun) {
    PseudoTerminal terminal(folder_, {"HELLO.PAS"});
    if (!terminal.started()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
    ASSERT_TRUE(terminal.waitFor("Press ESC for help.")) << terminal.allOutput();
    EXPECT_TRUE(terminal.contains("File HELLO.PAS"));
    EXPECT_TRUE(terminal.contains("NEW File!"));
    terminal.send("program hello;\r");
    terminal.send("begin writeln('Hi') end.");
    ASSERT_TRUE(terminal.waitFor("BEGIN WRITELN('Hi') END."));
    terminal.send("\x1bOP"); // F1
    ASSERT_TRUE(terminal.waitFor("FILING AND PRINTING SYSTEM"));
    terminal.send("R");
    EXPECT_EQ(terminal.exitCode(), 1);
    // The second line was never ended with Enter, yet it is saved with CR LF before the end mark.
    // The letters inside the quotes keep their case.
    EXPECT_EQ(readFile("HELLO.PAS"), "PROGRAM HELLO;\r\nBEGIN WRITELN('Hi') END.\r\n\x1A");
}

TEST_F(SmokeTest, ErrorDisplayWithTheInstalledErrorTexts) {
    {
        std::ofstream out(folder_ / "P.PAS", std::ios::binary);
        out << "program p;\r\nbegin\r\n  x := 1 div 0\r\nend.\r\n";
    }
    marlune::HandoffBlock block;
    block.setSignature();
    block.setLine(3);
    block.setColumn(0);
    block.setErrorNumber(11);
    block.setNoticeFlag(1);
    std::string error;
    // Replaces the block from SetUp, and has to happen before the editor is started with /E, which
    // shows the error from it.
    ASSERT_TRUE(marlune::HandoffStore(folder_ / "run" / "marlune" / "handoff").store(block, error));
    PseudoTerminal terminal(folder_, {"P.PAS", "/E"});
    if (!terminal.started()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
    ASSERT_TRUE(terminal.waitFor("Error at or before this line:")) << terminal.allOutput();
    EXPECT_EQ(terminal.row(2), "  x := 1 div 0");
    EXPECT_EQ(terminal.row(3), " ^"); // column 0 on a line indented by 2: 2 + 0 - 1
    EXPECT_TRUE(terminal.contains("Division by zero")); // ERR.TXT found beside the executable
    EXPECT_TRUE(terminal.contains("Correct the program and RUN it again!"));
    terminal.send("\x1bOP");
    terminal.send("Q");
    EXPECT_EQ(terminal.exitCode(), 0);
}

TEST_F(SmokeTest, CtrlCIsTheMenuKeyAndQuitLeavesNoTrace) {
    PseudoTerminal terminal(folder_, {"X.PAS"});
    if (!terminal.started()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
    ASSERT_TRUE(terminal.waitFor("Press ESC for help."));
    // Byte 3 would normally become an interrupt signal in the terminal; the menu appearing shows
    // that it arrives as a key.
    terminal.send("\x03");
    ASSERT_TRUE(terminal.waitFor("FILING AND PRINTING SYSTEM"));
    terminal.send("Q");
    EXPECT_EQ(terminal.exitCode(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "X.PAS"));
    // "Editing complete." is said again once the terminal has left the editor's screen.
    const std::string output = terminal.allOutput();
    // The sequence leaves the alternate screen. Searching from its last occurrence keeps the same
    // words, if written on the editor's screen, from passing the test.
    const std::size_t left = output.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos);
    EXPECT_NE(output.find("Editing complete.", left), std::string::npos) << output.substr(left);
}

TEST_F(SmokeTest, HangUpRescuesUnsavedText) {
    {
        std::ofstream out(folder_ / "K.PAS", std::ios::binary);
        out << "keep\r\n";
    }
    PseudoTerminal terminal(folder_, {"K.PAS"});
    if (!terminal.started()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
    ASSERT_TRUE(terminal.waitFor("Press ESC for help."));
    terminal.send("new ");
    // The signal may go out only after the typed text shows; sent earlier, it could find nothing
    // changed and nothing to rescue.
    ASSERT_TRUE(terminal.waitFor("NEW keep"));
    terminal.hangUp();
    int code = terminal.exitCode();
    // exitCode gives the same number, 129, whether the program exits with it or dies of the
    // signal, so this accepts both.
    EXPECT_EQ(code, 128 + SIGHUP);
    EXPECT_EQ(readFile("K.PAS.recover"), "NEW keep\r\n\x1A");
    // Said on the restored terminal, after it left the full screen.
    std::string output = terminal.allOutput();
    std::size_t left = output.rfind("\x1b[?1049l");
    std::size_t said = output.find("the text was saved to K.PAS.recover");
    EXPECT_NE(said, std::string::npos) << output;
    EXPECT_TRUE(left != std::string::npos && said > left);
    EXPECT_EQ(readFile("K.PAS"), "keep\r\n");
}

TEST_F(SmokeTest, ResizeSaysTooSmallThenRedraws) {
    {
        std::ofstream out(folder_ / "R.PAS", std::ios::binary);
        out << "first line\r\n";
    }
    PseudoTerminal terminal(folder_, {"R.PAS"});
    if (!terminal.started()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
    ASSERT_TRUE(terminal.waitFor("Press ESC for help."));
    terminal.resize(70, 20);
    EXPECT_TRUE(terminal.waitFor("at least 80 columns")) << terminal.allOutput();
    terminal.resize(80, 25);
    // The whole screen comes back: the prompt row (gone while the terminal had 20 rows) and the
    // text on row 0 where the message stood.
    EXPECT_TRUE(terminal.waitFor("Press ESC for help.")) << terminal.allOutput();
    EXPECT_EQ(terminal.row(0).substr(0, 10), "first line");
    EXPECT_FALSE(terminal.contains("at least 80 columns"));
    // Both keys go out in one write, so the editor must take them apart itself.
    terminal.send("\x03Q");
    EXPECT_EQ(terminal.exitCode(), 0);
}

TEST_F(SmokeTest, TooSmallTerminalIsRefused) {
    PseudoTerminal terminal(folder_, {"X.PAS"}, 60, 20);
    if (!terminal.started()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
    EXPECT_EQ(terminal.exitCode(), 2) << "a failure that is none of the editor's own ends";
    EXPECT_NE(terminal.allOutput().find("80"), std::string::npos) << terminal.allOutput();
}

// A FIFO is no file to edit: refused with its own message and code before the terminal is
// touched (the open of a FIFO would otherwise wait for a writer for ever).
TEST_F(SmokeTest, FifoIsRefusedBeforeTheTerminalIsTouched) {
    ASSERT_EQ(::mkfifo((folder_ / "F.PAS").c_str(), 0600), 0);
    PseudoTerminal terminal(folder_, {"F.PAS"});
    if (!terminal.started()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
    EXPECT_EQ(terminal.exitCode(), 2);
    // The whole output is compared, so a single escape sequence before the message would fail the
    // test. The line ends in CR LF because the terminal adds the CR.
    EXPECT_EQ(terminal.allOutput(), "quill: F.PAS is not a regular file; only files can be edited\r\n");
}

// A file-size limit (ulimit -f) is a full disk to the editor: the save fails with its message,
// the old file and the text in memory stay, and no half-written copy is left. A rescue that
// cannot be written either is said to have failed, never that there was nothing to save.
TEST_F(SmokeTest, FileSizeLimitIsAFullDisk) {
    std::string old;
    // The text comes to 4292 bytes: 200 lines of 19 characters plus 492 digits. That is over the
    // 2048 allowed below, so neither the save nor a rescue can write a full copy. The test writes
    // the file itself, without the limit.
    for (int line = 1; line <= 200; ++line) old += "line " + std::to_string(line) + " of the text\r\n";
    {
        std::ofstream out(folder_ / "U.PAS", std::ios::binary);
        out << old;
    }
    PseudoTerminal terminal(folder_, {"U.PAS"}, 80, 25, 2048);
    if (!terminal.started()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
    ASSERT_TRUE(terminal.waitFor("Press ESC for help.")) << terminal.allOutput();
    terminal.send("x\x1bOP");
    ASSERT_TRUE(terminal.waitFor("FILING AND PRINTING SYSTEM"));
    terminal.send("R");
    // Writing past the limit also raises SIGXFSZ, which ends a process by default; the message
    // showing up proves that the editor lived through it.
    EXPECT_TRUE(terminal.waitFor("DISK ERROR; SWITCH DISKS & RETRY!")) << terminal.allOutput();
    EXPECT_TRUE(terminal.contains("DISK ERROR!!"));
    EXPECT_EQ(readFile("U.PAS"), old);
    for (const auto& item : std::filesystem::directory_iterator(folder_))
        EXPECT_EQ(item.path().filename().string().find(".quill-"), std::string::npos) << item.path();
    terminal.hangUp();
    EXPECT_EQ(terminal.exitCode(), 128 + SIGHUP);
    const std::string output = terminal.allOutput();
    EXPECT_EQ(output.find("no unsaved changes"), std::string::npos) << output;
    EXPECT_NE(output.find("the unsaved text could not be written anywhere"), std::string::npos) << output;
}

// A folder is no file to load: "WHAT FILE??", and the editor's own end for a load that failed.
TEST_F(SmokeTest, FolderIsAFileThatCannotBeLoaded) {
    std::filesystem::create_directory(folder_ / "DIR.PAS");
    PseudoTerminal terminal(folder_, {"DIR.PAS"});
    if (!terminal.started()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
    EXPECT_EQ(terminal.exitCode(), 0);
    EXPECT_NE(terminal.allOutput().find("quill: DIR.PAS: WHAT FILE??"), std::string::npos) << terminal.allOutput();
}

TEST_F(SmokeTest, VersionIsAnOptionNotAFileName) {
    // The shell changes folder before it starts the program, as the forked child does, so
    // QUILL_PATH has to be an absolute path.
    const std::string command = "cd '" + folder_.string() + "' && " + QUILL_PATH + " --version > out";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(readFile("out").rfind("quill (Marlune Pascal) ", 0), 0u) << readFile("out");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "--version"));
}

TEST_F(SmokeTest, InputThatIsNoTerminalIsRefused) {
    const std::string command = std::string(QUILL_PATH) + " '" + (folder_ / "X.PAS").string() + "' < /dev/null > '" +
                                (folder_ / "out").string() + "' 2> '" + (folder_ / "err").string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    // Written to a file and not to a terminal, so the line ends in a bare LF. The separate file
    // for standard output shows that nothing went there.
    EXPECT_EQ(readFile("err"), "quill: standard input is not a terminal; the editor works only in a terminal\n");
    EXPECT_EQ(readFile("out"), "");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "X.PAS"));
}

// The same in tmux, as a user's terminal multiplexer shows it: a fixed 80x25 window, keys sent
// by name, the pane captured as text.
class Tmux {
public:
    // The socket name selects a tmux server of the test's own, so the kill-server in the
    // destructor leaves the user's sessions alone.
    explicit Tmux(std::string socket) : socket_(std::move(socket)) {}
    ~Tmux() { command("kill-server"); }
    // Returns tmux's exit code, or -1 if the shell could not be started or did not end normally.
    // The arguments pass through a shell, so callers do their own quoting.
    int command(const std::string& arguments, std::string* output = nullptr) const {
        std::string line = "tmux -L " + socket_ + " " + arguments + " 2>/dev/null";
        FILE* pipe = ::popen(line.c_str(), "r");
        if (pipe == nullptr) return -1;
        char buffer[4096];
        std::size_t got = 0;
        // Reads to the end even when nobody wants the output, so that the command is not cut off
        // while writing.
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            if (output != nullptr) output->append(buffer, got);
        int status = ::pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string pane() const {
        std::string text;
        command("capture-pane -p -t quill", &text);
        return text;
    }
    // Makes 100 tries 50 ms apart, about 5 seconds plus the time tmux takes. Nothing has to be
    // pumped here, since tmux reads the program's output itself.
    bool waitFor(const std::string& text) const {
        for (int tries = 0; tries < 100; ++tries) {
            if (pane().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    std::string socket_;
};

TEST_F(SmokeTest, TypeAndSaveInTmux) {
    Tmux tmux("quill-smoke-" + std::to_string(::getpid()));
    std::string program = "cd '" + folder_.string() + "' && XDG_RUNTIME_DIR='" + (folder_ / "run").string() + "' " +
                          QUILL_PATH + " T.PAS; echo \\$? > rc; sleep 30"; // the escaped $? reaches the shell inside tmux
    if (tmux.command("new-session -d -s quill -x 80 -y 25 \"" + program + "\"") != 0)
        GTEST_SKIP() << "tmux cannot start a session here";
    ASSERT_TRUE(tmux.waitFor("Press ESC for help.")) << tmux.pane();
    // With -l the text is sent letter by letter; without it tmux would look for key names, as it
    // does for Enter and F1 below.
    tmux.command("send-keys -t quill -l 'writeln(x)'");
    ASSERT_TRUE(tmux.waitFor("WRITELN(X)")) << tmux.pane();
    tmux.command("send-keys -t quill Enter F1");
    ASSERT_TRUE(tmux.waitFor("FILING AND PRINTING SYSTEM")) << tmux.pane();
    tmux.command("send-keys -t quill R");
    // The shell creates rc before echo fills it, so the loop waits for content and not for the
    // file. The sleep in the command keeps the session alive meanwhile.
    for (int tries = 0; tries < 100 && readFile("rc").empty(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(readFile("rc"), "1\n");
    // Enter opened a second, empty line, which is saved with a CR LF of its own; hence two pairs
    // before the end mark.
    EXPECT_EQ(readFile("T.PAS"), "WRITELN(X)\r\n\r\n\x1A");
}

// tmux sends a paste between the bracketed paste markers when the program asked for them: the
// pasted lines keep their indentation and their small letters.
TEST_F(SmokeTest, PasteInTmuxKeepsItsShape) {
    Tmux tmux("quill-paste-" + std::to_string(::getpid()));
    std::string program = "cd '" + folder_.string() + "' && XDG_RUNTIME_DIR='" + (folder_ / "run").string() + "' " +
                          QUILL_PATH + " T.PAS; echo \\$? > rc; sleep 30";
    if (tmux.command("new-session -d -s quill -x 80 -y 25 \"" + program + "\"") != 0)
        GTEST_SKIP() << "tmux cannot start a session here";
    ASSERT_TRUE(tmux.waitFor("Press ESC for help.")) << tmux.pane();
    // The \n are real line breaks by the time the shell sees them, kept together by the single
    // quotes.
    ASSERT_EQ(tmux.command("set-buffer -b program 'begin\n  if x then\n    y\nend'"), 0);
    tmux.command("paste-buffer -p -b program -t quill");
    // Only shows that the third line has arrived: deeper indentation would match as well. The
    // shape itself is proved by comparing the saved file.
    ASSERT_TRUE(tmux.waitFor("    y")) << tmux.pane();
    tmux.command("send-keys -t quill F1");
    ASSERT_TRUE(tmux.waitFor("FILING AND PRINTING SYSTEM")) << tmux.pane();
    tmux.command("send-keys -t quill R");
    for (int tries = 0; tries < 100 && readFile("rc").empty(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(readFile("rc"), "1\n");
    EXPECT_EQ(readFile("T.PAS"), "begin\r\n  if x then\r\n    y\r\nend\r\n\x1A");
}

} // namespace
