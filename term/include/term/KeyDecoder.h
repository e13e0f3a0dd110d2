// Turns the bytes a terminal sends into PC key words: the xterm, VT220, rxvt and Linux console
// forms of the function and cursor keys, their modifier forms, CSI u / modifyOtherKeys forms,
// Alt (ESC-prefixed) keys, control bytes, and UTF-8 characters mapped to CP437. The terminal's
// bracketed paste markers (ESC [ 200 ~ and ESC [ 201 ~) are no keys: they mark the keys between
// them as pasted.
#pragma once

#include "term/Keys.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace marlune::term {

// Where the terminals disagree (the codes ESC [ 23 ~ and ESC [ 24 ~), which family to follow.
enum class TerminalFlavour : std::uint8_t {
    Xterm, // ESC [ 23 ~ / 24 ~ are F11 / F12
    Rxvt,  // ESC [ 23 ~ / 24 ~ are Shift-F1 / Shift-F2 (F11..F20 numbering for Shift-F keys)
    Linux, // as Rxvt
};

// Picks the flavour from a TERM value ("linux", "rxvt-unicode", "xterm-256color", ...).
TerminalFlavour flavourFromTerm(const char* termValue);

struct KeyDecoderOptions {
    TerminalFlavour flavour = TerminalFlavour::Xterm;
    // The byte the terminal sends for Backspace (the tty's erase character): 7Fh or 08h.
    // That byte gives Backspace 0E08h; the other of the two gives Ctrl-Backspace 0E7Fh.
    std::uint8_t backspaceByte = 0x7F;
};

// A decoded key and whether it came between the paste markers.
struct DecodedKey {
    KeyWord key = 0;
    bool pasted = false;
    friend bool operator==(const DecodedKey&, const DecodedKey&) = default;
};

class KeyDecoder {
  public:
    // How long a lone ESC (or an unfinished sequence) waits for more bytes before it is taken
    // as typed.
    static constexpr std::chrono::milliseconds escapeTimeout{40};

    explicit KeyDecoder(KeyDecoderOptions options = {});

    void feed(std::uint8_t byte);
    void feed(std::span<const std::uint8_t> bytes);

    // The next complete key, if any.
    std::optional<KeyWord> next();
    // The same with its paste mark.
    std::optional<DecodedKey> nextDecoded();

    // True between the paste start and end markers. Inside a paste LF is Enter (not Ctrl-Enter
    // as when typed) and CR LF is one Enter, as pasted text may end its lines either way.
    bool inPaste() const { return inPaste_; }
    // Forgets an unfinished paste (the raw input ended before its end marker came).
    void endPaste();

    // True while bytes of an unfinished sequence are held back, waiting for more.
    bool pending() const { return !held_.empty(); }

    // No byte came within `escapeTimeout`: held bytes are taken as typed (a lone ESC is the Esc
    // key, ESC + character an Alt key, an unfinished sequence its characters).
    void expire();

    const KeyDecoderOptions& options() const { return options_; }

  private:
    void decodeHeld(bool final);
    bool tryDecode(bool final);
    void emit(KeyWord key) { keys_.push_back({key, inPaste_}); }

    KeyDecoderOptions options_;
    std::vector<std::uint8_t> held_;
    std::deque<DecodedKey> keys_;
    bool inPaste_ = false;
    bool afterPastedReturn_ = false; // the last byte was a pasted CR: an LF now is its line end
};

} // namespace marlune::term
