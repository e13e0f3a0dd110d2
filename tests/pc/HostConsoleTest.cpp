// Redirected console input: bytes reach the program as given, or with host line ends made DOS.
#include "pc/HostConsole.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

using marlune::pc::HostConsole;
using marlune::pc::InputLineEnds;

// Everything the console hands out from a pipe that holds `bytes`.
std::string readAll(const std::string& bytes, InputLineEnds lineEnds) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    EXPECT_EQ(::write(pipeEnds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(pipeEnds[1]);
    HostConsole console;
    console.setInputDescriptor(pipeEnds[0], lineEnds);
    std::string seen;
    // Mix status checks in, as DOS function 0Bh does between reads.
    while (console.byteAvailable() || !console.inputEnded()) {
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
    for (const Case& c : {Case{"Bob\n21\n", "Bob\r\n21\r\n"}, Case{"a\r\nb\n", "a\r\nb\r\n"},
                          Case{"\n\n", "\r\n\r\n"}, Case{"x\ry", "x\ry"}, Case{"", ""},
                          Case{"no end", "no end"}, Case{"\r\n\n\r", "\r\n\r\n\r"}}) {
        EXPECT_EQ(readAll(c.given, InputLineEnds::hostToDos), c.hostToDos) << c.given;
        EXPECT_EQ(readAll(c.given, InputLineEnds::asGiven), c.given) << c.given;
    }
}

} // namespace
