// Declarations: the program heading, CONST, TYPE and VAR sections, procedures and functions
// with their parameter lists, the storage of every variable, and the main program's frame.
#include "FrontEnd.h"

#include <vector>

namespace marlune::compiler {

// program-heading = PROGRAM identifier [ "(" ... ")" ] ";"
// The parameter list is skipped unread, but it must close on the heading's line.
void FrontEnd::compileProgramHeading() {
    nextToken();
    expectToken(Token::identifier, 13);
    if (isToken(Token::leftParen)) {
        while (!isToken(Token::rightParen) && !atEndOfLine()) {
            nextToken();
        }
        expectToken(Token::rightParen, 19);
    }
    expectToken(Token::semicolon, 15);
}

// declarations = { [TYPE section] [CONST section] [VAR section] }, ended by PROCEDURE, FUNCTION
// or BEGIN.
void FrontEnd::compileDeclarations() {
    while (true) {
        if (isToken(Token::kwType)) {
            compileTypeSection();
        }
        if (isToken(Token::kwConst)) {
            compileConstSection();
        }
        if (isToken(Token::kwVar)) {
            compileVarSection();
        }
        switch (token_) {
        case Token::kwProcedure:
        case Token::kwFunction:
        case Token::kwBegin:
            return;
        case Token::kwType:
        case Token::kwVar:
        case Token::kwConst:
            continue;
        default:
            compileError(46);
        }
    }
}

// signed-constant = [ "+" | "-" ] ( constant-identifier | unsigned-number | character-literal )
SignedConstant FrontEnd::compileSignedConstant() {
    bool negate = false;
    if (isToken(Token::plus) || isToken(Token::minus)) {
        negate = isToken(Token::minus);
        nextToken();
    }
    SignedConstant result;
    switch (token_) {
    case Token::identifier: {
        const SymbolEntry& entry = symbols_[lookupSymbol()];
        if (entry.kind != SymbolKind::Constant) {
            compileError(10);
        }
        result = SignedConstant{entry.value, entry.typeCode};
        break;
    }
    case Token::number:
        result = SignedConstant{tokenValue_, typecode::integer};
        break;
    case Token::charLiteral:
        result = SignedConstant{tokenValue_, typecode::character};
        break;
    default:
        compileError(10);
    }
    if (negate) {
        result.value = static_cast<std::uint16_t>(0u - result.value);
    }
    nextToken();
    return result;
}

// const-section = CONST { identifier "=" ( string-literal | signed-constant ) ";" }
void FrontEnd::compileConstSection() {
    nextToken();
    requireToken(Token::identifier, 13);
    while (isToken(Token::identifier)) {
        const std::uint16_t symbol = enterSymbol(SymbolKind::Constant);
        nextToken();
        expectToken(Token::equal, 14);
        if (isToken(Token::stringLiteral)) {
            SymbolEntry& entry = symbols_[symbol];
            entry.kind = SymbolKind::StructVariable;
            entry.typeCode = typecode::string;
            entry.value = tokenValue_;
            entry.size = static_cast<std::uint16_t>(2 * literalLength_ + 2);
            entry.local = 0;
            entry.direct = 1;
            nextToken();
        } else {
            const SignedConstant constant = compileSignedConstant();
            symbols_[symbol].value = constant.value;
            symbols_[symbol].typeCode = constant.type;
        }
        expectToken(Token::semicolon, 15);
    }
}

// type-section = TYPE { identifier "=" type ";" }
void FrontEnd::compileTypeSection() {
    nextToken();
    requireToken(Token::identifier, 13);
    while (isToken(Token::identifier)) {
        const std::uint16_t symbol = enterSymbol(SymbolKind::TypeName);
        nextToken();
        expectToken(Token::equal, 14);
        const ExprInfo type = compileType();
        symbols_[symbol].typeCode = type.type;
        symbols_[symbol].size = type.size;
        expectToken(Token::semicolon, 15);
    }
}

// simple-type = type-identifier | INTEGER | BOOLEAN | CHAR | STRING | TEXT   (not read past)
ExprInfo FrontEnd::compileSimpleType() {
    switch (token_) {
    case Token::identifier: {
        const SymbolEntry& entry = symbols_[lookupSymbol()];
        if (entry.kind != SymbolKind::TypeName) {
            compileError(20);
        }
        return ExprInfo{entry.typeCode, entry.size};
    }
    case Token::kwInteger:
        return ExprInfo{typecode::integer, 2};
    case Token::kwBoolean:
        return ExprInfo{typecode::boolean, 2};
    case Token::kwChar:
        return ExprInfo{typecode::character, 2};
    case Token::kwString:
        return ExprInfo{typecode::string, stringSize};
    case Token::kwText:
        return ExprInfo{typecode::text, textSize};
    default:
        compileError(20);
    }
}

// type = STRING | ARRAY "[" signed-constant ".." signed-constant "]" OF simple-type
//      | "(" identifier { [","] identifier } ")" | simple-type
ExprInfo FrontEnd::compileType() {
    if (isToken(Token::kwString)) {
        nextToken();
        return ExprInfo{typecode::string, stringSize};
    }
    if (isToken(Token::kwArray)) {
        nextToken();
        expectToken(Token::leftBracket, 54);
        const SignedConstant lower = compileSignedConstant();
        expectToken(Token::dotDot, 21);
        const SignedConstant upper = compileSignedConstant();
        if (upper.type != typecode::integer || upper.value <= lower.value || upper.value > 4000) {
            compileError(55);
        }
        expectToken(Token::rightBracket, 56);
        expectToken(Token::kwOf, 38);
        const ExprInfo element = compileSimpleType();
        if (element.size != 2) {
            compileError(60);
        }
        nextToken();
        // Storage always runs from element 0 to the upper bound, whatever the lower bound.
        return ExprInfo{element.type, static_cast<std::uint16_t>(2 * upper.value + 2)};
    }
    if (isToken(Token::leftParen)) {
        // Type codes are 8 bits and must not reach the built-in codes: codes 8 to 255 give room
        // for 248 enumeration types; one more fills the table like a full symbol table.
        if (nextEnumType_ > 0xFF) {
            compileError(1);
        }
        const auto type = static_cast<std::uint8_t>(nextEnumType_);
        nextToken();
        requireToken(Token::identifier, 13);
        std::uint16_t number = 0;
        while (isToken(Token::identifier)) {
            const std::uint16_t symbol = enterSymbol(SymbolKind::Constant);
            symbols_[symbol].typeCode = type;
            symbols_[symbol].value = number++;
            nextToken();
            if (isToken(Token::comma)) {
                nextToken();
            }
        }
        expectToken(Token::rightParen, 19);
        ++nextEnumType_;
        return ExprInfo{type, 2};
    }
    const ExprInfo simple = compileSimpleType();
    nextToken();
    return simple;
}

// Storage for one variable: globals upward from 4000h, locals downward from the frame pointer
// while the frame stays above BB80h. A global must also end early enough for the run-time's
// area and the console buffer behind the globals to stay below 6000h: a global that merely
// began below 6000h could run into the debugger's source text (the start of the program clears
// the globals and that area) and leave the console buffer no room, so that nothing is printed.
void FrontEnd::allocateVariable(std::uint16_t symbol) {
    SymbolEntry& entry = symbols_[symbol];
    if (entry.size > 2) {
        entry.kind = SymbolKind::StructVariable;
    }
    if (atGlobalScope()) {
        if (globalTop_ >= globalLimit ||
            std::uint32_t{globalTop_} + std::uint32_t{entry.size} > globalEndLimit) {
            compileError(12);
        }
        entry.value = globalTop_;
        globalTop_ = static_cast<std::uint16_t>(globalTop_ + entry.size);
    } else {
        entry.local = 1;
        if (localTop_ <= localLimit) {
            compileError(12);
        }
        localTop_ = static_cast<std::uint16_t>(localTop_ - entry.size);
        entry.value = static_cast<std::uint16_t>(localTop_ + 2);
    }
    addVarTableEntryFor(symbol);
}

// var-section = VAR { identifier { "," identifier } ":" type ";" }
void FrontEnd::compileVarSection() {
    nextToken();
    requireToken(Token::identifier, 13);
    while (isToken(Token::identifier)) {
        // The names of a group are consecutive entries: nothing else is entered before the
        // type, whose enumeration names (if any) come after them.
        const std::uint16_t first = enterSymbol(SymbolKind::Variable);
        std::uint16_t last = first;
        nextToken();
        while (isToken(Token::comma)) {
            nextToken();
            requireToken(Token::identifier, 13);
            last = enterSymbol(SymbolKind::Variable);
            nextToken();
        }
        expectToken(Token::colon, 16);
        const ExprInfo type = compileType();
        for (std::uint16_t symbol = first; symbol <= last; ++symbol) {
            symbols_[symbol].typeCode = type.type;
            symbols_[symbol].size = type.size;
            allocateVariable(symbol);
        }
        expectToken(Token::semicolon, 15);
    }
}

// routine = ( PROCEDURE | FUNCTION ) identifier [ "(" parameter-group { ";" parameter-group } ")" ]
//           [ ":" type ] ";" declarations BEGIN statement-sequence END ";"
// parameter-group = [VAR] identifier { "," identifier } ":" simple-type
void FrontEnd::compileRoutine() {
    const bool isFunction = isToken(Token::kwFunction);
    nextToken();
    requireToken(Token::identifier, 47);
    const auto name = identText_;
    nextToken();
    const auto lookahead = identText_;
    identText_ = name;
    const std::uint16_t routine = enterSymbol(SymbolKind::Procedure);
    identText_ = lookahead;
    openLocalScope();
    const std::uint8_t varTableStart = backend_.varTableCount();

    std::uint16_t parameterBytes = 0;
    if (isToken(Token::leftParen)) {
        nextToken();
        struct Parameter {
            std::uint16_t symbol;
            std::uint8_t varTableIndex;
        };
        std::vector<Parameter> parameters;
        do {
            if (!isToken(Token::identifier) && !isToken(Token::kwVar)) {
                compileError(42);
            }
            const bool byReference = isToken(Token::kwVar);
            if (byReference) {
                nextToken();
            }
            requireToken(Token::identifier, 42);
            std::vector<std::uint16_t> group;
            while (true) {
                requireToken(Token::identifier, 13);
                group.push_back(enterSymbol(SymbolKind::Variable));
                nextToken();
                if (!isToken(Token::comma)) {
                    break;
                }
                nextToken();
            }
            expectToken(Token::colon, 16);
            const ExprInfo type = compileSimpleType();
            nextToken();
            for (const std::uint16_t symbol : group) {
                SymbolEntry& entry = symbols_[symbol];
                entry.typeCode = type.type;
                entry.size = type.size;
                entry.local = 1;
                entry.direct = byReference ? 0 : 1;
                if (type.size > 2) {
                    entry.kind = SymbolKind::StructVariable;
                }
                const std::uint8_t descriptor = addParamDescriptor(
                    type.size, type.type, byReference ? ParamMode::var : ParamMode::value);
                if (symbols_[routine].firstParam() == 0) {
                    symbols_[routine].setFirstParam(descriptor);
                }
                const std::uint8_t index = backend_.varTableCount();
                addVarTableEntryFor(symbol);
                parameters.push_back(Parameter{symbol, index});
            }
            if (!isToken(Token::rightParen)) {
                expectToken(Token::semicolon, 15);
            }
        } while (isToken(Token::identifier) || isToken(Token::kwVar));

        // The last parameter lies at +4, the first at the highest offset.
        std::uint16_t offset = 4;
        for (auto it = parameters.rbegin(); it != parameters.rend(); ++it) {
            SymbolEntry& entry = symbols_[it->symbol];
            entry.value = offset;
            backend_.setVarTableLocation(it->varTableIndex, offset);
            offset = static_cast<std::uint16_t>(offset + (entry.direct == 1 ? entry.size : 2));
        }
        parameterBytes = static_cast<std::uint16_t>(offset - 4);
        symbols_[routine].setParamCount(static_cast<std::uint8_t>(parameters.size()));
        expectToken(Token::rightParen, 19);
    }

    if (isFunction) {
        symbols_[routine].kind = SymbolKind::Function;
        expectToken(Token::colon, 16);
        const ExprInfo result = compileType();
        if (result.type != typecode::boolean && result.type != typecode::integer &&
            result.type != typecode::character && result.type < typecode::firstEnumeration) {
            compileError(70);
        }
        if (result.size != 2) {
            compileError(62);
        }
        symbols_[routine].typeCode = result.type;
    } else {
        symbols_[routine].typeCode = typecode::none;
    }
    expectToken(Token::semicolon, 15);
    symbols_[routine].value = backend_.codePos();

    localTop_ = 0xFFFE;
    compileDeclarations();
    if (isFunction) {
        // The hidden result variable: inside the function its name means this variable.
        const auto lookaheadText = identText_;
        identText_ = name;
        const std::uint16_t result = enterSymbol(SymbolKind::Variable);
        identText_ = lookaheadText;
        SymbolEntry& entry = symbols_[result];
        entry.typeCode = symbols_[routine].typeCode;
        entry.size = 2;
        entry.local = 1;
        entry.value = localTop_;
        localTop_ = static_cast<std::uint16_t>(localTop_ - 2);
    }
    const auto localBytes = static_cast<std::uint16_t>(0xFFFE - localTop_);
    emit(PCode::ENTER, localBytes);
    expectToken(Token::kwBegin, 48);

    emit(PCode::PROC_HOOK, backend_.varTableCount());
    backend_.addVarTableEntry(VarTableEntry::routine(
        symbols_[routine].typeCode,
        static_cast<std::uint16_t>(backend_.varTableCount() - varTableStart)));
    emit(PCode::LABEL);
    compileStatementSequence();
    expectToken(Token::kwEnd, 32);
    expectToken(Token::semicolon, 15);

    emit(PCode::PROC_HOOK, runtime::scopeHookRoutineEnd);
    if (isFunction) {
        emit(PCode::PUSH_LOCAL, static_cast<std::uint16_t>(localTop_ + 2));
        backend_.dropPendingPush();
    }
    emit(PCode::LEAVE, localBytes);
    emit(PCode::RETURN, parameterBytes);
    closeLocalScope();
}

// The main program's start: record SP, reset the output buffer state, and clear every global
// and the 256-byte run-time area behind them.
void FrontEnd::compileMainBlock() {
    emit(PCode::LABEL);
    backend_.setMainEntry(backend_.codePos());
    emit(PCode::SAVE_SP, runtime::savedSP);
    emit(PCode::PUSH_CONST, 0);
    emit(PCode::STORE_GLOBAL, runtime::outBufCount);
    emit(PCode::PUSH_CONST, globalTop_);
    emit(PCode::STORE_GLOBAL, runtime::tempStringPtr);
    globalTop_ = static_cast<std::uint16_t>(globalTop_ + 0x100);
    emit(PCode::PUSH_CONST, globalTop_);
    emit(PCode::STORE_GLOBAL, runtime::outBufStart);
    emit(PCode::PUSH_CONST, globalBase);
    emit(PCode::PUSH_CONST, static_cast<std::uint16_t>((globalTop_ - globalBase) / 2));
    emit(PCode::PUSH_CONST, 0);
    callRuntime(runtime::Entry::rtFill);
    compileStatementSequence();
}

} // namespace marlune::compiler
