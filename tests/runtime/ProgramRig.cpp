// The test PC: unicorn in 16-bit mode, the program's segment at 1000h, and host callbacks for
// INT 20h, INT 21h, INT 10h and the timer and speaker ports.
#include "ProgramRig.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cctype>

namespace marlune::runtime::testing {
namespace {

// Runs a program image in an emulated 16-bit machine and records what it does. The run method
// builds a Session, lays out memory, installs hooks and starts the emulator; the hooks get the
// Session back through their user pointer and pass interrupts to dos or video, which read
// registers, update the rig and the result, and set the reply. A handler that ends emulation first
// sets ended or fault, and run uses these to tell an end from an exhausted budget. Keys and files
// belong to the rig and are changed by a run, so a second run on the same rig starts from what the
// first left.
constexpr std::uint32_t segment = 0x1000;
// Real-mode addressing: the segment times 16 gives linear address 10000h, which the memory helpers
// add to their offsets.
constexpr std::uint32_t base = segment * 16;
constexpr std::uint16_t stopOffset = 0x0040; // CD FF in the PSP: a debugger's far return lands here
constexpr std::uint8_t stopInterrupt = 0xFF;

// The position serves reads; writes append to the file and do not use it.
struct OpenFile {
    std::string name;
    std::size_t position = 0;
    bool writing = false;
};

// Holds references to the rig and the result, so both must outlive it. The run method initialises
// it by position, so the order of the fields matters there.
struct Session {
    ProgramRig& rig;
    RunResult& result;
    uc_engine* uc = nullptr;
    std::size_t inputPosition = 0;
    std::map<std::uint16_t, OpenFile> handles;
    // DOS gives a program handles 0 to 4 at the start, so files begin at 5. Numbers are not reused
    // after a close.
    std::uint16_t nextHandle = 5;
    std::uint8_t videoMode = 3;
    // Returns to the program what it last wrote to port 61h, so that code which reads, changes and
    // rewrites the port works.
    std::uint8_t port61 = 0x4C;

    std::uint16_t reg(int id) {
        std::uint32_t value = 0;
        uc_reg_read(uc, id, &value);
        return static_cast<std::uint16_t>(value);
    }
    void setReg(int id, std::uint16_t value) {
        std::uint32_t wide = value;
        uc_reg_write(uc, id, &wide);
    }
    // Carry is bit 0 of the flags and is how DOS reports failure; the other flags are kept.
    void setCarry(bool carry) {
        std::uint32_t flags = 0;
        uc_reg_read(uc, UC_X86_REG_EFLAGS, &flags);
        flags = carry ? (flags | 1u) : (flags & ~1u);
        uc_reg_write(uc, UC_X86_REG_EFLAGS, &flags);
    }
    // The offset has 16 bits, so it wraps within the segment as on the real processor.
    std::uint8_t byteAt(std::uint16_t offset) {
        std::uint8_t value = 0;
        uc_mem_read(uc, base + offset, &value, 1);
        return value;
    }
    void setByte(std::uint16_t offset, std::uint8_t value) { uc_mem_write(uc, base + offset, &value, 1); }
    // Upper case makes the name match the keys of the rig's files. Reading stops after 128
    // characters if no zero is found.
    std::string zeroName(std::uint16_t offset) {
        std::string name;
        for (std::uint16_t at = offset; name.size() < 128; ++at) {
            const auto c = byteAt(at);
            if (c == 0) break;
            name.push_back(static_cast<char>(std::toupper(c)));
        }
        return name;
    }
    void stop(int code) {
        result.ended = true;
        result.exitCode = code;
        uc_emu_stop(uc);
    }
    // A null result sends the write on to the open files, where handles 0 and 3 end with error 6.
    std::string* handleText(std::uint16_t handle) {
        if (handle == 1) return &result.standardOutput;
        if (handle == 2) return &result.standardError;
        if (handle == 4) return &result.printer;
        return nullptr;
    }

    // The function number is in AH. The registers are read once at the start because the replies
    // overwrite AX. A function not handled here becomes a fault, so a new need in the tested code
    // shows up at once.
    void dos() {
        const auto ax = reg(UC_X86_REG_AX);
        const auto bx = reg(UC_X86_REG_BX);
        const auto cx = reg(UC_X86_REG_CX);
        const auto dx = reg(UC_X86_REG_DX);
        const auto function = static_cast<std::uint8_t>(ax >> 8);
        switch (function) {
        case 0x08: {
            // A real machine would wait here for ever; the fault ends the test at once and says
            // why.
            if (rig.keys.empty()) {
                result.fault = "waited for a key that never comes";
                uc_emu_stop(uc);
                return;
            }
            // The key replaces AL and AH is kept: 0800h with key 41h becomes 0841h.
            setReg(UC_X86_REG_AX, static_cast<std::uint16_t>((ax & 0xFF00) | rig.keys.front()));
            rig.keys.pop_front();
            return;
        }
        case 0x0B:
            // Reports a waiting key as FFh without removing it; function 08h takes it.
            setReg(UC_X86_REG_AX, static_cast<std::uint16_t>((ax & 0xFF00) | (rig.keys.empty() ? 0 : 0xFF)));
            return;
        case 0x09: {
            for (std::uint16_t at = dx;; ++at) {
                const auto c = byteAt(at);
                if (c == '$') break;
                result.standardOutput.push_back(static_cast<char>(c));
            }
            return;
        }
        case 0x3C:
        case 0x3D: {
            const auto name = zeroName(dx);
            const bool creating = function == 0x3C;
            // Opening needs an existing file, creating does not; an empty name fails for both with
            // error 2.
            if (name.empty() || (!creating && !rig.files.count(name))) {
                setReg(UC_X86_REG_AX, 2);
                setCarry(true);
                return;
            }
            // Creating empties an existing file and adds a missing one.
            if (creating) rig.files[name].clear();
            const auto handle = nextHandle++;
            // A created file can just be written and an opened one just read, whatever access mode
            // the program asked for.
            handles[handle] = OpenFile{name, 0, creating};
            setReg(UC_X86_REG_AX, handle);
            setCarry(false);
            return;
        }
        case 0x3E:
            // Closing a standard handle succeeds although it is not in the map; an unknown higher
            // number gives error 6.
            if (!handles.erase(bx) && bx > 4) {
                setReg(UC_X86_REG_AX, 6);
                setCarry(true);
                return;
            }
            setCarry(false);
            return;
        case 0x3F: {
            std::vector<std::uint8_t> bytes;
            if (bx == 0) {
                while (bytes.size() < cx && inputPosition < rig.standardInput.size())
                    bytes.push_back(static_cast<std::uint8_t>(rig.standardInput[inputPosition++]));
            } else if (auto open = handles.find(bx); open != handles.end() && !open->second.writing) {
                // With a count of 2, two disk reads succeed and the third and later ones fail with
                // error 5. Reads at the end of a file use up the count too; standard input does
                // not.
                if (rig.fileReadsBeforeFailure == 0) {
                    setReg(UC_X86_REG_AX, 5);
                    setCarry(true);
                    return;
                }
                --rig.fileReadsBeforeFailure;
                const auto& data = rig.files[open->second.name];
                while (bytes.size() < cx && open->second.position < data.size())
                    bytes.push_back(data[open->second.position++]);
            } else {
                setReg(UC_X86_REG_AX, 6);
                setCarry(true);
                return;
            }
            if (!bytes.empty()) uc_mem_write(uc, base + dx, bytes.data(), bytes.size());
            // End of file is not an error: AX is 0 with carry clear.
            setReg(UC_X86_REG_AX, static_cast<std::uint16_t>(bytes.size()));
            setCarry(false);
            return;
        }
        case 0x40: {
            std::vector<std::uint8_t> bytes(cx);
            if (cx) uc_mem_read(uc, base + dx, bytes.data(), cx);
            std::uint16_t limit = 0xFFFF;
            if (auto* text = handleText(bx)) {
                limit = bx == 2 ? rig.standardErrorWriteResult : bx == 1 ? rig.consoleWriteResult : 0xFFFF;
                // A limit of 4 on a write of 10 bytes stores 4 and returns 4 with carry clear,
                // which is how DOS reports a full disk.
                const auto count = std::min<std::size_t>(cx, limit);
                text->append(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
                setReg(UC_X86_REG_AX, static_cast<std::uint16_t>(count));
                setCarry(false);
                return;
            }
            auto open = handles.find(bx);
            if (open == handles.end() || !open->second.writing) {
                // Error 6 for a handle that is not open, error 5 for one opened for reading.
                setReg(UC_X86_REG_AX, open == handles.end() ? 6 : 5);
                setCarry(true);
                return;
            }
            const auto count = std::min<std::size_t>(cx, rig.fileWriteResult);
            auto& data = rig.files[open->second.name];
            data.insert(data.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
            setReg(UC_X86_REG_AX, static_cast<std::uint16_t>(count));
            setCarry(false);
            return;
        }
        case 0x4C:
            stop(ax & 0xFF);
            return;
        default:
            result.fault = "unexpected DOS function " + std::to_string(function);
            uc_emu_stop(uc);
        }
    }

    void video() {
        const auto ax = reg(UC_X86_REG_AX);
        const auto bx = reg(UC_X86_REG_BX);
        switch (ax >> 8) {
        case 0x00:
            videoMode = static_cast<std::uint8_t>(ax);
            result.modes.push_back(videoMode);
            return;
        case 0x0B:
            result.paletteCalls.push_back(bx);
            return;
        case 0x0C:
            result.pixels.push_back(Pixel{reg(UC_X86_REG_CX), reg(UC_X86_REG_DX), static_cast<std::uint8_t>(ax)});
            return;
        case 0x0F: {
            // Modes 0, 1, 4 and 5 have 40 columns; mode 6 counts as 80.
            const std::uint8_t columns = (videoMode == 4 || videoMode == 5 || videoMode <= 1) ? 40 : 80;
            // Columns go to AH and the mode to AL, so mode 4 returns 2804h.
            setReg(UC_X86_REG_AX, static_cast<std::uint16_t>(columns << 8 | videoMode));
            // Clears BH, the active page, and keeps BL.
            setReg(UC_X86_REG_BX, bx & 0x00FF);
            return;
        }
        default:
            result.fault = "unexpected video function " + std::to_string(ax >> 8);
            uc_emu_stop(uc);
        }
    }
};

void onInterrupt(uc_engine*, std::uint32_t number, void* user) {
    auto& session = *static_cast<Session*>(user);
    switch (number) {
    case 0x20:
        session.stop(0);
        return;
    case 0x21:
        session.dos();
        return;
    case 0x10:
        session.video();
        return;
    // Records the call and lets the program go on, unlike the other interrupts that end it.
    case 0xFE:
        session.result.scopeHookCalls.push_back(session.reg(UC_X86_REG_BX));
        return;
    // Leaves the exit code at -1, since a far return carries none.
    case stopInterrupt:
        session.result.ended = true;
        uc_emu_stop(session.uc);
        return;
    default:
        session.result.fault = "unexpected interrupt " + std::to_string(number);
        uc_emu_stop(session.uc);
    }
}

void onOut(uc_engine*, std::uint32_t port, int, std::uint32_t value, void* user) {
    auto& session = *static_cast<Session*>(user);
    session.result.portWrites.push_back(PortWrite{static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(value)});
    if (port == 0x61) session.port61 = static_cast<std::uint8_t>(value);
}

// Ports other than 61h read as FFh.
std::uint32_t onIn(uc_engine*, std::uint32_t port, int, void* user) {
    auto& session = *static_cast<Session*>(user);
    return port == 0x61 ? session.port61 : 0xFF;
}

} // namespace

RunResult ProgramRig::run(const std::vector<std::uint8_t>& image) {
    RunResult result;
    Session session{*this, result, nullptr, 0, {}, 5, 3, 0x4C};
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &session.uc) != UC_ERR_OK) {
        result.fault = "unicorn did not start";
        return result;
    }
    auto* uc = session.uc;
    // Maps the whole 1 MiB address space, so that the BIOS data area and the program's segment can
    // both be written.
    uc_mem_map(uc, 0, 0x100000, UC_PROT_ALL);
    const std::uint16_t equipment = 0x0021;
    uc_mem_write(uc, 0x410, &equipment, 2);
    uc_mem_write(uc, 0x4F0, handoffBefore.data(), handoffBefore.size());
    // Comes before the PSP and the image, which must overwrite the fill.
    if (segmentFill != 0) {
        const std::vector<std::uint8_t> fill(0x10000, segmentFill);
        uc_mem_write(uc, base, fill.data(), fill.size());
    }
    const std::uint8_t psp[4] = {0xCD, 0x20, 0x00, 0xA0};
    // The first two bytes are INT 20h, where a near return to offset 0 ends the program.
    uc_mem_write(uc, base, psp, sizeof psp);
    // Image bytes beyond FE00h are dropped; the last 256 bytes of the segment stay free for the
    // stack.
    uc_mem_write(uc, base + 0x100, image.data(), std::min<std::size_t>(image.size(), 0xFE00));
    const std::uint8_t stopCode[2] = {0xCD, stopInterrupt};
    uc_mem_write(uc, base + stopOffset, stopCode, 2);

    uc_hook interruptHook, outHook, inHook;
    // A start of 1 above an end of 0 makes the hook apply to every address.
    uc_hook_add(uc, &interruptHook, UC_HOOK_INTR, reinterpret_cast<void*>(onInterrupt), &session, 1, 0);
    uc_hook_add(uc, &outHook, UC_HOOK_INSN, reinterpret_cast<void*>(onOut), &session, 1, 0, UC_X86_INS_OUT);
    uc_hook_add(uc, &inHook, UC_HOOK_INSN, reinterpret_cast<void*>(onIn), &session, 1, 0, UC_X86_INS_IN);

    // A COM program expects the four segment registers to be equal.
    for (int id : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) session.setReg(id, segment);

    // Builds by hand the frame a far call would push, offset below segment, so SP starts at FFFEh
    // - 4 = FFFAh. The far return pops it and lands on the stop interrupt. Clearing ended keeps an
    // earlier end from counting for this call, and each call gets the full instruction budget.
    auto farCall = [&](std::uint16_t target, std::uint16_t stackTop) {
        const std::uint16_t frame[2] = {stopOffset, static_cast<std::uint16_t>(segment)};
        uc_mem_write(uc, base + stackTop - 4, frame, 4);
        session.setReg(UC_X86_REG_SP, static_cast<std::uint16_t>(stackTop - 4));
        result.ended = false;
        const auto error = uc_emu_start(uc, target, 0xFFFFFFFF, 0, instructionBudget);
        // A fault set by a handler is kept, as it says more than the emulator's error text.
        if (error != UC_ERR_OK && result.fault.empty()) result.fault = uc_strerror(error);
    };

    if (startMode == StartMode::debugger) {
        // CBh is a far return. It must be written after the image, whose byte at this place it
        // replaces.
        session.setByte(0x103, 0xCB);
        farCall(0x100, 0xFFFE);
        for (const auto offset : farCallsAfterEnd) {
            // A call is made only if the one before it returned normally.
            if (!result.ended || !result.fault.empty()) break;
            // Taken before each call, so the result holds AX as it was before the last far call,
            // not what that call left.
            result.ax = session.reg(UC_X86_REG_AX);
            farCall(static_cast<std::uint16_t>(0x100 + offset), 0xFFFE);
        }
    } else {
        // The zero word on the stack lets a program end with a plain near return, which goes to
        // the INT 20h at offset 0.
        const std::uint16_t zero = 0;
        uc_mem_write(uc, base + 0xFFFE, &zero, 2);
        session.setReg(UC_X86_REG_SP, 0xFFFE);
        const auto error = uc_emu_start(uc, 0x100, 0xFFFFFFFF, 0, instructionBudget);
        if (error != UC_ERR_OK && result.fault.empty()) result.fault = uc_strerror(error);
    }
    // The emulator stopped without an error and no handler had stopped it, so the instruction
    // count ran out.
    if (!result.ended && result.fault.empty()) result.budgetExhausted = true;
    if (farCallsAfterEnd.empty()) result.ax = session.reg(UC_X86_REG_AX);
    uc_mem_read(uc, 0x4F0, result.handoff.data(), 16);
    uc_mem_read(uc, 0x410, &result.equipmentWord, 2);
    // Copies the disk as the program left it, including files that were there before.
    result.files = files;
    result.memory.resize(0x10000);
    uc_mem_read(uc, base, result.memory.data(), result.memory.size());
    uc_close(uc);
    return result;
}

} // namespace marlune::runtime::testing
