// The stream presentation's output forms: what a terminal is sent for what a program writes
// (the ANSI driver's actions only, characters as UTF-8 glyphs), the text form for pipes, and
// comrun with pipes: redirected output byte for byte, cursor reports that neither replace
// piped input nor grow without limit.
#include "TestSupport.h"

#include "VirtualTerminal.h"

#include <csignal>
#include <random>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace marlune::pc {
namespace {

// Holds one machine for tests that look at its output over several steps. Tests that need a clean
// screen, cursor and attribute for each case make their own Machine and use only the folder.
class StreamFormTest : public ::testing::Test {
protected:
    StreamFormTest() : machine(folder.path()) {}
    // Sends TEXT to standard output with FORM set for both streams and returns what was captured.
    // The capture is emptied by taking it, so a second call returns only its own output, but the
    // machine's cursor and attribute carry over from one call to the next.
    std::string shown(OutputForm form, const std::string& text) {
        machine.setOutputForms(form, form);
        machine.consoleOutput(OutputStream::out,
                              std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        return machine.console().takeCapturedOutput();
    }

    // The folder is declared before the machine, so it exists when the machine is built on its
    // path and is removed only after the machine is gone.
    test::TemporaryFolder folder;
    Machine machine;
};

TEST_F(StreamFormTest, ATerminalIsSentWhatTheDriverShows) {
    struct Case {
        const char* what;
        // These are strings and not char pointers because the written bytes may contain a NUL: the
        // case with control bytes gives its length, 9, so that the final 00h is kept.
        std::string written;
        std::string sent;
    };
    // The expected moves follow from the 80 by 25 screen. In the clamped case the cursor goes from
    // row 5 up to row 3, so 99 rows down become 22, to row 25. In the restore case it is saved at
    // row 2, column 3, then goes down 5 and writes two characters, so the way back is 5 up and 2
    // left. The tab starts after two characters and fills up to column 9, which takes six blanks.
    const Case cases[] = {
        {"CLS also homes the cursor", "1\r\n2\r\n\x1B[2Jtop", "1\r\n2\r\n\x1B[2J\x1B[Htop"},
        {"PC characters as UTF-8", "\xC9\xCD\xBB caf\x82 \xB0\xDB\xE1\xFE", "╔═╗ café ░█ß■"},
        {"control bytes as their glyphs", std::string("\x01\x02\x0B\x0C\x0E\x1A\x1F\x7F\x00", 9), "☺☻♂♀♫→▼⌂ "},
        {"other escapes as the escape glyph and text", "\x1B]2;title\x07\x1B]52;c;aGk=\x07\x1BPq",
         "←]2;title\a←]52;c;aGk=\a←Pq"},
        {"sequences the driver swallows are not sent",
         "a\x1B[6n\x1B[c\x1B[?1000h\x1B[?1049h\x1B[?25l\x1B[5n\x1B[8;50;100t\x1B[3Jb", "ab"},
        {"a lone line feed keeps the column", "abc\ndef", "abc\n\x1B[4Gdef"},
        {"the PC goes on to the next line after column 80", std::string(80, 'x') + "y\r\n",
         std::string(80, 'x') + "\r\ny\r\n"},
        {"a tab is the blanks the PC draws", "ab\tc", "ab      c"},
        {"backspace moves back, not at column 1", "\bab\bc", "ab\x1B[1Dc"},
        {"positions absolute, moves relative and clamped", "\x1B[5;5H\x1B[2A\x1B[3C\x1B[99B\x1B[0;0f",
         "\x1B[5;5H\x1B[2A\x1B[3C\x1B[22B\x1B[1;1H"},
        {"moves that go nowhere are not sent", "\x1B[A\x1B[D\x1B[s\x1B[u", ""},
        {"restore returns by a relative move", "\x1B[2;3H\x1B[s\x1B[5Bxy\x1B[u", "\x1B[2;3H\x1B[5Bxy\x1B[5A\x1B[2D"},
        {"erase sequences the driver knows", "\x1B[K\x1B[1K\x1B[2K\x1B[1J\x1B[J\x1B[5J\x1B[3K",
         "\x1B[0K\x1B[1K\x1B[2K\x1B[1J\x1B[0J"},
        {"attributes as the driver keeps them", "\x1B[1;33;44mx\x1B[7my\x1B[0mz\x1B[m",
         "\x1B[0;1;33;44mx\x1B[0;1;34;43my\x1B[0mz"},
        {"reverse and blink of the normal colours", "\x1B[7ma\x1B[0;5mb", "\x1B[0;30;47ma\x1B[0;5mb"},
        {"a video mode set clears and homes", "ab\x1B[=3hc", "ab\x1B[2J\x1B[Hc"},
    };
    for (const Case& test : cases) {
        // A new machine for each case: a cursor position or colour left by the case before would
        // change which sequences are sent.
        Machine fresh(folder.path());
        fresh.setOutputForms(OutputForm::terminal, OutputForm::terminal);
        fresh.consoleOutput(OutputStream::out,
                            std::span(reinterpret_cast<const std::uint8_t*>(test.written.data()), test.written.size()));
        EXPECT_EQ(fresh.capturedOutput(), test.sent) << test.what;
    }
}

// The emulator's screen after being sent `sent` against the PC's display memory: every
// character, every background, the foreground and brightness of every character that is not
// blank, and the cursor. The PC's white on black is the terminal's own colours.
void expectTerminalShowsThePc(const std::string& sent, const Machine& machine, const std::string& what) {
    term::VirtualTerminal terminal;
    terminal.feed(sent);
    // Compares a colour of the emulator with a PC colour number. The normal colour must be the
    // terminal's default and not merely look like it: attribute 07h expects both defaults, while
    // the reversed 70h expects indexed colours 0 on 7.
    auto colourIs = [](const VTermColor& colour, int pc, int normal, bool foreground) {
        // The PC has blue in bit 0 and red in bit 2, and ANSI has them the other way round, so PC
        // colour 4 (red) is ANSI 1 and PC colour 1 (blue) is ANSI 4. Green, bit 1, is the same in
        // both.
        constexpr std::array<int, 8> ansi = {0, 4, 2, 6, 1, 5, 3, 7};
        if (pc == normal) {
            return foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour);
        }
        return VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx == ansi[static_cast<std::size_t>(pc)];
    };
    int mismatches = 0;
    // Both loops stop after five mismatches, so one early slip that shifts the whole screen does
    // not report up to 2000 cells.
    for (int row = 0; row < 25 && mismatches < 5; ++row) {
        for (int column = 0; column < 80 && mismatches < 5; ++column) {
            // A cell is two bytes, the character and then its attribute. Row 2, column 3 is cell
            // 163 and so lies 326 bytes into the display memory.
            const std::uint32_t address = colourMemory + static_cast<std::uint32_t>((row * 80 + column) * 2);
            const std::uint8_t character = machine.memory().readByte(address);
            const std::uint8_t attribute = machine.memory().readByte(address + 1);
            const VTermScreenCell cell = terminal.cell(row, column);
            const char32_t glyph = character == 0 ? U' ' : term::cp437ToUnicode(character);
            // A blank shows no foreground, so the two sides may differ there in foreground and
            // brightness; the background is still compared.
            const bool blankCell = glyph == U' ';
            const bool same = terminal.character(row, column) == glyph &&
                              colourIs(cell.bg, (attribute >> 4) & 7, 0, false) &&
                              (blankCell || (colourIs(cell.fg, attribute & 7, 7, true) &&
                                             cell.attrs.bold == ((attribute & 0x08) != 0 ? 1u : 0u)));
            if (!same) {
                ++mismatches;
                ADD_FAILURE() << what << ": cell " << row << "," << column << " is character " << int(character)
                              << " attribute " << int(attribute) << " on the PC, U+" << std::hex
                              << std::uint32_t(terminal.character(row, column)) << std::dec << " on the terminal";
            }
        }
    }
    const Video::Position cursor = machine.video().cursor(0);
    EXPECT_EQ(terminal.cursor().row, cursor.row) << what;
    EXPECT_EQ(terminal.cursor().col, cursor.column) << what;
}

TEST(TerminalTranslation, AnEmulatorShowsWhatThePcShows) {
    const std::string scripts[] = {
        "1\r\n2\r\n3\r\n4\r\n5\r\n\x1B[2Jafter CLS\r\n\xC9\xCD\xBB caf\x82",
        "\x1B[1;33;44mbright yellow on blue\x1B[K\r\n\x1B[7mreverse\x1B[0m normal\x1B[5;1H\x1B[31m\x1B[2K",
        std::string(200, 'x') + "\r\n" + std::string(80, 'y') + "\r\n",
        "abc\ndef\tg\bh\x1B[10;10Hmid\x1B[s\x1B[3A\x1B[5Dup\x1B[u!\x1B[99B\x1B[99Cz\x1B[1J",
        "\x1B]2;title\x07\x1B]52;c;aGk=\x07\x1B[6n\x1B[?1000h\x1B[c\x1B(0qqq\x1BPq\x1B\\\x01\x02\x7F\x00",
    };
    for (const std::string& script : scripts) {
        test::TemporaryFolder folder;
        std::string longer = script;
        // Thirty lines are more than the 25 rows, so the screen must scroll. The background runs
        // through all eight colours, which shows whether rows scrolled in get the same colour on
        // both sides.
        for (int line = 0; line < 30; ++line) {
            longer += "\x1B[4" + std::to_string(line % 8) + "mline " + std::to_string(line) + "\r\n"; // scrolls
        }
        for (const std::string& text : {script, longer}) {
            Machine fresh(folder.path());
            fresh.setOutputForms(OutputForm::terminal, OutputForm::terminal);
            fresh.consoleOutput(OutputStream::out, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            // The first 40 bytes of the text tell in a failure message which script it was.
            expectTerminalShowsThePc(fresh.capturedOutput(), fresh, text.substr(0, 40));
        }
    }
}

TEST(TerminalTranslation, RandomTextAndSequencesLookTheSame) {
    // Pieces of text, controls and sequences, the ones the driver knows and others, in random
    // order (a fixed seed): whatever the program writes, the terminal shows the PC's screen.
    const std::vector<std::string> pieces = {
        "a", "Wort ", "\x82\xB0\xDB", "\r", "\n", "\r\n", "\b", "\t", "\x07", "\x1B", "\x1B[", "[", ";", "1", "7",
        "12", "99", "H", "f", "A", "B", "C", "D", "J", "K", "m", "s", "u", "n", "l", "?", "\x1B[2J", "\x1B[K",
        "\x1B[1J", "\x1B[s", "\x1B[u", "\x1B[0m", "\x1B[1;32;41m", "\x1B[7m", "\x1B[8m", "\x1B[5m", "\x1B]0;t\x07",
        "\x1B[6n", "\x1B[?25l", std::string(79, '-'),
    };
    // The generator's sequence is laid down by the C++ standard, and taking the remainder avoids
    // the library's own distributions, so a failing run number can be repeated with another
    // standard library.
    std::mt19937 random(20261221);
    for (int run = 0; run < 200; ++run) {
        std::string text;
        for (int piece = 0; piece < 300; ++piece) {
            // Many pieces are only parts of a sequence. Drawn in a row, "\x1B[", "12", ";", "7"
            // and "H" make a cursor move, and other draws leave sequences cut short or malformed.
            text += pieces[random() % pieces.size()];
        }
        test::TemporaryFolder folder;
        Machine machine(folder.path());
        machine.setOutputForms(OutputForm::terminal, OutputForm::terminal);
        machine.consoleOutput(OutputStream::out, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        expectTerminalShowsThePc(machine.capturedOutput(), machine, "run " + std::to_string(run));
        // Stops at the first run that fails, whose number is in the message; later runs would only
        // bury it.
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
}

TEST_F(StreamFormTest, TheTerminalGetsItsColoursBackAtTheEnd) {
    EXPECT_EQ(shown(OutputForm::terminal, "\x1B[31mred"), "\x1B[0;31mred");
    // The attribute is still red here, so the end of the output has to send a reset. The second
    // half of the test ends in normal colours, and then nothing may be sent.
    machine.finishOutput();
    EXPECT_EQ(machine.console().takeCapturedOutput(), "\x1B[0m");
    EXPECT_EQ(shown(OutputForm::terminal, "\x1B[32mgreen\x1B[0m"), "\x1B[0;32mgreen\x1B[0m");
    machine.finishOutput();
    EXPECT_EQ(machine.console().takeCapturedOutput(), "") << "nothing to give back";
}

TEST_F(StreamFormTest, HandleTwoIsTranslatedForItsOwnDescriptor) {
    machine.setOutputForms(OutputForm::bytes, OutputForm::terminal);
    const std::string text = "\x1B]0;x\x07\x82";
    // The span only points into the text, which must therefore live until both calls are done.
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    machine.consoleOutput(OutputStream::out, bytes);
    machine.consoleOutput(OutputStream::error, bytes);
    EXPECT_EQ(machine.capturedOutput(), text);
    // Only this stream is translated: ESC becomes an arrow glyph, 82h becomes é, and BEL goes
    // through as a control byte.
    EXPECT_EQ(machine.capturedError(), "←]0;x\aé");
}

TEST_F(StreamFormTest, TheTextFormConvertsOnlyThePcCharacters) {
    const std::string text = "\xC9\xCD\xBB\x82\x1B[2J\x01\r\n";
    // ESC and 01h stay as they are, where the terminal form would turn 01h into a face. Only the
    // bytes from 80h up are converted here.
    EXPECT_EQ(shown(OutputForm::text, text), "╔═╗é\x1B[2J\x01\r\n");
    EXPECT_EQ(shown(OutputForm::bytes, text), text);
}

TEST_F(StreamFormTest, TheDisplayIsTheSameInEveryForm) {
    // The translation follows the driver; it never changes what the driver does.
    const std::string text = "ab\x1B[2J\x1B[3;4H\x1B[1;32mc\td\x1B[s\x1B[A\x1B[u\x82\x1B]2;t\x07";
    std::vector<std::uint8_t> screens[3];
    const OutputForm forms[3] = {OutputForm::bytes, OutputForm::text, OutputForm::terminal};
    for (int index = 0; index < 3; ++index) {
        Machine fresh(folder.path());
        fresh.setOutputForms(forms[index], forms[index]);
        fresh.consoleOutput(OutputStream::out, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        auto memory = fresh.memory().region(colourMemory, 4000);
        // The bytes are copied because the region belongs to a machine that is destroyed at the
        // end of this pass.
        screens[index].assign(memory.begin(), memory.end());
    }
    EXPECT_EQ(screens[0], screens[1]);
    EXPECT_EQ(screens[0], screens[2]);
    // Three blank screens would be equal too, so this makes sure the text arrived. The sequence
    // ESC [ 3 ; 4 H counts from 1, which makes it row 2, column 3 here.
    EXPECT_EQ(screens[0][(2 * 80 + 3) * 2], 'c');
}

TEST(CursorReports, AreQueuedWithoutChangingTheInputModeAndAreCapped) {
    test::TemporaryFolder folder;
    Machine machine(folder.path());
    machine.setInput("piped\r\n");
    const std::string query = "\x1B[6n";
    // The query does not move the cursor, so each report is the same six bytes. Without a limit
    // 60000 keys would be queued.
    for (int count = 0; count < 10000; ++count) {
        machine.consoleOutput(OutputStream::out,
                              std::span(reinterpret_cast<const std::uint8_t*>(query.data()), query.size()));
    }
    EXPECT_EQ(machine.console().inputMode(), InputMode::redirected);
    std::size_t keys = 0;
    while (machine.console().takeKey()) {
        ++keys;
    }
    // At least one key is required, as an empty queue would pass the two checks that follow.
    EXPECT_GT(keys, 0u);
    EXPECT_LE(keys, HostConsole::maximumQueuedKeys);
    EXPECT_EQ(keys % 6, 0u) << "only whole reports are queued (each is ESC [ 1 ; 1 R)";
}

// --- comrun with pipes ---

struct PipeRun {
    std::string output;
    // Stays -1 if the pipes could not be made, and is set to -1 if the child was ended by a
    // signal.
    int exitCode = -1;
    long peakKilobytes = 0;
};

// Runs comrun with OPTIONS and PROGRAM, stdin and stdout pipes (stdout to /dev/null when
// `discardOutput`); INPUT is written to stdin, which is then closed.
PipeRun runWithPipes(const std::vector<std::string>& arguments, const std::string& input,
                     const std::filesystem::path& folder, bool discardOutput = false) {
    PipeRun run;
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) {
        ADD_FAILURE() << "pipe failed";
        return run;
    }
    // The child connects its streams, enters the folder and becomes comrun. If that fails it
    // leaves by _exit, so that it does not run on as a second copy of the tests; 126 and 127 then
    // arrive as the exit code.
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(toChild[0], STDIN_FILENO);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        if (discardOutput) {
            ::dup2(null, STDOUT_FILENO);
        } else {
            ::dup2(fromChild[1], STDOUT_FILENO);
        }
        ::close(toChild[1]);
        ::close(fromChild[0]);
        // Relative program names such as "flood.com" are looked up from this folder.
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(126);
        }
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        // Under AddressSanitizer freed memory is held back (up to 256 MiB) before it is reused;
        // a small hold keeps the peak a measure of what comrun itself keeps.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        // The caller's options are kept and this one is appended. The null check is needed because
        // a string cannot be made from a null pointer.
        const std::string options = std::string(sanitizer != nullptr ? sanitizer : "") + ":quarantine_size_mb=1";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        // execv wants pointers to mutable characters with a null pointer at the end. They point
        // into the caller's strings, which outlive the call.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(COMRUN_PATH));
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(COMRUN_PATH, argv.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // A child that ends without reading its input would otherwise kill the test process with
    // SIGPIPE; now the write fails and is reported. The setting stays in force for the rest of the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    // All the input is written before any output is read, so it must be short: a child stuck on a
    // full output pipe would stop reading while this write waits for it.
    if (!input.empty() && ::write(toChild[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        ADD_FAILURE() << "cannot write the input";
    }
    ::close(toChild[1]);
    char buffer[4096];
    ssize_t count;
    // The output is read to its end before the wait, since a child blocked on a full pipe would
    // never exit. The end comes once no process holds the write end, which is why the parent
    // closed its own copy above.
    while ((count = ::read(fromChild[0], buffer, sizeof buffer)) > 0) {
        run.output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fromChild[0]);
    int status = 0;
    // wait4 fills this in for this one child, so the peak is not mixed with that of earlier runs.
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKilobytes = usage.ru_maxrss;
    return run;
}

std::string program(const std::string& name) { return std::string(PC_STREAM_PROGRAMS) + "/" + name + ".com"; }

TEST(ComrunPipes, RedirectedOutputIsByteForByteAndUtf8OnRequest) {
    test::TemporaryFolder folder;
    PipeRun raw = runWithPipes({program("stream")}, "", folder.path());
    EXPECT_EQ(raw.exitCode, 0);
    // The output is searched and not compared as a whole, because the program writes more than
    // this part.
    EXPECT_NE(raw.output.find("\x1B[2Jtop\r\n\xC9\xCD\xBB caf\x82 \x01\x7F\xFE\r\n\x1B]2;owned\x07"), std::string::npos)
        << raw.output;
    EXPECT_NE(raw.output.find("\x1B[6n\x1B[c\x1B[?1000h"), std::string::npos) << raw.output;

    PipeRun text = runWithPipes({"--utf8", program("stream")}, "", folder.path());
    EXPECT_EQ(text.exitCode, 0);
    // The same bytes as above with only the PC characters converted: 01h, 7Fh and the escape
    // sequences are unchanged.
    EXPECT_NE(text.output.find("\x1B[2Jtop\r\n╔═╗ café \x01\x7F■\r\n\x1B]2;owned\x07"), std::string::npos)
        << text.output;
}

TEST(ComrunPipes, PipedTextIsReadAsPcCharactersWithUtf8) {
    test::TemporaryFolder folder;
    const std::string lineInput = std::string(PC_TEST_PROGRAMS) + "/lineinput.com";
    // One character (82h) with --utf8, two bytes without; --raw-input keeps the bytes.
    PipeRun text = runWithPipes({"--utf8", lineInput}, "\xC3\xA9\n", folder.path());
    EXPECT_EQ(text.exitCode, 0);
    // The two UTF-8 bytes C3h A9h are read as the one character 82h, counted as 0001, and written
    // back as é.
    EXPECT_NE(text.output.find("0001 0\r\né\r\n"), std::string::npos) << text.output;
    PipeRun bytes = runWithPipes({lineInput}, "\xC3\xA9\n", folder.path());
    EXPECT_NE(bytes.output.find("0002 0\r\n\xC3\xA9\r\n"), std::string::npos) << bytes.output;
    // The line ends in CR here, where the two runs above end it with LF. The bytes reach the
    // program as they are, so it counts two characters in spite of --utf8.
    PipeRun raw = runWithPipes({"--utf8", "--raw-input", lineInput}, "\xC3\xA9\r", folder.path());
    EXPECT_NE(raw.output.find("0002 0\r\n"), std::string::npos) << raw.output;
}

TEST(ComrunPipes, ACursorReportDoesNotTakeThePlaceOfPipedInput) {
    test::TemporaryFolder folder;
    PipeRun run = runWithPipes({program("cursorreply")}, "first line\nsecond line\n", folder.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The whole output is compared, so the bytes of a report turning up before, between or after
    // the two lines would fail the test.
    EXPECT_EQ(run.output, "\x1B[6nfirst line\r\nsecond line\r\n");
}

TEST(ComrunPipes, EightMillionCursorReportsStayWithinBoundedMemory) {
    test::TemporaryFolder folder;
    // Made here rather than among the test programs, which seed the fuzzer (where 32 MB of
    // console output would take its time):
    //     mov di, buffer / mov cx, 16000
    //   fill: mov word [di], 5B1Bh / mov word [di+2], 6E36h / add di, 4 / loop fill  ; ESC [ 6 n
    //     mov si, 500
    //   write: mov ah, 40h / mov bx, 1 / mov cx, 64000 / mov dx, buffer / int 21h / dec si / jnz write
    //     mov ax, 4C00h / int 21h
    //   buffer:
    const unsigned char flood[] = {0xBF, 0x2C, 0x01, 0xB9, 0x80, 0x3E, 0xC7, 0x05, 0x1B, 0x5B, 0xC7, 0x45, 0x02, 0x36,
                                   0x6E, 0x83, 0xC7, 0x04, 0xE2, 0xF2, 0xBE, 0xF4, 0x01, 0xB4, 0x40, 0xBB, 0x01, 0x00,
                                   0xB9, 0x00, 0xFA, 0xBA, 0x2C, 0x01, 0xCD, 0x21, 0x4E, 0x75, 0xF0, 0xB8, 0x00, 0x4C,
                                   0xCD, 0x21};
    // The program is 44 (2Ch) bytes long and a .com file is loaded at 100h, so its buffer begins
    // at 012Ch, right behind the code. The fill loop puts 16000 queries of 4 bytes there, and
    // writing those 64000 bytes 500 times gives 8 million queries.
    folder.write("flood.com", std::string(reinterpret_cast<const char*>(flood), sizeof flood));
    folder.write("empty.com", "\xCD\x20"); // int 20h
    // The empty program shows what comrun needs by itself. With six bytes for each report, 8
    // million kept reports would take at least 48 million bytes, far above the 16 MiB allowed over
    // this baseline.
    PipeRun baseline = runWithPipes({"empty.com"}, "", folder.path(), true);
    PipeRun run = runWithPipes({"flood.com"}, "", folder.path(), true);
    EXPECT_EQ(baseline.exitCode, 0);
    EXPECT_EQ(run.exitCode, 0);
    // Peak resident memory in KiB: the reports may add a little to what any run needs (under the
    // sanitizers that alone is about 100 MiB), and the whole run stays under 64 MiB otherwise.
    EXPECT_LT(run.peakKilobytes - baseline.peakKilobytes, 16 * 1024) << run.peakKilobytes << " " << baseline.peakKilobytes;
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(run.peakKilobytes, 64 * 1024);
#endif
}

} // namespace
} // namespace marlune::pc
