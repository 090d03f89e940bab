#include "platform/Interruption.h"

#include <windows.h>

#include <atomic>

#include "platform/Exception.h"

namespace iqo {

namespace {

std::atomic<bool> gRequested{false};

// Ctrl-C, Ctrl-Break and the closing of the console are the requests; the handler runs on a
// thread of its own, so it only records them.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    gRequested = true;
    return TRUE;
}

}  // namespace

TInterruptionScope::TInterruptionScope() {
    gRequested = false;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

TInterruptionScope::~TInterruptionScope() { SetConsoleCtrlHandler(OnConsoleEvent, FALSE); }

bool TInterruptionScope::Requested() { return gRequested; }

void TInterruptionScope::Check() {
    if (Requested()) throw Exception("Interrupted by a signal");
}

}  // namespace iqo
