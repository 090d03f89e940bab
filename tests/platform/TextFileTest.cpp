/*
 * Checks how text files are decoded: bytes behind a UTF-8 or UTF-16 byte-order mark, unmarked
 * UTF-8 and Windows-1252, every line end turned into CRLF with one added at the end, empty files,
 * a NUL ending the text, and the messages for a missing or locked file. LoadTextFile reads a path,
 * while TextFromBytes decodes bytes already in memory.
 */
#include "platform/TextFile.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/FileOperations.h"
#include "platform/FileUtils.h"

using namespace iqo;

TEST(TextFile, EveryMarkAndLineEndGivesTheSameText) {
    TTempFolder dir;
    const std::string expected = "SELECT 'M\u00FCller'\r\nFROM T\r\n\r\nWHERE 1=1\r\n";
    const std::string lines[] = {"SELECT 'M\u00FCller'", "FROM T", "", "WHERE 1=1"};
    int n = 0;
    // Three line ends, each with and without a final one, in three encodings: 18 files that must
    // all give the same text.
    for (const std::string eol : {"\r\n", "\r", "\n"}) {
        std::string text;
        for (const auto& l : lines) text += l + eol;
        for (int finalEol = 0; finalEol < 2; ++finalEol) {
            const std::string body = finalEol ? text : text.substr(0, text.size() - eol.size());
            // ANSI bytes, UTF-8 behind its mark, and UTF-16 little-endian behind FF FE.
            const std::string variants[] = {Utf8ToAnsi(body), "\xEF\xBB\xBF" + body,
                                            "\xFF\xFE" + Utf8ToUtf16LeBytes(body)};
            for (const auto& bytes : variants) {
                const std::string path = dir.File("w" + std::to_string(n++));
                WriteBytes(path, bytes);
                EXPECT_EQ(LoadTextFile(path), expected) << path;
            }
        }
    }
    std::string be = "\xFE\xFF";
    // UTF-16 big-endian has no helper, so each code unit is written high byte first behind FE FF.
    for (char16_t u : Utf8ToUtf16("a\u20AC\nb")) be += static_cast<char>(u >> 8), be += static_cast<char>(u & 0xFF);
    WriteBytes(dir.File("be"), be);
    EXPECT_EQ(LoadTextFile(dir.File("be")), "a\u20AC\r\nb\r\n");
}

// Editors on Linux write UTF-8 without a mark: read as Windows-1252, 'Müller' in a
// side file would never match.
TEST(TextFile, FilesWithoutAMarkAreUtf8WhenTheirBytesAreAndHoldNonAscii) {
    struct TCase {
        const char* Name;
        std::string Bytes;
        std::string Text;
    };
    const TCase cases[] = {
        {"UTF-8", "WHERE name='M\xC3\xBCller' -- \xE2\x82\xAC \xF0\x9F\x98\x80", "WHERE name='M\u00FCller' -- \u20AC \U0001F600\r\n"},
        {"Windows-1252", "WHERE name='M\xFCller' -- \x80", "WHERE name='M\u00FCller' -- \u20AC\r\n"},
        {"ASCII", "SELECT 1", "SELECT 1\r\n"},
        // One byte that is not UTF-8 makes the whole file Windows-1252.
        {"mixed", "\xC3\xBC \xFC", "\u00C3\u00BC \u00FC\r\n"},
        {"Windows-1252 that reads as UTF-8", "\xC3\xA9", "\u00E9\r\n"},
        {"UTF-8 cut short", "M\xC3\xBCller \xE2\x82", "M\u00C3\u00BCller \u00E2\u201A\r\n"},
    };
    for (const TCase& c : cases) EXPECT_EQ(TextFromBytes(c.Bytes), c.Text) << c.Name;
}

TEST(TextFile, EmptyFilesAndNulCharacters) {
    TTempFolder dir;
    WriteBytes(dir.File("empty"), "");
    EXPECT_EQ(LoadTextFile(dir.File("empty")), "");
    // A file holding only the UTF-8 mark is empty text, and no CRLF is added to nothing.
    WriteBytes(dir.File("bom"), "\xEF\xBB\xBF");
    EXPECT_EQ(LoadTextFile(dir.File("bom")), "");
    // The explicit length keeps the NUL. The text ends there, so the part after it is dropped and
    // the cut line still gets its CRLF.
    WriteBytes(dir.File("nul_chars"), std::string("SELECT 1\nFROM\0 ignored\nrest", 27));
    EXPECT_EQ(LoadTextFile(dir.File("nul_chars")), "SELECT 1\r\nFROM\r\n");
}

TEST(TextFile, AMissingFileFailsWithItsName) {
    TTempFolder dir;
    try {
        LoadTextFile(dir.File("nope"));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + dir.File("nope") + "\". No such file or directory");
    }
}

TEST(TextFile, FailsWhileAnotherOpeningHoldsTheFileLocked) {
    TTempFolder dir;
    const std::string path = dir.File("locked_02");
    WriteBytes(path, "SELECT 2");
    {
        // The exclusive lock is taken in this same process through the file-operations layer. The
        // load must still refuse the file, and it must succeed once writer's scope has ended.
        auto& ops = FileOperations();
        TFileHandle writer(ops.Open(path.c_str(), O_RDWR, 0));
        ASSERT_TRUE(writer.Valid());
        ASSERT_EQ(ops.Lock(writer.Get(), TLockKind::Exclusive), 0);
        try {
            LoadTextFile(path);
            ADD_FAILURE() << "the locked file was read";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + path + "\". The file is being written by another process");
        }
    }
    EXPECT_EQ(LoadTextFile(path), "SELECT 2\r\n");
}
