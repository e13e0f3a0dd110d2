// The in-memory console used by tests: it keeps what was presented and hands out scripted keys.
#include "term/HeadlessConsole.h"

namespace marlune::term {

HeadlessConsole::HeadlessConsole(ConsoleSize size) : size_(size) {}

void HeadlessConsole::pushKey(KeyWord key) {
    keys_.push_back({key, false});
}

void HeadlessConsole::pushKey(DecodedKey key) {
    keys_.push_back(key);
}

void HeadlessConsole::pushKeys(std::initializer_list<KeyWord> keys) {
    for (const KeyWord key : keys)
        pushKey(key);
}

void HeadlessConsole::pushText(std::string_view text) {
    for (const char character : text)
        pushKey(characterKey(static_cast<std::uint8_t>(character)));
}

void HeadlessConsole::pushTerminalBytes(std::span<const std::uint8_t> bytes) {
    decoder_.feed(bytes);
    decoder_.expire();
    while (const auto key = decoder_.nextDecoded())
        keys_.push_back(*key);
}

void HeadlessConsole::resize(ConsoleSize size) {
    size_ = size;
    resized_ = true;
}

void HeadlessConsole::present(const Screen& screen) {
    screen_ = screen;
    showingGraphics_ = false;
    ++presents_;
}

void HeadlessConsole::present(const PixelFrame& frame) {
    graphics_ = frame;
    showingGraphics_ = true;
    ++presents_;
}

KeyRead HeadlessConsole::pollKey(std::chrono::milliseconds timeout) {
    if (!keys_.empty()) {
        const DecodedKey key = keys_.front();
        keys_.pop_front();
        return {KeyStatus::Key, key.key, key.pasted};
    }
    // An empty script never fills again by waiting, so any wait reports the end of the input
    // (a test must never hang); only a look without waiting says "no key yet".
    if (timeout == std::chrono::milliseconds::zero())
        return {KeyStatus::Timeout, 0};
    return {KeyStatus::Exhausted, 0};
}

bool HeadlessConsole::takeResized() {
    const bool was = resized_;
    resized_ = false;
    return was;
}

} // namespace marlune::term
