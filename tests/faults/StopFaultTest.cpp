#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "FaultSupport.h"
#include "MuteListener.h"
#include "PgTableLock.h"
#include "SilentProxy.h"
#include "platform/TextUtils.h"
#include "service/ServiceProcess.h"
#include "service/ServiceTestSupport.h"

using iqo::ReplaceAll;

namespace {

const std::string kInfo = "iqoRiveDur: information 0 1: ";
const std::string kStopCancelled = "The query was cancelled because the service is stopping";

// The service process in a home folder of its own, its unit file naming it there, running its
// first cycle half a second after the start over one data-centre database on the shared
// server, which lists one widget: a query that does not end by itself.
class StopFault : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(EnvironmentValue("IQO_FB_SERVER").empty())
            << "IQO_FB_SERVER is not set: run scripts/test-servers start and eval \"$(scripts/test-servers env)\"";
        std::filesystem::create_directories(FHome.File("units"));
        WriteBytes(FHome.File("units/iqoRiveDur.service"),
                   "[Service]\nType=notify\nExecStart=" + FHome.Path() + "/iqoRiveDurSvc\n");
        FDataCentre = std::make_unique<TDataCentreDatabase>(EnvironmentValue("IQO_FB_SERVER"), EnvironmentValue("IQO_FB_DIR"),
                                                            std::vector<std::string>{Widget()});
        WriteSettings(FHome.File("iqoRiveDur.ini"), {FDataCentre.get()});
    }

    std::string Widget() const { return FHome.File("stall.ini"); }
    std::string Output() const { return FOutputs.File("stall.xml"); }

    // Starts the process; true once it has told systemd that it runs.
    bool Start() {
        FService = std::make_unique<TServiceProcess>(FHome, FHome.File("notify"), FStderr.Fd(),
                                                     std::vector<std::string>{FHome.File("units"), FHome.File("registry"), "500"});
        return FNotify.Receive() == "READY=1\nSTATUS=Running";
    }
    // SIGTERM once `entry` was logged and a moment has passed: the query then runs. The stop
    // ends the process within 10 s; the notifications that came with the stop.
    std::vector<std::string> StopDuring(const std::string& entry) {
        EXPECT_TRUE(FStderr.WaitForLine(entry)) << "not logged: " << entry << "\nlogged:\n" << ReadBytes(FStderr.Path());
        return StopAfterAMoment();
    }
    // SIGTERM a moment from now; as StopDuring.
    std::vector<std::string> StopAfterAMoment(int expectedStatus = 0) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto start = std::chrono::steady_clock::now();
        FService->Signal(SIGTERM);
        const std::optional<int> status = FService->WaitForExit(std::chrono::seconds(10));
        std::cout << "the process ended "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
                  << " ms after SIGTERM" << std::endl;
        EXPECT_EQ(status, expectedStatus) << "the process did not end within 10 s of the stop with the status expected";
        std::vector<std::string> notifications;
        while (const auto n = FNotify.Receive(std::chrono::milliseconds(0))) notifications.push_back(*n);
        return notifications;
    }

    // Query_Timeout=0: only the stop ends a query that stalls.
    void SetNoTimeLimit() {
        WriteBytes(FHome.File("iqoRiveDur.ini"),
                   ReplaceAll(ReadBytes(FHome.File("iqoRiveDur.ini")), "[Settings]\r\n", "[Settings]\r\nQuery_Timeout=0\r\n"));
    }
    // The entries of the stop: STOPPING=1 first among the notifications, the entry that the
    // service was stopped, and last the error entry of the run that the stop cut short, which
    // begins with `failure`.
    void ExpectStopEntries(const std::vector<std::string>& notifications, const std::string& failure) {
        ASSERT_FALSE(notifications.empty());
        EXPECT_EQ(notifications.front(), "STOPPING=1\nSTATUS=Stopping");
        EXPECT_EQ(FStderr.Count(kInfo + "Iqo Vova Duvaza (Widget) Service was stopped"), 1u);
        const auto lines = FStderr.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind(failure, 0), 0u) << lines.back();
    }

    TTempFolder FHome;
    TTempFolder FOutputs;
    TLogFile FStderr{FHome};
    TNotifySocket FNotify{FHome.File("notify")};
    std::unique_ptr<TDataCentreDatabase> FDataCentre;
    std::unique_ptr<TServiceProcess> FService;
};

const std::string kExtend = "EXTEND_TIMEOUT_USEC=10000000";

}  // namespace

// The query waits for a PostgreSQL server behind a path that went silent after the login, and
// no time limit is set: only the stop ends it, by cancelling and then breaking the link.
// systemd is asked to wait meanwhile.
TEST_F(StopFault, SIGTERMDuringAStalledQuery) {
    TSilentProxy proxy(std::stoi(EnvironmentValue("IQO_PG_PORT")), kPgReadyForQuery);
    SetNoTimeLimit();
    WriteWidget(Widget(), Output(),
                ConnectInfo(0, "PostgreSQL", "127.0.0.1", proxy.Port(), EnvironmentValue("IQO_PG_DATABASE"),
                            EnvironmentValue("IQO_PG_USER"), EnvironmentValue("IQO_PG_PASSWORD")),
                "SELECT 1 AS one");
    ASSERT_TRUE(Start());
    const auto notifications = StopDuring("iqoRiveDur: information 2 0: Accessing Iqo CRM Data set");
    ExpectStopEntries(notifications, "iqoRiveDur: error 0 1: ERROR: " + kStopCancelled + " | Connection type 0 ");
    EXPECT_NE(std::find(notifications.begin(), notifications.end(), kExtend), notifications.end());
    EXPECT_EQ(FStderr.Count(kInfo + "Remote Iqo Widget " + Widget() + " has been completed"), 0u)
        << "the interrupted widget stays due";
}

// A psqlODBC query of a PostgreSQL table that another session holds locked, with no time
// limit: the stop cancels it while the server makes it wait.
TEST_F(StopFault, SIGTERMDuringAPsqlOdbcQueryThatWaitsForALock) {
    const std::string table = "iqo_stop_locked_" + std::to_string(getpid());
    const TPgTableLock lock("host=127.0.0.1 port=" + EnvironmentValue("IQO_PG_PORT") + " dbname=" +
                                EnvironmentValue("IQO_PG_DATABASE") + " user=" + EnvironmentValue("IQO_PG_USER") +
                                " password='" + EnvironmentValue("IQO_PG_PASSWORD") + "'",
                            table);
    SetNoTimeLimit();
    WriteWidget(Widget(), Output(),
                ConnectInfo(0, "ODBC", "DRIVER={PostgreSQL Unicode};Server=127.0.0.1;Port=" + EnvironmentValue("IQO_PG_PORT"), 0,
                            EnvironmentValue("IQO_PG_DATABASE"), EnvironmentValue("IQO_PG_USER"),
                            EnvironmentValue("IQO_PG_PASSWORD")),
                "SELECT id FROM " + table);
    ASSERT_TRUE(Start());
    const auto notifications = StopDuring("iqoRiveDur: information 2 0: Accessing Iqo CRM Data set");
    ExpectStopEntries(notifications, "iqoRiveDur: error 0 1: ERROR: " + kStopCancelled + " | Connection type 0  | Provider: ODBC");
    EXPECT_EQ(FStderr.Count(kInfo + "Remote Iqo Widget " + Widget() + " has been completed"), 0u)
        << "the interrupted widget stays due";
}

// A psqlODBC query whose server stops answering in the middle of it, with no time limit: ODBC
// has no way to break the link, and the driver's cancel request cannot get through either. The
// process ends all the same within 10 s of the stop, leaving the worker behind, saying so, and
// with a failure status.
TEST_F(StopFault, SIGTERMDuringAnOdbcQueryWhosePeerStoppedAnswering) {
    TSilentProxy proxy(std::stoi(EnvironmentValue("IQO_PG_PORT")));
    SetNoTimeLimit();
    WriteWidget(Widget(), Output(),
                ConnectInfo(0, "ODBC", "DRIVER={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(proxy.Port()), 0,
                            EnvironmentValue("IQO_PG_DATABASE"), EnvironmentValue("IQO_PG_USER"),
                            EnvironmentValue("IQO_PG_PASSWORD")),
                "SELECT pg_sleep(2) AS slept, 1 AS one");
    ASSERT_TRUE(Start());
    ASSERT_TRUE(FStderr.WaitForLine("iqoRiveDur: information 2 0: Accessing Iqo CRM Data set")) << ReadBytes(FStderr.Path());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    proxy.Silence();
    const auto notifications = StopAfterAMoment(1);
    ASSERT_FALSE(notifications.empty());
    EXPECT_EQ(notifications.front(), "STOPPING=1\nSTATUS=Stopping");
    EXPECT_EQ(FStderr.Count(kInfo + "Iqo Vova Duvaza (Widget) Service was stopped"), 1u);
    const auto lines = FStderr.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "iqoRiveDur: error 0 1: The worker did not end within 6 seconds of the stop: a database call "
                            "ignored its cancellation. The service ends without waiting for it; the widget in progress "
                            "stays due");
    EXPECT_EQ(FStderr.Count(kInfo + "Remote Iqo Widget " + Widget() + " has been completed"), 0u);
}

// A combined query whose endless recursive CTE streams rows into a remote data file that keeps
// growing: the stop ends the save, and its temporary file is removed.
TEST_F(StopFault, SIGTERMDuringACombinedQuery) {
    TSQLiteSourceDatabase source({"CREATE TABLE t (id INTEGER)", "INSERT INTO t VALUES (1)"});
    const std::string& db = source.Connection().Database();
    WriteBytes(Widget(), "[Widget_Options]\r\nWidget_RemoteXML=1\r\nWidget_AutoRefresh=0\r\nWidget_DataSource=2\r\n"
                         "Widget_RemoteXMLFile=" + Output() + "\r\n" + ConnectInfo(0, "SQLite", "", 0, db, "", "") +
                             ConnectInfo(1, "SQLite", "", 0, db, "", "") + ConnectInfo(2, "SQLite", "", 0, db, "", "") +
                             ConnectInfo(3, "SQLite", "", 0, db, "", ""));
    WriteBytes(Widget() + "_01", "SELECT id FROM t");
    WriteBytes(Widget() + "_02", "SELECT id FROM t");
    // The source's rows repeated without end (CROSS JOIN keeps r the outer loop, so it is never
    // materialized): columns the sources type stream to the file.
    WriteBytes(Widget() + "_03", "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT IQOSQL.* FROM r CROSS JOIN IQOSQL");
    ASSERT_TRUE(Start());
    const auto notifications = StopDuring(kInfo + "Saving XML Data " + Output());
    ExpectStopEntries(notifications, "iqoRiveDur: error 0 1: ERROR: " + kStopCancelled + " | Opening combined ");
    EXPECT_TRUE(std::filesystem::is_empty(FOutputs.Path())) << "the save's temporary file is removed";
}

namespace {

// A database that the worker connects to, at a port that takes the connection and never
// answers: the Connect_Info section of a source there, or none for the data-centre database
// itself; and how the entry of the cut short run begins.
struct TMuteDatabase {
    const char* name;
    std::string (*section)(int port);
    std::string failure;
};

void PrintTo(const TMuteDatabase& database, std::ostream* out) { *out << database.name; }

const TMuteDatabase kMuteDatabases[] = {
    {"PostgreSQLSource",
     [](int port) {
         return ConnectInfo(0, "PostgreSQL", "127.0.0.1", port, EnvironmentValue("IQO_PG_DATABASE"), EnvironmentValue("IQO_PG_USER"),
                            EnvironmentValue("IQO_PG_PASSWORD"));
     },
     "iqoRiveDur: error 0 1: ERROR: " + kStopCancelled + " | Connection type 0  | Provider: PostgreSQL"},
    {"FirebirdSource",
     [](int port) {
         return ConnectInfo(0, "Firebird", "127.0.0.1/" + std::to_string(port), 0, "/srv/crm.fdb", EnvironmentValue("IQO_FB_USER"),
                            EnvironmentValue("IQO_FB_PASSWORD"));
     },
     "iqoRiveDur: error 0 1: ERROR: " + kStopCancelled + " | Connection type 0  | Provider: Interbase"},
    {"PsqlOdbcSource",
     [](int port) {
         return ConnectInfo(0, "ODBC", "DRIVER={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(port), 0,
                            EnvironmentValue("IQO_PG_DATABASE"), EnvironmentValue("IQO_PG_USER"), EnvironmentValue("IQO_PG_PASSWORD"));
     },
     "iqoRiveDur: error 0 1: ERROR: " + kStopCancelled + " | Connection type 0  | Provider: ODBC"},
    {"DataCentreDatabase", nullptr, "iqoRiveDur: error 2 0: Error: During Vova Duvaza check process " + kStopCancelled},
};

class StopDuringConnect : public StopFault, public ::testing::WithParamInterface<TMuteDatabase> {};

}  // namespace

// The connect call of each provider blocks up to its connect time-out (15 s) when the server
// takes the connection and never answers: the stop does not wait for it.
TEST_P(StopDuringConnect, SIGTERMWhileTheWorkerConnects) {
    const TMuteDatabase& database = GetParam();
    TMuteListener mute;
    if (database.section) {
        WriteWidget(Widget(), Output(), database.section(mute.Port()), "SELECT 1 AS one");
    } else {
        WriteBytes(FHome.File("iqoRiveDur.ini"), ReplaceAll(ReadBytes(FHome.File("iqoRiveDur.ini")),
                                                            "Firebird_Server=" + FDataCentre->Server() + "\r\n",
                                                            "Firebird_Server=127.0.0.1/" + std::to_string(mute.Port()) + "\r\n"));
    }
    ASSERT_TRUE(Start());
    ASSERT_TRUE(mute.WaitForConnection(std::chrono::seconds(10))) << "the worker did not connect";
    ExpectStopEntries(StopAfterAMoment(), database.failure);
    EXPECT_EQ(FStderr.Count(kInfo + "Remote Iqo Widget " + Widget() + " has been completed"), 0u)
        << "the interrupted widget stays due";
}

INSTANTIATE_TEST_SUITE_P(MuteDatabases, StopDuringConnect, ::testing::ValuesIn(kMuteDatabases),
                         [](const ::testing::TestParamInfo<TMuteDatabase>& info) { return std::string(info.param.name); });
