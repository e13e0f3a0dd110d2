// screen-dump: the screen a program leaves, as the bytes CAPTURE.COM writes on a DOS machine,
// and a cell-by-cell comparison of two such screens.
//
//   screen-dump run PROGRAM.COM OUT.DAT     run PROGRAM on the hosted PC, write its screen
//   screen-dump compare FIRST SECOND        list where two screens differ (exit 1): FIRST | SECOND
//   screen-dump show FILE                   a text screen as text, an attribute map beside it
//
// A screen file is a 16-byte header (see capture.asm) and 16 KiB of display memory. Only what
// the mode shows is compared: the cells of the visible page in the text modes, the two banks
// of 8000 bytes (even and odd rows) in the graphics modes 4 to 6.
#include "pc/Machine.h"
#include "pc/Video.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using marlune::pc::Machine;
using marlune::pc::RunOutcome;

// Captures the display state of an emulated program in a fixed-size file and works on such files
// afterwards. The main function picks one of three paths: run executes the program, fills a Screen
// from emulated memory and writes it through serialise, while compare and show start from a Screen
// that readScreen has parsed and checked. The serialise and readScreen functions share one byte
// layout, so a change to either must be made in the other. Outcomes leave as return codes: 0 for
// success or equal screens, 1 for differing screens, 2 for a failure.
constexpr std::size_t headerSize = 16;
// Also the modulus for text cell offsets, so a page that starts late in display memory wraps round
// to its beginning.
constexpr std::size_t memorySize = 16384;
constexpr std::array<char, 4> magic{'M', 'S', 'C', 'R'};

// Passed by reference to serialise, compare and show. The last two index memory without testing
// its size, so a Screen must be filled by run or readScreen first; a default one has an empty
// vector.
struct Screen {
    std::uint8_t mode = 0;
    std::uint8_t columns = 0;
    // Kept raw, including 0, so the file holds what the BIOS data area held; rows() does the
    // interpretation.
    std::uint8_t rowsMinusOne = 0;
    std::uint8_t page = 0;
    // A byte offset into display memory, not a cell number.
    std::uint16_t pageStart = 0;
    std::uint8_t cursorColumn = 0;
    std::uint8_t cursorRow = 0;
    std::uint8_t exitCode = 0;
    std::uint8_t modeControl = 0;
    std::uint8_t colourSelect = 0;
    std::vector<std::uint8_t> memory; // memorySize bytes

    // Mode 7 lies outside the range because it is monochrome text and takes the cell path.
    bool graphics() const { return mode >= 4 && mode <= 6; }
    // A BIOS without the row count (0) has 25 rows, as the first adapters had.
    int rows() const { return rowsMinusOne == 0 ? 25 : rowsMinusOne + 1; }
};

// The buffer starts as zeros, so byte 15, which no field uses, is written as 0; readScreen ignores
// it.
std::vector<std::uint8_t> serialise(const Screen& screen) {
    std::vector<std::uint8_t> bytes(headerSize, 0);
    for (std::size_t i = 0; i < magic.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(magic[i]);
    }
    bytes[4] = screen.mode;
    bytes[5] = screen.columns;
    bytes[6] = screen.rowsMinusOne;
    bytes[7] = screen.page;
    // Low byte first: a page start of 1000h is stored as 00 10.
    bytes[8] = static_cast<std::uint8_t>(screen.pageStart & 0xFFu);
    bytes[9] = static_cast<std::uint8_t>(screen.pageStart >> 8);
    bytes[10] = screen.cursorColumn;
    bytes[11] = screen.cursorRow;
    bytes[12] = screen.exitCode;
    bytes[13] = screen.modeControl;
    bytes[14] = screen.colourSelect;
    bytes.insert(bytes.end(), screen.memory.begin(), screen.memory.end());
    return bytes;
}

// Fills error only on failure and leaves it untouched on success, so a caller must test the
// returned optional, not the text.
std::optional<Screen> readScreen(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    // Stream buffer iterators take raw bytes; formatted extraction would skip bytes that look like
    // white space.
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The size test comes first so that a file shorter than the four magic bytes never reaches
    // std::equal, which would read past its end.
    if (bytes.size() != headerSize + memorySize ||
        !std::equal(magic.begin(), magic.end(), bytes.begin(),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; })) {
        error = path + ": not a screen file (16-byte MSCR header and 16384 bytes)";
        return std::nullopt;
    }
    Screen screen;
    screen.mode = bytes[4];
    screen.columns = bytes[5];
    screen.rowsMinusOne = bytes[6];
    screen.page = bytes[7];
    screen.pageStart = static_cast<std::uint16_t>(bytes[8] | (bytes[9] << 8));
    screen.cursorColumn = bytes[10];
    screen.cursorRow = bytes[11];
    screen.exitCode = bytes[12];
    screen.modeControl = bytes[13];
    screen.colourSelect = bytes[14];
    screen.memory.assign(bytes.begin() + headerSize, bytes.end());
    return screen;
}

// The output file is opened last, so a program that cannot be loaded or does not exit leaves an
// existing file as it was. The program's own exit code goes into the screen and does not become
// this function's result.
int run(const std::string& programPath, const std::string& outPath) {
    std::ifstream file(programPath, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "screen-dump: %s cannot be read\n", programPath.c_str());
        return 2;
    }
    std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Made absolute first, because a bare name such as A.COM has an empty parent path.
    std::filesystem::path root = std::filesystem::absolute(programPath).parent_path();
    Machine machine(root);
    machine.setIdleWait(marlune::pc::IdleWait::none);
    machine.setInput("");
    std::string problem = machine.loadCom(image);
    if (!problem.empty()) {
        std::fprintf(stderr, "screen-dump: %s: %s\n", programPath.c_str(), problem.c_str());
        return 2;
    }
    // Far more than any screen program needs; a program that loops is a fault of its own.
    auto result = machine.run(200'000'000);
    // Running out of the budget also lands here: a screen is taken only from a program that exited
    // by itself.
    if (result.outcome != RunOutcome::exited) {
        std::fprintf(stderr, "screen-dump: %s did not end normally: %s\n", programPath.c_str(),
                     result.message.c_str());
        return 2;
    }
    const auto& memory = machine.memory();
    Screen screen;
    screen.mode = memory.readByte(marlune::pc::bda::videoMode);
    screen.columns = memory.readByte(marlune::pc::bda::columns);
    screen.rowsMinusOne = memory.readByte(marlune::pc::bda::rowsMinusOne);
    screen.page = memory.readByte(marlune::pc::bda::activePage);
    screen.pageStart = memory.readWord(marlune::pc::bda::pageStart);
    // Each page has a two-byte entry, column then row. The mask keeps the index within eight
    // pages: page 3 reads at 6 and 7 from the start of the table.
    std::uint32_t cursor = marlune::pc::bda::cursorPositions + 2u * (screen.page & 7u);
    screen.cursorColumn = memory.readByte(cursor);
    screen.cursorRow = memory.readByte(cursor + 1);
    screen.exitCode = static_cast<std::uint8_t>(result.exitCode & 0xFF);
    screen.modeControl = memory.readByte(marlune::pc::bda::modeControl);
    screen.colourSelect = memory.readByte(marlune::pc::bda::colourSelect);
    // Mode 7 has display memory of its own; every other mode is read from the colour address.
    std::uint32_t base = screen.mode == 7 ? marlune::pc::monochromeMemory : marlune::pc::colourMemory;
    screen.memory.resize(memorySize);
    for (std::uint32_t i = 0; i < memorySize; ++i) {
        screen.memory[i] = memory.readByte(base + i);
    }
    std::vector<std::uint8_t> bytes = serialise(screen);
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too, since writing to a stream that is already in error leaves
    // it in error.
    if (!out) {
        std::fprintf(stderr, "screen-dump: %s cannot be written\n", outPath.c_str());
        return 2;
    }
    return 0;
}

// Character 41h with attribute 07h gives 'A' 07, and character 00h gives 00h 07. Bytes from 7Fh up
// are shown in hex because their look depends on the terminal.
std::string cellText(std::uint8_t character, std::uint8_t attribute) {
    char text[24];
    if (character >= 0x20 && character < 0x7F) {
        std::snprintf(text, sizeof text, "'%c' %02X", character, attribute);
    } else {
        std::snprintf(text, sizeof text, "%02Xh %02X", character, attribute);
    }
    return text;
}

// Prints the differences; returns how many there are (header fields, cells or pixels).
// `expected` is the first screen, `actual` the second.
int compare(const Screen& expected, const Screen& actual) {
    int differences = 0;
    auto field = [&](const char* name, int a, int b) {
        if (a != b) {
            std::printf("%s: %d | %d\n", name, a, b);
            ++differences;
        }
    };
    field("video mode", expected.mode, actual.mode);
    field("columns", expected.columns, actual.columns);
    // Compared through rows(), so a stored 0 and a stored 24 agree: both mean 25 rows.
    field("rows", expected.rows(), actual.rows());
    field("active page", expected.page, actual.page);
    field("exit code", expected.exitCode, actual.exitCode);
    field("mode control", expected.modeControl, actual.modeControl);
    field("colour select", expected.colourSelect, actual.colourSelect);
    // Raised by one for the printout, where positions count from 1; the comparison itself is not
    // affected.
    field("cursor column", expected.cursorColumn + 1, actual.cursorColumn + 1);
    field("cursor row", expected.cursorRow + 1, actual.cursorRow + 1);
    // At least one field has been counted by now, so this early return is never 0.
    if (expected.mode != actual.mode || expected.columns != actual.columns) {
        return differences; // the memory means different things
    }
    // Limits the lines printed, not the count: after twelve the loops go on so that the total is
    // complete.
    constexpr int shown = 12;
    int listed = 0;
    int cells = 0;
    if (expected.graphics()) {
        // Two bits a pixel in modes 4 and 5, one in mode 6; even rows from 0, odd from 2000h.
        int width = expected.mode == 6 ? 640 : 320;
        int bits = expected.mode == 6 ? 1 : 2;
        // In mode 4, pixel (5, 3) is in the odd bank: 2000h + 1 * 80 + 10 / 8 = 8273. Its shift is
        // 8 - 2 - 2 = 4, and the mask 3 keeps two bits.
        auto pixel = [&](const Screen& s, int x, int y) {
            std::size_t offset = (y & 1) * 0x2000u + static_cast<std::size_t>(y / 2) * 80u +
                                 static_cast<std::size_t>(x * bits / 8);
            // The leftmost pixel sits in the highest bits: x = 0 shifts by 6 in modes 4 and 5, and
            // by 7 in mode 6.
            int shift = 8 - bits - (x * bits) % 8;
            return (s.memory[offset] >> shift) & ((1 << bits) - 1);
        };
        // The highest offset reached is 8192 + 99 * 80 + 79 = 16191. The bytes left over at the
        // end of each bank are not displayed and so not compared.
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < width; ++x) {
                int a = pixel(expected, x, y);
                int b = pixel(actual, x, y);
                if (a != b) {
                    ++cells;
                    if (listed++ < shown) {
                        std::printf("pixel (%d, %d): %d | %d\n", x, y, a, b);
                    }
                }
            }
        }
        if (cells > 0) {
            std::printf("%d pixels differ\n", cells);
        }
        return differences + cells;
    }
    // The column counts are equal here, but the row counts may differ; the first screen's rows are
    // then used for both, and the difference is already in the count.
    int columns = expected.columns;
    int rows = expected.rows();
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // With 80 columns and a page start of 1000h, row 1 column 2 (from 0) is cell 82, at
            // 4096 + 164 = 4260. Each screen uses its own page start, so equal pictures at
            // different starts have no differing cells.
            std::size_t offset = (expected.pageStart + static_cast<std::size_t>(row * columns + column) * 2u) % memorySize;
            std::size_t other = (actual.pageStart + static_cast<std::size_t>(row * columns + column) * 2u) % memorySize;
            std::uint8_t ac = expected.memory[offset], aa = expected.memory[offset + 1];
            std::uint8_t bc = actual.memory[other], ba = actual.memory[other + 1];
            // A change of attribute alone counts, even where the character is a blank.
            if (ac != bc || aa != ba) {
                ++cells;
                if (listed++ < shown) {
                    std::printf("row %d column %d: %s | %s\n", row + 1, column + 1,
                                cellText(ac, aa).c_str(), cellText(bc, ba).c_str());
                }
            }
        }
    }
    if (cells > 0) {
        std::printf("%d cells differ\n", cells);
    }
    return differences + cells;
}

// For a graphics mode this ends after the summary line.
void show(const Screen& screen) {
    std::printf("mode %d, %d x %d, cursor at column %d row %d, exit code %d\n", screen.mode,
                screen.columns, screen.rows(), screen.cursorColumn + 1, screen.cursorRow + 1,
                screen.exitCode);
    if (screen.graphics()) {
        return;
    }
    // The bars make trailing blanks visible. Attributes take two hex digits a cell, so column n,
    // from 0, begins at digit 2n.
    for (int row = 0; row < screen.rows(); ++row) {
        std::string text;
        std::string attributes;
        for (int column = 0; column < screen.columns; ++column) {
            std::size_t offset = (screen.pageStart + static_cast<std::size_t>(row * screen.columns + column) * 2u) % memorySize;
            std::uint8_t c = screen.memory[offset];
            // A dot stands for any byte outside printable ASCII, so it cannot be told from a real
            // full stop here.
            text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X", screen.memory[offset + 1]);
            attributes += hex;
        }
        std::printf("|%s| %s\n", text.c_str(), attributes.c_str());
    }
}

constexpr const char* usage =
    "usage: screen-dump run PROGRAM.COM OUT.DAT\n"
    "       screen-dump compare FIRST.DAT SECOND.DAT   (differences as FIRST | SECOND)\n"
    "       screen-dump show SCREEN.DAT\n"
    "Exit codes: 0 written / same, 1 the screens differ, 2 wrong usage or unreadable files.\n";

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (args.size() == 3 && args[0] == "run") {
        return run(args[1], args[2]);
    }
    std::string error;
    if (args.size() == 3 && args[0] == "compare") {
        auto expected = readScreen(args[1], error);
        // The second file is read only if the first succeeded. The error text then belongs to the
        // file that failed, and one test of actual covers both.
        auto actual = expected ? readScreen(args[2], error) : std::nullopt;
        if (!actual) {
            std::fprintf(stderr, "screen-dump: %s\n", error.c_str());
            return 2;
        }
        // The count is reduced to 0 or 1 because many systems keep just eight bits of an exit
        // status, where 256 differences would look like none.
        return compare(*expected, *actual) == 0 ? 0 : 1;
    }
    if (args.size() == 2 && args[0] == "show") {
        auto screen = readScreen(args[1], error);
        if (!screen) {
            std::fprintf(stderr, "screen-dump: %s\n", error.c_str());
            return 2;
        }
        show(*screen);
        return 0;
    }
    // Reached by an unknown command and by a known one with the wrong number of arguments.
    std::fputs(usage, stderr);
    return 2;
}
