#include "dbaccess/DbWatchdog.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "dbaccess/DbQuery.h"
#include "platform/Exception.h"

using namespace iqo;

namespace {

const std::string kEndless = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) AS n FROM r";

// A SQLite database file and a connection on it, for queries the watchdog bounds.
class DbWatchdog : public ::testing::Test {
protected:
    void SetUp() override {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(FDir.File("w.db").c_str(), &db), SQLITE_OK);
        sqlite3_close(db);
        FConnection.SetProviderName("SQLite");
        FConnection.SetDatabase(FDir.File("w.db"));
        FConnection.Open();
    }

    // Runs the SQL under the watchdog; the error text it ends with, empty when it succeeds.
    std::string Run(TDbWatchdog& watchdog, int seconds, const std::string& sql) {
        try {
            watchdog.Watch(seconds, {[this] { return FConnection.Canceller(); }}, [&] {
                TDbQuery query(&FConnection);
                query.SetSQL(sql);
                query.Open();
            });
        } catch (const Exception& e) {
            return e.Message();
        }
        return "";
    }

    TTempFolder FDir;
    TDbConnection FConnection;
};

}  // namespace

TEST_F(DbWatchdog, TheLimitCancelsTheQueryAndNamesItself) {
    TDbWatchdog watchdog;
    EXPECT_EQ(Run(watchdog, 1, kEndless), "The query was cancelled after the time limit of 1 second");
    // The next query runs as usual, and an error of its own keeps its text.
    EXPECT_EQ(Run(watchdog, 1, "SELECT 1 AS one"), "");
    EXPECT_EQ(Run(watchdog, 1, "SELECT nope"), "no such column: nope");
}

// Without a limit only a stop ends the query; once stopped, work ends before it begins, and a
// long stretch without database calls ends at its next checkpoint.
TEST_F(DbWatchdog, AStopCancelsTheQueryInProgressAndEveryLaterOne) {
    TDbWatchdog watchdog;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        watchdog.Stop();
    });
    EXPECT_EQ(Run(watchdog, 0, kEndless), "The query was cancelled because the service is stopping");
    stopper.join();
    EXPECT_TRUE(watchdog.Stopped());
    bool ran = false;
    try {
        watchdog.Watch(0, {}, [&] { ran = true; });
        ADD_FAILURE() << "work began after the stop";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "The query was cancelled because the service is stopping");
    }
    EXPECT_FALSE(ran);
}

TEST_F(DbWatchdog, TheCheckpointEndsWorkThatMakesNoDatabaseCall) {
    TDbWatchdog watchdog;
    int checks = 0;
    try {
        watchdog.Watch(1, {}, [&] {
            for (;; ++checks) {
                watchdog.Check();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "The query was cancelled after the time limit of 1 second");
    }
    EXPECT_GT(checks, 0);
    // Outside the work the checkpoint passes.
    EXPECT_NO_THROW(watchdog.Check());
}
