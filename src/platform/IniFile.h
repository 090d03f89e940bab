#pragma once

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "DateTime.h"
#include "FileUtils.h"
#include "RegionalSettings.h"

namespace iqo {

// The chosen sections of an INI file as one reading found them, by the reading rules of
// TIniFile: a caller that reads many keys sees them all as of the same moment, at the cost of
// one reading. A section that the reading was not made for reads as absent.
class TIniReading {
public:
    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    std::vector<std::string> ReadSection(std::string_view section) const;
    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // Decimal, or hexadecimal after "$" or (texts longer than two characters) "0x"; signed
    // 32-bit; anything else gives the default.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    // The regional date-time text; the default when the value is empty or does not parse.
    TDateTime ReadDateTime(std::string_view section, std::string_view key, TDateTime defaultValue,
                           const TFormatSettings& fs = RegionalSettings()) const;

private:
    friend class TIniFile;
    struct TKey {
        std::string Name;
        std::string Value;
    };
    // The first header of a name and the keys under it; later headers of the name are not kept.
    struct TSection {
        std::string Name;
        std::vector<TKey> Keys;
    };

    const TSection* FindSection(std::string_view section) const;
    const TKey* FindKey(std::string_view section, std::string_view key) const;

    std::vector<TSection> FSections;
};

// An INI file read and written by the private-profile rules the CRM product relies on:
// section and key names compare without regard to case; values are trimmed and lose one pair
// of surrounding quotes; at most 2047 characters of a value are seen; a section exists only
// while it holds a key; lines starting with ";" are comments and lines without "=" are not
// keys. The encoding is the one DetectTextEncoding finds (TextEncoding.h).
// Every read opens the file afresh (Read makes one reading serve many keys); a missing or
// unreadable file reads as an empty one. A reading decodes only the section headers and the
// lines of the sections it looks for, so a large file of other sections costs little more
// than its bytes.
// Every write changes only the line it touches (or adds one), keeps the encoding and the line
// ends, and replaces the file atomically (RewriteFile: never from a failed or torn reading,
// applied again over a change that another program made meanwhile, in place when the folder
// refuses new files); a failed write raises "Unable to write to <file>" and leaves the file.
class TIniFile {
public:
    static constexpr size_t kMaxValueChars = 2047;

    // A bare file name (no folder) is looked up in bareNameFolder, by default the system's
    // folder of INI files (SystemIniFolder).
    explicit TIniFile(std::string fileName, const std::string& bareNameFolder = SystemIniFolder());

    const std::string& FileName() const { return FFileName; }
    // The mode of a file that a write creates (0644 unless set); an existing file keeps its own.
    void SetNewFileMode(mode_t mode) { FNewFileMode = mode; }

    // One reading of the file for the sections named.
    TIniReading Read(std::initializer_list<std::string_view> sections) const;
    // Each of these is a reading of its own (TIniReading tells the values).
    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    std::vector<std::string> ReadSection(std::string_view section) const;
    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    TDateTime ReadDateTime(std::string_view section, std::string_view key, TDateTime defaultValue,
                           const TFormatSettings& fs = RegionalSettings()) const;

    // A NUL ends the value written; line breaks in it become blanks, so that a value can
    // never add lines to the file.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    void WriteDateTime(std::string_view section, std::string_view key, TDateTime value,
                       const TFormatSettings& fs = RegionalSettings());
    // Writes are on disk when they return; kept for callers that flush explicitly.
    void UpdateFile() {}

private:
    std::string FFileName;
    mode_t FNewFileMode = 0644;
};

}  // namespace iqo
