/*
 * Tests TIniFile's reading and writing rules on files written to a temporary folder. Reads cover
 * case-blind lookup, quote stripping, integer and boolean parsing, the 2047-character cut, the
 * encodings with and without a byte-order mark, and garbage input. Writes are checked byte for
 * byte: they change only the touched line, keep the encoding and line ends, and leave the old file
 * when a file call fails. TScopedFileOperations puts a counting or failing set of file operations
 * in place for its scope, so opens can be counted and single calls made to fail. Several tests
 * count the folder's entries to show that no temporary file is left.
 */
#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "CountingFileOperations.h"
#include "FailingFileOperations.h"
#include "TestSupport.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/TextEncoding.h"
#include "platform/TextUtils.h"

using namespace iqo;

namespace {

// The comment line, the line without '=' and the blank line give no keys. [Empty] and [Header
// only] hold no key lines, since the comment under the second does not count.
const std::string kSample =
    "; written by the CRM product\r\n"
    "[Settings]\r\n"
    "Connection_Number=0x2\r\n"
    "hexdollar=$A\r\n"
    "word=two\r\n"
    "truthy=True\r\n"
    "one=1\r\n"
    "neg=-5\r\n"
    "big=2147483648\r\n"
    "small=-2147483648\r\n"
    "short0x=0x\r\n"
    "quoted=\"  spaced  \"\r\n"
    "single='x'\r\n"
    "empty=\r\n"
    "  Indented Key  =  value with blanks  \r\n"
    "no equals sign here\r\n"
    "\r\n"
    "[Empty]\r\n"
    "[Header only]\r\n"
    "; a comment = not a key\r\n"
    "[connection_info_1]\r\n"
    "Firebird_Server=srv\r\n";

// One expected outcome, checked through four readers. Integer 77 and boolean false are the
// defaults, so seeing them shows that parsing refused the text.
struct ReadCase {
    const char* section;
    const char* key;
    bool exists;
    const char* text;  // ReadString with default "<d>"
    int32_t integer;   // ReadInteger with default 77
    bool boolean;      // ReadBool with default false
};

// 0x2 and $A read as hex, giving 2 and 10. 2147483648 overflows int32 and gives 77, while
// -2147483648 fits as INT32_MIN. A bare "0x" gives the default. In these rows ReadBool is true
// exactly where the integer reading is nonzero, so the word "True" reads as false.
const ReadCase kReads[] = {
    {"Settings", "Connection_Number", true, "0x2", 2, true},
    {"SETTINGS", "connection_number", true, "0x2", 2, true},
    {"Settings", "hexdollar", true, "$A", 10, true},
    {"Settings", "word", true, "two", 77, false},
    {"Settings", "truthy", true, "True", 77, false},
    {"Settings", "one", true, "1", 1, true},
    {"Settings", "neg", true, "-5", -5, true},
    {"Settings", "big", true, "2147483648", 77, false},
    {"Settings", "small", true, "-2147483648", INT32_MIN, true},
    {"Settings", "short0x", true, "0x", 77, false},
    {"Settings", "quoted", true, "  spaced  ", 77, false},
    {"Settings", "single", true, "x", 77, false},
    {"Settings", "empty", true, "", 77, false},
    {"Settings", "indented key", true, "value with blanks", 77, false},
    {"Settings", "no equals sign here", false, "<d>", 77, false},
    {"Settings", "absent", false, "<d>", 77, false},
    {"Empty", "anything", false, "<d>", 77, false},
    {"Connection_Info_1", "FIREBIRD_SERVER", true, "srv", 77, false},
    {"Nowhere", "Firebird_Server", false, "<d>", 77, false},
};

}  // namespace

// Every row is checked on one TIniFile. ReadSection("Settings") gives 13 names, one for each
// key=value line; the line without '=' is not among them.
TEST(IniFile, ReadingRules) {
    TTempFolder dir;
    WriteBytes(dir.File("a.ini"), kSample);
    const TIniFile ini(dir.File("a.ini"));
    for (const auto& c : kReads) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.ValueExists(c.section, c.key), c.exists);
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<d>"), c.text);
        EXPECT_EQ(ini.ReadInteger(c.section, c.key, 77), c.integer);
        EXPECT_EQ(ini.ReadBool(c.section, c.key, false), c.boolean);
    }
    // With the key absent, the default true comes back, so ReadBool does not fall back to false on
    // its own.
    EXPECT_TRUE(ini.ReadBool("Settings", "absent", true));
    EXPECT_TRUE(ini.SectionExists("settings"));
    EXPECT_TRUE(ini.SectionExists("CONNECTION_INFO_1"));
    // A header with no key lines counts as an absent section.
    EXPECT_FALSE(ini.SectionExists("Empty"));
    EXPECT_FALSE(ini.SectionExists("Header only"));
    EXPECT_FALSE(ini.SectionExists("Nowhere"));
    EXPECT_EQ(ini.ReadSection("connection_info_1"), std::vector<std::string>{"Firebird_Server"});
    EXPECT_EQ(ini.ReadSection("Settings").size(), 13u);
}

// One reading of the sections asked for tells every key as the single reads do, in every
// encoding, from one opening of the file.
TEST(IniFile, OneReadingServesEveryKeyOfItsSections) {
    TTempFolder dir;
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"ansi", kSample},
        {"utf8 with mark", "\xEF\xBB\xBF" + kSample},
        {"utf16le", "\xFF\xFE" + Utf8ToUtf16LeBytes(kSample)},
        {"utf16be", "\xFE\xFF" + EncodeText(kSample, TTextEncoding::Utf16Be)},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        WriteBytes(dir.File("a.ini"), f.bytes);
        const TIniFile ini(dir.File("a.ini"));
        // Counts opens of this one file while the seam is in place. Read must open it once for all
        // five sections, absent ones included.
        TCountingOpens opens(ini.FileName());
        std::optional<TIniReading> reading;
        {
            TScopedFileOperations seam(opens);
            reading = ini.Read({"settings", "Empty", "Header only", "CONNECTION_INFO_1", "Nowhere"});
        }
        EXPECT_EQ(opens.Take(), 1);
        for (const auto& c : kReads) {
            SCOPED_TRACE(std::string(c.section) + "/" + c.key);
            EXPECT_EQ(reading->ValueExists(c.section, c.key), c.exists);
            EXPECT_EQ(reading->ReadString(c.section, c.key, "<d>"), c.text);
            EXPECT_EQ(reading->ReadInteger(c.section, c.key, 77), c.integer);
            EXPECT_EQ(reading->ReadBool(c.section, c.key, false), c.boolean);
        }
        EXPECT_TRUE(reading->SectionExists("Settings"));
        EXPECT_TRUE(reading->SectionExists("connection_info_1"));
        EXPECT_FALSE(reading->SectionExists("Empty"));
        EXPECT_FALSE(reading->SectionExists("Header only"));
        // The reading's key list for a section equals that from a fresh single read of the file.
        EXPECT_EQ(reading->ReadSection("Settings"), ini.ReadSection("Settings"));
        EXPECT_EQ(reading->ReadSection("Connection_Info_1"), std::vector<std::string>{"Firebird_Server"});
    }
}

// Which header and which lines a reading takes: the first header of a name wins, a section
// not asked for reads as absent, and the lines of other sections, however odd, change nothing.
TEST(IniFile, AReadingTakesTheFirstHeaderOfTheSectionsAskedFor) {
    TTempFolder dir;
    // [A] and [a] are one name, so k=1 under the first header wins and j=3 under [a] is never
    // seen; the same holds for [b] and then [B]. The long line, the bare '=', the commented [A]
    // and the indented k=9 lie under [Big], which was not asked for. "[C]x=5" counts as header C,
    // and the x=5 after the bracket is ignored.
    WriteBytes(dir.File("a.ini"),
               "[A]\r\nk=1\r\n[Big]\r\n" + std::string(100000, 'x') + "\r\n=\r\n;[A]\r\n  k=9\r\n"
               "  [b]  \r\nm = 'q' \r\n[a]\r\nk=2\r\nj=3\r\n[B]\r\nn=4\r\n[C]x=5\r\ny=6");
    const TIniReading reading = TIniFile(dir.File("a.ini")).Read({"a", "B", "C"});
    const struct {
        const char* section;
        const char* key;
        const char* value;  // "<d>" when absent
    } cases[] = {
        {"A", "k", "1"},   {"A", "j", "<d>"},   {"B", "m", "q"},   {"B", "n", "<d>"},
        {"C", "y", "6"},   {"C", "x", "<d>"},   {"Big", "k", "<d>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reading.ReadString(c.section, c.key, "<d>"), c.value) << c.section << "/" << c.key;
    EXPECT_FALSE(reading.SectionExists("Big"));
    // A reading holds only the sections named in Read, so B reads as absent when only A was asked
    // for.
    EXPECT_FALSE(TIniFile(dir.File("a.ini")).Read({"A"}).SectionExists("B"));
}

TEST(IniFile, AMissingFileReadsAsAnEmptyOne) {
    TTempFolder dir;
    const TIniFile ini(dir.File("missing.ini"));
    EXPECT_FALSE(ini.SectionExists("Settings"));
    EXPECT_EQ(ini.ReadInteger("Settings", "Connection_Number", 1), 1);
    EXPECT_EQ(ini.ReadString("a", "b", "def"), "def");
}

TEST(IniFile, ValuesAreCutAt2047Characters) {
    TTempFolder dir;
    const std::string longValue(100000, 'v');
    // The 100000-character value comes back as its first 2047 characters, and the key on the next
    // line still reads as 1.
    WriteBytes(dir.File("a.ini"), "[S]\r\nk=" + longValue + "\r\nnext=1\r\n");
    const TIniFile ini(dir.File("a.ini"));
    EXPECT_EQ(ini.ReadString("S", "k", ""), std::string(2047, 'v'));
    EXPECT_EQ(ini.ReadInteger("S", "next", 0), 1);
    // Characters, not bytes: a two-byte character is never cut in half.
    std::string e;
    for (int i = 0; i < 3000; ++i) e += "\u00E9";
    WriteBytes(dir.File("b.ini"), "\xEF\xBB\xBF[S]\nk=" + e + "\n");
    EXPECT_EQ(Utf8Length(TIniFile(dir.File("b.ini")).ReadString("S", "k", "")), 2047u);
}

// The same text is written in five encodings and reads the same from each. The unmarked file is
// valid UTF-8 and reads as UTF-8; the ansi file is first converted by Utf8ToAnsi.
TEST(IniFile, ReadsEveryEncodingAlike) {
    TTempFolder dir;
    const std::string text = "[Widget_Options]\r\nName=M\u00FCller \u20AC\r\n";
    WriteBytes(dir.File("ansi.ini"), Utf8ToAnsi(text));
    WriteBytes(dir.File("utf8.ini"), "\xEF\xBB\xBF" + text);
    WriteBytes(dir.File("utf16.ini"), "\xFF\xFE" + Utf8ToUtf16LeBytes(text));
    WriteBytes(dir.File("utf8-nomark.ini"), text);
    WriteBytes(dir.File("utf16be.ini"), "\xFE\xFF" + EncodeText(text, TTextEncoding::Utf16Be));
    for (const char* name : {"ansi.ini", "utf8.ini", "utf16.ini", "utf8-nomark.ini", "utf16be.ini"})
        EXPECT_EQ(TIniFile(dir.File(name)).ReadString("widget_options", "name", ""), "M\u00FCller \u20AC") << name;
}

// The inputs are random bytes from a fixed seed, a 10 MiB line with no line end, broken UTF-8,
// broken UTF-16 and a folder standing in the file's place. Each gives the defaults and raises
// nothing.
TEST(IniFile, BadInputReadsAsDefaultsWithoutFailing) {
    TTempFolder dir;
    std::mt19937 rng(42);
    std::string garbage(200000, '\0');
    for (char& c : garbage) c = static_cast<char>(rng());
    WriteBytes(dir.File("garbage.ini"), garbage);
    WriteBytes(dir.File("oneline.ini"), std::string(10 * 1024 * 1024, 'x'));
    WriteBytes(dir.File("badutf8.ini"), "\xEF\xBB\xBF[S]\r\nk=a\xC3\x28\xFF" "b\r\n");
    WriteBytes(dir.File("badutf16.ini"), std::string("\xFF\xFE[\0S\0]\0\n\0k\0=\0\x3D\xD8\n\0x", 19));
    std::filesystem::create_directory(dir.File("folder.ini"));
    for (const char* name : {"garbage.ini", "oneline.ini", "badutf8.ini", "badutf16.ini", "folder.ini"}) {
        const TIniFile ini(dir.File(name));
        EXPECT_EQ(ini.ReadInteger("Settings", "Connection_Number", 1), 1) << name;
        EXPECT_EQ(ini.ReadString("Widget_Options", "Widget_RemoteXMLFile", "d"), "d") << name;
        EXPECT_FALSE(ini.ReadBool("Widget_Options", "Widget_RemoteXML", false)) << name;
    }
    // The two bad bytes around '(' each become one U+FFFD, while '(' and 'b' are kept.
    EXPECT_EQ(TIniFile(dir.File("badutf8.ini")).ReadString("S", "k", ""), "a\uFFFD(\uFFFDb");
    EXPECT_EQ(TIniFile(dir.File("badutf16.ini")).ReadString("S", "k", ""), "\uFFFD");
}

namespace {

// Holds blank lines between sections and a key with blanks around '=', so the write tests can show
// that both survive.
const std::string kWidget =
    "; CRM widget\r\n"
    "[Widget_Options]\r\n"
    "Widget_RemoteXML=1\r\n"
    "Widget_LastRemoteXML=01/01/2020\r\n"
    "\r\n"
    "[Connect_Info_0]\r\n"
    "Provider=SQLite\r\n"
    "\r\n"
    "[Other]\r\n"
    "x = 1\r\n";

}  // namespace

// Section and key match regardless of case, and the key keeps its spelling in the file. A new key
// goes after the section's last key line, before the blank line. "x = 1" keeps its blanks, and
// only the value changes. A new section is added at the end. In the value, CR and LF each become a
// space and the value ends at the NUL, so "a\r\nb\0c" is written as "a  b".
TEST(IniFile, AWriteChangesOnlyTheLineItTouches) {
    TTempFolder dir;
    const std::string path = dir.File("w.ini");
    struct Case {
        const char* section;
        const char* key;
        std::string value;
        std::string expected;
    };
    const Case cases[] = {
        {"widget_options", "WIDGET_LASTREMOTEXML", "12/11/2026 14:05:09",
         ReplaceAll(kWidget, "Widget_LastRemoteXML=01/01/2020", "Widget_LastRemoteXML=12/11/2026 14:05:09")},
        {"Connect_Info_0", "Server", "db1",
         ReplaceAll(kWidget, "Provider=SQLite\r\n", "Provider=SQLite\r\nServer=db1\r\n")},
        {"Other", "x", "2", ReplaceAll(kWidget, "x = 1", "x = 2")},
        {"New", "k", "v", kWidget + "[New]\r\nk=v\r\n"},
        {"Other", "line", std::string("a\r\nb\0c", 6), ReplaceAll(kWidget, "x = 1\r\n", "x = 1\r\nline=a  b\r\n")},
    };
    for (const auto& c : cases) {
        // Each case starts again from kWidget, so no case sees another's write.
        WriteBytes(path, kWidget);
        TIniFile ini(path);
        ini.WriteString(c.section, c.key, c.value);
        EXPECT_EQ(ReadBytes(path), c.expected) << c.key;
    }
}

TEST(IniFile, AWriteKeepsEncodingAndLineEnds) {
    TTempFolder dir;
    // LF line ends and no final line end.
    WriteBytes(dir.File("lf.ini"), "[A]\nk=1\n[B]\nm=2");
    TIniFile(dir.File("lf.ini")).WriteString("A", "n", "3");
    TIniFile(dir.File("lf.ini")).WriteString("B", "o", "4");
    // Line ends follow the file, here LF. The open last line "m=2" is ended before o=4 is added
    // after it.
    EXPECT_EQ(ReadBytes(dir.File("lf.ini")), "[A]\nk=1\nn=3\n[B]\nm=2\no=4\n");

    // UTF-16 stays UTF-16.
    WriteBytes(dir.File("u16.ini"), "\xFF\xFE" + Utf8ToUtf16LeBytes("[A]\r\nk=1\r\n"));
    TIniFile(dir.File("u16.ini")).WriteString("A", "k", "\u20AC");
    EXPECT_EQ(ReadBytes(dir.File("u16.ini")), "\xFF\xFE" + Utf8ToUtf16LeBytes("[A]\r\nk=\u20AC\r\n"));

    // So do UTF-16 BE and UTF-8 without mark.
    WriteBytes(dir.File("u16be.ini"), "\xFE\xFF" + EncodeText("[A]\r\nk=1\r\n", TTextEncoding::Utf16Be));
    TIniFile(dir.File("u16be.ini")).WriteString("A", "k", "\u20AC");
    EXPECT_EQ(ReadBytes(dir.File("u16be.ini")), std::string("\xFE\xFF\0[\0A\0]\0\r\0\n\0k\0=\x20\xAC\0\r\0\n", 22));
    WriteBytes(dir.File("u8.ini"), "[A]\r\nk=M\xC3\xBCller\r\n");
    TIniFile(dir.File("u8.ini")).WriteString("A", "k", "\u20AC");
    // A file without a mark whose bytes are valid UTF-8 is written back as UTF-8, not
    // Windows-1252.
    EXPECT_EQ(ReadBytes(dir.File("u8.ini")), "[A]\r\nk=\xE2\x82\xAC\r\n");
    std::filesystem::remove(dir.File("u16be.ini"));
    std::filesystem::remove(dir.File("u8.ini"));

    // A new file: Windows-1252 without byte-order mark.
    TIniFile(dir.File("new.ini")).WriteString("S", "Name", "Caf\u00E9");
    EXPECT_EQ(ReadBytes(dir.File("new.ini")), "[S]\r\nName=Caf\xE9\r\n");
    // Three entries remain, lf.ini, u16.ini and new.ini, since the other two were removed above.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 3);  // no temporary files left
}

// A write after a last line without a line end, in another section or in its own.
TEST(IniFile, AWriteEndsAnOpenLastLineFirst) {
    TTempFolder dir;
    // An open last line gets its line end, CR LF or LF as the file uses, only when text is written
    // after it. When the key goes into an earlier section, "; note" stays without a line end, as
    // the second row shows.
    const struct {
        std::string before;
        const char* section;
        std::string after;
    } cases[] = {
        {"[A]\r\nk=1\r\n[Other]\r\nx=1", "New", "[A]\r\nk=1\r\n[Other]\r\nx=1\r\n[New]\r\nn=v\r\n"},
        {"[A]\r\nk=1\r\n[Other]\r\n; note", "A", "[A]\r\nk=1\r\nn=v\r\n[Other]\r\n; note"},
        {"[A]\r\nk=1\r\n[Other]\r\n; note", "New", "[A]\r\nk=1\r\n[Other]\r\n; note\r\n[New]\r\nn=v\r\n"},
        {"[A]\nk=1", "A", "[A]\nk=1\nn=v\n"},
        {"[A]\nk=1\n", "New", "[A]\nk=1\n[New]\nn=v\n"},
    };
    for (const auto& c : cases) {
        WriteBytes(dir.File("a.ini"), c.before);
        TIniFile(dir.File("a.ini")).WriteString(c.section, "n", "v");
        EXPECT_EQ(ReadBytes(dir.File("a.ini")), c.after) << c.before;
    }
}

TEST(IniFile, AFailedWriteRaisesAndLeavesTheOldFile) {
    using TCall = TFailingFileOperations::TCall;
    // The reading fails (open, read) or the replacement does: the file stays byte for byte.
    for (auto [call, error] : {std::pair{TCall::Rename, EIO}, {TCall::Write, ENOSPC}, {TCall::Fsync, EIO},
                               {TCall::Open, EACCES}, {TCall::Open, EIO}, {TCall::Read, EIO}}) {
        TTempFolder dir;
        const std::string path = dir.File("w.ini");
        WriteBytes(path, kWidget);
        TFailingFileOperations failing(call, error);
        {
            TScopedFileOperations scope(failing);
            TIniFile ini(path);
            try {
                ini.WriteString("Widget_Options", "Widget_LastRemoteXML", "x");
                ADD_FAILURE() << "no error raised";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), "Unable to write to " + path);
            }
        }
        // Failures() above zero shows the chosen call was reached, so the write did not succeed by
        // never making it.
        EXPECT_GT(failing.Failures(), 0);
        EXPECT_EQ(ReadBytes(path), kWidget);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    }
}

// When creating a new file fails with EACCES, the write goes into the existing file: the inode
// stays the same. Each of the two writes tried the create once. The second, shorter value over the
// first leaves no stray bytes.
TEST(IniFile, AFolderThatRefusesNewFilesGetsTheWriteInPlace) {
    TTempFolder dir;
    const std::string path = dir.File("w.ini");
    WriteBytes(path, kWidget);
    struct stat before {};
    stat(path.c_str(), &before);
    TFailingFileOperations refusing(TFailingFileOperations::TCall::Create, EACCES);
    {
        TScopedFileOperations scope(refusing);
        TIniFile(path).WriteString("Widget_Options", "Widget_LastRemoteXML", "12/11/2026 14:05:09");
        TIniFile(path).WriteString("Widget_Options", "Widget_LastRemoteXML", "1/1/2027");
    }
    EXPECT_EQ(refusing.Failures(), 2);
    EXPECT_EQ(ReadBytes(path), ReplaceAll(kWidget, "Widget_LastRemoteXML=01/01/2020", "Widget_LastRemoteXML=1/1/2027"));
    struct stat after {};
    stat(path.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// The write uses the given settings' form. Reading that text under US settings fails to parse and
// gives the default -1, as does an empty value.
TEST(IniFile, DateTimesUseTheGivenRegionalSettings) {
    TTempFolder dir;
    const TFormatSettings de = TFormatSettings::FromLocaleFormats("%d.%m.%Y", "%H:%M:%S", ",");
    const TFormatSettings us = TFormatSettings::FromLocaleFormats("%m/%d/%y", "%H:%M:%S", ".");
    TIniFile ini(dir.File("d.ini"));
    ini.WriteDateTime("S", "When", EncodeDateTime(2026, 12, 11, 14, 5, 9, 0), de);
    EXPECT_EQ(ini.ReadString("S", "When", ""), "11.12.2026 14:05:09");
    EXPECT_EQ(ini.ReadDateTime("S", "When", -1, de), EncodeDateTime(2026, 12, 11, 14, 5, 9, 0));
    EXPECT_EQ(ini.ReadDateTime("S", "When", -1, us), -1);  // written under other settings
    ini.WriteString("S", "Empty", "");
    EXPECT_EQ(ini.ReadDateTime("S", "Empty", -1, us), -1);
}
