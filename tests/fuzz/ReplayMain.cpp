// Replay driver for fuzz targets built without libFuzzer: runs the target on every file named
// on the command line (or found in a named folder), then on a fixed series of pseudo-random
// inputs, some of them mutations of the corpus files. Any crash or sanitizer report fails.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::uint8_t> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::vector<std::uint8_t>> corpus;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
                if (entry.is_regular_file())
                    corpus.push_back(readFile(entry.path()));
        } else {
            corpus.push_back(readFile(path));
        }
    }
    for (const auto& input : corpus)
        LLVMFuzzerTestOneInput(input.data(), input.size());

    std::mt19937 random(20261220);
    constexpr int rounds = 2000;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::uint8_t> input;
        if (!corpus.empty() && round % 2 == 0) {
            input = corpus[random() % corpus.size()];
            const int edits = 1 + static_cast<int>(random() % 8);
            for (int edit = 0; edit < edits && !input.empty(); ++edit) {
                const std::size_t at = random() % input.size();
                switch (random() % 3) {
                case 0: input[at] = static_cast<std::uint8_t>(random()); break;
                case 1: input.erase(input.begin() + static_cast<std::ptrdiff_t>(at)); break;
                default:
                    input.insert(input.begin() + static_cast<std::ptrdiff_t>(at),
                                 static_cast<std::uint8_t>(random()));
                }
            }
        } else {
            input.resize(random() % 512);
            for (auto& byte : input)
                byte = static_cast<std::uint8_t>(random());
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("replayed %zu corpus inputs and %d generated inputs\n", corpus.size(), rounds);
    return 0;
}
