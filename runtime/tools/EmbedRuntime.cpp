// Build-time checker and embedder of the run-time block: reads the assembled bytes and NASM's
// symbol map, fails unless the block matches Layout.h, and writes the C++ source that embeds it.
#include "runtime/Layout.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using marlune::runtime::runtimeLength;

struct Label {
    std::string name;
    std::uint32_t offset;
};

std::vector<std::uint8_t> readBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// NASM map lines of the symbol section look like "   1A3   1A3  name".
std::vector<Label> readLabels(const char* path) {
    std::vector<Label> labels;
    std::ifstream in(path);
    std::string line;
    bool inSymbols = false;
    while (std::getline(in, line)) {
        if (line.find("Real") != std::string::npos && line.find("Name") != std::string::npos) {
            inSymbols = true;
            continue;
        }
        if (!inSymbols) continue;
        std::istringstream fields(line);
        std::string real, virt, name;
        if (!(fields >> real >> virt >> name)) continue;
        try {
            labels.push_back({name, static_cast<std::uint32_t>(std::stoul(real, nullptr, 16))});
        } catch (const std::exception&) {
            continue;
        }
    }
    return labels;
}

std::uint16_t relTarget(const std::vector<std::uint8_t>& block, std::uint16_t at) {
    const auto displacement = static_cast<std::uint16_t>(block[at + 1] | (block[at + 2] << 8));
    return static_cast<std::uint16_t>(at + 3 + displacement);
}

bool checkFront(const std::vector<std::uint8_t>& block, std::string& error) {
    using namespace marlune::runtime;
    if (block.size() != runtimeLength) {
        error = "the block is " + std::to_string(block.size()) + " bytes, not " +
                std::to_string(runtimeLength);
        return false;
    }
    for (std::uint16_t at = 0; at < vectorStart; ++at) {
        if (block[at] != 0xC3) {
            error = "byte " + std::to_string(at) + " of the hook slots is not C3h";
            return false;
        }
    }
    auto reaches = [&](std::uint16_t entry, std::uint16_t target) {
        if (target < routinesStart || target >= runtimeLength) {
            error = "entry " + std::to_string(entry) + " does not reach a routine in the block";
            return false;
        }
        return true;
    };
    const std::uint16_t entry0 = vectorStart;
    const std::uint16_t entry1 = vectorStart + vectorEntryLength;
    const std::uint16_t entry2 = vectorStart + 2 * vectorEntryLength;
    if (block[entry0] != 0xE9) {
        error = "entry 0 is not a near jump";
        return false;
    }
    if (!reaches(0, relTarget(block, entry0))) return false;
    if (block[entry1] != 0xE8 || relTarget(block, entry1) != relTarget(block, entry0)) {
        error = "entry 1 is not a near call of the routine that entry 0 jumps to";
        return false;
    }
    if (block[entry2] != 0xCB || block[entry2 + 1] != 0x90 || block[entry2 + 2] != 0x90) {
        error = "entry 2 is not CB 90 90";
        return false;
    }
    for (std::uint16_t entry = 3; entry < entryCount; ++entry) {
        const auto at = static_cast<std::uint16_t>(vectorStart + vectorEntryLength * entry);
        if (block[at] != 0xE9) {
            error = "entry " + std::to_string(entry) + " is not a near jump";
            return false;
        }
        if (!reaches(entry, relTarget(block, at))) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: runtime_block_embed BLOCK.bin BLOCK.map OUTPUT.cpp\n";
        return 2;
    }
    const auto block = readBytes(argv[1]);
    std::string error;
    if (!checkFront(block, error)) {
        std::cerr << argv[1] << ": run-time block rejected: " << error << "\n";
        return 1;
    }
    const auto labels = readLabels(argv[2]);
    std::uint16_t spare = 0;
    bool haveSpare = false;
    for (const auto& label : labels) {
        if (label.name == "spareStart") {
            spare = static_cast<std::uint16_t>(runtimeLength - label.offset);
            haveSpare = true;
        }
    }
    if (!haveSpare) {
        std::cerr << argv[2] << ": the map has no label spareStart\n";
        return 1;
    }

    std::ostringstream out;
    out << "// Generated from the assembled run-time block; do not edit.\n"
        << "#include \"runtime/RuntimeBlock.h\"\n\n#include <array>\n#include <utility>\n\n"
        << "namespace marlune::runtime {\nnamespace {\n"
        << "constexpr std::array<std::uint8_t, runtimeLength> blockBytes = {\n";
    for (std::size_t i = 0; i < block.size(); ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X,", block[i]);
        out << text << ((i % 16 == 15) ? "\n" : "");
    }
    out << "};\nconstexpr std::pair<std::string_view, std::uint16_t> labels[] = {\n";
    for (const auto& label : labels) {
        if (label.name.find('.') != std::string::npos) continue; // local labels
        out << "    {\"" << label.name << "\", " << label.offset << "},\n";
    }
    out << "};\n} // namespace\n\n"
        << "std::span<const std::uint8_t, runtimeLength> runtimeBlock() { return blockBytes; }\n\n"
        << "std::optional<std::uint16_t> runtimeLabelOffset(std::string_view label) {\n"
        << "    for (const auto& [name, offset] : labels)\n"
        << "        if (name == label) return offset;\n"
        << "    return std::nullopt;\n}\n\n"
        << "std::uint16_t runtimeSpareBytes() { return " << spare << "; }\n\n"
        << "} // namespace marlune::runtime\n";

    std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file) {
        std::cerr << argv[3] << ": cannot write\n";
        return 1;
    }
    std::cout << "run-time block: " << runtimeLength << " bytes, " << spare << " spare\n";
    return 0;
}
