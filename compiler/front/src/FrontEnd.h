// The compiler's front end: scanner, symbol table, declarations, statements, expressions and the
// standard routines, in one object that drives the back end in a single pass.
#pragma once

#include "compiler/Backend.h"
#include "compiler/CompileError.h"
#include "compiler/Compiler.h"
#include "compiler/PCode.h"
#include "runtime/Layout.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace marlune::compiler {

// Token codes of the scanner.
enum class Token : std::uint8_t {
    none = 0,
    number = 1,
    identifier = 2,
    kwProcedure = 3,
    kwFunction = 4,
    kwBegin = 5,
    kwIf = 6,
    kwThen = 7,
    kwIn = 8,
    kwElse = 9,
    kwGoto = 10,
    kwRepeat = 11,
    kwUntil = 12,
    kwWhile = 13,
    kwDo = 14,
    kwFor = 15,
    kwTo = 16,
    kwDownto = 17,
    kwCase = 18,
    kwOf = 19,
    kwEnd = 20,
    kwArray = 21,
    kwType = 22,
    kwVar = 23,
    kwConst = 24,
    charLiteral = 25,
    kwPred = 26,
    kwSucc = 27,
    kwBoolean = 28,
    kwNot = 29,
    kwAnd = 30,
    kwOr = 31,
    kwMod = 32,
    kwRead = 33,
    kwWrite = 34,
    kwChar = 35,
    stringLiteral = 36,
    dotDot = 37,
    becomes = 38,
    colon = 39,
    period = 40,
    semicolon = 41,
    comma = 42,
    leftBracket = 43,
    rightBracket = 44,
    leftParen = 45,
    rightParen = 46,
    kwString = 47,
    times = 48,
    slash = 49,
    plus = 50,
    minus = 51,
    equal = 52,
    notEqual = 53,
    greater = 54,
    greaterEqual = 55,
    less = 56,
    lessEqual = 57,
    kwText = 59,
    kwInteger = 60,
    kwOrd = 61,
    kwChr = 62,
};

// Type codes shared with the VarTable and the debugger. An array carries its element's code;
// only its size (more than 2) tells it from a scalar.
namespace typecode {
inline constexpr std::uint8_t emptySet = 0; // the element type of the set constructor []
inline constexpr std::uint8_t none = 1;     // procedures
inline constexpr std::uint8_t text = 2;
inline constexpr std::uint8_t string = 3;
inline constexpr std::uint8_t boolean = 4;
inline constexpr std::uint8_t integer = 5;
inline constexpr std::uint8_t character = 6;
inline constexpr std::uint8_t firstEnumeration = 8;
} // namespace typecode

inline constexpr std::uint16_t textSize = 72;
inline constexpr std::uint16_t stringSize = 162;

enum class SymbolKind : std::uint8_t {
    Constant = 0,
    Procedure = 1,
    Function = 2,
    Variable = 3,
    StructVariable = 4,
    TypeName = 5,
};

// Whether two blank-padded names are the same: two loads each instead of a byte loop.
inline bool sameName(const std::array<std::uint8_t, 10>& left,
                     const std::array<std::uint8_t, 10>& right) {
    std::uint64_t leftHead = 0;
    std::uint64_t rightHead = 0;
    std::uint16_t leftTail = 0;
    std::uint16_t rightTail = 0;
    std::memcpy(&leftHead, left.data(), sizeof leftHead);
    std::memcpy(&rightHead, right.data(), sizeof rightHead);
    std::memcpy(&leftTail, left.data() + sizeof leftHead, sizeof leftTail);
    std::memcpy(&rightTail, right.data() + sizeof rightHead, sizeof rightTail);
    return leftHead == rightHead && leftTail == rightTail;
}

// One record of the symbol table. Entries are numbered from 1 in the order they are entered
// (entry 0 stays unused); the local scope's entries follow the global ones.
//
//   field      Constant       Procedure/Function          Variable/StructVariable   TypeName
//   value      its value      code offset of the entry,   address (global) or       0
//                             or run-time displacement    frame offset (local)
//                             (predefined routines)
//   typeCode   its type       result type, 1 (procedure)  its type                  its type
//   size       0              low byte firstParam,        bytes                     bytes
//                             high byte paramCount
//   local      0              0                           1 local or parameter      0
//   direct     -              -                           0 VAR parameter, else 1   -
struct SymbolEntry {
    std::array<std::uint8_t, 10> name{};
    std::uint16_t value = 0;
    std::uint8_t typeCode = 0;
    SymbolKind kind = SymbolKind::Variable;
    std::uint16_t size = 0;
    std::uint8_t local = 0;
    std::uint8_t direct = 0;

    std::uint8_t firstParam() const { return static_cast<std::uint8_t>(size & 0xFF); }
    std::uint8_t paramCount() const { return static_cast<std::uint8_t>(size >> 8); }
    void setFirstParam(std::uint8_t index) {
        size = static_cast<std::uint16_t>((size & 0xFF00) | index);
    }
    void setParamCount(std::uint8_t count) {
        size = static_cast<std::uint16_t>((size & 0x00FF) | (count << 8));
    }
    bool isVariable() const {
        return kind == SymbolKind::Variable || kind == SymbolKind::StructVariable;
    }
    bool isVarParameter() const { return local == 1 && direct == 0; }
};

// A routine's parameter, as calls are checked against it.
enum class ParamMode : std::uint8_t { var = 0, value = 1 };
struct ParamDescriptor {
    std::uint16_t paramSize = 0;
    std::uint8_t paramType = 0;
    ParamMode paramMode = ParamMode::var;
};

// Type and size of a compiled expression: size 2 for a scalar value, the variable's size for a
// whole structured variable (its address is on the stack), 2n + 2 for a string literal of n
// characters, 0 for a set constructor.
struct ExprInfo {
    std::uint8_t type = 0;
    std::uint16_t size = 2;
    bool isScalar() const { return size == 2; }
};

struct SignedConstant {
    std::uint16_t value = 0;
    std::uint8_t type = 0;
};

// One operation as the front end handed it to the back end (for tests that check the shape of
// the code a construct compiles to).
struct TracedOp {
    PCode code;
    std::uint16_t operand;
    bool operator==(const TracedOp&) const = default;
};

class FrontEnd {
  public:
    static constexpr std::size_t symbolCapacity = 1000;
    static constexpr std::size_t paramDescCapacity = 128;
    static constexpr std::size_t identLength = 10;
    static constexpr std::size_t nameBucketCount = 2048; // a power of two above the capacity
    static constexpr std::size_t literalCapacity = 151;
    static constexpr std::size_t sourceBufferSize = 4096;
    static constexpr std::uint16_t globalBase = 0x4000;
    static constexpr std::uint16_t globalLimit = 0x6000;
    // Globals end where the run-time's 256 bytes of one-character strings and at least 256
    // bytes of console buffer still fit below 6000h, where a debugger keeps the source text.
    static constexpr std::uint16_t globalEndLimit = globalLimit - 0x200;
    static constexpr std::uint16_t localLimit = 0xBB80;
    // How deeply statements and factors may nest. Each level is a recursive call of the
    // compiler; beyond any real program's nesting the compile stops (error 5, the program is
    // too large) before the host's stack could run out.
    static constexpr std::uint16_t nestingLimit = 256;
    // Line feed, carriage return and the end mark 1Ah are the highest bytes the scanner treats
    // specially; every byte above reads as itself.
    static constexpr std::uint8_t lastSpecialByte = 0x1A;

    FrontEnd(SourceReader& reader, Backend& backend);

    // Compiles the whole program; throws CompileError at the first error.
    void compileProgram();

    std::uint16_t lineNumber() const { return lineNumber_; }
    const std::uint16_t* lineNumberCell() const { return &lineNumber_; }
    std::uint8_t column() const { return column_; }

    // Records every operation handed to the back end into `trace` (none when null).
    void setTrace(std::vector<TracedOp>* trace) { trace_ = trace; }

  private:
    // --- Scanner -----------------------------------------------------------------------------
    [[noreturn]] void compileError(std::uint8_t code);
    void refill();
    // readChar: the next source character into currentChar. The common case, a character
    // within a line with more in the buffer, is handled here; line ends, the end mark, control
    // characters and an empty buffer take the full path.
    void readChar() {
        if (lineState_ == LineState::inLine && sourcePos_ < sourceCount_) {
            const std::uint8_t next = sourceBuffer_[static_cast<std::size_t>(sourcePos_)];
            if (next > lastSpecialByte) {
                column_ = static_cast<std::uint8_t>(column_ + 1);
                currentChar_ = next;
                ++sourcePos_;
                return;
            }
        }
        readCharFully();
    }
    void readCharFully();
    // Reads on over the characters that follow while they lie on the current line within the
    // buffer and satisfy `accept`, handing each to `take`: the same as readChar for each, with
    // the scanner's position in locals meanwhile. A byte up to lastSpecialByte (a line end, the
    // end mark, a control character) always ends the run and is left to readChar. currentChar
    // is left at the last character taken.
    template <typename Accept, typename Take>
    void readRun(Accept accept, Take take) {
        if (lineState_ != LineState::inLine) {
            return;
        }
        const std::int32_t count = sourceCount_;
        std::int32_t position = sourcePos_;
        std::uint8_t last = currentChar_;
        std::uint8_t column = column_;
        while (position < count) {
            const std::uint8_t next = sourceBuffer_[static_cast<std::size_t>(position)];
            if (next <= lastSpecialByte || !accept(next)) {
                break;
            }
            take(next);
            last = next;
            ++position;
            column = static_cast<std::uint8_t>(column + 1);
        }
        sourcePos_ = position;
        currentChar_ = last;
        column_ = column;
    }
    bool atEndOfLine() const { return lineState_ == LineState::endOfLine; }
    void nextToken();
    void scanIdentifier();
    void scanNumber();
    void scanLiteral();
    void expectToken(Token expected, std::uint8_t error);
    void requireToken(Token expected, std::uint8_t error) const;
    bool isToken(Token candidate) const { return token_ == candidate; }
    void setIdentText(std::string_view text);

    // --- Symbol table ------------------------------------------------------------------------
    enum class ScopeSearch : std::uint8_t { currentOnly, allScopes };
    std::uint16_t findName(ScopeSearch search) const;
    std::uint16_t enterSymbol(SymbolKind kind);
    std::uint16_t lookupSymbol();
    std::uint16_t lookupName(std::string_view name);
    void openLocalScope();
    void closeLocalScope();
    std::uint8_t addParamDescriptor(std::uint16_t size, std::uint8_t type, ParamMode mode);
    void enterPredefinedFile(std::string_view name, std::uint16_t handle, std::uint16_t flags);
    std::uint16_t enterPredefinedRoutine(std::string_view name, std::uint8_t entry, SymbolKind kind,
                                         std::uint8_t resultType);
    void enterPredefinedNames();
    void enterPredefinedNamesAndConstants();
    bool isPredefined(std::uint16_t symbol) const { return symbol <= predefinedLast_; }
    bool atGlobalScope() const { return scopeRoot_ == 1; }
    void addVarTableEntryFor(std::uint16_t symbol);

    // --- Declarations ------------------------------------------------------------------------
    void compileProgramHeading();
    void compileDeclarations();
    void compileConstSection();
    void compileTypeSection();
    void compileVarSection();
    void compileRoutine();
    void compileMainBlock();
    SignedConstant compileSignedConstant();
    ExprInfo compileType();
    ExprInfo compileSimpleType();
    void allocateVariable(std::uint16_t symbol);

    // --- Statements --------------------------------------------------------------------------
    void compileStatementSequence();
    void compileStatement();
    void compileAssignment(std::uint16_t target);
    void compileIf();
    void compileWhile();
    void compileRepeat();
    void compileFor();
    void compileCase();
    void compileCall(std::uint16_t routine);
    void compileAddressArgument(const ParamDescriptor& parameter, bool predefinedString);
    bool inContinuationSet() const;
    std::uint16_t labelPosition();

    // --- Expressions -------------------------------------------------------------------------
    ExprInfo compileExpression();
    ExprInfo compileSimpleExpression();
    ExprInfo compileTerm();
    ExprInfo compileFactor();
    ExprInfo compileVariableFactor(std::uint16_t symbol);
    std::uint8_t compileSetConstructor();
    void compileIndex();

    // --- Standard procedures -----------------------------------------------------------------
    void compileWrite();
    void compileRead();
    void pushFileAddress(std::uint16_t file);
    void compileWidth(std::uint16_t defaultWidth);
    void compileFileArgument(std::uint16_t& file);
    std::uint16_t standardFile(std::string_view name, std::uint16_t predefined);

    // Counts one level of statement or factor nesting while it lives.
    class NestingGuard {
      public:
        explicit NestingGuard(FrontEnd& frontEnd) : frontEnd_(frontEnd) {
            if (++frontEnd_.nesting_ > nestingLimit) {
                frontEnd_.compileError(5);
            }
        }
        ~NestingGuard() { --frontEnd_.nesting_; }
        NestingGuard(const NestingGuard&) = delete;
        NestingGuard& operator=(const NestingGuard&) = delete;

      private:
        FrontEnd& frontEnd_;
    };

    void emit(PCode code, std::uint16_t operand = 0) {
        if (trace_ != nullptr) {
            trace_->push_back(TracedOp{code, operand});
        }
        backend_.expandPCode(code, operand);
    }
    void callRuntime(runtime::Entry entry) {
        emit(PCode::CALL_RUNTIME, runtime::entryNumber(entry));
    }

    SourceReader& reader_;
    Backend& backend_;
    std::vector<TracedOp>* trace_ = nullptr;
    std::uint16_t nesting_ = 0;

    // Scanner state.
    std::array<std::uint8_t, sourceBufferSize> sourceBuffer_{};
    std::int32_t sourcePos_ = 0;
    std::int32_t sourceCount_ = -1;
    std::size_t sourceTotal_ = 0;
    // Whether the character just read ended its line or the source (the end mark).
    enum class LineState : std::uint8_t { inLine, endOfLine, endOfFile };
    LineState lineState_ = LineState::inLine;
    bool lineFeedFollows_ = false; // the line end was a carriage return: skip the LF behind it
    Token token_ = Token::none;
    std::array<std::uint8_t, identLength> identText_{};
    std::uint8_t currentChar_ = ' ';
    std::uint16_t tokenValue_ = 0;
    std::uint8_t literalLength_ = 0;
    // Room for 151 characters and the closing quote, which is appended before it is recognised.
    std::array<std::uint8_t, literalCapacity + 1> literalText_{};
    std::uint8_t column_ = 0;
    std::uint16_t lineNumber_ = 1;

    // Symbol table.
    std::array<SymbolEntry, symbolCapacity> symbols_{};
    std::uint16_t nextSymbol_ = 1;
    std::uint16_t lastSymbol_ = 1;
    std::uint16_t scopeRoot_ = 1;
    std::uint16_t predefinedLast_ = 0;
    // Names are found through a hash: each bucket holds the newest entry whose name hashes to
    // it, and `nextWithHash_` links each entry to the next older one of its bucket (0 ends).
    std::array<std::uint16_t, nameBucketCount> nameBuckets_{};
    std::array<std::uint16_t, symbolCapacity> nextWithHash_{};
    std::array<ParamDescriptor, paramDescCapacity> paramDescs_{};
    std::uint8_t paramDescCount_ = 1;
    std::uint16_t inputSymbol_ = 0;
    std::uint16_t outputSymbol_ = 0;
    std::uint16_t eofSymbol_ = 0;
    std::uint16_t eolnSymbol_ = 0;

    // Storage.
    std::uint16_t globalTop_ = globalBase;
    std::uint16_t localTop_ = 0;
    std::uint16_t nextEnumType_ = typecode::firstEnumeration;
};

// compileStream with every operation recorded into `trace`.
CompileResult compileStreamTraced(SourceReader& reader, std::vector<TracedOp>* trace);

} // namespace marlune::compiler
