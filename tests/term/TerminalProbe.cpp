// A small full-screen program used by the terminal restore tests: it shows a screen, writes
// each key word it reads onto it, and ends in the way the key asks for.
//   q: return normally   x: std::exit(3)   e: exception caught in main (exit 4)
//   a: std::terminate (abort)   anything else: shown as "KEY hhhh"
// With the argument "stream" it starts as a plain output stream, writes a line, and takes over
// the screen only at the first key (keeping the last screen visible when it ends).
#include "term/Terminal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <unistd.h>

using namespace marlune::term;

namespace {

int run(bool streamMode) {
    TerminalOptions options;
    if (streamMode) {
        options.fullScreen = FullScreen::OnFirstUse;
        options.lastScreen = LastScreen::KeepVisible;
    }
    Terminal terminal(options);
    Screen screen;
    screen.write(0, 0, "PROBE READY", 0x1E);
    if (streamMode) {
        const char line[] = "STREAM LINE\n";
        [[maybe_unused]] const ssize_t written = ::write(1, line, sizeof line - 1);
        terminal.enterRawInput();
        const KeyWord first = terminal.readKey();
        char text[32];
        std::snprintf(text, sizeof text, "FIRST %04X", static_cast<unsigned>(first));
        screen.write(2, 0, text, 0x07);
    }
    terminal.present(screen);
    for (;;) {
        const KeyWord key = terminal.readKey();
        switch (asciiOf(key)) {
        case 'q':
            return 0;
        case 'x':
            std::exit(3);
        case 'e':
            throw std::runtime_error("exception requested");
        case 'a':
            std::terminate();
        default:
            break;
        }
        char text[32];
        std::snprintf(text, sizeof text, "KEY %04X", static_cast<unsigned>(key));
        screen.write(1, 0, text, 0x07);
        screen.cursor.column = 8;
        terminal.present(screen);
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool streamMode = argc > 1 && std::strcmp(argv[1], "stream") == 0;
    try {
        return run(streamMode);
    } catch (const TerminalError& error) {
        std::fprintf(stderr, "probe: %s\n", error.what());
        return 2;
    } catch (const std::runtime_error&) {
        return 4;
    }
}
