/*
 * Runs the control program IQO_CTL_PROGRAM through popen and checks its exit status and standard
 * output lines for the extract command, with SQLite source databases behind the widgets. It also
 * tests JsonEscape directly. SQLiteWidget writes a widget settings file and a query file named
 * after it plus "_01". The extract test rewrites both between runs to change the query and the
 * options.
 */
#include <sys/wait.h>

#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "SourceDatabases.h"
#include "platform/TextUtils.h"
#include "tools/ConsoleLogTarget.h"

using namespace iqo;

namespace {

struct TRun {
    // Stays -1 when popen fails or when the child ends other than by a normal exit.
    int Status = -1;
    std::vector<std::string> Lines;
};

TRun Ctl(const std::string& arguments) {
    TRun run;
    // The command runs through the shell, and standard error goes to /dev/null so that Lines holds
    // standard output only.
    const std::string command = std::string(IQO_CTL_PROGRAM " ") + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    // pclose waits for the child and returns its wait status, which is decoded on the next line.
    const int status = pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(out);
    // getline drops each '\n', so a trailing newline does not add an empty last line.
    for (std::string line; std::getline(lines, line);) run.Lines.push_back(line);
    return run;
}

// A mode-0 widget w.ini in the folder over the SQLite database, saving w.xml there.
std::string SQLiteWidget(const TTempFolder& dir, TSQLiteSourceDatabase& database, const std::string& sql) {
    const std::string widget = dir.File("w.ini");
    WriteBytes(widget, "[Widget_Options]\r\nWidget_RemoteXMLFile=" + dir.File("w.xml") +
                           "\r\n[Connect_Info_0]\r\nProvider=SQLite\r\nDatabase=" + database.Connection().Database() + "\r\n");
    WriteBytes(widget + "_01", sql);
    return widget;
}

}  // namespace

TEST(JsonEscape, Cases) {
    struct Case {
        std::string text, escaped;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a\"b\\c", "a\\\"b\\\\c"},
        {"line\rnext\nlast\tend", "line\\rnext\\nlast\\tend"},
        {std::string("\x01\x1f", 2), "\\u0001\\u001f"},
        {"M\u00FCller \u20AC", "M\u00FCller \u20AC"},
        {"bad\xFF", "bad\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonEscape(c.text), c.escaped) << c.text;
}

TEST(IqoRiveDurCtl, ExtractWritesTheJobsEntriesAsJson) {
    TTempFolder dir;
    TSQLiteSourceDatabase crm({"CREATE TABLE t (id INTEGER)", "INSERT INTO t VALUES (1)"});
    const std::string widget = SQLiteWidget(dir, crm, "SELECT id FROM t");
    const std::string described =
        "\\rConnection type 0 \\rProvider: SQLite\\rServer: \\rDatabase: " + crm.Connection().Database() + "\\rUserName: ";
    const TRun ok = Ctl("extract --json " + widget);
    EXPECT_EQ(ok.Status, 0);
    // Each entry becomes one JSON object with type, category, id and message. The connection
    // description is appended to the saving message, with its CRs written as \r.
    EXPECT_EQ(ok.Lines, (std::vector<std::string>{
                            R"({"type":4,"category":0,"id":1,"message":"Creating dataset for Widget file )" + widget + "\"}",
                            R"({"type":4,"category":2,"id":0,"message":"Adding connection info Connect_info_0"})",
                            R"({"type":4,"category":2,"id":0,"message":"Accessing Iqo CRM Data set"})",
                            R"({"type":4,"category":0,"id":1,"message":"Saving XML Data )" + dir.File("w.xml") + described + "\"}",
                            R"({"type":0,"category":0,"id":1,"message":"Remote Iqo Widget )" + widget + " has been completed\"}",
                        }));
    EXPECT_TRUE(FileExistsForTest(dir.File("w.xml")));

    // The same widget with a query that fails, the option after the file.
    WriteBytes(widget + "_01", "SELECT nope FROM t");
    // Widget_AutoRefresh=0 is inserted right after the section header of the existing file.
    WriteBytes(widget, ReplaceAll(ReadBytes(widget), "[Widget_Options]\r\n", "[Widget_Options]\r\nWidget_AutoRefresh=0\r\n"));
    const TRun failed = Ctl("extract " + widget + " --json");
    EXPECT_EQ(failed.Status, 0);
    // A failing query still exits with 0. Its error entry takes index 3, where the saving entry
    // stood, so both runs give five lines.
    ASSERT_EQ(failed.Lines.size(), 5u);
    EXPECT_EQ(failed.Lines[3], R"({"type":1,"category":0,"id":1,"message":"ERROR: no such column: nope)" + described + "\"}");
    EXPECT_EQ(failed.Lines[4], R"({"type":0,"category":0,"id":1,"message":"Remote Iqo Widget )" + widget + " has been completed\"}");

    // Plain form: CR shown as " | ".
    const TRun plain = Ctl("extract " + widget);
    ASSERT_EQ(plain.Lines.size(), 5u);
    // rfind with start 0 equals 0 only when the line begins with the text, so this is a
    // starts-with test.
    EXPECT_EQ(plain.Lines[3].rfind("error 0 1: ERROR: no such column: nope | Connection type 0  | Provider: SQLite", 0), 0u)
        << plain.Lines[3];
}

TEST(IqoRiveDurCtl, UsageErrorsExitWithTwo) {
    for (const char* arguments : {"", "bogus x", "extract", "extract a b", "extract --nope a", "cycle /etc/passwd",
                                  "extract --timeout", "extract --timeout x a", "extract --timeout -1 a",
                                  "cycle --timeout 5 /tmp"})
        EXPECT_EQ(Ctl(arguments).Status, 2) << arguments;
    const TRun missing = Ctl("extract /nonexistent/w.ini");
    // A missing widget file is not a usage error: it exits with 0 and writes one information
    // entry.
    EXPECT_EQ(missing.Status, 0);
    EXPECT_EQ(missing.Lines, std::vector<std::string>{"information 0 1: Iqo Widget file /nonexistent/w.ini does not exist"});
}

// extract --timeout S: the job's query is cancelled after S seconds (an endless query of the
// SQLite source here), with the failure entry that says so; 0 sets no limit.
TEST(IqoRiveDurCtl, ExtractTakesTheTimeLimitOfItsQueries) {
    TTempFolder dir;
    TSQLiteSourceDatabase crm({"CREATE TABLE t (id INTEGER)", "INSERT INTO t VALUES (1)"});
    const std::string widget =
        SQLiteWidget(dir, crm, "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r");
    const TRun run = Ctl("extract --timeout 1 " + widget);
    EXPECT_EQ(run.Status, 0);
    ASSERT_EQ(run.Lines.size(), 5u);
    EXPECT_EQ(run.Lines[3].rfind("error 0 1: ERROR: The query was cancelled after the time limit of 1 second | Connection type 0 ", 0), 0u)
        << run.Lines[3];
    // When the query is cancelled, no XML file is written.
    EXPECT_FALSE(FileExistsForTest(dir.File("w.xml")));
}
