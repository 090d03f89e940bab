/*
 * Runs TIqoDataThread::Cycle against real data-centre databases on a Firebird server named by
 * environment variables, and compares every log entry the cycle writes. SetUpTestSuite writes five
 * widget definition files into a shared temporary folder. It then uses isql-fb to create three
 * databases whose IQOWIDGET rows point at those files and at paths that are empty, blank, NULL, a
 * folder, missing or overlong; TearDownTestSuite drops the databases. The suite's state lives in
 * function-local statics. Each test's SetUp fails when the server is unknown or a database could
 * not be made, then points the service path at a fresh folder for the test's own settings file.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "RecordingLog.h"
#include "TestSupport.h"
#include "extraction/iqoDataThread.h"
#include "platform/IniFile.h"
#include "platform/TextUtils.h"
#include "common/IQOCommon.h"

using namespace iqo;

namespace {

// An unset variable reads as an empty string, which Known treats as not configured.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Doubles each single quote to make an SQL literal: it's becomes 'it''s'.
std::string SqlQuoted(const std::string& text) { return "'" + ReplaceAll(text, "'", "''") + "'"; }

// The fixed start of every error entry written when a database check fails.
const std::string kCheckFailed = "Error: During Vova Duvaza check process ";

// Three data-centre databases on the private Firebird server, made with isql-fb for the test
// program and dropped at its end: two with widget tables, one without.
class WorkerCycle : public ::testing::Test {
protected:
    struct TServer {
        std::string Server = Env("IQO_FB_SERVER");
        std::string User = Env("IQO_FB_USER");
        std::string Password = Env("IQO_FB_PASSWORD");
        std::string Folder = Env("IQO_FB_DIR");
        // The password is not required, so an empty one is accepted.
        bool Known() const { return !Server.empty() && !User.empty() && !Folder.empty(); }
    };

    static const TServer& Server() {
        // Created on first use, so the environment is read once for the whole program.
        static const TServer server;
        return server;
    }
    struct TSuite {
        std::unique_ptr<TTempFolder> Widgets;
        std::vector<std::string> Databases;
        // Collects the isql-fb output for every database that could not be created; SetUp fails
        // each test while it is non-empty.
        std::string Failure;
    };
    static TSuite& Suite() {
        static TSuite suite;
        return suite;
    }

    // Valid only after SetUpTestSuite has created the folder, which happens only when the server
    // is known.
    static std::string Widget(const std::string& name) { return Suite().Widgets->File(name); }
    // A 5000-character file name that is never written, so its row names a path that does not
    // exist.
    static std::string HugePath() { return Suite().Widgets->Path() + "/" + std::string(5000, 'w') + ".ini"; }

    static void SetUpTestSuite() {
        // Leaving everything unset here lets SetUp report the missing variables in each test.
        if (!Server().Known()) return;
        auto& suite = Suite();
        suite.Widgets = std::make_unique<TTempFolder>();
        WriteBytes(Widget("remote1.ini"), "[Widget_Options]\r\nWidget_RemoteXML=1\r\nWidget_Refresh=0\r\n");
        WriteBytes(Widget("remote0.ini"), "[Widget_Options]\r\nWidget_RemoteXML=0\r\n");
        WriteBytes(Widget("absent.ini"), "[Widget_Options]\r\nWidget_Refresh=1\r\n");
        WriteBytes(Widget("true.ini"), "[Widget_Options]\r\nWidget_RemoteXML=True\r\n");
        // Uses lower-case names and a hexadecimal 0x1, set against true.ini's word True. The
        // expected log shows hex.ini extracted and true.ini only checked.
        WriteBytes(Widget("hex.ini"), "[widget_options]\r\nwidget_remotexml=0x1\r\nWidget_Refresh=0\r\n");

        std::random_device random;
        // The process ID and a random number keep the databases of concurrent runs from clashing
        // on the server.
        const std::string stem = Server().Folder + "/iqo-worker-test-" + std::to_string(getpid()) + "-" + std::to_string(random());
        // Row 1 is padded with spaces on both sides. The other rows cover a missing file, empty,
        // blank and NULL names, a folder, the overlong path and the hexadecimal widget.
        const std::string rows[] = {
            "(1, " + SqlQuoted("  " + Widget("remote1.ini") + "  ") + ")",
            "(2, " + SqlQuoted(Widget("missing.ini")) + ")",
            "(3, " + SqlQuoted(Widget("remote0.ini")) + ")",
            "(4, " + SqlQuoted(Widget("absent.ini")) + ")",
            "(5, " + SqlQuoted(Widget("true.ini")) + ")",
            "(6, '')",
            "(7, '   ')",
            "(8, NULL)",
            "(9, " + SqlQuoted(Suite().Widgets->Path()) + ")",
            "(10, " + SqlQuoted(HugePath()) + ")",
            "(11, " + SqlQuoted(Widget("hex.ini")) + ")",
        };
        // VARCHAR(8000) holds the padded path and the 5000-character path; dc2 needs only 500 for
        // its one row.
        std::string dc1 = "CREATE TABLE IQOWIDGET (ID INTEGER, WIZFILENAME VARCHAR(8000));\n";
        for (const auto& row : rows) dc1 += "INSERT INTO IQOWIDGET (ID, WIZFILENAME) VALUES " + row + ";\n";
        const std::string dc2 = "CREATE TABLE IQOWIDGET (ID INTEGER, WIZFILENAME VARCHAR(500));\n"
                                "INSERT INTO IQOWIDGET VALUES (1, " + SqlQuoted(Widget("remote0.ini")) + ");\n";
        const std::string noTable = "CREATE TABLE OTHER (ID INTEGER);\n";
        for (const auto& [name, schema] : {std::pair{"dc1", dc1}, {"dc2", dc2}, {"notable", noTable}}) {
            const std::string database = stem + "-" + name + ".fdb";
            std::string output;
            const bool ok = RunIsql("SET NAMES UTF8;\nCREATE DATABASE " + SqlQuoted(Server().Server + ":" + database) +
                                        " USER " + SqlQuoted(Server().User) + " PASSWORD " + SqlQuoted(Server().Password) +
                                        " DEFAULT CHARACTER SET UTF8;\n" + schema + "COMMIT;\n",
                                    output);
            // The path is recorded even when creation fails, so TearDownTestSuite still tries to
            // drop it.
            suite.Databases.push_back(database);
            if (!ok) suite.Failure += "isql-fb could not create " + database + ":\n" + output;
        }
    }

    static void TearDownTestSuite() {
        for (const auto& database : Suite().Databases) {
            std::string output;
            RunIsql("CONNECT " + SqlQuoted(Server().Server + ":" + database) + " USER " + SqlQuoted(Server().User) +
                        " PASSWORD " + SqlQuoted(Server().Password) + ";\nDROP DATABASE;\n",
                    output);
        }
        // Resetting destroys the widget folder and forgets the databases.
        Suite() = {};
    }

    static bool RunIsql(const std::string& script, std::string& output) {
        TTempFolder folder;
        WriteBytes(folder.File("script.sql"), script);
        const std::string command =
            "isql-fb -q -b -i '" + folder.File("script.sql") + "' > '" + folder.File("out.txt") + "' 2>&1";
        // Success means isql-fb exited with status 0. Its output, both streams together, is read
        // back in either case so it can appear in the failure message.
        const bool ok = std::system(command.c_str()) == 0;
        output = ReadBytes(folder.File("out.txt"));
        return ok;
    }

    void SetUp() override {
        // A missing server fails every test rather than skipping it.
        ASSERT_TRUE(Server().Known()) << "IQO_FB_SERVER, IQO_FB_USER, IQO_FB_PASSWORD and IQO_FB_DIR are not set: "
                                         "run scripts/test-servers start and eval \"$(scripts/test-servers env)\"";
        ASSERT_EQ(Suite().Failure, "");
        SetServicePath(FHome.Path() + "/");
    }
    void TearDown() override { SetServicePath(""); }

    TTempFolder FHome;
};

// The fields come in the order Type, Category, ID, Message, the same order
// AWrongPasswordIsOneErrorEntry checks one by one.
TLogEntry Info(const std::string& message) { return {4, 0, 1, message}; }

// Error entries carry the database layer's own text after the fixed prefix: checked to be
// there, then left out of the comparison.
std::vector<TLogEntry> WithoutErrorTexts(std::vector<TLogEntry> entries) {
    // Taking the entries by value leaves the recorded log unchanged.
    for (auto& e : entries)
        if (e.Message.rfind(kCheckFailed, 0) == 0) {
            EXPECT_GT(e.Message.size(), kCheckFailed.size()) << "no error text";
            e.Message = kCheckFailed;
        }
    return entries;
}

}  // namespace

TEST_F(WorkerCycle, ChecksEveryDataCentreDatabaseAndEveryWidget) {
    const std::string& dc1 = Suite().Databases.at(0);
    const std::string& dc2 = Suite().Databases.at(1);
    const std::string& noTable = Suite().Databases.at(2);
    TIniFile settings(FHome.File("iqoRiveDur.ini"));
    settings.WriteInteger("Settings", "Connection_Number", 5);
    // 1: the client library from its folder; 5 inherits user, password and folder from 3.
    settings.WriteString("Connection_Info_1", "Firebird_Client_DLL", "/usr/lib/x86_64-linux-gnu");
    settings.WriteString("Connection_Info_1", "Firebird_Server", Server().Server);
    settings.WriteString("Connection_Info_1", "Firebird_Database", dc1);
    settings.WriteString("Connection_Info_1", "Firebird_UserName", Server().User);
    settings.WriteString("Connection_Info_1", "Firebird_Password", ScrambleText(Server().Password));
    // Per the expected log, this server with port 1 fails with one error entry and no Checking
    // entry. Connection 2 inherits the client library, user and password of connection 1.
    settings.WriteString("Connection_Info_2", "Firebird_Server", "127.0.0.1/1");
    settings.WriteString("Connection_Info_2", "Firebird_Database", dc1);
    // The empty client library folder replaces 1's, while the user and password still come from 1
    // by way of 2.
    settings.WriteString("Connection_Info_3", "Firebird_Client_DLL", "");
    settings.WriteString("Connection_Info_3", "Firebird_Server", Server().Server);
    // A database without IQOWIDGET: the worker logs its Checking entry and then one error entry.
    settings.WriteString("Connection_Info_3", "Firebird_Database", noTable);
    // A blank server makes connection 4 skip with no entry at all, so dc2 is checked only once,
    // through connection 5.
    settings.WriteString("Connection_Info_4", "Firebird_Server", "  ");
    settings.WriteString("Connection_Info_4", "Firebird_Database", dc2);
    settings.WriteString("Connection_Info_5", "Firebird_Server", Server().Server);
    settings.WriteString("Connection_Info_5", "Firebird_Database", dc2);

    const std::string folder = Suite().Widgets->Path();
    // Entries for dc1's 11 rows: the padded path appears untrimmed in the first two entries. The
    // empty and NULL names both log an empty path, while the blank name keeps its three spaces.
    // Only remote1 and hex run an extraction.
    const std::vector<TLogEntry> cycle = {
        Info("Checking Widgets on " + Server().Server + ":" + dc1),
        Info("Nr of widgets to check for remote data requirement: 11"),
        Info("Checking Widget file:   " + Widget("remote1.ini") + "  "),
        Info("Executing data extraction   " + Widget("remote1.ini") + "  "),
        // The job's first entry shows the path it was given, trimmed; Widget_Refresh=0 ends it.
        Info("Creating dataset for Widget file " + Widget("remote1.ini")),
        Info("Widget File does not exist: " + Widget("missing.ini")),
        Info("Checking Widget file: " + Widget("remote0.ini")),
        Info("Checking Widget file: " + Widget("absent.ini")),
        Info("Checking Widget file: " + Widget("true.ini")),
        Info("Widget File does not exist: "),
        Info("Widget File does not exist:    "),
        Info("Widget File does not exist: "),
        Info("Widget File does not exist: " + folder),
        Info("Widget File does not exist: " + HugePath()),
        Info("Checking Widget file: " + Widget("hex.ini")),
        Info("Executing data extraction " + Widget("hex.ini")),
        Info("Creating dataset for Widget file " + Widget("hex.ini")),
        {1, 2, 0, kCheckFailed},
        Info("Checking Widgets on " + Server().Server + ":" + noTable),
        {1, 2, 0, kCheckFailed},
        Info("Checking Widgets on " + Server().Server + ":" + dc2),
        Info("Nr of widgets to check for remote data requirement: 1"),
        Info("Checking Widget file: " + Widget("remote0.ini")),
    };

    TRecordingLog log;
    // One worker serves both rounds.
    TIqoDataThread worker(true);
    // The one connection serves again after failures: a second cycle writes the same.
    for (int round = 1; round <= 2; ++round) {
        worker.Cycle();
        // The database layer's error texts vary, so only their prefix is compared.
        EXPECT_EQ(WithoutErrorTexts(log.Entries()), cycle) << "cycle " << round;
        // Clearing the log between rounds makes the second comparison cover only the second cycle.
        log.Clear();
    }
}

// A data-centre database that cannot be opened gives exactly one error entry and no
// "Checking Widgets on " entry.
TEST_F(WorkerCycle, AWrongPasswordIsOneErrorEntry) {
    TIniFile settings(FHome.File("iqoRiveDur.ini"));
    settings.WriteString("Connection_Info_1", "Firebird_Server", Server().Server);
    settings.WriteString("Connection_Info_1", "Firebird_Database", Suite().Databases.at(1));
    // No user is given, so the default one applies; the wrong scrambled password makes the
    // attachment fail.
    settings.WriteString("Connection_Info_1", "Firebird_Password", ScrambleText("not-the-password"));
    TRecordingLog log;
    TIqoDataThread worker(true);
    worker.Cycle();
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Type, 1);
    EXPECT_EQ(entries[0].Category, 2);
    EXPECT_EQ(entries[0].ID, 0);
    EXPECT_EQ(entries[0].Message.rfind(kCheckFailed, 0), 0u) << entries[0].Message;
}
