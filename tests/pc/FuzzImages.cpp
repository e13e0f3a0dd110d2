// Random .COM images run under an instruction budget on a drive C: inside a scratch folder:
// the host must not crash, and nothing may appear or change outside that folder.
// Built with FUZZ_BIOS_DATA_AREA, the input's first 256 bytes are the BIOS data area instead
// (keyboard buffer pointers, video mode and cursors, anything a program may write there) and the
// rest is the image, or biosarea.com, which calls the services that read the area: no value of
// the area may crash or hang the host.
#include "pc/Machine.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace {

struct Scratch {
    std::filesystem::path outer;
    std::filesystem::path root;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-pc-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) {
            std::abort();
        }
        outer = buffer.data();
        root = outer / "root";
        std::filesystem::create_directory(root);
        std::ofstream(outer / "outside.txt") << "untouched";
        std::filesystem::create_directory_symlink(outer, root / "up");
        std::filesystem::create_symlink(outer / "outside.txt", root / "link.txt");
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(outer, ignored);
    }
    void check() const {
        int entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(outer)) {
            const std::string name = entry.path().filename().string();
            if (name != "root" && name != "outside.txt") {
                std::abort(); // something was made outside drive C:
            }
            ++entries;
        }
        std::ifstream file(outer / "outside.txt");
        std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (entries != 2 || content != "untouched" || !std::filesystem::is_symlink(root / "link.txt")) {
            std::abort();
        }
    }
    void clean() const {
        for (const auto& entry : std::filesystem::directory_iterator(root)) {
            const std::string name = entry.path().filename().string();
            if (name != "up" && name != "link.txt") {
                std::error_code ignored;
                std::filesystem::remove_all(entry.path(), ignored);
            }
        }
    }
};

// Small programs that try to leave the sandbox seed every run's memory after the image, so that
// random jumps often reach real DOS calls with names.
const char* const escapeNames[] = {"..\\outside.txt", "up\\outside.txt", "link.txt", "\\..\\..\\x", "c:\\up\\new.txt"};

#ifdef FUZZ_BIOS_DATA_AREA
constexpr std::size_t biosDataAreaSize = 256;

const std::vector<std::uint8_t>& areaProgram() {
    static const std::vector<std::uint8_t> image = [] {
        std::ifstream file(std::string(PC_TEST_PROGRAMS) + "/biosarea.com", std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (bytes.empty()) {
            std::abort(); // the program the target needs is missing
        }
        return bytes;
    }();
    return image;
}
#endif

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch;
    if (size == 0 || size > marlune::pc::maximumComSize) {
        return 0;
    }
    {
        std::span<const std::uint8_t> image(data, size);
#ifdef FUZZ_BIOS_DATA_AREA
        const std::span<const std::uint8_t> area = image.first(std::min(size, biosDataAreaSize));
        image = size > biosDataAreaSize ? image.subspan(biosDataAreaSize) : std::span(areaProgram());
#endif
        marlune::pc::Machine machine(scratch.root);
        std::string problem = machine.loadCom(image, {"ARG"});
        if (!problem.empty()) {
            std::abort();
        }
#ifdef FUZZ_BIOS_DATA_AREA
        for (std::size_t index = 0; index < area.size(); ++index) {
            machine.memory().writeByte(0x400 + static_cast<std::uint32_t>(index), area[index]);
        }
#endif
        // Names for DOS calls at fixed offsets (a random DX often points near them).
        std::uint16_t offset = static_cast<std::uint16_t>(0x100 + image.size() + 16);
        for (const char* name : escapeNames) {
            std::string text = name;
            for (std::size_t index = 0; index <= text.size() && offset < 0xFF00; ++index, ++offset) {
                machine.memory().writeByte(marlune::pc::Memory::linear(marlune::pc::pspSegment, offset),
                                           index < text.size() ? static_cast<std::uint8_t>(text[index]) : 0);
            }
        }
        machine.setInput(std::string(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 64)));
        // The stream output translations run on everything the program writes.
        machine.setOutputForms(marlune::pc::OutputForm::terminal, marlune::pc::OutputForm::text);
        machine.setClock([] { return 1000.0; });
        machine.setIdleWait(marlune::pc::IdleWait::none);
        machine.run(20000);
    }
    scratch.check();
    scratch.clean();
    return 0;
}
