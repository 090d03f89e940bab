// The combined query: SQL over result sets, its columns, values, functions, texts and guards.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RowsetTestSupport.h"
#include "TestSupport.h"
#include "SourceDatabases.h"
#include "dbaccess/MemDataSet.h"
#include "vquery/SQLiteError.h"
#include "vquery/VirtualQuery.h"
#include "vquery/VirtualResultColumns.h"
#include "platform/DateTime.h"

using namespace iqo;

namespace {

using TRows = std::vector<std::string>;
using F = TFieldType;

// Every row of the result, values joined with "|", NULL as "NULL".
TRows RowsOf(TDataSet& ds) {
    TRows rows;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        std::string row;
        for (size_t i = 0; i < ds.FieldCount(); ++i) {
            if (i > 0) row += '|';
            // IsNull is checked before AsString, so a NULL always shows as the literal "NULL" and
            // can't be confused with an empty string.
            row += ds.IsNull(i) ? "NULL" : ds.AsString(i);
        }
        rows.push_back(row);
    }
    return rows;
}

// PASTELSQL: Acc, Name, Amount, DocDate, Qty (five rows); IQOSQL: Acc, Rep (three rows);
// EMPTY: the columns of PASTELSQL without rows.
class VirtualQueryTest : public ::testing::Test {
protected:
    // Builds three sources that are shared by every test. IQOSQL holds A, B and Z, and PASTELSQL
    // holds A to E, so an inner join on Acc matches only A and B. That is why the join tests count
    // 2 rows.
    VirtualQueryTest() {
        FPastel = MakePastel();
        FEmpty = MakeDataSet(PastelColumns());
        FIqo = MakeDataSet({Col("Acc", F::AnsiString, 10), Col("Rep", F::WideString, 20)});
        AddIqo("A", "Ann");
        AddIqo("B", "Bob");
        AddIqo("Z", "Zed");
    }

    static std::vector<TColumnDescriptor> PastelColumns() {
        auto acc = Col("Acc", F::AnsiString, 10);
        // The key and required flags set here are read back later from result columns and from the
        // saved XML (keycolumn, maybenull='false').
        acc.IsKey = true;
        acc.Required = true;
        return {acc, Col("Name", F::AnsiString, 20), Col("Amount", F::Double, 15, 2), Col("DocDate", F::DateTime),
                Col("Qty", F::Int32)};
    }

    std::unique_ptr<TMemDataSet> MakePastel() {
        auto ds = MakeDataSet(PastelColumns());
        // A null name pointer stores NULL in Name (row B), and a date of 0 stores NULL in DocDate
        // (row D). The sums the tests expect follow from these rows: Qty is 1+2+3+4+5 = 15, and
        // Amount is 12.5+0.25+7+2.5+1 = 23.25.
        auto add = [&](const char* acc, const char* name, double amount, TDateTime date, int qty) {
            auto row = ds->NewRow();
            row.SetBytes(0, acc);
            name ? row.SetBytes(1, name) : row.SetNull(1);
            row.SetFloat(2, amount);
            // Date 0 is the marker for NULL, so this helper can't store a real date whose value is
            // 0.
            date != 0 ? row.SetFloat(3, date) : row.SetNull(3);
            row.SetInteger(4, qty);
            ds->AppendRow(row);
        };
        add("A", "Alpha", 12.5, EncodeDateTime(2024, 1, 4, 8, 0, 0, 0), 1);
        add("B", nullptr, 0.25, EncodeDateTime(2024, 2, 13, 10, 20, 30, 0), 2);
        add("C", "Gamma", 7, EncodeDateTime(2024, 1, 10, 0, 0, 0, 0), 3);
        add("D", "Delta", 2.5, 0, 4);
        add("E", "Eps", 1, EncodeDateTime(2023, 12, 31, 23, 59, 59, 0), 5);
        return ds;
    }

    void AddIqo(const char* acc, const char* rep) {
        auto row = FIqo->NewRow();
        row.SetBytes(0, acc);
        row.SetBytes(1, rep);
        FIqo->AppendRow(row);
    }

    // A query over PASTELSQL and IQOSQL (and further sources), all open, opened.
    TVirtualQuery& Open(const std::string& sql, std::vector<std::pair<std::string, TDataSet*>> more = {}) {
        // The links are cleared first, so each call registers exactly the sources it is given.
        // Without this, a loop that opens the query again would register PASTELSQL twice, and a
        // repeated name fails with "already registered".
        FQuery.SourceDataSets().Clear();
        // The default sources go in front of any extra ones. The vector is taken by value, so this
        // insert leaves the caller's list unchanged.
        more.insert(more.begin(), {{"PASTELSQL", FPastel.get()}, {"IQOSQL", FIqo.get()}});
        for (auto& [name, ds] : more) {
            // Each source is opened here because, with the default options, opening the query over
            // a closed source throws "Source dataset is not active".
            ds->Open();
            Link(name, *ds);
        }
        FQuery.SetSQL(sql);
        FQuery.Open();
        return FQuery;
    }

    TRows Rows(const std::string& sql) {
        // The query is closed after its rows are read, so the next Open builds the connection
        // again from the new SQL.
        Open(sql);
        TRows rows = RowsOf(FQuery);
        FQuery.Close();
        return rows;
    }

    // The error text of opening the query, "" when it opens.
    std::string ErrorOf(const std::string& sql) {
        // Returns the exception's text on failure. On success it closes the query and returns "".
        // After a failure nothing is closed here, and the tests below show the connection is
        // already disconnected by then.
        try {
            Open(sql);
        } catch (const Exception& e) {
            return e.what();
        }
        FQuery.Close();
        return "";
    }

    // Adds a link without opening the dataset. Callers that go around Open use this to test closed
    // sources, duplicate names or empty names.
    void Link(const std::string& name, TDataSet& ds) {
        TDataSetLink& link = FQuery.SourceDataSets().Add();
        link.DataSet = &ds;
        link.TableName = name;
    }

    std::unique_ptr<TMemDataSet> FPastel, FEmpty, FIqo;
    TVirtualQuery FQuery;
};

// --- edge cases of results ----------------------------------------------------------------

TEST_F(VirtualQueryTest, AnEmptySourceGivesWhatSqlSays) {
    // With no rows to inspect, columns that come from a source keep their declared type and length
    // (AnsiString of 10, Int32).
    Open("SELECT e.Acc, e.Qty, p.Name FROM EMPTY e JOIN PASTELSQL p ON p.Acc = e.Acc", {{"EMPTY", FEmpty.get()}});
    EXPECT_EQ(FQuery.RecordCount(), 0);
    EXPECT_EQ(FQuery.Columns()[0].DataType, F::AnsiString);
    EXPECT_EQ(FQuery.Columns()[0].Length, 10);
    EXPECT_EQ(FQuery.Columns()[1].DataType, F::Int32);
    FQuery.Close();

    // count(*) over no rows still gives one row, with 0 typed Int64. max(Qty)+1 is NULL, and a
    // column with no non-NULL value falls back to Memo.
    Open("SELECT count(*) AS n, max(Qty) + 1 AS m FROM EMPTY", {{"EMPTY", FEmpty.get()}});
    EXPECT_EQ(RowsOf(FQuery), (TRows{"0|NULL"}));
    EXPECT_EQ(FQuery.Columns()[0].DataType, F::Int64);
    EXPECT_EQ(FQuery.Columns()[1].DataType, F::Memo);
    FQuery.Close();

    // A computed column over zero rows has no value to type it by, so it is Memo, just like the
    // all-NULL column above.
    Open("SELECT Qty * 2 AS d FROM EMPTY", {{"EMPTY", FEmpty.get()}});
    EXPECT_EQ(FQuery.RecordCount(), 0);
    EXPECT_EQ(FQuery.Columns()[0].DataType, F::Memo);
}

// Typed by the first value, 0 from an empty group made every later amount an integer.
TEST_F(VirtualQueryTest, ComputedColumnsTakeTheirTypeFromAllTheirValues) {
    // The type is decided over every value in the column. NULLs are ignored (NULL, 2, 3 gives
    // Int64), and only NULLs gives Memo. Integers mixed with reals give Double (0 then 0.25, 7 and
    // so on). Text mixed with numbers or blobs gives Memo, and a blob with only NULLs beside it
    // stays Blob.
    const struct {
        const char* Sql;
        TFieldType Type;
        TRows Rows;
    } cases[] = {
        {"SELECT sum(Qty) FROM PASTELSQL WHERE Acc = 'none'", F::Memo, {"NULL"}},
        {"SELECT sum(Qty) FROM PASTELSQL", F::Int64, {"15"}},
        {"SELECT sum(Amount) FROM PASTELSQL", F::Double, {"23.25"}},
        {"SELECT avg(Qty) FROM PASTELSQL", F::Double, {"3"}},
        {"SELECT Acc || Rep FROM PASTELSQL JOIN IQOSQL USING (Acc) ORDER BY 1", F::Memo, {"AAnn", "BBob"}},
        {"SELECT CASE WHEN Qty = 1 THEN NULL ELSE Qty END FROM PASTELSQL WHERE Qty < 4", F::Int64, {"NULL", "2", "3"}},
        {"SELECT ifnull(sum(p.Amount), 0) FROM IQOSQL i LEFT JOIN PASTELSQL p ON p.Acc = i.Acc AND p.Qty > 1"
         " GROUP BY i.Acc ORDER BY i.Acc",
         F::Double, {"0", "0.25", "0"}},
        {"SELECT CASE WHEN Qty = 1 THEN 0 ELSE Amount END FROM PASTELSQL ORDER BY Acc", F::Double,
         {"0", "0.25", "7", "2.5", "1"}},
        {"SELECT CASE WHEN Qty = 1 THEN 'x' ELSE Qty END FROM PASTELSQL WHERE Qty < 4 ORDER BY Qty", F::Memo,
         {"x", "2", "3"}},
        {"SELECT CASE WHEN Qty = 1 THEN x'41' ELSE 'b' END FROM PASTELSQL WHERE Qty < 3 ORDER BY Qty", F::Memo,
         {"A", "b"}},
        {"SELECT CASE WHEN Qty = 1 THEN x'41' ELSE NULL END FROM PASTELSQL WHERE Qty < 3 ORDER BY Qty", F::Blob,
         {"A", "NULL"}},
        {"SELECT NULL FROM PASTELSQL WHERE Qty < 3", F::Memo, {"NULL", "NULL"}},
        {"SELECT x'0102'", F::Blob, {"\x01\x02"}},
        {"SELECT CAST(Qty AS TEXT) FROM PASTELSQL WHERE Qty = 5", F::Memo, {"5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        // Each case opens and closes the query in turn, so the connection and the type detection
        // start fresh every time.
        Open(c.Sql);
        EXPECT_EQ(FQuery.Columns()[0].DataType, c.Type);
        EXPECT_EQ(RowsOf(FQuery), c.Rows);
        FQuery.Close();
    }
}

TEST_F(VirtualQueryTest, ADateColumnKeepsItsValueAndItsMaximumIsText) {
    // A DateTime column that comes straight from a source keeps DateTime, and its value arrives as
    // the same date number.
    Open("SELECT DocDate FROM PASTELSQL WHERE Acc = 'B'");
    EXPECT_EQ(FQuery.Columns()[0].DataType, F::DateTime);
    FQuery.First();
    // Both sides are compared as whole milliseconds, not as raw doubles, so a tiny floating
    // difference in the date number doesn't fail the check.
    EXPECT_EQ(DateTimeToMilliseconds(FQuery.AsFloat(0)),
              DateTimeToMilliseconds(EncodeDateTime(2024, 2, 13, 10, 20, 30, 0)));
    FQuery.Close();

    // max() over the dates returns the engine's text, which makes the column Memo. Row D's NULL
    // date is skipped, so the latest is row B's "2024-02-13 10:20:30".
    Open("SELECT max(DocDate) AS last FROM PASTELSQL");
    EXPECT_EQ(FQuery.Columns()[0].DataType, F::Memo);
    EXPECT_EQ(RowsOf(FQuery), (TRows{"2024-02-13 10:20:30"}));
}

// Two-argument ROUND rounds half to even (2.5 gives 2, 3.5 gives 4), while one-argument round(2.5)
// gives 3. MOD keeps the sign of the dividend (-7, 3 gives -1), and MOD(7.9, 3.9) gives 1, the
// same as MOD(7, 3). NULL arguments and results out of range give NULL instead of an error.
TEST_F(VirtualQueryTest, RegisteredFunctionsAndTheEnginesOwn) {
    const struct {
        const char* Expression;
        const char* Expected;
    } cases[] = {
        {"ROUND(2.5, 0)", "2"},  {"ROUND(3.5, 0)", "4"},     {"round(2.5)", "3"},     {"ROUND(1.25, 1)", "1.2"},
        {"LOG(1)", "0"},         {"LOG10(100)", "2"},        {"LOG(exp(2))", "2"},    {"TRUNCATE(-2.78, 1)", "-2.7"},
        {"CEILING(2.1)", "3"},   {"FLOOR(-2.1)", "-3"},      {"MOD(7, 3)", "1"},      {"MOD(-7, 3)", "-1"},
        {"MOD(7.9, 3.9)", "1"},  {"POWER(2, 10)", "1024"},   {"SQRT(16)", "4"},       {"SIGN(-0.5)", "-1"},
        {"SIGN(0)", "0"},        {"DEGREES(PI())", "180"},   {"RADIANS(180) = PI()", "1"},
        {"ATAN2(1, -1) > 2.35", "1"}, {"COT(1) - 1 / TAN(1)", "0"}, {"SIN(0) + COS(0)", "1"},
        {"ACOS(1) + ASIN(0) + ATAN(0)", "0"}, {"EXP(0)", "1"},
        {"RAND() >= 0 AND RAND() < 1", "1"},
        // NULL arguments and domain errors give NULL.
        {"ROUND(NULL, 1)", "NULL"}, {"MOD(5, NULL)", "NULL"}, {"LOG(NULL)", "NULL"}, {"MOD(5, 0)", "NULL"},
        {"LOG(0)", "NULL"},      {"SQRT(-1)", "NULL"},       {"ACOS(2)", "NULL"},     {"CEILING(1e300)", "NULL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expression);
        // Each expression runs as a single SELECT and must produce exactly one row holding the
        // expected text.
        EXPECT_EQ(Rows(std::string("SELECT ") + c.Expression), (TRows{c.Expected}));
    }
    // CEILING and SIGN give Int64 columns, while two-argument ROUND gives Double even when its
    // value is whole.
    Open("SELECT CEILING(2.1), SIGN(3), ROUND(2.5, 0)");
    EXPECT_EQ(FQuery.Columns()[0].DataType, F::Int64);
    EXPECT_EQ(FQuery.Columns()[1].DataType, F::Int64);
    EXPECT_EQ(FQuery.Columns()[2].DataType, F::Double);
}

TEST_F(VirtualQueryTest, UniNoCaseComparesUnicodeLettersWithoutCase) {
    // Under UniNoCase, 'élan' equals 'ÉLAN' and 'a' sorts before 'B'. Under the default comparison
    // the two forms of élan differ, which gives the middle 0.
    EXPECT_EQ(Rows("SELECT 'élan' = 'ÉLAN' COLLATE UniNoCase, 'élan' = 'ÉLAN', 'a' < 'B' COLLATE UniNoCase"),
              (TRows{"1|0|1"}));
    // The same collation works in a WHERE over source text, matching 'Gamma' against 'GAMMA'.
    EXPECT_EQ(Rows("SELECT Name FROM PASTELSQL WHERE Name = 'GAMMA' COLLATE UniNoCase"), (TRows{"Gamma"}));
}

TEST_F(VirtualQueryTest, FunctionsAndCollationsOfTheApplication) {
    // Functions and collations are registered on the query's connection before Open. The row shows
    // 2 for ROUND(2.5, 0), the half-even result of the default ROUND, even though the ROUND
    // registered below returns an empty value.
    auto& functions = FQuery.Connection().Functions();
    functions.RegisterFunction("TWICE", 1, [](const std::vector<TVirtualValue>& a) {
        TVirtualValue v;
        v.ValueType = TVirtualType::vrString;
        v.StrValue = a[0].StrValue + a[0].StrValue;
        return v;
    });
    // BYLENGTH compares only lengths, so 'xyz' = 'abc' is 1 (true) because both have three
    // characters.
    functions.RegisterWideCollation("BYLENGTH", [](std::u16string_view a, std::u16string_view b) {
        return (a.size() > b.size()) - (a.size() < b.size());
    });
    // Ω reaches this byte collation as '?', the same code-page reduction shown in the eight-bit
    // text test, so 'Ω' = '?' is 1.
    functions.RegisterAnsiCollation("ANSIBYTES", [](std::string_view a, std::string_view b) { return a.compare(b) < 0 ? -1 : a.compare(b) > 0; });
    functions.RegisterFunction("ROUND", 2, [](const std::vector<TVirtualValue>&) { return TVirtualValue{}; });
    EXPECT_EQ(Rows("SELECT TWICE('ab'), 'xyz' = 'abc' COLLATE BYLENGTH, 'Ω' = '?' COLLATE ANSIBYTES, ROUND(2.5, 0)"),
              (TRows{"abab|1|1|2"}));
    // Registrations go with the connection; the next open has the defaults only.
    EXPECT_EQ(ErrorOf("SELECT TWICE('ab')"), "no such function: TWICE");
}

TEST(VirtualSpecificTypes, ASortedListByLowerCaseName) {
    // Names are matched without regard to case. The first Add of a name wins, so "money2" is
    // dropped and Money2 stays Currency, leaving a count of 2. The name is stored in lower case
    // ("amount").
    TSpecificTypeRegistry types;
    types.Add({"Money2", F::Currency, 19, 2});
    types.Add({"AMOUNT", F::Bcd, 10, 4});
    types.Add({"money2", F::Int32, -1, -1});
    EXPECT_EQ(types.Count(), 2u);
    ASSERT_NE(types.Find("MONEY2"), nullptr);
    EXPECT_EQ(types.Find("MONEY2")->FDataType, F::Currency);
    EXPECT_EQ(types.Find("amount")->FDataTypeName, "amount");
    EXPECT_EQ(types.Find("other"), nullptr);
    // A registered name supplies its own length and scale, 10 and 4. The declared (12, 2) doesn't
    // override them.
    const TDeclaredType t = ReadDeclaredType("Amount(12, 2)", types);
    EXPECT_EQ(t.DataType, F::Bcd);
    EXPECT_EQ(t.Length, 10);
    EXPECT_EQ(t.Scale, 4);
}

// --- SQL text ------------------------------------------------------------------------------

TEST_F(VirtualQueryTest, MacrosAreRemovedOutsideQuotes) {
    // An '&' followed directly by a name is removed with that name outside quotes and comments:
    // "Qty&x" becomes Qty, so the result is 3. With a space or a bracket after it, '&' stays the
    // bitwise operator: 3 & 1 is 1, and 6 & 3 is 2. The "&strip" inside the comment is left alone,
    // while "&x" after 2 is removed.
    const struct {
        const char* Sql;
        TRows Expected;
    } cases[] = {
        {"SELECT Qty&x FROM PASTELSQL WHERE Acc = 'C'", {"3"}},
        {"SELECT Qty & 1 FROM PASTELSQL WHERE Acc = 'C'", {"1"}},
        {"SELECT 'a&b', \"Qty&x\" FROM PASTELSQL WHERE Acc = 'C'", {"a&b|NULL"}},
        {"SELECT 6 &(3)", {"2"}},
        {"SELECT 1 -- don't &strip\n, 2 &x", {"1|2"}},
    };
    // A quoted column name that does not exist is a text literal in the engine's dialect.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        const TRows rows = Rows(c.Sql);
        // The double-quoted case is checked against its name returned as text, as the comment
        // above the loop describes, and not against the entry in its table row.
        if (std::string(c.Sql).find("\"Qty&x\"") != std::string::npos) EXPECT_EQ(rows, (TRows{"a&b|Qty&x"}));
        else EXPECT_EQ(rows, c.Expected);
    }
}

TEST_F(VirtualQueryTest, NamedParametersAreNull) {
    // Every named parameter is bound to NULL. That is why ":acc OR :acc IS NULL" is true for all 5
    // rows, and ':p' inside quotes stays plain text.
    EXPECT_EQ(Rows("SELECT :p IS NULL, :\"my param\" IS NULL, :p"), (TRows{"1|1|NULL"}));
    EXPECT_EQ(Rows("SELECT count(*) FROM PASTELSQL WHERE Acc = :acc OR :acc IS NULL"), (TRows{"5"}));
    EXPECT_EQ(Rows("SELECT ':p'"), (TRows{":p"}));
    // Only colon-named parameters are accepted. The positional and the @ or $ forms all fail with
    // one message.
    for (const char* sql : {"SELECT ?", "SELECT @p", "SELECT $p", "SELECT ?1"}) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(ErrorOf(sql), "Incorrect parameter.");
    }
}

// Statements are split at ';' and run in order, and only the last one gives rows. A ';' inside a
// comment doesn't split, and empty statements and trailing comments or blanks are skipped.
TEST_F(VirtualQueryTest, StatementsRunInTurnAndTheLastGivesTheRows) {
    const struct {
        const char* Sql;
        TRows Expected;
    } cases[] = {
        {"SELECT 1 AS a; SELECT 2 AS b", {"2"}},
        {"CREATE TABLE t(x); INSERT INTO t SELECT Qty FROM PASTELSQL;\r\n SELECT sum(x) FROM t;  \r\n", {"15"}},
        {"-- a comment only;\nSELECT 3", {"3"}},
        {"SELECT 4; -- the end", {"4"}},
        {"/* c */ ; ; SELECT 5 ;;", {"5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        EXPECT_EQ(Rows(c.Sql), c.Expected);
    }
    // The column names come from the last statement as well, so the single column is named "b".
    Open("SELECT 1 AS a; SELECT 2 AS b");
    EXPECT_EQ(FQuery.Columns()[0].Name, "b");
}

// A text that is empty, only blanks, or only a macro has no statement at all. Comment-only text,
// or a last statement that isn't a query, fails instead with "doesn't return rows", even when an
// earlier statement was a SELECT.
TEST_F(VirtualQueryTest, TextsWithoutAStatementOrRowsFail) {
    const struct {
        const char* Sql;
        const char* Error;
    } cases[] = {
        {"", "No SQL statement provided"},
        {" \r\n\t ", "No SQL statement provided"},
        {"&macro", "No SQL statement provided"},
        {"-- nothing", "SQL statement doesn't return rows"},
        {"CREATE TABLE t(x)", "SQL statement doesn't return rows"},
        {"SELECT 1; CREATE TABLE t(x)", "SQL statement doesn't return rows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        EXPECT_EQ(ErrorOf(c.Sql), c.Error);
    }
}

TEST_F(VirtualQueryTest, TableNamesMatchWithoutCase) {
    // Table names are matched without regard to case, so the join still finds A and B.
    EXPECT_EQ(Rows("SELECT count(*) FROM pastelsql p JOIN IqoSql i ON i.acc = p.ACC"), (TRows{"2"}));
}

// The engine's message is passed on unchanged, including for a failure in a later statement.
TEST_F(VirtualQueryTest, EngineErrorsCarryTheEnginesText) {
    const struct {
        const char* Sql;
        const char* Error;
    } cases[] = {
        {"SELECT * FROM NOSUCH", "no such table: NOSUCH"},
        {"SELECT Nope FROM PASTELSQL", "no such column: Nope"},
        {"SELECT Acc FROM PASTELSQL, IQOSQL", "ambiguous column name: Acc"},
        {"SELEC 1", "near \"SELEC\": syntax error"},
        {"SELECT 1; SELECT * FROM NOSUCH", "no such table: NOSUCH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        EXPECT_EQ(ErrorOf(c.Sql), c.Error);
    }
    // The error is raised as ESQLiteError and carries the engine's result code.
    try {
        Open("SELECT * FROM NOSUCH");
        FAIL();
    } catch (const ESQLiteError& e) {
        EXPECT_EQ(e.Code(), SQLITE_ERROR);
    }
    // A failed Open leaves the connection disconnected.
    EXPECT_FALSE(FQuery.Connection().Connected());
}

// --- result columns -------------------------------------------------------------------------

TEST_F(VirtualQueryTest, TextLengthsDecideShortLongAndMemo) {
    // Text and byte columns are remapped by length. The short AnsiString of 20 stays as it is, the
    // 300 becomes AnsiStringLong, and the 9000 becomes Memo. The fixed char of 5 becomes
    // AnsiString with Fixed set. WideString of 40 becomes WideStringLong, and VarBytes of 40
    // becomes VarBytesLong.
    auto ds = MakeDataSet({Col("V9000", F::AnsiString, 9000), Col("E9000", F::AnsiStringLong, 9000),
                           Col("V300", F::AnsiString, 300), Col("V20", F::AnsiString, 20), Col("F5", F::FixedAnsiChar, 5),
                           Col("W40", F::WideString, 40), Col("B8", F::Bytes, 8), Col("VB40", F::VarBytes, 40),
                           Col("M", F::Memo)});
    Open("SELECT * FROM T", {{"T", ds.get()}});
    const struct {
        TFieldType Type;
        int Length;
        bool Fixed;
    } expected[] = {{F::Memo, 9000, false}, {F::AnsiStringLong, 9000, false}, {F::AnsiStringLong, 300, false},
                    {F::AnsiString, 20, false}, {F::AnsiString, 5, true}, {F::WideStringLong, 40, false},
                    {F::Bytes, 8, false}, {F::VarBytesLong, 40, false}, {F::Memo, 0, false}};
    ASSERT_EQ(FQuery.FieldCount(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const TColumnDescriptor& c = FQuery.Columns()[i];
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.DataType, expected[i].Type);
        EXPECT_EQ(c.Length, expected[i].Length);
        EXPECT_EQ(c.Fixed, expected[i].Fixed);
        // Size must always agree with FieldValueSize for the virtual provider, and FieldNo counts
        // from 1.
        EXPECT_EQ(c.Size, FieldValueSize(c.DataType, c.Length, TProviderKind::Virtual));
        EXPECT_EQ(c.FieldNo, i + 1);
    }
}

TEST_F(VirtualQueryTest, ColumnsFromASourceKeepTheirFlagsAndName) {
    // Columns from a source keep their table, their real name and their key and required flags.
    // Only the PASTELSQL column is writable. The IQOSQL column and the computed column are
    // read-only, and the computed one has no table, with its alias as ActualName.
    Open("SELECT p.Acc, p.Amount, i.Rep, p.Qty * 2 AS Twice FROM PASTELSQL p JOIN IQOSQL i ON i.Acc = p.Acc");
    const auto& c = FQuery.Columns();
    EXPECT_EQ(c[0].TableName, "PASTELSQL");
    EXPECT_EQ(c[0].ActualName, "Acc");
    EXPECT_TRUE(c[0].IsKey);
    EXPECT_TRUE(c[0].Required);
    EXPECT_FALSE(c[0].IsAutoIncrement);
    EXPECT_FALSE(c[0].ReadOnly);
    EXPECT_EQ(c[1].DataType, F::Double);
    // Amount keeps the source's length of 15 and scale of 2, even though its type is a plain
    // Double.
    EXPECT_EQ(c[1].Length, 15);
    EXPECT_EQ(c[1].Scale, 2);
    EXPECT_EQ(c[2].TableName, "IQOSQL");
    EXPECT_TRUE(c[2].ReadOnly);
    EXPECT_EQ(c[3].TableName, "");
    EXPECT_EQ(c[3].ActualName, "Twice");
    EXPECT_TRUE(c[3].ReadOnly);
}

TEST_F(VirtualQueryTest, RepeatedColumnNamesAreMadeUnique) {
    // Names are compared without regard to case, and each repeat gets a suffix from one running
    // counter. The second Acc becomes Acc_1 and the alias acc becomes acc_2, while ActualName
    // keeps the original name.
    Open("SELECT p.Acc, i.Acc, 1 AS acc FROM PASTELSQL p JOIN IQOSQL i ON i.Acc = p.Acc");
    const auto& c = FQuery.Columns();
    EXPECT_EQ(c[0].Name, "Acc");
    EXPECT_EQ(c[1].Name, "Acc_1");
    EXPECT_EQ(c[1].ActualName, "Acc");
    EXPECT_EQ(c[2].Name, "acc_2");
    // The saved row uses the unique names as its attribute names.
    EXPECT_EQ(Between(SaveToString(FQuery), "<z:row ", " />"), "Acc='A' Acc_1='A' acc_2='1'");
}

TEST_F(VirtualQueryTest, AnIntegerKeyIsAutoIncrementUnlessTheKeyHasTwoColumns) {
    // A key made of a single integer column is marked auto-increment and loses Required. T's key
    // has two integer columns, so neither of them is auto-increment.
    auto id = Col("Id", F::Int32);
    id.IsKey = true;
    id.Required = true;
    auto single = MakeDataSet({id, Col("X", F::Int32)});
    auto second = id;
    second.Name = "Line";
    auto twin = MakeDataSet({id, second});
    Open("SELECT s.Id, t.Id AS TId, t.Line FROM S s, T t", {{"S", single.get()}, {"T", twin.get()}});
    const auto& c = FQuery.Columns();
    EXPECT_TRUE(c[0].IsKey);
    EXPECT_TRUE(c[0].IsAutoIncrement);
    EXPECT_FALSE(c[0].Required);
    EXPECT_TRUE(c[1].IsKey);
    EXPECT_FALSE(c[1].IsAutoIncrement);
    EXPECT_TRUE(c[2].IsKey);
    EXPECT_FALSE(c[2].IsAutoIncrement);
}

// Declared types of tables created inside the combined query are read into field types. BCD is
// clamped to 18,4 and FMTBCD to 32,32. TIMESTAMP gets scale 3. VARBYTES(0) becomes Blob. NVARCHAR
// stays ansi without the Unicode option, and an unknown name becomes Memo.
TEST_F(VirtualQueryTest, DeclaredTypesOfTheEnginesOwnTables) {
    const struct {
        const char* Declared;
        TFieldType Type;
        int Length;
        int Scale;
    } cases[] = {
        {"VARCHAR(10)", F::AnsiString, 10, 0},   {"varchar(40)", F::AnsiStringLong, 40, 0},
        {"BCD(30, 8)", F::Bcd, 18, 4},           {"FMTBCD(40, 50)", F::FmtBcd, 32, 32},
        {"TIMESTAMP", F::TimeStamp, 0, 3},       {"DATETIME(3)", F::DateTime, 0, 3},
        {"GUID", F::Guid, 38, 0},                {"VARBYTES(0)", F::Blob, 0, 0},
        {"VARBYTES(8)", F::VarBytes, 8, 0},      {"NVARCHAR(10)", F::AnsiString, 10, 0}, {"NOSUCHTYPE", F::Memo, 0, 0},
        {"WTEXT", F::WideMemo, 0, 0},            {"TINYINT", F::Int8, 0, 0},
        {"MONEY", F::Currency, 0, 0},            {"BOOLEAN", F::Boolean, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Declared);
        // Each case creates table t anew, which works because Close tears down the connection and
        // its tables between cases.
        Open(std::string("CREATE TABLE t(x ") + c.Declared + "); SELECT x FROM t");
        const TColumnDescriptor& d = FQuery.Columns()[0];
        EXPECT_EQ(d.DataType, c.Type);
        EXPECT_EQ(d.Length, c.Length);
        EXPECT_EQ(d.Scale, c.Scale);
        EXPECT_EQ(d.TableName, "t");
        FQuery.Close();
    }
}

// --- values -----------------------------------------------------------------------------------

TEST_F(VirtualQueryTest, EightBitTextIsReducedToTheCodePageAndCut) {
    // Every column gets the same bytes. Ω isn't in the code page, so it becomes '?'. The
    // 3-character column is cut to "€?é", while the wide column keeps Ω but is still cut to 3
    // characters. Memo and the computed text aren't cut.
    auto ds = MakeDataSet({Col("Short", F::AnsiString, 3), Col("Long", F::AnsiString, 40), Col("M", F::Memo),
                           Col("W", F::WideString, 3)});
    auto row = ds->NewRow();
    for (size_t i = 0; i < 4; ++i) row.SetBytes(i, "€Ωé€xyz");
    ds->AppendRow(row);
    Open("SELECT Short, Long, M, W, Long || '' FROM T", {{"T", ds.get()}});
    EXPECT_EQ(RowsOf(FQuery), (TRows{"€?é|€?é€xyz|€?é€xyz|€Ωé|€?é€xyz"}));
}

TEST_F(VirtualQueryTest, UnicodeKeepsTextWhole) {
    auto ds = MakeDataSet({Col("Long", F::AnsiString, 40)});
    auto row = ds->NewRow();
    row.SetBytes(0, "Ωmega");
    ds->AppendRow(row);
    // UseUnicode has to be set before Open. With it set, the ansi column becomes WideStringLong,
    // the computed text becomes WideMemo, and Ω comes through whole.
    FQuery.Options().UseUnicode = true;
    Open("SELECT Long, Long || '' AS M FROM T", {{"T", ds.get()}});
    EXPECT_EQ(FQuery.Columns()[0].DataType, F::WideStringLong);
    EXPECT_EQ(FQuery.Columns()[1].DataType, F::WideMemo);
    EXPECT_EQ(RowsOf(FQuery), (TRows{"Ωmega|Ωmega"}));
}

// Values are forced into the declared type. TINYINT 300 wraps to 44 (300-256), BYTE -1 to 255, and
// SMALLINT 70000 to 4464 (70000-65536). '12abc' keeps its leading 12. BIGINT keeps 2^53+1 exactly.
// REAL shows the single-precision form of 0.1. BCD(10, 4) rounds 2.00015 to 2.0002. BYTES(2) keeps
// only the first two bytes.
TEST_F(VirtualQueryTest, ValuesArriveByTheColumnsType) {
    const struct {
        const char* Declared;
        const char* Value;
        const char* Expected;
    } cases[] = {
        {"TINYINT", "300", "44"},           {"BYTE", "-1", "255"},             {"SMALLINT", "70000", "4464"},
        {"INTEGER", "'12abc'", "12"},       {"BIGINT", "9007199254740993", "9007199254740993"},
        {"REAL", "0.1", "0.100000001490116"}, {"MONEY", "2.00005", "2"},       {"BCD(10, 4)", "2.00015", "2.0002"},
        {"FMTBCD(20, 4)", "'123.4500'", "123.45"}, {"FMTBCD(20, 4)", "2.5", "2.5"}, {"BOOLEAN", "2", "True"},
        {"EXTENDED", "7", "7"},             {"BYTES(2)", "x'010203'", "\x01\x02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Declared + std::string(" ") + c.Value);
        EXPECT_EQ(Rows(std::string("CREATE TABLE t(x ") + c.Declared + "); INSERT INTO t VALUES (" + c.Value +
                       "); SELECT x FROM t"),
                  (TRows{c.Expected}));
    }
}

// Date text is read into a date number. A fraction of .5 gives 500 ms and .005 gives 5 ms. DATE
// keeps only the day and TIME only the clock. A plain number is taken as the date number itself,
// and text with no date reads as 0.
TEST_F(VirtualQueryTest, DateTextsAreReadByTheDateTextRule) {
    const struct {
        const char* Declared;
        const char* Value;
        TDateTime Expected;
    } cases[] = {
        {"DATETIME", "'2024-02-13 10:20:30'", EncodeDateTime(2024, 2, 13, 10, 20, 30, 0)},
        {"DATETIME", "'2024-02-13 10:20:30.5'", EncodeDateTime(2024, 2, 13, 10, 20, 30, 500)},
        {"TIMESTAMP", "'2024-02-13 10:20:30.005'", EncodeDateTime(2024, 2, 13, 10, 20, 30, 5)},
        {"DATE", "'2024-02-13 10:20:30'", EncodeDate(2024, 2, 13)},
        {"TIME", "'2024-02-13 10:20:30'", EncodeTime(10, 20, 30, 0)},
        {"DATE", "45335", 45335},
        {"DATETIME", "45335.5", 45335.5},
        {"DATETIME", "'no-date-here'", 0},
        {"DATETIME", "'x'", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Declared + std::string(" ") + c.Value);
        Open(std::string("CREATE TABLE t(x ") + c.Declared + "); INSERT INTO t VALUES (" + c.Value + "); SELECT x FROM t");
        FQuery.First();
        EXPECT_EQ(DateTimeToMilliseconds(FQuery.AsFloat(0)), DateTimeToMilliseconds(c.Expected));
        FQuery.Close();
    }
    // The same kind of unreadable text under DATE fails instead of giving 0.
    EXPECT_EQ(ErrorOf("CREATE TABLE t(x DATE); INSERT INTO t VALUES ('abc'); SELECT x FROM t"),
              "'abc' is not a valid integer value");
}

// After Open only 25 rows are held in memory, while RecordCount already reports all 60. Moving
// through the query fetches the rest in order.
TEST_F(VirtualQueryTest, RowsComeTwentyFiveAtATime) {
    auto ds = MakeDataSet({Col("N", F::Int32)});
    for (int i = 0; i < 60; ++i) {
        auto row = ds->NewRow();
        row.SetInteger(0, i);
        ds->AppendRow(row);
    }
    Open("SELECT N FROM T", {{"T", ds.get()}});
    EXPECT_EQ(FQuery.Rows().Count(), 25u);
    EXPECT_EQ(FQuery.RecordCount(), 60);
    FQuery.First();
    int expected = 0;
    for (; !FQuery.Eof(); FQuery.Next()) EXPECT_EQ(FQuery.AsInteger(0), expected++);
    EXPECT_EQ(expected, 60);
}

// --- sources and lifecycle ---------------------------------------------------------------------

TEST_F(VirtualQueryTest, CloseTearsEverythingDownAndOpenBuildsItAgain) {
    // While open, the module holds the two source tables. Close disconnects and drops the
    // registered functions, but leaves the source datasets open. Open on its own then rebuilds the
    // query from the kept SQL and links.
    Open("SELECT count(*) FROM PASTELSQL");
    EXPECT_TRUE(FQuery.Connection().Connected());
    EXPECT_EQ(FQuery.Connection().Module().Tables().size(), 2u);
    FQuery.Close();
    EXPECT_FALSE(FQuery.Active());
    EXPECT_FALSE(FQuery.Connection().Connected());
    EXPECT_EQ(FQuery.Connection().Functions().FunctionCount(), 0u);
    EXPECT_TRUE(FPastel->Active());
    FQuery.Open();
    EXPECT_EQ(RowsOf(FQuery), (TRows{"5"}));
}

// The first call only checks that the default sources open. The TDbQuery is never opened, so
// linking it alone makes the default mode fail.
TEST_F(VirtualQueryTest, AClosedSourceFailsUnlessSourcesAreOpenedFirst) {
    TSQLiteSourceDatabase db({"CREATE TABLE s (a INTEGER)", "INSERT INTO s VALUES (7)"});
    TDbQuery closed(&db.Connection());
    closed.SetSQL("SELECT a FROM s");
    EXPECT_EQ(ErrorOf("SELECT 1"), "");
    FQuery.SourceDataSets().Clear();
    Link("S", closed);
    FQuery.SetSQL("SELECT a FROM S");
    try {
        FQuery.Open();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Source dataset is not active");
    }
    // In on-demand mode, a query that doesn't use the closed source opens without touching it.
    FQuery.Options().TableCreationMode = TTableCreationMode::cmOnDemand;
    FQuery.SetSQL("SELECT 2");
    FQuery.Open();
    EXPECT_EQ(RowsOf(FQuery), (TRows{"2"}));
    FQuery.Close();
    // AutoOpenSources opens the closed source itself. The lowercase "s" in the SQL still finds the
    // table linked as "S".
    FQuery.Options().AutoOpenSources = true;
    FQuery.SetSQL("SELECT a FROM s");
    FQuery.Open();
    EXPECT_EQ(RowsOf(FQuery), (TRows{"7"}));
    EXPECT_TRUE(closed.Active());
}

TEST_F(VirtualQueryTest, RegistrationErrors) {
    FQuery.SetSQL("SELECT 1");
    FQuery.SourceDataSets().Clear();
    // Two names that differ only in case count as a duplicate, and the message names the second
    // one.
    Link("PASTELSQL", *FPastel);
    Link("pastelsql", *FIqo);
    EXPECT_THROW(
        {
            try {
                FQuery.Open();
            } catch (const Exception& e) {
                EXPECT_EQ(std::string(e.what()), "Table pastelsql already registered");
                throw;
            }
        },
        Exception);
    FQuery.SourceDataSets().Clear();
    // An empty table name is refused in the same way. After either failure the connection is left
    // disconnected.
    Link("", *FPastel);
    EXPECT_THROW(
        {
            try {
                FQuery.Open();
            } catch (const Exception& e) {
                EXPECT_EQ(std::string(e.what()), "Table name cannot be empty");
                throw;
            }
        },
        Exception);
    EXPECT_FALSE(FQuery.Connection().Connected());
}

TEST_F(VirtualQueryTest, SourcesFromSQLiteQueries) {
    // Sources can be queries on other SQLite databases. VARCHAR(40) arrives as AnsiStringLong, the
    // DATETIME text is read as a date, and a NULL date stays NULL.
    TSQLiteSourceDatabase pastel({"CREATE TABLE acc (Acc VARCHAR(10) NOT NULL PRIMARY KEY, Bal NUMERIC(15,2), D DATETIME)",
                                  "INSERT INTO acc VALUES ('A', 10.5, '2024-01-04 08:00:00'), ('B', -2, NULL), ('C', 3, NULL)"});
    TSQLiteSourceDatabase crm({"CREATE TABLE cust (Acc VARCHAR(10), Name VARCHAR(40))",
                               "INSERT INTO cust VALUES ('A', 'Ann'), ('C', 'Cid'), ('Q', 'Quinn')"});
    auto p = pastel.Query("SELECT * FROM acc");
    auto c = crm.Query("SELECT * FROM cust");
    FQuery.SourceDataSets().Clear();
    Link("PASTELSQL", *p);
    Link("IQOSQL", *c);
    FQuery.SetSQL("SELECT i.Name, p.Bal, p.D FROM IQOSQL i JOIN PASTELSQL p ON p.Acc = i.Acc ORDER BY i.Name");
    FQuery.Open();
    EXPECT_EQ(FQuery.Columns()[0].DataType, F::AnsiStringLong);
    EXPECT_EQ(FQuery.Columns()[2].DataType, F::DateTime);
    FQuery.First();
    EXPECT_EQ(DateTimeToMilliseconds(FQuery.AsFloat(2)), DateTimeToMilliseconds(EncodeDateTime(2024, 1, 4, 8, 0, 0, 0)));
    ASSERT_EQ(FQuery.RecordCount(), 2);
    FQuery.Next();
    EXPECT_EQ(FQuery.AsString(0), "Cid");
    EXPECT_EQ(FQuery.AsFloat(1), 3);
    EXPECT_TRUE(FQuery.IsNull(2));
}

// Key and required flags, base tables and columns of a join; the computed column names itself.
const std::string kExpectedCombinedXml =
    kDocumentHead +
    "\r\n      <s:AttributeType name='Acc' rs:number='1' rs:writeunknown='true' rs:basecolumn='Acc' rs:keycolumn='true'"
    " rs:basetable='PASTELSQL'>\r\n"
    "        <s:datatype dt:type='string' dt:maxLength='10' rs:dbtype='str' rs:maybenull='false' />\r\n"
    "      </s:AttributeType>\r\n"
    "      <s:AttributeType name='Qty' rs:number='2' rs:nullable='true' rs:writeunknown='true' rs:basecolumn='Qty'"
    " rs:basetable='PASTELSQL'>\r\n"
    "        <s:datatype dt:type='int' dt:maxLength='4' rs:precision='10' />\r\n"
    "      </s:AttributeType>\r\n"
    "      <s:AttributeType name='Rep' rs:number='3' rs:basecolumn='Rep' rs:basetable='IQOSQL'>\r\n"
    "        <s:datatype dt:type='string' dt:maxLength='20' />\r\n"
    "      </s:AttributeType>\r\n"
    "      <s:AttributeType name='Twice' rs:number='4' rs:basecolumn='Twice'>\r\n"
    "        <s:datatype dt:type='float' dt:maxLength='8' rs:precision='0' />\r\n"
    "      </s:AttributeType>" +
    kSchemaEnd +
    "\r    <z:row Acc='A' Qty='1' Rep='Ann' Twice='25' />"
    "\r    <z:row Acc='B' Qty='2' Rep='Bob' Twice='0.5' />" +
    kDocumentEnd;

TEST_F(VirtualQueryTest, SaveToXMLWritesTheCombinedResult) {
    // The XML holds the key and required flags, the base tables and the computed column as it was
    // typed from its values (25 and 0.5 give a float).
    Open("SELECT p.Acc, p.Qty, i.Rep, p.Amount * 2 AS Twice FROM PASTELSQL p JOIN IQOSQL i ON i.Acc = p.Acc ORDER BY p.Acc");
    const std::string doc = SaveToString(FQuery);
    EXPECT_EQ(doc, kExpectedCombinedXml);
}

// --- guards -------------------------------------------------------------------------------------

TEST_F(VirtualQueryTest, NoFileCanBeAttachedCreatedOrLoaded) {
    // Every way of reaching a file is refused: ATTACH by path, relative name, URI or :memory:,
    // VACUUM INTO, and load_extension in any case. Afterwards the folder and the working directory
    // must show that nothing was created.
    TTempFolder dir;
    const std::string file = dir.File("evil.db");
    const std::string cwdFile = "evil-relative.db";
    const struct {
        std::string Sql;
        std::string Error;
    } cases[] = {
        {"ATTACH DATABASE '" + file + "' AS evil; SELECT 1",
         "not authorized: the combined query cannot attach or create a database file ('" + file + "')"},
        {"ATTACH '" + cwdFile + "' AS evil; SELECT 1",
         "not authorized: the combined query cannot attach or create a database file ('" + cwdFile + "')"},
        {"ATTACH 'file:" + file + "?mode=rwc' AS evil; SELECT 1",
         "not authorized: the combined query cannot attach or create a database file ('file:" + file + "?mode=rwc')"},
        {"VACUUM INTO '" + file + "'; SELECT 1",
         "authorization denied: the combined query cannot attach or create a database file ('" + file + "')"},
        {"ATTACH ':memory:' AS m; SELECT 1",
         "not authorized: the combined query cannot attach or create a database file (':memory:')"},
        {"SELECT load_extension('" + dir.File("evil.so") + "')", "not authorized to use function: load_extension"},
        {"SELECT LOAD_EXTENSION('x', 'y')", "not authorized to use function: LOAD_EXTENSION"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        EXPECT_EQ(ErrorOf(c.Sql), c.Error);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    EXPECT_FALSE(FileExistsForTest(cwdFile));
    // The schema cannot be written to: the guard refuses the PRAGMA that would allow it, and
    // the defensive settings hold without it.
    EXPECT_EQ(ErrorOf("PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'x'; SELECT 1"),
              "not authorized: the combined query may only read the schema of its own tables; PRAGMA writable_schema "
              "is refused");
    EXPECT_EQ(ErrorOf("UPDATE sqlite_master SET sql = 'x'; SELECT 1"), "table sqlite_master may not be modified");
}

// A link with SchemaName places its table under that schema, so the SQL must name it as
// acct.PASTELSQL. The source is opened by hand here because Open's helper isn't used.
TEST_F(VirtualQueryTest, SchemasOfTheComponentsOwnAreAttached) {
    FQuery.SourceDataSets().Clear();
    TDataSetLink& link = FQuery.SourceDataSets().Add();
    FPastel->Open();
    link.DataSet = FPastel.get();
    link.TableName = "PASTELSQL";
    link.SchemaName = "acct";
    FQuery.SetSQL("SELECT count(*) FROM acct.PASTELSQL");
    FQuery.Open();
    EXPECT_EQ(RowsOf(FQuery), (TRows{"5"}));
}

TEST_F(VirtualQueryTest, HugeAndDeepTextsEndInTheEnginesAnswer) {
    // A 1 MiB literal comes back whole, and a 1 MiB comment is skipped without error.
    std::string huge = "SELECT '" + std::string(1 << 20, 'x') + "' AS big";
    Open(huge);
    FQuery.First();
    EXPECT_EQ(FQuery.AsBytes(0).size(), 1u << 20);
    FQuery.Close();
    std::string comment = "SELECT 1 /*" + std::string(1 << 20, '*') + "*/";
    EXPECT_EQ(Rows(comment), (TRows{"1"}));

    // Deep brackets meet the parser's own limit first; a long sum meets the depth limit.
    EXPECT_EQ(ErrorOf("SELECT " + std::string(1001, '(') + "1" + std::string(1001, ')')), "parser stack overflow");
    auto sum = [](int terms) {
        std::string sql = "SELECT 1";
        for (int i = 1; i < terms; ++i) sql += " + 1";
        return sql;
    };
    EXPECT_EQ(ErrorOf(sum(1001)), "Expression tree is too large (maximum depth 1000)");
    EXPECT_EQ(Rows(sum(1000)), (TRows{"1000"}));
}

TEST_F(VirtualQueryTest, WritesToASourceChangeOnlyItsRows) {
    // The UPDATE goes through the virtual table into the source itself. FPastel's first row is A,
    // and field 4 is Qty, which then reads 10.
    EXPECT_EQ(Rows("UPDATE PASTELSQL SET Qty = 10 WHERE Acc = 'A'; SELECT Qty FROM PASTELSQL WHERE Acc = 'A'"),
              (TRows{"10"}));
    FPastel->First();
    EXPECT_EQ(FPastel->AsInteger(4), 10);
}

}  // namespace
