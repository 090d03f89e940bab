/*
 * Tests the SQLite provider through TDbConnection and TDbQuery against a database file in a
 * temporary folder. Before each test the fixture builds that file with the raw sqlite3 API and
 * opens a connection to it. The tests then check column descriptors, every value, flags and
 * bookmarks in a join, how expressions and long results are typed, engine and refusal messages,
 * missing files, and closing. The last test calls DescribeSQLiteDeclaredType and
 * SettleSQLiteColumnType directly, one declared type and set of value kinds at a time.
 */
#include <sqlite3.h>

#include <cmath>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "dbaccess/DbQuery.h"
#include "dbaccess/providers/SQLiteColumnTypes.h"
#include "platform/Exception.h"

using namespace iqo;

namespace {

// Opens a handle of its own, apart from the fixture's connection. sqlite3_open creates the file
// when it is missing, which is how SetUp makes crm.db.
void Exec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The message is copied before sqlite3_free releases it. The handle is closed before the
    // assertion because a failing ASSERT returns from Exec at once.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

class SQLiteProvider : public ::testing::Test {
protected:
    void SetUp() override {
        // Row 1 fills every column, and row 2 sets only id and an empty name so empty text can be
        // told from NULL. Row 3 stores created as the bare number 2460355.25. Of the three orders,
        // two join customer 1 and one joins customer 3.
        Exec(FPath,
             "CREATE TABLE customer (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, code CHAR(4), note TEXT,"
             " price NUMERIC(15,2), ratio REAL, qty SMALLINT, big BIGINT, flag BOOLEAN, born DATE, at TIME,"
             " created DATETIME, photo BLOB, bin BINARY(4), money MONEY, guid GUID, short VARCHAR(10));"
             "INSERT INTO customer VALUES (1, 'Smith & Sons', 'AB', 'long note', 1234.5, 0.25, -7,"
             " 9223372036854775807, 1, '2024-02-13', '08:05:09', '2024-02-13 14:05:09.750', x'0aff', x'01020304',"
             " 12.5, '6f9619ff-8b86-d011-b42d-00c04fc964ff', 'M\xC3\xBCller');"
             "INSERT INTO customer (id, name) VALUES (2, '');"
             "INSERT INTO customer (id, name, created) VALUES (3, 'third', 2460355.25);"
             "CREATE TABLE orders (order_no INTEGER NOT NULL, customer_id INTEGER, total REAL, PRIMARY KEY(order_no));"
             "INSERT INTO orders VALUES (10, 1, 99.5), (11, 1, 0.5), (12, 3, 1);");
        // Every test starts from a fresh database file and an open connection.
        FConnection.SetProviderName("sqlite");
        FConnection.SetDatabase(FPath);
        FConnection.SetLoginPrompt(false);
        FConnection.Open();
    }

    // The query is opened here, so a bad statement throws inside the test that asked for it.
    std::unique_ptr<TDbQuery> Query(const std::string& sql) {
        auto q = std::make_unique<TDbQuery>(&FConnection);
        q->SetSQL(sql);
        q->Open();
        return q;
    }

    // FDir is declared before FPath because members are initialized in declaration order and
    // FPath's initializer asks FDir for a path.
    TTempFolder FDir;
    std::string FPath = FDir.File("crm.db");
    TDbConnection FConnection;
};

// One column's expected descriptor, listed in the declaration order of the customer table.
struct ColumnCase {
    const char* name;
    TFieldType type;
    int length, scale, size;
    bool fixed, required;
};

}  // namespace

TEST_F(SQLiteProvider, DescribesEveryDeclaredType) {
    // Declared lengths and scales carry over: VARCHAR(40) gives 40, and NUMERIC(15,2) gives 15 and
    // 2. MONEY is always 19 and 4. Only name, declared NOT NULL, is required.
    const ColumnCase cases[] = {
        {"id", TFieldType::Int64, 0, 0, 8, false, false},
        {"name", TFieldType::AnsiStringLong, 40, 0, 6, false, true},
        {"code", TFieldType::AnsiString, 4, 0, 7, true, false},
        {"note", TFieldType::Memo, 0, 0, 4, false, false},
        {"price", TFieldType::Double, 15, 2, 8, false, false},
        {"ratio", TFieldType::Double, 0, 0, 8, false, false},
        {"qty", TFieldType::Int16, 0, 0, 2, false, false},
        {"big", TFieldType::Int64, 0, 0, 8, false, false},
        {"flag", TFieldType::Boolean, 0, 0, 2, false, false},
        {"born", TFieldType::Date, 0, 0, 8, false, false},
        {"at", TFieldType::Time, 0, 0, 8, false, false},
        {"created", TFieldType::DateTime, 0, 0, 8, false, false},
        {"photo", TFieldType::Blob, 0, 0, 4, false, false},
        {"bin", TFieldType::Bytes, 4, 0, 6, true, false},
        {"money", TFieldType::Currency, 19, 4, 8, false, false},
        {"guid", TFieldType::Guid, 38, 0, 4, false, false},
        {"short", TFieldType::AnsiString, 10, 0, 13, false, false},
    };
    auto q = Query("SELECT * FROM customer ORDER BY id");
    ASSERT_EQ(q->FieldCount(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const TColumnDescriptor& d = q->Columns()[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(d.Name, c.name);
        // FieldNo counts from 1, so column i is field i + 1.
        EXPECT_EQ(d.FieldNo, i + 1);
        EXPECT_EQ(d.DataType, c.type) << FieldTypeName(d.DataType);
        EXPECT_EQ(d.Length, c.length);
        EXPECT_EQ(d.Scale, c.scale);
        EXPECT_EQ(d.Size, c.size);
        EXPECT_EQ(d.Fixed, c.fixed);
        EXPECT_EQ(d.Required, c.required);
        EXPECT_EQ(d.TableName, "customer");
        EXPECT_EQ(d.ActualName, c.name);
        EXPECT_FALSE(d.ReadOnly);
        // id is an INTEGER PRIMARY KEY, which SQLite makes the rowid. It alone is key and
        // auto-increment, yet it is not required.
        EXPECT_EQ(d.IsKey, i == 0);
        EXPECT_EQ(d.IsAutoIncrement, i == 0);
    }
}

TEST_F(SQLiteProvider, ReadsEveryValue) {
    auto q = Query("SELECT * FROM customer ORDER BY id");
    // All three customer rows are counted.
    ASSERT_EQ(q->RecordCount(), 3);
    q->First();
    EXPECT_EQ(q->AsInteger(0), 1);
    EXPECT_EQ(q->AsBytes(1), "Smith & Sons");
    EXPECT_EQ(q->AsBytes(2), "AB");
    EXPECT_EQ(q->AsFloat(4), 1234.5);
    EXPECT_EQ(q->AsInteger(6), -7);
    EXPECT_EQ(q->AsInteger(7), INT64_MAX);  // never truncated
    EXPECT_EQ(q->AsInteger(8), 1);
    EXPECT_EQ(q->AsFloat(9), EncodeDate(2024, 2, 13));
    // Times are compared in whole milliseconds so that rounding in the floating serial cannot fail
    // the check.
    EXPECT_EQ(DateTimeToMilliseconds(q->AsFloat(10)), DateTimeToMilliseconds(EncodeTime(8, 5, 9, 0)));
    EXPECT_EQ(DateTimeToMilliseconds(q->AsFloat(11)), DateTimeToMilliseconds(EncodeDateTime(2024, 2, 13, 14, 5, 9, 750)));
    EXPECT_EQ(q->AsBytes(12), "\x0a\xff");
    EXPECT_EQ(q->AsBytes(13), "\x01\x02\x03\x04");
    // MONEY is held as an integer with four implied decimals: 12.5 × 10000 = 125000.
    EXPECT_EQ(q->AsInteger(14), 125000);
    // The stored lowercase GUID comes back in upper case and wrapped in braces.
    EXPECT_EQ(q->AsBytes(15), "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    EXPECT_EQ(q->AsBytes(16), "M\u00FCller");
    q->Next();
    EXPECT_FALSE(q->IsNull(1));
    EXPECT_EQ(q->AsBytes(1), "");  // empty text is not NULL
    // Every column after name was left out of row 2's INSERT and reads as NULL.
    for (size_t col = 2; col < q->FieldCount(); ++col) EXPECT_TRUE(q->IsNull(col)) << col;
    q->Next();
    // Julian days start at noon, so 2460355 is noon on 2024-02-14, and the extra 0.25 day (6
    // hours) gives 18:00.
    EXPECT_EQ(DateTimeToMilliseconds(q->AsFloat(11)), DateTimeToMilliseconds(EncodeDateTime(2024, 2, 14, 18, 0, 0, 0)));  // a Julian day number
}

TEST_F(SQLiteProvider, JoinFlagsFollowTheUpdatingTable) {
    // Ordering by order_no puts the rows in the order 10, 11, 12; the second column named id must
    // be renamed.
    auto q = Query("SELECT c.name AS \"Customer Name\", o.order_no, o.total * 2 AS doubled, c.id, o.customer_id AS id "
                   "FROM customer c JOIN orders o ON o.customer_id = c.id ORDER BY o.order_no");
    const auto& cols = q->Columns();
    ASSERT_EQ(cols.size(), 5u);
    EXPECT_EQ(cols[0].Name, "Customer Name");
    EXPECT_EQ(cols[0].ActualName, "name");
    EXPECT_EQ(cols[0].TableName, "customer");
    // Through the alias, the column keeps its source name, its table and its NOT NULL flag.
    EXPECT_TRUE(cols[0].Required);
    EXPECT_FALSE(cols[0].ReadOnly);
    EXPECT_EQ(cols[1].TableName, "orders");
    EXPECT_TRUE(cols[1].IsKey);
    EXPECT_TRUE(cols[1].Required);
    EXPECT_TRUE(cols[1].ReadOnly);  // not of the updating table
    EXPECT_EQ(cols[2].DataType, TFieldType::Double);
    // An expression has no source table and cannot be written back.
    EXPECT_TRUE(cols[2].TableName.empty());
    EXPECT_TRUE(cols[2].ReadOnly);
    EXPECT_EQ(cols[3].Name, "id");
    EXPECT_EQ(cols[4].Name, "id_1");  // names are unique within a result set
    EXPECT_EQ(q->RecordCount(), 3);
    q->First();
    q->Next();
    // After First and one Next, the cursor is on order 11.
    const TRowId remembered = q->Bookmark();
    q->Next();
    EXPECT_EQ(q->AsInteger(1), 12);
    ASSERT_TRUE(q->GotoBookmark(remembered));
    EXPECT_EQ(q->AsInteger(1), 11);
    // The bookmark restores the whole row: order 11's total of 0.5, doubled, gives 1.0.
    EXPECT_EQ(q->AsFloat(2), 1.0);
}

TEST_F(SQLiteProvider, ExpressionsAreTypedByTheirValues) {
    // count yields an integer, avg a real and group_concat text. Adding NULL makes every value of
    // the last column NULL.
    auto q = Query("SELECT count(*), avg(total), group_concat(order_no), max(customer_id) + NULL FROM orders");
    EXPECT_EQ(q->Columns()[0].DataType, TFieldType::Int64);
    EXPECT_EQ(q->Columns()[1].DataType, TFieldType::Double);
    EXPECT_EQ(q->Columns()[2].DataType, TFieldType::Memo);
    // A column with no non-NULL value has no value kind to settle on and falls back to Memo,
    // matching the first case of the last test.
    EXPECT_EQ(q->Columns()[3].DataType, TFieldType::Memo);
    q->First();
    EXPECT_EQ(q->AsInteger(0), 3);
    EXPECT_EQ(q->AsBytes(2), "10,11,12");
    EXPECT_TRUE(q->IsNull(3));
}

// The rows are held in several stores before they are typed; the last row decides the type.
TEST_F(SQLiteProvider, ARealInTheLastOfManyRowsTypesTheColumn) {
    // The recursive CTE counts from 1 to 140000. v copies x on every row except the last, where it
    // is 0.5.
    auto q = Query("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 140000)"
                   " SELECT x AS n, CASE WHEN x = 140000 THEN 0.5 ELSE x END AS v FROM c");
    EXPECT_EQ(q->Columns()[1].DataType, TFieldType::Double);
    ASSERT_EQ(q->RecordCount(), 140000);
    q->First();
    // Every earlier integer must still read back exactly after the column was typed Double.
    for (int64_t n = 1; !q->Eof(); ++n, q->Next()) {
        ASSERT_EQ(q->AsInteger(0), n);
        ASSERT_EQ(q->AsFloat(1), n == 140000 ? 0.5 : static_cast<double>(n));
    }
}

TEST_F(SQLiteProvider, ErrorsCarryTheEngineText) {
    struct Case {
        std::string sql;
        std::string message;
    };
    const Case cases[] = {
        {"SELEC 1", "near \"SELEC\": syntax error"},
        {"SELECT nope FROM customer", "no such column: nope"},
        {"SELECT * FROM missing_table", "no such table: missing_table"},
        {"CREATE TABLE t (x)", "SQL statement doesn't return rows"},
        {"", "No SQL statement provided"},
        {"SELECT CAST('not a date' AS DATE) AS d FROM customer", ""},
        // A source's own settings may be read and changed; the engine's settings of the whole
        // process, which every later widget shares, may not.
        {"PRAGMA soft_heap_limit = 1", "not authorized: PRAGMA soft_heap_limit changes the engine for the whole process and is refused"},
        {"PRAGMA Hard_Heap_Limit", "not authorized: PRAGMA Hard_Heap_Limit changes the engine for the whole process and is refused"},
        {"PRAGMA threads = 8", "not authorized: PRAGMA threads changes the engine for the whole process and is refused"},
        {"PRAGMA temp_store_directory = '/tmp'",
         "not authorized: PRAGMA temp_store_directory changes the engine for the whole process and is refused"},
        {"SELECT * FROM pragma_soft_heap_limit",
         "not authorized: PRAGMA soft_heap_limit changes the engine for the whole process and is refused"},
        {"PRAGMA table_info(customer)", ""},
        {"PRAGMA user_version", ""},
    };
    // The bad table is added through a separate handle after the connection opened. Its DATE
    // column holds text that the provider cannot read as a date.
    Exec(FPath, "CREATE TABLE bad (d DATE); INSERT INTO bad VALUES ('13/02/2024');");
    for (const auto& c : cases) {
        TDbQuery q(&FConnection);
        q.SetSQL(c.sql);
        if (c.message.empty()) {
            EXPECT_NO_THROW(q.Open()) << c.sql;  // an expression typed by its value: text
            continue;
        }
        try {
            q.Open();
            ADD_FAILURE() << c.sql;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // A failed Open leaves the query inactive.
        EXPECT_FALSE(q.Active());
    }
    // Unlike the CAST expression above, a column declared DATE is read as a date, so text that is
    // not a date fails Open.
    TDbQuery bad(&FConnection);
    bad.SetSQL("SELECT d FROM bad");
    try {
        bad.Open();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Column d holds '13/02/2024', which is not a date or time");
    }
}

TEST_F(SQLiteProvider, AMissingDatabaseIsNotCreated) {
    TDbConnection c;
    // The provider name differs in case from SetUp's "sqlite". The error below comes from opening
    // the file, so the name was still matched.
    c.SetProviderName("SQLite");
    c.SetDatabase(FDir.File("none.db"));
    try {
        c.Open();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "unable to open database file: " + FDir.File("none.db"));
    }
    // Unlike sqlite3_open in Exec, opening through the provider leaves no file behind.
    EXPECT_FALSE(FileExistsForTest(FDir.File("none.db")));
}

TEST_F(SQLiteProvider, ClosingTheConnectionClosesItsQueries) {
    auto q = Query("SELECT id FROM customer");
    // Closing the connection deactivates the queries opened on it.
    FConnection.Close();
    EXPECT_FALSE(q->Active());
    q->Open();  // opens the connection again
    EXPECT_EQ(q->RecordCount(), 3);
}

// The type of a column follows from its declared type and the kinds of all its values, so that
// a reader that first collects only the kinds can settle it before it reads a value.
TEST(SQLiteColumnTypes, SettleFromTheDeclaredTypeAndEveryValueKind) {
    // Each kind is a separate bit, so a case's kinds is the set of value kinds a column held.
    constexpr unsigned I = kSQLiteInteger, W = kSQLiteWideInteger, R = kSQLiteReal, T = kSQLiteText, B = kSQLiteBlob;
    struct TCase {
        const char* declared;  // nullptr: an expression
        unsigned kinds;
        TFieldType type;
        int length, scale;
    };
    // With no declared type, the kinds alone decide. Integers give Int64 and adding reals gives
    // Double. A wide integer with a real, or text mixed with numbers, gives Memo, and a blob gives
    // Blob. A declared numeric, date or MONEY type is kept only when every kind fits it. Otherwise
    // it becomes Memo or Blob, and its length and scale drop to 0. In these cases VARCHAR and
    // DATETIME keep their types.
    const TCase cases[] = {
        {nullptr, 0, TFieldType::Memo, 0, 0},
        {nullptr, I, TFieldType::Int64, 0, 0},
        {nullptr, I | W, TFieldType::Int64, 0, 0},
        {nullptr, I | R, TFieldType::Double, 0, 0},
        {nullptr, W | R, TFieldType::Memo, 0, 0},
        {nullptr, I | T, TFieldType::Memo, 0, 0},
        {nullptr, B, TFieldType::Blob, 0, 0},
        {nullptr, T | B, TFieldType::Blob, 0, 0},
        {"INTEGER", I | W, TFieldType::Int64, 0, 0},
        {"INTEGER", I | R, TFieldType::Double, 0, 0},
        {"SMALLINT", R, TFieldType::Double, 0, 0},
        {"BOOLEAN", I | R, TFieldType::Double, 0, 0},
        {"INTEGER", I | W | R, TFieldType::Memo, 0, 0},
        {"INTEGER", I | T, TFieldType::Memo, 0, 0},
        {"NUMERIC(10,2)", I | R, TFieldType::Double, 10, 2},
        {"NUMERIC(20,0)", I | W, TFieldType::Int64, 0, 0},
        {"NUMERIC(10,2)", R | T, TFieldType::Memo, 0, 0},
        {"DOUBLE", T, TFieldType::Memo, 0, 0},
        {"DOUBLE", B, TFieldType::Blob, 0, 0},
        {"MONEY", I | R | W, TFieldType::Currency, 19, 4},
        {"MONEY", R | T, TFieldType::Memo, 0, 0},
        {"VARCHAR(10)", I | R | B, TFieldType::AnsiString, 10, 0},
        {"DATETIME", I | R | T, TFieldType::DateTime, 0, 0},
        {"BLOB", T, TFieldType::Blob, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.declared ? c.declared : "(none)") + " kinds " + std::to_string(c.kinds));
        TColumnDescriptor d;
        // Without a declared type the descriptor keeps its defaults, and only the kinds settle it.
        if (c.declared) DescribeSQLiteDeclaredType(c.declared, d);
        SettleSQLiteColumnType(d, c.kinds);
        // Types are compared as name strings so a failure prints them readably.
        EXPECT_STREQ(FieldTypeName(d.DataType), FieldTypeName(c.type));
        EXPECT_EQ(d.Length, c.length);
        EXPECT_EQ(d.Scale, c.scale);
    }
}
