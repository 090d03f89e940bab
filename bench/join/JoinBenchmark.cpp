// Joins of two result sets of N rows on an integer key and on a text key:
//   BM_JoinVtab/<key>/<N>      the sources as virtual tables with local indexes
//   BM_JoinNative/<key>/<N>    the same rows copied into native tables with an index on the
//                              inner key (copying and indexing timed)
//   BM_JoinNoIndex/<key>/10000 the virtual tables with local indexes turned off
// Each iteration opens a fresh in-memory database, so index building is always timed.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "dbaccess/MemDataSet.h"
#include "dbaccess/SQLiteHandles.h"
#include "vquery/SQLiteError.h"
#include "vquery/VirtualTableModule.h"

using namespace iqo;

namespace {

// Columns K (integer key), T (text key "K0001234") and V (a payload); keys are 0..N-1 in a
// shuffled order of their own in each source.
std::unique_ptr<TMemDataSet> MakeSource(size_t rows, uint64_t seed) {
    std::vector<TColumnDescriptor> columns(3);
    columns[0].Name = "K";
    columns[0].DataType = TFieldType::Int64;
    columns[1].Name = "T";
    columns[1].DataType = TFieldType::AnsiString;
    columns[1].Length = 16;
    columns[2].Name = "V";
    columns[2].DataType = TFieldType::Int64;
    auto source = std::make_unique<TMemDataSet>(columns);
    source->Open();
    std::vector<int64_t> keys(rows);
    std::iota(keys.begin(), keys.end(), 0);
    // Each source holds keys 0..N-1 exactly once, and the seed only decides their order, so A
    // (seed 1) and B (seed 2) list the same keys in different shuffles and a join on either key
    // pairs every row exactly once.
    std::shuffle(keys.begin(), keys.end(), std::mt19937_64(seed));
    // One row buffer serves every append; all three fields are set anew on each pass, so nothing
    // from the previous row carries into the next.
    auto row = source->NewRow();
    char text[32];
    for (const int64_t k : keys) {
        row.SetInteger(0, k);
        // Zero-padded to seven digits: key 1234 gives K0001234, and the largest key at N =
        // 1,000,000, 999999, still fits, so every text key has eight characters.
        std::snprintf(text, sizeof text, "K%07lld", static_cast<long long>(k));
        row.SetBytes(1, text);
        row.SetInteger(2, k % 97);
        source->AppendRow(row);
    }
    return source;
}

struct TSources {
    std::unique_ptr<TMemDataSet> A, B;
};

// Sources are built once per row count, before the first timed loop that needs them, and kept
// until the program ends; std::map keeps the returned references valid as other sizes are added.
const TSources& Sources(size_t rows) {
    static std::map<size_t, TSources> cache;
    TSources& s = cache[rows];
    if (!s.A) {
        s.A = MakeSource(rows, 1);
        s.B = MakeSource(rows, 2);
    }
    return s;
}

// Each call opens a separate in-memory database, so no table or index survives from an earlier
// iteration; the handle closes it when it leaves scope.
TSQLiteDatabaseHandle OpenMemoryDatabase() {
    sqlite3* db = nullptr;
    sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_PRIVATECACHE, nullptr);
    return TSQLiteDatabaseHandle(db);
}

void Exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // SQLite's own error text is preferred, with the connection's last message as a fallback;
        // it is freed before the throw.
        const std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw ESQLiteError(message, sqlite3_extended_errcode(db));
    }
}

// Runs the join; gives the number of joined rows.
int64_t JoinCount(sqlite3* db, const std::string& key) {
    // sum(B.V) makes every match read a column of the inner row, so the join cannot be answered
    // from the keys alone; only the count is returned.
    const std::string sql = "SELECT count(*), sum(B.V) FROM A JOIN B ON A." + key + " = B." + key;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw ESQLiteError(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
    // The handle finalizes the statement on every exit, including the throw when stepping fails.
    TSQLiteStatementHandle handle(stmt);
    if (sqlite3_step(stmt) != SQLITE_ROW) throw ESQLiteError(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
    return sqlite3_column_int64(stmt, 0);
}

void Check(benchmark::State& state, int64_t joined, size_t rows) {
    // With unique keys present in both sources, the count must equal N; anything else marks the
    // run as failed.
    if (joined != static_cast<int64_t>(rows)) state.SkipWithError("the join lost rows");
}

// Runs one iteration's work; an error ends the benchmark with its message.
template <class Work>
bool Guarded(benchmark::State& state, Work&& work) {
    // Any std::exception from the work becomes a skipped benchmark with its message; false tells
    // the caller to leave the timing loop.
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return false;
    }
}

void JoinVirtual(benchmark::State& state, const std::string& key, size_t rows, bool localIndexes) {
    const TSources& sources = Sources(rows);
    for (auto _ : state) {
        const bool ok = Guarded(state, [&] {
            TSQLiteDatabaseHandle db = OpenMemoryDatabase();
            // The module is declared after the database handle, so it is destroyed first, while
            // its connection is still open.
            TSQLiteModule module(db.get());
            for (auto [name, source] : {std::pair{"A", sources.A.get()}, std::pair{"B", sources.B.get()}}) {
                // New virtual data over the cached sources is registered in every iteration, so
                // any local index is built again and timed.
                auto data = std::make_unique<TVirtualMemData>(*source);
                data->SetCanUseLocalIndex(localIndexes);
                module.RegisterVirtualData("", name, std::move(data));
                module.DoCreateTable("", name);
            }
            Check(state, JoinCount(db.get(), key), rows);
        });
        if (!ok) break;
    }
    // Every iteration joins N rows: e.g. 3 iterations at 100,000 rows report 300,000 items.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
}

void CopyRows(sqlite3* db, const char* table, const TMemDataSet& source) {
    Exec(db, std::string("CREATE TABLE ") + table + " (K INTEGER, T VARCHAR(16), V INTEGER)");
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, (std::string("INSERT INTO ") + table + " VALUES (?, ?, ?)").c_str(), -1, &stmt, nullptr);
    TSQLiteStatementHandle handle(stmt);
    const TRowStore& rows = source.Rows();
    for (size_t pos = 0; pos < rows.Count(); ++pos) {
        const TRowId id = rows.IdAt(pos);
        const std::string_view text = rows.Bytes(id, 1);
        sqlite3_bind_int64(stmt, 1, rows.Integer(id, 0));
        // SQLITE_STATIC is enough because the view points into the source's row store, which is
        // unchanged until the step has used it.
        sqlite3_bind_text(stmt, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        sqlite3_bind_int64(stmt, 3, rows.Integer(id, 2));
        if (sqlite3_step(stmt) != SQLITE_DONE) throw ESQLiteError(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
        sqlite3_reset(stmt);
    }
}

void JoinNative(benchmark::State& state, const std::string& key, size_t rows) {
    const TSources& sources = Sources(rows);
    for (auto _ : state) {
        const bool ok = Guarded(state, [&] {
            TSQLiteDatabaseHandle db = OpenMemoryDatabase();
            // One transaction covers both copies and the index build, so the inserts are not
            // committed one by one.
            Exec(db.get(), "BEGIN");
            CopyRows(db.get(), "A", *sources.A);
            CopyRows(db.get(), "B", *sources.B);
            // Only B, the inner table of the join, gets an index on the key, so each A row can
            // look up its partner.
            Exec(db.get(), "CREATE INDEX B_KEY ON B (" + key + ")");
            Exec(db.get(), "COMMIT");
            Check(state, JoinCount(db.get(), key), rows);
        });
        if (!ok) break;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
}

}  // namespace

int main(int argc, char** argv) {
    // Names are built at run time so that each carries the key label and row count, such as
    // BM_JoinVtab/text/100000; the lambdas capture key and rows by value because the loop
    // variables end with each pass.
    const std::pair<const char*, const char*> keys[] = {{"int", "K"}, {"text", "T"}};
    for (const auto& [label, column] : keys) {
        const std::string key = column;
        for (const size_t rows : {10000u, 100000u, 1000000u}) {
            const std::string suffix = std::string("/") + label + "/" + std::to_string(rows);
            benchmark::RegisterBenchmark(("BM_JoinVtab" + suffix).c_str(),
                                         [=](benchmark::State& s) { JoinVirtual(s, key, rows, true); })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BM_JoinNative" + suffix).c_str(),
                                         [=](benchmark::State& s) { JoinNative(s, key, rows); })
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const auto& [label, column] : keys) {
        const std::string key = column;
        benchmark::RegisterBenchmark((std::string("BM_JoinNoIndex/") + label + "/10000").c_str(),
                                     [=](benchmark::State& s) { JoinVirtual(s, key, 10000, false); })
            ->Unit(benchmark::kMillisecond);
    }
    // Registration comes before Initialize, so a benchmark filter applies to all of the names
    // above.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
