#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "SourceDatabases.h"
#include "TestSupport.h"
#include "dbaccess/DbQuery.h"
#include "platform/Exception.h"
#include "rowset/RowsetWriter.h"
#include "vquery/VirtualQuery.h"

// A result read forward only streams into the remote data file block by block: the file holds
// every byte that the whole result gives, and the result set never holds more than a block.

using namespace iqo;

namespace {

constexpr int kRows = 200000;
// The most rows a forward-only query holds at a time.
constexpr size_t kBlockRows = 1024;

// 200,000 rows of eight columns: integers, texts with characters the writer escapes and
// non-ASCII ones, NULLs, a real, a date-time and a numeric.
const std::string kSQLiteTable =
    "CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(40), note TEXT, amount REAL, created DATETIME,"
    " price NUMERIC(12,2), qty INTEGER, tag TEXT)";
const std::string kSQLiteRows =
    "INSERT INTO t WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRows) +
    ") SELECT i, 'name ' || i, CASE WHEN i % 7 = 0 THEN NULL ELSE 'a<&>''\"\xC3\xA9 ' || (i * 13 % 1000) END,"
    " i * 0.25 + 0.1, datetime(1700000000 + i * 37, 'unixepoch'), (i % 100000) / 100.0, i % 17 - 8,"
    " CASE WHEN i % 3 = 0 THEN 'x' END FROM n";
const std::string kSQLiteSelect = "SELECT * FROM t ORDER BY id";

const std::string kPgSelect =
    "SELECT g AS id, 'name ' || g AS name, CASE WHEN g % 7 = 0 THEN NULL ELSE 'a<&>''\"\xC3\xA9 ' || (g * 13 % 1000) END"
    " AS note, g * 0.25 + 0.1::float8 AS amount, timestamp '2023-11-14 22:13:20' + g * interval '37 seconds' AS created,"
    " ((g % 100000) / 100.0)::numeric(12,2) AS price, g % 17 - 8 AS qty, CASE WHEN g % 3 = 0 THEN 'x' END AS tag"
    " FROM generate_series(1, " + std::to_string(kRows) + ") AS g ORDER BY g";

// Firebird's recursion stops at 1024 levels: three digits of a hundred make the rows.
const std::string kFirebirdSelect =
    "WITH RECURSIVE d(n) AS (SELECT 0 FROM rdb$database UNION ALL SELECT n + 1 FROM d WHERE n < 99),"
    " r(i) AS (SELECT a.n * 10000 + b.n * 100 + c.n + 1 FROM d a, d b, d c WHERE a.n < " + std::to_string(kRows / 10000) +
    ") SELECT i AS ID, 'name ' || i AS NAME, CASE WHEN MOD(i, 7) = 0 THEN NULL ELSE 'a<&>''\"\xC3\xA9 ' || MOD(i * 13, 1000)"
    " END AS NOTE, i * 0.25e0 + 0.1e0 AS AMOUNT, DATEADD(i * 37 SECOND TO TIMESTAMP '2023-11-14 22:13:20') AS CREATED,"
    " CAST(MOD(i, 100000) / 100.0 AS NUMERIC(12,2)) AS PRICE, MOD(i, 17) - 8 AS QTY,"
    " CASE WHEN MOD(i, 3) = 0 THEN 'x' END AS TAG FROM r ORDER BY i";

// The file of the whole result and the file of the same result read forward only.
struct TTwoFiles {
    std::string Whole, Streamed;
};

TTwoFiles WriteBoth(TDataSet& whole, TDataSet& streamed, const TTempFolder& folder) {
    TTwoFiles files{folder.File("whole.xml"), folder.File("streamed.xml")};
    SaveToXML(whole, files.Whole);
    streamed.SetForwardOnly(true);
    streamed.Open();
    EXPECT_LE(streamed.Rows().Count(), kBlockRows) << "the open fetched more than a block";
    SaveToXML(streamed, files.Streamed);
    // Every row went through, and the rows passed were released on the way.
    EXPECT_EQ(streamed.RecordCount(), kRows);
    EXPECT_LE(streamed.Rows().Count(), kBlockRows);
    return files;
}

void ExpectSameFile(const TTwoFiles& files) {
    const std::string whole = ReadBytes(files.Whole);
    ASSERT_GT(whole.size(), size_t{kRows} * 100) << "the whole result's file is too small to hold every row";
    const std::string streamed = ReadBytes(files.Streamed);
    ASSERT_EQ(streamed.size(), whole.size());
    EXPECT_TRUE(streamed == whole) << "the files differ from byte " << std::mismatch(whole.begin(), whole.end(), streamed.begin()).first - whole.begin();
}

struct TProviderCase {
    const char* Name;
    std::function<std::unique_ptr<TSourceDatabase>()> Source;
    std::string Select;
};

// The SQLite file as the SQLite provider and the SQLite3 ODBC driver read it.
class TSQLiteThroughOdbc final : public TSourceDatabase {
public:
    TSQLiteThroughOdbc() {
        FConnection.SetProviderName("ODBC");
        FConnection.SetServer("DRIVER={SQLite3};Database=" + FFile.Connection().Database());
        FConnection.SetLoginPrompt(false);
        FConnection.Open();
    }

private:
    TSQLiteSourceDatabase FFile{{kSQLiteTable, kSQLiteRows}};
};

// Runs the check on the source of every provider, with the select of its 200,000 rows.
void ForEveryProvider(const std::function<void(TSourceDatabase& source, const std::string& select)>& check) {
    const TProviderCase cases[] = {
        {"SQLite", [] { return std::make_unique<TSQLiteSourceDatabase>(std::vector<std::string>{kSQLiteTable, kSQLiteRows}); },
         kSQLiteSelect},
        {"SQLite through the SQLite3 ODBC driver", [] { return std::make_unique<TSQLiteThroughOdbc>(); }, kSQLiteSelect},
        {"PostgreSQL", [] { return std::make_unique<TPostgreSQLSourceDatabase>(false); }, kPgSelect},
        {"PostgreSQL through psqlODBC", [] { return std::make_unique<TPostgreSQLSourceDatabase>(true); }, kPgSelect},
        {"Firebird", [] { return std::make_unique<TFirebirdSourceDatabase>(std::vector<std::string>{}); }, kFirebirdSelect},
    };
    for (const TProviderCase& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            check(*c.Source(), c.Select);
        } catch (const Exception& e) {
            ADD_FAILURE() << e.Message();
        }
    }
}

}  // namespace

TEST(ForwardOnlyRows, EveryProviderStreamsTheBytesOfTheWholeResult) {
    ForEveryProvider([](TSourceDatabase& source, const std::string& select) {
        TDbQuery whole(&source.Connection()), streamed(&source.Connection());
        whole.SetSQL(select);
        streamed.SetSQL(select);
        TTempFolder folder;
        ExpectSameFile(WriteBoth(whole, streamed, folder));
    });
}

// A run closed after its first rows leaves the connection to the next statement: its other rows
// are dropped and the server's side of it ended.
TEST(ForwardOnlyRows, ARunClosedEarlyLeavesTheConnectionUsable) {
    ForEveryProvider([](TSourceDatabase& source, const std::string& select) {
        TDbQuery query(&source.Connection());
        query.SetSQL(select);
        query.SetForwardOnly(true);
        for (int run = 0; run < 2; ++run) {
            query.Open();
            for (int64_t id = 1; id <= 3000; ++id, query.Next()) ASSERT_EQ(query.AsInteger(0), id);
            query.Close();
        }
        TDbQuery next(&source.Connection());
        next.SetSQL(select);
        next.Open();
        EXPECT_EQ(next.RecordCount(), kRows);
    });
}

// The combined query streams its own rows, also with a column typed by all its values
// (integers, then a real: a float column); its source is read whole.
TEST(ForwardOnlyRows, TheCombinedQueryStreamsTheBytesOfTheWholeResult) {
    TSQLiteSourceDatabase db({kSQLiteTable, kSQLiteRows});
    auto source = db.Query(kSQLiteSelect);
    TVirtualQuery whole, streamed;
    for (TVirtualQuery* q : {&whole, &streamed}) {
        TDataSetLink& link = q->SourceDataSets().Add();
        link.DataSet = source.get();
        link.TableName = "SRC";
        q->SetSQL("SELECT id, name, note, amount, created, price, qty, tag,"
                  " CASE WHEN id = 150000 THEN amount ELSE qty END AS mixed FROM SRC WHERE qty <> 100 ORDER BY id");
    }
    TTempFolder folder;
    const TTwoFiles files = WriteBoth(whole, streamed, folder);
    ExpectSameFile(files);
    const std::string document = ReadBytes(files.Streamed);
    const size_t mixed = document.find("<s:AttributeType name='mixed'");
    ASSERT_NE(mixed, std::string::npos);
    EXPECT_EQ(document.substr(document.find("dt:type='", mixed), 15), "dt:type='float'");
}

// Reading forward only gives every row once, in order; a count taken along the way counts the
// rows released too; going back is refused rather than giving wrong rows.
TEST(ForwardOnlyRows, AForwardOnlyQueryReadsEveryRowOnceAndRefusesToGoBack) {
    TSQLiteSourceDatabase db({kSQLiteTable, kSQLiteRows});
    TDbQuery query(&db.Connection());
    query.SetSQL(kSQLiteSelect);
    query.SetForwardOnly(true);
    query.Open();
    const TRowId first = query.Bookmark();
    int64_t expected = 1;
    size_t mostHeld = 0;
    for (; !query.Eof() && expected <= 5000; query.Next(), ++expected) {
        ASSERT_EQ(query.AsInteger(0), expected);
        mostHeld = std::max(mostHeld, query.Rows().Count());
    }
    EXPECT_LE(mostHeld, kBlockRows);
    EXPECT_FALSE(query.GotoBookmark(first));
    EXPECT_THROW(query.First(), Exception) << "a forward-only result set went back to its first row";
    EXPECT_THROW(query.SetForwardOnly(false), Exception) << "an open result set changed its reading";
    EXPECT_EQ(query.RecordCount(), kRows);
    query.Close();
    // Opened again, it reads from the first row.
    query.Open();
    EXPECT_EQ(query.AsInteger(0), 1);
}
