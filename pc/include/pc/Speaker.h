// The programmable timer's channel 2 and the speaker gate (ports 42h, 43h, 61h), modelled so
// that the tone's frequency and its on and off times are known, with a recording of every
// change that can be written as a WAV file. Nothing ever sounds on the host.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace marlune::pc {

inline constexpr double timerClockHz = 1193182.0;

struct SpeakerEvent {
    double seconds;        // host time since the machine started
    bool on;               // speaker sounding (gate and data bits both set)
    std::uint16_t divisor; // channel 2 divisor in force (0 means 65536)
    double frequency() const { return timerClockHz / (divisor == 0 ? 65536.0 : divisor); }
};

class Speaker {
public:
    // The recording's limits: a WAV of at most this many seconds, and at most this many changes
    // (equal consecutive states are one). Beyond them nothing more is recorded.
    static constexpr double maximumSeconds = 600.0;
    static constexpr std::size_t maximumEvents = 1u << 18;

    Speaker();

    void writePort(std::uint16_t port, std::uint8_t value, double seconds);
    // Gives the changes recorded since the last stamp their exact time (the machine learns the
    // exact instruction count only once the processor has finished the OUT instruction).
    void stamp(double seconds);
    bool stampWanted() const { return unstamped_ != noEvent; }
    std::uint8_t readPort(std::uint16_t port) const;

    bool on() const { return on_; }
    std::uint16_t divisor() const { return divisor_; }
    double frequency() const { return timerClockHz / (divisor_ == 0 ? 65536.0 : divisor_); }
    const std::vector<SpeakerEvent>& events() const { return events_; }
    // True once a change was not recorded because of the limits.
    bool recordingCut() const { return cut_; }

    // The recorded sound as 8-bit mono PCM square waves, from time 0 to `endSeconds` (at most
    // maximumSeconds).
    std::vector<std::uint8_t> samples(double endSeconds, int sampleRate = 22050) const;
    // Writes samples() as a WAV file; returns false with a reason on failure.
    bool writeWav(const std::filesystem::path& path, double endSeconds, std::string& error) const;

private:
    void record(double seconds);

    std::uint8_t port61_ = 0x4C;
    std::uint8_t control_ = 0xB6;  // channel 2, low then high byte, square wave
    bool lowBytePending_ = true;
    std::uint8_t lowByte_ = 0;
    std::uint16_t divisor_ = 0;
    bool on_ = false;
    std::vector<SpeakerEvent> events_;
    static constexpr std::size_t noEvent = ~std::size_t{0};
    std::size_t unstamped_ = noEvent;
    bool cut_ = false;
};

} // namespace marlune::pc
