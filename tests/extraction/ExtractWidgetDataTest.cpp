/*
 * Runs the widget extraction job of TIqoDataThread end to end and checks what it leaves behind.
 * Each test writes a widget definition INI file, plus side SQL files named after it with "_01",
 * "_02" and "_03", then runs ExtractWidgetData through Run. It then compares the recorded log
 * entries, the output XML document and whether a Widget_LastRemoteXML stamp was written back. The
 * fixture builds two SQLite source databases in a temporary folder for every test. Some tests
 * install file-operation seams through TScopedFileOperations to count opens or make a chosen lock,
 * open, read, write, rename or mkdir fail. Others fork a helper process that rewrites the widget
 * file or holds a temporary output file under a lock, and a few need running Firebird or
 * PostgreSQL servers.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "CountingFileOperations.h"
#include "FailingFileOperations.h"
#include "RecordingLog.h"
#include "TestSupport.h"
#include "extraction/iqoDataThread.h"
#include "SourceDatabases.h"
#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/FileUtils.h"
#include "platform/IniFile.h"
#include "platform/RegionalSettings.h"
#include "platform/TextEncoding.h"
#include "platform/TextUtils.h"
#include "common/IQOCommon.h"

using namespace iqo;

namespace {

// The log entry types the job reports: information for progress and early stops, error for
// failures, and success for the final "has been completed" entry.
constexpr int kInfo = EVENTLOG_INFORMATION_TYPE;
constexpr int kError = EVENTLOG_ERROR_TYPE;
constexpr int kSuccess = EVENTLOG_SUCCESS;

// Entry and Direct differ in their two middle fields. OutcomesThatStopBeforeTheRun keeps only
// entries whose Category is 0: "Remote Dataset is blank" (an Entry) stays in that list, and
// "Adding connection info" (a Direct) is dropped.
TLogEntry Entry(int type, const std::string& message) { return {type, 0, 1, message}; }
TLogEntry Direct(const std::string& message) { return {kInfo, 2, 0, message}; }

// Counts every node directly in the folder (files, folders, links), without recursing.
// std::filesystem::directory_iterator throws if the folder does not exist, so callers use it only
// where the folder must be there. Tests use it to prove that no temporary file was left beside the
// output.
size_t FilesIn(const std::string& folder) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// A folder with a CRM and an accounting database (SQLite) and the widget definition files of
// one test.
class ExtractWidgetData : public ::testing::Test {
protected:
    // CRM customer 2 has a NULL name, so its row carries no name attribute. FOut lies in an "out"
    // subfolder that SetUp never creates, so several tests rely on the job making that folder when
    // it saves.
    void SetUp() override {
        FCrm = std::make_unique<TSQLiteSourceDatabase>(std::vector<std::string>{
            "CREATE TABLE customer (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(40), created DATETIME)",
            "INSERT INTO customer VALUES (1, 'Smith & Sons', '2024-02-13 14:05:09')",
            "INSERT INTO customer VALUES (2, NULL, '2024-03-01 08:00:00')"});
        FAccounts = std::make_unique<TSQLiteSourceDatabase>(std::vector<std::string>{
            "CREATE TABLE ledger (acc VARCHAR(10), amount NUMERIC(15,2))", "INSERT INTO ledger VALUES ('A100', 12.5)"});
        FOut = FDir.File("out/widget.xml");
    }

    // Always writes the same widget.ini, so each call replaces the previous widget. Lines end in
    // CRLF and Widget_RemoteXML=1 always comes first. A side file _01 is written only when sql is
    // non-empty; otherwise an earlier _01 stays in place.
    std::string Widget(const std::string& options, const std::string& sections, const std::string& sql = "") {
        const std::string path = FDir.File("widget.ini");
        WriteBytes(path, "[Widget_Options]\r\nWidget_RemoteXML=1\r\n" + options + sections);
        if (!sql.empty()) WriteBytes(path + "_01", sql);
        return path;
    }

    // Builds one [Connect_Info_n] section. The password is scrambled and converted to
    // Windows-1252, so the file holds it as ANSI bytes. Any extra text is appended verbatim after
    // PWD.
    static std::string Section(int n, const std::string& provider, const std::string& database,
                               const std::string& server = "", const std::string& extra = "") {
        return "[Connect_Info_" + std::to_string(n) + "]\r\nProvider=" + provider + "\r\nDatabase=" + database +
               "\r\nServer=" + server + "\r\nUserName=u\r\nPWD=" + Utf8ToAnsi(ScrambleText("secret")) + "\r\n" + extra;
    }

    // CRM defaults to position 0 because mode 0 reads the first section of the connection list.
    std::string Crm(int n = 0) const { return Section(n, "SQLite", FCrm->Connection().Database()); }
    std::string Accounts(int n) const { return Section(n, "SQLite", FAccounts->Connection().Database()); }

    // Points the job at FOut. Widgets built without this option have a blank output path, and the
    // job stops with "Remote Dataset is blank".
    std::string OutputOption() const { return "Widget_RemoteXMLFile=" + FOut + "\r\n"; }

    // The connection description the job appends to its entries, with fields separated by a lone
    // CR. Mode 0 spells "UserName" and every other mode "Username". Example: Describe(1, "SQLite",
    // "a.db") gives "Connection type 1 \rProvider: SQLite\rServer: \rDatabase: a.db\rUsername: u".
    std::string Describe(int mode, const std::string& provider, const std::string& database,
                         const std::string& server = "") const {
        return "Connection type " + std::to_string(mode) + " \rProvider: " + provider + "\rServer: " + server +
               "\rDatabase: " + database + "\r" + (mode == 0 ? "UserName: " : "Username: ") + "u";
    }

    // Clears the log first so that Entries() covers only this job. A fresh worker runs each job
    // synchronously, so nothing carries over between runs through the worker.
    void Run(const std::string& path) {
        FLog.Clear();
        TIqoDataThread worker(true);
        worker.ExtractWidgetData(path);
    }

    // Tests only that the stamp key exists, not its value; TheRefreshInterval and
    // SucceedsInModesZeroAndOne check the value itself.
    bool Stamped(const std::string& path) const {
        return TIniFile(path).ValueExists("Widget_Options", "Widget_LastRemoteXML");
    }

    // FLog collects every entry the job logs. Run clears it, so reading Entries() after a run
    // shows exactly that job's entries in order.
    TRecordingLog FLog;
    TTempFolder FDir;
    std::unique_ptr<TSQLiteSourceDatabase> FCrm;
    std::unique_ptr<TSQLiteSourceDatabase> FAccounts;
    std::string FOut;
};

// The name column is aliased to "Customer Name". A name with a space does not come out as an XML
// attribute of that name: the expected row shows it as c1.
const std::string kCrmSql = "SELECT id, name AS \"Customer Name\", created\nFROM customer ORDER BY id";

}  // namespace

// A missing widget file produces only this one information entry: no "Creating dataset" entry, no
// output and no stamp.
TEST_F(ExtractWidgetData, AMissingWidgetFileIsOneEntry) {
    Run(FDir.File("gone.ini"));
    EXPECT_EQ(FLog.Entries(), std::vector{Entry(kInfo, "Iqo Widget file " + FDir.File("gone.ini") + " does not exist")});
}

// Mode 0 uses the first section of the connection list and mode 1 the second. The cases therefore
// put the CRM at position 0 for mode 0 and at position 1 for mode 1, and both expect the CRM
// database in the saving entry.
TEST_F(ExtractWidgetData, SucceedsInModesZeroAndOne) {
    struct Case {
        int mode;
        std::string sections;
        std::string database;
        std::vector<TLogEntry> connectionEntries;
    };
    // The mode 1 access entry ends in a trailing space and the mode 0 one does not; the expected
    // texts must match byte for byte.
    const Case cases[] = {
        {0, Crm(0) + Accounts(1), FCrm->Connection().Database(),
         {Direct("Adding connection info Connect_info_0"), Direct("Adding connection info Connect_info_1"),
          Direct("Accessing Iqo CRM Data set")}},
        {1, Accounts(0) + Crm(1), FCrm->Connection().Database(),
         {Direct("Adding connection info Connect_info_0"), Direct("Adding connection info Connect_info_1"),
          Direct("Accessing Sage Pastel Accounting Data set ")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string path =
            Widget("Widget_DataSource=" + std::to_string(c.mode) + "\r\n" + OutputOption(), c.sections, kCrmSql);
        Run(path);
        std::vector<TLogEntry> expected{Entry(kInfo, "Creating dataset for Widget file " + path)};
        expected.insert(expected.end(), c.connectionEntries.begin(), c.connectionEntries.end());
        // On success, the description follows the output path after a CR in the "Saving XML Data"
        // entry.
        expected.push_back(Entry(kInfo, "Saving XML Data " + FOut + "\r" + Describe(c.mode, "SQLite", c.database)));
        expected.push_back(Entry(kSuccess, "Remote Iqo Widget " + path + " has been completed"));
        EXPECT_EQ(FLog.Entries(), expected);
        const std::string xml = ReadBytes(FOut);
        // The ampersand is written as the character reference &#x26;, the DATETIME value in ISO
        // form with a T, and the aliased "Customer Name" column as c1.
        EXPECT_NE(xml.find("<z:row id='1' c1='Smith &#x26; Sons' created='2024-02-13T14:05:09' />"), std::string::npos);
        EXPECT_EQ(xml.substr(xml.size() - 6), "</xml>");
        EXPECT_TRUE(Stamped(path));
        // Only the finished document remains in "out", so the temporary file written during the
        // save was renamed or removed.
        EXPECT_EQ(FilesIn(FDir.File("out")), 1u);  // no temporary file left
        // The stamp is the regional form of now, and the rest of the file is untouched.
        TDateTime stamp = 0;
        // The stamp is written in the regional date and time format, so it must parse back with
        // the same RegionalSettings.
        ASSERT_TRUE(TryStrToDateTime(TIniFile(path).ReadString("Widget_Options", "Widget_LastRemoteXML", ""),
                                     RegionalSettings(), stamp));
        // Allows one minute between the stamp and now, which covers the job's run time.
        EXPECT_LT(std::llabs(DateTimeToMilliseconds(Now()) - DateTimeToMilliseconds(stamp)), 60000);
        // The stamp must not reorder or rewrite the head of the file: the original options still
        // start it, byte for byte.
        EXPECT_EQ(ReadBytes(path).find("[Widget_Options]\r\nWidget_RemoteXML=1\r\nWidget_DataSource="), 0u);
    }
}

// One reading of the widget definition file serves every key of a job, also when the file is
// rewritten meanwhile: the job goes on with what it read. Only the stamp reads it again, to
// write into the file as it then is.
TEST_F(ExtractWidgetData, AJobReadsTheWidgetFileOnce) {
    // A stamp of now combined with Widget_AutoRefresh=60 makes the "not due" case stop before any
    // side file is read.
    const std::string recent = "Widget_LastRemoteXML=" + DateTimeToStr(Now(), RegionalSettings()) + "\r\n";
    const std::string all = Crm(0) + Accounts(1) + Accounts(2) + Crm(3);
    struct Case {
        const char* name;
        std::string options;
        std::string sections;
        bool rewrittenWhileSideFilesLoad;  // the sections then name the accounting database only
        const char* lastEntry;             // the start of the job's last entry
        bool stamped;
    };
    const Case cases[] = {
        {"mode 0 with four sections", "Widget_DataSource=0\r\n" + OutputOption(), all, false, "Remote Iqo Widget ", true},
        {"mode 1 with four sections", "Widget_DataSource=1\r\n" + OutputOption(), all, false, "Remote Iqo Widget ", true},
        {"another mode", "Widget_DataSource=7\r\n" + OutputOption(), all, false, "Remote Iqo Widget ", true},
        {"not due", "Widget_AutoRefresh=60\r\n" + recent + OutputOption(), all, false, "Not within Refresh ", false},
        {"refresh off", "Widget_Refresh=0\r\n" + OutputOption(), all, false, "Creating dataset ", false},
        {"blank output path", "", all, false, "Remote Dataset is blank ", false},
        {"rewritten while the side files load", OutputOption(), Crm(0), true, "Remote Iqo Widget ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Widget(c.options, c.sections, kCrmSql);
        // TCountingOpens counts only opens of the widget file itself, through the file-operation
        // seam.
        TCountingOpens opens(path);
        {
            // Measures how many opens a stamp alone costs, through a plain TIniFile write. The
            // expectation below can then be one reading plus that number, whatever the INI writer
            // does internally.
            TScopedFileOperations seam(opens);
            TIniFile(path).WriteString("Other", "Key", "1");
        }
        const int opensOfAStamp = opens.Take();
        // Rewrites the widget file just before its first side file opens. If the job read the file
        // again after this point, it would see the accounting database at position 0 instead of
        // the CRM.
        if (c.rewrittenWhileSideFilesLoad)
            opens.BeforeOpening(path + "_01", [&] {
                WriteBytes(path, "[Widget_Options]\r\nWidget_RemoteXML=1\r\n" + Accounts(0));
            });
        const std::string before = ReadBytes(path);
        {
            TScopedFileOperations seam(opens);
            Run(path);
        }
        // Exactly one reading of the widget file per job, plus the stamp's opens only when the job
        // stamps. A second reading for any key would raise the count.
        EXPECT_EQ(opens.Take(), 1 + (c.stamped ? opensOfAStamp : 0));
        EXPECT_EQ(FLog.Entries().back().Message.rfind(c.lastEntry, 0), 0u) << FLog.Entries().back().Message;
        // The widget file changes exactly when the job stamps; the "not due", "refresh off" and
        // "blank output path" cases leave it byte for byte.
        EXPECT_EQ(ReadBytes(path) != before, c.stamped);
        if (c.rewrittenWhileSideFilesLoad) {
            // The job saved from the CRM section it read first, even though the file now names
            // only the accounting database.
            EXPECT_EQ(FLog.Entries()[FLog.Entries().size() - 2],
                      Entry(kInfo, "Saving XML Data " + FOut + "\r" + Describe(0, "SQLite", FCrm->Connection().Database())));
            EXPECT_NE(ReadBytes(FOut).find("Smith &#x26; Sons"), std::string::npos);
        }
    }
}

TEST_F(ExtractWidgetData, OutcomesThatStopBeforeTheRun) {
    // A pre-existing out.xml with "old" proves that none of these early stops deletes or truncates
    // the output.
    WriteBytes(FDir.File("out.xml"), "old");
    const std::string old = "Widget_RemoteXMLFile=" + FDir.File("out.xml") + "\r\n";
    struct Case {
        const char* name;
        std::string options;
        std::string sections;
        std::vector<std::string> tail;  // the entries after L2 and the L4 entries
        bool stamped;
        bool outputKept;
    };
    // "refresh True" stops like "refresh off". With mode 1 and a single section, the list holds
    // one entry, so position 1 is missing and the job fails. The quoted blank path keeps its three
    // spaces in the entry, and provider "firebird" is shown as Interbase.
    const Case cases[] = {
        {"refresh off", "Widget_Refresh=0\r\n" + old, Crm(), {}, false, true},
        {"refresh True", "Widget_Refresh=True\r\n" + old, Crm(), {}, false, true},
        {"mode 1 with one section", "Widget_DataSource=1\r\n" + old, Section(1, "SQLite", "x.db"),
         {"ERROR: Creating remote data set The widget definition file holds no Connect_Info section for position 1 "
          "of its connection list (1 present)\r\r"},
         false, true},
        {"blank output path", "Widget_RemoteXMLFile=\"   \"\r\n", Section(0, "firebird", "crm.fdb", "db1"),
         {"Remote Dataset is blank    \r" + Describe(0, "Interbase", "crm.fdb", "db1")}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Widget(c.options, c.sections);
        Run(path);
        const auto entries = FLog.Entries();
        ASSERT_GE(entries.size(), 1u);
        EXPECT_EQ(entries[0], Entry(kInfo, "Creating dataset for Widget file " + path));
        std::vector<std::string> tail;
        for (size_t i = 1; i < entries.size(); ++i)
            if (entries[i].Category == 0) tail.push_back(entries[i].Message);
        EXPECT_EQ(tail, c.tail);
        EXPECT_EQ(Stamped(path), c.stamped);
        // The old output stays in every case because the job stops before it would clear or
        // replace it.
        EXPECT_EQ(ReadBytes(FDir.File("out.xml")), c.outputKept ? "old" : "");
    }
}

// Every entry of the jobs that end before the run. The sections are listed only for a widget
// that is due, and only after its side files were loaded: a side file that another process
// is writing ends the job before them, and not at all when the widget is not due.
TEST_F(ExtractWidgetData, EntriesOfJobsThatEndBeforeTheRun) {
    // A stamp of now with no Widget_AutoRefresh key is not due, so the default interval is longer
    // than the time the test takes.
    const std::string stampText = DateTimeToStr(Now(), RegionalSettings());
    TDateTime stamp = 0;
    ASSERT_TRUE(TryStrToDateTime(stampText, RegionalSettings(), stamp));
    const std::string path = FDir.File("widget.ini");
    // The error a locked side file produces. It ends in two CRs, and no connection description
    // follows.
    auto locked = [&](const char* suffix) {
        return std::vector{Entry(kError, "ERROR: Creating remote data set Cannot open file \"" + path + suffix +
                                             "\". The file is being written by another process\r\r")};
    };
    struct Case {
        const char* name;
        std::string options;
        int lockedSideFile;  // which load of a side file fails, 0 for none
        std::vector<TLogEntry> tail;  // the entries after "Creating dataset for Widget file "
    };
    // "refresh off" and "not due" set a failing lock on the first side file, yet log nothing about
    // it. The refresh and due checks therefore come before any side file is loaded.
    const Case cases[] = {
        {"refresh off", "Widget_Refresh=0\r\n", 1, {}},
        {"not due", "Widget_LastRemoteXML=" + stampText + "\r\n", 1,
         {Entry(kInfo, "Not within Refresh and Widget_LastRemoteXML " +
                           FormatIsoDateTime(stamp, RegionalSettings().TimeSeparator))}},
        {"first side file locked", "", 1, locked("_01")},
        {"third side file locked", "", 3, locked("_03")},
        {"blank output path", "Widget_RemoteXMLFile=\r\n", 0,
         {Direct("Adding connection info Connect_info_0"), Direct("Adding connection info Connect_info_2"),
          Direct("Accessing Iqo CRM Data set"),
          Entry(kInfo, "Remote Dataset is blank \r" + Describe(0, "SQLite", FCrm->Connection().Database()))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses widget.ini, so the path is checked against the one the locked entries
        // already name.
        ASSERT_EQ(Widget(c.options, Crm(0) + Accounts(2), kCrmSql), path);
        // _02 and _03 exist so that a third side-file load happens and can be made to fail.
        WriteBytes(path + "_02", "SELECT 2");
        WriteBytes(path + "_03", "SELECT 3");
        const std::string before = ReadBytes(path);
        {
            TFailingFileOperations failing(TFailingFileOperations::TCall::Lock, EAGAIN, c.lockedSideFile);
            std::unique_ptr<TScopedFileOperations> scope;
            // The failing seam is installed only when a lock should fail; otherwise the job uses
            // the real file operations.
            if (c.lockedSideFile != 0) scope = std::make_unique<TScopedFileOperations>(failing);
            Run(path);
        }
        std::vector<TLogEntry> expected{Entry(kInfo, "Creating dataset for Widget file " + path)};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(FLog.Entries(), expected);
        // None of these jobs reaches the stamp, so the widget file is unchanged byte for byte.
        EXPECT_EQ(ReadBytes(path), before) << "not stamped";
    }
}

// A query error still ends in the success entry and a stamp, while the old output is deleted
// rather than kept.
TEST_F(ExtractWidgetData, AFailedQueryDeletesTheOldFileAndStamps) {
    std::filesystem::create_directories(FDir.File("out"));
    WriteBytes(FOut, "old document");
    const std::string path = Widget(OutputOption(), Crm(), "SELECT nope FROM customer");
    Run(path);
    const auto entries = FLog.Entries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[entries.size() - 2],
              Entry(kError, "ERROR: no such column: nope\r" + Describe(0, "SQLite", FCrm->Connection().Database())));
    EXPECT_EQ(entries.back(), Entry(kSuccess, "Remote Iqo Widget " + path + " has been completed"));
    EXPECT_FALSE(FileExistsForTest(FOut));
    EXPECT_TRUE(Stamped(path));
}

// The tables of a SQLite file and the rows of its customer table, read with sqlite3 itself.
std::string SQLiteContent(const std::string& file) {
    return SQLiteValue(file, "SELECT (SELECT group_concat(name) FROM (SELECT name FROM sqlite_master ORDER BY name)) || '|' ||"
                             " (SELECT group_concat(id || '=' || ifnull(name, '')) FROM (SELECT * FROM customer ORDER BY id))");
}

// A widget's SQL that returns no rows fails as a query does, and the SQLite ODBC driver, which
// runs a statement before describing it, leaves the source as it was.
TEST_F(ExtractWidgetData, AnOdbcStatementWithoutRowsFailsAndLeavesTheSourceUnchanged) {
    const std::string database = FCrm->Connection().Database();
    // The ODBC connection string goes in Server and Database stays empty; the description shows
    // both exactly as given.
    const std::string server = "DRIVER={SQLite3};Database=" + database;
    const std::string before = SQLiteContent(database);
    ASSERT_EQ(before, "customer|1=Smith & Sons,2=");
    // Statements that delete, update, insert, drop and create must all fail with the same "doesn't
    // return rows" error. None of them may change the tables or rows.
    const char* const statements[] = {"DELETE FROM customer", "UPDATE customer SET name = 'x'",
                                      "INSERT INTO customer (id) VALUES (3)", "DROP TABLE customer",
                                      "CREATE TABLE made (x INTEGER)"};
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        const std::string path = Widget(OutputOption(), Section(0, "ODBC", "", server), sql);
        Run(path);
        const auto entries = FLog.Entries();
        ASSERT_GE(entries.size(), 2u);
        EXPECT_EQ(entries[entries.size() - 2],
                  Entry(kError, "ERROR: SQL statement doesn't return rows\r" + Describe(0, "ODBC", "", server)));
        EXPECT_FALSE(FileExistsForTest(FOut));
        EXPECT_EQ(SQLiteContent(database), before);
    }
    // A SELECT over the same ODBC section then succeeds, which shows the failures above came from
    // the statements and not from the connection.
    const std::string path = Widget(OutputOption(), Section(0, "ODBC", "", server), kCrmSql);
    Run(path);
    EXPECT_EQ(FLog.Entries().back(), Entry(kSuccess, "Remote Iqo Widget " + path + " has been completed"));
    EXPECT_TRUE(FileExistsForTest(FOut));
}

TEST_F(ExtractWidgetData, AnotherModeClearsTheOutputAndStamps) {
    // Mode 7 and mode -1 both count as another mode: the sections are listed, no data set is
    // accessed, the old output is deleted and the widget is stamped.
    for (const char* mode : {"7", "-1"}) {
        std::filesystem::create_directories(FDir.File("out"));
        WriteBytes(FOut, "old document");
        const std::string path = Widget(std::string("Widget_DataSource=") + mode + "\r\n" + OutputOption(), Crm());
        Run(path);
        EXPECT_EQ(FLog.Entries(), (std::vector{Entry(kInfo, "Creating dataset for Widget file " + path),
                                               Direct("Adding connection info Connect_info_0"),
                                               Entry(kSuccess, "Remote Iqo Widget " + path + " has been completed")}));
        EXPECT_FALSE(FileExistsForTest(FOut));
        EXPECT_TRUE(Stamped(path));
    }
}

TEST_F(ExtractWidgetData, AStampThatCannotBeWrittenLeavesTheWidgetDue) {
    const std::string path = Widget("Widget_DataSource=7\r\n" + OutputOption(), Crm());
    {
        // Every rename fails with EIO, so the stamp cannot replace the widget file. The job then
        // logs "Unable to write" as its last entry instead of the success entry.
        TFailingFileOperations failing(TFailingFileOperations::TCall::Rename, EIO);
        TScopedFileOperations scope(failing);
        Run(path);
    }
    EXPECT_EQ(FLog.Entries().back(), Entry(kError, "ERROR: Unable to write to " + path));
    EXPECT_FALSE(Stamped(path));
    // Without a stamp the widget is still due, so the next run with the real file operations
    // completes.
    Run(path);  // due again
    EXPECT_EQ(FLog.Entries().back(), Entry(kSuccess, "Remote Iqo Widget " + path + " has been completed"));
}

namespace {

// Another program that rewrites the file where it stands, adding a section [Other_n] each
// time, for the given seconds; returns how many sections it wrote.
int RewriteInPlaceRepeatedly(const std::string& path, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int n = 0;
    for (; std::chrono::steady_clock::now() < end; ++n) {
        const int fd = open(path.c_str(), O_RDWR);
        if (fd < 0) return -1;
        std::string content;
        char buf[4096];
        for (ssize_t got; (got = read(fd, buf, sizeof buf)) > 0;) content.append(buf, static_cast<size_t>(got));
        content += "[Other_" + std::to_string(n) + "]\r\nKey=" + std::to_string(n) + "\r\n";
        const bool written = pwrite(fd, content.data(), content.size(), 0) == static_cast<ssize_t>(content.size()) &&
                             ftruncate(fd, static_cast<off_t>(content.size())) == 0;
        close(fd);
        if (!written) return -1;
        usleep(2000);
    }
    return n;
}

}  // namespace

TEST_F(ExtractWidgetData, AnotherProgramRewritingTheWidgetFileLosesNothing) {
    // Widget_AutoRefresh=0 makes every job due, and mode 7 runs no query, so each job is short and
    // reaches the stamp.
    const std::string path = Widget("Widget_AutoRefresh=0\r\nWidget_DataSource=7\r\n" + OutputOption(), Crm());
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int n = RewriteInPlaceRepeatedly(path, 3);
        // The child reports its count through the pipe and leaves with _exit, so it skips the test
        // framework's exit handlers it inherited.
        _exit(write(pipeFds[1], &n, sizeof n) == sizeof n ? 0 : 1);
    }
    // The parent closes its write end so that only the child writes into the pipe.
    close(pipeFds[1]);
    int jobs = 0;
    int stamped = 0;
    // Runs jobs back to back until the child has exited; WNOHANG keeps waitpid from blocking.
    for (int status = 0; waitpid(child, &status, WNOHANG) == 0; ++jobs) {
        Run(path);
        // A stamp may give up while the other program keeps changing the file; it never
        // loses what that program wrote.
        if (FLog.Entries().back() == Entry(kSuccess, "Remote Iqo Widget " + path + " has been completed"))
            ++stamped;
        else
            EXPECT_EQ(FLog.Entries().back(), Entry(kError, "ERROR: Unable to write to " + path));
    }
    int sections = 0;
    // Reads the number of sections the child wrote, which bounds the search for lost ones below.
    ASSERT_EQ(read(pipeFds[0], &sections, sizeof sections), static_cast<ssize_t>(sizeof sections));
    close(pipeFds[0]);
    ASSERT_GT(sections, 0);
    EXPECT_GT(stamped, 0);
    const std::string bytes = ReadBytes(path);
    int lost = 0;
    // Each [Other_n] section must still be in the file with its own key, whichever stamps
    // succeeded in between.
    for (int n = 0; n < sections; ++n)
        if (bytes.find("[Other_" + std::to_string(n) + "]\r\nKey=" + std::to_string(n) + "\r\n") == std::string::npos)
            ++lost;
    EXPECT_EQ(lost, 0) << "of " << sections << " sections, with " << jobs << " jobs, " << stamped << " stamped";
    const TIniFile widget(path);
    EXPECT_EQ(widget.ReadString("Widget_Options", "Widget_RemoteXMLFile", ""), FOut);
    EXPECT_EQ(widget.ReadString("Connect_Info_0", "Provider", ""), "SQLite");
    EXPECT_TRUE(Stamped(path));
    // Only the widget file and "out" remain in the folder, so a stamp that gave up left no
    // temporary copy.
    EXPECT_EQ(FilesIn(FDir.Path()), 2u);  // the widget file and the output folder: no temporary file
}

TEST_F(ExtractWidgetData, AFailedReadingAtTheStampLeavesTheWidgetFile) {
    using TCall = TFailingFileOperations::TCall;
    const std::string path = Widget("Widget_DataSource=7\r\n" + OutputOption(), Crm());
    const std::string before = ReadBytes(path);
    // The job has read the widget file before it makes the output folder: only the readings
    // after that, the stamp's, fail.
    for (auto call : {TCall::Read, TCall::Open}) {
        // Arms itself on the first Mkdir, which the job reaches when it creates the output folder.
        // That is after its one reading of the widget file, so only later opens or reads fail.
        // Before arming, calls go to the plain TFileOperations.
        struct TFailingStampReading : TFailingFileOperations {
            using TFailingFileOperations::TFailingFileOperations;
            int Mkdir(const char* p, mode_t mode) override {
                Armed = true;
                return TFileOperations::Mkdir(p, mode);
            }
            int Open(const char* p, int flags, mode_t mode) override {
                return Armed ? TFailingFileOperations::Open(p, flags, mode) : TFileOperations::Open(p, flags, mode);
            }
            ssize_t Read(int fd, void* b, size_t n) override {
                return Armed ? TFailingFileOperations::Read(fd, b, n) : TFileOperations::Read(fd, b, n);
            }
            bool Armed = false;
        };
        // Removing "out" makes the job call Mkdir again in each case, which is what arms the
        // failure.
        std::filesystem::remove_all(FDir.File("out"));
        TFailingStampReading failing(call, EIO);
        {
            TScopedFileOperations scope(failing);
            Run(path);
        }
        // At least one armed call failed, so the failure really hit the stamp's reading.
        EXPECT_GT(failing.Failures(), 0);
        EXPECT_EQ(FLog.Entries().back(), Entry(kError, "ERROR: Unable to write to " + path));
        // The stamp gives up without touching the widget file.
        EXPECT_EQ(ReadBytes(path), before);
        EXPECT_EQ(FilesIn(FDir.Path()), 2u);  // the widget file and the output folder
    }
}

TEST_F(ExtractWidgetData, AFailedSaveLeavesNoPartialFile) {
    using TCall = TFailingFileOperations::TCall;
    // The rename of the finished document fails; then a write in the middle of the document.
    for (auto [call, nth] : {std::pair{TCall::Rename, 1}, {TCall::Write, 2}}) {
        std::filesystem::create_directories(FDir.File("out"));
        WriteBytes(FOut, "old document");
        const std::string path = Widget(OutputOption(), Crm(), kCrmSql);
        {
            TFailingFileOperations failing(call, ENOSPC, nth);
            TScopedFileOperations scope(failing);
            Run(path);
        }
        const auto entries = FLog.Entries();
        ASSERT_GE(entries.size(), 2u);
        const std::string& failure = entries[entries.size() - 2].Message;
        EXPECT_EQ(failure.rfind("ERROR: Cannot ", 0), 0u) << failure;
        // The error names the output path in quotes, followed by the system's text for ENOSPC.
        EXPECT_NE(failure.find("\"" + FOut + "\". No space left on device"), std::string::npos) << failure;
        // The old document is gone as well: a failed save leaves no output at all rather than the
        // previous one.
        EXPECT_FALSE(FileExistsForTest(FOut));
        EXPECT_EQ(FilesIn(FDir.File("out")), 0u);  // no temporary file either
    }
}

TEST_F(ExtractWidgetData, AnOutputPathThatIsNoRegularFileIsNeverReplaced) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* what;
        std::filesystem::file_type type;  // of the node, links not followed
    };
    // Makes a character device node at the path. The ASSERT inside the lambda ends only the
    // lambda, so a failed mknod shows up as a failure but does not stop the test.
    const auto device = [](const std::string& p) { ASSERT_EQ(mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); };
    const Case cases[] = {
        {"device", device, "a character device", std::filesystem::file_type::character},
        {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "a FIFO",
         std::filesystem::file_type::fifo},
        {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }, "a folder",
         std::filesystem::file_type::directory},
        {"link to a device",
         [&](const std::string& p) {
             // The link's target is a device, so the check must follow links to see what the path
             // names.
             device(p + ".node");
             std::filesystem::create_symlink(p + ".node", p);
         },
         "a character device", std::filesystem::file_type::symlink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(FDir.File("out"));
        std::filesystem::create_directories(FDir.File("out"));
        c.make(FOut);
        const std::string path = Widget(OutputOption(), Crm(), kCrmSql);
        Run(path);
        const auto entries = FLog.Entries();
        ASSERT_GE(entries.size(), 2u);
        EXPECT_EQ(entries[entries.size() - 2],
                  Entry(kError, "ERROR: Cannot create file \"" + FOut + "\". The path names " + c.what +
                                    ", not a regular file\r" + Describe(0, "SQLite", FCrm->Connection().Database())));
        EXPECT_EQ(entries.back(), Entry(kSuccess, "Remote Iqo Widget " + path + " has been completed"));
        // The node itself is unchanged. A symlink stays a symlink, and status following it still
        // finds the character device.
        EXPECT_EQ(std::filesystem::symlink_status(FOut).type(), c.type);
        EXPECT_EQ(std::filesystem::status(FOut).type(), c.type == std::filesystem::file_type::symlink
                                                            ? std::filesystem::file_type::character
                                                            : c.type);
        EXPECT_TRUE(Stamped(path));
    }
}

TEST_F(ExtractWidgetData, ALinkToARegularFileHasItsTargetReplaced) {
    std::filesystem::create_directories(FDir.File("out"));
    WriteBytes(FDir.File("out/real.xml"), "old document");
    // A relative link; the save must write the document into real.xml and keep FOut as a link.
    std::filesystem::create_symlink("real.xml", FOut);
    const std::string path = Widget(OutputOption(), Crm(), kCrmSql);
    Run(path);
    EXPECT_EQ(FLog.Entries().back(), Entry(kSuccess, "Remote Iqo Widget " + path + " has been completed"));
    EXPECT_TRUE(std::filesystem::is_symlink(FOut));
    EXPECT_NE(ReadBytes(FDir.File("out/real.xml")).find("Smith &#x26; Sons"), std::string::npos);
    // Only real.xml and the link remain, so no temporary file is left.
    EXPECT_EQ(FilesIn(FDir.File("out")), 2u);
}

TEST_F(ExtractWidgetData, AnOutputNameOfTheFullNameLimitIsWritten) {
    // 251 characters plus ".xml" make a 255-character file name, the usual longest name a Linux
    // file system accepts.
    FOut = FDir.File("out/" + std::string(251, 'n') + ".xml");
    ASSERT_EQ(ExtractFileName(FOut).size(), 255u);
    const std::string path = Widget(OutputOption(), Crm(), kCrmSql);
    Run(path);
    EXPECT_EQ(FLog.Entries().back(), Entry(kSuccess, "Remote Iqo Widget " + path + " has been completed"));
    EXPECT_NE(ReadBytes(FOut).find("Smith &#x26; Sons"), std::string::npos);
    // The save succeeded and left no temporary file, even though any longer temporary name would
    // exceed the limit.
    EXPECT_EQ(FilesIn(FDir.File("out")), 1u);
}

TEST_F(ExtractWidgetData, TheNextSaveRemovesTheTemporaryFileOfAKilledOne) {
    // Runs once with a short name and once with a 255-character name, so temporary names at the
    // length limit are cleaned up too.
    for (const std::string& name : {std::string("widget.xml"), std::string(255, 'w')}) {
        SCOPED_TRACE(name.size());
        std::filesystem::remove_all(FDir.File("out"));
        std::filesystem::create_directories(FDir.File("out"));
        FOut = FDir.File("out/" + name);
        // A save that is killed while it writes: it held its temporary file under a lock.
        const std::string killed = TemporarySiblingName(FOut);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t saver = fork();
        ASSERT_GE(saver, 0);
        if (saver == 0) {
            const int fd = open(killed.c_str(), O_RDWR | O_CREAT, 0600);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            // Takes an open-file-description write lock and writes a partial document. The result
            // is reported through the pipe whether or not these steps worked.
            const bool ok = fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0 && write(fd, "<xml partial", 12) == 12;
            if (write(ready[1], &ok, 1) != 1) _exit(1);
            // The child waits here until SIGKILL; the kernel then drops its lock, which makes the
            // file look abandoned.
            pause();
            _exit(0);
        }
        bool ok = false;
        ASSERT_EQ(read(ready[0], &ok, 1), 1);
        ASSERT_TRUE(ok);
        kill(saver, SIGKILL);
        waitpid(saver, nullptr, 0);
        close(ready[0]);
        close(ready[1]);
        // A save of the same path that is still running, and files of other patterns, stay.
        const std::string running = TemporarySiblingName(FOut);
        // This process holds an open-file-description lock on a second temporary file, which
        // stands for a save still running. The job must leave that file in place.
        const int held = open(running.c_str(), O_RDWR | O_CREAT, 0600);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);
        // Names one character shorter or with an extra "_", and a tmp name for another output, do
        // not match this output's temporary pattern, so they must survive.
        const std::string cut = killed.substr(0, killed.size() - 1);
        const std::string others[] = {cut, cut + "_", FDir.File("out/other.xml.tmpabcdefgh")};
        for (const auto& other : others) WriteBytes(other, "keep");
        const std::string path = Widget(OutputOption(), Crm(), kCrmSql);
        Run(path);
        // The lock is held until after the run and released by closing the descriptor.
        close(held);
        EXPECT_EQ(FLog.Entries().back(), Entry(kSuccess, "Remote Iqo Widget " + path + " has been completed"));
        // Only the unlocked temporary file of the killed save is removed.
        EXPECT_FALSE(std::filesystem::exists(killed));
        EXPECT_TRUE(std::filesystem::exists(running));
        for (const auto& other : others) EXPECT_TRUE(std::filesystem::exists(other)) << other;
        EXPECT_TRUE(FileExistsForTest(FOut));
    }
}

TEST_F(ExtractWidgetData, TheRefreshInterval) {
    // Starts each run just after a whole second, so that the second the stamp drops and the
    // time the job takes stay below one second together.
    auto atWholeSecond = [] {
        while (DecodeDateTime(Now()).Millisecond > 300) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        TDateTimeParts p = DecodeDateTime(Now());
        p.Millisecond = 0;
        TDateTime now;
        TryEncodeDateTime(p, now);
        return now;
    };
    // TDateTime counts in days, so a minute is 1/1440 and a second 1/86400.
    const TDateTime minute = 1.0 / 1440, second = 1.0 / 86400;
    struct Case {
        const char* name;
        std::string interval;  // empty: the key is absent
        double ago;            // in days; NAN: the stamp is absent
        bool due;
    };
    // With interval 60, 54:59 ago is not due and 55:00 is, so a widget is due from five minutes
    // before its interval ends. Interval 5 is then due at once, and "0x3C" is read as 60. A stamp
    // in the future, an absent stamp and an empty one are all due.
    const Case cases[] = {
        {"54:59 of 60", "60", 54 * minute + 59 * second, false},
        {"55:00 of 60", "60", 55 * minute, true},
        {"hex 0x3C", "0x3C", 54 * minute, false},
        {"absent interval", "", 54 * minute, false},
        {"interval 5", "5", 0, true},
        {"interval 0", "0", 0, true},
        {"interval -1", "-1", 0, true},
        {"two hours ahead", "60", -120 * minute, true},
        {"absent stamp", "60", NAN, true},
        {"empty stamp", "60", INFINITY, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string options = "Widget_DataSource=7\r\n" + OutputOption();
        if (!c.interval.empty()) options += "Widget_AutoRefresh=" + c.interval + "\r\n";
        const TDateTime now = atWholeSecond();
        // INFINITY marks an empty stamp value and NAN an absent key; any other ago writes a stamp
        // that far before now.
        if (std::isinf(c.ago)) options += "Widget_LastRemoteXML=\r\n";
        else if (!std::isnan(c.ago)) options += "Widget_LastRemoteXML=" + DateTimeToStr(now - c.ago, RegionalSettings()) + "\r\n";
        const std::string path = Widget(options, Crm());
        Run(path);
        const TLogEntry last = FLog.Entries().back();
        if (c.due) {
            EXPECT_EQ(last.Type, kSuccess) << last.Message;
        } else {
            // The "not due" entry shows the stamp in ISO form with the regional time separator, as
            // it was written.
            EXPECT_EQ(last, Entry(kInfo, "Not within Refresh and Widget_LastRemoteXML " +
                                             FormatIsoDateTime(now - c.ago, RegionalSettings().TimeSeparator)));
        }
    }
}

TEST_F(ExtractWidgetData, ListPositionsCloseUpOverAbsentSections) {
    struct Case {
        std::vector<int> present;
        // Positions in the connection list close up over missing section numbers. Mode 0 takes the
        // first present section and mode 1 the second; -1 means the run fails for lack of one.
        int mode0, mode1;  // the section used, -1 for the general failure
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, 0, 1}, {{0, 1}, 0, 1}, {{0, 2}, 0, 2}, {{1, 2, 3}, 1, 2}, {{1}, 1, -1}, {{3}, 3, -1}, {{}, -1, -1},
    };
    for (const auto& c : cases) {
        std::string sections;
        for (int n : c.present) sections += Section(n, "SQLite", "db" + std::to_string(n) + ".db");
        // Connect_Info_9 and a name with a trailing space are never counted: the empty case still
        // fails in both modes, and the others pick the same sections as without them.
        sections += "[Connect_Info_9]\r\nProvider=ignored\r\n[Connect_Info_0 ]\r\n";
        for (int mode : {0, 1}) {
            const int expected = mode == 0 ? c.mode0 : c.mode1;
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", sections " << testing::PrintToString(c.present));
            // A blank output path stops the job before any database is opened, so the database
            // names need not exist.
            const std::string path = Widget("Widget_DataSource=" + std::to_string(mode) + "\r\nWidget_RemoteXMLFile= \r\n",
                                            sections);
            Run(path);
            const std::string last = FLog.Entries().back().Message;
            if (expected < 0)
                EXPECT_EQ(last.rfind("ERROR: Creating remote data set ", 0), 0u) << last;
            else
                EXPECT_EQ(last, "Remote Dataset is blank \r" +
                                    Describe(mode, "SQLite", "db" + std::to_string(expected) + ".db"));
        }
    }
}

TEST_F(ExtractWidgetData, ProviderRulesForFirebirdAndOdbc) {
    struct Case {
        std::string provider, server;
        std::string shownProvider, shownServer;
    };
    const Case cases[] = {
        {"firebird", "db1", "Interbase", "db1"},
        {"FireBird", "", "Interbase", ""},
        {"odbc", "  ", "odbc", "crm.db"},
        {"ODBC", "dsn", "ODBC", "dsn"},
        {"SQLite", "", "SQLite", ""},
    };
    for (const auto& c : cases) {
        const std::string path = Widget("Widget_RemoteXMLFile=\r\n", Section(0, c.provider, "crm.db", c.server));
        Run(path);
        EXPECT_EQ(FLog.Entries().back().Message, "Remote Dataset is blank \r" + Describe(0, c.shownProvider, "crm.db", c.shownServer))
            << c.provider;
    }
}

TEST_F(ExtractWidgetData, ASourceOnTheFirebirdServer) {
    TFirebirdSourceDatabase crm({"create table customer (id integer not null primary key, name varchar(40))",
                                 "insert into customer values (1, 'Smith & Sons')"});
    const TDbConnection& fb = crm.Connection();
    const std::string path =
        Widget("Widget_DataSource=1\r\n" + OutputOption(),
               Accounts(0) + "[Connect_Info_2]\r\nProvider=Firebird\r\nServer=" + fb.Server() + "\r\nDatabase=" +
                   fb.Database() + "\r\nUserName=" + fb.Username() + "\r\nPWD=" + Utf8ToAnsi(ScrambleText(fb.Password())) + "\r\n",
               "SELECT id, name FROM customer");
    Run(path);
    EXPECT_EQ(FLog.Entries().back(), Entry(kSuccess, "Remote Iqo Widget " + path + " has been completed"));
    // Firebird reports unquoted identifiers in upper case, so the attributes are ID and NAME.
    EXPECT_NE(ReadBytes(FOut).find("<z:row ID='1' NAME='Smith &#x26; Sons' />"), std::string::npos) << ReadBytes(FOut);
}

TEST_F(ExtractWidgetData, ASourceOnThePostgreSQLCluster) {
    auto env = [](const char* name) { return std::string(std::getenv(name) ? std::getenv(name) : ""); };
    // Fails at once when the environment has no server port, rather than running against nothing.
    ASSERT_FALSE(env("IQO_PG_PORT").empty()) << "start scripts/test-servers";
    // The table name includes the process id, so concurrent test runs on one cluster do not
    // collide.
    const std::string table = "widget_source_" + std::to_string(getpid());
    const std::string psql = "PGPASSWORD='" + env("IQO_PG_PASSWORD") + "' psql -q -X -v ON_ERROR_STOP=1 -h " +
                             env("IQO_PG_HOST") + " -p " + env("IQO_PG_PORT") + " -U " + env("IQO_PG_USER") + " -d " +
                             env("IQO_PG_DATABASE") + " -c ";
    ASSERT_EQ(std::system((psql + "\"CREATE TABLE " + table + " (id serial PRIMARY KEY, name varchar(40) NOT NULL); " +
                           "INSERT INTO " + table + " (name) VALUES ('Smith & Sons')\" >/dev/null").c_str()),
              0);
    const std::string path =
        Widget(OutputOption(),
               "[Connect_Info_0]\r\nProvider=PostgreSQL\r\nServer=" + env("IQO_PG_HOST") + "\r\nPortNo=" +
                   env("IQO_PG_PORT") + "\r\nDatabase=" + env("IQO_PG_DATABASE") + "\r\nUserName=" + env("IQO_PG_USER") +
                   "\r\nPWD=" + Utf8ToAnsi(ScrambleText(env("IQO_PG_PASSWORD"))) + "\r\n",
               "SELECT id, name FROM " + table);
    Run(path);
    // The table is dropped before the checks; EXPECT failures do not return early, so the drop
    // always runs after Run.
    std::system((psql + "\"DROP TABLE " + table + "\" >/dev/null").c_str());
    EXPECT_EQ(FLog.Entries().back(), Entry(kSuccess, "Remote Iqo Widget " + path + " has been completed"));
    const std::string xml = ReadBytes(FOut);
    EXPECT_NE(xml.find("<z:row id='1' name='Smith &#x26; Sons' />"), std::string::npos) << xml;
    // The document names the source table in rs:basetable, taken from the PostgreSQL result.
    EXPECT_NE(xml.find("rs:basetable='" + table + "'"), std::string::npos);
}

namespace {

// The combined-mode description lists Connect_Info_2 first as "Connection 2", then Connect_Info_3
// as "Connection 3", with a blank line between.
std::string CombinedDescription(const std::string& second, const std::string& secondDb, const std::string& first,
                                const std::string& firstDb) {
    return "Connection 2\rProvider: " + second + "\rServer: \rDatabase: " + secondDb + "\rUsername: u\r\r" +
           "Connection 3\rProvider: " + first + "\rServer: \rDatabase: " + firstDb + "\rUsername: u";
}

}  // namespace

TEST_F(ExtractWidgetData, CombinedModeFailuresTellHowFarTheRunCame) {
    const std::string accounts = FAccounts->Connection().Database(), crm = FCrm->Connection().Database();
    // In combined mode the CRM SQL in _01 runs on Connect_Info_3, the accounting SQL in _02 on
    // Connect_Info_2, and _03 joins their results.
    const std::string described = CombinedDescription("SQLite", accounts, "SQLite", crm);
    struct Case {
        const char* name;
        std::string crmSql, accountsSql, combinedSql;
        std::string secondProvider;
        std::string entry;
    };
    // The error context grows with each step reached, most recent first: "Opening First", then
    // "Opening Second", then "Opening combined". A provider that cannot connect fails before any
    // step, and a missing _03 gives "No SQL statement provided".
    const Case cases[] = {
        {"first query", "SELECT nope FROM customer", "SELECT * FROM ledger", "SELECT * FROM IQOSQL", "SQLite",
         "ERROR: no such column: nope\rOpening First \r" + described},
        {"second query", "SELECT * FROM customer", "SELECT nope FROM ledger", "SELECT * FROM IQOSQL", "SQLite",
         "ERROR: no such column: nope\rOpening Second \rOpening First \r" + described},
        {"no third text", "SELECT * FROM customer", "SELECT * FROM ledger", "", "SQLite",
         "ERROR: No SQL statement provided\rOpening combined \rOpening Second \rOpening First \r" + described},
        {"unknown table", "SELECT * FROM customer", "SELECT * FROM ledger", "SELECT * FROM OTHER", "SQLite",
         "ERROR: no such table: OTHER\rOpening combined \rOpening Second \rOpening First \r" + described},
        {"connection", "SELECT * FROM customer", "SELECT * FROM ledger", "SELECT * FROM IQOSQL", "Nope",
         "ERROR: Nope is not a valid provider name\r" + CombinedDescription("Nope", accounts, "SQLite", crm)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(FDir.File("out"));
        WriteBytes(FOut, "old document");
        const std::string path = Widget("Widget_DataSource=2\r\n" + OutputOption(),
                                        Accounts(0) + Accounts(1) + Section(2, c.secondProvider, accounts) + Crm(3),
                                        c.crmSql);
        WriteBytes(path + "_02", c.accountsSql);
        if (c.combinedSql.empty())
            std::filesystem::remove(path + "_03");
        else
            WriteBytes(path + "_03", c.combinedSql);
        Run(path);
        const auto entries = FLog.Entries();
        ASSERT_GE(entries.size(), 3u);
        EXPECT_EQ(entries[entries.size() - 3], Direct("Accessing Combined Data set"));
        EXPECT_EQ(entries[entries.size() - 2], Entry(kError, c.entry));
        EXPECT_EQ(entries.back(), Entry(kSuccess, "Remote Iqo Widget " + path + " has been completed"));
        // Every combined failure deletes the old document and still stamps the widget.
        EXPECT_FALSE(FileExistsForTest(FOut));
        EXPECT_TRUE(Stamped(path));
    }
}

TEST_F(ExtractWidgetData, CombinedModeWithThreeSectionsIsAGeneralFailure) {
    WriteBytes(FDir.File("out.xml"), "old");
    const std::string path = Widget("Widget_DataSource=2\r\nWidget_RemoteXMLFile=" + FDir.File("out.xml") + "\r\n",
                                    Section(1, "x", "one.db") + Section(2, "y", "two.db") + Section(3, "firebird", "crm.fdb"));
    Run(path);
    const std::string last = FLog.Entries().back().Message;
    EXPECT_EQ(last.rfind("ERROR: Creating remote data set ", 0), 0u) << last;
    const std::string tail = "\r\rConnection 2\rProvider: InterBase\rServer: \rDatabase: crm.fdb\rUsername: u";
    EXPECT_EQ(last.substr(last.size() - tail.size()), tail);
    // This general failure keeps the old output and leaves the widget unstamped.
    EXPECT_EQ(ReadBytes(FDir.File("out.xml")), "old");
    EXPECT_FALSE(Stamped(path));
}

TEST_F(ExtractWidgetData, CombinedModeNamesFirebirdTwoWays) {
    const std::string path = Widget("Widget_DataSource=2\r\nWidget_RemoteXMLFile=\r\n",
                                    Crm(0) + Crm(1) + Section(2, "FIREBIRD", "acc.fdb") + Section(3, "firebird", "crm.fdb"));
    Run(path);
    // The second connection is written as InterBase with a capital B and the first as Interbase,
    // whatever case the file uses.
    EXPECT_EQ(FLog.Entries().back().Message,
              "Remote Dataset is blank \r" + CombinedDescription("InterBase", "acc.fdb", "Interbase", "crm.fdb"));
}

TEST_F(ExtractWidgetData, CombinedModeJoinsTheFirebirdCrmWithTheAccountingSide) {
    TFirebirdSourceDatabase crm({"create table customer (id integer not null primary key, name varchar(40), accno varchar(10))",
                                 "insert into customer values (1, 'Smith & Sons', 'A100')",
                                 "insert into customer values (2, 'M\u00FCller', 'B200')",
                                 "insert into customer values (3, 'Nobody', null)"});
    FAccounts = std::make_unique<TSQLiteSourceDatabase>(std::vector<std::string>{
        "CREATE TABLE ledger (acc VARCHAR(10), docdate DATETIME, amount NUMERIC(15,2))",
        "INSERT INTO ledger VALUES ('A100', '2024-01-05 00:00:00', 12.5)",
        "INSERT INTO ledger VALUES ('A100', '2024-02-10 10:30:00', 100)",
        "INSERT INTO ledger VALUES ('B200', '2024-03-01 08:00:00', -0.25)"});
    const TDbConnection& fb = crm.Connection();
    // The first result is read from the Firebird CRM and the second from the SQLite ledger. The
    // combined query sees them as the tables IQOSQL and PASTELSQL.
    const std::string path = Widget(
        "Widget_DataSource=2\r\n" + OutputOption(),
        Crm(0) + Crm(1) + Accounts(2) + "[Connect_Info_3]\r\nProvider=Firebird\r\nServer=" + fb.Server() +
            "\r\nDatabase=" + fb.Database() + "\r\nUserName=" + fb.Username() + "\r\nPWD=" +
            Utf8ToAnsi(ScrambleText(fb.Password())) + "\r\n",
        "SELECT ID, NAME, ACCNO FROM CUSTOMER");
    WriteBytes(path + "_02", "SELECT acc, docdate, amount FROM ledger");
    // The date literal '2024-1-5' is not zero-padded. Customer 3 has no account number and drops
    // out of the join.
    WriteBytes(path + "_03",
               "SELECT i.NAME AS Customer, i.ACCNO, count(*) AS Documents, sum(p.amount) AS Total\r\n"
               "FROM IQOSQL i JOIN PASTELSQL p ON p.acc = i.ACCNO\r\n"
               "WHERE p.docdate >= '2024-1-5'\r\nGROUP BY i.NAME, i.ACCNO ORDER BY i.NAME");
    Run(path);
    const auto entries = FLog.Entries();
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[entries.size() - 3], Direct("Accessing Combined Data set"));
    // In combined mode the saving entry carries no connection description.
    EXPECT_EQ(entries[entries.size() - 2], Entry(kInfo, "Saving XML Data " + FOut));
    EXPECT_EQ(entries.back(), Entry(kSuccess, "Remote Iqo Widget " + path + " has been completed"));
    // The whole document must equal the stored fixture byte for byte.
    EXPECT_EQ(ReadBytes(FOut), ReadBytes(std::string(IQO_FIXTURES "/fixtures/combined.xml")));
}

// Written on Linux, a widget file and its side file are UTF-8 without a mark; read as
// Windows-1252, WHERE name = 'Müller' used to match nothing and the output path was wrong.
TEST_F(ExtractWidgetData, FilesWithoutAMarkAreReadAsUtf8WhenTheyAre) {
    FCrm = std::make_unique<TSQLiteSourceDatabase>(std::vector<std::string>{
        "CREATE TABLE customer (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(40))",
        "INSERT INTO customer VALUES (1, 'M\u00FCller'), (2, 'Muller')"});
    struct TCase {
        const char* Name;
        std::string WidgetBytes, SqlBytes;
    };
    const std::string out = FDir.File("M\u00FCller.xml");
    // As text: the scrambled password is characters, stored in the file's own encoding.
    const std::string options = "[Widget_Options]\r\nWidget_RemoteXML=1\r\nWidget_RemoteXMLFile=" + out +
                                "\r\n[Connect_Info_0]\r\nProvider=SQLite\r\nDatabase=" + FCrm->Connection().Database() +
                                "\r\nUserName=u\r\nPWD=" + ScrambleText("secret") + "\r\n";
    const std::string sql = "SELECT id FROM customer WHERE name = 'M\u00FCller'";
    // The cases cover UTF-8 without and with a byte order mark, Windows-1252, and UTF-16
    // big-endian with a mark. The side file uses the same encoding as the widget file in each
    // case.
    const TCase cases[] = {
        {"UTF-8 without mark", options, sql},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + options, "\xEF\xBB\xBF" + sql},
        {"Windows-1252", Utf8ToAnsi(options), Utf8ToAnsi(sql)},
        {"UTF-16 BE", "\xFE\xFF" + EncodeText(options, TTextEncoding::Utf16Be), "\xFE\xFF" + EncodeText(sql, TTextEncoding::Utf16Be)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove(out);
        const std::string path = FDir.File("widget.ini");
        WriteBytes(path, c.WidgetBytes);
        WriteBytes(path + "_01", c.SqlBytes);
        Run(path);
        EXPECT_EQ(FLog.Entries().back(), Entry(kSuccess, "Remote Iqo Widget " + path + " has been completed"));
        ASSERT_TRUE(FileExistsForTest(out));
        // Only the row whose name is exactly 'Müller' matches, so the SQL text kept the ü.
        EXPECT_NE(ReadBytes(out).find("<z:row id='1' />"), std::string::npos);
        EXPECT_EQ(ReadBytes(out).find("<z:row id='2' />"), std::string::npos);
        // The document must be accepted by every parser XmlParsersRejecting tries; an empty result
        // names none that rejects it.
        EXPECT_EQ(XmlParsersRejecting(out), "");
    }
}

// The combined query runs only the PRAGMAs that read the schema of its own tables: one that
// would change the engine for the whole process (and so every later widget), the connection,
// or the schema is refused with a text that names it, and the widget's failure entry shows it.
TEST_F(ExtractWidgetData, CombinedModeRefusesPragmasThatChangeTheEngine) {
    const std::string accounts = FAccounts->Connection().Database(), crm = FCrm->Connection().Database();
    const std::string context = "\rOpening combined \rOpening Second \rOpening First \r" +
                                CombinedDescription("SQLite", accounts, "SQLite", crm);
    const auto refused = [&](const std::string& pragma) {
        return "ERROR: not authorized: the combined query may only read the schema of its own tables; PRAGMA " + pragma +
               " is refused" + context;
    };
    struct Case {
        std::string sql;
        std::string error;  // empty: the widget is saved
    };
    const Case cases[] = {
        {"PRAGMA hard_heap_limit = 1000000", refused("hard_heap_limit")},
        {"PRAGMA soft_heap_limit = 1000000", refused("soft_heap_limit")},
        {"PRAGMA threads = 4", refused("threads")},
        {"PRAGMA temp_store_directory = '/tmp'", refused("temp_store_directory")},
        {"PRAGMA journal_mode = WAL", refused("journal_mode")},
        {"PRAGMA writable_schema = ON", refused("writable_schema")},
        {"PRAGMA no_such_setting = 1", refused("no_such_setting")},
        {"PRAGMA Hard_Heap_Limit", refused("Hard_Heap_Limit")},
        {"PRAGMA soft_heap_limit = 1; SELECT * FROM IQOSQL", refused("soft_heap_limit")},
        {"SELECT * FROM pragma_hard_heap_limit", refused("hard_heap_limit")},
        {"PRAGMA table_info(PASTELSQL)", ""},
        {"PRAGMA table_xinfo(IQOSQL)", ""},
        {"PRAGMA index_list(IQOSQL)", ""},
        {"PRAGMA collation_list", ""},
        {"PRAGMA function_list", ""},
        {"SELECT name, type FROM pragma_table_info('IQOSQL')", ""},
    };
    const sqlite3_int64 hardLimit = sqlite3_hard_heap_limit64(-1), softLimit = sqlite3_soft_heap_limit64(-1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        std::filesystem::create_directories(FDir.File("out"));
        const std::string path = Widget("Widget_DataSource=2\r\n" + OutputOption(), Accounts(0) + Accounts(1) + Accounts(2) + Crm(3),
                                        "SELECT * FROM customer");
        WriteBytes(path + "_02", "SELECT * FROM ledger");
        // Only the combined text varies; the CRM and ledger queries are the same in every case.
        WriteBytes(path + "_03", c.sql);
        Run(path);
        const auto entries = FLog.Entries();
        ASSERT_GE(entries.size(), 2u);
        if (c.error.empty()) {
            EXPECT_EQ(entries[entries.size() - 2], Entry(kInfo, "Saving XML Data " + FOut));
            EXPECT_TRUE(FileExistsForTest(FOut));
        } else {
            EXPECT_EQ(entries[entries.size() - 2], Entry(kError, c.error));
            EXPECT_FALSE(FileExistsForTest(FOut));
        }
        EXPECT_EQ(entries.back(), Entry(kSuccess, "Remote Iqo Widget " + path + " has been completed"));
    }
    EXPECT_EQ(sqlite3_hard_heap_limit64(-1), hardLimit);
    EXPECT_EQ(sqlite3_soft_heap_limit64(-1), softLimit);
}
