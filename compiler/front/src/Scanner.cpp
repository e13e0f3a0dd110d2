// The source reader and scanner: characters with their line and column, and the tokens of the
// one-pass parser. The scanner always holds one token and one character of lookahead.
#include "FrontEnd.h"

#include <algorithm>

namespace marlune::compiler {

namespace {

constexpr std::uint8_t carriageReturn = 0x0D;
constexpr std::uint8_t lineFeed = 0x0A;
constexpr std::uint8_t endMark = 0x1A;
constexpr std::uint8_t blank = ' ';

// The words, in ascending order of their blank-padded text, closed by an end entry "~~~" that
// sorts after every word.
struct Word {
    std::string_view text;
    Token token;
};
constexpr std::array<Word, 40> wordTable{{
    {"AND", Token::kwAnd},
    {"ARRAY", Token::kwArray},
    {"BEGIN", Token::kwBegin},
    {"BOOLEAN", Token::kwBoolean},
    {"CASE", Token::kwCase},
    {"CHAR", Token::kwChar},
    {"CHR", Token::kwChr},
    {"CONST", Token::kwConst},
    {"DO", Token::kwDo},
    {"DOWNTO", Token::kwDownto},
    {"ELSE", Token::kwElse},
    {"END", Token::kwEnd},
    {"FOR", Token::kwFor},
    {"FUNCTION", Token::kwFunction},
    {"GOTO", Token::kwGoto},
    {"IF", Token::kwIf},
    {"IN", Token::kwIn},
    {"INTEGER", Token::kwInteger},
    {"MOD", Token::kwMod},
    {"NOT", Token::kwNot},
    {"OF", Token::kwOf},
    {"OR", Token::kwOr},
    {"ORD", Token::kwOrd},
    {"PRED", Token::kwPred},
    {"PROCEDURE", Token::kwProcedure},
    {"READ", Token::kwRead},
    {"READLN", Token::kwRead},
    {"REPEAT", Token::kwRepeat},
    {"STRING", Token::kwString},
    {"SUCC", Token::kwSucc},
    {"TEXT", Token::kwText},
    {"THEN", Token::kwThen},
    {"TO", Token::kwTo},
    {"TYPE", Token::kwType},
    {"UNTIL", Token::kwUntil},
    {"VAR", Token::kwVar},
    {"WHILE", Token::kwWhile},
    {"WRITE", Token::kwWrite},
    {"WRITELN", Token::kwWrite},
    {"~~~", Token::identifier},
}};

using Padded = std::array<std::uint8_t, 10>;

constexpr Padded pad(std::string_view text) {
    Padded padded{};
    padded.fill(blank);
    for (std::size_t i = 0; i < text.size() && i < padded.size(); ++i) {
        padded[i] = static_cast<std::uint8_t>(text[i]);
    }
    return padded;
}

// For each initial A to Z, the index of the first word with that initial; initials that begin
// no word point at the end entry.
constexpr std::array<std::uint8_t, 26> buildInitialIndex() {
    std::array<std::uint8_t, 26> index{};
    for (std::size_t letter = 0; letter < 26; ++letter) {
        std::uint8_t position = static_cast<std::uint8_t>(wordTable.size() - 1);
        for (std::size_t w = 0; w + 1 < wordTable.size(); ++w) {
            if (wordTable[w].text[0] == static_cast<char>('A' + letter)) {
                position = static_cast<std::uint8_t>(w);
                break;
            }
        }
        index[letter] = position;
    }
    return index;
}
constexpr std::array<std::uint8_t, 26> initialIndex = buildInitialIndex();

// The words' blank-padded texts, as identifiers are held.
constexpr std::array<Padded, wordTable.size()> buildPaddedWords() {
    std::array<Padded, wordTable.size()> padded{};
    for (std::size_t w = 0; w < wordTable.size(); ++w) {
        padded[w] = pad(wordTable[w].text);
    }
    return padded;
}
constexpr std::array<Padded, wordTable.size()> paddedWords = buildPaddedWords();

static_assert(carriageReturn <= FrontEnd::lastSpecialByte && lineFeed <= FrontEnd::lastSpecialByte &&
              endMark <= FrontEnd::lastSpecialByte && blank > FrontEnd::lastSpecialByte);

constexpr bool isLetter(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool isDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}
constexpr bool isHexDigit(std::uint8_t c) {
    return isDigit(c) || (c >= 'A' && c <= 'F');
}
constexpr bool isIdentifierChar(std::uint8_t c) {
    return isLetter(c) || isDigit(c) || c == '_';
}
// For each byte, its upper-case form when it may continue an identifier, else 0.
constexpr std::array<std::uint8_t, 256> buildIdentifierChars() {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (isIdentifierChar(byte)) {
            table[c] = (byte >= 'a' && byte <= 'z') ? static_cast<std::uint8_t>(byte - 'a' + 'A')
                                                    : byte;
        }
    }
    return table;
}
constexpr std::array<std::uint8_t, 256> identifierChars = buildIdentifierChars();

constexpr std::uint8_t upperCase(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}
constexpr std::uint16_t digitValue(std::uint8_t c) {
    return isDigit(c) ? static_cast<std::uint16_t>(c - '0')
                      : static_cast<std::uint16_t>(c - 'A' + 10);
}

} // namespace

void FrontEnd::compileError(std::uint8_t code) {
    throw CompileError{code};
}

// refill: the next chunk of up to 4096 source bytes. No bytes left is compile error 0.
void FrontEnd::refill() {
    std::size_t room = sourceBuffer_.size();
    if (sourceTotal_ >= maximumSourceBytes) {
        compileError(0);
    }
    room = std::min(room, maximumSourceBytes - sourceTotal_);
    const std::size_t got = reader_.read(sourceBuffer_.data(), room);
    if (got == 0) {
        compileError(0);
    }
    sourceTotal_ += std::min(got, room);
    sourcePos_ = 0;
    sourceCount_ = static_cast<std::int32_t>(std::min(got, room));
}

// The full path of readChar, counting lines and columns. After a carriage return the next byte
// (the line feed) is skipped unexamined and so are the blanks that open the new line: on every
// line but the first, column 1 is the first non-blank. A line feed on its own ends a line too,
// with nothing behind it skipped.
void FrontEnd::readCharFully() {
    if (lineState_ == LineState::endOfFile) {
        compileError(0);
    }
    if (sourceCount_ <= sourcePos_) {
        refill();
    }
    if (lineState_ == LineState::endOfLine) {
        lineNumber_ = static_cast<std::uint16_t>(lineNumber_ + 1);
        if (lineFeedFollows_) {
            ++sourcePos_; // the line feed
            if (sourceCount_ <= sourcePos_) {
                refill();
            }
        }
        column_ = 1;
        lineState_ = LineState::inLine;
        while (sourceBuffer_[static_cast<std::size_t>(sourcePos_)] == blank) {
            ++sourcePos_;
            if (sourceCount_ <= sourcePos_) {
                refill();
            }
        }
    } else {
        column_ = static_cast<std::uint8_t>(column_ + 1);
    }
    currentChar_ = sourceBuffer_[static_cast<std::size_t>(sourcePos_)];
    if (currentChar_ == carriageReturn || currentChar_ == lineFeed) {
        // A line feed reached here stands alone (the one behind a carriage return is skipped
        // unexamined), as in sources written on Unix-like hosts: it ends the line by itself.
        lineFeedFollows_ = currentChar_ == carriageReturn;
        currentChar_ = blank;
        lineState_ = LineState::endOfLine;
    } else if (currentChar_ == endMark) {
        currentChar_ = blank;
        lineState_ = LineState::endOfFile;
    }
    ++sourcePos_;
}

void FrontEnd::setIdentText(std::string_view text) {
    identText_ = pad(text);
}

// An identifier or a word: only the first 10 characters are kept and tell names apart.
void FrontEnd::scanIdentifier() {
    Padded text;
    text.fill(blank);
    std::size_t stored = 0;
    const auto accept = [](std::uint8_t c) { return identifierChars[c] != 0; };
    const auto take = [&text, &stored](std::uint8_t c) {
        if (stored < identLength) {
            text[stored++] = identifierChars[c];
        }
    };
    take(currentChar_);
    while (true) {
        readRun(accept, take);
        readChar();
        if (!accept(currentChar_)) {
            break;
        }
        take(currentChar_);
    }
    identText_ = text;

    const std::uint8_t initial = identText_[0];
    // The words of the same initial lie together, ended by the next initial or the end entry.
    token_ = Token::identifier;
    for (std::size_t w = initialIndex[static_cast<std::size_t>(initial - 'A')];
         paddedWords[w][0] == initial; ++w) {
        if (sameName(paddedWords[w], identText_)) {
            token_ = wordTable[w].token;
            return;
        }
    }
}

// An unsigned number: decimal, or hexadecimal after "$". Carries are dropped (no overflow test).
// The character behind the number is left in upper case.
void FrontEnd::scanNumber() {
    token_ = Token::number;
    std::uint16_t value = 0;
    if (currentChar_ == '$') {
        readChar();
        currentChar_ = upperCase(currentChar_);
        if (!isHexDigit(currentChar_)) {
            compileError(69);
        }
        while (isHexDigit(currentChar_)) {
            value = static_cast<std::uint16_t>(value * 16 + digitValue(currentChar_));
            readChar();
            currentChar_ = upperCase(currentChar_);
        }
        tokenValue_ = value;
        return;
    }
    const auto take = [&value](std::uint8_t c) {
        value = static_cast<std::uint16_t>(value * 10 + digitValue(c));
    };
    while (isDigit(currentChar_)) {
        take(currentChar_);
        readRun(isDigit, take);
        readChar();
        currentChar_ = upperCase(currentChar_);
    }
    tokenValue_ = value;
}

// A quoted literal, closed by the quote that opened it; a doubled quote stands for one. One
// character makes a character literal, any other length a string literal stored at once.
void FrontEnd::scanLiteral() {
    const std::uint8_t quote = currentChar_;
    std::size_t appended = 0;
    while (true) {
        readChar();
        if (atEndOfLine()) {
            compileError(67);
        }
        // 151 characters and the closing quote fit; a longer literal would pass the buffer.
        if (appended >= literalText_.size()) {
            compileError(67);
        }
        literalText_[appended++] = currentChar_;
        if (currentChar_ != quote) {
            continue;
        }
        readChar();
        if (currentChar_ != quote) {
            break;
        }
        // A doubled quote: the one appended stands for it; reading goes on.
    }
    literalLength_ = static_cast<std::uint8_t>(appended - 1);
    if (literalLength_ == 1) {
        token_ = Token::charLiteral;
        tokenValue_ = literalText_[0];
        return;
    }
    tokenValue_ =
        backend_.storeString(std::span<const std::uint8_t>(literalText_.data(), literalLength_));
    token_ = Token::stringLiteral;
}

// nextToken: replace the current token by the next one.
void FrontEnd::nextToken() {
    while (true) {
        const std::uint8_t c = currentChar_;
        if (c == blank) {
            // Blanks between tokens come one or two at a time (a line's indentation is skipped
            // with its line end).
            do {
                readChar();
            } while (currentChar_ == blank);
            continue;
        }
        if (isLetter(c)) {
            scanIdentifier();
            return;
        }
        if (isDigit(c) || c == '$') {
            scanNumber();
            return;
        }
        if (c == '\'' || c == '"') {
            scanLiteral();
            return;
        }
        switch (c) {
        case '(':
            readChar();
            if (currentChar_ != '*') {
                token_ = Token::leftParen;
                return;
            }
            readChar();
            while (true) {
                if (currentChar_ == '*') {
                    readChar();
                    if (currentChar_ == ')') {
                        break;
                    }
                    continue;
                }
                readRun([](std::uint8_t next) { return next != '*'; }, [](std::uint8_t) {});
                readChar();
            }
            readChar();
            continue;
        case '{':
            while (currentChar_ != '}') {
                readRun([](std::uint8_t next) { return next != '}'; }, [](std::uint8_t) {});
                readChar();
            }
            readChar();
            continue;
        case ':':
            readChar();
            if (currentChar_ == '=') {
                readChar();
                token_ = Token::becomes;
                return;
            }
            token_ = Token::colon;
            return;
        case '<':
            readChar();
            if (currentChar_ == '=') {
                readChar();
                token_ = Token::lessEqual;
                return;
            }
            if (currentChar_ == '>') {
                readChar();
                token_ = Token::notEqual;
                return;
            }
            token_ = Token::less;
            return;
        case '>':
            readChar();
            if (currentChar_ == '=') {
                readChar();
                token_ = Token::greaterEqual;
                return;
            }
            token_ = Token::greater;
            return;
        case '.':
            readChar();
            if (currentChar_ == '.') {
                readChar();
                token_ = Token::dotDot;
                return;
            }
            token_ = Token::period;
            return;
        default:
            break;
        }
        Token single = Token::none;
        switch (c) {
        case ')':
            single = Token::rightParen;
            break;
        case '*':
            single = Token::times;
            break;
        case '+':
            single = Token::plus;
            break;
        case ',':
            single = Token::comma;
            break;
        case '-':
            single = Token::minus;
            break;
        case '/':
            single = Token::slash;
            break;
        case ';':
            single = Token::semicolon;
            break;
        case '=':
            single = Token::equal;
            break;
        case '[':
            single = Token::leftBracket;
            break;
        case ']':
            single = Token::rightBracket;
            break;
        default:
            break;
        }
        if (single == Token::none) {
            // A character that cannot start a token: reported at its own column.
            column_ = static_cast<std::uint8_t>(column_ + 1);
            compileError(4);
        }
        readChar();
        token_ = single;
        return;
    }
}

void FrontEnd::expectToken(Token expected, std::uint8_t error) {
    if (token_ != expected) {
        compileError(error);
    }
    nextToken();
}

void FrontEnd::requireToken(Token expected, std::uint8_t error) const {
    if (token_ != expected) {
        throw CompileError{error};
    }
}

} // namespace marlune::compiler
