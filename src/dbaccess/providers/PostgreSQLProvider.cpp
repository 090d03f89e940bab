#include "platform/Socket.h"
#include "PostgreSQLProvider.h"


#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "PgCatalog.h"
#include "PgHandles.h"
#include "PostgreSQLColumns.h"
#include "platform/Exception.h"

namespace iqo {

namespace {

constexpr int kDefaultPort = 5432;
constexpr const char* kConnectTimeoutSeconds = "15";
// A peer that vanishes (a dead network path) is noticed by the kernel within about a minute
// and a half, whatever the statement's time limit.
constexpr const char* kKeepalivesIdleSeconds = "60";
constexpr const char* kKeepalivesIntervalSeconds = "10";
constexpr const char* kKeepalivesCount = "3";
constexpr const char* kTcpUserTimeoutMilliseconds = "90000";
// Fixed output forms that the row reader relies on, whatever the server's defaults.
constexpr const char* kSessionOptions =
    "-c DateStyle=ISO,MDY -c IntervalStyle=postgres -c bytea_output=hex -c extra_float_digits=3";

// A statement of the session. Preparing describes it through an unnamed prepared statement and
// looks its columns up in the catalog; each run sends the text again and reads the result in
// text form in single-row mode, one row at a time as the caller fetches, so that no result of
// many rows is ever held whole.
class TPostgreSQLStatement : public TProviderStatement {
public:
    TPostgreSQLStatement(PGconn* connection, const std::string& sql) : FConnection(connection), FSQL(sql) {
        PgCheckResult(FConnection, PQprepare(FConnection, "", FSQL.c_str(), 0, nullptr), PGRES_COMMAND_OK);
        FDescription = PgCheckResult(FConnection, PQdescribePrepared(FConnection, ""), PGRES_COMMAND_OK);
        const PGresult* d = FDescription.get();
        std::set<TPgColumnOrigin> origins;
        for (int i = 0; i < PQnfields(d); ++i)
            if (PQftable(d, i) != InvalidOid && PQftablecol(d, i) > 0) origins.emplace(PQftable(d, i), PQftablecol(d, i));
        const auto baseColumns = PgBaseColumns(FConnection, origins);
        for (int i = 0; i < PQnfields(d); ++i) {
            const auto base = baseColumns.find({PQftable(d, i), PQftablecol(d, i)});
            FColumns.push_back(DescribePostgreSQLColumn(d, i, base == baseColumns.end() ? nullptr : &base->second));
        }
        FReader = std::make_unique<TPostgreSQLRowReader>(d, FColumns);
    }
    ~TPostgreSQLStatement() override { Close(); }
    TPostgreSQLStatement(const TPostgreSQLStatement&) = delete;
    TPostgreSQLStatement& operator=(const TPostgreSQLStatement&) = delete;

    std::vector<TColumnDescriptor> Describe() override { return FColumns; }

    // The first row, or the error of a statement that fails before its first row, is read
    // here, so that such a failure is the open's.
    void Execute() override {
        Close();
        if (!PQsendQueryParams(FConnection, FSQL.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0))
            throw Exception(PgMessageText(PQerrorMessage(FConnection)));
        FRunning = true;
        if (!PQsetSingleRowMode(FConnection)) {
            Close();
            throw Exception("The PostgreSQL client library refused to read the rows one at a time");
        }
        FRow = NextRow();
        if (FRow && PQnfields(FRow.get()) != static_cast<int>(FColumns.size())) {
            Close();
            throw Exception("The statement returned other columns than it was prepared with");
        }
    }

    bool Fetch(TRowStore& rows, size_t maxRows) override {
        if (!FRow) return false;
        TRowStore::TRowBuilder row(rows);
        try {
            for (size_t n = 0; n < maxRows && FRow; ++n) {
                FReader->Read(FRow.get(), 0, row);
                rows.Append(row);
                FRow = NextRow();
            }
        } catch (...) {
            Close();
            throw;
        }
        return true;
    }

    // A run that still sends rows is cancelled on the server and its remaining results are
    // read and dropped, so that the connection can take the next command.
    void Close() override {
        FRow.reset();
        if (!FRunning) return;
        FRunning = false;
        if (PQstatus(FConnection) != CONNECTION_OK) return;
        if (PGcancel* cancel = PQgetCancel(FConnection)) {
            char error[256];
            PQcancel(cancel, error, sizeof error);
            PQfreeCancel(cancel);
        }
        while (PGresult* result = PQgetResult(FConnection)) PQclear(result);
    }

private:
    // The next row of the run, or none after the last; raises the error that ends a run.
    TPgResultHandle NextRow() {
        TPgResultHandle result(PQgetResult(FConnection));
        if (result && PQresultStatus(result.get()) == PGRES_SINGLE_TUPLE) return result;
        // The run's end: its final result (an empty one after the rows, or an error), then none.
        // As for a whole result, the last error is the one reported: a connection that ends
        // after the server's farewell reports the loss of the connection.
        FRunning = false;
        std::string error;
        if (!result) error = PgMessageText(PQerrorMessage(FConnection));
        else if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) error = PgCheckFailure(result.get());
        while (TPgResultHandle rest{PQgetResult(FConnection)})
            if (PQresultStatus(rest.get()) != PGRES_TUPLES_OK) error = PgCheckFailure(rest.get());
        if (!error.empty()) throw Exception(error);
        return {};
    }

    PGconn* FConnection;
    std::string FSQL;
    TPgResultHandle FDescription;
    std::vector<TColumnDescriptor> FColumns;
    std::unique_ptr<TPostgreSQLRowReader> FReader;
    bool FRunning = false;  // results of the run are still to come
    TPgResultHandle FRow;   // the next row to fetch
};

// PQcancel sends the server a cancel request on a connection of its own and waits for its
// answer, so it runs on a thread of its own: a network that no longer answers holds only
// that thread. Abort shuts the session's socket down, which ends a call that waits for a
// peer that stays silent.
class TPgCanceller : public TProviderCanceller {
public:
    explicit TPgCanceller(PGconn* connection)
        : FCancel(PQgetCancel(connection), PQfreeCancel), FSocket(PQsocket(connection)) {}

    void Cancel() override {
        if (!FCancel) return;
        std::thread([cancel = FCancel] {
            char error[256];
            PQcancel(cancel.get(), error, sizeof error);
        }).detach();
    }
    void Abort() override {
        std::lock_guard<std::mutex> lock(FLock);
        if (FSocket >= 0) ShutDownSocket(FSocket);
    }
    // Before the session closes its socket, whose number may then serve another file.
    void Detach() {
        std::lock_guard<std::mutex> lock(FLock);
        FSocket = -1;
    }

private:
    std::shared_ptr<PGcancel> FCancel;
    std::mutex FLock;
    int FSocket;
};

class TPostgreSQLSession : public TProviderSession {
public:
    explicit TPostgreSQLSession(const TConnectParams& params) {
        const std::string port = std::to_string(params.Port == 0 ? kDefaultPort : params.Port);
        const char* const keywords[] = {"host", "port", "dbname", "user", "password", "connect_timeout",
                                        "client_encoding", "options", "fallback_application_name", "keepalives",
                                        "keepalives_idle", "keepalives_interval", "keepalives_count",
                                        "tcp_user_timeout", nullptr};
        const char* const values[] = {params.Server.c_str(), port.c_str(), params.Database.c_str(),
                                      params.Username.c_str(), params.Password.c_str(), kConnectTimeoutSeconds,
                                      "UTF8", kSessionOptions, "iqoRiveDur", "1", kKeepalivesIdleSeconds,
                                      kKeepalivesIntervalSeconds, kKeepalivesCount, kTcpUserTimeoutMilliseconds,
                                      nullptr};
        // expand_dbname 0: a database name is never read as a connection string.
        FConnection.reset(PQconnectdbParams(keywords, values, 0));
        if (!FConnection) throw Exception("Out of memory while connecting to the PostgreSQL server");
        if (PQstatus(FConnection.get()) != CONNECTION_OK) throw Exception(PgMessageText(PQerrorMessage(FConnection.get())));
        FCanceller = std::make_shared<TPgCanceller>(FConnection.get());
    }
    ~TPostgreSQLSession() override { FCanceller->Detach(); }
    TPostgreSQLSession(const TPostgreSQLSession&) = delete;
    TPostgreSQLSession& operator=(const TPostgreSQLSession&) = delete;

    TProviderKind Kind() const override { return TProviderKind::PostgreSQL; }
    std::shared_ptr<TProviderCanceller> Canceller() override { return FCanceller; }

    std::unique_ptr<TProviderStatement> Prepare(const std::string& sql) override {
        return std::make_unique<TPostgreSQLStatement>(FConnection.get(), sql);
    }

private:
    TPgConnectionHandle FConnection;
    std::shared_ptr<TPgCanceller> FCanceller;
};

}  // namespace

std::unique_ptr<TProviderSession> OpenPostgreSQLSession(const TConnectParams& params) {
    return std::make_unique<TPostgreSQLSession>(params);
}

}  // namespace iqo
