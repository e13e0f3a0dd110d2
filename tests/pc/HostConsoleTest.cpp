// Redirected console input: bytes reach the program as given, or with host line ends made DOS,
// or UTF-8 text as the PC's characters.
#include "pc/HostConsole.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

using marlune::pc::HostConsole;
using marlune::pc::InputCharacters;
using marlune::pc::InputLineEnds;

// Everything the console hands out from a pipe that holds `bytes`.
std::string readAll(const std::string& bytes, InputLineEnds lineEnds,
                    InputCharacters characters = InputCharacters::pc) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    // The whole input is written before anything reads it, so it must fit in the pipe's buffer; a
    // larger string would block here for ever.
    EXPECT_EQ(::write(pipeEnds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(pipeEnds[1]);
    // With the only write end closed, the console meets end of file right after the last byte
    // instead of waiting for more.
    HostConsole console;
    console.setInputDescriptor(pipeEnds[0], lineEnds, characters);
    std::string seen;
    // Mix status checks in, as DOS function 0Bh does between reads.
    while (console.byteAvailable() || !console.inputEnded()) {
        // An empty result ends the loop even if the status check had promised a byte; the check
        // after the loop then requires that the input really ended.
        const auto byte = console.readByte();
        if (!byte) {
            break;
        }
        seen += static_cast<char>(*byte);
    }
    EXPECT_TRUE(console.inputEnded());
    ::close(pipeEnds[0]);
    return seen;
}

TEST(RedirectedInput, LoneLineFeedsBecomeDosLineEnds) {
    struct Case {
        std::string given;
        std::string hostToDos;
    };
    // A carriage return is added only where a line feed lacks one: in "\r\n\n\r" the first pair
    // stays, the second line feed gains its own, and the final lone carriage return passes
    // unchanged.
    for (const Case& c : {Case{"Bob\n21\n", "Bob\r\n21\r\n"}, Case{"a\r\nb\n", "a\r\nb\r\n"},
                          Case{"\n\n", "\r\n\r\n"}, Case{"x\ry", "x\ry"}, Case{"", ""},
                          Case{"no end", "no end"}, Case{"\r\n\n\r", "\r\n\r\n\r"}}) {
        EXPECT_EQ(readAll(c.given, InputLineEnds::hostToDos), c.hostToDos) << c.given;
        EXPECT_EQ(readAll(c.given, InputLineEnds::asGiven), c.given) << c.given;
    }
}

TEST(RedirectedInput, Utf8TextArrivesAsPcCharacters) {
    struct Case {
        const char* what;
        std::string given;
        std::string read;
    };
    // Sequences of two and three bytes shrink to one, as C3 A9 to 82 and E2 95 AC to CE. The third
    // case ends in E2 95, a sequence cut off by the end of input, whose held bytes must still come
    // out.
    const Case cases[] = {
        {"characters the PC has", "caf\xC3\xA9 \xE2\x95\xAC\xC2\xBD\xCF\x80", "caf\x82 \xCE\xAB\xE3"},
        {"characters it lacks are dropped", "a\xE2\x82\xAC\xF0\x9F\x98\x80" "b", "ab"},
        {"bytes that are not UTF-8 pass as they are", "\x82\xCE x\xC3y \xE2\x95", "\x82\xCE x\xC3y \xE2\x95"},
        {"line ends are still made DOS", "\xC3\xA9\n", "\x82\r\n"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(readAll(test.given, InputLineEnds::hostToDos, InputCharacters::utf8), test.read) << test.what;
    }
    EXPECT_EQ(readAll("caf\xC3\xA9", InputLineEnds::asGiven, InputCharacters::pc), "caf\xC3\xA9");
}

} // namespace
