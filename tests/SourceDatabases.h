/*
 * Builds the databases that tests read query results from, and reads SQLite files directly to
 * check what was written. Each database class either fills a new database from a list of SQL
 * statements or connects to a running server, all in its constructor, then leaves the shared
 * TDbConnection open for Query to run statements over. The server classes take addresses and
 * accounts from environment variables and throw iqo::Exception when the required ones are unset,
 * so a test fails instead of reaching for a server that is not there.
 */
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "dbaccess/DbConnection.h"
#include "dbaccess/DbQuery.h"
#include "dbaccess/SQLiteHandles.h"
#include "platform/Exception.h"

// The first value of a query over a SQLite file, read with sqlite3 itself (NULL reads as ""),
// or the error text when the query cannot run.
inline std::string SQLiteValue(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    // The handle owns db from here, so each early return below still closes it.
    iqo::TSQLiteDatabaseHandle handle(db);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return sqlite3_errmsg(db);
    iqo::TSQLiteStatementHandle owned(statement);
    // A query with no rows ends in SQLITE_DONE rather than SQLITE_ROW, so it also returns the
    // error text instead of a value.
    if (sqlite3_step(statement) != SQLITE_ROW) return sqlite3_errmsg(db);
    const unsigned char* text = sqlite3_column_text(statement, 0);
    // sqlite3_column_text gives null for a NULL value; the text is copied into the returned string
    // before the statement handle finalizes the statement.
    return text ? reinterpret_cast<const char*>(text) : "";
}

// Source databases whose query results the tests read: a SQLite file, or a
// database on the Firebird test server. Each is made from a list of SQL statements.
class TSourceDatabase {
public:
    virtual ~TSourceDatabase() = default;
    // An open query over the database.
    std::unique_ptr<iqo::TDbQuery> Query(const std::string& sql) {
        // The query keeps a pointer to FConnection, so it must be destroyed before this database
        // object.
        auto query = std::make_unique<iqo::TDbQuery>(&FConnection);
        query->SetSQL(sql);
        // Opened before it is returned, so callers can read rows at once.
        query->Open();
        return query;
    }
    iqo::TDbConnection& Connection() { return FConnection; }

protected:
    iqo::TDbConnection FConnection;
};

class TSQLiteSourceDatabase final : public TSourceDatabase {
public:
    // FDir and FPath are initialized before this body runs, in declaration order, which is what
    // gives FPath its folder.
    explicit TSQLiteSourceDatabase(const std::vector<std::string>& statements) {
        sqlite3* db = nullptr;
        if (sqlite3_open(FPath.c_str(), &db) != SQLITE_OK) throw iqo::Exception("cannot create " + FPath);
        iqo::TSQLiteDatabaseHandle handle(db);
        // All statements run in one transaction, and the first one that fails throws out of the
        // constructor with its SQL in the message.
        Exec(db, "BEGIN");
        for (const std::string& sql : statements) Exec(db, sql);
        Exec(db, "COMMIT");
        // The setup connection is closed before the data layer opens the same file.
        handle.reset();
        FConnection.SetProviderName("SQLite");
        FConnection.SetDatabase(FPath);
        FConnection.SetLoginPrompt(false);
        FConnection.Open();
    }

private:
    static void Exec(sqlite3* db, const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // The error text is copied before sqlite3_free releases it, and an error with no text
            // still yields a message that ends with the SQL.
            const std::string message = error ? error : "";
            sqlite3_free(error);
            throw iqo::Exception(message + ": " + sql);
        }
    }

    // Declared before FPath because FPath's initializer reads it.
    TTempFolder FDir;
    std::string FPath = FDir.File("source.db");
};

// An unset variable reads as empty, which the constructors below treat as missing.
inline std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A fresh database on the Firebird test server (IQO_FB_SERVER, IQO_FB_USER, IQO_FB_PASSWORD,
// IQO_FB_DIR), made with isql-fb and dropped at the end. Raises when the server is not there.
class TFirebirdSourceDatabase final : public TSourceDatabase {
public:
    explicit TFirebirdSourceDatabase(const std::vector<std::string>& statements) {
        FServer = EnvironmentValue("IQO_FB_SERVER");
        FUser = EnvironmentValue("IQO_FB_USER");
        FPassword = EnvironmentValue("IQO_FB_PASSWORD");
        const std::string dir = EnvironmentValue("IQO_FB_DIR");
        if (FServer.empty() || dir.empty())
            throw iqo::Exception("IQO_FB_SERVER or IQO_FB_DIR is not set: start scripts/test-servers");
        // The process id and a random number keep database files apart when several test processes
        // share the folder, e.g. test-4242-123456789.fdb.
        FPath = dir + "/test-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}()) + ".fdb";
        // The script creates the database, runs every statement over it with a semicolon after
        // each, and commits once at the end.
        std::string script = "create database '" + FServer + ":" + FPath + "' user '" + FUser + "' password '" +
                             FPassword + "' default character set UTF8;\n";
        for (const std::string& sql : statements) script += sql + ";\n";
        script += "commit;\n";
        // The message carries isql's own output, which RunIsql redirected into isql.log.
        if (!RunIsql(script)) throw iqo::Exception("isql-fb failed: " + ReadBytes(FScripts.File("isql.log")));
        // Set only once creation succeeded, so the destructor drops only a database this object
        // made.
        FCreated = true;
        FConnection.SetProviderName("InterBase");
        FConnection.SetServer(FServer);
        FConnection.SetDatabase(FPath);
        FConnection.SetUsername(FUser);
        FConnection.SetPassword(FPassword);
        FConnection.SetLoginPrompt(false);
        FConnection.Open();
    }
    ~TFirebirdSourceDatabase() override {
        // The connection is closed first so that the drop, which runs over isql's own connection,
        // does not find this one still attached.
        FConnection.Close();
        if (FCreated)
            RunIsql("connect '" + FServer + ":" + FPath + "' user '" + FUser + "' password '" + FPassword +
                    "';\ndrop database;\n");
    }

private:
    // Each run overwrites the same script and log files in FScripts; -bail makes isql stop at the
    // first failing statement, and only exit status 0 counts as success.
    bool RunIsql(const std::string& script) {
        const std::string file = FScripts.File("script.sql");
        WriteBytes(file, script);
        const std::string command = "isql-fb -q -bail -user '" + FUser + "' -password '" + FPassword + "' -i '" + file +
                                    "' >'" + FScripts.File("isql.log") + "' 2>&1";
        return std::system(command.c_str()) == 0;
    }

    TTempFolder FScripts;
    std::string FServer, FUser, FPassword, FPath;
    bool FCreated = false;
};

// The PostgreSQL test cluster (IQO_PG_HOST, IQO_PG_PORT, IQO_PG_USER, IQO_PG_PASSWORD,
// IQO_PG_DATABASE) through the PostgreSQL provider or psqlODBC.
class TPostgreSQLSourceDatabase final : public TSourceDatabase {
public:
    explicit TPostgreSQLSourceDatabase(bool throughOdbc) {
        const std::string host = EnvironmentValue("IQO_PG_HOST"), port = EnvironmentValue("IQO_PG_PORT");
        if (host.empty() || port.empty()) throw iqo::Exception("IQO_PG_HOST or IQO_PG_PORT is not set: start scripts/test-servers");
        // Through ODBC the whole driver connection string goes into the server setting, carrying
        // host and port inside it; the native provider takes them as separate settings.
        if (throughOdbc) {
            FConnection.SetProviderName("ODBC");
            FConnection.SetServer("DRIVER={PostgreSQL Unicode};Server=" + host + ";Port=" + port + ";CommLog=0;Database=" +
                                  EnvironmentValue("IQO_PG_DATABASE"));
        } else {
            FConnection.SetProviderName("PostgreSQL");
            FConnection.SetServer(host);
            // std::stoi throws std::invalid_argument when IQO_PG_PORT is not a number.
            FConnection.SetPort(std::stoi(port));
            FConnection.SetDatabase(EnvironmentValue("IQO_PG_DATABASE"));
        }
        // User and password apply on both paths.
        FConnection.SetUsername(EnvironmentValue("IQO_PG_USER"));
        FConnection.SetPassword(EnvironmentValue("IQO_PG_PASSWORD"));
        FConnection.SetLoginPrompt(false);
        FConnection.Open();
    }
};
