// The host side of the console: redirected input bytes, keys from a test or the host terminal,
// and output captured or written to the host's descriptors (stdout buffered, flushed before
// anything goes to stderr so that the two keep their order on a shared terminal).
#include "pc/HostConsole.h"

#include "term/Screen.h"
#include "term/Terminal.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace marlune::pc {

// Serves the emulated PC's console from three host sources: a byte string, a file descriptor or a
// terminal. Redirected bytes pass through readRawByte, then optional UTF-8 decoding, then optional
// line-end conversion, and each stage keeps its leftovers in a field that later calls empty first.
// Keys travel separately through one queue, filled by polling the terminal and by queued replies.
// Output is kept in memory until descriptors are set; after that stdout text collects in a buffer,
// which is flushed before operations that may block, so that prompts appear in time.
HostConsole::HostConsole() = default;
HostConsole::~HostConsole() { flush(); }

void HostConsole::setInputBytes(std::string bytes) {
    mode_ = InputMode::redirected;
    lineEnds_ = InputLineEnds::asGiven;
    characters_ = InputCharacters::pc;
    heldInput_.clear();
    lineFeedPending_ = false;
    inputBytes_ = std::move(bytes);
    inputPosition_ = 0;
    inputFd_ = -1;
    inputEof_ = false;
}

void HostConsole::setInputDescriptor(int fd, InputLineEnds lineEnds, InputCharacters characters) {
    mode_ = InputMode::redirected;
    lineEnds_ = lineEnds;
    characters_ = characters;
    heldInput_.clear();
    lineFeedPending_ = false;
    previousByte_ = 0;
    inputBytes_.clear();
    inputPosition_ = 0;
    inputFd_ = fd;
    inputEof_ = false;
}

void HostConsole::attachTerminal(std::unique_ptr<term::Terminal> terminal) {
    terminal_ = std::move(terminal);
    mode_ = InputMode::keyboard;
    terminalEnded_ = false;
}

// Leftovers leave in the order they arose: the byte byteAvailable looked at, then the line feed
// owed after a made-up carriage return, then new input. With hostToDos a lone 0Ah comes out as 0Dh
// 0Ah, while 0Dh 0Ah passes unchanged because previousByte_ is already 0Dh.
std::optional<std::uint8_t> HostConsole::readByte() {
    if (peeked_) {
        std::uint8_t byte = *peeked_;
        peeked_.reset();
        return byte;
    }
    if (lineFeedPending_) {
        lineFeedPending_ = false;
        return std::uint8_t{0x0A};
    }
    std::optional<std::uint8_t> byte = characters_ == InputCharacters::utf8 ? readCharacter() : readRawByte();
    if (byte && lineEnds_ == InputLineEnds::hostToDos && *byte == 0x0A && previousByte_ != 0x0D) {
        previousByte_ = 0x0A;
        lineFeedPending_ = true;
        return std::uint8_t{0x0D};
    }
    if (byte) {
        previousByte_ = *byte;
    }
    return byte;
}

// Bytes put back by a failed UTF-8 sequence are read again before new ones, so each gets its own
// chance to be a lead byte.
std::optional<std::uint8_t> HostConsole::nextInputByte() {
    if (!heldInput_.empty()) {
        std::uint8_t byte = static_cast<std::uint8_t>(heldInput_.front());
        heldInput_.erase(0, 1);
        return byte;
    }
    return readRawByte();
}

std::optional<std::uint8_t> HostConsole::readCharacter() {
    for (;;) {
        std::optional<std::uint8_t> lead = nextInputByte();
        if (!lead || *lead < 0x80) {
            return lead;
        }
        // C0h, C1h and F5h to FFh start no valid sequence, and 80h to BFh are only continuation
        // bytes, so all of these give length 0.
        const std::size_t length = *lead >= 0xC2 && *lead <= 0xDF ? 2 : *lead >= 0xE0 && *lead <= 0xEF ? 3
                                   : *lead >= 0xF0 && *lead <= 0xF4 ? 4 : 0;
        if (length == 0) {
            return lead; // not a lead byte: a PC character as it is
        }
        // The shifted mask keeps the lead byte's payload bits. For C3h A9h the length is 2 and the
        // mask 1Fh, leaving 03h; the second byte adds 29h, which makes E9h, the letter e with an
        // acute accent.
        char32_t codePoint = static_cast<char32_t>(*lead & (0x7F >> length));
        std::string following;
        while (following.size() + 1 < length) {
            std::optional<std::uint8_t> next = nextInputByte();
            if (!next) {
                break;
            }
            following += static_cast<char>(*next);
            if ((*next & 0xC0) != 0x80) {
                break;
            }
            codePoint = (codePoint << 6) | static_cast<char32_t>(*next & 0x3F);
        }
        // The length test must come first: when input ends right after the lead byte, following is
        // empty and back() may not be called on it. For C3h 41h, C3h is returned as it is and 41h
        // is held for the next read.
        if (following.size() + 1 < length || (static_cast<std::uint8_t>(following.back()) & 0xC0) != 0x80) {
            heldInput_.insert(0, following); // not UTF-8 after all: the bytes as they are
            return lead;
        }
        std::uint8_t character = 0;
        if (term::unicodeToCp437(codePoint, character)) {
            return character;
        }
        // A character the PC does not have is dropped, as a typed one is.
    }
}

std::optional<std::uint8_t> HostConsole::readRawByte() {
    if (inputFd_ < 0) {
        if (inputPosition_ >= inputBytes_.size()) {
            return std::nullopt;
        }
        return static_cast<std::uint8_t>(inputBytes_[inputPosition_++]);
    }
    if (inputEof_) {
        return std::nullopt;
    }
    // The read below may block, so a prompt still in the buffer has to reach the user first.
    flush();
    std::uint8_t byte = 0;
    for (;;) {
        ssize_t count = ::read(inputFd_, &byte, 1);
        if (count == 1) {
            return byte;
        }
        if (count < 0 && errno == EINTR) {
            // Giving up here leaves inputEof_ unset, so a later call tries the descriptor again
            // instead of reporting the end of input.
            if (stopCheck_ && stopCheck_()) {
                return std::nullopt;
            }
            continue;
        }
        inputEof_ = true;
        return std::nullopt;
    }
}

bool HostConsole::byteAvailable() {
    if (peeked_ || lineFeedPending_ || !heldInput_.empty()) {
        return true;
    }
    if (inputFd_ < 0) {
        return inputPosition_ < inputBytes_.size();
    }
    if (inputEof_) {
        return false;
    }
    // A zero timeout only asks. At a hang-up poll also reports the descriptor, so the read that
    // follows meets the end and sets inputEof_.
    pollfd descriptor{inputFd_, POLLIN, 0};
    if (::poll(&descriptor, 1, 0) <= 0) {
        return false;
    }
    std::optional<std::uint8_t> byte = readByte();
    if (!byte) {
        return false;
    }
    // Availability is settled by really reading a translated byte, since a ready descriptor may
    // hold just an end of file or a dropped character. readByte hands this byte out first.
    peeked_ = byte;
    return true;
}

// For a descriptor the end is known only after a read has met it; until then this is false, even
// if nothing more will come.
bool HostConsole::inputEnded() {
    if (peeked_ || lineFeedPending_ || !heldInput_.empty()) {
        return false;
    }
    if (inputFd_ < 0) {
        return inputPosition_ >= inputBytes_.size();
    }
    return inputEof_;
}

void HostConsole::queueReply(const std::string& text) {
    // A reply is queued whole or not at all, so the program never reads half of an escape
    // sequence.
    if (keys_.size() + text.size() > maximumQueuedKeys) {
        return;
    }
    for (char character : text) {
        keys_.push_back(term::characterKey(static_cast<std::uint8_t>(character)));
    }
}

// The terminal is asked only when the queue is empty, so keys and queued replies come out in the
// order they were added.
std::optional<std::uint16_t> HostConsole::takeKey() {
    if (keys_.empty()) {
        pollTerminal();
    }
    if (keys_.empty()) {
        return std::nullopt;
    }
    std::uint16_t key = keys_.front();
    keys_.pop_front();
    return key;
}

// Terminals have no Ctrl-Break key: Ctrl-C stands for it (the BIOS stores it as 0000h).
// Pasted keys reach the PC as typed ones: its keyboard knows no paste, and the terminal layer
// never hands over the paste markers themselves.
std::uint16_t HostConsole::fromTerminal(std::uint16_t key) {
    return key == term::ctrlKey('C') ? term::key::ctrlBreak : key;
}

// Raw input starts at the first request for keys, not when the terminal is attached. Until then
// pollTerminal does nothing and typed input stays with the host.
void HostConsole::wantKeys() {
    if (!terminal_ || rawInput_) {
        return;
    }
    flush();
    terminal_->enterRawInput();
    rawInput_ = true;
}

void HostConsole::pollTerminal() {
    if (!terminal_ || terminalEnded_ || !rawInput_) {
        return;
    }
    // A program that asks for keys in a tight loop gets them this often, without a system
    // call on every ask.
    auto now = std::chrono::steady_clock::now();
    if (now - lastPoll_ < std::chrono::milliseconds(2)) {
        return;
    }
    lastPoll_ = now;
    for (;;) {
        term::KeyRead read = terminal_->pollKey(std::chrono::milliseconds(0));
        if (read.status == term::KeyStatus::Key) {
            keys_.push_back(fromTerminal(read.key));
            continue;
        }
        if (read.status == term::KeyStatus::Exhausted) {
            terminalEnded_ = true;
        }
        return;
    }
}

// Unlike pollTerminal this turns raw input on itself and ignores the 2 ms limit. It returns after
// one key; any others stay with the terminal for the next poll.
bool HostConsole::waitForKey(std::chrono::milliseconds timeout) {
    if (!keys_.empty()) {
        return true;
    }
    if (!terminal_ || terminalEnded_) {
        return false;
    }
    wantKeys();
    flush();
    term::KeyRead read = terminal_->pollKey(timeout);
    if (read.status == term::KeyStatus::Key) {
        keys_.push_back(fromTerminal(read.key));
        return true;
    }
    if (read.status == term::KeyStatus::Exhausted) {
        terminalEnded_ = true;
    }
    return false;
}

std::size_t HostConsole::breakKeysQueued() const {
    return static_cast<std::size_t>(std::count(keys_.begin(), keys_.end(), term::key::ctrlBreak));
}

// Keys already queued still count after the terminal has ended, so the program can use them up
// first.
bool HostConsole::keysEnded() const { return keys_.empty() && (!terminal_ || terminalEnded_); }

void HostConsole::setOutputDescriptors(int out, int error) {
    // Buffered text belongs to the old descriptor and must go out before the number changes.
    flush();
    outFd_ = out;
    errorFd_ = error;
}

namespace {
// False when the host output went away (a closed pipe): nothing more can be shown.
bool writeAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        // A write may take only part of the data: if 5000 of 8192 bytes went out, the next turn
        // offers the remaining 3192.
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}
} // namespace

void HostConsole::write(OutputStream stream, std::span<const std::uint8_t> bytes) {
    const char* data = reinterpret_cast<const char*>(bytes.data());
    if (outFd_ < 0) {
        (stream == OutputStream::out ? capturedOut_ : capturedError_).append(data, bytes.size());
        return;
    }
    if (stream == OutputStream::error) {
        flush();
        writeAll(errorFd_, data, bytes.size());
        return;
    }
    pendingOut_.append(data, bytes.size());
    if (pendingOut_.size() >= 8192) {
        flush();
    }
}

void HostConsole::flush() {
    if (outFd_ < 0 || pendingOut_.empty()) {
        return;
    }
    if (!outputClosed_ && !writeAll(outFd_, pendingOut_.data(), pendingOut_.size())) {
        outputClosed_ = true;
    }
    // The buffer is emptied even after a failure, so a program that goes on writing to a closed
    // pipe does not make it grow; outputClosed_ tells the host.
    pendingOut_.clear();
}

void HostConsole::discardTerminalInput() {
    keys_.clear();
    // Without raw input the waiting text was not typed for the program, so it is left for whoever
    // reads the terminal next.
    if (terminal_ && rawInput_) {
        ::tcflush(terminal_->inputDescriptor(), TCIFLUSH);
    }
}

} // namespace marlune::pc
