// READ, READLN, WRITE and WRITELN: an optional file, any number of items (with field widths
// for WRITE), each compiled into a run-time call. The other standard routines are called like
// the program's own (compileCall).
#include "FrontEnd.h"

namespace marlune::compiler {

namespace {
constexpr std::array<std::uint8_t, 10> paddedName(std::string_view text) {
    std::array<std::uint8_t, 10> padded{};
    padded.fill(' ');
    for (std::size_t i = 0; i < text.size() && i < padded.size(); ++i) {
        padded[i] = static_cast<std::uint8_t>(text[i]);
    }
    return padded;
}
} // namespace

// The default file of READ or WRITE: the entry the name finds, so that a routine's own TEXT
// variable of that name is used there. A local of that name that is not a file would be
// written through as if it were a file record; the predefined file stands in for it.
std::uint16_t FrontEnd::standardFile(std::string_view name, std::uint16_t predefined) {
    const std::uint16_t found = lookupName(name);
    const SymbolEntry& entry = symbols_[found];
    if (entry.isVariable() && entry.typeCode == typecode::text) {
        return found;
    }
    return predefined;
}

// The address of a TEXT variable on the stack.
void FrontEnd::pushFileAddress(std::uint16_t file) {
    const SymbolEntry& entry = symbols_[file];
    if (entry.local == 0) {
        emit(PCode::PUSH_ADDRESS, entry.value);
    } else if (entry.direct == 1) {
        emit(PCode::PUSH_LOCAL_ADDRESS, entry.value);
    } else {
        emit(PCode::PUSH_LOCAL, entry.value);
    }
}

// width = [ ":" expression ]   (INTEGER; the default when absent)
void FrontEnd::compileWidth(std::uint16_t defaultWidth) {
    if (!isToken(Token::colon)) {
        emit(PCode::PUSH_CONST, defaultWidth);
        return;
    }
    nextToken();
    const ExprInfo width = compileExpression();
    if (width.type != typecode::integer || !width.isScalar()) {
        compileError(24);
    }
}

// An identifier naming a TEXT variable is the file of the statement and is read past;
// anything else is left for the items.
void FrontEnd::compileFileArgument(std::uint16_t& file) {
    if (!isToken(Token::identifier)) {
        return;
    }
    const std::uint16_t symbol = lookupSymbol();
    const SymbolEntry& entry = symbols_[symbol];
    if (!entry.isVariable() || entry.typeCode != typecode::text) {
        return;
    }
    file = symbol;
    nextToken();
}

// write = ( WRITE | WRITELN ) [ "(" [ file ] [ item { "," item } ] ")" ]
// item = expression [ ":" expression ]
void FrontEnd::compileWrite() {
    const bool writeLine = identText_ == paddedName("WRITELN");
    nextToken();
    std::uint16_t file = standardFile("OUTPUT", outputSymbol_);
    if (!isToken(Token::leftParen)) {
        if (!writeLine) {
            compileError(68);
        }
    } else {
        nextToken();
        compileFileArgument(file);
        if (isToken(Token::rightParen)) {
            if (!writeLine) {
                compileError(68);
            }
        } else {
            do {
                if (isToken(Token::comma)) {
                    nextToken();
                }
                switch (token_) {
                case Token::number:
                case Token::identifier:
                case Token::charLiteral:
                case Token::stringLiteral:
                case Token::leftParen:
                case Token::rightParen:
                case Token::kwNot:
                case Token::kwOrd:
                case Token::kwChr:
                case Token::kwPred:
                case Token::kwSucc:
                    break;
                default:
                    compileError(76);
                }
                const ExprInfo item = compileExpression();
                // An array carries its element's type but stands for its address: not an item.
                const bool writable = item.type == typecode::string || item.isScalar();
                if (!writable) {
                    compileError(31);
                }
                pushFileAddress(file);
                switch (item.type) {
                case typecode::string:
                    compileWidth(1);
                    callRuntime(runtime::Entry::rtWriteString);
                    break;
                case typecode::boolean:
                    compileWidth(5);
                    callRuntime(runtime::Entry::rtWriteBoolean);
                    break;
                case typecode::integer:
                    compileWidth(10);
                    callRuntime(runtime::Entry::rtWriteInteger);
                    break;
                case typecode::character:
                    compileWidth(1);
                    callRuntime(runtime::Entry::rtWriteChar);
                    break;
                default:
                    compileError(31);
                }
            } while (isToken(Token::comma));
        }
        expectToken(Token::rightParen, 19);
    }
    if (writeLine) {
        pushFileAddress(file);
        callRuntime(runtime::Entry::rtWriteLineEnd);
    }
    callRuntime(runtime::Entry::flushOutput);
}

// read = ( READ | READLN ) [ "(" [ file ] [ variable { "," variable } ] ")" ]
// The scope hook hears 1000 before and 1001 after the items, so a debugger knows input waits.
void FrontEnd::compileRead() {
    const bool readLine = identText_ == paddedName("READLN");
    nextToken();
    std::uint16_t file = standardFile("INPUT", inputSymbol_);
    emit(PCode::PROC_HOOK, runtime::scopeHookInputStart);
    if (!isToken(Token::leftParen)) {
        if (!readLine) {
            compileError(68);
        }
    } else {
        nextToken();
        compileFileArgument(file);
        if (isToken(Token::rightParen)) {
            if (!readLine) {
                compileError(68);
            }
        } else {
            do {
                if (isToken(Token::comma)) {
                    nextToken();
                }
                if (!isToken(Token::identifier) && !isToken(Token::rightParen)) {
                    compileError(13);
                }
                pushFileAddress(file);
                const SymbolEntry item = symbols_[lookupSymbol()];
                const bool scalar =
                    item.kind == SymbolKind::Variable &&
                    (item.typeCode == typecode::character || item.typeCode == typecode::integer);
                const bool string =
                    item.kind == SymbolKind::StructVariable && item.typeCode == typecode::string;
                if (!scalar && !string) {
                    compileError(31);
                }
                if (item.local == 0) {
                    emit(PCode::PUSH_ADDRESS, item.value);
                } else if (item.direct == 1) {
                    emit(PCode::PUSH_LOCAL_ADDRESS, item.value);
                } else {
                    emit(PCode::PUSH_LOCAL, item.value);
                }
                if (item.typeCode == typecode::character) {
                    callRuntime(runtime::Entry::rtReadChar);
                } else if (string) {
                    emit(PCode::PUSH_CONST, item.size);
                    callRuntime(runtime::Entry::rtReadString);
                } else {
                    callRuntime(runtime::Entry::rtReadInteger);
                }
                nextToken();
            } while (isToken(Token::comma));
        }
        expectToken(Token::rightParen, 19);
    }
    if (readLine) {
        pushFileAddress(file);
        callRuntime(runtime::Entry::rtReadLineEnd);
    }
    emit(PCode::PROC_HOOK, runtime::scopeHookInputEnd);
}

} // namespace marlune::compiler
