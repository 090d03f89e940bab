#pragma once

#include <sqlite3.h>

#include <mutex>

#include "Provider.h"

namespace iqo {

// Interrupts the statements of one SQLite connection (a source database or the combined
// query's in-memory database). The connection detaches it before it closes, since
// sqlite3_interrupt must not reach a closed connection.
class TSQLiteCanceller : public TProviderCanceller {
public:
    explicit TSQLiteCanceller(sqlite3* db) : FDb(db) {}
    void Cancel() override { Abort(); }
    void Abort() override {
        std::lock_guard<std::mutex> lock(FLock);
        if (FDb) sqlite3_interrupt(FDb);
    }
    void Detach() {
        std::lock_guard<std::mutex> lock(FLock);
        FDb = nullptr;
    }

private:
    std::mutex FLock;
    sqlite3* FDb;
};

}  // namespace iqo
