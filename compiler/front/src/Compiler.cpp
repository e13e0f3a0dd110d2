// The compiler driver: sets up the work areas and the predefined names, runs the one pass over
// the program, and turns the first compile error into the hand-off record and exit code 3.
#include "FrontEnd.h"
#include "RuntimeBlockSource.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace marlune::compiler {

std::size_t MemorySource::read(std::uint8_t* buffer, std::size_t capacity) {
    const std::size_t count = std::min(capacity, text_.size() - position_);
    if (count != 0) {
        std::memcpy(buffer, text_.data() + position_, count);
    }
    position_ += count;
    return count;
}

FrontEnd::FrontEnd(SourceReader& reader, Backend& backend) : reader_(reader), backend_(backend) {
    identText_.fill(' ');
}

// program = PROGRAM heading declarations { routine } BEGIN statement-sequence END "."
void FrontEnd::compileProgram() {
    enterPredefinedNamesAndConstants();
    // The source buffer starts empty and currentChar is a blank: the first token's scan reads
    // the first character, which fills the buffer.
    nextToken();
    if (identText_ !=
        std::array<std::uint8_t, 10>{'P', 'R', 'O', 'G', 'R', 'A', 'M', ' ', ' ', ' '}) {
        compileError(66);
    }
    compileProgramHeading();
    compileDeclarations();
    while (isToken(Token::kwProcedure) || isToken(Token::kwFunction)) {
        compileRoutine();
    }
    expectToken(Token::kwBegin, 48);
    compileMainBlock();
    expectToken(Token::kwEnd, 32);
    // No token is read behind the final ".": the scanner has read one character past it.
    requireToken(Token::period, 51);
    emit(PCode::LOAD_AX, 0);
    emit(PCode::RETURN, 0);
}

// The start of the constant area (TRUE, FALSE and the run-time scratch text from 10h; later
// constants from 50h), then the predefined names with the file records they own.
void FrontEnd::enterPredefinedNamesAndConstants() {
    backend_.setConstTop(runtime::headerLength);
    backend_.storeString("TRUE");
    backend_.storeString("FALSE");
    backend_.storeString("scratch space for run-time routines!");
    backend_.setConstTop(runtime::inputFileRecord - runtime::loadAddress);
    enterPredefinedNames();
}

namespace {

std::string crlf(std::string_view text) {
    std::string line(text);
    line += "\r\n";
    return line;
}

} // namespace

CompileResult compileStream(SourceReader& reader) {
    return compileStreamTraced(reader, nullptr);
}

CompileResult compileStreamTraced(SourceReader& reader, std::vector<TracedOp>* trace) {
    CompileResult result;
    result.standardError = std::string(bannerText);
    // The front end holds fixed tables of several kilobytes: keep them off the stack.
    auto backend = std::make_unique<Backend>();
    backend->setMessageSink(
        [&result](std::string_view text) { result.standardError += crlf(text); });
    auto frontEnd = std::make_unique<FrontEnd>(reader, *backend);
    backend->setLineSource(frontEnd->lineNumberCell());
    frontEnd->setTrace(trace);
    try {
        frontEnd->compileProgram();
        result.image = backend->writeImage(runtimeBlockBytes());
    } catch (const CompileError& error) {
        const std::uint16_t line = frontEnd->lineNumber();
        // The scanner's 8-bit column less one, as a word: FFFFh before any character was read.
        const auto column = static_cast<std::uint16_t>(frontEnd->column() - 1);
        result.exitCode = 3;
        result.image.clear();
        result.errorCode = error.code;
        result.errorLine = line;
        result.errorColumn = column;
        result.handoff = {0xAC,
                          0xDC,
                          static_cast<std::uint8_t>(line & 0xFF),
                          static_cast<std::uint8_t>(line >> 8),
                          static_cast<std::uint8_t>(column & 0xFF),
                          static_cast<std::uint8_t>(column >> 8),
                          static_cast<std::uint8_t>(error.code + 20)};
        result.standardError += errorMessage;
        return result;
    }
    result.standardError += successMessage;
    return result;
}

CompileResult compileSource(std::span<const std::uint8_t> source) {
    MemorySource reader(source);
    return compileStream(reader);
}

CompileResult compileSource(std::string_view source) {
    return compileSource(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(source.data()), source.size()));
}

} // namespace marlune::compiler
