// The symbol table: a global scope and, while a routine is compiled, its local scope, in fixed
// records found through a hash of their names; and the parameter descriptors calls are checked by.
#include "FrontEnd.h"

#include <cstring>

namespace marlune::compiler {

namespace {

// The name's first eight bytes and last two, mixed by one multiplication; the high bits of the
// product, which depend on every byte, pick the bucket.
std::size_t nameHash(const std::array<std::uint8_t, 10>& name) {
    std::uint64_t head = 0;
    std::uint16_t tail = 0;
    std::memcpy(&head, name.data(), sizeof head);
    std::memcpy(&tail, name.data() + sizeof head, sizeof tail);
    const std::uint64_t mixed = (head ^ (std::uint64_t{tail} << 23)) * 0x9E3779B97F4A7C15u;
    return static_cast<std::size_t>(mixed >> 53) & (FrontEnd::nameBucketCount - 1);
}

} // namespace

// The entry of the innermost scope that holds identText, or 0. Each bucket chain runs from the
// newest entry to the oldest, so local entries come before global ones: the first match is the
// one a search of the local scope and then of the global scope finds (names are unique within a
// scope). `currentOnly` stops at the first entry below the current scope's root.
std::uint16_t FrontEnd::findName(ScopeSearch search) const {
    std::uint16_t symbol = nameBuckets_[nameHash(identText_)];
    while (symbol != 0) {
        if (search == ScopeSearch::currentOnly && symbol < scopeRoot_) {
            return 0;
        }
        if (sameName(symbols_[symbol].name, identText_)) {
            return symbol;
        }
        symbol = nextWithHash_[symbol];
    }
    return 0;
}

// enterSymbol: enters identText into the current scope. A name already in the scope is error
// 8; a full table is error 1, tested before anything is written.
std::uint16_t FrontEnd::enterSymbol(SymbolKind kind) {
    if (findName(ScopeSearch::currentOnly) != 0) {
        compileError(8);
    }
    if (nextSymbol_ >= symbolCapacity) {
        compileError(1);
    }
    SymbolEntry& entry = symbols_[nextSymbol_];
    entry = SymbolEntry{};
    entry.name = identText_;
    entry.kind = kind;
    switch (kind) {
    case SymbolKind::Constant:
    case SymbolKind::Procedure:
    case SymbolKind::Function:
        entry.typeCode = typecode::none;
        break;
    case SymbolKind::Variable:
    case SymbolKind::StructVariable:
        entry.direct = 1;
        break;
    case SymbolKind::TypeName:
        entry.size = 2;
        break;
    }
    std::uint16_t& bucket = nameBuckets_[nameHash(identText_)];
    nextWithHash_[nextSymbol_] = bucket;
    bucket = nextSymbol_;
    lastSymbol_ = nextSymbol_;
    ++nextSymbol_;
    return lastSymbol_;
}

// lookupSymbol: the local scope first (while a routine is compiled), then the global one. A
// name in neither is error 9.
std::uint16_t FrontEnd::lookupSymbol() {
    const std::uint16_t found = findName(ScopeSearch::allScopes);
    if (found == 0) {
        compileError(9);
    }
    return found;
}

std::uint16_t FrontEnd::lookupName(std::string_view name) {
    const auto saved = identText_;
    setIdentText(name);
    const std::uint16_t found = lookupSymbol();
    identText_ = saved;
    return found;
}

void FrontEnd::openLocalScope() {
    scopeRoot_ = nextSymbol_;
}

// The local entries leave their bucket chains newest first: each is then its chain's head.
void FrontEnd::closeLocalScope() {
    while (nextSymbol_ > scopeRoot_) {
        --nextSymbol_;
        nameBuckets_[nameHash(symbols_[nextSymbol_].name)] = nextWithHash_[nextSymbol_];
    }
    scopeRoot_ = 1;
}

// A parameter descriptor at paramDescCount. The table holds 128 for the whole program (the
// predefined routines use 40 of them); one more is error 1, like a full symbol table.
std::uint8_t FrontEnd::addParamDescriptor(std::uint16_t size, std::uint8_t type, ParamMode mode) {
    if (paramDescCount_ >= paramDescCapacity) {
        compileError(1);
    }
    paramDescs_[paramDescCount_] = ParamDescriptor{size, type, mode};
    return paramDescCount_++;
}

// A predefined file: a TEXT variable whose 72-byte record lies in the constant area with its
// handle and flags words set.
void FrontEnd::enterPredefinedFile(std::string_view name, std::uint16_t handle,
                                   std::uint16_t flags) {
    setIdentText(name);
    const std::uint16_t symbol = enterSymbol(SymbolKind::Variable);
    SymbolEntry& entry = symbols_[symbol];
    entry.typeCode = typecode::text;
    entry.size = textSize;
    const std::uint16_t offset = backend_.constTop();
    entry.value = static_cast<std::uint16_t>(runtime::loadAddress + offset);
    // Only the handle and flags words are written: the rest of INPUT's record still holds the
    // tail of the scratch text, which nothing reads before the run-time writes it.
    backend_.storeConstWord(offset, handle);
    backend_.storeConstWord(static_cast<std::uint16_t>(offset + 2), flags);
    backend_.setConstTop(static_cast<std::uint16_t>(offset + textSize));
}

// A standard routine: its value is the displacement from the start of the code to its run-time
// entry (the run-time block ends where the code begins).
std::uint16_t FrontEnd::enterPredefinedRoutine(std::string_view name, std::uint8_t entryNumber,
                                               SymbolKind kind, std::uint8_t resultType) {
    setIdentText(name);
    const std::uint16_t symbol = enterSymbol(kind);
    SymbolEntry& entry = symbols_[symbol];
    entry.typeCode = resultType;
    entry.value =
        static_cast<std::uint16_t>(3 * entryNumber + runtime::vectorStart - runtime::runtimeLength);
    return symbol;
}

void FrontEnd::enterPredefinedNames() {
    // Entry 0, the sentinel.
    symbols_[0] = SymbolEntry{};
    symbols_[0].kind = SymbolKind::Variable;
    // TRUE is entry 1, the first of the global scope.
    setIdentText("TRUE");
    std::uint16_t symbol = enterSymbol(SymbolKind::Constant);
    symbols_[symbol].typeCode = typecode::boolean;
    symbols_[symbol].value = 0;
    setIdentText("FALSE");
    symbol = enterSymbol(SymbolKind::Constant);
    symbols_[symbol].typeCode = typecode::boolean;
    symbols_[symbol].value = 0xFFFF;
    paramDescs_[0] = ParamDescriptor{0, typecode::integer, ParamMode::value};

    enterPredefinedFile("INPUT", 0, 1);
    inputSymbol_ = lastSymbol_;
    enterPredefinedFile("OUTPUT", 1, 3);
    outputSymbol_ = lastSymbol_;
    enterPredefinedFile("CON", 2, 3);
    enterPredefinedFile("PRN", 4, 3);

    struct Parameter {
        std::uint8_t type;
        ParamMode mode;
    };
    constexpr Parameter varText{typecode::text, ParamMode::var};
    constexpr Parameter varString{typecode::string, ParamMode::var};
    constexpr Parameter string{typecode::string, ParamMode::value};
    constexpr Parameter integer{typecode::integer, ParamMode::value};
    struct Routine {
        std::string_view name;
        std::uint8_t entry;
        SymbolKind kind;
        std::uint8_t result;
        std::array<Parameter, 5> parameters;
        std::uint8_t count;
    };
    constexpr SymbolKind procedure = SymbolKind::Procedure;
    constexpr SymbolKind function = SymbolKind::Function;
    constexpr std::uint8_t none = typecode::none;
    const std::array<Routine, 26> routines{{
        {"ASSIGN", 24, procedure, none, {varText, string}, 2},
        {"RESET", 25, procedure, none, {varText}, 1},
        {"REWRITE", 26, procedure, none, {varText}, 1},
        {"EOF", 27, function, typecode::boolean, {varText}, 1},
        {"EOLN", 28, function, typecode::boolean, {varText}, 1},
        {"CLOSE", 29, procedure, none, {varText}, 1},
        {"DRAW", 34, procedure, none, {integer, integer, integer, integer, integer}, 5},
        {"ODD", 35, function, typecode::boolean, {integer}, 1},
        {"KEYPRESSED", 36, function, typecode::boolean, {}, 0},
        {"INKEY", 37, function, typecode::character, {}, 0},
        {"LENGTH", 38, function, typecode::integer, {string}, 1},
        {"POS", 39, function, typecode::integer, {string, string}, 2},
        {"SETMODE", 40, procedure, none, {integer}, 1},
        {"PALETTE", 41, procedure, none, {integer}, 1},
        {"BACKGROUND", 42, procedure, none, {integer}, 1},
        {"TEXTTYPE", 43, procedure, none, {integer}, 1},
        {"TEXTCOLOR", 44, procedure, none, {integer}, 1},
        {"TEXTBACKGR", 45, procedure, none, {integer}, 1},
        {"CLS", 46, procedure, none, {}, 0},
        {"CURSOR", 47, procedure, none, {integer, integer}, 2},
        {"BORDER", 42, procedure, none, {integer}, 1},
        {"CONCAT", 48, procedure, none, {varString, string}, 2},
        {"COPY", 49, procedure, none, {varString, string, integer, integer}, 4},
        {"DELETE", 50, procedure, none, {varString, integer, integer}, 3},
        {"INSERT", 51, procedure, none, {varString, integer, string}, 3},
        {"TONE", 52, procedure, none, {integer, integer}, 2},
    }};
    for (const Routine& routine : routines) {
        symbol = enterPredefinedRoutine(routine.name, routine.entry, routine.kind, routine.result);
        for (std::uint8_t i = 0; i < routine.count; ++i) {
            const Parameter& parameter = routine.parameters[i];
            const std::uint16_t size = parameter.type == typecode::text     ? textSize
                                       : parameter.type == typecode::string ? stringSize
                                                                            : 2;
            const std::uint8_t descriptor =
                addParamDescriptor(size, parameter.type, parameter.mode);
            SymbolEntry& entry = symbols_[symbol];
            if (entry.firstParam() == 0) {
                entry.setFirstParam(descriptor);
            }
            entry.setParamCount(static_cast<std::uint8_t>(entry.paramCount() + 1));
        }
        if (routine.name == "EOF") {
            eofSymbol_ = symbol;
        } else if (routine.name == "EOLN") {
            eolnSymbol_ = symbol;
        }
    }
    predefinedLast_ = lastSymbol_;
}

// addVarTableEntry for a variable, parameter or routine (the routine's entry counts the
// entries of its parameters and locals, which lie directly before it).
void FrontEnd::addVarTableEntryFor(std::uint16_t symbol) {
    const SymbolEntry& entry = symbols_[symbol];
    if (entry.kind == SymbolKind::Procedure || entry.kind == SymbolKind::Function) {
        // Filled in by compileRoutine, which knows how many entries its scope made.
        return;
    }
    std::uint8_t placement = runtime::placementGlobal;
    if (entry.local == 1) {
        placement = entry.direct == 1 ? runtime::placementLocal : runtime::placementVarParameter;
    }
    backend_.addVarTableEntry(
        VarTableEntry::variable(entry.typeCode, placement, entry.size, entry.value, lineNumber_));
}

} // namespace marlune::compiler
