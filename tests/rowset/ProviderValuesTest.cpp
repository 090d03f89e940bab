#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "SourceDatabases.h"
#include "TestSupport.h"
#include "dbaccess/DbConnection.h"
#include "dbaccess/DbQuery.h"
#include "platform/Exception.h"
#include "rowset/RowsetWriter.h"

// Values from real databases written to remote data files: each case is a query, the
// s:datatype line of each column and the z:row lines that the file holds for it. Every file
// written must parse with xmllint.

using namespace iqo;

namespace {

struct TWrittenCase {
    const char* What;
    std::string Sql;
    std::vector<std::string> DataTypes;  // the attributes of each column's s:datatype
    std::vector<std::string> Rows;       // the attributes of each z:row
};

// The lines of the file whose text starts (after the indentation) with `start`, the start and
// the closing " />" taken off.
std::vector<std::string> Lines(const std::string& document, const std::string& start) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while ((pos = document.find(start, pos)) != std::string::npos) {
        pos += start.size();
        const size_t end = document.find(" />", pos);
        lines.push_back(document.substr(pos, end - pos));
        pos = end;
    }
    return lines;
}

bool ParsesAsXml(const std::string& path) {
    const std::string command = "xmllint --noout '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

void ExpectWritten(TSourceDatabase& db, const TWrittenCase& c) {
    SCOPED_TRACE(c.What);
    TTempFolder folder;
    const std::string file = folder.File("remote.xml");
    try {
        auto query = db.Query(c.Sql);
        SaveToXML(*query, file);
    } catch (const Exception& e) {
        FAIL() << e.Message();
    }
    const std::string document = ReadBytes(file);
    EXPECT_TRUE(ParsesAsXml(file)) << document;
    EXPECT_EQ(Lines(document, "<s:datatype "), c.DataTypes);
    std::vector<std::string> rows;
    for (const std::string& row : Lines(document, "<z:row")) rows.push_back(row.empty() ? row : row.substr(1));
    EXPECT_EQ(rows, c.Rows);
}

const std::string kFloat = "dt:type='float' dt:maxLength='8' rs:precision='0'";
const std::string kMemo = "dt:type='string' dt:maxLength='2147483647' rs:dbtype='str' rs:long='true'";
const std::string kInt64 = "dt:type='i8' dt:maxLength='8' rs:precision='19'";
const std::string kDateTime = "dt:type='datetime' rs:dbtype='variantdate' dt:maxLength='8' rs:scale='0' rs:precision='0'";

std::string ExactDecimal(int precision, int scale) {
    return "dt:type='number' rs:dbtype='numeric' dt:maxLength='34' rs:scale='" + std::to_string(scale) +
           "' rs:precision='" + std::to_string(precision) + "'";
}

}  // namespace

// A column's type holds every value it has: neither the first row nor the declared type
// forces the others into a kind that changes them.
TEST(ProviderValues, SQLiteColumnsHoldEveryValueUnchanged) {
    TSQLiteSourceDatabase db({
        "CREATE TABLE sales (grp TEXT, amount NUMERIC(10,2))",
        "INSERT INTO sales VALUES ('a', 5), ('a', 10), ('b', 4.5), ('b', 5.25)",
        "CREATE TABLE mixed (id INTEGER PRIMARY KEY, d DOUBLE, n NUMERIC, m MONEY, i INTEGER, b BOOLEAN, big INTEGER)",
        "INSERT INTO mixed VALUES (1, 1.5, 2, 3.25, 7, 1, 1), (2, 'abc', 'abc', 'abc', 2.5, 0.5, 9007199254740993)",
    });
    const TWrittenCase cases[] = {
        {"a sum that is an integer first and a real next", "SELECT SUM(amount) AS total FROM sales GROUP BY grp ORDER BY grp",
         {kFloat}, {"total='15'", "total='9.75'"}},
        {"a number and a text from one expression", "SELECT CASE WHEN id = 1 THEN 5 ELSE 'n/a' END AS v FROM mixed ORDER BY id",
         {kMemo}, {"v='5'", "v='n/a'"}},
        {"text in DOUBLE, NUMERIC and MONEY columns", "SELECT d, n, m FROM mixed ORDER BY id",
         {kMemo, kMemo, kMemo}, {"d='1.5' n='2' m='3.25'", "d='abc' n='abc' m='abc'"}},
        {"a real in INTEGER and BOOLEAN columns", "SELECT i, b FROM mixed ORDER BY id",
         {kFloat, kFloat}, {"i='7' b='1'", "i='2.5' b='0.5'"}},
        {"an integer beyond 2^53 beside a real", "SELECT CASE WHEN id = 1 THEN 0.5 ELSE big END AS w FROM mixed ORDER BY id",
         {kMemo}, {"w='0.5'", "w='9007199254740993'"}},
        {"integers beyond 2^53 alone", "SELECT big + 0 AS w FROM mixed ORDER BY id", {kInt64}, {"w='1'", "w='9007199254740993'"}},
        {"a sum of no rows", "SELECT SUM(amount) AS total FROM sales WHERE grp = 'none'", {kMemo}, {""}},
    };
    for (const auto& c : cases) ExpectWritten(db, c);
}

// Before 30 December 1899 the time of day is the size of the fraction: rounding to the
// millisecond carries into the next day, and day counts of the engine map onto it.
TEST(ProviderValues, DatesBefore1899RoundIntoTheRightDay) {
    TSQLiteSourceDatabase sqlite({
        "CREATE TABLE dates (id INTEGER PRIMARY KEY, t DATETIME)",
        "INSERT INTO dates VALUES (1, '1850-06-15 23:59:59.9996'), (2, julianday('1850-06-15 18:00:00')),"
        " (3, CAST(strftime('%s', '1850-06-15 18:00:00') AS INTEGER)), (4, '2024-02-13 14:05:09.9996'),"
        " (5, '1850-06-15 08:05:09.9994'), (6, julianday('2024-02-13 18:00:00'))",
    });
    ExpectWritten(sqlite, {"SQLite texts, Julian days and Unix times", "SELECT t FROM dates ORDER BY id", {kDateTime},
                           {"t='1850-06-16T00:00:00'", "t='1850-06-15T18:00:00'", "t='1850-06-15T18:00:00'",
                            "t='2024-02-13T14:05:10'", "t='1850-06-15T08:05:09'", "t='2024-02-13T18:00:00'"}});
    TPostgreSQLSourceDatabase pg(false);
    ExpectWritten(pg, {"PostgreSQL timestamps",
                       "SELECT t FROM (VALUES (1, '1850-06-15 23:59:59.9996'::timestamp), (2, '1850-06-15 18:00:00'),"
                       " (3, '2024-02-13 23:59:59.9996')) AS v(id, t) ORDER BY id",
                       {kDateTime}, {"t='1850-06-16T00:00:00'", "t='1850-06-15T18:00:00'", "t='2024-02-14T00:00:00'"}});
    TFirebirdSourceDatabase fb({"create table DATES (ID integer, T timestamp)",
                                "insert into DATES values (1, '1850-06-15 23:59:59.9996')",
                                "insert into DATES values (2, '1850-06-15 18:00:00')"});
    ExpectWritten(fb, {"Firebird timestamps", "SELECT T FROM DATES ORDER BY ID", {kDateTime},
                       {"T='1850-06-16T00:00:00'", "T='1850-06-15T18:00:00'"}});
}

TEST(ProviderValues, SQLiteMoneyOutOfTheCurrencyRangeIsAnError) {
    TSQLiteSourceDatabase db({
        "CREATE TABLE money (id INTEGER PRIMARY KEY, m MONEY)",
        // The column's numeric affinity keeps 1e16 as the integer 10000000000000000.
        "INSERT INTO money VALUES (1, 1000000000000000), (2, 1e16), (3, 1e300), (4, 9e999), (5, -9e999), (6, -1e16),"
        " (7, 922337203685477), (8, -922337203685477.5), (9, 922337203685477.75)",
    });
    struct TCase {
        int id;
        std::string error;
    };
    const TCase cases[] = {
        {1, "Column m holds '1000000000000000', which is outside the range of a currency value"},
        {2, "Column m holds '10000000000000000', which is outside the range of a currency value"},
        {3, "Column m holds '1.0e+300', which is outside the range of a currency value"},
        {4, "Column m holds 'Inf', which is outside the range of a currency value"},
        {5, "Column m holds '-Inf', which is outside the range of a currency value"},
        {6, "Column m holds '-10000000000000000', which is outside the range of a currency value"},
        {9, "Column m holds '922337203685478.0', which is outside the range of a currency value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        try {
            db.Query("SELECT m FROM money WHERE id = " + std::to_string(c.id));
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
    }
    ExpectWritten(db, {"the ends of the range", "SELECT m FROM money WHERE id IN (7, 8) ORDER BY id",
                       {"dt:type='number' rs:dbtype='currency' dt:maxLength='8' rs:precision='19'"},
                       {"m='922337203685477'", "m='-922337203685477.5'"}});
}

// Beyond 15 digits of precision a double no longer holds every decimal: such columns are
// written exactly.
TEST(ProviderValues, WideDecimalsAreWrittenExactly) {
    const std::string pgSql =
        "SELECT 1234567890123456.78::numeric(20,2) AS n, (-0.05)::numeric(16,2) AS z,"
        " 99999999999999999999999999999999.5::numeric(40,1) AS w, 123.45::numeric(10,2) AS d";
    const std::vector<std::string> pgTypes = {ExactDecimal(20, 2), ExactDecimal(16, 2), ExactDecimal(40, 1),
                                              "dt:type='float' dt:maxLength='8' rs:precision='10'"};
    const std::vector<std::string> pgRows = {"n='1234567890123456.78' z='-0.05' w='99999999999999999999999999999999.5' d='123.45'"};
    TPostgreSQLSourceDatabase pg(false);
    ExpectWritten(pg, {"PostgreSQL", pgSql, pgTypes, pgRows});
    TPostgreSQLSourceDatabase odbc(true);
    ExpectWritten(odbc, {"ODBC (psqlODBC)", pgSql, pgTypes, pgRows});
    TFirebirdSourceDatabase fb({"create table AMOUNTS (ID integer, N numeric(18,2), S numeric(15,2))",
                                "insert into AMOUNTS values (1, 1234567890123456.78, 1234.5)",
                                "insert into AMOUNTS values (2, -0.05, 0)"});
    ExpectWritten(fb, {"Firebird", "SELECT N, S FROM AMOUNTS ORDER BY ID", {ExactDecimal(18, 2),
                       "dt:type='float' dt:maxLength='8' rs:precision='15'"},
                       {"N='1234567890123456.78' S='1234.50'", "N='-0.05' S='0.00'"}});
    ExpectWritten(fb, {"Firebird sum", "SELECT SUM(N) AS T FROM AMOUNTS", {ExactDecimal(18, 2)}, {"T='1234567890123456.73'"}});
}

TEST(ProviderValues, PostgreSQLRealsAreWrittenByTheirBinaryValue) {
    const std::string r4 = "dt:type='r4' dt:maxLength='4' rs:precision='0'";
    for (const bool throughOdbc : {false, true}) {
        TPostgreSQLSourceDatabase pg(throughOdbc);
        ExpectWritten(pg, {throughOdbc ? "float4 through psqlODBC" : "float4",
                           "SELECT 0.1::float4 AS f, 1.5::float4 AS g, 0.1::float8 AS h", {r4, r4, kFloat},
                           {"f='0.100000001490116' g='1.5' h='0.1'"}});
    }
}
