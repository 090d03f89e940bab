#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Provider.h"

namespace iqo {

// Where the watchdog finds the canceller of a piece of work at the time it strikes: a
// connection or a combined query, which may open and close meanwhile (none while closed).
using TCancellerSource = std::function<std::shared_ptr<TProviderCanceller>()>;

// Bounds database work in time and ends it on a stop request. One piece of work at a time is
// watched (Watch); when its time limit runs out, or at Stop, the watchdog asks each of its
// sources' cancellers to cancel, and when the work still runs a grace period later it aborts
// their links, so that a peer that stays silent cannot hold the work either. After a Stop
// every later piece of work is cancelled before it begins.
class TDbWatchdog {
public:
    static constexpr std::chrono::seconds kAbortGrace{3};

    TDbWatchdog();
    ~TDbWatchdog();
    TDbWatchdog(const TDbWatchdog&) = delete;
    TDbWatchdog& operator=(const TDbWatchdog&) = delete;

    // Runs one piece of work on the calling thread, watched; seconds 0 sets no time limit.
    // When the work was cancelled, the error it ends with is raised as an Exception with the
    // cancellation's text, since the provider's own text then only tells how it ended: "The
    // query was cancelled after the time limit of N seconds" or "The query was cancelled
    // because the service is stopping". Other errors pass unchanged.
    void Watch(int seconds, std::vector<TCancellerSource> sources, const std::function<void()>& work);

    // From any thread: cancels the work in progress at once, and every later one.
    void Stop();
    bool Stopped() const;

    // Raises the cancellation's text when the work in progress was cancelled: for long
    // stretches of work that make no database call (writing the remote data file).
    void Check() const;

private:
    enum class TPhase { Idle, Watching, Cancelled, Aborted };

    // RAII of Begin and End.
    class TWatch {
    public:
        TWatch(TDbWatchdog& watchdog, int seconds, std::vector<TCancellerSource> sources);
        ~TWatch();
        TWatch(const TWatch&) = delete;
        TWatch& operator=(const TWatch&) = delete;

    private:
        TDbWatchdog& FWatchdog;
    };

    std::string CancelText() const;
    void Run();
    void Begin(int seconds, std::vector<TCancellerSource> sources);
    void End();
    // Under the lock: the cancellers of the sources now.
    std::vector<std::shared_ptr<TProviderCanceller>> Cancellers() const;
    void Strike(std::unique_lock<std::mutex>& lock, bool abort);

    mutable std::mutex FLock;
    std::condition_variable FChanged;
    bool FEnding = false;
    bool FStopped = false;
    TPhase FPhase = TPhase::Idle;
    bool FCancelled = false;
    bool FCancelledByStop = false;
    int FSeconds = 0;
    std::chrono::steady_clock::time_point FDeadline;
    std::chrono::steady_clock::time_point FAbortAt;
    std::vector<TCancellerSource> FSources;
    std::thread FThread;  // last: it runs once every other field exists
};

}  // namespace iqo
