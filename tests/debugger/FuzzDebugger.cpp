// Random program images under the debugger: a fixed source beside each input as NAME.COM, a
// fixed key script (steps, a checkpoint, runs at full speed, a break, quit), and a bounded run.
// Whatever the image holds, the session must end without a crash or a hang.
#include "debugger/Debugger.h"
#include "pc/Machine.h"
#include "term/Keys.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Scratch {
    std::filesystem::path root;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-lantern-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) {
            std::abort();
        }
        root = buffer.data();
        std::ofstream(root / "P", std::ios::binary) << "PROGRAM P;\r\nVAR i: INTEGER;\r\nBEGIN\r\n  i := 1;\r\n"
                                                       "  WRITELN(i)\r\nEND.\r\n";
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch;
    {
        std::ofstream image(scratch.root / "P.COM", std::ios::binary | std::ios::trunc);
        image.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    marlune::pc::Machine machine(scratch.root);
    machine.setPresentation(marlune::pc::Presentation::capture);
    machine.setIdleWait(marlune::pc::IdleWait::none);
    namespace key = marlune::term::key;
    for (marlune::term::KeyWord pressed :
         {key::space, key::down, key::insert, marlune::term::characterKey('R'), key::ctrlBreak,
          marlune::term::characterKey('W'), key::pageDown, marlune::term::characterKey('S'),
          marlune::term::characterKey('R'), marlune::term::characterKey('Q'), marlune::term::characterKey('x')}) {
        machine.pushKey(pressed);
    }
    marlune::debugger::DebuggerOptions options;
    options.watchDelay = std::chrono::milliseconds(0);
    options.runBudget = 500'000;
    options.runLimit = 3;
    const marlune::debugger::SessionResult result = marlune::debugger::runDebugger(machine, "P", options);
    if (result.exitCode != 0 && result.exitCode != 1) {
        std::abort();
    }
    return 0;
}
