// The whole extraction job (TIqoDataThread::ExtractWidgetData on a mode-0 widget definition
// file) over a source of ROWS rows of eight columns (integers, texts, a real, a date-time, a
// numeric, a text that is NULL in every fifth row):
//   BM_Extract/source:0/rows:ROWS  a SQLite file
//   BM_Extract/source:1/rows:ROWS  a table on the PostgreSQL test cluster (IQO_PG_HOST,
//                                  IQO_PG_PORT, IQO_PG_USER, IQO_PG_PASSWORD, IQO_PG_DATABASE,
//                                  as scripts/test-servers env prints them)
// ROWS is 1,000,000, and 5,000,000 for the memory bound (--benchmark_filter=rows:1000000/
// leaves those out). Counters: rows_per_s and out_mb_per_s (the remote data file's megabytes, 10^6
// bytes, per second), and peak_rss_growth_mib, how far the resident memory of the process rose
// above what it was before the job, at most, over the iterations (the kernel's peak is reset
// before each job through /proc/self/clear_refs). Each source is made at the first run that
// needs it and removed at the end.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SourceDatabases.h"
#include "support/PeakMemory.h"
#include "TestSupport.h"
#include "extraction/iqoDataThread.h"
#include "platform/CodePage.h"
#include "platform/EventLog.h"
#include "platform/Exception.h"
#include "platform/TextUtils.h"
#include "common/IQOCommon.h"
#include "common/LogTarget.h"

using namespace iqo;

namespace {

enum TSourceKind : int64_t { kSQLite = 0, kPostgreSQL = 1 };

const char* const kSelect = "SELECT id, account, name, city, amount, booked, price, note FROM %T ORDER BY id";

// Keeps the job's error entries: a job that logs one did not write its file.
class TErrorLog : public TLogTarget {
public:
    TErrorLog() : FInstallation(*this) {}
    void WriteLogMessage(const std::string& message, int aEventType, int) override {
        if (aEventType == EVENTLOG_ERROR_TYPE) FErrors += message + "\n";
    }
    void LogMessage(const std::string&, int, int, int) override {}
    std::string TakeErrors() { return std::exchange(FErrors, {}); }

private:
    std::string FErrors;
    TLogTargetInstallation FInstallation;
};

std::string ShellQuoted(const std::string& text) { return "'" + ReplaceAll(text, "'", "'\\''") + "'"; }

// Runs an SQL text with psql against the PostgreSQL test cluster.
void RunPsql(const std::string& sql) {
    const std::string command = "PGPASSWORD=" + ShellQuoted(EnvironmentValue("IQO_PG_PASSWORD")) +
                                " psql -X -q -v ON_ERROR_STOP=1 -h " + ShellQuoted(EnvironmentValue("IQO_PG_HOST")) +
                                " -p " + ShellQuoted(EnvironmentValue("IQO_PG_PORT")) + " -U " +
                                ShellQuoted(EnvironmentValue("IQO_PG_USER")) + " -d " +
                                ShellQuoted(EnvironmentValue("IQO_PG_DATABASE")) + " -c " + ShellQuoted(sql) + " >/dev/null";
    if (std::system(command.c_str()) != 0) throw Exception("psql failed on: " + sql.substr(0, 200));
}

// A source of rows rows and the widget definition file that extracts it.
class TExtractSource {
public:
    TExtractSource(TSourceKind kind, int64_t rows) : FKind(kind) {
        const std::string n = std::to_string(rows);
        std::string section, table;
        if (kind == kSQLite) {
            table = "items";
            FSQLite = std::make_unique<TSQLiteSourceDatabase>(std::vector<std::string>{
                "CREATE TABLE items (id INTEGER PRIMARY KEY, account INTEGER, name VARCHAR(40), city VARCHAR(30),"
                " amount REAL, booked DATETIME, price NUMERIC(12,2), note TEXT)",
                "INSERT INTO items WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n +
                    ") SELECT i, i % 5000, 'Customer ' || i, CASE i % 4 WHEN 0 THEN 'Cape Town' WHEN 1 THEN 'Durban'"
                    " WHEN 2 THEN 'Johannesburg' ELSE 'Pretoria' END, i * 0.37, datetime(1700000000 + i * 61, 'unixepoch'),"
                    " (i % 100000) / 100.0, CASE WHEN i % 5 = 0 THEN NULL ELSE 'note ' || (i % 997) END FROM n"});
            section = "Provider=SQLite\r\nServer=\r\nPortNo=0\r\nDatabase=" + FSQLite->Connection().Database() +
                      "\r\nUserName=\r\nPWD=\r\n";
        } else {
            if (EnvironmentValue("IQO_PG_HOST").empty())
                throw Exception("IQO_PG_HOST is not set: run scripts/test-servers start and eval \"$(scripts/test-servers env)\"");
            FPgTable = table = "iqo_bench_items_" + n + "_" + std::to_string(getpid());
            RunPsql("CREATE UNLOGGED TABLE " + table + " (id integer PRIMARY KEY, account integer, name varchar(40),"
                    " city varchar(30), amount float8, booked timestamp, price numeric(12,2), note text);"
                    " INSERT INTO " + table + " SELECT i, i % 5000, 'Customer ' || i, CASE i % 4 WHEN 0 THEN 'Cape Town'"
                    " WHEN 1 THEN 'Durban' WHEN 2 THEN 'Johannesburg' ELSE 'Pretoria' END, i * 0.37,"
                    " timestamp '2023-11-14 22:13:20' + i * interval '61 seconds', (i % 100000) / 100.0,"
                    " CASE WHEN i % 5 = 0 THEN NULL ELSE 'note ' || (i % 997) END FROM generate_series(1, " + n + ") AS i");
            RunPsql("VACUUM ANALYZE " + table);
            section = "Provider=PostgreSQL\r\nServer=" + EnvironmentValue("IQO_PG_HOST") +
                      "\r\nPortNo=" + EnvironmentValue("IQO_PG_PORT") + "\r\nDatabase=" + EnvironmentValue("IQO_PG_DATABASE") +
                      "\r\nUserName=" + EnvironmentValue("IQO_PG_USER") + "\r\nPWD=" +
                      Utf8ToAnsi(ScrambleText(EnvironmentValue("IQO_PG_PASSWORD"))) + "\r\n";
        }
        WriteBytes(Widget(), "[Widget_Options]\r\nWidget_RemoteXML=1\r\nWidget_AutoRefresh=0\r\nWidget_Caption=Items\r\n"
                             "Widget_RemoteXMLFile=" + Output() + "\r\n[Connect_Info_0]\r\n" + section);
        WriteBytes(Widget() + "_01", ReplaceAll(kSelect, "%T", table));
    }
    ~TExtractSource() {
        if (!FPgTable.empty()) {
            try {
                RunPsql("DROP TABLE " + FPgTable);
            } catch (const Exception& e) {
                std::fprintf(stderr, "bench_extract: %s\n", e.Message().c_str());
            }
        }
    }
    TExtractSource(const TExtractSource&) = delete;
    TExtractSource& operator=(const TExtractSource&) = delete;

    std::string Widget() const { return FFolder.File("items.wdg"); }
    std::string Output() const { return FFolder.File("items.xml"); }

private:
    TSourceKind FKind;
    TTempFolder FFolder;
    std::unique_ptr<TSQLiteSourceDatabase> FSQLite;
    std::string FPgTable;
};

std::map<std::pair<int64_t, int64_t>, std::unique_ptr<TExtractSource>>& Sources() {
    static std::map<std::pair<int64_t, int64_t>, std::unique_ptr<TExtractSource>> sources;
    return sources;
}

void BM_Extract(benchmark::State& state) {
    const auto kind = static_cast<TSourceKind>(state.range(0));
    const int64_t rows = state.range(1);
    auto& source = Sources()[{kind, rows}];
    try {
        if (!source) source = std::make_unique<TExtractSource>(kind, rows);
    } catch (const Exception& e) {
        state.SkipWithError(("the source cannot be made: " + e.Message()).c_str());
        return;
    }
    TErrorLog log;
    TIqoDataThread worker(true);
    worker.SetQueryTimeout(0);
    int64_t growthKiB = 0;
    double bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(source->Output());
        const int64_t before = StatusKiB("VmRSS");
        if (!ResetPeakRss()) {
            state.SkipWithError("the peak resident memory cannot be reset through /proc/self/clear_refs");
            break;
        }
        state.ResumeTiming();
        worker.ExtractWidgetData(source->Widget());
        state.PauseTiming();
        growthKiB = std::max(growthKiB, StatusKiB("VmHWM") - before);
        const std::string errors = log.TakeErrors();
        std::error_code error;
        const auto size = std::filesystem::file_size(source->Output(), error);
        if (!errors.empty() || error) {
            state.SkipWithError(("the job wrote no remote data file: " + errors).c_str());
            break;
        }
        bytes += static_cast<double>(size);
        state.ResumeTiming();
    }
    state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows) * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
    state.counters["out_mb_per_s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
    state.counters["peak_rss_growth_mib"] = growthKiB / 1024.0;
}

}  // namespace

BENCHMARK(BM_Extract)
    ->ArgNames({"source", "rows"})
    ->ArgsProduct({{kSQLite, kPostgreSQL}, {1000000, 5000000}})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Sources().clear();
    return 0;
}
