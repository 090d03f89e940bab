/*
 * Test helpers for the provider tests. The PostgreSQL settings are read once from the environment
 * and shared by PgValue and TPgSchema. PgValue queries through a fresh libpq session on each call,
 * while TPgSchema runs scripts through the psql command line tool. Create must succeed before Drop
 * does anything. TLocalZone swaps the TZ variable for a scope, and StoredValue, ExpectColumn and
 * ExpectFlags turn a data set's current row and descriptors into gtest checks.
 */
#include "ProviderTestSupport.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "TestSupport.h"
#include "platform/Exception.h"
#include "platform/TextUtils.h"

namespace iqo::test {

namespace {

// An unset variable reads as "", so the matching TPgServer field stays empty and Known() reports
// false.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Each embedded quote closes the quoted span, adds an escaped quote and reopens the span: O'Neil
// becomes 'O'\''Neil', which the shell reads back as O'Neil.
std::string ShellQuoted(const std::string& text) { return "'" + ReplaceAll(text, "'", "'\\''") + "'"; }

}  // namespace

const char* const kPgServerMissing =
    "IQO_PG_HOST, IQO_PG_PORT, IQO_PG_USER and IQO_PG_DATABASE are not set: run scripts/test-servers start and "
    "eval \"$(scripts/test-servers env)\"";

const TPgServer& PgServer() {
    // The lambda runs once, on the first call. std::atoi yields 0 for a missing or non-numeric
    // IQO_PG_PORT, and Known() rejects a port of 0.
    static const TPgServer server = [] {
        TPgServer s;
        s.Host = Env("IQO_PG_HOST");
        s.Port = std::atoi(Env("IQO_PG_PORT").c_str());
        s.User = Env("IQO_PG_USER");
        s.Password = Env("IQO_PG_PASSWORD");
        s.Database = Env("IQO_PG_DATABASE");
        return s;
    }();
    return server;
}

std::string PgValue(const std::string& sql) {
    const TPgServer& server = PgServer();
    const std::string port = std::to_string(server.Port);
    const char* const keywords[] = {"host", "port", "user", "password", "dbname", nullptr};
    const char* const values[] = {server.Host.c_str(), port.c_str(), server.User.c_str(), server.Password.c_str(),
                                  server.Database.c_str(), nullptr};
    // The deleters free the session and the result on every path, including the throws below.
    const std::unique_ptr<PGconn, void (*)(PGconn*)> session(PQconnectdbParams(keywords, values, 0), PQfinish);
    if (PQstatus(session.get()) != CONNECTION_OK)
        throw Exception("libpq did not connect: " + std::string(PQerrorMessage(session.get())));
    const std::unique_ptr<PGresult, void (*)(PGresult*)> result(PQexec(session.get(), sql.c_str()), PQclear);
    // A statement that returns no rows, such as an INSERT, ends with a status other than
    // PGRES_TUPLES_OK and so throws here.
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        throw Exception("\"" + sql + "\" failed: " + PQerrorMessage(session.get()));
    // Only row 0, column 0 is read; any further rows and columns are ignored.
    return PQntuples(result.get()) > 0 && PQnfields(result.get()) > 0 ? PQgetvalue(result.get(), 0, 0) : "";
}

namespace {

// Runs an SQL script with psql against the test cluster, stopping at the first error.
bool RunPsql(const TPgServer& server, const std::string& script, std::string& output) {
    // The script is handed to psql as a file, so its text needs no shell quoting.
    TTempFolder folder;
    const std::string file = folder.Path() + "/script.sql";
    WriteBytes(file, script);
    // -X skips the user's psqlrc. ON_ERROR_STOP=1 makes psql exit with a non-zero status at the
    // first failing statement, and 2>&1 sends the error text into the pipe so that output can
    // report it.
    const std::string command = "PGPASSWORD=" + ShellQuoted(server.Password) + " psql -X -q -v ON_ERROR_STOP=1 -h " +
                                ShellQuoted(server.Host) + " -p " + std::to_string(server.Port) + " -U " +
                                ShellQuoted(server.User) + " -d " + ShellQuoted(server.Database) + " -f " +
                                ShellQuoted(file) + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    // pclose returns psql's exit status, so true comes only from a script that ran without error.
    return pclose(pipe) == 0;
}

}  // namespace

void TPgSchema::Create(const std::string& prefix, const char* script) {
    // With no cluster configured nothing runs and Created stays false; the fixture's SetUp then
    // fails each test with kPgServerMissing.
    if (!PgServer().Known()) return;
    // Adding the process id keeps test processes that run at the same time on one cluster from
    // sharing a schema.
    Name = prefix + std::to_string(getpid());
    std::string output;
    // Every %S in the script becomes the schema name: prefix "t_" in process 4242 turns "CREATE
    // TABLE %S.a" into "CREATE TABLE t_4242.a".
    Created = RunPsql(PgServer(), "CREATE SCHEMA " + Name + ";\n" + ReplaceAll(script, "%S", Name), output);
    if (!Created) ADD_FAILURE() << "psql could not create the test schema:\n" << output;
}

void TPgSchema::Drop() {
    if (!Created) return;
    std::string output;
    if (!RunPsql(PgServer(), "DROP SCHEMA " + Name + " CASCADE;\n", output)) ADD_FAILURE() << output;
    // Resetting the flag makes a second Drop do nothing.
    Created = false;
}

int ClosedPort() { return FreeLoopbackPorts(1).front(); }

TLocalZone::TLocalZone(const char* zone) {
    // The previous TZ is remembered so the destructor can put it back, or remove TZ when there was
    // none.
    if (const char* old = std::getenv("TZ")) FHad = true, FOld = old;
    setenv("TZ", zone, 1);
    // tzset makes the C library's local time conversions read the new TZ value.
    tzset();
}

TLocalZone::~TLocalZone() {
    if (FHad) setenv("TZ", FOld.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

std::string SerialText(double value) {
    char buffer[64];
    // to_chars with no format or precision writes the shortest text that reads back exactly, so
    // 0.25 gives "0.25" and 1234.5 gives "1234.5". 64 characters hold any double.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

std::string StoredValue(const TDataSet& data, size_t column) {
    // Currency comes back as an integer, so a MONEY of 12.5 reads as 125000 in the SQLite tests.
    // Dates and times come back as their floating serial number, and any other class as raw bytes.
    switch (StorageClassOf(data.Columns()[column].DataType)) {
        case TStorageClass::Integer: case TStorageClass::Currency: return std::to_string(data.AsInteger(column));
        case TStorageClass::Float: case TStorageClass::DateTime: return SerialText(data.AsFloat(column));
        default: return std::string(data.AsBytes(column));
    }
}

void ExpectColumn(const TDataSet& data, const TColumnCase& c) {
    SCOPED_TRACE(c.Name);
    const int index = data.FindField(c.Name);
    // A failing ASSERT returns from this helper only, so the checks below never index a missing
    // column.
    ASSERT_GE(index, 0);
    const TColumnDescriptor& d = data.Columns()[static_cast<size_t>(index)];
    // Types are compared by name, so a mismatch prints readable text.
    EXPECT_EQ(FieldTypeName(d.DataType), std::string(FieldTypeName(c.DataType)));
    EXPECT_EQ(d.Length, c.Length);
    EXPECT_EQ(d.Scale, c.Scale);
    EXPECT_EQ(d.Size, c.Size);
    EXPECT_EQ(d.Fixed, c.Fixed);
    // A NULL would make the value comparison meaningless, so it stops the helper.
    ASSERT_FALSE(data.IsNull(static_cast<size_t>(index)));
    EXPECT_EQ(StoredValue(data, static_cast<size_t>(index)), c.Value);
}

// Checks only the descriptor's origin and flags and reads no value from the current row.
void ExpectFlags(const TDataSet& data, const TFlagsCase& c) {
    SCOPED_TRACE(c.Name);
    const int index = data.FindField(c.Name);
    ASSERT_GE(index, 0);
    const TColumnDescriptor& d = data.Columns()[static_cast<size_t>(index)];
    EXPECT_EQ(d.TableName, c.TableName);
    EXPECT_EQ(d.ActualName, c.ActualName);
    EXPECT_EQ(d.Required, c.Required);
    EXPECT_EQ(d.IsKey, c.IsKey);
    EXPECT_EQ(d.IsAutoIncrement, c.IsAutoIncrement);
    EXPECT_EQ(d.ReadOnly, c.ReadOnly);
}

}  // namespace iqo::test
