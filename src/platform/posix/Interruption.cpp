/*
 * While a TInterruptionScope lives, SIGINT, SIGTERM and SIGHUP only set a flag. Requested reads
 * that flag, and Check turns it into an Exception. The destructor restores the handlers that the
 * constructor saved. The flag and the saved handlers are globals shared by every scope.
 */
#include "platform/Interruption.h"

#include <signal.h>

#include <array>

#include "platform/Exception.h"

namespace iqo {

namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

// volatile sig_atomic_t is the type that the C standard lets a signal handler write and ordinary
// code read.
volatile sig_atomic_t gRequested = 0;
std::array<struct sigaction, kSignals.size()> gPrevious{};

void OnSignal(int) { gRequested = 1; }

}  // namespace

TInterruptionScope::TInterruptionScope() {
    // The flag is cleared so that a signal caught under an earlier scope does not count in this
    // one.
    gRequested = 0;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a read that waits for the terminal fails
    for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &gPrevious[i]);
}

TInterruptionScope::~TInterruptionScope() {
    for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
}

bool TInterruptionScope::Requested() { return gRequested != 0; }

void TInterruptionScope::Check() {
    if (Requested()) throw Exception("Interrupted by a signal");
}

}  // namespace iqo
