#include "iqoDataThread.h"

#include <chrono>
#include <csignal>

#include "dbaccess/DbQuery.h"
#include "extraction/WidgetDefinition.h"
#include "platform/EventLog.h"
#include "platform/FileUtils.h"
#include "platform/TextUtils.h"
#include "common/IQOCommon.h"
#include "common/LogTarget.h"

namespace iqo {

namespace {

constexpr const char* kProviderName = "Interbase";

void LogInformation(const std::string& message) {
    iqoRiveDur().WriteLogMessage(message, EVENTLOG_INFORMATION_TYPE, kIqoLogCategory);
}

TServiceSettings Settings() { return TServiceSettings(ServicePath() + TServiceSettings::kFileName); }

}  // namespace

TIqoDataThread::TIqoDataThread(bool CreateSuspended, TIqoDataThreadSleeps sleeps) : FSleeps(sleeps) {
#ifdef SIGXFSZ
    // Under a file-size limit (ulimit -f, LimitFSIZE=) a write beyond it would end the whole
    // process; ignored, the write fails with EFBIG and the job logs it like a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    if (!CreateSuspended) Start();
}

TIqoDataThread::~TIqoDataThread() {
    if (FThread.joinable()) {
        Terminate();
        FThread.join();
    }
    try {
        if (FIQOConnect && FIQOConnect->Connected()) FIQOConnect->Close();
    } catch (const std::exception&) {
        // Destroying the worker ignores errors.
    }
    FIQOConnect.reset();
}

void TIqoDataThread::Start() {
    if (FThread.joinable()) return;
    // Set before the thread exists, so that a pause that follows at once is never undone.
    FThreadRunning = true;
    FThread = std::thread([this] {
        try {
            Execute();
        } catch (const std::exception&) {
            // Every database's failure is logged within the cycle; what escapes it (no memory
            // left) ends the run rather than the process.
        }
        TerminateIQO();
        {
            std::lock_guard<std::mutex> lock(FStateLock);
            FRunEnded = true;
        }
        FStateChanged.notify_all();
    });
}

void TIqoDataThread::Terminate() {
    {
        std::lock_guard<std::mutex> lock(FStateLock);
        FTerminated = true;
    }
    FStateChanged.notify_all();
    FWatchdog.Stop();
}

bool TIqoDataThread::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(FStateLock);
    if (!FThread.joinable()) return true;
    return FStateChanged.wait_for(lock, timeout, [this] { return FRunEnded; });
}

void TIqoDataThread::Sleep(int32_t milliseconds) {
    std::unique_lock<std::mutex> lock(FStateLock);
    FStateChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return FTerminated.load(); });
}

void TIqoDataThread::EnsureConnection() {
    if (FIQOConnect) return;
    FIQOConnect = std::make_unique<TDbConnection>();
    FIQOConnect->SetLoginPrompt(false);
    FIQOConnect->SetProviderName(kProviderName);
}

void TIqoDataThread::Execute() {
    EnsureConnection();
    FSleepRate = FSleeps.SleepRate;
    Sleep(FSleeps.FirstSleep);
    while (!FTerminated) {
        if (FThreadRunning) Cycle();
        Sleep(FSleepRate);
    }
}

void TIqoDataThread::TerminateIQO() { FThreadRunning = false; }

void TIqoDataThread::Cycle() {
    EnsureConnection();
    LoadConnectionCount();
    FQueryTimeout = Settings().QueryTimeout();
    // 64 bits: a count of the largest 32-bit value must still end the loop.
    for (int64_t n = 1; n <= FConnectionNo && !FTerminated; ++n) {
        LoadConnectionInfo(static_cast<int32_t>(n));
        if (Trim(FConnectionInfo.FirebirdServer).empty() || Trim(FConnectionInfo.FirebirdDB).empty()) continue;
        CheckDataCentre();
    }
}

void TIqoDataThread::CheckDataCentre() {
    try {
        // Configuring belongs to the protected block too: an error there must not end the run.
        FIQOConnect->Close();
        FIQOConnect->SetProviderName(kProviderName);
        FIQOConnect->SetServer(FConnectionInfo.FirebirdServer);
        FIQOConnect->SetUsername(FConnectionInfo.FirebirdUser);
        FIQOConnect->SetPassword(FConnectionInfo.FirebirdPWD);
        FIQOConnect->SpecificOptions().SetValue("ClientLibrary", FConnectionInfo.FirebirdDLL + kClientLibraryName);
        FIQOConnect->SetDatabase(FConnectionInfo.FirebirdDB);

        const TCancellerSource canceller = [this] { return FIQOConnect->Canceller(); };
        FWatchdog.Watch(FQueryTimeout, {canceller}, [&] { FIQOConnect->Open(); });
        TDbQuery query(FIQOConnect.get());
        LogInformation("Checking Widgets on " + FConnectionInfo.FirebirdServer + ":" + FConnectionInfo.FirebirdDB);
        query.SetSQL("SELECT ID, WIZFILENAME FROM IQOWIDGET");
        FWatchdog.Watch(FQueryTimeout, {canceller}, [&] {
            query.Prepare();
            query.Open();
        });
        LogInformation("Nr of widgets to check for remote data requirement: " + std::to_string(query.RecordCount()));
        // A stop ends the cycle after the widget in progress.
        for (; !query.Eof() && !FTerminated; query.Next()) CheckWidget(query.FieldByName("WizFileName").AsString());
        query.Close();
        FIQOConnect->Close();
    } catch (const std::exception& e) {
        iqoRiveDur().LogMessage(std::string("Error: During Vova Duvaza check process ") + e.what(), EVENTLOG_ERROR_TYPE,
                                kIqoLogCategory, 0);
        CloseConnectionQuietly();
    }
}

void TIqoDataThread::CheckWidget(const std::string& storedPath) {
    const std::string path = Trim(storedPath);
    if (!FileExists(path)) {
        LogInformation("Widget File does not exist: " + storedPath);
        return;
    }
    LogInformation("Checking Widget file: " + storedPath);
    if (TWidgetDefinition::RemoteXML(path)) {
        LogInformation("Executing data extraction " + storedPath);
        ExtractWidgetData(path);
    }
}

void TIqoDataThread::CloseConnectionQuietly() {
    try {
        FIQOConnect->Close();
    } catch (const std::exception&) {
        // The error entry of this database is written; the next database opens afresh.
    }
}

void TIqoDataThread::LoadConnectionCount() { FConnectionNo = Settings().ConnectionCount(); }

void TIqoDataThread::LoadConnectionInfo(int32_t n) { Settings().ReadConnectionInfo(n, FConnectionInfo); }

}  // namespace iqo
