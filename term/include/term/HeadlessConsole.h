// A console without a terminal: the last presented screen kept in memory and a scripted queue
// of keys, so that the editor, the debugger and the hosted PC run in-process in tests.
// Once the script is used up, pollKey(0) reports Timeout and any waiting pollKey reports
// Exhausted (readKey throws InputExhausted), so a test never hangs.
#pragma once

#include "term/Console.h"
#include "term/KeyDecoder.h"

#include <deque>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace marlune::term {

class HeadlessConsole : public Console {
  public:
    explicit HeadlessConsole(ConsoleSize size = {});

    // The key script.
    void pushKey(KeyWord key);
    void pushKey(DecodedKey key); // a key with its paste mark
    void pushKeys(std::initializer_list<KeyWord> keys);
    // Each character as the PC keyboard types it (see `characterKey`).
    void pushText(std::string_view text);
    // Terminal bytes through a KeyDecoder, as a tty would deliver them (a trailing lone ESC is
    // taken as the Esc key). The decoder lives as long as the console, so a paste may start in
    // one call and end in a later one.
    void pushTerminalBytes(std::span<const std::uint8_t> bytes);
    std::size_t keysLeft() const { return keys_.size(); }

    // Simulates a change of the window size.
    void resize(ConsoleSize size);

    void present(const Screen& screen) override;
    void present(const PixelFrame& frame) override;
    KeyRead pollKey(std::chrono::milliseconds timeout) override;
    bool keyWaiting() override { return !keys_.empty(); }
    ConsoleSize size() const override { return size_; }
    bool takeResized() override;
    void beep() override { ++beeps_; }

    // What was shown last.
    const Screen& screen() const { return screen_; }
    const std::optional<PixelFrame>& graphics() const { return graphics_; }
    bool showingGraphics() const { return showingGraphics_; }
    int presentCount() const { return presents_; }
    int beepCount() const { return beeps_; }

  private:
    ConsoleSize size_;
    std::deque<DecodedKey> keys_;
    KeyDecoder decoder_;
    Screen screen_;
    std::optional<PixelFrame> graphics_;
    bool showingGraphics_ = false;
    bool resized_ = false;
    int presents_ = 0;
    int beeps_ = 0;
};

} // namespace marlune::term
