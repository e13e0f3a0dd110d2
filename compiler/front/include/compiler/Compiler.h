// The compiler's in-process entry: one source text in, one program image (or the first compile
// error) out. `forge` is a thin layer over it; tests, the fuzzer and the benchmark call it
// directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marlune::compiler {

// The banner forge writes to standard error before anything else.
inline constexpr std::string_view bannerText =
    " \r\n             Marlune-Pascal [Compiler]\r\n \r\n";
inline constexpr std::string_view successMessage = "No errors found.\r\n";
inline constexpr std::string_view errorMessage = "  error(s) in program.\r\n";
inline constexpr std::string_view writeFailedMessage =
    "error writing code file; is disk full? \r\ncompiler cannot continue.\r\n";

// The most source bytes one compile reads. Everything behind this is treated as absent, so a
// source that never ends (a comment on an endless stream) stops with error 0 instead of hanging.
inline constexpr std::size_t maximumSourceBytes = 16u * 1024u * 1024u;

// Where the source text comes from: the compiler asks for chunks of up to 4096 bytes, as it
// needs them. A return of 0 means the end of the source (or a read error).
class SourceReader {
  public:
    virtual ~SourceReader() = default;
    virtual std::size_t read(std::uint8_t* buffer, std::size_t capacity) = 0;
};

// A source held in memory.
class MemorySource final : public SourceReader {
  public:
    explicit MemorySource(std::span<const std::uint8_t> text) : text_(text) {}
    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override;

  private:
    std::span<const std::uint8_t> text_;
    std::size_t position_ = 0;
};

struct CompileResult {
    // 0: compiled, `image` holds the program; 3: a compile error stopped the compile.
    int exitCode = 0;
    // The whole program image (empty after a compile error).
    std::vector<std::uint8_t> image;
    // Bytes 0 to 6 of the hand-off record as the compiler leaves them: all zero after a
    // successful compile; signature, line, column - 1 and code + 20 after a compile error.
    std::array<std::uint8_t, 7> handoff{};
    // After a compile error: its code (0 to 76), line and the reported column (scanner column
    // less one, FFFFh before any character was read). All 0 after a successful compile.
    std::uint8_t errorCode = 0;
    std::uint16_t errorLine = 0;
    std::uint16_t errorColumn = 0;
    // Everything the compile writes to standard error, CR LF line ends, banner first and the
    // closing message (successMessage or errorMessage) last: the text forge writes when the
    // image reaches standard output.
    std::string standardError;
};

// Compiles one source. Never throws for any input; the same source gives the same bytes.
CompileResult compileSource(std::span<const std::uint8_t> source);
CompileResult compileSource(std::string_view source);
CompileResult compileStream(SourceReader& reader);

} // namespace marlune::compiler
