// The log, the INI reader and the rowset writer share one UTF-8 reading: the same bad bytes
// come out as the same text in each.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>

#include "RowsetTestSupport.h"
#include "TestSupport.h"
#include "platform/EventLog.h"
#include "platform/FileUtils.h"
#include "platform/IniFile.h"
#include "tools/ConsoleLogTarget.h"

using namespace iqo;

namespace {

// Each expected text is built from R, one per rejected subpart: the overlong two-byte slash, for
// example, expects R + R.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// Name labels the trace, Bytes is the input given to every reader and Text is the exact output
// each reader must produce.
struct TCase {
    const char* Name;
    std::string Bytes;
    std::string Text;
};

// One U+FFFD for each maximal ill-formed subpart.
const TCase kCases[] = {
    {"well-formed", "M\xC3\xBCller \xE2\x82\xAC", "M\xC3\xBCller \xE2\x82\xAC"},
    {"lone continuation bytes", "a\x80\x80z", "a" + R + R + "z"},
    {"truncated three-byte sequence", "a\xE2\x82z", "a" + R + "z"},
    {"truncated at the end", "ab\xF0\x9F\x98", "ab" + R},
    {"overlong slash", "\xC0\xAF", R + R},
    {"overlong three-byte form", "\xE0\x80\xAF", R + R + R},
    {"encoded surrogate", "x\xED\xA0\x80y", "x" + R + R + R + "y"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
    {"invalid lead bytes", "\xFE\xFF", R + R},
    {"Windows-1252 text", "caf\xE9 na\xEFve", "caf" + R + " na" + R + "ve"},
    {"long ASCII run before the fault", std::string(40, 'q') + "\xC3", std::string(40, 'q') + R},
};

std::string LogLine(const std::string& message) {
    TTempFolder dir;
    const std::string file = dir.File("log");
    {
        // The handle closes at the end of this inner block, before the file is read back. The
        // journal path names a socket that nothing in the fresh folder creates, so the entry goes
        // to the descriptor.
        TFileHandle fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        TEventLog(dir.File("no-journal-socket"), fd.Get()).Report(EVENTLOG_INFORMATION_TYPE, 0, 1, message);
    }
    return ReadBytes(file);
}

std::string IniValue(const std::string& bytes) {
    TTempFolder dir;
    const std::string file = dir.File("w.ini");
    // The file starts with a UTF-8 byte order mark and uses CRLF line ends, so the reader must
    // strip both and return only the value bytes.
    WriteBytes(file, "\xEF\xBB\xBF[S]\r\nK=" + bytes + "\r\n");
    return TIniFile(file).ReadString("S", "K", "");
}

std::string RowsetValue(const std::string& bytes) {
    auto ds = MakeDataSet({Col("A", TFieldType::WideMemo)});
    auto row = ds->NewRow();
    row.SetBytes(0, bytes);
    ds->AppendRow(row);
    const std::string rows = DataRows(SaveToString(*ds));
    // The value is cut from between this fixed opening and the closing "' />" of the only row. The
    // check on the head below reports a layout change instead of comparing a wrong slice silently.
    const std::string head = "\r    <z:row A='";
    const std::string tail = "' />";
    EXPECT_EQ(rows.substr(0, head.size()), head);
    return rows.substr(head.size(), rows.size() - head.size() - tail.size());
}

}  // namespace

TEST(IllFormedUtf8, TheLogTheIniReaderAndTheRowsetWriterAgree) {
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        // Each case is checked in five forms: the log line with its "iqoRiveDur" prefix and
        // newline, the plain entry, JsonEscape, the INI value and the rowset attribute. A
        // well-formed case must pass through unchanged.
        EXPECT_EQ(LogLine(c.Bytes), "iqoRiveDur: information 0 1: " + c.Text + "\n");
        EXPECT_EQ(PlainLogEntry(EVENTLOG_ERROR_TYPE, 2, 0, c.Bytes), "error 2 0: " + c.Text);
        EXPECT_EQ(JsonEscape(c.Bytes), c.Text);
        EXPECT_EQ(IniValue(c.Bytes), c.Text);
        EXPECT_EQ(RowsetValue(c.Bytes), c.Text);
    }
}
