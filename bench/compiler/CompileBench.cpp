// Compile time of the largest program the compiler's limits allow (code close to 8000 bytes and
// the symbol table nearly full), set against the time to start a trivial process.
#include "compiler/Compiler.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A program with `constants` CONST names, 200 globals, and `statements` assignments spread
// over procedures and the main body.
std::string generateProgram(int constants, int statements) {
    std::string text = "PROGRAM Largest;\r\nCONST\r\n";
    for (int index = 0; index < constants; ++index) {
        text += "  k" + std::to_string(index) + " = " + std::to_string(index) + ";\r\n";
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
            text += "  v" + std::to_string(target) + " := v" + std::to_string(source) + " + k" +
                    std::to_string(written % (constants > 0 ? constants : 1)) + " * 3;\r\n";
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
const std::string& largestProgram() {
    static const std::string program = [] {
        int constants = 990;
        while (constants > 0 && !compiles(generateProgram(constants, 10))) {
            constants -= 5;
        }
        int low = 10;
        int high = 2000;
        while (low + 1 < high) {
            const int middle = (low + high) / 2;
            if (compiles(generateProgram(constants, middle))) {
                low = middle;
            } else {
                high = middle;
            }
        }
        std::string source = generateProgram(constants, low);
        const auto result = marlune::compiler::compileSource(source);
        std::fprintf(stderr, "largest program: %d constants, %d statements, %zu source bytes, %zu image bytes\n",
                     constants, low, source.size(), result.image.size());
        return source;
    }();
    return program;
}

void compileLargest(benchmark::State& state) {
    const std::string& source = largestProgram();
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
BENCHMARK(compileLargest)->Unit(benchmark::kMicrosecond);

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

} // namespace

BENCHMARK_MAIN();
