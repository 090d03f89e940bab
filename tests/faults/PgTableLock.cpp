/*
 * Holds a PostgreSQL table locked for a test: the constructor connects, creates the table if
 * missing, opens a transaction and takes the exclusive lock, and the destructor ends the
 * transaction and drops the table.
 */
#include "PgTableLock.h"

#include <utility>

#include "platform/Exception.h"

namespace {

void Run(PGconn* session, const std::string& sql) {
    const std::unique_ptr<PGresult, void (*)(PGresult*)> result(PQexec(session, sql.c_str()), PQclear);
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        throw iqo::Exception("\"" + sql + "\" failed: " + PQerrorMessage(session));
}

}  // namespace

TPgTableLock::TPgTableLock(const std::string& conninfo, std::string table)
    : FSession(PQconnectdb(conninfo.c_str())), FTable(std::move(table)) {
    if (PQstatus(FSession.get()) != CONNECTION_OK)
        throw iqo::Exception("The session of the table lock did not connect: " + std::string(PQerrorMessage(FSession.get())));
    Run(FSession.get(), "SET client_min_messages = warning");
    Run(FSession.get(), "CREATE TABLE IF NOT EXISTS " + FTable + " (id integer)");
    Run(FSession.get(), "BEGIN");
    Run(FSession.get(), "LOCK TABLE " + FTable + " IN ACCESS EXCLUSIVE MODE");
}

TPgTableLock::~TPgTableLock() {
    // The rollback comes first so the DROP runs outside the transaction; run inside it, the
    // rollback would undo the drop.
    PQclear(PQexec(FSession.get(), "ROLLBACK"));
    PQclear(PQexec(FSession.get(), ("DROP TABLE IF EXISTS " + FTable).c_str()));
}
