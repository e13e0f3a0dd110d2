// The key decoder against the byte sequences that common terminals send for the PC keys.
#include "term/KeyDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marlune::term {
namespace {

// Runs one complete input through a fresh decoder. The expire() call comes before the keys are
// drained because it plays the part of the input timeout: a lone ESC or a cut-off sequence is held
// back until then, so without it a case such as "Escape alone" would give an empty list. A test
// that must see the held state has to drive a KeyDecoder itself.
std::vector<KeyWord> decode(const std::string& bytes, KeyDecoderOptions options = {}) {
    KeyDecoder decoder(options);
    decoder.feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                               bytes.size()));
    decoder.expire();
    std::vector<KeyWord> keys;
    // An empty optional marks the end of the queue, so the vector holds every key in the order it
    // was decoded, surplus ones included.
    while (const auto key = decoder.next())
        keys.push_back(*key);
    return keys;
}

// One row of the table below. The bytes are a std::string and not a char pointer because
// Ctrl-Space is sent as a NUL byte, which a plain C string would lose as its terminator.
struct SequenceCase {
    const char* name;
    std::string bytes;
    KeyWord expected;
};

// gtest finds this by argument-dependent lookup when it prints the test parameter; without it the
// report would show the raw bytes of the struct.
void PrintTo(const SequenceCase& sequence, std::ostream* out) {
    *out << sequence.name;
}

class XtermSequences : public ::testing::TestWithParam<SequenceCase> {};

// Compares the whole list and not just its first key, so a sequence that is recognised but leaves
// bytes behind to decode as further keys fails as well.
TEST_P(XtermSequences, DecodeToThePcKeyWord) {
    const SequenceCase& sequence = GetParam();
    EXPECT_EQ(decode(sequence.bytes), std::vector<KeyWord>{sequence.expected}) << sequence.name;
}

// Expected words carry the PC scan code in the high byte and the character in the low byte, with 0
// there for keys that have none: letter a is 0x1E61, Up is 0x4800. The xterm modifier parameter is
// 1 plus a bit mask of Shift 1, Alt 2 and Ctrl 4, so the 5 in ESC [ 1 ; 5 Q means Ctrl and gives
// Ctrl-F2, 0x5F00. Literals such as ESC f and ESC 1 are split in two because a hex escape takes in
// every hex digit that follows it.
INSTANTIATE_TEST_SUITE_P(
    Keys, XtermSequences,
    ::testing::Values(
        // Function keys: SS3 (xterm F1-F4), VT220 numbering, Linux console, rxvt.
        SequenceCase{"F1 SS3", "\x1bOP", 0x3B00}, SequenceCase{"F2 SS3", "\x1bOQ", 0x3C00},
        SequenceCase{"F3 SS3", "\x1bOR", 0x3D00}, SequenceCase{"F4 SS3", "\x1bOS", 0x3E00},
        SequenceCase{"F1 VT220", "\x1b[11~", 0x3B00}, SequenceCase{"F5", "\x1b[15~", 0x3F00},
        SequenceCase{"F6", "\x1b[17~", 0x4000}, SequenceCase{"F7", "\x1b[18~", 0x4100},
        SequenceCase{"F8", "\x1b[19~", 0x4200}, SequenceCase{"F9", "\x1b[20~", 0x4300},
        SequenceCase{"F10", "\x1b[21~", 0x4400}, SequenceCase{"F1 linux", "\x1b[[A", 0x3B00},
        SequenceCase{"F5 linux", "\x1b[[E", 0x3F00},
        // Modifier forms.
        SequenceCase{"Shift-F2 xterm", "\x1b[1;2Q", 0x5500},
        SequenceCase{"Shift-F10 xterm", "\x1b[21;2~", 0x5D00},
        SequenceCase{"Ctrl-F2 xterm", "\x1b[1;5Q", 0x5F00},
        SequenceCase{"Ctrl-F3 xterm", "\x1b[1;5R", 0x6000},
        SequenceCase{"Ctrl-F4 xterm", "\x1b[1;5S", 0x6100},
        SequenceCase{"Ctrl-F10 xterm", "\x1b[21;5~", 0x6700},
        SequenceCase{"Alt-F1 xterm", "\x1b[1;3P", 0x6800},
        SequenceCase{"Alt-F10 xterm", "\x1b[21;3~", 0x7100},
        SequenceCase{"Ctrl-F2 old SS3", "\x1bO5Q", 0x5F00},
        SequenceCase{"Shift-F3 VT220 F13", "\x1b[25~", 0x5600},
        SequenceCase{"Shift-F10 VT220 F20", "\x1b[34~", 0x5D00},
        SequenceCase{"Ctrl-F2 rxvt", "\x1b[12^", 0x5F00},
        SequenceCase{"Ctrl-F4 rxvt", "\x1b[14^", 0x6100},
        SequenceCase{"F11 xterm", "\x1b[23~", 0x8500},
        SequenceCase{"F12 xterm", "\x1b[24~", 0x8600},
        SequenceCase{"Ctrl-F12 xterm", "\x1b[24;5~", 0x8A00},
        // Cursor keys, normal and application mode, with Ctrl.
        SequenceCase{"Up", "\x1b[A", 0x4800}, SequenceCase{"Down", "\x1b[B", 0x5000},
        SequenceCase{"Right", "\x1b[C", 0x4D00}, SequenceCase{"Left", "\x1b[D", 0x4B00},
        SequenceCase{"Up SS3", "\x1bOA", 0x4800}, SequenceCase{"Left SS3", "\x1bOD", 0x4B00},
        SequenceCase{"Ctrl-Left", "\x1b[1;5D", 0x7300},
        SequenceCase{"Ctrl-Right", "\x1b[1;5C", 0x7400},
        SequenceCase{"Ctrl-Left rxvt", "\x1bOd", 0x7300},
        SequenceCase{"Ctrl-Right rxvt", "\x1bOc", 0x7400},
        SequenceCase{"Shift-Up rxvt", "\x1b[a", 0x4800},
        SequenceCase{"Home CSI H", "\x1b[H", 0x4700}, SequenceCase{"Home SS3", "\x1bOH", 0x4700},
        SequenceCase{"Home VT220", "\x1b[1~", 0x4700}, SequenceCase{"Home rxvt", "\x1b[7~", 0x4700},
        SequenceCase{"End CSI F", "\x1b[F", 0x4F00}, SequenceCase{"End VT220", "\x1b[4~", 0x4F00},
        SequenceCase{"End rxvt", "\x1b[8~", 0x4F00}, SequenceCase{"Ctrl-Home", "\x1b[1;5H", 0x7700},
        SequenceCase{"Ctrl-End", "\x1b[1;5F", 0x7500}, SequenceCase{"PgUp", "\x1b[5~", 0x4900},
        SequenceCase{"PgDn", "\x1b[6~", 0x5100}, SequenceCase{"Ctrl-PgUp", "\x1b[5;5~", 0x8400},
        SequenceCase{"Ctrl-PgDn", "\x1b[6;5~", 0x7600},
        SequenceCase{"Ctrl-PgUp rxvt", "\x1b[5^", 0x8400},
        SequenceCase{"Ctrl-PgDn rxvt", "\x1b[6^", 0x7600}, SequenceCase{"Ins", "\x1b[2~", 0x5200},
        SequenceCase{"Del", "\x1b[3~", 0x5300}, SequenceCase{"Shift-Tab", "\x1b[Z", 0x0F00},
        SequenceCase{"keypad Enter", "\x1bOM", 0x1C0D},
        // Enter, Backspace and their Ctrl forms, plain bytes and CSI u / modifyOtherKeys.
        SequenceCase{"Enter", "\r", 0x1C0D}, SequenceCase{"Ctrl-Enter as LF", "\n", 0x1C0A},
        SequenceCase{"Ctrl-Enter CSI u", "\x1b[13;5u", 0x1C0A},
        SequenceCase{"Ctrl-Enter modifyOtherKeys", "\x1b[27;5;13~", 0x1C0A},
        SequenceCase{"Backspace DEL", "\x7f", 0x0E08},
        SequenceCase{"Ctrl-Backspace BS", "\x08", 0x0E7F},
        SequenceCase{"Ctrl-Backspace CSI u", "\x1b[127;5u", 0x0E7F},
        SequenceCase{"Ctrl-Backspace modifyOtherKeys", "\x1b[27;5;127~", 0x0E7F},
        SequenceCase{"Tab", "\t", 0x0F09}, SequenceCase{"Ctrl-Tab CSI u", "\x1b[9;5u", 0x9400},
        SequenceCase{"Ctrl-C is a key", "\x03", 0x2E03},
        SequenceCase{"Ctrl-Z is a key", "\x1a", 0x2C1A}, SequenceCase{"Ctrl-A", "\x01", 0x1E01},
        SequenceCase{"Ctrl-Space", std::string(1, '\0'), 0x0300},
        SequenceCase{"Ctrl-C CSI u", "\x1b[99;5u", 0x2E03},
        SequenceCase{"Esc CSI u", "\x1b[27u", 0x011B},
        SequenceCase{"Alt-X CSI u", "\x1b[120;3u", 0x2D00},
        SequenceCase{"Shift-Tab CSI u", "\x1b[9;2u", 0x0F00},
        // Stand-ins: Alt forms for keys that terminals keep for themselves.
        SequenceCase{"Alt-Enter stands for Ctrl-Enter", "\x1b\r", 0x1C0A},
        SequenceCase{"Alt-Backspace stands for Ctrl-Backspace", "\x1b\x7f", 0x0E7F},
        SequenceCase{"Alt-PgUp stands for Ctrl-PgUp", "\x1b[5;3~", 0x8400},
        SequenceCase{"Alt-PgDn stands for Ctrl-PgDn", "\x1b[6;3~", 0x7600},
        SequenceCase{"Meta-prefixed PgUp", "\x1b\x1b[5~", 0x8400},
        SequenceCase{"Alt-Left stands for Ctrl-Left", "\x1b[1;3D", 0x7300},
        SequenceCase{"Meta-prefixed F1 is Alt-F1", "\x1b\x1bOP", 0x6800},
        // Alt with letters and digits, Escape alone, characters.
        SequenceCase{"Alt-X", "\x1bx", 0x2D00},
        SequenceCase{"Alt-F letter",
                     "\x1b"
                     "f",
                     0x2100},
        SequenceCase{"Alt-1",
                     "\x1b"
                     "1",
                     0x7800},
        SequenceCase{"Alt-O after timeout", "\x1bO", 0x1800},
        SequenceCase{"Escape alone", "\x1b", 0x011B}, SequenceCase{"letter a", "a", 0x1E61},
        SequenceCase{"letter A", "A", 0x1E41}, SequenceCase{"digit 1", "1", 0x0231},
        SequenceCase{"space", " ", 0x3920}, SequenceCase{"UTF-8 e acute", "\xc3\xa9", 0x0082},
        SequenceCase{"UTF-8 light shade", "\xe2\x96\x91", 0x00B0},
        SequenceCase{"UTF-8 pound", "\xc2\xa3", 0x009C}));

// The same bytes give different keys by terminal: with default options the table above expects ESC
// [ 23 ~ to be F11, 0x8500, while under Rxvt it is Shift-F1, 0x5400.
TEST(KeyDecoder, FlavourDecidesWhatF11AndF12CodesMean) {
    KeyDecoderOptions rxvt;
    rxvt.flavour = TerminalFlavour::Rxvt;
    EXPECT_EQ(decode("\x1b[23~\x1b[24~", rxvt),
              (std::vector<KeyWord>{0x5400, 0x5500})); // Shift-F1, Shift-F2
    KeyDecoderOptions linuxConsole;
    linuxConsole.flavour = flavourFromTerm("linux");
    // Number 24 changes its meaning here, from F12 to Shift-F2, whereas 25 is Shift-F3 with the
    // default options too.
    EXPECT_EQ(decode("\x1b[24~\x1b[25~", linuxConsole), (std::vector<KeyWord>{0x5500, 0x5600}));
    // Terminal names come with suffixes, so the variant part must not keep the family from being
    // recognised.
    EXPECT_EQ(flavourFromTerm("rxvt-unicode-256color"), TerminalFlavour::Rxvt);
    EXPECT_EQ(flavourFromTerm("xterm-256color"), TerminalFlavour::Xterm);
    // A null name is valid input and falls back to Xterm.
    EXPECT_EQ(flavourFromTerm(nullptr), TerminalFlavour::Xterm);
}

// Bytes 0x08 and 0x7F share two meanings, Backspace 0x0E08 and Ctrl-Backspace 0x0E7F. Whichever
// byte the option names is the plain key and the other becomes the Ctrl form, so the two must swap
// together.
TEST(KeyDecoder, EraseCharacterDecidesWhichByteIsBackspace) {
    KeyDecoderOptions options;
    options.backspaceByte = 0x08;
    EXPECT_EQ(decode("\x08\x7f", options), (std::vector<KeyWord>{0x0E08, 0x0E7F}));
    EXPECT_EQ(decode("\x7f\x08"), (std::vector<KeyWord>{0x0E08, 0x0E7F}));
}

// Drives the decoder directly and never calls expire(), so a key can come out only once its last
// byte has arrived.
TEST(KeyDecoder, SequencesSplitAcrossReadsWaitForTheirEnd) {
    KeyDecoder decoder;
    const std::string bytes = "\x1b[1;5Ca\x1b";
    for (const char byte : bytes)
        decoder.feed(static_cast<std::uint8_t>(byte));
    EXPECT_EQ(decoder.next(), KeyWord{0x7400});
    EXPECT_EQ(decoder.next(), KeyWord{0x1E61});
    EXPECT_FALSE(decoder.next().has_value()) << "a lone ESC waits for the timeout";
    // pending() tells the caller that bytes are held, which is what makes a timeout necessary at
    // all.
    EXPECT_TRUE(decoder.pending());
    // These bytes continue the ESC that ended the first string. It was held and not given out as
    // Escape, so the result is the single key PgDn.
    decoder.feed(static_cast<std::uint8_t>('['));
    decoder.feed(static_cast<std::uint8_t>('6'));
    // ESC [ 6 could still go on with more digits or a modifier, so nothing may be reported before
    // the final byte.
    EXPECT_FALSE(decoder.next().has_value());
    decoder.feed(static_cast<std::uint8_t>('~'));
    EXPECT_EQ(decoder.next(), KeyWord{0x5100});
    EXPECT_FALSE(decoder.pending());
}

// ESC before another ESC stays open until the timeout, since the pair may also begin a
// meta-prefixed sequence such as the PgUp case in the table.
TEST(KeyDecoder, EscapeFollowedByOtherKeysAfterTheTimeout) {
    // Esc pressed twice, Esc then Tab, and an unfinished CSI that the timeout ends.
    EXPECT_EQ(decode("\x1b\x1b"), (std::vector<KeyWord>{0x011B, 0x011B}));
    // Tab has no Alt form here, so both keys come out, unlike ESC CR, which the table folds into
    // Ctrl-Enter.
    EXPECT_EQ(decode("\x1b\t"), (std::vector<KeyWord>{0x011B, 0x0F09}));
    // When the timeout cuts a CSI short, its bytes are replayed as typed keys and not lost:
    // Escape, then [ as 0x1A5B, 1 as 0x0231 and ; as 0x273B.
    EXPECT_EQ(decode("\x1b[1;"), (std::vector<KeyWord>{0x011B, 0x1A5B, 0x0231, 0x273B}));
    EXPECT_EQ(decode("\x1b\x01"), (std::vector<KeyWord>{0x011B, 0x1E01}));
}

// The q after the bad input, 0x1071, is the probe: it must survive, and nothing may come out in
// place of the dropped bytes.
TEST(KeyDecoder, UnknownSequencesAndBadBytesAreDroppedWithoutLosingTheNextKey) {
    EXPECT_EQ(decode("\x1b[99~q"), (std::vector<KeyWord>{0x1071}));   // unknown VT220 number
    // The private marker ? and the final byte c must be consumed as one sequence, or parts of the
    // report would show up as typed characters.
    EXPECT_EQ(decode("\x1b[?1;2cq"), (std::vector<KeyWord>{0x1071})); // a device attribute report
    EXPECT_EQ(decode("\x80q"), (std::vector<KeyWord>{0x1071}));       // stray continuation byte
    // 0xC3 announces a continuation byte, but q is none. Only the lead byte is dropped, and q has
    // to be looked at again as a key of its own.
    EXPECT_EQ(decode("\xc3q"), (std::vector<KeyWord>{0x1071}));       // broken UTF-8
    EXPECT_EQ(decode("\xe2\x82\xac"
                     "q"),
              (std::vector<KeyWord>{0x1071})); // euro sign: not in CP437
    // Here the unfinished ESC [ 1 vanishes, whereas the timeout would have replayed it as keys.
    EXPECT_EQ(decode("\x1b[1\rq"), (std::vector<KeyWord>{0x1C0D, 0x1071}))
        << "a control byte ends a sequence and counts as a key";
    // A new ESC inside a sequence discards what was collected and starts over, so only Up remains.
    EXPECT_EQ(decode("\x1b[\x1b[A"), (std::vector<KeyWord>{0x4800}));
    // A parameter of 100 digits tests overlong input. Only the last key is checked, which leaves
    // open how many keys the overlong part itself may yield.
    std::string runaway = "\x1b[";
    runaway += std::string(100, '1');
    runaway += "~q";
    const auto keys = decode(runaway);
    // Has to be an ASSERT, which leaves the test on failure, because back() on an empty vector is
    // undefined.
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back(), KeyWord{0x1071});
}

// Bytes fed in the given pieces, the held bytes expired at the end; keys with their paste mark.
std::vector<DecodedKey> decodePieces(const std::vector<std::string>& pieces) {
    // One decoder serves all the pieces so that its state carries over from one to the next.
    // Calling expire() between them would break a sequence cut at that point into separate keys.
    KeyDecoder decoder;
    for (const std::string& piece : pieces)
        decoder.feed(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
    decoder.expire();
    std::vector<DecodedKey> keys;
    while (const auto key = decoder.nextDecoded())
        keys.push_back(*key);
    return keys;
}

} // namespace

// Found by gtest beside DecodedKey, for readable failures.
void PrintTo(const DecodedKey& key, std::ostream* out) {
    *out << std::hex << key.key << (key.pasted ? " pasted" : "");
}

namespace {

TEST(KeyDecoder, PasteMarkersMarkTheKeysBetweenThemAndAreNoKeys) {
    // Typed a, a paste of lines ending in CR, LF and CR LF with a Tab, an indented line and an
    // F1 sequence, typed d and a typed LF (Ctrl-Enter) after the paste.
    const std::string bytes = "a\x1b[200~b\r  c\n\td\r\n\x1b[11~\r\r\x1b[201~d\n";
    // Line ends depend on the paste mark: inside the paste CR, LF and the pair CR LF each give one
    // Enter, 0x1C0D, while the typed LF at the end stays Ctrl-Enter, 0x1C0A. Two CRs in a row
    // remain two Enters. An ordinary sequence is still decoded within the paste, so ESC [ 11 ~
    // gives a pasted F1.
    const std::vector<DecodedKey> expected = {
        {0x1E61, false}, {0x3062, true},  {0x1C0D, true}, {0x3920, true},  {0x3920, true},
        {0x2E63, true},  {0x1C0D, true},  {0x0F09, true}, {0x2064, true},  {0x1C0D, true},
        {0x3B00, true},  {0x1C0D, true},  {0x1C0D, true}, {0x2064, false}, {0x1C0A, false}};
    EXPECT_EQ(decodePieces({bytes}), expected);
    // However the terminal's writes cut the bytes: in two at every place, and byte by byte.
    for (std::size_t cut = 1; cut < bytes.size(); ++cut)
        EXPECT_EQ(decodePieces({bytes.substr(0, cut), bytes.substr(cut)}), expected)
            << "cut after " << cut << " bytes";
    // In single bytes, CR and LF arrive in separate feeds, so the decoder must remember the CR to
    // keep the pair from becoming two Enters.
    std::vector<std::string> single;
    for (const char byte : bytes)
        single.emplace_back(1, byte);
    EXPECT_EQ(decodePieces(single), expected);
}

TEST(KeyDecoder, EscapeKeysAroundAPasteKeepTheirTimeout) {
    KeyDecoder decoder;
    const std::string bytes = "\x1b[200~x\x1b";
    decoder.feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                               bytes.size()));
    // True as soon as the bytes are fed, before any key is taken out: inPaste() follows the input,
    // while each key carries its own mark.
    EXPECT_TRUE(decoder.inPaste());
    EXPECT_EQ(decoder.nextDecoded(), (DecodedKey{0x2D78, true}));
    EXPECT_FALSE(decoder.nextDecoded().has_value()) << "a lone ESC waits, in a paste too";
    // The timeout turns the held ESC into a pasted Escape. Until then it could equally have been
    // the start of the end marker.
    decoder.expire();
    EXPECT_EQ(decoder.nextDecoded(), (DecodedKey{0x011B, true}));
    // The length 6 covers the marker without the literal's closing NUL, which would otherwise
    // decode as Ctrl-Space.
    decoder.feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("\x1b[201~"), 6));
    EXPECT_FALSE(decoder.inPaste());
    EXPECT_FALSE(decoder.nextDecoded().has_value());
    decoder.feed(0x1B);
    decoder.expire();
    EXPECT_EQ(decoder.nextDecoded(), (DecodedKey{0x011B, false}));
    // A paste whose end never came is forgotten when raw input ends.
    decoder.feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("\x1b[200~"), 6));
    // Without this call the paste would still be open, and the LF below would come out as a pasted
    // Enter and not as a typed Ctrl-Enter.
    decoder.endPaste();
    decoder.feed(static_cast<std::uint8_t>('\n'));
    EXPECT_EQ(decoder.nextDecoded(), (DecodedKey{0x1C0A, false}));
}

// These are the first two of the three bytes of the light shade character in the table. Unlike a
// cut-off escape sequence, they yield no keys when the timeout comes.
TEST(KeyDecoder, TruncatedUtf8AtTheEndIsDropped) {
    EXPECT_TRUE(decode("\xe2\x96").empty());
}

} // namespace
} // namespace marlune::term
