// Timer channel 2 and the speaker: what a TONE-like sequence of port writes leaves on record,
// and the WAV file made from it.
#include "TestSupport.h"

namespace marlune::pc {
namespace {

TEST(Speaker, PortWritesGiveFrequencyAndOnOffTimes) {
    test::TemporaryFolder folder;
    Machine machine(folder.path());
    // mov al,0B6h / out 43h,al / mov ax,1193 / out 42h,al / mov al,ah / out 42h,al
    // in al,61h / or al,3 / out 61h,al / mov cx,1000 / l: loop l / mov al,4Ch / out 61h,al
    const std::vector<std::uint8_t> code = {0xB0, 0xB6, 0xE6, 0x43, 0xB8, 0xA9, 0x04, 0xE6, 0x42, 0x88, 0xE0,
                                            0xE6, 0x42, 0xE4, 0x61, 0x0C, 0x03, 0xE6, 0x61, 0xB9, 0xE8, 0x03,
                                            0xE2, 0xFE, 0xB0, 0x4C, 0xE6, 0x61};
    test::runSnippet(machine, code, {});
    const auto& events = machine.speaker().events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].on);
    EXPECT_EQ(events[0].divisor, 1193);
    EXPECT_NEAR(events[0].frequency(), 1000.15, 0.01);
    EXPECT_FALSE(events[1].on);
    // 1003 instructions passed between on and off (MOV, 1000 LOOPs, MOV, OUT).
    EXPECT_NEAR((events[1].seconds - events[0].seconds) * 333333.0, 1003.0, 3.0);
    EXPECT_FALSE(machine.speaker().on());

    const auto& writes = machine.portWrites();
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[0].port, 0x43);
    EXPECT_EQ(writes[1].value, 0xA9);
    EXPECT_EQ(writes[2].value, 0x04);
    EXPECT_EQ(writes[4].value, 0x4C);
}

TEST(Speaker, TheWavFileHoldsTheToneWhereItSounded) {
    Speaker speaker;
    speaker.writePort(0x43, 0xB6, 0.0);
    speaker.writePort(0x42, 0x98, 0.0); // divisor 2712: 440 Hz
    speaker.writePort(0x42, 0x0A, 0.0);
    speaker.writePort(0x61, 0x4F, 0.5);
    speaker.writePort(0x61, 0x4C, 1.0);
    std::vector<std::uint8_t> samples = speaker.samples(1.5, 22050);
    ASSERT_EQ(samples.size(), 33075u);
    auto silent = [&](std::size_t from, std::size_t to) {
        for (std::size_t index = from; index < to; ++index) {
            if (samples[index] != 128) {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(silent(0, 11025));
    EXPECT_FALSE(silent(11025, 22050));
    EXPECT_TRUE(silent(22050, 33075));
    // 440 Hz: the wave changes level about 880 times a second.
    int changes = 0;
    for (std::size_t index = 11026; index < 22050; ++index) {
        changes += samples[index] != samples[index - 1];
    }
    EXPECT_NEAR(changes, 440, 3);

    test::TemporaryFolder folder;
    std::string error;
    ASSERT_TRUE(speaker.writeWav(folder.path() / "tone.wav", 1.5, error)) << error;
    std::string wav = folder.read("tone.wav");
    ASSERT_EQ(wav.size(), 44u + 33075u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(wav.substr(36, 4), "data");
}

TEST(Speaker, ADivisorAboveHearingIsARest) {
    Speaker speaker;
    speaker.writePort(0x43, 0xB6, 0.0);
    speaker.writePort(0x42, 0x10, 0.0); // divisor 16: 74 kHz, the tone table's rest
    speaker.writePort(0x42, 0x00, 0.0);
    speaker.writePort(0x61, 0x4F, 0.0);
    EXPECT_TRUE(speaker.on());
    std::vector<std::uint8_t> samples = speaker.samples(0.1);
    for (std::uint8_t sample : samples) {
        ASSERT_EQ(sample, 128);
    }
}

} // namespace
} // namespace marlune::pc
