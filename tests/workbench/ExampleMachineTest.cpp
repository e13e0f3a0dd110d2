// The examples that draw and sound, compiled in-process and run on a hosted PC whose display
// memory and speaker the test can read: the picture's lines land on the right pixels in the
// right colours, and the tune plays its notes in order.
#include "Process.h"
#include "Tools.h"

#include "compiler/Compiler.h"
#include "pc/Machine.h"

#include <gtest/gtest.h>

namespace marlune::workbench {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> compileExample(const std::string& name) {
    const std::string source = readFile(sourceTree / "examples" / (name + ".pas"));
    const compiler::CompileResult result = compiler::compileSource(source);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    return result.image;
}

TEST(ExamplesOnTheMachine, PictureDrawsTheHouseUnderTheSun) {
    TemporaryFolder folder;
    pc::Machine machine(folder.path());
    machine.setPresentation(pc::Presentation::capture);
    machine.setInput(" "); // the key the picture waits for
    ASSERT_EQ(machine.loadCom(compileExample("picture")), "");

    const pc::RunResult result = machine.run(200'000'000);

    ASSERT_EQ(result.outcome, pc::RunOutcome::exited) << result.message;
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(machine.videoMode(), 4);
    EXPECT_EQ(machine.equipmentWord() & 0x30, 0x20) << "colour adapter chosen for mode 4";
    EXPECT_EQ(machine.video().graphicsPalette(), (std::vector<std::uint8_t>{1, 3, 5, 7}))
        << "BACKGROUND(1) is blue; palette 1 is cyan, magenta and white";

    struct Point {
        std::uint16_t x, y;
        std::uint8_t colour;
        const char* what;
    };
    // Later lines draw over earlier ones: the walls and the door over the ground, the roof's
    // base over the top of the walls.
    for (const Point& point : std::initializer_list<Point>{
             {0, 170, 1, "the ground's left end"},
             {319, 170, 1, "the ground's right end"},
             {50, 170, 1, "the ground"},
             {100, 170, 3, "the walls' bottom over the ground"},
             {150, 170, 2, "the door's bottom over the walls'"},
             {90, 135, 3, "the left wall"},
             {210, 120, 3, "the right wall"},
             {90, 100, 2, "the roof's base over the walls' top"},
             {150, 50, 2, "the roof's top"},
             {80, 100, 2, "the roof's left corner"},
             {220, 100, 2, "the roof's right corner"},
             {115, 115, 1, "a window"},
             {185, 135, 1, "the other window"},
             {270, 40, 3, "the centre of the sun"},
             {240, 10, 3, "the first ray's end"},
             {304, 10, 3, "the last upward ray's end"},
             {305, 42, 3, "the lowest ray's end"},
             {150, 150, 0, "inside the door"},
             {10, 10, 0, "the sky"},
         }) {
        EXPECT_EQ(machine.pixel(point.x, point.y), point.colour)
            << point.what << " at (" << point.x << ", " << point.y << ")";
    }
}

TEST(ExamplesOnTheMachine, TunePlaysItsNotesInOrder) {
    TemporaryFolder folder;
    pc::Machine machine(folder.path());
    machine.setPresentation(pc::Presentation::capture);
    ASSERT_EQ(machine.loadCom(compileExample("tune")), "");

    const pc::RunResult result = machine.run(2'000'000'000);

    ASSERT_EQ(result.outcome, pc::RunOutcome::exited) << result.message;
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(machine.capturedOutput(), readFile(sourceTree / "examples" / "tune.out"));

    // The timer divisor of every note 0 to 15 (note 0, a rest, is far above hearing).
    const std::array<std::uint16_t, 16> divisors{16,   5120, 4576, 4096, 3840, 3424, 3040, 2688,
                                                 2560, 2288, 2048, 1920, 1712, 1520, 1344, 1280};
    std::vector<std::uint16_t> expected;
    for (const int note : {1, 1, 5, 5, 6, 6, 5, 0, 4, 4, 3, 3, 2, 2, 1, 0}) {
        expected.push_back(divisors[note]);
    }
    for (int note = 1; note <= 15; ++note) {
        expected.push_back(divisors[note]);
    }
    for (int note = 15; note >= 1; --note) {
        expected.push_back(divisors[note]);
    }
    std::vector<std::uint16_t> played;
    bool sounding = false;
    for (const pc::SpeakerEvent& event : machine.speaker().events()) {
        if (event.on && !sounding) {
            played.push_back(event.divisor);
        }
        sounding = event.on;
    }
    EXPECT_EQ(played, expected);
    EXPECT_FALSE(machine.speaker().on()) << "the speaker is off at the end";
}

} // namespace
} // namespace marlune::workbench
