/*
 * Tests the shared helpers for path delimiters, the byte scrambling applied to stored passwords,
 * and the text event log. Each helper is run over a table of inputs, and its results are checked
 * through an ini file or the raw bytes of the file it wrote. File-operation failures are injected
 * through TFailingFileOperations to show that logging never throws.
 */
#include "common/IQOCommon.h"


#include <gtest/gtest.h>

#include "FailingFileOperations.h"
#include "TestSupport.h"
#include "platform/CodePage.h"
#include "platform/IniFile.h"

using namespace iqo;

TEST(AdjustPathDelimiter, Cases) {
    struct Case {
        std::string path;
        int mode;
        std::string expected;
    };
    // Mode 0 adds a delimiter unless the last non-blank character is already one ("/x/  " stays,
    // "/x  " becomes "/x  /"); mode 1 drops a trailing delimiter together with blanks after it
    // ("/x/  " becomes "/x", "/" becomes empty); mode 2 leaves "/x/" as it is; empty stays empty.
    const Case cases[] = {
        {"/x", 0, "/x/"},     {"/x/", 0, "/x/"},    {"", 0, ""},          {"/x/  ", 0, "/x/  "},
        {"/x  ", 0, "/x  /"}, {"   ", 0, "   /"},   {"/x/", 1, "/x"},     {"/x", 1, "/x"},
        {"", 1, ""},          {"   ", 1, "   "},    {"/x/  ", 1, "/x"},   {"/x/", 2, "/x/"},
        {"/", 1, ""},         {"/", 0, "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(AdjustPathDelimiter(c.path, c.mode), c.expected) << "'" << c.path << "' " << c.mode;
}

TEST(ScrambleText, IsTheByteComplementAndSelfInverse) {
    // The scrambled text is converted to the code page before the comparison, so the three bytes
    // checked are single-byte complements.
    EXPECT_EQ(Utf8ToAnsi(ScrambleText("abc")), "\x9E\x9D\x9C");
    for (const std::string pwd : {"quillbent", "masterkey", "P@ss w0rd", "Caf\u00E9\u20AC", "\u0081x\u009D"})
        EXPECT_EQ(ScrambleText(ScrambleText(pwd)), pwd) << pwd;
}

TEST(ScrambleText, Losses) {
    struct Case {
        std::string password;
        std::string afterRoundTrip;
    };
    const Case cases[] = {
        {"  abc  ", "abc"},           // blanks at either end survive encoding, are trimmed after decoding
        {"\u00DFabc", "abc"},         // first byte DF: its complement 20 is trimmed on encoding
        {"abc\u00FF", "abc"},         // last byte FF: complement 00 is trimmed on encoding
        {"a\u03A9b", "a?b"},          // outside the code page
    };
    for (const auto& c : cases) EXPECT_EQ(ScrambleText(ScrambleText(c.password)), c.afterRoundTrip) << c.password;
}

TEST(ScrambleText, AByte255InsideTheValueCutsTheStoredPassword) {
    TTempFolder dir;
    TIniFile ini(dir.File("s.ini"));
    // The byte after "b" complements to a zero byte, which ends the stored value, so only the part
    // before it comes back.
    ini.WriteString("S", "PWD", ScrambleText("ab\u00FFcd"));
    EXPECT_EQ(ScrambleText(ini.ReadString("S", "PWD", "")), "ab");
    // Writing the key again replaces its value, so the file holds one section with one key and the
    // raw complement bytes.
    ini.WriteString("S", "PWD", ScrambleText("abc"));
    EXPECT_EQ(ReadBytes(dir.File("s.ini")), "[S]\r\nPWD=\x9E\x9D\x9C\r\n");
}

TEST(WriteTextLog, CreatesTheFileWithItsHeader) {
    TTempFolder dir;
    WriteTextLog("Started \u20AC", dir.Path(), "eventlog.txt");
    // The second call passes the folder with a trailing delimiter and still appends to the same
    // file, under a single header.
    WriteTextLog("second", dir.Path() + "/", "eventlog.txt");
    const std::string content = ReadBytes(dir.File("eventlog.txt"));
    const std::string header = ".:: eventlog.txt file created ::.\r\n";
    ASSERT_EQ(content.substr(0, header.size()), header);
    const std::string rest = content.substr(header.size());
    // The euro sign is stored as one code-page byte, not as UTF-8.
    EXPECT_EQ(MaskTextLogStamps(rest), "<stamp>: Started \x80\r\n<stamp>: second\r\n");
}

TEST(WriteTextLog, KeepsAFileOf500000BytesAndReplacesALargerOne) {
    for (const size_t size : {size_t{500000}, size_t{500001}}) {
        TTempFolder dir;
        const std::string path = dir.File("eventlog.txt");
        WriteBytes(path, std::string(size, 'x'));
        WriteTextLog("msg", dir.Path(), "eventlog.txt");
        const std::string content = ReadBytes(path);
        if (size == 500000) {
            EXPECT_EQ(content.substr(0, size), std::string(size, 'x'));
            // An appended line is 24 bytes: a 19-byte stamp, "msg" and CRLF.
            EXPECT_EQ(content.size(), size + 24);
        } else {
            EXPECT_EQ(content.substr(0, 4), ".:: ");
            // The replacement holds the 35-byte header line followed by the 24-byte entry.
            EXPECT_EQ(content.size(), 35 + 24u);
        }
        EXPECT_EQ(content.substr(content.size() - 5), "msg\r\n");
    }
}

TEST(WriteTextLog, SwallowsEveryFailure) {
    using TCall = TFailingFileOperations::TCall;
    for (const auto call : {TCall::Open, TCall::Write, TCall::Fsync, TCall::Unlink}) {
        TTempFolder dir;
        // A file over the size limit makes each call take the replacing path as well as the
        // writing one.
        WriteBytes(dir.File("eventlog.txt"), std::string(500001, 'x'));
        TFailingFileOperations failing(call, EIO);
        TScopedFileOperations scope(failing);
        EXPECT_NO_THROW(WriteTextLog("lost", dir.Path(), "eventlog.txt"));
    }
    // A missing folder is swallowed too, with no failure injected.
    EXPECT_NO_THROW(WriteTextLog("lost", "/nonexistent/folder", "eventlog.txt"));
}
