#include <array>
#include <cstdlib>
#include <exception>
#include <functional>
#include <vector>

#include "dbaccess/ConnectStringPasswords.h"
#include "dbaccess/DbQuery.h"
#include "dbaccess/DbWatchdog.h"
#include "extraction/RemoteDataFile.h"
#include "extraction/WidgetDefinition.h"
#include "extraction/iqoDataThread.h"
#include "extraction/iqoprovclass.h"
#include "vquery/VirtualQuery.h"
#include "platform/DateTime.h"
#include "platform/EventLog.h"
#include "platform/Exception.h"
#include "platform/FileOperations.h"
#include "platform/FileUtils.h"
#include "platform/RegionalSettings.h"
#include "platform/TextUtils.h"
#include "common/LogTarget.h"

namespace iqo {

namespace {

void Log(const std::string& message, int eventType) {
    iqoRiveDur().WriteLogMessage(message, eventType, kIqoLogCategory);
}

// The entries that go straight to the event log, without the text-log fallback.
void LogDirect(const std::string& message) {
    iqoRiveDur().LogMessage(message, EVENTLOG_INFORMATION_TYPE, kIqoLogCategory, 0);
}

// Configures a connection from the item at a position of the connection list.
void ConfigureConnection(TDbConnection& connection, const TProvConnections& list, int position,
                         const char* firebirdName) {
    connection.Close();
    connection.SetLoginPrompt(false);
    const TProvConnect* item = list.getItems(position);
    if (!item)
        throw Exception("The widget definition file holds no Connect_Info section for position " +
                        std::to_string(position) + " of its connection list (" + std::to_string(list.Count()) +
                        " present)");
    const std::string provider = UpperCaseAscii(item->Provider());
    connection.SetProviderName(provider == "FIREBIRD" ? std::string(firebirdName) : item->Provider());
    connection.SetServer(item->Server());
    connection.SetDatabase(item->Database());
    connection.SetUsername(item->User());
    connection.SetPassword(item->PWD());
    connection.SetPort(item->PortNo());
    if (provider == "ODBC" && Trim(connection.Server()).empty()) connection.SetServer(connection.Database());
}

// The description of a configured connection that the job's error entries end with. A server
// or database text may be a whole ODBC connection string: its password is masked.
std::string Describe(const TDbConnection& c, const std::string& heading, const char* userLabel) {
    return heading + "Provider: " + c.ProviderName() + "\rServer: " + MaskConnectStringPasswords(c.Server()) +
           "\rDatabase: " + MaskConnectStringPasswords(c.Database()) + "\r" + userLabel + c.Username();
}

// The working objects of one job, released on every way out. Modes 0 and 1 use the first
// connection only; mode 2 uses both.
struct TExtractionJob {
    int32_t Mode = 0;
    std::string Output;
    std::array<std::string, 3> SQL;  // the texts of the side files "_01", "_02" and "_03"
    TProvConnections Connections;
    TDbConnection First;
    TDbConnection Second;
};

// The refresh switch and the refresh interval: whether the widget is due now.
bool Due(const TWidgetDefinition& widget) {
    if (widget.RefreshOff()) return false;
    const TDateTime last = widget.LastRemoteXML();
    const int64_t elapsed = std::llabs(DateTimeToMilliseconds(Now()) - DateTimeToMilliseconds(last)) / 60000;
    if (elapsed < int64_t{widget.AutoRefresh()} - 5) {
        Log("Not within Refresh and Widget_LastRemoteXML " + FormatIsoDateTime(last, RegionalSettings().TimeSeparator),
            EVENTLOG_INFORMATION_TYPE);
        return false;
    }
    return true;
}

// The mode, the output path, the SQL texts (whatever the mode) and the connection list. The
// side files are loaded first: one that cannot be read ends the job before any section is
// listed.
void Read(const TWidgetDefinition& widget, TExtractionJob& job) {
    job.Mode = widget.DataSource();
    job.Output = widget.RemoteXMLFile();
    job.SQL = widget.LoadSQLTexts();
    for (const TConnectInfoSection& section : widget.ReadConnectInfos()) {
        LogDirect("Adding connection info Connect_info_" + std::to_string(section.Number));
        const TProvConnect& c = section.Connect;
        job.Connections.AddConnection(c.Provider(), c.Server(), c.Database(), c.User(), c.PWD(), c.PortNo());
    }
}

// The connection or connections of the mode, described in errorMsg. Another mode configures
// nothing.
void Configure(TExtractionJob& job, std::string& errorMsg) {
    if (job.Mode == 0 || job.Mode == 1) {
        LogDirect(job.Mode == 0 ? "Accessing Iqo CRM Data set" : "Accessing Sage Pastel Accounting Data set ");
        ConfigureConnection(job.First, job.Connections, job.Mode, "Interbase");
        errorMsg = Describe(job.First, job.Mode == 0 ? "Connection type 0 \r" : "Connection type 1 \r",
                            job.Mode == 0 ? "UserName: " : "Username: ");
    } else if (job.Mode == 2) {
        LogDirect("Accessing Combined Data set");
        ConfigureConnection(job.Second, job.Connections, 2, "InterBase");
        errorMsg = Describe(job.Second, "Connection 2\r", "Username: ");
        ConfigureConnection(job.First, job.Connections, 3, "Interbase");
        errorMsg += "\r\r" + Describe(job.First, "Connection 3\r", "Username: ");
    }
}

// Deletes the previous remote data file, or makes its folder. False when the output path is
// blank: the job ends there. A failure here is logged and the run goes on, where the save
// then reports it.
bool ClearOutput(const std::string& O, const std::string& errorMsg) {
    if (Trim(O).empty()) {
        Log("Remote Dataset is blank " + O + "\r" + errorMsg, EVENTLOG_INFORMATION_TYPE);
        return false;
    }
    // A link to a regular file loses its target, which the save then replaces; anything else
    // than a regular file (a device, a FIFO, a folder) is left alone and the save refuses it.
    if (FileExists(O)) {
        if (FileOperations().Unlink(ResolveSymbolicLinks(O).c_str()) != 0)
            Log("Failed to delete existing file " + O + "\r" + errorMsg, EVENTLOG_ERROR_TYPE);
    } else {
        const std::string folder = ExtractFileDir(O);
        if (folder.empty() || (!DirectoryExists(folder) && !ForceDirectories(folder)))
            Log("Failed to create remote data directory " + O + "\r" + errorMsg, EVENTLOG_ERROR_TYPE);
    }
    return true;
}

// The time limit of each query and the watchdog that holds it.
struct TQueryLimit {
    TDbWatchdog& Watchdog;
    int32_t Seconds;

    void Watch(std::vector<TCancellerSource> sources, const std::function<void()>& work) const {
        Watchdog.Watch(Seconds, std::move(sources), work);
    }
    // The save's checkpoint: a large file ends promptly too.
    std::function<void()> Checkpoint() const {
        return [&watchdog = Watchdog] { watchdog.Check(); };
    }
};

TCancellerSource CancellerOf(const TDbConnection& connection) {
    return [&connection] { return connection.Canceller(); };
}

// The query's time limit covers it from the connection's open to the end of the save. Its
// rows stream from the server into the file, read once and forward only.
void RunSingle(TExtractionJob& job, const std::string& errorMsg, const TQueryLimit& limit) {
    limit.Watch({CancellerOf(job.First)}, [&] {
        job.First.Open();
        TDbQuery query(&job.First);
        query.SetForwardOnly(true);
        query.SetSQL(job.SQL[0]);
        query.Prepare();
        query.Open();
        Log("Saving XML Data " + job.Output + "\r" + errorMsg, EVENTLOG_INFORMATION_TYPE);
        SaveRemoteDataFile(query, job.Output, limit.Checkpoint());
        query.Close();
        job.First.Close();
    });
}

// The accounting side becomes PASTELSQL, the CRM side IQOSQL, and the third text runs over
// both. errorMsg gains a mark before each opening, so that a failure tells how far it came.
// Each connection's opening and each query has its time limit: the source queries for their
// opening, the combined query from its opening to the end of the save. The sources are held
// whole, as the combined query reads them any number of times; its own rows stream into the file.
void RunCombined(TExtractionJob& job, std::string& errorMsg, const TQueryLimit& limit) {
    limit.Watch({CancellerOf(job.First)}, [&] { job.First.Open(); });
    limit.Watch({CancellerOf(job.Second)}, [&] { job.Second.Open(); });
    TDbQuery crm(&job.First);
    TDbQuery accounts(&job.Second);
    TVirtualQuery combined;
    crm.SetSQL(job.SQL[0]);
    accounts.SetSQL(job.SQL[1]);
    combined.SetSQL(job.SQL[2]);
    combined.SetForwardOnly(true);
    combined.SourceDataSets().Clear();
    TDataSetLink& pastel = combined.SourceDataSets().Add();
    pastel.DataSet = &accounts;
    pastel.TableName = "PASTELSQL";
    TDataSetLink& iqo = combined.SourceDataSets().Add();
    iqo.DataSet = &crm;
    iqo.TableName = "IQOSQL";
    errorMsg = "Opening First \r" + errorMsg;
    limit.Watch({CancellerOf(job.First)}, [&] { crm.Open(); });
    errorMsg = "Opening Second \r" + errorMsg;
    limit.Watch({CancellerOf(job.Second)}, [&] { accounts.Open(); });
    errorMsg = "Opening combined \r" + errorMsg;
    limit.Watch({[&combined] { return combined.Canceller(); }, CancellerOf(job.First), CancellerOf(job.Second)}, [&] {
        combined.Open();
        Log("Saving XML Data " + job.Output, EVENTLOG_INFORMATION_TYPE);
        SaveRemoteDataFile(combined, job.Output, limit.Checkpoint());
        combined.Close();
        crm.Close();
        accounts.Close();
        job.First.Close();
        job.Second.Close();
    });
}

// The query of the mode, saved to the output path. A failure is logged and the job goes on to
// the stamp; another mode runs nothing. False when a stop request ended the run: the widget
// then stays due.
bool Run(TExtractionJob& job, std::string& errorMsg, const TQueryLimit& limit) {
    if (job.Mode != 0 && job.Mode != 1 && job.Mode != 2) return true;
    try {
        if (job.Mode == 2)
            RunCombined(job, errorMsg, limit);
        else
            RunSingle(job, errorMsg, limit);
    } catch (const std::exception& e) {
        Log("ERROR: " + std::string(e.what()) + "\r" + errorMsg, EVENTLOG_ERROR_TYPE);
        return !limit.Watchdog.Stopped();
    }
    return true;
}

// The time of the run as Widget_LastRemoteXML: a stamp that cannot be written leaves the widget
// due.
void Stamp(const std::string& P) {
    try {
        TWidgetDefinition::StampLastRemoteXML(P, Now());
        Log("Remote Iqo Widget " + P + " has been completed", EVENTLOG_SUCCESS);
    } catch (const std::exception& e) {
        Log("ERROR: " + std::string(e.what()), EVENTLOG_ERROR_TYPE);
    }
}

}  // namespace

void TIqoDataThread::ExtractWidgetData(const std::string& P) {
    if (!FileExists(P)) {
        Log("Iqo Widget file " + P + " does not exist", EVENTLOG_INFORMATION_TYPE);
        return;
    }
    FErrorMsg.clear();
    Log("Creating dataset for Widget file " + P, EVENTLOG_INFORMATION_TYPE);

    TExtractionJob job;
    // A failure up to the clearing of the output path ends the job unstamped.
    try {
        const TWidgetDefinition widget(P);
        if (!Due(widget)) return;
        Read(widget, job);
        Configure(job, FErrorMsg);
        if (!ClearOutput(job.Output, FErrorMsg)) return;
    } catch (const std::exception& e) {
        Log("ERROR: Creating remote data set " + std::string(e.what()) + "\r\r" + FErrorMsg, EVENTLOG_ERROR_TYPE);
        return;
    }
    if (Run(job, FErrorMsg, {FWatchdog, FQueryTimeout})) Stamp(P);
}

}  // namespace iqo
