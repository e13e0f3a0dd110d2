// The run-time block on the hosted PC: what DRAW, SETMODE, PALETTE, BACKGROUND and TONE leave in
// CGA display memory, the equipment word, the video mode, the ports and the speaker.
#include "compiler/Compiler.h"
#include "pc/Machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>

namespace marlune::runtime {
namespace {

// Compiles short Pascal programs, runs them on an emulated PC and checks the hardware state they
// leave behind. The fixture gives each test its own temporary directory for the machine. run()
// wraps a few statements into a whole program, loads the compiled image and runs it to its exit,
// so that the test can then read pixels, mode, equipment word, port writes and speaker events from
// that same machine. line() builds on run() and returns just the set of pixels that one DRAW lit.
class HostedPc : public ::testing::Test {
protected:
    // The initializer may ask for the current test because gtest constructs a new fixture for each
    // test; the test's name keeps the directories of one run apart.
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 ("marlune-runtime-hosted-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                  "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { std::filesystem::create_directories(root); }
    void TearDown() override { std::filesystem::remove_all(root); }

    // Compiles and runs the program to its end; the machine stays for inspection.
    void run(pc::Machine& machine, const std::string& body) {
        std::string source = "PROGRAM P;\r\nVAR i: INTEGER;\r\nBEGIN\r\n" + body + "\r\nEND.\r\n";
        const auto compiled = compiler::compileSource(source);
        // An ASSERT here leaves run() but not the calling test, so the test's own checks still
        // execute after a failed compile.
        ASSERT_EQ(compiled.exitCode, 0) << compiled.standardError;
        machine.setPresentation(pc::Presentation::capture);
        ASSERT_EQ(machine.loadCom(compiled.image), "");
        const auto result = machine.run(50'000'000);
        ASSERT_EQ(result.outcome, pc::RunOutcome::exited) << result.message;
        EXPECT_EQ(result.exitCode, 0);
    }

    // Every lit pixel of the 320 x 200 picture.
    static std::set<std::pair<int, int>> litPixels(const pc::Machine& machine, int width = 320) {
        std::set<std::pair<int, int>> lit;
        // Colour 0 counts as unlit, so a line drawn in colour 0 would give an empty set.
        for (int row = 0; row < 200; ++row)
            for (int column = 0; column < width; ++column)
                if (machine.pixel(static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(row)) != 0)
                    lit.insert({column, row});
        return lit;
    }

    // Each call starts a new machine, so pixels of an earlier line cannot leak into the result.
    std::set<std::pair<int, int>> line(int x1, int y1, int x2, int y2) {
        pc::Machine machine(root);
        run(machine, "  SETMODE(4);\r\n  DRAW(" + std::to_string(x1) + ", " + std::to_string(y1) + ", " +
                         std::to_string(x2) + ", " + std::to_string(y2) + ", 3)");
        return litPixels(machine);
    }
};

TEST_F(HostedPc, LinesInDisplayMemory) {
    EXPECT_EQ(line(100, 50, 100, 50), (std::set<std::pair<int, int>>{{100, 50}}));
    EXPECT_EQ(line(10, 5, 14, 5), (std::set<std::pair<int, int>>{{10, 5}, {11, 5}, {12, 5}, {13, 5}, {14, 5}}));
    EXPECT_EQ(line(7, 3, 7, 6), (std::set<std::pair<int, int>>{{7, 3}, {7, 4}, {7, 5}, {7, 6}}));
    EXPECT_EQ(line(20, 20, 23, 17), (std::set<std::pair<int, int>>{{20, 20}, {21, 19}, {22, 18}, {23, 17}}));
    // The line is wider than high, so it has one pixel per column: 300 - 5 + 1 = 296. Swapping the
    // ends must light the same pixels, not just as many.
    const auto forward = line(5, 10, 300, 90);
    EXPECT_EQ(forward.size(), 296u);
    EXPECT_EQ(line(300, 90, 5, 10), forward);
    EXPECT_EQ(line(50, 199, 40, 0), line(40, 0, 50, 199));
}

TEST_F(HostedPc, ModeColourAndEquipmentWord) {
    pc::Machine colour(root);
    run(colour, "  SETMODE(4);\r\n  PALETTE(1);\r\n  BACKGROUND(1);\r\n  DRAW(0, 0, 0, 0, 2)");
    EXPECT_EQ(colour.videoMode(), 4);
    // Bits 4 and 5 of the equipment word name the display: 20h is 80-column colour, 30h is
    // monochrome. The mask shows that the other bits keep their starting value.
    EXPECT_EQ(colour.equipmentWord(), (pc::initialEquipment & ~0x30) | 0x20);
    EXPECT_EQ(colour.pixel(0, 0), 2);

    pc::Machine mono(root);
    run(mono, "  SETMODE(7)");
    EXPECT_EQ(mono.videoMode(), 7);
    EXPECT_EQ(mono.equipmentWord(), (pc::initialEquipment & ~0x30) | 0x30);
}

TEST_F(HostedPc, ToneSoundsAndStops) {
    pc::Machine machine(root);
    run(machine, "  TONE(9, 3);\r\n  TONE(5, 0)");
    // Port 42h takes the timer's divisor and 61h gates the speaker; writes to other ports are left
    // out of the comparison.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    for (const auto& write : machine.portWrites())
        if (write.port == 0x42 || write.port == 0x61) writes.emplace_back(write.port, write.value);
    ASSERT_EQ(writes.size(), 4u); // the zero duration touches nothing
    // The divisor of note 9, 08F0h, goes out low byte first: F0h, then 08h.
    EXPECT_EQ(writes[0], (std::pair<std::uint16_t, std::uint8_t>{0x42, 0xF0}));
    EXPECT_EQ(writes[1], (std::pair<std::uint16_t, std::uint8_t>{0x42, 0x08}));
    EXPECT_EQ(writes[2].first, 0x61);
    EXPECT_EQ(writes[2].second & 3, 3);
    // 4Ch has its two low bits clear, which switches the speaker off again.
    EXPECT_EQ(writes[3], (std::pair<std::uint16_t, std::uint8_t>{0x61, 0x4C}));
    EXPECT_FALSE(machine.speaker().on());
    bool sounded = false;
    for (const auto& event : machine.speaker().events())
        if (event.on && event.divisor == 0x08F0) sounded = true;
    EXPECT_TRUE(sounded);
}

} // namespace
} // namespace marlune::runtime
