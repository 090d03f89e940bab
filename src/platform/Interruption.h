#pragma once

namespace iqo {

// For its lifetime, turns the signals by which a terminal or a session ends a program
// (SIGINT from Ctrl-C, SIGTERM, SIGHUP) into a request that the program checks, so that a
// step with effects on the system (an installation) can be undone and reported instead of
// ending half done. A blocking read that the signal interrupts fails (no restart), which ends
// terminal prompts. The previous handlers come back when the scope ends.
class TInterruptionScope {
public:
    TInterruptionScope();
    ~TInterruptionScope();
    TInterruptionScope(const TInterruptionScope&) = delete;
    TInterruptionScope& operator=(const TInterruptionScope&) = delete;

    // A signal came since the scope began.
    static bool Requested();
    // Raises Exception "Interrupted by a signal" when one came.
    static void Check();
};

}  // namespace iqo
