#include "OdbcProvider.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "OdbcColumns.h"
#include "OdbcConnectStrings.h"
#include "OdbcHandles.h"
#include "platform/Exception.h"
#include "platform/TextUtils.h"

namespace iqo {

namespace {

constexpr SQLULEN kLoginTimeoutSeconds = 15;

// SQLCancel on every statement of a connection that exists at the time. SQLCancel may wait
// for the driver's own cancel request to travel, so it runs on a thread of its own. ODBC
// offers no way to break a connection's link from outside: Abort cancels again.
class TOdbcCanceller : public TProviderCanceller, public std::enable_shared_from_this<TOdbcCanceller> {
public:
    void Cancel() override {
        std::thread([self = shared_from_this()] {
            std::lock_guard<std::mutex> lock(self->FLock);
            for (const SQLHSTMT statement : self->FStatements) SQLCancel(statement);
        }).detach();
    }
    void Abort() override { Cancel(); }

    // A statement takes part from its allocation until before it is freed.
    void Add(SQLHSTMT statement) {
        std::lock_guard<std::mutex> lock(FLock);
        FStatements.push_back(statement);
    }
    void Remove(SQLHSTMT statement) {
        std::lock_guard<std::mutex> lock(FLock);
        FStatements.erase(std::remove(FStatements.begin(), FStatements.end(), statement), FStatements.end());
    }

private:
    std::mutex FLock;
    std::vector<SQLHSTMT> FStatements;
};

// A statement's part in its connection's canceller, ended before the statement is freed.
class TOdbcCancelEntry {
public:
    TOdbcCancelEntry(std::shared_ptr<TOdbcCanceller> canceller, SQLHSTMT statement)
        : FCanceller(std::move(canceller)), FStatement(statement) {
        FCanceller->Add(FStatement);
    }
    ~TOdbcCancelEntry() { FCanceller->Remove(FStatement); }
    TOdbcCancelEntry(const TOdbcCancelEntry&) = delete;
    TOdbcCancelEntry& operator=(const TOdbcCancelEntry&) = delete;

private:
    std::shared_ptr<TOdbcCanceller> FCanceller;
    SQLHSTMT FStatement;
};

// An environment and one connection on it, disconnected and freed in that order.
class TOdbcConnection {
public:
    // `what` names the attempt in the error text of a driver that gives no reason.
    TOdbcConnection(const std::string& connectString, bool readOnly, const std::string& what)
        : FEnvironment(SQL_HANDLE_ENV, SQL_NULL_HANDLE), FConnection(SQL_HANDLE_DBC, Prepared(FEnvironment)) {
        SQLSetConnectAttrW(FConnection.Get(), SQL_ATTR_LOGIN_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), SQL_IS_UINTEGER);
        if (readOnly)
            SQLSetConnectAttrW(FConnection.Get(), SQL_ATTR_ACCESS_MODE,
                               reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_MODE_READ_ONLY)), SQL_IS_UINTEGER);
        std::u16string text = ToOdbcText(connectString);
        SQLWCHAR completed[1024];
        SQLSMALLINT completedLength = 0;
        FConnection.Check(SQLDriverConnectW(FConnection.Get(), nullptr, OdbcText(text), static_cast<SQLSMALLINT>(text.size()),
                                            completed, static_cast<SQLSMALLINT>(sizeof completed / sizeof completed[0]),
                                            &completedLength, SQL_DRIVER_NOPROMPT),
                          what);
        FConnected = true;
        SQLUSMALLINT activities = 0;
        const bool manyActiveStatements = SQL_SUCCEEDED(SQLGetInfoW(FConnection.Get(), SQL_MAX_CONCURRENT_ACTIVITIES,
                                                                    &activities, sizeof activities, nullptr)) &&
                                          activities != 1;
        SQLUSMALLINT transactions = SQL_TC_NONE;
        const bool everythingTransactional = SQL_SUCCEEDED(SQLGetInfoW(FConnection.Get(), SQL_TXN_CAPABLE, &transactions,
                                                                       sizeof transactions, nullptr)) &&
                                             transactions == SQL_TC_ALL;
        FRunsUndoable = manyActiveStatements && everythingTransactional;
    }

    ~TOdbcConnection() {
        if (FConnected) SQLDisconnect(FConnection.Get());
    }

    TOdbcConnection(const TOdbcConnection&) = delete;
    TOdbcConnection& operator=(const TOdbcConnection&) = delete;

    const TOdbcHandle& Handle() const { return FConnection; }
    const std::shared_ptr<TOdbcCanceller>& Canceller() const { return FCanceller; }
    // Whether a statement may run before it is described: the driver lets its primary keys be
    // asked while its rows are pending, and rolls back any statement, DDL too, run without
    // autocommit.
    bool RunsUndoable() const { return FRunsUndoable; }
    // Whether a statement's run holds a transaction of the connection's (one at a time).
    bool InTransaction() const { return FInTransaction; }
    void SetInTransaction(bool value) { FInTransaction = value; }

private:
    // Asks for ODBC 3 behaviour before the connection handle is allocated on the environment.
    static SQLHANDLE Prepared(const TOdbcHandle& environment) {
        environment.Check(SQLSetEnvAttr(environment.Get(), SQL_ATTR_ODBC_VERSION,
                                        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_OV_ODBC3)), 0),
                          "Setting up the ODBC environment");
        return environment.Get();
    }

    TOdbcHandle FEnvironment;
    TOdbcHandle FConnection;
    bool FConnected = false;
    bool FRunsUndoable = false;
    bool FInTransaction = false;
    std::shared_ptr<TOdbcCanceller> FCanceller = std::make_shared<TOdbcCanceller>();
};

// Autocommit off for the connection while one statement's run may still be undone; rolled
// back unless committed, and autocommit on again at the end either way.
class TOdbcTransaction {
public:
    explicit TOdbcTransaction(TOdbcConnection& connection) : FConnection(connection) {
        FConnection.Handle().Check(SetAutocommit(SQL_AUTOCOMMIT_OFF), "Starting a transaction");
        FConnection.SetInTransaction(true);
    }
    ~TOdbcTransaction() {
        if (FOpen) RollBack();
    }
    TOdbcTransaction(const TOdbcTransaction&) = delete;
    TOdbcTransaction& operator=(const TOdbcTransaction&) = delete;

    // Keeps the run's effect, as autocommit would have; a commit that fails is rolled back.
    void Commit() {
        try {
            FConnection.Handle().Check(SQLEndTran(SQL_HANDLE_DBC, FConnection.Handle().Get(), SQL_COMMIT),
                                       "Committing the statement");
        } catch (...) {
            RollBack();
            throw;
        }
        Close();
    }

private:
    SQLRETURN SetAutocommit(SQLULEN mode) {
        return SQLSetConnectAttrW(FConnection.Handle().Get(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(mode),
                                  SQL_IS_UINTEGER);
    }
    void RollBack() {
        SQLEndTran(SQL_HANDLE_DBC, FConnection.Handle().Get(), SQL_ROLLBACK);
        Close();
    }
    void Close() {
        FOpen = false;
        SetAutocommit(SQL_AUTOCOMMIT_ON);
        FConnection.SetInTransaction(false);
    }

    TOdbcConnection& FConnection;
    bool FOpen = true;
};

// A statement of the session: prepared once, described from its column attributes and the
// primary keys of its base tables, then executed and fetched any number of times.
class TOdbcStatement : public TProviderStatement {
public:
    TOdbcStatement(std::shared_ptr<TOdbcConnection> connection, TProviderKind kind, bool describeByRunning,
                   const std::string& sql)
        : FConnection(std::move(connection)),
          FKind(kind),
          FStatement(SQL_HANDLE_STMT, FConnection->Handle().Get()),
          FCancelEntry(FConnection->Canceller(), FStatement.Get()) {
        std::u16string text = ToOdbcText(sql);
        FStatement.Check(SQLPrepareW(FStatement.Get(), OdbcText(text), static_cast<SQLINTEGER>(text.size())),
                         "Preparing the statement");
        // A driver may ask the server to describe a prepared statement, which then waits like the
        // query itself (psqlODBC, for a locked table) where SQLCancel does not reach: SQLCancel
        // ends only a statement that executes. So the query runs first and is described from its
        // result, where the driver can undo the run: a statement without result columns must
        // not change the source, so its run is rolled back. A statement prepared while another
        // one's run is still undoable is described first. A driver that describes nothing
        // before running (MDB Tools) runs its read-only query here too.
        if (FConnection->RunsUndoable() && !FConnection->InTransaction()) {
            FTransaction = std::make_unique<TOdbcTransaction>(*FConnection);
            Run();
            DescribeColumns();
            if (FColumns.empty()) {
                SQLFreeStmt(FStatement.Get(), SQL_CLOSE);
                FPending = false;
                FTransaction.reset();
            }
            return;
        }
        if (describeByRunning && ColumnCount() == 0) Run();
        DescribeColumns();
    }
    std::vector<TColumnDescriptor> Describe() override {
        std::vector<TColumnDescriptor> columns;
        for (const auto& c : FColumns) columns.push_back(c.Descriptor);
        return columns;
    }

    void Execute() override {
        if (FPending) return;
        SQLFreeStmt(FStatement.Get(), SQL_CLOSE);
        Run();
    }

    bool Fetch(TRowStore& rows, size_t maxRows) override {
        if (!FPending) return false;
        try {
            if (!FReader->Read(FStatement, rows, maxRows)) Close();
        } catch (...) {
            FPending = false;
            SQLFreeStmt(FStatement.Get(), SQL_CLOSE);
            FTransaction.reset();
            throw;
        }
        return true;
    }

    void Close() override {
        if (!FPending) return;
        FPending = false;
        SQLFreeStmt(FStatement.Get(), SQL_CLOSE);
        if (FTransaction) {
            FTransaction->Commit();
            FTransaction.reset();
        }
    }

private:
    void Run() {
        FStatement.Check(SQLExecute(FStatement.Get()), "Running the statement");
        FPending = true;
    }

    SQLSMALLINT ColumnCount() {
        SQLSMALLINT count = 0;
        FStatement.Check(SQLNumResultCols(FStatement.Get(), &count), "Describing the statement");
        return count;
    }

    void DescribeColumns() {
        const SQLSMALLINT count = ColumnCount();
        for (SQLSMALLINT i = 1; i <= count; ++i)
            FColumns.push_back(DescribeOdbcColumn(FStatement, static_cast<SQLUSMALLINT>(i), FKind));
        MarkKeys();
        FReader = std::make_unique<TOdbcRowReader>(FColumns);
    }

    // IsKey from SQLPrimaryKeys of each base table, where the driver offers it.
    void MarkKeys() {
        std::set<std::tuple<std::string, std::string, std::string>> tables;
        for (const auto& c : FColumns)
            if (!c.Descriptor.TableName.empty() && !c.Descriptor.ActualName.empty())
                tables.emplace(c.Catalog, c.Schema, c.Descriptor.TableName);
        for (const auto& [catalog, schema, table] : tables) {
            const std::set<std::string> keys = PrimaryKeyColumns(catalog, schema, table);
            for (auto& c : FColumns)
                if (c.Catalog == catalog && c.Schema == schema && c.Descriptor.TableName == table &&
                    keys.count(UpperCase(c.Descriptor.ActualName)))
                    c.Descriptor.IsKey = true;
        }
    }

    // The key's column names in capitals; none when the driver cannot tell.
    std::set<std::string> PrimaryKeyColumns(const std::string& catalog, const std::string& schema, const std::string& table) {
        std::set<std::string> keys;
        TOdbcHandle query(SQL_HANDLE_STMT, FConnection->Handle().Get());
        std::u16string c = ToOdbcText(catalog), s = ToOdbcText(schema), t = ToOdbcText(table);
        auto name = [](std::u16string& text) { return text.empty() ? nullptr : OdbcText(text); };
        if (!SQL_SUCCEEDED(SQLPrimaryKeysW(query.Get(), name(c), static_cast<SQLSMALLINT>(c.size()), name(s),
                                           static_cast<SQLSMALLINT>(s.size()), OdbcText(t), static_cast<SQLSMALLINT>(t.size()))))
            return keys;
        while (SQL_SUCCEEDED(SQLFetch(query.Get()))) {
            SQLWCHAR column[256];
            SQLLEN bytes = 0;
            if (SQL_SUCCEEDED(SQLGetData(query.Get(), 4, SQL_C_WCHAR, column, sizeof column, &bytes)) && bytes > 0)
                keys.insert(UpperCase(FromOdbcText(column, std::min<size_t>(static_cast<size_t>(bytes), sizeof column - sizeof(SQLWCHAR)))));
        }
        return keys;
    }

    std::shared_ptr<TOdbcConnection> FConnection;
    TProviderKind FKind;
    TOdbcHandle FStatement;
    TOdbcCancelEntry FCancelEntry;
    std::vector<TOdbcColumn> FColumns;
    std::unique_ptr<TOdbcRowReader> FReader;
    bool FPending = false;  // a run whose rows have not been fetched
    std::unique_ptr<TOdbcTransaction> FTransaction;  // the first run's, until its rows are fetched
};

class TOdbcSession : public TProviderSession {
public:
    TOdbcSession(TProviderKind kind, const std::string& connectString, bool readOnly, const std::string& what)
        : FKind(kind), FReadOnly(readOnly), FConnection(std::make_shared<TOdbcConnection>(connectString, readOnly, what)) {}

    TProviderKind Kind() const override { return FKind; }
    std::shared_ptr<TProviderCanceller> Canceller() override { return FConnection->Canceller(); }

    std::unique_ptr<TProviderStatement> Prepare(const std::string& sql) override {
        return std::make_unique<TOdbcStatement>(FConnection, FKind, FReadOnly, sql);
    }

private:
    TProviderKind FKind;
    bool FReadOnly;
    std::shared_ptr<TOdbcConnection> FConnection;
};

}  // namespace

std::unique_ptr<TProviderSession> OpenOdbcSession(const TConnectParams& params) {
    return std::make_unique<TOdbcSession>(TProviderKind::ODBC, OdbcConnectString(params), false, "Connecting through the ODBC driver");
}

std::unique_ptr<TProviderSession> OpenSQLServerSession(const TConnectParams& params) {
    return std::make_unique<TOdbcSession>(TProviderKind::SQLServer, SqlServerConnectString(params), false,
                                          "Connecting to SQL Server through the FreeTDS driver");
}

std::unique_ptr<TProviderSession> OpenAccessSession(const TConnectParams& params) {
    const std::string file = "the Access database file \"" + params.Database + "\"";
    std::error_code error;
    if (!std::filesystem::is_regular_file(params.Database, error))
        throw Exception("The Access database file \"" + params.Database + "\" does not exist");
    // The driver reports a file it cannot read (not a database) with no diagnostic either.
    return std::make_unique<TOdbcSession>(TProviderKind::Access, AccessConnectString(params), true,
                                          "Opening " + file);
}

}  // namespace iqo
