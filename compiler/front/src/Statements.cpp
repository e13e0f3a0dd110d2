// Statements and routine calls: assignments, compound statements, IF, WHILE, REPEAT, FOR, CASE
// and calls with their argument checks. Every statement opens with a line marker.
#include "FrontEnd.h"

namespace marlune::compiler {

namespace {
constexpr std::uint8_t popDi = 0x5F;
constexpr std::uint8_t popSi = 0x5E;
constexpr std::uint8_t pushDs = 0x1E;
constexpr std::uint8_t popEs = 0x07;
constexpr std::uint8_t clearDirection = 0xFC;
constexpr std::uint8_t repPrefix = 0xF3;
constexpr std::uint8_t moveBytes = 0xA4;
} // namespace

// The code position for a jump target or patch, exact because LABEL writes out a pending push.
std::uint16_t FrontEnd::labelPosition() {
    emit(PCode::LABEL);
    return backend_.codePos();
}

bool FrontEnd::inContinuationSet() const {
    switch (token_) {
    case Token::kwBegin:
    case Token::kwIf:
    case Token::kwGoto:
    case Token::kwRepeat:
    case Token::kwWhile:
    case Token::kwFor:
    case Token::kwCase:
    case Token::kwRead:
    case Token::kwWrite:
    case Token::semicolon:
        return true;
    default:
        return false;
    }
}

// statement-sequence = statement { ";" statement }
// An identifier does not continue a sequence: a missing ";" before an assignment ends it.
void FrontEnd::compileStatementSequence() {
    compileStatement();
    while (inContinuationSet()) {
        expectToken(Token::semicolon, 15);
        compileStatement();
    }
}

// statement = [ assignment | procedure-call | BEGIN statement-sequence END | if | while
//             | repeat | for | case | write | read ]
void FrontEnd::compileStatement() {
    const NestingGuard level(*this);
    emit(PCode::LINE);
    switch (token_) {
    case Token::identifier: {
        const std::uint16_t symbol = lookupSymbol();
        nextToken();
        const SymbolEntry& entry = symbols_[symbol];
        if (entry.isVariable()) {
            compileAssignment(symbol);
            return;
        }
        if (entry.kind == SymbolKind::Procedure) {
            compileCall(symbol);
            return;
        }
        compileError(43);
    }
    case Token::kwBegin:
        nextToken();
        compileStatementSequence();
        expectToken(Token::kwEnd, 32);
        return;
    case Token::kwIf:
        compileIf();
        return;
    case Token::kwWhile:
        compileWhile();
        return;
    case Token::kwRepeat:
        compileRepeat();
        return;
    case Token::kwFor:
        compileFor();
        return;
    case Token::kwCase:
        compileCase();
        return;
    case Token::kwWrite:
        compileWrite();
        return;
    case Token::kwRead:
        compileRead();
        return;
    case Token::kwGoto:
        compileError(52);
    default:
        return; // the empty statement
    }
}

// assignment = variable [ "[" expression "]" ] ":=" expression
// Stack order: index (if any), the value or the source's address, the target's address.
void FrontEnd::compileAssignment(std::uint16_t target) {
    const SymbolEntry entry = symbols_[target];
    std::uint8_t targetType = entry.typeCode;
    std::uint16_t targetSize = entry.size;
    bool indexed = false;
    if (isToken(Token::leftBracket)) {
        if (entry.kind != SymbolKind::StructVariable) {
            compileError(57);
        }
        compileIndex();
        targetSize = 2;
        if (targetType == typecode::string) {
            targetType = typecode::character;
        }
        indexed = true;
    }
    expectToken(Token::becomes, 29);
    const ExprInfo value = compileExpression();

    // A string constant declared in CONST is not a variable of 162 bytes: a copy by length into
    // it would pass its end.
    const bool stringConstant =
        !indexed && entry.typeCode == typecode::string && entry.size != stringSize;
    if (stringConstant) {
        compileError(30);
    }

    if (targetSize == 2) {
        if (value.type != targetType || !value.isScalar()) {
            compileError(30);
        }
        if (indexed) {
            emit(PCode::LOAD_BOUND, static_cast<std::uint16_t>(entry.size - 2));
            if (entry.local == 0) {
                emit(PCode::STORE_GLOBAL_ELEMENT, entry.value);
            } else if (entry.direct == 1) {
                emit(PCode::STORE_LOCAL_ELEMENT, entry.value);
            } else {
                emit(PCode::STORE_INDIRECT_ELEMENT, entry.value);
            }
            return;
        }
        if (entry.local == 0) {
            emit(PCode::STORE_GLOBAL, entry.value);
        } else if (entry.direct == 1) {
            emit(PCode::STORE_LOCAL, entry.value);
        } else {
            emit(PCode::STORE_INDIRECT, entry.value);
        }
        return;
    }

    // A structured target: its address goes on top of the value.
    if (entry.local == 0) {
        emit(PCode::PUSH_CONST, entry.value);
    } else if (entry.direct == 1) {
        emit(PCode::PUSH_LOCAL_ADDRESS, entry.value);
    } else {
        emit(PCode::PUSH_FRAME_WORD, entry.value);
    }
    if (targetType == typecode::string && value.type == typecode::character && value.isScalar()) {
        callRuntime(runtime::Entry::rtStoreChar);
        return;
    }
    if (value.type != targetType) {
        compileError(30);
    }
    if (targetType == typecode::string) {
        // A STRING holds at most 80 characters: a longer literal or constant is refused rather
        // than copied past the target.
        if (value.size > stringSize || value.size == 0) {
            compileError(30);
        }
        callRuntime(runtime::Entry::rtStrCopy);
        return;
    }
    if (value.size != targetSize) {
        compileError(30);
    }
    // A whole array or file: pop di (target); pop si (source); mov cx,size; push ds; pop es;
    // cld; rep movsb.
    emit(PCode::EMIT_BYTE, popDi);
    emit(PCode::EMIT_BYTE, popSi);
    emit(PCode::LOAD_BOUND, targetSize);
    emit(PCode::EMIT_BYTE, pushDs);
    emit(PCode::EMIT_BYTE, popEs);
    emit(PCode::EMIT_BYTE, clearDirection);
    emit(PCode::EMIT_BYTE, repPrefix);
    emit(PCode::EMIT_BYTE, moveBytes);
}

// if = IF expression THEN statement [ ELSE statement ]
void FrontEnd::compileIf() {
    nextToken();
    const ExprInfo condition = compileExpression();
    if (condition.type != typecode::boolean || !condition.isScalar()) {
        compileError(26);
    }
    const std::uint16_t falseJump = labelPosition();
    emit(PCode::JUMP_IF_FALSE, 0);
    expectToken(Token::kwThen, 34);
    compileStatement();
    if (!isToken(Token::kwElse)) {
        emit(PCode::LABEL);
        backend_.patchJumpAfterTest(falseJump);
        return;
    }
    nextToken();
    const std::uint16_t endJump = labelPosition();
    emit(PCode::JUMP, 0);
    backend_.patchJumpAfterTest(falseJump);
    compileStatement();
    emit(PCode::LABEL);
    backend_.patchJump(endJump);
}

// while = WHILE expression DO statement
void FrontEnd::compileWhile() {
    emit(PCode::LABEL);
    nextToken();
    const std::uint16_t top = backend_.codePos();
    const ExprInfo condition = compileExpression();
    emit(PCode::LABEL);
    if (condition.type != typecode::boolean || !condition.isScalar()) {
        compileError(26);
    }
    const std::uint16_t exitJump = backend_.codePos();
    emit(PCode::JUMP_IF_FALSE, 0);
    expectToken(Token::kwDo, 41);
    compileStatement();
    emit(PCode::JUMP, top);
    emit(PCode::LABEL);
    backend_.patchJumpAfterTest(exitJump);
}

// repeat = REPEAT statement-sequence UNTIL expression
void FrontEnd::compileRepeat() {
    const std::uint16_t top = labelPosition();
    nextToken();
    compileStatementSequence();
    expectToken(Token::kwUntil, 40);
    const ExprInfo condition = compileExpression();
    if (condition.type != typecode::boolean || !condition.isScalar()) {
        compileError(26);
    }
    emit(PCode::JUMP_IF_FALSE, top);
}

// for = FOR variable ":=" expression ( TO | DOWNTO ) expression DO statement
// The limit is evaluated before every pass; after a full run the variable is one step beyond.
void FrontEnd::compileFor() {
    nextToken();
    requireToken(Token::identifier, 45);
    const SymbolEntry control = symbols_[lookupSymbol()];
    nextToken();
    const bool suitableType = control.typeCode == typecode::integer ||
                              control.typeCode == typecode::character ||
                              control.typeCode >= typecode::firstEnumeration;
    if (control.kind != SymbolKind::Variable || !suitableType || control.isVarParameter()) {
        compileError(45);
    }
    const bool local = control.local == 1;
    expectToken(Token::becomes, 29);
    const ExprInfo start = compileExpression();
    if (start.type != control.typeCode || !start.isScalar()) {
        compileError(27);
    }
    emit(local ? PCode::STORE_LOCAL : PCode::STORE_GLOBAL, control.value);
    const std::uint16_t top = labelPosition();
    if (!isToken(Token::kwTo) && !isToken(Token::kwDownto)) {
        compileError(49);
    }
    const bool upward = isToken(Token::kwTo);
    nextToken();
    const ExprInfo limit = compileExpression();
    if (limit.type != control.typeCode || !limit.isScalar()) {
        compileError(27);
    }
    if (upward) {
        emit(local ? PCode::FOR_TEST_UP_LOCAL : PCode::FOR_TEST_UP_GLOBAL, control.value);
    } else {
        emit(local ? PCode::FOR_TEST_DOWN_LOCAL : PCode::FOR_TEST_DOWN_GLOBAL, control.value);
    }
    const auto exitJump = static_cast<std::uint16_t>(labelPosition() - 3);
    expectToken(Token::kwDo, 53);
    compileStatement();
    if (upward) {
        emit(local ? PCode::INC_LOCAL : PCode::INC_GLOBAL, control.value);
    } else {
        emit(local ? PCode::DEC_LOCAL : PCode::DEC_GLOBAL, control.value);
    }
    emit(PCode::JUMP, top);
    emit(PCode::LABEL);
    backend_.patchJump(exitJump);
}

// case = CASE expression OF [ arm { ";" [ arm ] } ] END
// arm = label [ ".." label ] { "," label [ ".." label ] } ":" statement
// The selector is checked against the lowest and highest label, then jumps through a table
// with one code offset per value from 0 to the highest label.
void FrontEnd::compileCase() {
    std::array<std::uint16_t, 256> arms{};
    nextToken();
    std::uint16_t lowest = 255;
    std::uint16_t highest = 0;
    const ExprInfo selector = compileExpression();
    const bool suitable = selector.type == typecode::integer ||
                          selector.type == typecode::character ||
                          selector.type >= typecode::firstEnumeration;
    if (!suitable || !selector.isScalar()) {
        compileError(33);
    }
    const std::uint16_t check = labelPosition();
    emit(PCode::CASE_CHECK, 0);
    const std::uint16_t jump = labelPosition();
    emit(PCode::CASE_JUMP, 0);
    expectToken(Token::kwOf, 38);
    const std::uint16_t exitJump = labelPosition();
    emit(PCode::JUMP, 0);

    auto readLabel = [&]() {
        const SignedConstant label = compileSignedConstant();
        if (label.type != selector.type) {
            compileError(39);
        }
        if (label.value > 255) {
            compileError(35);
        }
        lowest = std::min(lowest, label.value);
        highest = std::max(highest, label.value);
        return label.value;
    };

    while (!isToken(Token::kwEnd)) {
        const std::uint16_t arm = labelPosition();
        while (true) {
            const std::uint16_t low = readLabel();
            std::uint16_t high = low;
            if (isToken(Token::dotDot)) {
                nextToken();
                high = readLabel();
            }
            for (std::uint16_t v = low; v <= high; ++v) {
                if (arms[v] != 0) {
                    compileError(36);
                }
                arms[v] = arm;
            }
            if (!isToken(Token::comma)) {
                break;
            }
            nextToken();
        }
        expectToken(Token::colon, 16);
        compileStatement();
        emit(PCode::JUMP, exitJump);
        if (!isToken(Token::semicolon)) {
            break;
        }
        nextToken();
    }

    const std::uint16_t table = labelPosition();
    backend_.patchWord(static_cast<std::uint16_t>(jump + 14), table);
    backend_.patchWord(static_cast<std::uint16_t>(check + 4), highest);
    backend_.patchWord(static_cast<std::uint16_t>(check + 10), lowest);
    const auto noArm = static_cast<std::uint16_t>(check + 14);
    for (std::uint16_t v = 0; v <= highest; ++v) {
        emit(PCode::EMIT_WORD, arms[v] != 0 ? arms[v] : noArm);
    }
    emit(PCode::LABEL);
    backend_.patchJump(exitJump);
    expectToken(Token::kwEnd, 32);
}

// A VAR argument, or a STRING argument of a standard routine: passed by address.
void FrontEnd::compileAddressArgument(const ParamDescriptor& parameter, bool predefinedString) {
    std::uint8_t type = 0;
    std::uint16_t size = 0;
    if (predefinedString && isToken(Token::stringLiteral)) {
        const std::uint16_t address = tokenValue_;
        nextToken();
        if (isToken(Token::leftBracket)) {
            compileError(57);
        }
        emit(PCode::PUSH_CONST, address);
        type = typecode::string;
        size = stringSize;
    } else {
        if (!isToken(Token::identifier)) {
            compileError(64);
        }
        const SymbolEntry argument = symbols_[lookupSymbol()];
        nextToken();
        if (isToken(Token::leftBracket)) {
            // Only an array or a string can be indexed: a scalar or any other name cannot.
            if (argument.kind != SymbolKind::StructVariable) {
                compileError(57);
            }
            compileIndex();
            emit(PCode::LOAD_BOUND, static_cast<std::uint16_t>(argument.size - 2));
            if (argument.local == 0) {
                emit(PCode::PUSH_GLOBAL_ELEMENT_ADDRESS, argument.value);
            } else if (argument.direct == 1) {
                emit(PCode::PUSH_LOCAL_ELEMENT_ADDRESS, argument.value);
            } else {
                emit(PCode::PUSH_INDIRECT_ELEMENT_ADDRESS, argument.value);
            }
            type = argument.typeCode == typecode::string ? typecode::character : argument.typeCode;
            size = 2;
        } else {
            // Only a variable has an address to pass: a constant, type or routine name would
            // hand the callee a meaningless address to write through. Like an argument of the
            // wrong type, it is refused at the token behind it.
            if (!argument.isVariable()) {
                compileError(64);
            }
            if (argument.local == 0) {
                emit(PCode::PUSH_CONST, argument.value);
            } else if (argument.direct == 1) {
                emit(PCode::PUSH_LOCAL_ADDRESS, argument.value);
            } else {
                emit(PCode::PUSH_FRAME_WORD, argument.value);
            }
            type = argument.typeCode;
            size = argument.size;
        }
    }
    if (type != parameter.paramType || size != parameter.paramSize) {
        compileError(64);
    }
}

// call = routine-identifier [ "(" argument { "," argument } ")" ]
// Arguments are pushed from left to right; structured value arguments are copied.
void FrontEnd::compileCall(std::uint16_t routine) {
    const SymbolEntry entry = symbols_[routine];
    const std::uint8_t first = entry.firstParam();
    const std::uint8_t count = entry.paramCount();
    const bool predefined = isPredefined(routine);
    const bool fileTest = routine == eofSymbol_ || routine == eolnSymbol_;
    if (count != 0 && !fileTest && !isToken(Token::leftParen)) {
        compileError(17);
    }
    std::size_t arguments = 0;
    if (isToken(Token::leftParen)) {
        do {
            const std::size_t index = first + arguments;
            ++arguments;
            nextToken();
            // Beyond the descriptor table no parameter can match: too many arguments.
            if (index >= paramDescCapacity) {
                compileError(63);
            }
            const ParamDescriptor parameter = paramDescs_[index];
            const bool predefinedString = predefined && parameter.paramType == typecode::string &&
                                          parameter.paramMode == ParamMode::value;
            if (parameter.paramMode == ParamMode::value && !predefinedString) {
                const ExprInfo value = compileExpression();
                if (value.type == typecode::character && value.isScalar() &&
                    parameter.paramType == typecode::string) {
                    emit(PCode::CHAR_TO_STRING, parameter.paramSize);
                    continue;
                }
                if (value.type != parameter.paramType) {
                    compileError(64);
                }
                if (parameter.paramType == typecode::string) {
                    // At most 80 characters fit the callee's copy; a set has no string.
                    if (value.size > stringSize || value.size == 0) {
                        compileError(64);
                    }
                } else if (value.size != parameter.paramSize) {
                    compileError(64);
                }
                // Every structured parameter gets its copy, the empty string (2 bytes) included.
                if (parameter.paramSize > 2) {
                    emit(PCode::COPY_TO_STACK, parameter.paramSize);
                }
                continue;
            }
            compileAddressArgument(parameter, predefinedString);
        } while (isToken(Token::comma));
        expectToken(Token::rightParen, 19);
    }
    if (arguments != count) {
        if (!fileTest || arguments != 0) {
            compileError(63);
        }
        emit(PCode::PUSH_ADDRESS, symbols_[inputSymbol_].value);
    }
    emit(PCode::CALL, entry.value);
}

} // namespace marlune::compiler
