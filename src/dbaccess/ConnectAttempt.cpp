/*
 * Run opens a session on a detached thread and waits on FChanged until the thread finishes or
 * Cancel leaves the attempt behind. The thread holds a shared_ptr to the attempt, so the object
 * must be owned by a shared_ptr and outlives an abandoning caller. A process-wide counter of
 * abandoned, still-running connects lets ExitWithoutWaitingForConnects decide whether to skip exit
 * handlers.
 */
#include "ConnectAttempt.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/Exception.h"

namespace iqo {

namespace {

// Attempts left behind whose connect call has not returned yet.
std::atomic<int> gLeftConnecting{0};

}  // namespace

std::unique_ptr<TProviderSession> TConnectAttempt::Run(TOpen open) {
    const auto left = [] { return Exception("The connection attempt was given up"); };
    {
        std::lock_guard<std::mutex> lock(FLock);
        // A Cancel that came before Run stops it here, without starting a thread.
        if (FLeft) throw left();
        FStarted = true;
    }
    std::thread([self = shared_from_this(), open = std::move(open)] {
        std::unique_ptr<TProviderSession> session;
        std::exception_ptr error;
        try {
            session = open();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(self->FLock);
            // A session that nobody waits for any more closes here, on this thread.
            if (self->FLeft) {
                // This matches the increment Cancel made for a started, unfinished attempt; the
                // session is destroyed when the lambda returns.
                --gLeftConnecting;
                return;
            }
            self->FFinished = true;
            self->FSession = std::move(session);
            self->FError = error;
        }
        self->FChanged.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [this] { return FFinished || FLeft; });
    // When the thread finished before Cancel, FFinished is true and the result is still returned.
    if (!FFinished) throw left();
    if (FError) std::rethrow_exception(FError);
    return std::move(FSession);
}

void TConnectAttempt::Cancel() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FLeft) return;
        FLeft = true;
        if (FStarted && !FFinished) ++gLeftConnecting;
    }
    FChanged.notify_all();
}

int ExitWithoutWaitingForConnects(int status) {
    if (gLeftConnecting > 0) {
        std::fflush(nullptr);
        // _Exit skips atexit handlers and static destructors; the preceding fflush(nullptr) keeps
        // buffered output from being lost.
        std::_Exit(status);
    }
    return status;
}

}  // namespace iqo
