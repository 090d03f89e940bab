// No password reaches a log entry, the text log or the job's connection description, whatever
// way a connection fails: refused logins, unreachable servers, missing databases, on every
// provider we can reach here, in both single and combined modes, and for the data-centre
// databases of the worker.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../extraction/RecordingLog.h"
#include "PasswordCluster.h"
#include "SourceDatabases.h"
#include "TestSupport.h"
#include "dbaccess/providers/OdbcConnectStrings.h"
#include "extraction/iqoDataThread.h"
#include "platform/EventLog.h"
#include "platform/IniFile.h"
#include "common/IQOCommon.h"
#include "common/ServiceSettings.h"
#include "service/uiqoDatraCtr.h"

using namespace iqo;

namespace {

// The right password of the private cluster's role: the logins that are to succeed use it, and
// it must not leak either.
const std::string kClusterPassword = "Pg4RightLeakProbe";

// One Connect_Info section of a widget definition file.
struct TSource {
    // Each field is written to the matching Provider, Server, Database, UserName, PWD or PortNo
    // key by Widget; Password stays plain here and is scrambled only when it is written.
    std::string Provider, Server, Database, User, Password;
    // Sources without a port write PortNo 0; the PostgreSQL and SQL Server cases give either the
    // private cluster's port or 1, which the case names treat as a closed port.
    int Port = 0;
};

// What the text of a log entry must never hold: each password and its stored (scrambled) form.
void ExpectNoPassword(const std::string& text, const std::vector<std::string>& passwords, const std::string& where) {
    // Each password is looked for both as given and in the form ScrambleText gives, because the
    // widget and settings files hold only the scrambled form and either form could be copied into
    // a message.
    for (const std::string& password : passwords) {
        // EXPECT rather than ASSERT, so one run reports every leaked password of every case
        // instead of stopping at the first one found.
        EXPECT_EQ(text.find(password), std::string::npos) << where << " holds the password " << password << ":\n" << text;
        EXPECT_EQ(text.find(ScrambleText(password)), std::string::npos)
            << where << " holds the scrambled password of " << password << ":\n" << text;
    }
}

// Fixture shared by all leak tests. The Firebird database and the password-checking PostgreSQL
// cluster are made once for the suite. Each test gets a home folder, which becomes the service
// path, and a folder for widget files.
class PasswordLeak : public ::testing::Test {
protected:
    // Failure gathers the start-up problems of both servers, so that SetUp can stop every test
    // with one message instead of each case failing on its own.
    struct TSuite {
        std::unique_ptr<TFirebirdSourceDatabase> Firebird;
        std::unique_ptr<TPasswordCluster> Cluster;
        std::string Failure;
    };
    // A function-local static keeps the servers alive across all tests of the suite;
    // SetUpTestSuite fills it and TearDownTestSuite empties it.
    static TSuite& Suite() {
        static TSuite suite;
        return suite;
    }

    // The Firebird error is caught so that the cluster is still started and both problems are
    // reported together; the cluster reports its problem through Failure() rather than by
    // throwing.
    static void SetUpTestSuite() {
        auto& suite = Suite();
        try {
            // A database holding one table T with an integer column; its path is what FbDatabase
            // returns, so the cases point at a database that exists.
            suite.Firebird = std::make_unique<TFirebirdSourceDatabase>(std::vector<std::string>{"create table T (A integer)"});
        } catch (const std::exception& e) {
            suite.Failure += std::string("the Firebird test server is not there: ") + e.what() + "\n";
        }
        suite.Cluster = std::make_unique<TPasswordCluster>(kClusterPassword);
        if (!suite.Cluster->Failure().empty())
            suite.Failure += "the password-checking PostgreSQL cluster did not start: " + suite.Cluster->Failure();
    }
    // Assigning an empty suite destroys both servers at the end of the suite.
    static void TearDownTestSuite() { Suite() = {}; }

    void SetUp() override {
        // Stops each test at once when either server failed to start; the message tells how to
        // start the test servers and load their environment.
        ASSERT_EQ(Suite().Failure, "") << "run scripts/test-servers start and eval \"$(scripts/test-servers env)\"";
        // With the trailing slash, the worker reads its settings from FHome, where DataCentre
        // writes them and where the text log eventlog.txt is looked for.
        SetServicePath(FHome.Path() + "/");
    }
    // Cleared so that no later test runs with this test's folder as the service path.
    void TearDown() override { SetServicePath(""); }

    // The Firebird server, user and password come from the environment that scripts/test-servers
    // sets up.
    static std::string FbServer() { return EnvironmentValue("IQO_FB_SERVER"); }
    static std::string FbUser() { return EnvironmentValue("IQO_FB_USER"); }
    static std::string FbPassword() { return EnvironmentValue("IQO_FB_PASSWORD"); }
    // Each case that wants a working database uses this path, so it fails only for the reason its
    // name gives.
    static std::string FbDatabase() { return Suite().Firebird->Connection().Database(); }
    static int ClusterPort() { return Suite().Cluster->Port(); }
    // A PostgreSQL ODBC connection string to the loopback host at the given port, with no user and
    // no password of its own; callers append Uid and Pwd where a case needs them.
    static std::string PsqlOdbc(int port) {
        return "DRIVER={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(port) +
               ";Database=postgres;CommLog=0;Debug=0;";
    }

    // A widget in the mode given whose sources take the positions of its connection list from
    // the one given on; the positions before hold a source that is never opened.
    std::string Widget(int mode, int firstPosition, const std::vector<TSource>& sources) const {
        // FWidgets numbers the files, so successive cases in one test never share a widget file;
        // it is mutable because Widget is const.
        const std::string path = FFolder.File("widget" + std::to_string(++FWidgets) + ".ini");
        TIniFile widget(path);
        widget.WriteString("Widget_Options", "Widget_RemoteXML", "1");
        widget.WriteInteger("Widget_Options", "Widget_DataSource", mode);
        widget.WriteString("Widget_Options", "Widget_RemoteXMLFile", FFolder.File("out.xml"));
        // Positions before firstPosition hold only a SQLite provider and are never opened. For
        // example, firstPosition 2 puts two sources at Connect_Info_2 and Connect_Info_3.
        for (int n = 0; n < firstPosition; ++n)
            widget.WriteString("Connect_Info_" + std::to_string(n), "Provider", "SQLite");
        int n = firstPosition;
        for (const TSource& s : sources) {
            const std::string section = "Connect_Info_" + std::to_string(n++);
            widget.WriteString(section, "Provider", s.Provider);
            widget.WriteString(section, "Server", s.Server);
            widget.WriteString(section, "Database", s.Database);
            widget.WriteString(section, "UserName", s.User);
            // Stored scrambled, as the service's own files hold it, which is why ExpectNoPassword
            // also looks for the scrambled form.
            widget.WriteString(section, "PWD", ScrambleText(s.Password));
            widget.WriteInteger(section, "PortNo", s.Port);
        }
        // Three query files named after the widget with _01, _02 and _03 appended, one per
        // position a combined job can use; each holds a one-row query on Firebird's RDB$DATABASE
        // table.
        for (const char* suffix : {"_01", "_02", "_03"}) WriteBytes(path + suffix, "SELECT 1 AS A FROM RDB$DATABASE");
        return path;
    }

    // The data-centre database of connection 1 of the settings file.
    void DataCentre(const std::string& server, const std::string& database, const std::string& password) const {
        // Written to the service path that SetUp set, so the next Cycle of a worker reads these
        // values as connection 1.
        TIniFile settings(FHome.File(TServiceSettings::kFileName));
        settings.WriteString("Connection_Info_1", "Firebird_Server", server);
        settings.WriteString("Connection_Info_1", "Firebird_Database", database);
        settings.WriteString("Connection_Info_1", "Firebird_UserName", FbUser());
        // Only the password is scrambled; the user is always the Firebird test user, and server,
        // database and password change from case to case.
        settings.WriteString("Connection_Info_1", "Firebird_Password", ScrambleText(password));
    }

    TTempFolder FHome;
    TTempFolder FFolder;
    mutable int FWidgets = 0;
};

// A failing job: the widget's mode, its sources from a position of its connection list on,
// and the passwords that connection strings in them hold.
struct TJobCase {
    std::string Name;
    int Mode;
    int FirstPosition;
    std::vector<TSource> Sources;
    // InStrings lists passwords written inside a connection string rather than in PWD. No
    // TSource.Password holds them, so PasswordsOf must add them from here.
    std::vector<std::string> InStrings = {};
};

// Every case is checked against the cluster's right password and the Firebird test password too,
// because the "no such database" cases log in with them; sources with an empty password add
// nothing.
std::vector<std::string> PasswordsOf(const TJobCase& c) {
    std::vector<std::string> passwords = c.InStrings;
    passwords.push_back(kClusterPassword);
    passwords.push_back(EnvironmentValue("IQO_FB_PASSWORD"));
    for (const TSource& s : c.Sources)
        if (!s.Password.empty()) passwords.push_back(s.Password);
    return passwords;
}

// A failing data-centre database of the worker.
struct TDataCentreCase {
    std::string Name, Server, Database, Password;
};

// The case tables are built inside a test because they need the server address, the database path
// and the cluster port, which exist only after SetUpTestSuite.
class PasswordLeakCases : public PasswordLeak {
protected:
    std::vector<TJobCase> JobCases() const {
        const std::string fb = FbServer(), db = FbDatabase(), pg = "127.0.0.1";
        const int port = ClusterPort();
        // A password that appears only inside connection strings, never as a PWD value; every case
        // that uses it lists it in InStrings.
        const std::string kInString = "Od3InStringLeakProbe";
        // Uses the cluster's real role with a wrong password inside the string, so the cluster
        // itself refuses the login.
        const std::string odbcWithPassword = PsqlOdbc(port) + "Uid=" + TPasswordCluster::kRole + ";Pwd=" + kInString + ";";
        // Each case must end in a failed connection: wrong password or role, port 1, a missing
        // path, an unknown driver or DSN. Mode 1 from position 1 and mode 2 from position 2 put
        // the sources after unopened placeholders; "odbc" checks a lower-case provider name.
        return {
            {"Firebird, wrong password", 0, 0, {{"Firebird", fb, db, FbUser(), "Fb1WrongLeakProbe"}}},
            {"Firebird, unreachable server", 0, 0, {{"Firebird", "127.0.0.1/1", db, FbUser(), "Fb2DownLeakProbe"}}},
            {"Firebird, no such database", 0, 0,
             {{"InterBase", fb, "/nonexistent/iqo-leak.fdb", FbUser(), FbPassword()}}},
            {"PostgreSQL, wrong password", 0, 0,
             {{"PostgreSQL", pg, "postgres", TPasswordCluster::kRole, "Pg1WrongLeakProbe", port}}},
            {"PostgreSQL, no such role", 0, 0, {{"PostgreSQL", pg, "postgres", "nobody", "Pg2RoleLeakProbe", port}}},
            {"PostgreSQL, unreachable server", 0, 0, {{"PostgreSQL", pg, "postgres", "x", "Pg3DownLeakProbe", 1}}},
            {"PostgreSQL, no such database", 0, 0,
             {{"PostgreSQL", pg, "nosuchdb", TPasswordCluster::kRole, kClusterPassword, port}}},
            {"ODBC, wrong password added to a connection string", 0, 0,
             {{"ODBC", PsqlOdbc(port), "", TPasswordCluster::kRole, "Od1WrongLeakProbe"}}},
            {"ODBC, wrong password inside the connection string", 0, 0, {{"odbc", odbcWithPassword, "", "", ""}}, {kInString}},
            {"ODBC, connection string as the database of a blank server", 1, 1,
             {{"ODBC", "", odbcWithPassword, "", "Od4ExtraLeakProbe"}}, {kInString}},
            {"ODBC, no such driver", 0, 0, {{"ODBC", "DRIVER={NoSuchIqoDriver};Pwd=" + kInString, "", "sa", "Od7LeakProbe"}},
             {kInString}},
            {"ODBC, no such SQLite file", 0, 0,
             {{"ODBC", "DRIVER={SQLite3};Database=/nonexistent/iqo-leak.db;NoCreat=1;PWD=" + kInString, "", "", "Od8LeakProbe"}},
             {kInString}},
            {"ODBC, FreeTDS on a closed port", 0, 0,
             {{"ODBC", "DRIVER={FreeTDS};Server=127.0.0.1;Port=1;UID=sa;PWD=" + kInString + ";TDS_Version=7.4", "", "", ""}},
             {kInString}},
            {"ODBC, no such data source", 0, 0, {{"ODBC", "NoSuchIqoDsn", "", "sa", "Od5DsnLeakProbe"}}},
            {"ODBC, unreachable server", 0, 0, {{"ODBC", PsqlOdbc(1), "", "x", "Od6DownLeakProbe"}}},
            {"SQL Server, closed port", 0, 0, {{"SQL Server", "127.0.0.1", "crm", "sa", "Ms1PortLeakProbe", 1}}},
            {"SQL Server, connection string with a closed port", 0, 0,
             {{"SQL Server", "127.0.0.1;Port=1;PWD=Ms2InStringLeakProbe", "crm", "sa", "Ms3LeakProbe", 1}},
             {"Ms2InStringLeakProbe"}},
            {"Access, no such file", 0, 0, {{"Access", "", "/nonexistent/iqo-leak.mdb", "Admin", "Ac1LeakProbe"}}},
            {"SQLite, no such file", 0, 0, {{"SQLite", "", "/nonexistent/iqo-leak.db", "", "Sl1LeakProbe"}}},
            {"combined, both sides refused", 2, 2,
             {{"PostgreSQL", pg, "postgres", TPasswordCluster::kRole, "Cb1PastelLeakProbe", port},
              {"Firebird", fb, db, FbUser(), "Cb2CrmLeakProbe"}}},
            {"combined, accounting side refused", 2, 2,
             {{"ODBC", odbcWithPassword, "", "", "Cb3LeakProbe"}, {"Firebird", "127.0.0.1/1", db, FbUser(), "Cb4LeakProbe"}},
             {kInString}},
        };
    }

    // The last case uses the right Firebird password against a missing database, so a message that
    // names the failed connection must still leave that password out.
    std::vector<TDataCentreCase> DataCentreCases() const {
        return {
            {"wrong password", FbServer(), FbDatabase(), "Dc1WrongLeakProbe"},
            {"unreachable server", "127.0.0.1/1", FbDatabase(), "Dc2DownLeakProbe"},
            {"no such database", FbServer(), "/nonexistent/iqo-leak.fdb", FbPassword()},
        };
    }
};

// True when any entry is of error type; an empty list gives false.
bool HasError(const std::vector<TLogEntry>& entries) {
    for (const auto& e : entries)
        if (e.Type == EVENTLOG_ERROR_TYPE) return true;
    return false;
}

}  // namespace

// Every case gets a new recording log and a new worker. The job must log at least one error, and
// neither any log entry nor the worker's ErrorMsg may hold a password of that case.
TEST_F(PasswordLeakCases, NoJobEntryNorConnectionDescriptionHoldsAPassword) {
    for (const TJobCase& c : JobCases()) {
        SCOPED_TRACE(c.Name);
        // Made inside the loop, so each case sees only its own entries.
        TRecordingLog log;
        TIqoDataThread worker(true);
        worker.ExtractWidgetData(Widget(c.Mode, c.FirstPosition, c.Sources));
        const auto entries = log.Entries();
        // Without this check, a case that never reached its connection would pass without testing
        // anything.
        EXPECT_TRUE(HasError(entries)) << "the connection did not fail";
        const auto passwords = PasswordsOf(c);
        for (const auto& e : entries) {
            ExpectNoPassword(e.Message, passwords, "a log entry");
        }
        // ErrorMsg is the job's connection description, which is checked apart from the log.
        ExpectNoPassword(worker.ErrorMsg(), passwords, "FErrorMsg");
    }
}

// Each case writes connection 1 of the settings file and runs one Cycle. That Cycle must log
// exactly one entry, of error type, and the entry must not hold the case's password.
TEST_F(PasswordLeakCases, NoWorkerEntryHoldsTheDataCentrePassword) {
    for (const TDataCentreCase& c : DataCentreCases()) {
        SCOPED_TRACE(c.Name);
        DataCentre(c.Server, c.Database, c.Password);
        TRecordingLog log;
        TIqoDataThread worker(true);
        worker.Cycle();
        const auto entries = log.Entries();
        // An ASSERT inside the loop ends the whole test, so the later cases do not run once the
        // entry count is wrong.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].Type, EVENTLOG_ERROR_TYPE);
        ExpectNoPassword(entries[0].Message, {c.Password}, "the worker's entry");
    }
}

// The service module writes what the event log does not take to "eventlog.txt": every failing
// job and data-centre database of the cases above, with the event log failing throughout.
TEST_F(PasswordLeakCases, TheTextLogHoldsNoPassword) {
    TTempFolder host;
    TiqoRiveDurOptions options;
    options.EventLog = std::make_unique<TEventLog>(host.File("no-journal"), -1);
    options.UnitRoot = host.File("units");
    options.RegistryRoot = host.File("registry");
    options.ExecutablePath = host.File("iqoRiveDurSvc");
    TiqoRiveDur module(std::move(options));
    std::vector<std::string> passwords;
    {
        // One worker runs every job case and then every data-centre case. It sits in a block so
        // that it is gone before the text log is read.
        TIqoDataThread worker(true);
        for (const TJobCase& c : JobCases()) {
            worker.ExtractWidgetData(Widget(c.Mode, c.FirstPosition, c.Sources));
            for (const std::string& p : PasswordsOf(c)) passwords.push_back(p);
        }
        for (const TDataCentreCase& c : DataCentreCases()) {
            // Rewrites connection 1 before each Cycle, so each Cycle fails in its own way.
            DataCentre(c.Server, c.Database, c.Password);
            worker.Cycle();
            passwords.push_back(c.Password);
        }
    }
    const std::string text = ReadBytes(FHome.File("eventlog.txt"));
    // Proves that the entries really took the text-log path, so the password check below cannot
    // pass on an empty file.
    EXPECT_NE(text.find("Event log entry not written: Bad file descriptor ERROR: "), std::string::npos) << text;
    ExpectNoPassword(text, passwords, "the text log");
}

TEST(ConnectStringMask, HidesEveryPasswordValueAndNothingElse) {
    struct TCase {
        const char* Text;
        const char* Masked;
    };
    // The cases cover Pwd and PASSWORD in any letter case, blanks around "=", a braced value
    // holding ";" and a doubled "}}", several password keys in one string, an empty value and text
    // before the first key. Paths and keys that only contain "pwd", such as PwdFile, stay as they
    // are.
    for (const TCase c : {
             TCase{"DRIVER={PostgreSQL Unicode};Server=h;Pwd=secret;Uid=u", "DRIVER={PostgreSQL Unicode};Server=h;Pwd=***;Uid=u"},
             TCase{"DSN=crm;PASSWORD=secret", "DSN=crm;PASSWORD=***"},
             TCase{"DSN=crm; pwd = {se;c}}ret} ;UID=u", "DSN=crm; pwd =***;UID=u"},
             TCase{"PWD=a;Database=d;Password=b", "PWD=***;Database=d;Password=***"},
             TCase{"PWD=", "PWD=***"},
             TCase{"127.0.0.1;Port=1;PWD=secret", "127.0.0.1;Port=1;PWD=***"},
             TCase{"/data/crm.fdb", "/data/crm.fdb"},
             TCase{"Database=/db/pwd.fdb;PwdFile=x", "Database=/db/pwd.fdb;PwdFile=x"},
             TCase{"", ""},
         }) {
        // The input is printed with a failure, so the message shows which case failed.
        EXPECT_EQ(MaskConnectStringPasswords(c.Text), c.Masked) << c.Text;
    }
}
