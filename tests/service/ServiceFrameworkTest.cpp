/*
 * Tests drive a TService on a background thread and check which handlers ran, which status texts
 * the notifier received and what the event log wrote. The fixture sets every handler to record its
 * name under a mutex. The execute handler polls ProcessRequests every 5 ms until the service is
 * terminated. A test calls Start to run Serve on FThread, posts control requests, waits for a
 * status or a notification count, then joins. Only after the join does it compare FCalls, FNotes
 * and FLog with the expected sequences.
 */
#include "platform/Service.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "ServiceTestSupport.h"
#include "platform/Exception.h"

using namespace iqo;

namespace {

// Status texts the notifier is expected to receive: the first report after a start carries READY,
// the report on stopping carries STOPPING, and the others carry only the state.
const std::string kReady = "READY=1\nSTATUS=Running";
const std::string kRunning = "STATUS=Running";
const std::string kPaused = "STATUS=Paused";
const std::string kStopping = "STOPPING=1\nSTATUS=Stopping";

// A service whose handlers record what ran, on the service thread, with an execute loop that
// polls for requests the way the service module does (short poll).
class ServiceFramework : public ::testing::Test {
protected:
    // Fields are built in declaration order, so FDir and FLog must stay declared before FService:
    // FLog is made in FDir, and the event log writes to FLog's descriptor, which is how
    // FLog.Lines() sees what the service logged.
    ServiceFramework()
        : FLog(FDir), FService("svc", "Service", std::make_unique<TEventLog>(FDir.File("no-journal"), FLog.Fd())) {
        FService.SetStatusNotifier(FNotes.Notifier());
        FService.OnStart = [this](TService&, bool&) { Record("start"); };
        FService.OnStop = [this](TService&, bool&) { Record("stop"); };
        FService.OnPause = [this](TService&, bool&) { Record("pause"); };
        FService.OnContinue = [this](TService&, bool&) { Record("continue"); };
        FService.OnExecute = [this](TService& sender) {
            // Join in a test returns only once this loop ends, so a stop or shutdown request has
            // to leave the sender terminated.
            while (!sender.Terminated()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                sender.ProcessRequests(false);
                // The state after each poll: never Paused, since a paused service stays in the poll.
                if (sender.Status() == TServiceState::Paused) FReturnedWhilePaused = true;
            }
        };
    }
    // Joining here keeps a test that ends early on a failed ASSERT from destroying a joinable
    // std::thread, which would call std::terminate.
    ~ServiceFramework() override { Join(); }

    // Start may run again after a Join, as the shutdown test does, but never while FThread is
    // still joinable, since assigning to a joinable std::thread terminates.
    void Start() {
        FThread = std::thread([this] { FService.Serve(); });
    }
    void Join() {
        if (FThread.joinable()) FThread.join();
    }
    // Tests ASSERT on the result, so a state that is never reached fails the test instead of
    // hanging it.
    bool WaitForStatus(TServiceState state) {
        return WaitFor([&] { return FService.Status() == state; });
    }
    // Handlers run on the service thread while Calls reads from the test thread, so both take
    // FLock; Calls returns a copy to compare outside the lock.
    void Record(const std::string& what) {
        std::lock_guard<std::mutex> lock(FLock);
        FCalls.push_back(what);
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(FLock);
        return FCalls;
    }

    TTempFolder FDir;
    TLogFile FLog;
    TNotifications FNotes;
    TService FService;
    // Atomic because the service thread writes it and the test thread reads it.
    std::atomic<bool> FReturnedWhilePaused{false};
    std::thread FThread;
    std::mutex FLock;
    std::vector<std::string> FCalls;
};

}  // namespace

// Each Interrogate repeats the current state, so the expected notes are ready, paused (pause),
// paused (interrogate), running (continue), running (interrogate), stopping. No handler fails, so
// the log stays empty.
TEST_F(ServiceFramework, RunsTheHandlersOnRequestAndReportsEachState) {
    Start();
    ASSERT_TRUE(WaitForStatus(TServiceState::Running));
    FService.PostRequest(TControlRequest::Pause);
    ASSERT_TRUE(WaitForStatus(TServiceState::Paused));
    FService.PostRequest(TControlRequest::Interrogate);
    FService.PostRequest(TControlRequest::Continue);
    ASSERT_TRUE(WaitForStatus(TServiceState::Running));
    FService.PostRequest(TControlRequest::Interrogate);
    FService.PostRequest(TControlRequest::Stop);
    Join();
    EXPECT_EQ(FService.Status(), TServiceState::Stopped);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"start", "pause", "continue", "stop"}));
    EXPECT_EQ(FNotes.States(), (std::vector<std::string>{kReady, kPaused, kPaused, kRunning, kRunning, kStopping}));
    EXPECT_FALSE(FReturnedWhilePaused);
    EXPECT_TRUE(FLog.Lines().empty());
}

// Requests the state does not allow only report the state again.
TEST_F(ServiceFramework, APauseWhilePausedOrAContinueWhileRunningChangesNothing) {
    Start();
    ASSERT_TRUE(WaitForStatus(TServiceState::Running));
    FService.PostRequest(TControlRequest::Continue);
    FService.PostRequest(TControlRequest::Pause);
    FService.PostRequest(TControlRequest::Pause);
    FService.PostRequest(TControlRequest::Stop);
    Join();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"start", "pause", "stop"}));
    // Continue while running reports kRunning without a handler call, the first Pause reports
    // kPaused, and the second Pause only reports kPaused again.
    EXPECT_EQ(FNotes.States(), (std::vector<std::string>{kReady, kRunning, kPaused, kPaused, kStopping}));
}

// A paused service thread is suspended until a continue or a stop: only then does the poll
// return, and a stop from the paused state runs the stop handler.
TEST_F(ServiceFramework, StopWhilePaused) {
    // No running report falls between the pause and the stop, and the execute loop never sees the
    // Paused state after a poll.
    Start();
    ASSERT_TRUE(WaitForStatus(TServiceState::Running));
    FService.PostRequest(TControlRequest::Pause);
    ASSERT_TRUE(WaitForStatus(TServiceState::Paused));
    FService.PostRequest(TControlRequest::Stop);
    Join();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"start", "pause", "stop"}));
    EXPECT_EQ(FNotes.States(), (std::vector<std::string>{kReady, kPaused, kStopping}));
    EXPECT_FALSE(FReturnedWhilePaused);
}

// The loop runs the same fixture twice, first without and then with a pause. A shutdown never
// calls OnStop, so the recorded calls are only start, start and pause.
TEST_F(ServiceFramework, AShutdownStopsWithoutTheStopHandler) {
    for (const bool paused : {false, true}) {
        Start();
        ASSERT_TRUE(WaitForStatus(TServiceState::Running));
        if (paused) {
            FService.PostRequest(TControlRequest::Pause);
            ASSERT_TRUE(WaitForStatus(TServiceState::Paused));
        }
        FService.PostRequest(TControlRequest::Shutdown);
        Join();
        EXPECT_EQ(FService.Status(), TServiceState::Stopped);
        EXPECT_EQ(FNotes.States().back(), kStopping) << paused;
    }
    EXPECT_EQ(Calls(), (std::vector<std::string>{"start", "start", "pause"}));
}

// Once the stop has run, the Pause and the second Stop have no effect, so only start and stop are
// recorded.
TEST_F(ServiceFramework, RequestsAfterTheStopAreDropped) {
    Start();
    ASSERT_TRUE(WaitForStatus(TServiceState::Running));
    FService.PostRequest(TControlRequest::Stop);
    FService.PostRequest(TControlRequest::Pause);
    FService.PostRequest(TControlRequest::Stop);
    Join();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"start", "stop"}));
    EXPECT_FALSE(FService.RunFailed()) << "a stop is no failure: the program ends with status 0";
}

// A throwing OnStart keeps OnExecute from running and sends no status report, but it writes one
// log line and marks the run failed.
TEST_F(ServiceFramework, AFailedStartIsLoggedAndStopsTheService) {
    bool executed = false;
    FService.OnStart = [](TService&, bool&) { throw Exception("no thread"); };
    FService.OnExecute = [&](TService&) { executed = true; };
    Start();
    Join();
    EXPECT_FALSE(executed);
    EXPECT_EQ(FService.Status(), TServiceState::Stopped);
    EXPECT_TRUE(FNotes.States().empty());
    EXPECT_EQ(FLog.Lines(), std::vector<std::string>{"iqoRiveDur: error 0 0: Service failed on start: no thread"});
    EXPECT_TRUE(FService.RunFailed()) << "the program ends with a failure status";
}

// Leaving started false fails the run just like a throw, but it writes no log line.
TEST_F(ServiceFramework, AStartLeftUnstartedStopsTheServiceSilently) {
    FService.OnStart = [](TService&, bool& started) { started = false; };
    Start();
    Join();
    EXPECT_EQ(FService.Status(), TServiceState::Stopped);
    EXPECT_TRUE(FNotes.States().empty());
    EXPECT_TRUE(FLog.Lines().empty());
    EXPECT_TRUE(FService.RunFailed());
}

// A throw from OnExecute after READY moves straight to stopping without calling OnStop, so the
// calls hold only start.
TEST_F(ServiceFramework, AFailedExecuteIsLoggedAndStopsTheService) {
    FService.OnExecute = [](TService&) { throw Exception("poll broke"); };
    Start();
    Join();
    EXPECT_EQ(FService.Status(), TServiceState::Stopped);
    EXPECT_EQ(Calls(), std::vector<std::string>{"start"});
    EXPECT_EQ(FNotes.States(), (std::vector<std::string>{kReady, kStopping}));
    EXPECT_EQ(FLog.Lines(), std::vector<std::string>{"iqoRiveDur: error 0 0: Service failed on execute: poll broke"});
    EXPECT_TRUE(FService.RunFailed());
}

// A failed stop, pause or continue is logged and the service reports the state it had.
TEST_F(ServiceFramework, AFailedControlHandlerKeepsThePreviousState) {
    // The first stop throws and the second succeeds, so stops ends at 2.
    int stops = 0;
    std::atomic<bool> failPause{true};
    std::atomic<bool> failContinue{true};
    FService.OnStop = [&](TService&, bool&) {
        if (++stops == 1) throw Exception("stop refused");
    };
    FService.OnPause = [&](TService&, bool&) {
        if (failPause) throw Exception("pause refused");
    };
    FService.OnContinue = [&](TService&, bool& continued) {
        if (failContinue) continued = false;
    };
    Start();
    ASSERT_TRUE(WaitForStatus(TServiceState::Running));
    FService.PostRequest(TControlRequest::Stop);
    FService.PostRequest(TControlRequest::Pause);
    // The status does not change after the refused stop and pause, so the test waits for the third
    // notification (ready, running, running) instead of a state.
    ASSERT_TRUE(FNotes.WaitForCount(3));
    EXPECT_EQ(FService.Status(), TServiceState::Running);
    failPause = false;
    FService.PostRequest(TControlRequest::Pause);
    ASSERT_TRUE(WaitForStatus(TServiceState::Paused));
    FService.PostRequest(TControlRequest::Continue);
    // Setting continued to false reports kPaused as the fifth note and, unlike a throw, writes no
    // log line.
    ASSERT_TRUE(FNotes.WaitForCount(5));
    EXPECT_EQ(FService.Status(), TServiceState::Paused);
    failContinue = false;
    FService.PostRequest(TControlRequest::Continue);
    ASSERT_TRUE(WaitForStatus(TServiceState::Running));
    FService.PostRequest(TControlRequest::Stop);
    Join();
    EXPECT_EQ(FNotes.States(),
              (std::vector<std::string>{kReady, kRunning, kRunning, kPaused, kPaused, kRunning, kStopping}));
    EXPECT_EQ(FLog.Lines(), (std::vector<std::string>{"iqoRiveDur: error 0 0: Service failed on stop: stop refused",
                                                      "iqoRiveDur: error 0 0: Service failed on pause: pause refused"}));
    EXPECT_EQ(stops, 2);
}

// Without an execute handler the service thread waits for requests.
TEST_F(ServiceFramework, WithoutAnExecuteHandlerTheThreadWaitsForRequests) {
    // With no execute handler, Serve itself waits for requests, and the handlers still run in
    // posting order.
    FService.OnExecute = nullptr;
    Start();
    ASSERT_TRUE(WaitForStatus(TServiceState::Running));
    FService.PostRequest(TControlRequest::Pause);
    FService.PostRequest(TControlRequest::Continue);
    FService.PostRequest(TControlRequest::Stop);
    Join();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"start", "pause", "continue", "stop"}));
}
