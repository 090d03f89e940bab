/*
 * Tests the ODBC-based providers ("ODBC", "SQL Server", "Access") against a SQLite file made fresh
 * for each test, a PostgreSQL schema set up by TPgSchemaFixture, and connections that must fail.
 * TPrivateOdbcIni points ODBCINI at a private file for the DSN tests and restores the variable
 * afterwards. Configure closes and resets one connection so a test can reuse it case by case.
 * Several tests run statements without result columns and compare a content snapshot, read outside
 * the connection under test, to show that the refused statements left the data as it was.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>


#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ProviderTestSupport.h"
#include "SourceDatabases.h"
#include "TestSupport.h"
#include "dbaccess/DbConnection.h"
#include "dbaccess/DbQuery.h"
#include "dbaccess/SQLiteHandles.h"
#include "dbaccess/providers/OdbcConnectStrings.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/TextUtils.h"

using namespace iqo;
using namespace iqo::test;

namespace {

// Points the driver manager at a private odbc.ini for the lifetime of the object.
class TPrivateOdbcIni {
public:
    // FFolder is declared before FFile, so it exists when FFile's initializer asks it for the
    // path. The previous ODBCINI is remembered so the destructor can restore it, or remove the
    // variable if there was none. setenv is process-wide, so the private file applies to every
    // ODBC connection opened while the object lives.
    explicit TPrivateOdbcIni(const std::string& content) : FFile(FFolder.File("odbc.ini")) {
        WriteBytes(FFile, content);
        // The comma operator sets both members inside the one if.
        if (const char* old = std::getenv("ODBCINI")) FHad = true, FOld = old;
        setenv("ODBCINI", FFile.c_str(), 1);
    }
    ~TPrivateOdbcIni() {
        if (FHad) setenv("ODBCINI", FOld.c_str(), 1);
        else unsetenv("ODBCINI");
    }
    // Copies are deleted so the restore runs exactly once.
    TPrivateOdbcIni(const TPrivateOdbcIni&) = delete;
    TPrivateOdbcIni& operator=(const TPrivateOdbcIni&) = delete;

private:
    TTempFolder FFolder;
    std::string FFile;
    bool FHad = false;
    std::string FOld;
};

// Closes first so the new settings take effect on the next Open. The port is not touched, so a
// port set earlier on the same connection stays. Username and password default to empty.
void Configure(TDbConnection& connection, const char* provider, const std::string& server, const std::string& database,
               const std::string& user = "", const std::string& password = "") {
    connection.Close();
    connection.SetProviderName(provider);
    connection.SetServer(server);
    connection.SetDatabase(database);
    connection.SetUsername(user);
    connection.SetPassword(password);
}

// AUTOINCREMENT makes SQLite create sqlite_sequence, which is why the content check lists it
// beside item. Row 2 gives only code, so every other column except id stays NULL.
constexpr const char* kSQLiteSchema = R"(
CREATE TABLE item (id INTEGER PRIMARY KEY AUTOINCREMENT, code VARCHAR(10) NOT NULL, name VARCHAR(60), qty SMALLINT,
  price DOUBLE, amount NUMERIC(10,2), made DATE, at TIMESTAMP, data BLOB);
INSERT INTO item (code, name, qty, price, amount, made, at, data)
  VALUES ('A1', 'grüße €', 7, 2.5, 12.25, '2024-02-29', '2024-02-29 13:14:15', x'00ff10');
INSERT INTO item (code) VALUES ('B2');
)";

// What a SQLite file holds, read with sqlite3 itself: its tables and the codes of item.
std::string SQLiteContent(const std::string& file) {
    // Builds "tables|id=code,..." with both lists sorted, for instance
    // "item,sqlite_sequence|1=A1,2=B2" for the fresh file; it reads through sqlite3, not through
    // the connection under test.
    return SQLiteValue(file, "SELECT (SELECT group_concat(name) FROM (SELECT name FROM sqlite_master ORDER BY name)) || '|' ||"
                             " (SELECT group_concat(id || '=' || code) FROM (SELECT * FROM item ORDER BY id))");
}

// Statements a widget's SQL may hold by mistake: none returns rows, each would change the source.
std::vector<std::string> StatementsWithoutRows(const std::string& table, const std::string& scratch) {
    // Each statement would delete, change, add, drop or create something if it ran; scratch names
    // the table the last one would create.
    return {"DELETE FROM " + table,
            "UPDATE " + table + " SET code = 'Z9'",
            "INSERT INTO " + table + " (code) VALUES ('C3')",
            "DROP TABLE " + table,
            "CREATE TABLE " + scratch + " (x INTEGER)"};
}

// Each statement fails as one without result columns and leaves what `content` reads as it was.
void ExpectRefusedUnchanged(TDbConnection& connection, const std::vector<std::string>& statements,
                            const std::function<std::string()>& content) {
    // The content is read once before all statements and again after each one, so a change by any
    // of them fails at that statement, named by the trace.
    const std::string before = content();
    for (const std::string& sql : statements) {
        SCOPED_TRACE(sql);
        TDbQuery query(&connection);
        query.SetSQL(sql);
        EXPECT_EQ(ErrorText([&] { query.Open(); }), "SQL statement doesn't return rows");
        EXPECT_EQ(content(), before);
    }
}

}  // namespace

// The SQLite ODBC driver over a database file of its own.
class OdbcSQLite : public ::testing::Test {
protected:
    void SetUp() override {
        sqlite3* db = nullptr;
        // Each test gets a new file in its own folder, so every test starts from the two rows of
        // kSQLiteSchema.
        ASSERT_EQ(sqlite3_open(File.c_str(), &db), SQLITE_OK);
        TSQLiteDatabaseHandle handle(db);
        char* error = nullptr;
        // sqlite3_exec runs the schema's statements in order; on failure error holds SQLite's
        // message, printed with the assertion.
        ASSERT_EQ(sqlite3_exec(db, kSQLiteSchema, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    }

    // Folder is declared before File because File's initializer uses it.
    TTempFolder Folder;
    std::string File = Folder.File("items.db");
    TDbConnection Connection;
};

TEST_F(OdbcSQLite, DescribesAndReadsThroughAConnectionString) {
    // The whole ODBC connection string goes in Server; Database stays empty.
    Configure(Connection, "ODBC", "DRIVER={SQLite3};Database=" + File, "");
    TDbQuery query(&Connection);
    query.SetSQL("SELECT * FROM item ORDER BY id");
    query.Open();
    // The connection must report ODBC as its kind.
    EXPECT_EQ(Connection.ProviderKind(), TProviderKind::ODBC);
    ASSERT_EQ(query.RecordCount(), 2);
    const TColumnCase cases[] = {
        {"id", TFieldType::Int32, 0, 0, 4, false, "1"},
        {"code", TFieldType::AnsiString, 10, 0, 13, false, "A1"},
        {"name", TFieldType::AnsiStringLong, 60, 0, 6, false, "grüße €"},
        {"qty", TFieldType::Int16, 0, 0, 2, false, "7"},
        {"price", TFieldType::Double, 0, 0, 8, false, "2.5"},
        // The driver reports NUMERIC as DOUBLE and a BLOB as BINARY(255) (values of any length).
        {"amount", TFieldType::Double, 0, 0, 8, false, "12.25"},
        {"made", TFieldType::Date, 0, 0, 8, false, SerialText(EncodeDate(2024, 2, 29))},
        {"at", TFieldType::DateTime, 0, 0, 8, false, SerialText(EncodeDateTime(2024, 2, 29, 13, 14, 15, 0))},
        {"data", TFieldType::Bytes, 255, 0, 257, true, std::string("\x00\xff\x10", 3)},
    };
    query.First();
    for (const auto& c : cases) ExpectColumn(query, c);
    query.Next();
    EXPECT_FALSE(query.IsNull(1));
    // Row 2 set only code: index 1 must hold a value and every column from index 2 on must be
    // NULL.
    for (size_t i = 2; i < query.FieldCount(); ++i) EXPECT_TRUE(query.IsNull(i)) << query.Columns()[i].Name;
}

TEST_F(OdbcSQLite, GivesTheOriginAndFlags) {
    Configure(Connection, "ODBC", "DRIVER={SQLite3};Database=" + File, "");
    TDbQuery query(&Connection);
    query.SetSQL("SELECT id, code, name, qty * 2 AS twice FROM item");
    query.Open();
    const TFlagsCase cases[] = {
        // The rowid alias is not declared NOT NULL.
        {"id", "item", "id", false, true, true, false},
        {"code", "item", "code", true, false, false, false},
        {"name", "item", "name", false, false, false, false},
        {"twice", "", "", false, false, false, true},
    };
    // twice, a computed column, must come with no origin.
    for (const auto& c : cases) ExpectFlags(query, c);
}

TEST_F(OdbcSQLite, ServerNamesADsnOfAPrivateOdbcIni) {
    TPrivateOdbcIni ini("[iqoitems]\nDriver=SQLite3\nDatabase=" + File + "\n");
    struct TCase {
        const char* what;
        std::string server, database;
    };
    // The second is what a widget with a blank server becomes: Server takes the Database value.
    const TCase cases[] = {{"DSN in Server", "iqoitems", ""}, {"DSN in Server and Database", "iqoitems", "iqoitems"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The lower-case "odbc" must select the same provider; Server names the DSN of the private
        // file, which supplies the driver and the database.
        Configure(Connection, "odbc", c.server, c.database);
        TDbQuery query(&Connection);
        query.SetSQL("SELECT code FROM item ORDER BY id");
        query.Open();
        EXPECT_EQ(query.FieldByName("code").AsString(), "A1");
    }
}

TEST_F(OdbcSQLite, PassesTheDiagnosticsOn) {
    Configure(Connection, "ODBC", "DRIVER={SQLite3};Database=" + File, "");
    TDbQuery query(&Connection);
    query.SetSQL("SELECT * FROM no_such_table");
    // Only the SQLite message itself has to appear somewhere in the text.
    const std::string text = ErrorText([&] { query.Open(); });
    EXPECT_NE(text.find("no such table: no_such_table"), std::string::npos) << text;
}

// The driver runs a statement before describing it; one without result columns fails as
// everywhere else and leaves the source as it was, on a connection that goes on serving.
TEST_F(OdbcSQLite, AStatementWithoutRowsLeavesTheSourceUnchanged) {
    Configure(Connection, "ODBC", "DRIVER={SQLite3};Database=" + File, "");
    const std::string before = SQLiteContent(File);
    // The fresh file holds item and sqlite_sequence, with codes A1 and B2.
    ASSERT_EQ(before, "item,sqlite_sequence|1=A1,2=B2");
    // No table named "made" exists, so the CREATE TABLE would succeed if it were run.
    std::vector<std::string> statements = StatementsWithoutRows("item", "made");
    // The driver describes no result columns for RETURNING.
    statements.push_back("DELETE FROM item RETURNING id");
    ExpectRefusedUnchanged(Connection, statements, [&] { return SQLiteContent(File); });
    // After the refusals the same connection must still answer an ordinary query with both rows.
    TDbQuery select(&Connection);
    select.SetSQL("SELECT code FROM item ORDER BY id");
    select.Open();
    EXPECT_EQ(select.RecordCount(), 2);
    // Prepared while another statement's run is still undoable, a statement is described first.
    TDbQuery held(&Connection);
    held.SetSQL("SELECT code FROM item");
    held.Prepare();
    // The refusals now happen while held is prepared; held must then open and read both rows, and
    // the file must still match the first snapshot.
    ExpectRefusedUnchanged(Connection, StatementsWithoutRows("item", "made"), [&] { return SQLiteContent(File); });
    held.Open();
    EXPECT_EQ(held.RecordCount(), 2);
    EXPECT_EQ(SQLiteContent(File), before);
}

TEST(OdbcDriverManager, RaisesItsOwnTextsForBadConnections) {
    // An empty private file means no DSN is known.
    TPrivateOdbcIni ini("");
    struct TCase {
        const char* what;
        const char* provider;
        std::string server, database;
        const char* expected;
    };
    const TCase cases[] = {
        {"unknown DSN", "ODBC", "no_such_dsn", "", "Data source name not found"},
        {"missing driver", "ODBC", "DRIVER={No Such Driver};Database=x", "", "Can't open lib 'No Such Driver'"},
        {"SQL Server on a closed port", "SQL Server", "127.0.0.1", "master",
         "Unable to connect: Adaptive Server is unavailable or does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDbConnection connection;
        Configure(connection, c.provider, c.server, c.database, "sa", "secret");
        // Only the SQL Server case gets a port, one where nothing listens, so its failure comes
        // from the connect attempt.
        if (std::string(c.provider) == "SQL Server") connection.SetPort(ClosedPort());
        const std::string text = ErrorText([&] { connection.Open(); });
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        // The text must be neither empty nor end in a newline.
        EXPECT_FALSE(text.empty() || text.back() == '\n') << text;
        EXPECT_FALSE(connection.Connected());
    }
}

TEST(OdbcAccess, NamesADatabaseFileItCannotOpen) {
    TTempFolder folder;
    const std::string missing = folder.File("missing.mdb");
    const std::string notADatabase = folder.File("text.mdb");
    WriteBytes(notADatabase, "not a database");
    TDbConnection connection;
    // A missing file is reported with the provider's own text naming the path.
    Configure(connection, "Access", "", missing);
    EXPECT_EQ(ErrorText([&] { connection.Open(); }), "The Access database file \"" + missing + "\" does not exist");
    // A file that exists but is no database gets the fallback text for a driver that reports no
    // reason.
    Configure(connection, "Access", "", notADatabase);
    EXPECT_EQ(ErrorText([&] { connection.Open(); }),
              "Opening the Access database file \"" + notADatabase + "\" failed and the ODBC driver gave no reason");
    EXPECT_FALSE(connection.Connected());
}

namespace {

// The identity cid starts at 1, so the order's cid 1 refers to the only customer; kept starts with
// A1 and B2, the state the refusal test asserts.
constexpr const char* kPgSchemaScript = R"(
CREATE TABLE %S.customer (cid integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, name varchar(50) NOT NULL, note text);
CREATE TABLE %S.orders (oid serial PRIMARY KEY, cid integer NOT NULL REFERENCES %S.customer, amount numeric(10,2),
  placed timestamp, day date, u uuid, data bytea, big bigint, ratio real);
INSERT INTO %S.customer (name, note) VALUES ('Grüße €', NULL);
CREATE TABLE %S.kept (id serial PRIMARY KEY, code varchar(10) NOT NULL);
INSERT INTO %S.kept (code) VALUES ('A1'), ('B2');
INSERT INTO %S.orders (cid, amount, placed, day, u, data, big, ratio)
  VALUES (1, 10.5, '2024-02-29 13:14:15.25', '2024-02-29', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '\x00ff',
          -9000000000000000000, 0.5);
)";

}  // namespace

// psqlODBC against the test cluster, in a schema of the test program's own.
class OdbcPostgreSQL : public TPgSchemaFixture<OdbcPostgreSQL> {
public:
    static constexpr const char* kPrefix = "iqo_odbc_";
    static constexpr const char* kScript = kPgSchemaScript;

protected:
    // Host, port and CommLog=0 without Database, so each caller chooses how Database is supplied.
    static std::string DriverAttributes() {
        return "Server=" + PgServer().Host + ";Port=" + std::to_string(PgServer().Port) + ";CommLog=0";
    }
    // Adds Database, making a connection string that is complete by itself.
    static std::string ConnectString() {
        return "DRIVER={PostgreSQL Unicode};" + DriverAttributes() + ";Database=" + PgServer().Database;
    }
    std::string Join() const {
        // One order joined to its customer, plus the computed column next, which has no origin.
        return "SELECT o.oid, o.cid, c.name, c.note, o.amount, o.placed, o.day, o.u, o.data, o.big, o.ratio, o.cid + 1 AS next"
               " FROM " + Schema() + ".orders o JOIN " + Schema() + ".customer c ON c.cid = o.cid";
    }

    // Shared by each test's cases; Configure closes it before every reuse.
    TDbConnection Connection;
};

TEST_F(OdbcPostgreSQL, DescribesAndReadsAJoin) {
    // Username and Password are added to the connection string as UID and PWD.
    Configure(Connection, "ODBC", ConnectString(), "", PgServer().User, PgServer().Password);
    TDbQuery query(&Connection);
    query.SetSQL(Join());
    query.Open();
    // The schema holds one order, so the join yields one row.
    ASSERT_EQ(query.RecordCount(), 1);
    // Through the Unicode driver name comes back as WideStringLong, and u as a Guid in braces and
    // upper case.
    const TColumnCase cases[] = {
        {"oid", TFieldType::Int32, 0, 0, 4, false, "1"},
        {"name", TFieldType::WideStringLong, 50, 0, 6, false, "Grüße €"},
        {"amount", TFieldType::Double, 10, 2, 8, false, "10.5"},
        {"placed", TFieldType::DateTime, 0, 0, 8, false, SerialText(EncodeDateTime(2024, 2, 29, 13, 14, 15, 250))},
        {"day", TFieldType::Date, 0, 0, 8, false, SerialText(EncodeDate(2024, 2, 29))},
        {"u", TFieldType::Guid, 38, 0, 4, false, "{A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11}"},
        {"data", TFieldType::Blob, 0, 0, 4, false, std::string("\x00\xff", 2)},
        {"big", TFieldType::Int64, 0, 0, 8, false, "-9000000000000000000"},
        {"ratio", TFieldType::Single, 0, 0, 4, false, "0.5"},
    };
    query.First();
    for (const auto& c : cases) ExpectColumn(query, c);
    EXPECT_TRUE(query.FieldByName("note").IsNull());
    const TFlagsCase flags[] = {
        {"oid", "orders", "oid", true, true, true, false},
        {"cid", "orders", "cid", true, false, false, false},
        {"name", "customer", "name", true, false, false, true},
        {"note", "customer", "note", false, false, false, true},
        {"next", "", "", false, false, false, true},
    };
    for (const auto& c : flags) ExpectFlags(query, c);
}

TEST_F(OdbcPostgreSQL, ServerNamesADsnOrAWholeConnectionString) {
    // psqlODBC reads the host of a DSN as Servername.
    TPrivateOdbcIni ini("[iqopg]\nDriver=PostgreSQL Unicode\nServername=" + PgServer().Host +
                        "\nPort=" + std::to_string(PgServer().Port) + "\nCommLog=0\n");
    struct TCase {
        const char* what;
        std::string server, database;
    };
    // A DSN with Database added; a string without Database that gets it; a string whose own
    // Database must win over "no_such_db", since the query succeeds; and the blank-server rule.
    const TCase cases[] = {
        {"DSN, Database added", "iqopg", PgServer().Database},
        {"connection string, Database added", "DRIVER={PostgreSQL Unicode};" + DriverAttributes(), PgServer().Database},
        {"connection string with its own Database", ConnectString(), "no_such_db"},
        // A widget with a blank server: Server takes the Database value, a whole connection string.
        {"blank server rule", ConnectString(), ConnectString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(Connection, "ODBC", c.server, c.database, PgServer().User, PgServer().Password);
        TDbQuery query(&Connection);
        query.SetSQL("SELECT name FROM " + Schema() + ".customer");
        query.Open();
        EXPECT_EQ(query.FieldByName("name").AsString(), "Grüße €");
    }
}

TEST_F(OdbcPostgreSQL, PassesTheDriversDiagnosticsOn) {
    struct TCase {
        const char* what;
        std::string database, user, sql;
        const char* expected;
    };
    const TCase cases[] = {
        {"unknown role", PgServer().Database, "no_such_role", "", "role \"no_such_role\" does not exist"},
        {"SQL error", PgServer().Database, PgServer().User, "SELECT * FROM no_such_table",
         "relation \"no_such_table\" does not exist"},
        // Run before it is described, a statement without rows still fails with the usual text.
        {"statement that returns no rows", PgServer().Database, PgServer().User, "SET search_path TO public",
         "SQL statement doesn't return rows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The password is empty in every case. No explicit connection Open is made, so the unknown
        // role fails inside query.Open, and its empty SQL is never reached.
        Configure(Connection, "ODBC", "DRIVER={PostgreSQL Unicode};" + DriverAttributes(), c.database, c.user, "");
        TDbQuery query(&Connection);
        query.SetSQL(c.sql);
        const std::string text = ErrorText([&] { query.Open(); });
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        EXPECT_NE(text.back(), '\n');
    }
}

// psqlODBC runs a statement before describing it; one without result columns fails as
// everywhere else and leaves the database as it was, on a connection that goes on serving.
TEST_F(OdbcPostgreSQL, AStatementWithoutRowsLeavesTheSourceUnchanged) {
    Configure(Connection, "ODBC", ConnectString(), PgServer().Database, PgServer().User, PgServer().Password);
    // Lists the schema's tables and kept's codes, read through PgValue outside the connection
    // under test.
    const std::string content = "SELECT (SELECT string_agg(table_name, ',' ORDER BY table_name) FROM information_schema.tables"
                                " WHERE table_schema = '" + Schema() + "') || '|' || (SELECT string_agg(code, ',' ORDER BY id)"
                                " FROM " + Schema() + ".kept)";
    const std::string before = PgValue(content);
    ASSERT_EQ(before, "customer,kept,orders|A1,B2");
    std::vector<std::string> statements = StatementsWithoutRows(Schema() + ".kept", Schema() + ".made");
    // TRUNCATE joins the common list for PostgreSQL.
    statements.push_back("TRUNCATE " + Schema() + ".kept");
    ExpectRefusedUnchanged(Connection, statements, [&] { return PgValue(content); });
    TDbQuery select(&Connection);
    select.SetSQL("SELECT code FROM " + Schema() + ".kept ORDER BY id");
    select.Open();
    EXPECT_EQ(select.RecordCount(), 2);
    // A statement with rows keeps its effect, as autocommit would have it; another session sees it.
    TDbQuery returning(&Connection);
    returning.SetSQL("INSERT INTO " + Schema() + ".kept (code) VALUES ('C3') RETURNING code");
    // INSERT ... RETURNING has a result column, so it runs and its row is kept.
    returning.Open();
    EXPECT_EQ(returning.FieldByName("code").AsString(), "C3");
    // The separate read sees C3, so the insert was committed.
    EXPECT_EQ(PgValue(content), "customer,kept,orders|A1,B2,C3");
    // Removes C3 again so kept holds A1 and B2 as before.
    PgValue("DELETE FROM " + Schema() + ".kept WHERE code = 'C3' RETURNING code");
}
