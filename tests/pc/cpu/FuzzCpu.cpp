// Fuzz target: arbitrary bytes as code and data, run under a budget with a trap handler that
// nests and abandons. Whatever the bytes, the run must end with a stop reason.
#include "pc/Cpu.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace marlune::pc;
    // One processor for every input, with its port handler added once: handlers added per input
    // would pile up and make every OUT slower than the last.
    static Cpu *cpu = [] {
        Cpu *created = new Cpu;
        created->addPortHandler(0, 0xFFFF, [](std::uint16_t port) { return static_cast<std::uint8_t>(port); }, nullptr);
        return created;
    }();
    cpu->memory().clear();
    cpu->reset();
    if (size < 4)
        return 0;
    // The first bytes choose registers; the rest is copied over code, stack and the ROM area.
    const std::span<const std::uint8_t> bytes(data, size);
    cpu->jump(0x1000, 0x0100);
    cpu->setSegment(Segment::ds, static_cast<std::uint16_t>(bytes[0] << 8));
    cpu->setSegment(Segment::ss, 0x3000);
    cpu->setSp(static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]));
    cpu->setCx(bytes[3]);
    cpu->memory().load(Memory::linear(0x1000, 0x0100), bytes.subspan(4));
    cpu->memory().load(0xF0000, bytes.subspan(4));
    for (unsigned vector = 0; vector < 256; ++vector) {
        cpu->memory().writeWord(vector * 4, static_cast<std::uint16_t>(vector * 3));
        cpu->memory().writeWord(vector * 4 + 2, 0xF000);
    }
    int calls = 0;
    for (unsigned number = 0; number < 8; ++number) {
        cpu->setTrap(static_cast<std::uint8_t>(number), [&calls, number](Cpu &c) {
            ++calls;
            if (number == 1 && calls < 20)
                c.callFar(0x1000, static_cast<std::uint16_t>(c.ax()), 2000);
            if (number == 2)
                c.abandonRun();
            if (number == 3)
                c.requestStop(StopReason::programEnd);
            if (number == 4)
                c.requestInterrupt(static_cast<std::uint8_t>(c.bx()));
        });
    }
    for (int round = 0; round < 4; ++round) {
        const StopReason reason = cpu->run(20000);
        if (reason == StopReason::unknownOpcode || reason == StopReason::abandoned)
            break;
    }
    return 0;
}
