// TIniFile's readings against the platform's own GetPrivateProfileStringW (Wine's here), called
// as the INI-file class calls it, over one table of files and keys. Where the two differ, the
// row says what each gives.
#include <windows.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "platform/IniFile.h"
#include "platform/TextEncoding.h"

using namespace iqo;

namespace {

constexpr const char* kDefault = "<d>";

std::string SystemReading(const std::string& path, const std::string& section, const std::string& key) {
    const auto wide = [](const std::string& text) { return Utf8ToUtf16(text); };
    const std::u16string s = wide(section), k = wide(key), d = wide(kDefault), p = wide(path);
    // The buffer of the INI-file class: 2048 characters, so values are cut at 2047.
    std::u16string buffer(2048, u'\0');
    const DWORD length = GetPrivateProfileStringW(reinterpret_cast<LPCWSTR>(s.c_str()), reinterpret_cast<LPCWSTR>(k.c_str()),
                                                  reinterpret_cast<LPCWSTR>(d.c_str()), reinterpret_cast<LPWSTR>(buffer.data()),
                                                  static_cast<DWORD>(buffer.size()), reinterpret_cast<LPCWSTR>(p.c_str()));
    buffer.resize(length);
    return Utf16ToUtf8(buffer);
}

struct TDifferentialCase {
    const char* what;
    std::string bytes;  // the whole file
    const char* section;
    const char* key;
    std::string ours;           // TIniFile::ReadString with default "<d>"
    std::string system = ours;  // GetPrivateProfileStringW, where it differs
};

std::string Utf16File(const std::string& utf8) { return "\xFF\xFE" + Utf8ToUtf16LeBytes(utf8); }

const std::string k2047(2047, 'a');

const TDifferentialCase kCases[] = {
    {"names in any case", "[Settings]\r\nKey=v\r\n", "SETTINGS", "kEY", "v"},
    {"blanks around names and values", "  [ Settings ]  \r\n  Key  =  v w  \r\n", "Settings", "Key", "v w"},
    {"double quotes removed", "[S]\r\nk=\"  q  \"\r\n", "S", "k", "  q  "},
    {"single quotes removed", "[S]\r\nk='q'\r\n", "S", "k", "q"},
    {"one quote alone kept", "[S]\r\nk=\"q\r\n", "S", "k", "\"q"},
    {"mixed quotes kept", "[S]\r\nk=\"q'\r\n", "S", "k", "\"q'"},
    {"empty value", "[S]\r\nk=\r\n", "S", "k", ""},
    {"missing key", "[S]\r\nk=v\r\n", "S", "other", kDefault},
    {"missing section", "[S]\r\nk=v\r\n", "T", "k", kDefault},
    {"line without equals sign", "[S]\r\nnot a pair\r\n", "S", "not a pair", kDefault},
    {"duplicate key: the first", "[S]\r\nk=1\r\nk=2\r\n", "S", "k", "1"},
    {"duplicate section: the first holds it", "[S]\r\nk=1\r\n[S]\r\nk=2\r\n", "S", "k", "1"},
    {"duplicate section: the second is not read", "[S]\r\na=1\r\n[S]\r\nb=2\r\n", "S", "b", kDefault},
    {"comment line", "[S]\r\n;k=1\r\nk=2\r\n", "S", "k", "2"},
    {"value of 2047 characters", "[S]\r\nk=" + k2047 + "\r\n", "S", "k", k2047},
    {"value cut at 2047 characters", "[S]\r\nk=" + k2047 + "bcd\r\n", "S", "k", k2047},
    {"LF line ends", "[S]\nk=v\nm=w\n", "S", "m", "w"},
    {"CR line ends", "[S]\rk=v\rm=w\r", "S", "m", "w"},
    {"no final line end", "[S]\r\nk=v", "S", "k", "v"},
    {"UTF-16 LE with mark", Utf16File("[S]\r\nk=\u20AC \u65E5\r\n"), "S", "k", "\u20AC \u65E5"},
    {"UTF-8 with mark", "\xEF\xBB\xBF[S]\r\nk=\u20AC\r\n", "S", "k", "\u20AC"},
    {"Windows-1252 bytes", "[S]\r\nk=Caf\xE9 \x80\r\n", "S", "k", "Caf\u00E9 \u20AC"},
    {"Windows-1252 section name", "[Stra\xDF" "e]\r\nk=v\r\n", "Stra\u00DF" "e", "k", "v"},
    {"value with equals sign", "[S]\r\nk=a=b\r\n", "S", "k", "a=b"},
    // Ours reads valid UTF-8 with non-ASCII characters as UTF-8; the platform reads every file
    // without a mark in the ANSI code page.
    {"UTF-8 without mark", "[S]\r\nk=Caf\xC3\xA9\r\n", "S", "k", "Caf\u00E9", "Caf\u00C3\u00A9"},
    {"UTF-16 BE with mark", "\xFE\xFF" + EncodeText("[S]\r\nk=\u20AC\r\n", TTextEncoding::Utf16Be), "S", "k", "\u20AC"},
    {"tabs around names and values", "[S]\r\n\tk\t=\tv\t\r\n", "S", "k", "v"},
    // Ours takes "[S" as the section S; the platform takes no section from it.
    {"section without closing bracket", "[S\r\nk=v\r\n", "S", "k", "v", kDefault},
    {"text after the section's bracket", "[S] x\r\nk=v\r\n", "S", "k", "v"},
    // The platform finds a key of no name; ours finds none.
    {"empty key name", "[S]\r\n=v\r\n", "S", "", kDefault, "v"},
    {"NUL inside a value", std::string("[S]\r\nk=a\0b\r\nm=c\r\n", 17), "S", "m", "c"},
    // The platform reads keys before the first section as a section of no name; ours does not.
    {"keys before any section", "k=v\r\n[S]\r\nm=w\r\n", "", "k", kDefault, "v"},
};

}  // namespace

TEST(IniDifferential, OurReadingsAgainstThePlatformsProfileReader) {
    TTempFolder dir;
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.Path() + "\\case" + std::to_string(++n) + ".ini";
        WriteBytes(path, c.bytes);
        EXPECT_EQ(TIniFile(path).ReadString(c.section, c.key, kDefault), c.ours);
        EXPECT_EQ(SystemReading(path, c.section, c.key), c.system);
    }
}
