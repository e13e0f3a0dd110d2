// The build-time check of the run-time block: the embedding tool accepts the assembled block and
// refuses blocks whose length or front (hook slots, entry vector) break the layout.
#include "runtime/RuntimeBlock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace marlune::runtime {
namespace {

namespace fs = std::filesystem;

// Runs the embedding tool as a separate process on altered copies of the run-time block and judges
// it by its exit status alone. SetUp makes a scratch folder with a small map file, accepts()
// writes the changed block beside it and starts the tool, and TearDown removes the folder.
class EmbedCheck : public ::testing::Test {
protected:
    // The process id keeps test processes that run at the same time out of each other's files.
    fs::path folder = fs::temp_directory_path() / ("marlune-embed-check-" + std::to_string(::getpid()));
    void SetUp() override {
        fs::create_directories(folder);
        std::ofstream map(folder / "block.map");
        // The vector's 55 entries of three bytes start at 12h, so they end where routines begins:
        // 12h + 55 * 3 = B7h.
        map << "Real              Virtual           Name\n"
            << "               B7                B7  routines\n"
            << "              B00               B00  spareStart\n";
    }
    void TearDown() override { fs::remove_all(folder); }

    // Runs the tool on the block as changed by `change`; true when it accepts the block.
    bool accepts(const std::function<void(std::vector<std::uint8_t>&)>& change) {
        const auto original = runtimeBlock();
        std::vector<std::uint8_t> bytes(original.begin(), original.end());
        change(bytes);
        {
            // The inner scope closes the stream, so the bytes are written out before the tool
            // opens the file.
            std::ofstream out(folder / "block.bin", std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        const std::string command = std::string(MARLUNE_EMBED_TOOL) + " " + (folder / "block.bin").string() + " " +
                                    (folder / "block.map").string() + " " + (folder / "out.cpp").string() +
                                    " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
};

// This is the control for the refusals below: with the same map and command, the unchanged block
// passes.
TEST_F(EmbedCheck, AcceptsTheAssembledBlock) {
    EXPECT_TRUE(accepts([](auto&) {}));
}

TEST_F(EmbedCheck, RefusesABrokenFront) {
    // Entry n lies at 12h + 3n, an opcode and then a 16-bit displacement counted from the next
    // entry. Entry 54 is at B4h, so displacement 4000h leads to B7h + 4000h = 40B7h. Entry 3 is at
    // 1Bh, and displacement 0 leads to 1Eh, which is entry 4 and still inside the vector.
    const std::pair<const char*, std::function<void(std::vector<std::uint8_t>&)>> breakages[] = {
        {"one byte short", [](auto& b) { b.pop_back(); }},
        {"one byte long", [](auto& b) { b.push_back(0); }},
        {"scope slot", [](auto& b) { b[3] = 0x90; }},
        {"statement slot", [](auto& b) { b[0x10] = 0x90; }},
        {"byte 11h", [](auto& b) { b[0x11] = 0xCB; }},
        {"entry 0 a call", [](auto& b) { b[0x12] = 0xE8; }},
        {"entry 1 elsewhere", [](auto& b) { b[0x16] = static_cast<std::uint8_t>(b[0x16] + 1); }},
        {"entry 2 no far return", [](auto& b) { b[0x18] = 0xC3; }},
        {"entry 2 no NOPs", [](auto& b) { b[0x1A] = 0x00; }},
        {"entry 10 not a jump", [](auto& b) { b[0x30] = 0xEB; }},
        {"entry 54 outside the block", [](auto& b) { b[0xB5] = 0x00; b[0xB6] = 0x40; }},
        {"entry 3 into the vector", [](auto& b) { b[0x1C] = 0x00; b[0x1D] = 0x00; }},
    };
    // accepts() starts from a fresh copy each time, so the breakages do not add up.
    for (const auto& [what, change] : breakages) EXPECT_FALSE(accepts(change)) << what;
}

} // namespace
} // namespace marlune::runtime
