// Compile time of the largest program the compiler's limits allow (code close to 8000 bytes and
// the symbol table nearly full), set against the time to start a trivial process.
#include "compiler/Backend.h"
#include "compiler/Compiler.h"
#include "runtime/Layout.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Names declared in ascending order were the worst case of the search trees the symbol table
// once used (each scope became a list); scrambled names are an ordinary order. With the hashed
// lookup both take the same time.
enum class NameOrder { scrambled, ascending };

std::string constantName(int index, NameOrder order) {
    if (order == NameOrder::ascending) {
        std::string digits = std::to_string(index);
        return "k" + std::string(4 - digits.size(), '0') + digits; // k0000, k0001, ... sort as made
    }
    // A letter pattern that does not grow with the index, so neighbours land far apart.
    std::string name = "k";
    unsigned value = static_cast<unsigned>(index) * 2654435761u;
    for (int letter = 0; letter < 5; ++letter) {
        name += static_cast<char>('A' + value % 26);
        value /= 26;
    }
    return name + std::to_string(index % 10);
}

// A program with `constants` CONST names, 200 globals, and `statements` assignments spread
// over procedures and the main body.
std::string generateProgram(int constants, int statements, NameOrder order) {
    std::string text = "PROGRAM Largest;\r\nCONST\r\n";
    for (int index = 0; index < constants; ++index) {
        text += "  " + constantName(index, order) + " = " + std::to_string(index) + ";\r\n";
    }
    text += "VAR\r\n";
    constexpr int globals = 200;
    for (int index = 0; index < globals; ++index) {
        text += "  v" + std::to_string(index) + ": INTEGER;\r\n";
    }
    constexpr int procedures = 8;
    const int perRoutine = statements / (procedures + 1);
    int written = 0;
    auto body = [&](int count) {
        for (int index = 0; index < count; ++index, ++written) {
            const int target = written % globals;
            const int source = (written * 7 + 3) % globals;
            text += "  v" + std::to_string(target) + " := v" + std::to_string(source) + " + " +
                    constantName(written % (constants > 0 ? constants : 1), order) + " * 3;\r\n";
        }
    };
    for (int routine = 0; routine < procedures; ++routine) {
        text += "PROCEDURE P" + std::to_string(routine) + "(a: INTEGER);\r\nVAR\r\n  t: INTEGER;\r\nBEGIN\r\n";
        text += "  t := a;\r\n";
        body(perRoutine);
        text += "  IF t > 0 THEN P" + std::to_string(routine) + "(t - 1)\r\nEND;\r\n";
    }
    text += "BEGIN\r\n";
    body(statements - written);
    text += "  WRITELN(v0)\r\nEND.\r\n";
    return text;
}

bool compiles(const std::string& source) {
    return marlune::compiler::compileSource(source).exitCode == 0;
}

// The most constants that fit beside the other names, then the most statements that fit the
// code buffer: the largest program that still compiles.
std::string findLargestProgram(NameOrder order) {
    int constants = 990;
    while (constants > 0 && !compiles(generateProgram(constants, 10, order))) {
        --constants;
    }
    int low = 10;
    int high = 2000;
    while (low + 1 < high) {
        const int middle = (low + high) / 2;
        if (compiles(generateProgram(constants, middle, order))) {
            low = middle;
        } else {
            high = middle;
        }
    }
    std::string source = generateProgram(constants, low, order);
    const auto result = marlune::compiler::compileSource(source);
    std::fprintf(stderr, "largest program (%s names): %d constants, %d statements, %zu source bytes, %zu image bytes\n",
                 order == NameOrder::ascending ? "ascending" : "scrambled", constants, low, source.size(),
                 result.image.size());
    return source;
}

void compileLargest(benchmark::State& state, NameOrder order) {
    static const std::string scrambled = findLargestProgram(NameOrder::scrambled);
    static const std::string ascending = findLargestProgram(NameOrder::ascending);
    const std::string& source = order == NameOrder::scrambled ? scrambled : ascending;
    for (auto _ : state) {
        auto result = marlune::compiler::compileSource(source);
        if (result.exitCode != 0) {
            state.SkipWithError("the largest program did not compile");
            break;
        }
        benchmark::DoNotOptimize(result.image.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK_CAPTURE(compileLargest, scrambledNames, NameOrder::scrambled)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(compileLargest, ascendingNames, NameOrder::ascending)->Unit(benchmark::kMicrosecond);

// The back end alone: the p-codes of assignment statements until code and tables are near 8000
// bytes, then the tables and the image.
void backEndOnly(benchmark::State& state) {
    using marlune::compiler::Backend;
    using marlune::compiler::PCode;
    const std::vector<std::uint8_t> block(marlune::runtime::runtimeLength);
    std::size_t imageBytes = 0;
    for (auto _ : state) {
        auto backend = std::make_unique<Backend>();
        std::uint16_t line = 1;
        backend->setLineSource(&line);
        backend->setConstTop(0x170);
        while (backend->codePos() < 7600) {
            backend->expandPCode(PCode::LINE);
            backend->expandPCode(PCode::PUSH_GLOBAL, 0x4002);
            backend->expandPCode(PCode::PUSH_CONST, line);
            backend->expandPCode(PCode::MULTIPLY);
            backend->expandPCode(PCode::STORE_GLOBAL, 0x4000);
            ++line;
        }
        backend->expandPCode(PCode::RETURN, 0);
        const auto image = backend->writeImage(block);
        imageBytes = image.size();
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["imageBytes"] = static_cast<double>(imageBytes);
}
BENCHMARK(backEndOnly)->Unit(benchmark::kMicrosecond);

void compileEmpty(benchmark::State& state) {
    const std::string source = "PROGRAM Empty;\r\nBEGIN\r\nEND.\r\n";
    for (auto _ : state) {
        auto result = marlune::compiler::compileSource(source);
        benchmark::DoNotOptimize(result.image.data());
    }
}
BENCHMARK(compileEmpty)->Unit(benchmark::kMicrosecond);

// The yardstick: fork and exec of /bin/true, waited for.
void startTrivialProcess(benchmark::State& state) {
    char program[] = "/bin/true";
    char* arguments[] = {program, nullptr};
    for (auto _ : state) {
        const pid_t child = fork();
        if (child < 0) {
            state.SkipWithError("cannot fork");
            break;
        }
        if (child == 0) {
            execv(program, arguments);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
    }
}
BENCHMARK(startTrivialProcess)->Unit(benchmark::kMicrosecond);

#ifdef MARLUNE_FORGE_PROGRAM
// forge as the workbench starts it: the empty program on standard input, the image to /dev/null,
// the record in a folder of its own. Against startTrivialProcess it shows what the process itself
// costs beyond the compile.
void startForgeOnTheEmptyProgram(benchmark::State& state) {
    char folder[] = "/tmp/bench-forge-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("cannot make a folder");
        return;
    }
    const std::string source = std::string(folder) + "/empty.pas";
    if (FILE* file = std::fopen(source.c_str(), "wb")) {
        std::fputs("PROGRAM Empty;\r\nBEGIN\r\nEND.\r\n", file);
        std::fclose(file);
    }
    setenv("XDG_RUNTIME_DIR", folder, 1);
    char program[] = MARLUNE_FORGE_PROGRAM;
    char* arguments[] = {program, nullptr};
    for (auto _ : state) {
        const pid_t child = fork();
        if (child < 0) {
            state.SkipWithError("cannot fork");
            break;
        }
        if (child == 0) {
            const int input = open(source.c_str(), O_RDONLY);
            const int output = open("/dev/null", O_WRONLY);
            if (input < 0 || output < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0)
                _exit(127);
            execv(program, arguments);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(startForgeOnTheEmptyProgram)->Unit(benchmark::kMicrosecond);
#endif

} // namespace

BENCHMARK_MAIN();
