// The file helpers on Windows: backslashes, drive letters and names beyond ASCII.
#include <windows.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "platform/DynamicLibrary.h"
#include "platform/Exception.h"
#include "platform/FileUtils.h"
#include "platform/IniFile.h"
#include "platform/TextUtils.h"

using namespace iqo;

TEST(WindowsFiles, FolderAndNameParts) {
    const struct {
        const char* path;
        const char* folder;
        const char* name;
    } kPaths[] = {
        {"C:\\Data\\w.xml", "C:\\Data", "w.xml"},
        {"C:\\w.xml", "C:\\", "w.xml"},
        {"C:w.xml", "C:", "w.xml"},
        {"\\w.xml", "", "w.xml"},
        {"\\\\server\\share\\w.xml", "\\\\server\\share", "w.xml"},
        {"Z:/tmp/x/w.xml", "Z:/tmp/x", "w.xml"},
        {"Z:\\tmp/x\\w.xml", "Z:\\tmp/x", "w.xml"},
        {"C:\\Data\\", "C:\\Data", ""},
        {"C:\\", "C:\\", ""},
        {"C:", "C:", ""},
        {"w.xml", "", "w.xml"},
    };
    // Both slash kinds separate. A root keeps its backslash (C:\), and a trailing one is otherwise
    // dropped. A drive-relative name splits after the colon, and a UNC path keeps server and
    // share.
    for (const auto& c : kPaths) {
        EXPECT_EQ(ExtractFileDir(c.path), c.folder) << c.path;
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    }
}

TEST(WindowsFiles, ABareIniNameIsLookedUpInTheWindowsFolder) {
    wchar_t folder[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
    // The returned length counts wchar_t units without the terminator. On Windows wchar_t is 16
    // bits, so the buffer reads as char16_t.
    const std::string windows = Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(folder), length));
    EXPECT_EQ(TIniFile("iqoRiveDur.ini").FileName(), windows + "\\iqoRiveDur.ini");
    EXPECT_EQ(TIniFile("iqoRiveDur.ini", "C:\\x").FileName(), "C:\\x\\iqoRiveDur.ini");
    // A folder part, a drive prefix or a forward slash keeps the name as given. Only a bare name
    // gets the Windows folder, or the folder passed in.
    EXPECT_EQ(TIniFile("C:\\srv\\a.ini").FileName(), "C:\\srv\\a.ini");
    EXPECT_EQ(TIniFile("C:a.ini").FileName(), "C:a.ini");
    EXPECT_EQ(TIniFile("srv/a.ini").FileName(), "srv/a.ini");
}

TEST(WindowsFiles, NamesBeyondAsciiReachTheSystemAsUtf16) {
    TTempFolder dir;
    const std::string folder = dir.Path() + "\\Caf\u00E9 \u20AC\\\u65E5\u672C";
    ASSERT_TRUE(ForceDirectories(folder));
    EXPECT_TRUE(DirectoryExists(folder));
    const std::string file = folder + "\\w\u00FC.xml";
    // The second replacement overwrites an existing file. The directory count below shows that no
    // temporary was left beside it.
    ReplaceFileAtomically(file, "<xml/>", 0644);
    ReplaceFileAtomically(file, "<xml>2</xml>", 0644);
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(FileExists(folder));
    EXPECT_EQ(FileSize(file), 12);
    EXPECT_EQ(ReadWholeFile(file).value_or(""), "<xml>2</xml>");
    // The system shows the same name.
    const std::u16string wide = Utf8ToUtf16(file);
    // Asking through the wide API confirms that the file exists under its full Unicode name.
    EXPECT_NE(GetFileAttributesW(reinterpret_cast<const wchar_t*>(wide.c_str())), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::u8path(folder)), {}), 1);
}

TEST(WindowsFiles, ATemporaryThatNoWriterHoldsIsRemoved) {
    TTempFolder dir;
    const std::string target = dir.Path() + "\\w.xml";
    const std::string stale = TemporarySiblingName(target);
    WriteBytes(stale, "<xml partial");
    // Two calls for one target give two different names: one left unlocked and one held by a
    // writer.
    const std::string held = TemporarySiblingName(target);
    WriteBytes(held, "<xml partial");
    const std::u16string wide = Utf8ToUtf16(held);
    const HANDLE writer = CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    OVERLAPPED whole{};
    // Offset 0 with a length of MAXDWORD in both halves locks the whole file, as a writer still
    // filling it would. Only the unlocked temporary may go.
    ASSERT_TRUE(LockFileEx(writer, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole));
    RemoveStaleTemporaries(target);
    EXPECT_FALSE(FileExistsForTest(stale));
    EXPECT_TRUE(FileExistsForTest(held));
    CloseHandle(writer);
}

TEST(WindowsFiles, TheAnsiCodePageIsTheSystems) {
    // Wine's default code page for this machine's locale, as on a western Windows server.
    EXPECT_EQ(GetACP(), 1252u);
    // A character missing from Windows-1252 becomes '?', while the euro sign has its own byte.
    EXPECT_EQ(Utf8ToAnsi("\u0100\u20AC"), "?\x80");  // no best fit: A with macron is not "A"
    EXPECT_EQ(AnsiToUtf8("\x80\x9F"), "\u20AC\u0178");
    // Case-insensitive comparison covers letters beyond ASCII, including Latin Extended-A.
    EXPECT_TRUE(SameText("\u00C4rger \u0101", "\u00E4RGER \u0100"));
    EXPECT_EQ(UpperCase("stra\u00DFe \u00E9"), "STRA\u00DFE \u00C9");  // simple mapping: sharp s stays
}

TEST(WindowsFiles, LibraryLoadingFailuresSayWhy) {
    TTempFolder dir;
    const std::string missing = dir.Path() + "\\fbclient.dll";
    try {
        TDynamicLibrary library(missing);
        ADD_FAILURE() << "a missing library loaded";
    } catch (const Exception& e) {
        // rfind from position 0 tests that the message begins with the path and a colon. The size
        // check proves that a reason follows.
        EXPECT_EQ(std::string(e.what()).rfind(missing + ": ", 0), 0u) << e.what();
        EXPECT_GT(std::string(e.what()).size(), missing.size() + 2);
    }
    const TDynamicLibrary kernel("kernel32.dll");
    EXPECT_TRUE(TDynamicLibrary::IsLoaded("kernel32.dll"));
    EXPECT_NE(kernel.Symbol("GetACP"), nullptr);
    // A symbol the library lacks gives nullptr instead of throwing.
    EXPECT_EQ(kernel.Symbol("isc_attach_database"), nullptr);
}
