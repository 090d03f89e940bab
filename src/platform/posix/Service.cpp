/*
 * TService runs one service's life under a systemd-style notify protocol and reports each state
 * change through FNotifier. Serve moves the state through StartPending, Running, StopPending and
 * Stopped, calling OnStart and then OnExecute. Control requests can be posted from any thread into
 * a mutex-guarded queue; ProcessRequests, running on the serving thread, drains that queue and
 * hands each request to Handle. Handle turns each request into a handler call and a state change.
 * A Stop or Shutdown sets FTerminated, which ends the default loop and makes ProcessRequests drop
 * anything still queued. A handler that throws is logged and counts as a refusal.
 */
#include "platform/Service.h"

#include "platform/ServiceManager.h"

namespace iqo {

namespace {

// Gives the STATUS= line that ReportStatus sends. Stopped, and any value outside the switch, falls
// through to "STATUS=Stopped".
const char* StatusNotification(TServiceState state) {
    switch (state) {
        case TServiceState::Running: return "STATUS=Running";
        case TServiceState::Paused: return "STATUS=Paused";
        case TServiceState::StopPending: return "STATUS=Stopping";
        case TServiceState::StartPending: return "STATUS=Starting";
        case TServiceState::Stopped: break;
    }
    return "STATUS=Stopped";
}

}  // namespace

TService::TService(std::string name, std::string displayName, std::unique_ptr<TEventLog> eventLog)
    : FName(std::move(name)),
      FDisplayName(std::move(displayName)),
      FEventLog(std::move(eventLog)),
      FNotifier(NotifyServiceManager) {}

TService::~TService() = default;

void TService::LogMessage(std::string_view message, int eventType, int category, int eventID) const {
    FEventLog->Report(eventType, category, eventID, message);
}

void TService::Serve() {
    FTerminated = false;
    FRunFailed = false;
    SetStatus(TServiceState::StartPending, nullptr);
    // If OnStart throws or clears its flag, READY=1 is never sent and the state goes straight to
    // Stopped.
    if (!RunHandler(OnStart, "start")) {
        FRunFailed = true;
        SetStatus(TServiceState::Stopped, nullptr);
        return;
    }
    SetStatus(TServiceState::Running, "READY=1\nSTATUS=Running");
    // With no OnExecute, the thread blocks in ProcessRequests until a Stop or Shutdown sets
    // FTerminated.
    try {
        if (OnExecute)
            OnExecute(*this);
        else
            while (!Terminated()) ProcessRequests(true);
    } catch (const std::exception& e) {
        Failed("execute", e);
        FRunFailed = true;
    }
    // An execute that failed or returned on its own stops the service as well.
    if (FStatus != TServiceState::StopPending) SetStatus(TServiceState::StopPending, "STOPPING=1\nSTATUS=Stopping");
    SetStatus(TServiceState::Stopped, nullptr);
}

// The lock is released before Handle, so PostRequest is never blocked while a handler runs. After
// the first request, waitForMessage is false, so the rest of the queue is drained without waiting.
// For example, a queued Pause sets the state to Paused, and the next pass then waits for another
// request.
void TService::ProcessRequests(bool waitForMessage) {
    for (;;) {
        std::unique_lock<std::mutex> lock(FQueueLock);
        if (FTerminated) {
            FQueue.clear();
            return;
        }
        // While the service is Paused, this waits even when no wait was asked for, so a paused
        // service sits here until a request comes.
        if (waitForMessage || FStatus == TServiceState::Paused)
            FQueueChanged.wait(lock, [this] { return !FQueue.empty(); });
        if (FQueue.empty()) return;
        const TControlRequest request = FQueue.front();
        FQueue.pop_front();
        lock.unlock();
        Handle(request);
        waitForMessage = false;
    }
}

// Returns once the queue holds a request or the timeout passes. The request is left in the queue
// for ProcessRequests.
void TService::WaitForRequest(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(FQueueLock);
    FQueueChanged.wait_for(lock, timeout, [this] { return !FQueue.empty(); });
}

void TService::PostRequest(TControlRequest request) {
    {
        std::lock_guard<std::mutex> lock(FQueueLock);
        FQueue.push_back(request);
    }
    FQueueChanged.notify_all();
}

void TService::Handle(TControlRequest request) {
    switch (request) {
        case TControlRequest::Stop:
            // If OnStop refuses, the service keeps running and only re-reports its current state.
            if (RunHandler(OnStop, "stop")) {
                SetStatus(TServiceState::StopPending, "STOPPING=1\nSTATUS=Stopping");
                FTerminated = true;
            } else {
                ReportStatus();
            }
            return;
        // Shutdown skips OnStop and stops at once.
        case TControlRequest::Shutdown:
            SetStatus(TServiceState::StopPending, "STOPPING=1\nSTATUS=Stopping");
            FTerminated = true;
            return;
        case TControlRequest::Pause:
            // Pause is honoured only from Running, and Continue only from Paused. Any other case
            // just re-reports the state.
            if (FStatus == TServiceState::Running && RunHandler(OnPause, "pause"))
                SetStatus(TServiceState::Paused, "STATUS=Paused");
            else
                ReportStatus();
            return;
        case TControlRequest::Continue:
            if (FStatus == TServiceState::Paused && RunHandler(OnContinue, "continue"))
                SetStatus(TServiceState::Running, "STATUS=Running");
            else
                ReportStatus();
            return;
        case TControlRequest::Interrogate:
            ReportStatus();
            return;
    }
}

// done starts true, so a missing handler, or one that leaves the flag alone, counts as accepted.
bool TService::RunHandler(const TFlagEvent& handler, const char* what) {
    bool done = true;
    try {
        if (handler) handler(*this, done);
    } catch (const std::exception& e) {
        Failed(what, e);
        return false;
    }
    return done;
}

void TService::Failed(const char* what, const std::exception& error) const {
    try {
        LogMessage(std::string("Service failed on ") + what + ": " + error.what(), EVENTLOG_ERROR_TYPE, 0, 0);
    } catch (const std::exception&) {
        // Nowhere else to report it: the entry is lost, as any event-log failure of the framework.
    }
}

// A null notification changes the state without telling the manager. Serve uses this for
// StartPending and Stopped.
void TService::SetStatus(TServiceState state, const char* notification) {
    FStatus = state;
    if (notification) FNotifier(notification);
}

void TService::ReportStatus() const { FNotifier(StatusNotification(FStatus)); }

}  // namespace iqo
