// Timer channel 2 and the speaker gate: divisor latching through ports 43h and 42h, on/off
// through port 61h, a record of every change and its rendering as square-wave samples.
#include "pc/Speaker.h"

#include <cmath>
#include <fstream>

namespace marlune::pc {

Speaker::Speaker() = default;

// Appends the present gate state and divisor as an event, unless the last event already holds
// both. The speaker is on only when both low bits of port 61h are set: 03h is on, 01h or 02h is
// off.
void Speaker::record(double seconds) {
    bool nowOn = (port61_ & 0x03) == 0x03;
    if (!events_.empty() && events_.back().on == nowOn && events_.back().divisor == divisor_) {
        on_ = nowOn;
        return;
    }
    // Kept current even when the list is full, because writePort asks on_ whether a new divisor is
    // worth recording.
    on_ = nowOn;
    if (events_.size() >= maximumEvents || seconds > maximumSeconds) {
        cut_ = true; // the state is kept, the change is not recorded
        return;
    }
    // Marks the first event still waiting for stamp. Later events leave the mark alone, so one
    // stamp covers them all.
    if (unstamped_ == noEvent) {
        unstamped_ = events_.size();
    }
    events_.push_back({seconds, nowOn, divisor_});
}

void Speaker::stamp(double seconds) {
    if (unstamped_ == noEvent) {
        return;
    }
    for (std::size_t index = unstamped_; index < events_.size(); ++index) {
        events_[index].seconds = seconds;
    }
    unstamped_ = noEvent;
}

void Speaker::writePort(std::uint16_t port, std::uint8_t value, double seconds) {
    switch (port) {
    case 0x43:
        if ((value >> 6) == 2) { // channel 2
            control_ = value;
            lowBytePending_ = true;
        }
        return;
    case 0x42: {
        // Bits 4 and 5 of the control byte: 1 is low byte only, 2 is high byte only, anything else
        // is a low and high pair. B6h gives 3.
        const std::uint8_t access = (control_ >> 4) & 3;
        if (access == 1) {
            divisor_ = value;
        } else if (access == 2) {
            divisor_ = static_cast<std::uint16_t>(value << 8);
        } else if (lowBytePending_) {
            lowByte_ = value;
            // Half a pair leaves divisor_ alone, so the old tone goes on until the high byte
            // comes.
            lowBytePending_ = false;
            return;
        } else {
            // A9h then 04h makes 04A9h, which is 1193. The next write counts as a low byte again.
            divisor_ = static_cast<std::uint16_t>(lowByte_ | (value << 8));
            lowBytePending_ = true;
        }
        // With the speaker off nothing is recorded here; the port 61h write that turns it on takes
        // the divisor along.
        if (on_) {
            record(seconds);
        }
        return;
    }
    case 0x61:
        port61_ = value;
        record(seconds);
        return;
    default:
        return;
    }
}

std::uint8_t Speaker::readPort(std::uint16_t port) const {
    if (port == 0x61) {
        return port61_;
    }
    return 0xFF;
}

std::vector<std::uint8_t> Speaker::samples(double endSeconds, int sampleRate) const {
    std::vector<std::uint8_t> result;
    if (endSeconds <= 0 || sampleRate <= 0) {
        return result;
    }
    const std::size_t count = static_cast<std::size_t>(std::min(endSeconds, maximumSeconds) * sampleRate);
    result.assign(count, 128);
    for (std::size_t index = 0; index < events_.size(); ++index) {
        const SpeakerEvent& event = events_[index];
        if (!event.on) {
            continue;
        }
        // An event holds until the next one begins, and the last one until endSeconds.
        double until = index + 1 < events_.size() ? events_[index + 1].seconds : endSeconds;
        std::size_t first = static_cast<std::size_t>(std::max(event.seconds, 0.0) * sampleRate);
        // endSeconds may lie beyond maximumSeconds, so the limit of count keeps the loop inside
        // the vector.
        std::size_t last = std::min(count, static_cast<std::size_t>(std::max(until, 0.0) * sampleRate));
        double frequency = event.frequency();
        if (frequency > sampleRate / 2.0) {
            continue; // far above hearing: a rest
        }
        for (std::size_t sample = first; sample < last; ++sample) {
            // The phase follows the sample's place in the whole recording, not in the event. At
            // 22050 samples a second 441 Hz has a period of 50: 25 samples of 192, then 25 of 64.
            double phase = std::fmod(static_cast<double>(sample) * frequency / sampleRate, 1.0);
            result[sample] = phase < 0.5 ? 192 : 64;
        }
    }
    return result;
}

bool Speaker::writeWav(const std::filesystem::path& path, double endSeconds, std::string& error) const {
    constexpr int sampleRate = 22050;
    std::vector<std::uint8_t> data = samples(endSeconds, sampleRate);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        error = "cannot create " + path.string();
        return false;
    }
    auto word32 = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            file.put(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    auto word16 = [&](std::uint16_t value) {
        file.put(static_cast<char>(value & 0xFF));
        file.put(static_cast<char>(value >> 8));
    };
    const auto dataSize = static_cast<std::uint32_t>(data.size());
    file.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36.
    word32(36 + dataSize);
    file.write("WAVEfmt ", 8);
    word32(16);
    word16(1);          // PCM
    word16(1);          // mono
    word32(sampleRate);
    word32(sampleRate); // bytes per second
    word16(1);          // block align
    word16(8);          // bits per sample
    file.write("data", 4);
    word32(dataSize);
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!file) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

} // namespace marlune::pc
