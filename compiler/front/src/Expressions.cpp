// Expressions: four levels of recursive descent that check operand types and leave every value
// as one word on the run-time stack (a structured value as its address).
#include "FrontEnd.h"

namespace marlune::compiler {

namespace {

bool isOrdinal(std::uint8_t type) {
    return type == typecode::integer || type == typecode::character ||
           type >= typecode::firstEnumeration;
}

// Both operands are scalar values of the given type. An array carries its element's type but
// stands on the stack as its address, and a set constructor as two words: neither may reach an
// operator.
bool bothScalar(const ExprInfo& left, const ExprInfo& right, std::uint8_t type) {
    return left.type == type && right.type == type && left.isScalar() && right.isScalar();
}

} // namespace

// "[" expression "]" after a structured variable: the index, which must be a scalar.
void FrontEnd::compileIndex() {
    nextToken();
    const ExprInfo index = compileExpression();
    if (!index.isScalar()) {
        compileError(65);
    }
    expectToken(Token::rightBracket, 56);
}

// expression = simple-expression [ relation simple-expression ]
// relation = "=" | "<>" | ">" | ">=" | "<" | "<=" | IN
ExprInfo FrontEnd::compileExpression() {
    const ExprInfo left = compileSimpleExpression();
    const Token relation = token_;
    switch (relation) {
    case Token::equal:
    case Token::notEqual:
    case Token::greater:
    case Token::greaterEqual:
    case Token::less:
    case Token::lessEqual:
    case Token::kwIn:
        break;
    case Token::becomes:
        compileError(14);
    default:
        return left;
    }
    nextToken();
    const ExprInfo right = compileSimpleExpression();

    if (relation == Token::kwIn) {
        // The right side must be a set constructor (size 0) of the left side's element type; a
        // scalar there would silently be compared for equality.
        if (left.isScalar() && isOrdinal(left.type) && right.size == 0 && right.type == left.type) {
            callRuntime(runtime::Entry::rtIn);
            return ExprInfo{typecode::boolean, 2};
        }
        compileError(25);
    }
    // Two strings are compared by their text even when both are 2 bytes long (the empty
    // literal, an empty string constant): comparing their addresses would be meaningless.
    if (left.type == right.type && left.isScalar() && right.isScalar() &&
        left.type != typecode::string) {
        switch (relation) {
        case Token::equal:
            callRuntime(runtime::Entry::rtEq);
            break;
        case Token::notEqual:
            callRuntime(runtime::Entry::rtNe);
            break;
        case Token::greater:
            callRuntime(runtime::Entry::rtGt);
            break;
        case Token::greaterEqual:
            callRuntime(runtime::Entry::rtGe);
            break;
        case Token::less:
            callRuntime(runtime::Entry::rtLt);
            break;
        default:
            callRuntime(runtime::Entry::rtLe);
            break;
        }
        return ExprInfo{typecode::boolean, 2};
    }
    if (left.type == typecode::string && right.type == typecode::string) {
        switch (relation) {
        case Token::equal:
            callRuntime(runtime::Entry::rtStrEq);
            break;
        case Token::notEqual:
            callRuntime(runtime::Entry::rtStrNe);
            break;
        case Token::greater:
            callRuntime(runtime::Entry::rtStrGt);
            break;
        case Token::greaterEqual:
            callRuntime(runtime::Entry::rtStrGe);
            break;
        case Token::less:
            callRuntime(runtime::Entry::rtStrLt);
            break;
        default:
            callRuntime(runtime::Entry::rtStrLe);
            break;
        }
        return ExprInfo{typecode::boolean, 2};
    }
    compileError(25);
}

// simple-expression = [ "+" | "-" ] term { ( "+" | "-" | OR ) term }
// The sign applies to the whole first term: -a*b is -(a*b).
ExprInfo FrontEnd::compileSimpleExpression() {
    ExprInfo left;
    if (isToken(Token::plus) || isToken(Token::minus)) {
        const bool negate = isToken(Token::minus);
        nextToken();
        left = compileTerm();
        if (left.type != typecode::integer || !left.isScalar()) {
            compileError(24);
        }
        if (negate) {
            emit(PCode::NEGATE);
        }
    } else {
        left = compileTerm();
    }
    while (isToken(Token::plus) || isToken(Token::minus) || isToken(Token::kwOr)) {
        const Token operation = token_;
        nextToken();
        const ExprInfo right = compileTerm();
        if (operation == Token::kwOr && bothScalar(left, right, typecode::boolean)) {
            emit(PCode::AND); // TRUE is 0: logical OR is the bitwise AND
        } else if (bothScalar(left, right, typecode::integer)) {
            emit(operation == Token::plus    ? PCode::ADD
                 : operation == Token::minus ? PCode::SUBTRACT
                                             : PCode::OR);
        } else {
            compileError(25);
        }
        left = ExprInfo{left.type, 2};
    }
    return left;
}

// term = factor { ( "*" | "/" | MOD | AND ) factor }
ExprInfo FrontEnd::compileTerm() {
    ExprInfo left = compileFactor();
    while (isToken(Token::times) || isToken(Token::slash) || isToken(Token::kwMod) ||
           isToken(Token::kwAnd)) {
        const Token operation = token_;
        nextToken();
        const ExprInfo right = compileFactor();
        switch (operation) {
        case Token::times:
            if (!bothScalar(left, right, typecode::integer)) {
                compileError(24);
            }
            emit(PCode::MULTIPLY);
            break;
        case Token::slash:
        case Token::kwMod:
            if (!bothScalar(left, right, typecode::integer)) {
                compileError(25);
            }
            emit(operation == Token::slash ? PCode::DIVIDE : PCode::MODULO);
            break;
        default:
            if (bothScalar(left, right, typecode::boolean)) {
                emit(PCode::OR); // FALSE is all ones: logical AND is the bitwise OR
            } else if (bothScalar(left, right, typecode::integer)) {
                emit(PCode::AND);
            } else {
                compileError(25);
            }
            break;
        }
        left = ExprInfo{left.type, 2};
    }
    return left;
}

// A variable, a function call or a constant named by the identifier just read past.
ExprInfo FrontEnd::compileVariableFactor(std::uint16_t symbol) {
    const SymbolEntry entry = symbols_[symbol];
    switch (entry.kind) {
    case SymbolKind::Constant:
        emit(PCode::PUSH_CONST, entry.value);
        return ExprInfo{entry.typeCode, 2};
    case SymbolKind::Procedure:
    case SymbolKind::TypeName:
        compileError(11);
    case SymbolKind::Function:
        compileCall(symbol);
        // The result is in AX; it counts as pushed.
        backend_.markPushPending();
        return ExprInfo{entry.typeCode, 2};
    case SymbolKind::Variable:
        if (entry.size > 2) {
            // A predefined file: like every file, it stands for its record's address.
            emit(PCode::PUSH_CONST, entry.value);
            return ExprInfo{entry.typeCode, entry.size};
        }
        if (entry.local == 0) {
            emit(PCode::PUSH_GLOBAL, entry.value);
        } else if (entry.direct == 1) {
            emit(PCode::PUSH_LOCAL, entry.value);
        } else {
            emit(PCode::PUSH_INDIRECT, entry.value);
        }
        return ExprInfo{entry.typeCode, 2};
    case SymbolKind::StructVariable:
        break;
    }
    if (isToken(Token::leftBracket)) {
        compileIndex();
        emit(PCode::LOAD_BOUND, static_cast<std::uint16_t>(entry.size - 2));
        if (entry.local == 0) {
            emit(PCode::PUSH_GLOBAL_ELEMENT, entry.value);
        } else if (entry.direct == 1) {
            emit(PCode::PUSH_LOCAL_ELEMENT, entry.value);
        } else {
            emit(PCode::PUSH_INDIRECT_ELEMENT, entry.value);
        }
        const std::uint8_t type =
            entry.typeCode == typecode::string ? typecode::character : entry.typeCode;
        return ExprInfo{type, 2};
    }
    if (entry.local == 0) {
        emit(PCode::PUSH_CONST, entry.value);
    } else if (entry.direct == 1) {
        emit(PCode::PUSH_LOCAL_ADDRESS, entry.value);
    } else {
        emit(PCode::PUSH_FRAME_WORD, entry.value);
    }
    return ExprInfo{entry.typeCode, entry.size};
}

// factor = constant-identifier | variable [ "[" expression "]" ] | function-call
//        | unsigned-number | character-literal | string-literal | "(" expression ")"
//        | NOT factor | ORD factor | CHR factor | PRED factor | SUCC factor | set-constructor
ExprInfo FrontEnd::compileFactor() {
    const NestingGuard level(*this);
    switch (token_) {
    case Token::identifier: {
        const std::uint16_t symbol = lookupSymbol();
        nextToken();
        return compileVariableFactor(symbol);
    }
    case Token::number: {
        const std::uint16_t value = tokenValue_;
        nextToken();
        emit(PCode::PUSH_CONST, value);
        return ExprInfo{typecode::integer, 2};
    }
    case Token::charLiteral: {
        const std::uint16_t value = tokenValue_;
        nextToken();
        emit(PCode::PUSH_CONST, value);
        return ExprInfo{typecode::character, 2};
    }
    case Token::stringLiteral: {
        const std::uint16_t address = tokenValue_;
        const auto size = static_cast<std::uint16_t>(2 * literalLength_ + 2);
        nextToken();
        emit(PCode::PUSH_CONST, address);
        return ExprInfo{typecode::string, size};
    }
    case Token::leftParen: {
        nextToken();
        const ExprInfo inner = compileExpression();
        expectToken(Token::rightParen, 19);
        return inner;
    }
    case Token::kwNot: {
        nextToken();
        const ExprInfo operand = compileFactor();
        if ((operand.type != typecode::boolean && operand.type != typecode::integer) ||
            !operand.isScalar()) {
            compileError(22);
        }
        emit(PCode::NOT);
        return operand;
    }
    case Token::kwOrd:
    case Token::kwChr:
    case Token::kwPred:
    case Token::kwSucc: {
        const Token operation = token_;
        nextToken();
        const ExprInfo operand = compileFactor();
        if (!operand.isScalar()) {
            compileError(65);
        }
        switch (operation) {
        case Token::kwOrd:
            return ExprInfo{typecode::integer, 2};
        case Token::kwChr:
            emit(PCode::PUSH_CONST, 0xFF);
            emit(PCode::AND);
            return ExprInfo{typecode::character, 2};
        case Token::kwPred:
            emit(PCode::PRED);
            return operand;
        default:
            emit(PCode::SUCC);
            return operand;
        }
    }
    case Token::leftBracket:
        return ExprInfo{compileSetConstructor(), 0};
    default:
        compileError(11);
    }
}

// set-constructor = "[" [ element { "," element } ] "]"
// element = signed-constant [ ".." signed-constant ]
// A bit string in the constant area: member v is bit 7 - (v mod 8) of byte v div 8.
std::uint8_t FrontEnd::compileSetConstructor() {
    nextToken();
    // 32 bytes cleared at constTop; clearConstBytes refuses them when they would pass the image
    // buffer (or the constant area is full), so the set never writes past it.
    const std::uint16_t offset = backend_.clearConstBytes(32);
    const auto address = static_cast<std::uint16_t>(runtime::loadAddress + offset);
    std::uint8_t elementType = typecode::emptySet;
    bool typed = false;
    std::uint16_t highestByte = 0;

    auto readElement = [&]() {
        const SignedConstant element = compileSignedConstant();
        if (typed && element.type != elementType) {
            compileError(6);
        }
        elementType = element.type;
        typed = true;
        if (element.value > 255) {
            compileError(3);
        }
        return element.value;
    };

    while (!isToken(Token::rightBracket)) {
        const std::uint16_t low = readElement();
        std::uint16_t high = low;
        if (isToken(Token::dotDot)) {
            nextToken();
            high = readElement();
        }
        for (std::uint16_t v = low; v <= high; ++v) {
            const auto byteOffset = static_cast<std::uint16_t>(offset + v / 8);
            const auto bit = static_cast<std::uint8_t>(0x80 >> (v % 8));
            backend_.storeConstByte(
                byteOffset, static_cast<std::uint8_t>(backend_.constByte(byteOffset) | bit));
            highestByte = std::max<std::uint16_t>(highestByte, static_cast<std::uint16_t>(v / 8));
        }
        if (!isToken(Token::rightBracket)) {
            expectToken(Token::comma, 2);
        }
    }
    // The set's bytes are taken before the token behind "]" is read: a string literal there is
    // stored behind the set, not over it.
    backend_.setConstTop(static_cast<std::uint16_t>(offset + highestByte + 1));
    nextToken();
    emit(PCode::PUSH_CONST, highestByte);
    emit(PCode::PUSH_CONST, address);
    return elementType;
}

} // namespace marlune::compiler
