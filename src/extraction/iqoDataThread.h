#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <memory>
#include <string>
#include <thread>

#include "common/ServiceSettings.h"
#include "dbaccess/DbConnection.h"
#include "dbaccess/DbWatchdog.h"
#include "dbaccess/FirebirdClient.h"

namespace iqo {

// The worker's sleeps in milliseconds. The service always uses these values; tests shorten
// them.
struct TIqoDataThreadSleeps {
    int32_t FirstSleep = 60000;  // before the first cycle
    int32_t SleepRate = 60000;   // after each cycle
};

// The polling worker: after the first sleep, while not terminated, one cycle (when the
// running flag is set) and a sleep. A cycle reads the service settings file "iqoRiveDur.ini"
// in ServicePath, and for each data-centre database lists the widgets of its IQOWIDGET table
// and runs the extraction job of each widget that asks for remote data. Pause and continue
// are a flag the run tests before each cycle. Every query runs under a time limit
// (Query_Timeout of the settings file), after which it is cancelled and the job logs its
// failure. Terminate ends the run promptly: it wakes the worker from its sleep, cancels the
// database call in progress, and the cycle goes no further.
class TIqoDataThread {
public:
    static constexpr const char* kClientLibraryName = kFirebirdClientLibraryName;

    // With CreateSuspended false the run starts at once; otherwise at Start.
    explicit TIqoDataThread(bool CreateSuspended, TIqoDataThreadSleeps sleeps = {});
    // Destroy: terminates the run and waits until it has ended, then closes and releases the
    // data-centre connection, ignoring any error.
    ~TIqoDataThread();
    TIqoDataThread(const TIqoDataThread&) = delete;
    TIqoDataThread& operator=(const TIqoDataThread&) = delete;

    void Start();
    // From any thread: sets the terminate flag, wakes the worker and cancels its database call
    // in progress; does not wait.
    void Terminate();
    bool Terminated() const { return FTerminated; }
    // Waits up to `timeout` for the run to end: true when it has ended (or never started).
    bool WaitFor(std::chrono::milliseconds timeout);

    // The time limit of each query in seconds (0: none); a cycle takes it from the settings
    // file.
    int32_t QueryTimeout() const { return FQueryTimeout; }
    void SetQueryTimeout(int32_t seconds) { FQueryTimeout = seconds; }

    bool ThreadRunning() const { return FThreadRunning; }
    void SetThreadRunning(bool running) { FThreadRunning = running; }

    // One cycle now, on the calling thread (the run's cycle; the admin tool calls it on a
    // worker that was never started).
    void Cycle();

    // The service settings file: the number of data-centre databases, and the settings of
    // database n, shown by the five accessors below (kept from the previous database for keys
    // that its section lacks).
    void LoadConnectionCount();
    void LoadConnectionInfo(int32_t n);
    int32_t ConnectionNo() const { return FConnectionNo; }
    const std::string& FirebirdDLL() const { return FConnectionInfo.FirebirdDLL; }
    const std::string& FirebirdServer() const { return FConnectionInfo.FirebirdServer; }
    const std::string& FirebirdDB() const { return FConnectionInfo.FirebirdDB; }
    const std::string& FirebirdUser() const { return FConnectionInfo.FirebirdUser; }
    const std::string& FirebirdPWD() const { return FConnectionInfo.FirebirdPWD; }

    // The extraction job of one widget definition file (P: its path, trimmed). Raises nothing.
    void ExtractWidgetData(const std::string& P);
    // The description of the connections of the last job, as its error entries end with it.
    const std::string& ErrorMsg() const { return FErrorMsg; }

private:
    void Execute();
    // Sleeps unless the run is terminated meanwhile.
    void Sleep(int32_t milliseconds);
    void TerminateIQO();
    void EnsureConnection();
    // One data-centre database: every failure becomes one error entry.
    void CheckDataCentre();
    void CheckWidget(const std::string& storedPath);
    void CloseConnectionQuietly();

    std::unique_ptr<TDbConnection> FIQOConnect;
    TConnectionInfo FConnectionInfo;
    int32_t FConnectionNo = 0;
    // Shared with the service thread (pause, continue) and read by the run between sleeps.
    std::atomic<bool> FThreadRunning{false};
    int32_t FSleepRate = 0;
    std::string FErrorMsg;

    int32_t FQueryTimeout = TServiceSettings::kDefaultQueryTimeout;

    TIqoDataThreadSleeps FSleeps;
    std::atomic<bool> FTerminated{false};
    std::mutex FStateLock;
    std::condition_variable FStateChanged;  // terminated, or the run ended
    bool FRunEnded = false;
    TDbWatchdog FWatchdog;
    std::thread FThread;  // last: the run starts when every other field exists
};

}  // namespace iqo
