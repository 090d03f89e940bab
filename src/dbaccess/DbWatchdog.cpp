/*
 * Runs a background thread that watches one piece of work at a time. Begin arms the deadline and
 * canceller sources, and End returns to idle. Run moves the phase from Watching to Cancelled at
 * the deadline or a stop, then to Aborted after the grace period. Every field is shared with that
 * thread under FLock, and FChanged wakes Run at each change of phase, stop or ending.
 */
#include "DbWatchdog.h"

#include "platform/Exception.h"

namespace iqo {

TDbWatchdog::TDbWatchdog() : FThread([this] { Run(); }) {}

TDbWatchdog::~TDbWatchdog() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FEnding = true;
    }
    FChanged.notify_all();
    FThread.join();
}

TDbWatchdog::TWatch::TWatch(TDbWatchdog& watchdog, int seconds, std::vector<TCancellerSource> sources)
    : FWatchdog(watchdog) {
    FWatchdog.Begin(seconds, std::move(sources));
}

TDbWatchdog::TWatch::~TWatch() { FWatchdog.End(); }

void TDbWatchdog::Begin(int seconds, std::vector<TCancellerSource> sources) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Cleared at each Begin, so a cancellation of the previous work does not turn the next
        // work's errors into cancellation text.
        FCancelled = false;
        FCancelledByStop = false;
        if (FStopped) {
            // Work that begins after a stop does not begin at all.
            FCancelled = true;
            FCancelledByStop = true;
            throw Exception(CancelText());
        }
        FSeconds = seconds;
        // With seconds 0 the deadline is set, but Run never compares against it.
        FDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        FSources = std::move(sources);
        FPhase = TPhase::Watching;
    }
    FChanged.notify_all();
}

void TDbWatchdog::End() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FSources.clear();
        FPhase = TPhase::Idle;
    }
    FChanged.notify_all();
}

void TDbWatchdog::Stop() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStopped = true;
    }
    FChanged.notify_all();
}

bool TDbWatchdog::Stopped() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FStopped;
}


std::string TDbWatchdog::CancelText() const {
    if (FCancelledByStop) return "The query was cancelled because the service is stopping";
    return "The query was cancelled after the time limit of " + std::to_string(FSeconds) +
           (FSeconds == 1 ? " second" : " seconds");
}

void TDbWatchdog::Watch(int seconds, std::vector<TCancellerSource> sources, const std::function<void()>& work) {
    TWatch watch(*this, seconds, std::move(sources));
    try {
        work();
    } catch (const std::exception&) {
        std::lock_guard<std::mutex> lock(FLock);
        // Only std::exception errors are replaced, and FCancelled decides, so cancelled work
        // raises for example "...time limit of 30 seconds" whatever the provider wrote.
        if (FCancelled) throw Exception(CancelText());
        throw;
    }
}

void TDbWatchdog::Check() const {
    std::lock_guard<std::mutex> lock(FLock);
    // After End the phase is Idle, so a cancellation of finished work raises nothing.
    if (FCancelled && FPhase != TPhase::Idle) throw Exception(CancelText());
}

std::vector<std::shared_ptr<TProviderCanceller>> TDbWatchdog::Cancellers() const {
    std::vector<std::shared_ptr<TProviderCanceller>> cancellers;
    for (const TCancellerSource& source : FSources)
        if (auto canceller = source()) cancellers.push_back(std::move(canceller));
    return cancellers;
}

void TDbWatchdog::Strike(std::unique_lock<std::mutex>& lock, bool abort) {
    // Collected while still locked, since Begin and End change FSources.
    const auto cancellers = Cancellers();
    if (abort) {
        FPhase = TPhase::Aborted;
    } else {
        FPhase = TPhase::Cancelled;
        FCancelled = true;
        // The abort follows kAbortGrace (3 seconds) after the cancel, unless End sets the phase to
        // Idle first.
        FAbortAt = std::chrono::steady_clock::now() + kAbortGrace;
    }
    // The cancellers take locks of their sessions: never under the watchdog's own.
    lock.unlock();
    for (const auto& canceller : cancellers) {
        if (abort)
            canceller->Abort();
        else
            canceller->Cancel();
    }
    lock.lock();
}

void TDbWatchdog::Run() {
    std::unique_lock<std::mutex> lock(FLock);
    while (!FEnding) {
        const auto now = std::chrono::steady_clock::now();
        switch (FPhase) {
            case TPhase::Watching:
                // Stop notifies FChanged, so a wait without a time limit wakes and strikes at
                // once.
                if (FStopped || (FSeconds > 0 && now >= FDeadline)) {
                    FCancelledByStop = FStopped;
                    Strike(lock, false);
                } else if (FSeconds > 0) {
                    FChanged.wait_until(lock, FDeadline);
                } else {
                    FChanged.wait(lock);
                }
                break;
            case TPhase::Cancelled:
                if (now >= FAbortAt)
                    Strike(lock, true);
                else
                    FChanged.wait_until(lock, FAbortAt);
                break;
            case TPhase::Idle:
            // After an abort the thread waits for the next Begin, End or destruction, so the same
            // piece of work is aborted at most once.
            case TPhase::Aborted: FChanged.wait(lock); break;
        }
    }
}

}  // namespace iqo
