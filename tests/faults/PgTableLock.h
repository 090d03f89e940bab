#pragma once

#include <memory>
#include <string>

#include <libpq-fe.h>

// An exclusive lock on a PostgreSQL table, taken by a libpq session of its own in an open
// transaction and held until the object goes. The table is the lock's own: created when
// missing and dropped at the end. Another session's query of the table waits meanwhile.
class TPgTableLock {
public:
    // conninfo: libpq's connection string of the database.
    TPgTableLock(const std::string& conninfo, std::string table);
    ~TPgTableLock();
    TPgTableLock(const TPgTableLock&) = delete;
    TPgTableLock& operator=(const TPgTableLock&) = delete;

private:
    struct TFinish {
        void operator()(PGconn* connection) const { PQfinish(connection); }
    };
    std::unique_ptr<PGconn, TFinish> FSession;
    std::string FTable;
};
