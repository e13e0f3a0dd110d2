// profile-listing: prints the annotated listing of a line profile that comrun --profile wrote,
// beside the source the program was compiled from.
#include "common/Version.h"
#include "profile/Listing.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Checks the command line, loads the source and the profile into memory, parses the profile and
// writes the rendered listing to standard output. Each stage runs only when the one before
// succeeded, and a failure puts one message on standard error and ends with its exit code. Output
// that cannot be written also ends with 1.
constexpr int readError = 1;
constexpr int usageError = 2;
// Larger files are no source and no profile; the limit keeps a device from being read for ever.
constexpr std::size_t largestFile = 64u << 20;

const char* const helpText =
    "usage: profile-listing SOURCE PROFILE\n"
    "       profile-listing --help | --version\n"
    "\n"
    "Prints SOURCE annotated with the line profile PROFILE that comrun --profile wrote for\n"
    "the program compiled from it: before each line how often a statement on it started\n"
    "and its share of the run's instructions, ##### where the line's statements were never\n"
    "reached, and the ten hottest lines at the end. Colour on a terminal, plain otherwise.\n"
    "\n"
    "Exit codes: 0 printed, 1 a file cannot be read or PROFILE is no line profile,\n"
    "2 wrong command line.\n";

// Gives the whole file, or nothing with the reason in error. Binary mode leaves the line ends as
// they are, for the listing to split.
std::optional<std::string> readFile(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    // The last read usually falls short and fails, yet its bytes still count: 70000 bytes arrive
    // as 65536 and then 4464. The loop ends once a read brings nothing.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(file.gcount()));
        // Tested after each block, so memory use stays within one buffer of the limit even when
        // the input has no end.
        if (bytes.size() > largestFile) {
            error = path + " is too large";
            return std::nullopt;
        }
    }
    // Reaching the end also sets the fail state, so only bad tells a real read error from a normal
    // finish.
    if (file.bad()) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << helpText;
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::cout << "profile-listing (Marlune Pascal) " << marlune::productVersion << "\n";
        return 0;
    }
    if (argc != 3) {
        std::cerr << "profile-listing: give SOURCE and PROFILE (see profile-listing --help)\n";
        return usageError;
    }
    std::string error;
    const std::optional<std::string> source = readFile(argv[1], error);
    // The profile is not read when the source failed, so error still holds the first failure.
    const std::optional<std::string> profileText = source ? readFile(argv[2], error) : std::nullopt;
    if (!source || !profileText) {
        std::cerr << "profile-listing: " << error << "\n";
        return readError;
    }
    const marlune::profile::ProfileRead read = marlune::profile::readProfile(*profileText);
    if (!read.profile) {
        std::cerr << "profile-listing: " << argv[2] << ": " << read.error << "\n";
        return readError;
    }
    const bool terminal = ::isatty(STDOUT_FILENO) != 0;
    const auto colour = terminal ? marlune::profile::Colour::on : marlune::profile::Colour::off;
    // On a terminal the lines are cut to its width rather than wrapped under the columns.
    winsize size{};
    // Width 0 means no limit. It is used when output goes to a file or pipe, or when the
    // terminal's size cannot be had, so lines are then written whole.
    const std::size_t width = terminal && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
    std::cout << marlune::profile::renderListing(*source, *read.profile, colour, width);
    // Flushing first brings a failed write, such as on a full disk, into the stream's state before
    // the exit code is taken from it.
    std::cout.flush();
    return std::cout ? 0 : readError;
}
