// The combined query of a mode-2 widget against native SQLite over ordinary tables that hold
// the same texts and numbers as SQL sees in the virtual tables: every row that native SQL
// selects, the widget's remote data file holds too.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "RecordingLog.h"
#include "SourceDatabases.h"
#include "TestSupport.h"
#include "common/IQOCommon.h"
#include "extraction/iqoDataThread.h"
#include "platform/CodePage.h"
#include "platform/RegionalSettings.h"
#include "vquery/VirtualDeclaration.h"
#include "vquery/VirtualQuery.h"

using namespace iqo;

namespace {

// Wraps a query whose rows have one column k into one text: the values of k joined by ",",
// "-" for no rows.
std::string Joined(const std::string& sql) {
    return "SELECT coalesce(group_concat(k, ','), '-') AS r FROM (" + sql + ")";
}

// The statements that make an ordinary table named like the virtual one, with its declared
// column types and the values that SQL sees in it.
std::vector<std::string> NativeCopy(TDataSet& source, const std::string& table) {
    TVirtualMemData described(source, RegionalSettings());
    described.DescribeFields();
    std::string create = "CREATE TABLE " + table + " (", quoted;
    for (const TVirtualFieldDesc& f : described.Fields()) {
        const bool first = quoted.empty();
        create += (first ? "\"" : ", \"") + f.Name + "\" " + VirtualTypeText(f);
        quoted += (first ? "quote(\"" : " || ',' || quote(\"") + f.Name + "\")";
    }
    std::vector<std::string> statements{create + ")"};
    TVirtualQuery query;
    TDataSetLink& link = query.SourceDataSets().Add();
    link.DataSet = &source;
    link.TableName = table;
    query.SetSQL("SELECT 'INSERT INTO " + table + " VALUES (' || " + quoted + " || ')' FROM " + table);
    query.Open();
    for (query.First(); !query.Eof(); query.Next()) statements.push_back(query.AsString(0));
    query.Close();
    return statements;
}

std::string PostgresEnv(const char* name) { return EnvironmentValue(name); }

struct TCase {
    const char* Name;
    std::string Sql;
};

class CombinedExactValues : public ::testing::Test {
protected:
    // IQOSQL: ID, T (text), N (integer), always from SQLite.
    void SetUp() override {
        FIqo = std::make_unique<TSQLiteSourceDatabase>(std::vector<std::string>{
            "CREATE TABLE iqo (ID INTEGER NOT NULL PRIMARY KEY, T VARCHAR(10), N INTEGER)",
            "INSERT INTO iqo VALUES (1, '7', 7), (2, '007', 8), (3, '8.0', NULL), (4, 'abc', 7)"});
    }

    static std::string SqliteSection(int n, const std::string& database) {
        return "[Connect_Info_" + std::to_string(n) + "]\r\nProvider=SQLite\r\nDatabase=" + database +
               "\r\nUserName=u\r\nPWD=" + Utf8ToAnsi(ScrambleText("x")) + "\r\n";
    }

    static std::string FirebirdSection(int n, TDbConnection& fb) {
        return "[Connect_Info_" + std::to_string(n) + "]\r\nProvider=Firebird\r\nServer=" + fb.Server() +
               "\r\nDatabase=" + fb.Database() + "\r\nUserName=" + fb.Username() +
               "\r\nPWD=" + Utf8ToAnsi(ScrambleText(fb.Password())) + "\r\n";
    }

    static std::string PostgresSection(int n) {
        return "[Connect_Info_" + std::to_string(n) + "]\r\nProvider=PostgreSQL\r\nServer=" + PostgresEnv("IQO_PG_HOST") +
               "\r\nPortNo=" + PostgresEnv("IQO_PG_PORT") + "\r\nDatabase=" + PostgresEnv("IQO_PG_DATABASE") +
               "\r\nUserName=" + PostgresEnv("IQO_PG_USER") +
               "\r\nPWD=" + Utf8ToAnsi(ScrambleText(PostgresEnv("IQO_PG_PASSWORD"))) + "\r\n";
    }

    // Runs a mode-2 widget whose PASTELSQL comes from pastelSection with pastelSql and whose
    // IQOSQL is the SQLite table iqo, with the combined SQL text as given; its output path.
    std::string RunWidgetText(const std::string& pastelSection, const std::string& pastelSql, const std::string& sql) {
        const std::string path = FDir.File("widget.ini"), out = FDir.File("out.xml");
        const std::string iqo = SqliteSection(3, FIqo->Connection().Database());
        WriteBytes(path, "[Widget_Options]\r\nWidget_RemoteXML=1\r\nWidget_DataSource=2\r\nWidget_RemoteXMLFile=" + out +
                             "\r\n" + SqliteSection(0, "x.db") + SqliteSection(1, "x.db") + pastelSection + iqo);
        WriteBytes(path + "_01", "SELECT ID, T, N FROM iqo ORDER BY ID");
        WriteBytes(path + "_02", pastelSql);
        WriteBytes(path + "_03", sql);
        FLog.Clear();
        TIqoDataThread worker(true);
        worker.ExtractWidgetData(path);
        return out;
    }

    // The r value of the one row of the wrapped query, or the error entry.
    std::string RunWidget(const std::string& pastelSection, const std::string& pastelSql, const std::string& sql) {
        const std::string out = RunWidgetText(pastelSection, pastelSql, Joined(sql));
        if (!FileExistsForTest(out)) {
            const auto entries = FLog.Entries();
            return entries.size() >= 2 ? entries[entries.size() - 2].Message.substr(0, entries[entries.size() - 2].Message.find('\r'))
                                       : "(no entry)";
        }
        EXPECT_EQ(XmlParsersRejecting(out), "");
        const std::string xml = ReadBytes(out);
        const size_t at = xml.find("<z:row r='");
        if (at == std::string::npos) return "(no row)";
        const size_t from = at + 10;
        return xml.substr(from, xml.find('\'', from) - from);
    }

    // The same query by native SQLite over copies of both sources.
    std::string RunNative(TSourceDatabase& pastel, const std::string& pastelSql, const std::string& sql) {
        auto pastelRows = pastel.Query(pastelSql);
        auto iqoRows = FIqo->Query("SELECT ID, T, N FROM iqo ORDER BY ID");
        std::vector<std::string> statements = NativeCopy(*pastelRows, "PASTELSQL");
        for (std::string& s : NativeCopy(*iqoRows, "IQOSQL")) statements.push_back(std::move(s));
        TSQLiteSourceDatabase native(statements);
        return native.Query(Joined(sql))->AsString(0);
    }

    // Every case gives the expected keys through the widget, and so does native SQLite.
    void ExpectLikeNative(TSourceDatabase& pastel, const std::string& section, const std::string& pastelSql,
                          const std::vector<std::pair<TCase, std::string>>& cases) {
        for (const auto& [c, expected] : cases) {
            SCOPED_TRACE(c.Name);
            EXPECT_EQ(RunNative(pastel, pastelSql, c.Sql), expected) << c.Sql;
            EXPECT_EQ(RunWidget(section, pastelSql, c.Sql), expected) << c.Sql;
        }
    }

    TRecordingLog FLog;
    TTempFolder FDir;
    std::unique_ptr<TSQLiteSourceDatabase> FIqo;
};

// Rows 1 and 2 share a time with milliseconds; 5 is the latest row, with milliseconds.
const char* const kTimes[] = {"1, '2024-02-13 10:20:30.005'", "2, '2024-02-13 10:20:30.005'",
                              "3, '2024-01-05 00:00:00'", "4, '2024-01-04 23:59:59.999'",
                              "5, '2024-03-01 08:00:00.250'", "6, NULL"};

std::vector<std::pair<TCase, std::string>> TimeCases() {
    return {
        {{"self-join", "SELECT a.ID AS k FROM PASTELSQL a JOIN PASTELSQL b ON b.D = a.D ORDER BY a.ID, b.ID"},
         "1,1,2,2,3,4,5"},
        {{"IN subquery", "SELECT ID AS k FROM PASTELSQL WHERE D IN (SELECT D FROM PASTELSQL WHERE ID <> 6) ORDER BY ID"},
         "1,2,3,4,5"},
        {{"latest row", "SELECT ID AS k FROM PASTELSQL WHERE D = (SELECT max(D) FROM PASTELSQL)"}, "5"},
        {{"earliest row", "SELECT ID AS k FROM PASTELSQL p WHERE NOT EXISTS (SELECT 1 FROM PASTELSQL q WHERE q.D < p.D)"
                          " AND D IS NOT NULL"},
         "4"},
    };
}

std::vector<std::string> PastelStatements(const std::string& create) {
    std::vector<std::string> statements{create};
    for (const char* row : kTimes) statements.push_back(std::string("INSERT INTO pastel VALUES (") + row + ")");
    return statements;
}

}  // namespace

// A time with milliseconds is shown to SQL to the second (scale 0) and used to be compared by
// the module with its milliseconds, so that joins on it lost rows.
TEST_F(CombinedExactValues, TimesWithMillisecondsFromSQLite) {
    TSQLiteSourceDatabase pastel(PastelStatements("CREATE TABLE pastel (ID INTEGER NOT NULL PRIMARY KEY, D DATETIME)"));
    ExpectLikeNative(pastel, SqliteSection(2, pastel.Connection().Database()), "SELECT ID, D FROM pastel ORDER BY ID",
                     TimeCases());
}

TEST_F(CombinedExactValues, TimestampsWithMillisecondsFromFirebird) {
    TFirebirdSourceDatabase pastel(PastelStatements("create table pastel (ID integer not null primary key, D timestamp)"));
    ExpectLikeNative(pastel, FirebirdSection(2, pastel.Connection()), "SELECT ID, D FROM pastel ORDER BY ID",
                     TimeCases());
}

TEST_F(CombinedExactValues, TimestampsWithMillisecondsFromPostgreSQL) {
    ASSERT_FALSE(PostgresEnv("IQO_PG_PORT").empty()) << "start scripts/test-servers";
    const std::string table = "exact_values_" + std::to_string(getpid());
    const std::string psql = "PGPASSWORD='" + PostgresEnv("IQO_PG_PASSWORD") + "' psql -q -X -v ON_ERROR_STOP=1 -h " +
                             PostgresEnv("IQO_PG_HOST") + " -p " + PostgresEnv("IQO_PG_PORT") + " -U " +
                             PostgresEnv("IQO_PG_USER") + " -d " + PostgresEnv("IQO_PG_DATABASE") + " -c ";
    std::string script = "CREATE TABLE " + table + " (ID integer PRIMARY KEY, D timestamp(3));";
    for (const char* row : kTimes) script += " INSERT INTO " + table + " VALUES (" + row + ");";
    ASSERT_EQ(std::system((psql + "\"" + script + "\" >/dev/null").c_str()), 0);
    TDbConnection pg;
    pg.SetProviderName("PostgreSQL");
    pg.SetServer(PostgresEnv("IQO_PG_HOST"));
    pg.SetPort(std::stoi(PostgresEnv("IQO_PG_PORT")));
    pg.SetDatabase(PostgresEnv("IQO_PG_DATABASE"));
    pg.SetUsername(PostgresEnv("IQO_PG_USER"));
    pg.SetPassword(PostgresEnv("IQO_PG_PASSWORD"));
    pg.SetLoginPrompt(false);
    pg.Open();
    const std::string pastelSql = "SELECT ID, D FROM " + table + " ORDER BY ID";
    for (const auto& [c, expected] : TimeCases()) {
        SCOPED_TRACE(c.Name);
        TDbQuery rows(&pg);
        rows.SetSQL(pastelSql);
        rows.Open();
        std::vector<std::string> statements = NativeCopy(rows, "PASTELSQL");
        TDbQuery iqo(&FIqo->Connection());
        iqo.SetSQL("SELECT ID, T, N FROM iqo ORDER BY ID");
        iqo.Open();
        for (std::string& s : NativeCopy(iqo, "IQOSQL")) statements.push_back(std::move(s));
        TSQLiteSourceDatabase native(statements);
        EXPECT_EQ(native.Query(Joined(c.Sql))->AsString(0), expected) << c.Sql;
        EXPECT_EQ(RunWidget(PostgresSection(2), pastelSql, c.Sql), expected) << c.Sql;
    }
    pg.Close();
    std::system((psql + "\"DROP TABLE " + table + "\" >/dev/null").c_str());
}

// A Date column whose values carry a time is shown to SQL as the day alone.
TEST_F(CombinedExactValues, DatesThatCarryATimeFromSQLite) {
    TSQLiteSourceDatabase pastel({"CREATE TABLE pastel (ID INTEGER NOT NULL PRIMARY KEY, D DATE)",
                                  "INSERT INTO pastel VALUES (1, '2024-02-13 10:20:30'), (2, '2024-02-13 18:00:00'),"
                                  " (3, '2024-01-05 00:00:00'), (4, '2024-03-01 23:59:59')"});
    ExpectLikeNative(pastel, SqliteSection(2, pastel.Connection().Database()), "SELECT ID, D FROM pastel ORDER BY ID",
                     {{{"self-join", "SELECT a.ID AS k FROM PASTELSQL a JOIN PASTELSQL b ON b.D = a.D ORDER BY a.ID, b.ID"},
                       "1,1,2,2,3,4"},
                      {{"latest row", "SELECT ID AS k FROM PASTELSQL WHERE D = (SELECT max(D) FROM PASTELSQL)"}, "4"},
                      {{"one day", "SELECT ID AS k FROM PASTELSQL WHERE D = '2024-02-13' ORDER BY ID"}, "1,2"}});
}

// ISO texts used to read as 30 December 1899 and select every row; a text that cannot be read
// is an error of the job, not a silent zero.
TEST_F(CombinedExactValues, IsoDateTextsInConditions) {
    const TScopedTimeZone zone("UTC0");
    TSQLiteSourceDatabase pastel(PastelStatements("CREATE TABLE pastel (ID INTEGER NOT NULL PRIMARY KEY, D DATETIME)"));
    const std::string section = SqliteSection(2, pastel.Connection().Database());
    const std::string pastelSql = "SELECT ID, D FROM pastel ORDER BY ID";
    const std::pair<std::string, std::string> cases[] = {
        {"SELECT ID AS k FROM PASTELSQL WHERE D >= '2024-01-05T00:00:00' ORDER BY ID", "1,2,3,5"},
        {"SELECT ID AS k FROM PASTELSQL WHERE D < '2024-01-05T00:00:00.000Z' ORDER BY ID", "4"},
        {"SELECT ID AS k FROM PASTELSQL WHERE D > '2024-02-13T10:20:29+00:00' AND D < '2024-02-13T10:20:31' ORDER BY ID",
         "1,2"},
        {"SELECT ID AS k FROM PASTELSQL WHERE D >= '05/01/2024 never' ORDER BY ID",
         "ERROR: '05/01/2024 never' is not a valid date and time value"},
    };
    for (const auto& [sql, expected] : cases) EXPECT_EQ(RunWidget(section, pastelSql, sql), expected) << sql;
}

// A computed column used to take its type from its first row: 0 of an empty first group made
// it an integer column, and 13.25 and 99.99 were written as 13 and 99.
TEST_F(CombinedExactValues, ComputedColumnsAreTypedByAllTheirValues) {
    TSQLiteSourceDatabase pastel({"CREATE TABLE ledger (ACC VARCHAR(10), AMOUNT NUMERIC(15,2))",
                                  "INSERT INTO ledger VALUES ('B', 13.25), ('C', 99.99), ('C', NULL)"});
    const std::string section = SqliteSection(2, pastel.Connection().Database());
    const std::string sql = "SELECT ACC, AMOUNT FROM ledger";
    const std::pair<std::string, std::string> cases[] = {
        {"SELECT i.ID, ifnull(sum(p.AMOUNT), 0) AS total FROM IQOSQL i LEFT JOIN PASTELSQL p ON p.ACC = "
         "CASE i.ID WHEN 2 THEN 'B' WHEN 3 THEN 'C' END GROUP BY i.ID ORDER BY i.ID",
         "<z:row ID='1' total='0' />\r    <z:row ID='2' total='13.25' />\r    <z:row ID='3' total='99.99' />"},
        {"SELECT i.ID, CASE WHEN i.ID = 1 THEN 0 ELSE (SELECT max(AMOUNT) FROM PASTELSQL) END AS total FROM IQOSQL i"
         " WHERE i.ID < 3 ORDER BY i.ID",
         "<z:row ID='1' total='0' />\r    <z:row ID='2' total='99.99' />"},
    };
    for (const auto& [combined, rows] : cases) {
        const std::string out = RunWidgetText(section, sql, combined);
        ASSERT_TRUE(FileExistsForTest(out)) << combined;
        const std::string xml = ReadBytes(out);
        EXPECT_NE(xml.find(rows), std::string::npos) << xml;
        EXPECT_NE(xml.find("<s:AttributeType name='total'"), std::string::npos) << xml;
        EXPECT_NE(xml.find("dt:type='float'"), std::string::npos) << xml;
        EXPECT_EQ(XmlParsersRejecting(out), "");
    }
}

// A text column against a number: the module compared the number as text when the text
// column's table was the inner one and the text as a number the other way round, so the rows
// depended on the join order. The engine decides now, by the operands' affinities.
TEST_F(CombinedExactValues, TextAgainstNumbersGivesTheRowsOfNativeSql) {
    TSQLiteSourceDatabase pastel({"CREATE TABLE pastel (ID INTEGER NOT NULL PRIMARY KEY, N INTEGER)",
                                  "INSERT INTO pastel VALUES (1, 7), (2, 8), (3, NULL), (4, 7)"});
    ExpectLikeNative(
        pastel, SqliteSection(2, pastel.Connection().Database()), "SELECT ID, N FROM pastel ORDER BY ID",
        {{{"text table outer", "SELECT i.ID AS k FROM IQOSQL i CROSS JOIN PASTELSQL p WHERE i.T = p.N ORDER BY i.ID, p.ID"},
          "1,1,2,2,3"},
         {{"text table inner", "SELECT i.ID AS k FROM PASTELSQL p CROSS JOIN IQOSQL i WHERE i.T = p.N ORDER BY i.ID, p.ID"},
          "1,1,2,2,3"},
         {{"self-join, text outer", "SELECT a.ID AS k FROM IQOSQL a CROSS JOIN IQOSQL b WHERE a.T = b.N ORDER BY a.ID, b.ID"},
          "1,1,2,2,3"},
         {{"self-join, text inner", "SELECT a.ID AS k FROM IQOSQL b CROSS JOIN IQOSQL a WHERE a.T = b.N ORDER BY a.ID, b.ID"},
          "1,1,2,2,3"},
         {{"literal", "SELECT ID AS k FROM IQOSQL WHERE T = 7"}, "1"},
         {{"range", "SELECT ID AS k FROM IQOSQL WHERE T > 7 ORDER BY ID"}, "3,4"},
         {{"range, index", "SELECT ID AS k FROM IQOSQL WHERE T > 7 ORDER BY T"}, "3,4"},
         {{"number column, number text", "SELECT ID AS k FROM PASTELSQL WHERE N = '8.0'"}, "2"},
         {{"number column, other text", "SELECT ID AS k FROM PASTELSQL WHERE N < 'abc' ORDER BY ID"}, "1,2,4"},
         {{"number column, other text above", "SELECT ID AS k FROM PASTELSQL WHERE N >= 'abc'"}, "-"}});
}

// A blob constant was compared with the bytes of a text or a number as text. The engine
// orders numbers before texts before blobs, and never converts a blob.
TEST_F(CombinedExactValues, BlobsOrderAfterTextsAndNumbersAsInNativeSql) {
    TSQLiteSourceDatabase pastel(
        {"CREATE TABLE pastel (ID INTEGER NOT NULL PRIMARY KEY, N INTEGER, A NUMERIC(15,2), D DATETIME, B BLOB)",
         "INSERT INTO pastel VALUES (1, 7, 1.5, '2024-01-05 00:00:00', x'41'), (2, 65, 2.5, NULL, x'4142'),"
         " (3, NULL, NULL, '2024-02-01 00:00:00', x'00'), (4, 8, 0, '2024-03-01 00:00:00', NULL)"});
    ExpectLikeNative(pastel, SqliteSection(2, pastel.Connection().Database()), "SELECT ID, N, A, D, B FROM pastel ORDER BY ID",
                     {{{"text below blob", "SELECT ID AS k FROM IQOSQL WHERE T < x'00' ORDER BY ID"}, "1,2,3,4"},
                      {{"text never a blob", "SELECT ID AS k FROM IQOSQL WHERE T = x'37'"}, "-"},
                      {{"text not above blob", "SELECT ID AS k FROM IQOSQL WHERE T >= x'00'"}, "-"},
                      {{"integer below blob", "SELECT ID AS k FROM PASTELSQL WHERE N < x'41' ORDER BY N"}, "1,4,2"},
                      {{"integer never a blob", "SELECT ID AS k FROM PASTELSQL WHERE N = x'41'"}, "-"},
                      {{"real below blob", "SELECT ID AS k FROM PASTELSQL WHERE A <= x'' ORDER BY ID"}, "1,2,4"},
                      {{"date below blob", "SELECT ID AS k FROM PASTELSQL WHERE D < x'00' ORDER BY ID"}, "1,3,4"},
                      {{"blob above text", "SELECT ID AS k FROM PASTELSQL WHERE B > 'zzz' ORDER BY ID"}, "1,2,3"},
                      {{"blob never a text", "SELECT ID AS k FROM PASTELSQL WHERE B = 'A'"}, "-"},
                      {{"blob above number", "SELECT ID AS k FROM PASTELSQL WHERE B > 1e300 ORDER BY ID"}, "1,2,3"},
                      {{"blob against blob", "SELECT ID AS k FROM PASTELSQL WHERE B >= x'41' ORDER BY ID"}, "1,2"}});
}
