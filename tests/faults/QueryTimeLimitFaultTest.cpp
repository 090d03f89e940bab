/*
 * Checks that a query time limit of two seconds, set in the settings file, ends stalled queries
 * without holding up the cycle. The fixture writes widget files into temporary folders and
 * settings with Query_Timeout added. Each test builds its faults (silent proxies, a listener that
 * never answers, a table lock, queries that run or stream too long), runs one worker cycle timed
 * against kBound, and compares the whole log with the expected entries. The first test stalls one
 * source widget per case and expects the next widget to be served; the second stalls the
 * data-centre query itself and expects the next database to be served.
 */
#include <chrono>
#include <functional>
#include <iostream>

#include <gtest/gtest.h>

#include "FaultSupport.h"
#include "MuteListener.h"
#include "PgTableLock.h"
#include "PrivateServerTest.h"
#include "SilentProxy.h"
#include "extraction/iqoDataThread.h"
#include "platform/TextUtils.h"

using namespace iqo;

namespace {

constexpr int kLimit = 2;
// The number in this text must match kLimit, since the log entries are compared with it word for
// word.
const std::string kCancelled = "The query was cancelled after the time limit of 2 seconds";
// What a stalled query may take at most: the limit, the grace before the link is aborted, and
// some room.
constexpr auto kBound = std::chrono::seconds(kLimit + 10);

// A cycle under a time limit of 2 seconds: each fault stalls the query of one widget (or the
// data-centre query itself), and the cycle goes on with the next widget (or database) within
// the limit plus 10 s.
class QueryTimeLimitFault : public TPrivateServerTest {
protected:
    // Widgets are name.ini in FWidgets and outputs name.xml in FOutputs, so the end of each case
    // can list FOutputs for stray files.
    std::string Widget(const std::string& name) const { return FWidgets.File(name + ".ini"); }
    std::string Output(const std::string& name) const { return FOutputs.File(name + ".xml"); }

    // The settings file of the databases given, with the time limit.
    void WriteLimitedSettings(const std::string& text) {
        // Inserts the key right after the [Settings] header, which must end in CRLF to match; with
        // kLimit 2 the new line reads Query_Timeout=2.
        WriteBytes(FHome.File("iqoRiveDur.ini"),
                   ReplaceAll(text, "[Settings]\r\n", "[Settings]\r\nQuery_Timeout=" + std::to_string(kLimit) + "\r\n"));
    }

    void WriteNextWidget() {
        WriteWidget(Widget("next"), Output("next"), ConnectInfo(0, "SQLite", "", 0, FSource->Connection().Database(), "", ""),
                    kCustomerSql);
        // Removing the output means a file left by an earlier case cannot pass the checks on the
        // next widget.
        std::filesystem::remove(Output("next"));
    }

    // A mode-2 widget over two SQLite sources (the third and fourth of its four sections), with
    // its three side files.
    void WriteCombinedWidget(const std::string& path, const std::string& output, const std::string& combinedSql) {
        const std::string& db = FSource->Connection().Database();
        WriteBytes(path, "[Widget_Options]\r\nWidget_RemoteXML=1\r\nWidget_AutoRefresh=0\r\nWidget_DataSource=2\r\n"
                         "Widget_RemoteXMLFile=" + output + "\r\n" + ConnectInfo(0, "SQLite", "", 0, db, "", "") +
                             ConnectInfo(1, "SQLite", "", 0, db, "", "") + ConnectInfo(2, "SQLite", "", 0, db, "", "") +
                             ConnectInfo(3, "SQLite", "", 0, db, "", ""));
        // The side files take the widget path plus _01, _02 and _03; the first two hold the
        // customer query and only the third the case's SQL.
        WriteBytes(path + "_01", kCustomerSql);
        WriteBytes(path + "_02", kCustomerSql);
        WriteBytes(path + "_03", combinedSql);
    }

    // Runs a cycle; its length, also shown in the test's output.
    std::chrono::steady_clock::duration TimedCycle(TIqoDataThread& worker) {
        // steady_clock measures elapsed time unaffected by changes to the wall clock.
        const auto start = std::chrono::steady_clock::now();
        worker.Cycle();
        const auto took = std::chrono::steady_clock::now() - start;
        std::cout << "cycle took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms" << std::endl;
        return took;
    }

    TTempFolder FWidgets;
    TTempFolder FOutputs;
    std::unique_ptr<TSQLiteSourceDatabase> FSource = CustomerSource();
};

int PortOf(const std::string& server) { return std::stoi(server.substr(server.find('/') + 1)); }

}  // namespace

TEST_F(QueryTimeLimitFault, AStalledSourceQueryIsCancelledAndTheNextWidgetServed) {
    // Lists the stall widget before the next one, the order the expected log follows.
    TDataCentreDatabase dc(EnvironmentValue("IQO_FB_SERVER"), EnvironmentValue("IQO_FB_DIR"), {Widget("stall"), Widget("next")});
    // The comma operator writes the plain settings first, then yields the path that ReadBytes
    // reads back; the limited copy goes to iqoRiveDur.ini.
    WriteLimitedSettings(ReadBytes((WriteSettings(FHome.File("plain.ini"), {&dc}), FHome.File("plain.ini"))));
    // A Firebird database on the private server, the source of the Firebird cases that run or
    // stream past the limit.
    TDataCentreDatabase firebirdSource(Servers()->FirebirdServer(), Servers()->FirebirdFolder(), {});
    const int pgPort = Servers()->PostgreSQLPort();
    TSilentProxy pgProxy(pgPort, kPgReadyForQuery);
    TMuteListener mute;
    const std::string muteFirebird = "127.0.0.1/" + std::to_string(mute.Port());
    const std::string proxiedOdbc = "DRIVER={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(pgProxy.Port());
    const std::string muteOdbc = "DRIVER={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(mute.Port());

    const std::string pgDescription =
        "Connection type 0 \rProvider: PostgreSQL\rServer: 127.0.0.1\rDatabase: iqotest\rUserName: iqotest";
    const std::string odbcServer = "DRIVER={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(pgPort);
    const std::string odbcDescription =
        "Connection type 0 \rProvider: ODBC\rServer: " + odbcServer + "\rDatabase: iqotest\rUserName: iqotest";
    const std::string fbDescription = "Connection type 0 \rProvider: Interbase\rServer: " + firebirdSource.Server() +
                                      "\rDatabase: " + firebirdSource.Path() + "\rUserName: " + TDataCentreDatabase::User();
    const std::string& db = FSource->Connection().Database();
    const std::string combinedDescription = "Opening combined \rOpening Second \rOpening First \rConnection 2\rProvider: SQLite\rServer: \rDatabase: " +
                                            db + "\rUsername: \r\rConnection 3\rProvider: SQLite\rServer: \rDatabase: " + db +
                                            "\rUsername: ";
    // r has no stop condition and counts 1, 2, 3 on without end, so any query over it runs until
    // cancelled.
    const std::string endless = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) ";
    struct Case {
        const char* name;
        std::string section, sql;  // mode 0; a combined query when the section is empty
        std::vector<TLogEntry> run;  // the job's entries from its configuration to its failure
    };
    // saving: the limit strikes while the rows stream into the file.
    const auto single = [&](const std::string& description, bool saving = false) {
        // single(pgDescription) yields the two Direct entries, then the Error with kCancelled and
        // the description; with saving, a save Info for the stall output comes between them.
        std::vector<TLogEntry> entries{Direct("Adding connection info Connect_info_0"), Direct("Accessing Iqo CRM Data set")};
        if (saving) entries.push_back(Info("Saving XML Data " + Output("stall") + "\r" + description));
        entries.push_back(Error("ERROR: " + kCancelled + "\r" + description));
        return entries;
    };
    const std::vector<TLogEntry> combinedHead{Direct("Adding connection info Connect_info_0"),
                                              Direct("Adding connection info Connect_info_1"),
                                              Direct("Adding connection info Connect_info_2"),
                                              Direct("Adding connection info Connect_info_3"),
                                              Direct("Accessing Combined Data set")};
    // Unlike single, the save entry carries no description, and the error always carries
    // combinedDescription.
    auto combined = [&](bool saving) {
        std::vector<TLogEntry> entries = combinedHead;
        if (saving) entries.push_back(Info("Saving XML Data " + Output("stall")));
        entries.push_back(Error("ERROR: " + kCancelled + "\r" + combinedDescription));
        return entries;
    };
    // Each case stalls the stall widget in its own way; the two cases whose SQL names locked_rows
    // rely on the lock the loop takes for them.
    const Case cases[] = {
        {"PostgreSQL behind a proxy that goes silent after the login",
         ConnectInfo(0, "PostgreSQL", "127.0.0.1", pgProxy.Port(), "iqotest", "iqotest", ""), "SELECT 1 AS one",
         single(pgDescription)},
        // psqlODBC sends its session settings after the login: its connect call waits.
        {"psqlODBC behind a proxy that goes silent after the login", ConnectInfo(0, "ODBC", proxiedOdbc, 0, "iqotest", "iqotest", ""),
         "SELECT 1 AS one", single("Connection type 0 \rProvider: ODBC\rServer: " + proxiedOdbc + "\rDatabase: iqotest\rUserName: iqotest")},
        {"PostgreSQL table locked by another session",
         ConnectInfo(0, "PostgreSQL", "127.0.0.1", pgPort, "iqotest", "iqotest", ""), "SELECT id FROM locked_rows",
         single(pgDescription)},
        {"psqlODBC query of a PostgreSQL table locked by another session", ConnectInfo(0, "ODBC", odbcServer, 0, "iqotest", "iqotest", ""),
         "SELECT id FROM locked_rows", single(odbcDescription)},
        {"Firebird query that runs on past the limit",
         ConnectInfo(0, "Firebird", firebirdSource.Server(), 0, firebirdSource.Path(), TDataCentreDatabase::User(),
                     TDataCentreDatabase::Password()),
         "select count(*) from rdb$types a, rdb$types b, rdb$types c, rdb$types d", single(fbDescription)},
        {"PostgreSQL rows that stream on past the limit",
         ConnectInfo(0, "PostgreSQL", "127.0.0.1", pgPort, "iqotest", "iqotest", ""),
         // In the select list the series streams; in FROM it would be made whole before the first row.
         "SELECT g, repeat('x', 100) AS pad FROM (SELECT generate_series(1, 100000000) AS g) AS s"
         " WHERE pg_sleep(0.0002)::text = ''",
         single(pgDescription, true)},
        {"Firebird rows that stream on past the limit",
         ConnectInfo(0, "Firebird", firebirdSource.Server(), 0, firebirdSource.Path(), TDataCentreDatabase::User(),
                     TDataCentreDatabase::Password()),
         "select a.rdb$type_name, b.rdb$type_name, c.rdb$type_name from rdb$types a, rdb$types b, rdb$types c",
         single(fbDescription, true)},
        {"PostgreSQL server that takes the connection and never answers",
         ConnectInfo(0, "PostgreSQL", "127.0.0.1", mute.Port(), "iqotest", "iqotest", ""), "SELECT 1 AS one",
         single(pgDescription)},
        {"Firebird server that takes the connection and never answers",
         ConnectInfo(0, "Firebird", muteFirebird, 0, "/srv/crm.fdb", TDataCentreDatabase::User(), TDataCentreDatabase::Password()),
         "SELECT 1 AS one FROM rdb$database",
         single("Connection type 0 \rProvider: Interbase\rServer: " + muteFirebird + "\rDatabase: /srv/crm.fdb\rUserName: " +
                TDataCentreDatabase::User())},
        {"psqlODBC connecting to a server that takes the connection and never answers",
         ConnectInfo(0, "ODBC", muteOdbc, 0, "iqotest", "iqotest", ""), "SELECT 1 AS one",
         single("Connection type 0 \rProvider: ODBC\rServer: " + muteOdbc + "\rDatabase: iqotest\rUserName: iqotest")},
        {"combined query counting an endless recursive CTE", "", endless + "SELECT count(*) AS n FROM r", combined(false)},
        // The rows of a source repeated without end (CROSS JOIN keeps r the outer loop, so it is never
        // materialized): columns the sources type stream to the file (a
        // computed column would read the whole result once for its type first).
        {"combined query returning the rows of an endless recursive CTE", "", endless + "SELECT IQOSQL.* FROM r CROSS JOIN IQOSQL",
         combined(true)},
    };

    TFaultLog log;
    // One worker runs all the cases in turn, so each cycle follows the previous case's cancelled
    // query on the same worker.
    TIqoDataThread worker(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty section selects the combined widget, with the case's SQL as the query over the
        // two SQLite sources.
        if (c.section.empty())
            WriteCombinedWidget(Widget("stall"), Output("stall"), c.sql);
        else
            WriteWidget(Widget("stall"), Output("stall"), c.section, c.sql);
        WriteNextWidget();
        // Clearing the log per case keeps each expected list to one cycle.
        log.Clear();
        std::unique_ptr<TPgTableLock> lock;
        // The lock is taken by its own session before the cycle, so the worker's query of
        // locked_rows waits on it until the limit.
        if (c.sql.find("locked_rows") != std::string::npos)
            lock = std::make_unique<TPgTableLock>(
                "host=127.0.0.1 port=" + std::to_string(pgPort) + " dbname=iqotest user=iqotest", "locked_rows");
        const auto took = TimedCycle(worker);
        // Releasing the lock right after the cycle rolls back and drops locked_rows before the
        // checks and the next case.
        lock.reset();
        ShowEntries(std::string("stalled query: ") + c.name, log.Entries());
        EXPECT_LT(took, kBound) << "the cycle took "
                                << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";

        // The count follows the widgets the database lists: two here, and one for next in the
        // other test.
        std::vector<TLogEntry> expected = CheckingEntries(dc, 2);
        Append(expected, {Info("Checking Widget file: " + Widget("stall")), Info("Executing data extraction " + Widget("stall")),
                          Info("Creating dataset for Widget file " + Widget("stall"))});
        Append(expected, c.run);
        // After its error the stalled widget still logs its completion, and the next widget is
        // then extracted in the same cycle.
        expected.push_back(Success("Remote Iqo Widget " + Widget("stall") + " has been completed"));
        Append(expected, ExtractedEntries(Widget("next"), Output("next"), SQLiteDescription(db)));
        EXPECT_EQ(log.Entries(), expected);
        // The cancelled save leaves no file behind, not even its temporary one.
        EXPECT_EQ(FileNames(FOutputs.Path()), std::vector<std::string>{"next.xml"});
        // The next widget's output must hold the whole customer rowset, not part of it.
        EXPECT_TRUE(WholeRowset(Output("next"), kCustomerRow));
    }
}

TEST_F(QueryTimeLimitFault, AStalledDataCentreQueryIsCancelledAndTheNextDatabaseServed) {
    // stalled is reached through the proxy once its settings line is rewritten below; next uses
    // the shared server from the environment.
    TDataCentreDatabase stalled(Servers()->FirebirdServer(), Servers()->FirebirdFolder(), {Widget("never")});
    TDataCentreDatabase next(EnvironmentValue("IQO_FB_SERVER"), EnvironmentValue("IQO_FB_DIR"), {Widget("next")});
    // Stands between the worker and the private Firebird server until the hook below silences it.
    TSilentProxy proxy(PortOf(Servers()->FirebirdServer()));
    const std::string proxied = "127.0.0.1/" + std::to_string(proxy.Port());
    WriteSettings(FHome.File("plain.ini"), {&stalled, &next});
    // Only the stalled database's Firebird_Server line is swapped for the proxy's address; next
    // keeps its own server.
    WriteLimitedSettings(ReplaceAll(ReadBytes(FHome.File("plain.ini")), "Firebird_Server=" + stalled.Server() + "\r\n",
                                    "Firebird_Server=" + proxied + "\r\n"));
    WriteNextWidget();

    TFaultLog log;
    // The path goes silent once the login is done, as the worker announces the check.
    log.SetHook([&](const TLogEntry& e) {
        // rfind at position 0 is a prefix test, since the message goes on with the database path;
        // silencing here lets the login through and stalls the check query.
        if (e.Message.rfind("Checking Widgets on " + proxied, 0) == 0) proxy.Silence();
    });
    TIqoDataThread worker(true);
    const auto took = TimedCycle(worker);
    ShowEntries("stalled data-centre query", log.Entries());
    EXPECT_LT(took, kBound) << "the cycle took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                            << " ms";

    // The stalled database yields only its check line and a failed check with the cancel message;
    // its widget is never reached, and next's checking and extraction follow.
    std::vector<TLogEntry> expected{Info("Checking Widgets on " + proxied + ":" + stalled.Path()), CheckFailed(kCancelled)};
    Append(expected, CheckingEntries(next, 1));
    Append(expected, ExtractedEntries(Widget("next"), Output("next"), SQLiteDescription(FSource->Connection().Database())));
    EXPECT_EQ(log.Entries(), expected);
    EXPECT_TRUE(WholeRowset(Output("next"), kCustomerRow));
}
