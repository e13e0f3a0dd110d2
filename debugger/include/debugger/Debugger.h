// lantern, the source-level debugger, as a library: one debugging session on a hosted PC. The
// program `lantern` gives it a machine whose console is the terminal; tests give it one whose
// keys come from a script and whose screen is read back from display memory.
#pragma once

#include "pc/Machine.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace marlune::debugger {

struct DebuggerOptions {
    // The pause after each statement shown while a program is watched (W).
    std::chrono::milliseconds watchDelay{100};
    // Instructions a run of the program may take (a run that uses them up stops as an error
    // the debugger cannot name); the fuzz target bounds runs with it.
    std::uint64_t runBudget = pc::Machine::unlimited;
    // Runs a session may make (A at the end-of-run question runs again); a program can answer
    // the question itself by putting keys into the keyboard buffer, so the fuzz target bounds
    // sessions with it.
    std::uint64_t runLimit = ~std::uint64_t{0};
};

struct SessionResult {
    int exitCode = 0;        // 1 after E (the hand-off record holds the line to edit), else 0
    bool keysEnded = false;  // the session ended because no more keys could come
    std::string message;     // a start-up failure's message (as shown on the screen), if any
};

// Runs the debugger on `machine` as if started with the command tail `commandTail` (the text
// after the program's name, e.g. "PROG.PAS"): it loads that source and the program NAME.COM
// from drive C:, then runs and stops the program under the user's keys until the user quits or
// asks to edit. The caller loads the hand-off record into the machine before and stores it
// afterwards.
SessionResult runDebugger(pc::Machine& machine, const std::string& commandTail, const DebuggerOptions& options = {});

} // namespace marlune::debugger
