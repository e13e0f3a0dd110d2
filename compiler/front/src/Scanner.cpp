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

constexpr bool isLetter(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool isDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}
constexpr bool isHexDigit(std::uint8_t c) {
    return isDigit(c) || (c >= 'A' && c <= 'F');
}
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

// readChar: make the next source character currentChar, counting lines and columns. After a
// carriage return the next byte (the line feed) is skipped unexamined and so are the blanks
// that open the new line: on every line but the first, column 1 is the first non-blank. A line
// feed on its own ends a line too, with nothing behind it skipped.
void FrontEnd::readChar() {
    if (endOfFile_) {
        compileError(0);
    }
    if (sourceCount_ <= sourcePos_) {
        refill();
    }
    if (endOfLine_) {
        lineNumber_ = static_cast<std::uint16_t>(lineNumber_ + 1);
        if (lineFeedFollows_) {
            ++sourcePos_; // the line feed
            if (sourceCount_ <= sourcePos_) {
                refill();
            }
        }
        column_ = 1;
        endOfLine_ = false;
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
        endOfLine_ = true;
    } else if (currentChar_ == endMark) {
        currentChar_ = blank;
        endOfFile_ = true;
    }
    ++sourcePos_;
}

void FrontEnd::setIdentText(std::string_view text) {
    identText_ = pad(text);
}

// An identifier or a word: only the first 10 characters are kept and tell names apart.
void FrontEnd::scanIdentifier() {
    identText_.fill(blank);
    std::size_t stored = 0;
    do {
        if (stored < identLength) {
            identText_[stored++] = upperCase(currentChar_);
        }
        readChar();
    } while (isLetter(currentChar_) || isDigit(currentChar_) || currentChar_ == '_');

    const std::uint8_t initial = identText_[0];
    std::size_t w = initialIndex[static_cast<std::size_t>(initial - 'A')];
    while (pad(wordTable[w].text) < identText_) {
        ++w;
    }
    token_ = pad(wordTable[w].text) == identText_ ? wordTable[w].token : Token::identifier;
}

// An unsigned number: decimal, or hexadecimal after "$". Carries are dropped (no overflow test).
void FrontEnd::scanNumber() {
    token_ = Token::number;
    tokenValue_ = 0;
    std::uint16_t base = 10;
    if (currentChar_ == '$') {
        base = 16;
        readChar();
        currentChar_ = upperCase(currentChar_);
        if (!isHexDigit(currentChar_)) {
            compileError(69);
        }
    }
    while (base == 16 ? isHexDigit(currentChar_) : isDigit(currentChar_)) {
        tokenValue_ = static_cast<std::uint16_t>(tokenValue_ * base + digitValue(currentChar_));
        readChar();
        currentChar_ = upperCase(currentChar_);
    }
}

// A quoted literal, closed by the quote that opened it; a doubled quote stands for one. One
// character makes a character literal, any other length a string literal stored at once.
void FrontEnd::scanLiteral() {
    const std::uint8_t quote = currentChar_;
    std::size_t appended = 0;
    while (true) {
        readChar();
        if (endOfLine_) {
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
            while (currentChar_ == blank) {
                readChar();
            }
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
                readChar();
            }
            readChar();
            continue;
        case '{':
            while (currentChar_ != '}') {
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
