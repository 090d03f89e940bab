/*
 * Reads and writes INI files at the level of raw bytes. Parse detects the encoding, walks the
 * lines code unit by code unit, and records byte offsets for every section header and for the key
 * lines of the sections asked for, decoding only those lines. Read turns that result into a
 * TIniReading, and each TIniFile read method asks one such reading. WriteString builds a change
 * that splices a replaced value, a new key line or a new section into the current bytes at
 * recorded offsets, and hands it to RewriteFile, which may call it more than once.
 */
#include "IniFile.h"

#include <algorithm>
#include <optional>
#include <span>

#include "CodePage.h"
#include "Exception.h"
#include "FileUtils.h"
#include "TextEncoding.h"
#include "TextUtils.h"

namespace iqo {

namespace {

// Byte offsets into the raw file let a write splice bytes without re-encoding the rest; kind stays
// Other for comments, blank lines and lines that are neither header nor key.
struct TLine {
    enum Kind { Other, Section, Key } kind = Other;
    size_t begin = 0;       // first byte of the line
    size_t end = 0;         // first byte of its line end (or of the next line when it has none)
    size_t next = 0;        // first byte of the next line
    size_t valueBegin = 0;  // first byte after "=" of a key line
    std::string name;       // section or key name
    std::string value;      // key value, trimmed and unquoted
};

// The lines that a reading or a write looks at: the header of every section and the key lines
// of the sections asked for, in file order.
struct TContent {
    TTextEncoding encoding = TTextEncoding::Ansi;
    std::string lineEnd = "\r\n";  // in the file's encoding
    std::vector<TLine> lines;
    size_t textEnd = 0;         // end of the last whole code unit: a stray last byte of UTF-16 lies after it
    bool lastLineOpen = false;  // the file's last line has no line end
};

// Strips one matching outer pair of double or single quotes: "x" in double quotes gives x, while a
// mixed pair or a lone quote character is kept.
std::string Unquote(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// A leading "[" makes a header named by the text up to the first "]", or to the end when there is
// none, so "[ Main ] x" gives "Main"; otherwise the text before the first "=" names a key, and a
// line without "=" or with an empty name stays Other.
void Classify(TLine& line, const std::string& text, size_t valueByte) {
    const std::string t = TrimLeft(text);
    if (t.empty() || t[0] == ';') return;
    if (t[0] == '[') {
        const size_t close = t.find(']');
        line.kind = TLine::Section;
        line.name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return;
    }
    const size_t eq = t.find('=');
    if (eq == std::string::npos) return;
    std::string key = Trim(t.substr(0, eq));
    if (key.empty()) return;
    line.kind = TLine::Key;
    line.name = std::move(key);
    // Trimmed before unquoting, so blanks inside quotes survive; then limited to kMaxValueChars by
    // Utf8Left.
    line.value = std::string(Utf8Left(Unquote(Trim(t.substr(eq + 1))), TIniFile::kMaxValueChars));
    line.valueBegin = valueByte;
}

bool AnyOf(std::span<const std::string_view> names, std::string_view name) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return SameText(n, name); });
}

// Only a line whose first character after the blanks is "[" can be a header, and blanks and
// "[" are the same code units in every encoding, so the lines of the other sections are
// passed over undecoded.
TContent Parse(std::string_view b, std::span<const std::string_view> sections) {
    // Offsets stay byte offsets into b: the byte-order mark is skipped and, in UTF-16, each step
    // covers two bytes.
    TContent c;
    const TDetectedEncoding detected = DetectTextEncoding(b);
    c.encoding = detected.Encoding;
    const size_t start = detected.MarkLength;
    const bool bigEndian = c.encoding == TTextEncoding::Utf16Be;
    const size_t unit = c.encoding == TTextEncoding::Utf16Le || bigEndian ? 2 : 1;
    // Bytes 0x5B 0x00 give "[" in UTF-16LE; bytes 0x00 0x5B give it in UTF-16BE.
    auto unitAt = [&](size_t i) -> unsigned {
        if (unit == 1) return static_cast<unsigned char>(b[i]);
        const unsigned first = static_cast<unsigned char>(b[i]), second = static_cast<unsigned char>(b[i + 1]);
        return bigEndian ? (first << 8) | second : first | (second << 8);
    };
    bool lineEndKnown = false;
    bool inSection = false;  // the lines belong to a section asked for
    size_t i = start;
    // Whole code units only: a UTF-16 body of 7 bytes after the mark stops after 6, and the odd
    // byte belongs to no line.
    const size_t stop = start + (b.size() - start) / unit * unit;
    while (i < stop) {
        TLine line;
        line.begin = i;
        size_t equalsByte = std::string::npos;
        size_t firstChar = std::string::npos;
        while (i < stop) {
            const unsigned u = unitAt(i);
            if (u == '\r' || u == '\n') break;
            if (firstChar == std::string::npos && u > ' ') firstChar = i;
            if (equalsByte == std::string::npos && u == '=') equalsByte = i;
            i += unit;
        }
        line.end = i;
        if (i < stop) {
            const size_t eolStart = i;
            // CR LF is one line end; a lone CR or a lone LF is one too.
            if (unitAt(i) == '\r' && i + unit < stop && unitAt(i + unit) == '\n') i += unit;
            i += unit;
            // The first line end, in its raw bytes, is what the lines a write adds end with.
            if (!lineEndKnown) c.lineEnd = std::string(b.substr(eolStart, i - eolStart)), lineEndKnown = true;
        }
        line.next = i;
        // Set for every line, so after the loop it tells whether the last line lacks a line end.
        c.lastLineOpen = line.next == line.end;
        const bool header = firstChar != std::string::npos && unitAt(firstChar) == '[';
        // Lines of sections not asked for are skipped undecoded; headers of every section are
        // kept, because each one ends the key run of the section before it.
        if (!header && !inSection) continue;
        // A rewritten value keeps the blanks that stood between "=" and the old value.
        size_t valueByte = equalsByte;
        // Steps past "=" and any blanks or tabs after it: in "Key =  old" it lands on "o", and on
        // the line end when the value is empty.
        if (valueByte != std::string::npos)
            for (valueByte += unit; valueByte < line.end && (unitAt(valueByte) == ' ' || unitAt(valueByte) == '\t');)
                valueByte += unit;
        Classify(line, DecodeText(b.substr(line.begin, line.end - line.begin), c.encoding), valueByte);
        if (line.kind == TLine::Section) inSection = AnyOf(sections, line.name);
        if (line.kind != TLine::Other) c.lines.push_back(std::move(line));
    }
    // When there is no line end at all, an empty file included, added lines get CR LF in the
    // file's encoding.
    if (!lineEndKnown) c.lineEnd = EncodeText("\r\n", c.encoding);
    c.textEnd = stop;
    return c;
}

// Index of the first header of the section, if any.
std::optional<size_t> FindSection(const TContent& c, std::string_view section) {
    for (size_t i = 0; i < c.lines.size(); ++i)
        if (c.lines[i].kind == TLine::Section && SameText(c.lines[i].name, section)) return i;
    return std::nullopt;
}

template <typename F>
void ForEachKey(const TContent& c, size_t header, F f) {
    // Key lines after a header, up to the next header of any section; f returns false to stop
    // early.
    for (size_t i = header + 1; i < c.lines.size() && c.lines[i].kind != TLine::Section; ++i)
        if (c.lines[i].kind == TLine::Key && !f(i)) return;
}

// Only keys under the first header of the section count, and the first key of the name wins, as in
// Read.
std::optional<size_t> FindKey(const TContent& c, std::string_view section, std::string_view key) {
    const auto header = FindSection(c, section);
    if (!header) return std::nullopt;
    std::optional<size_t> found;
    ForEachKey(c, *header, [&](size_t i) {
        if (SameText(c.lines[i].name, key)) found = i;
        return !found;
    });
    return found;
}

// Cuts at the first NUL and makes each CR and each LF a blank: "a\r\nb" gives "a  b".
std::string Sanitized(std::string_view value) {
    std::string v(value.substr(0, value.find('\0')));
    for (char& ch : v)
        if (ch == '\r' || ch == '\n') ch = ' ';
    return v;
}

}  // namespace

TIniFile::TIniFile(std::string fileName, const std::string& bareNameFolder) : FFileName(std::move(fileName)) {
    // Only a bare name gets the folder: "app.ini" with "/etc" becomes "/etc/app.ini"; an empty
    // name, or one with a folder, stays as given.
    if (!FFileName.empty() && ExtractFileName(FFileName) == FFileName) FFileName = bareNameFolder + kPathDelimiter + FFileName;
}

TIniReading TIniFile::Read(std::initializer_list<std::string_view> sections) const {
    const auto bytes = ReadWholeFile(FFileName);
    const TContent c = Parse(bytes ? std::string_view(*bytes) : std::string_view(), sections);
    TIniReading reading;
    TIniReading::TSection* collecting = nullptr;
    for (const TLine& line : c.lines) {
        if (line.kind == TLine::Key) {
            if (collecting) collecting->Keys.push_back({line.name, line.value});
        } else if (AnyOf(sections, line.name) && !reading.FindSection(line.name)) {
            collecting = &reading.FSections.emplace_back(TIniReading::TSection{line.name, {}});
        } else {
            collecting = nullptr;
        }
    }
    return reading;
}

bool TIniFile::SectionExists(std::string_view section) const { return Read({section}).SectionExists(section); }

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
    return Read({section}).ValueExists(section, key);
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
    return Read({section}).ReadSection(section);
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    return Read({section}).ReadString(section, key, defaultValue);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const {
    return Read({section}).ReadInteger(section, key, defaultValue);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return Read({section}).ReadBool(section, key, defaultValue);
}

TDateTime TIniFile::ReadDateTime(std::string_view section, std::string_view key, TDateTime defaultValue,
                                 const TFormatSettings& fs) const {
    return Read({section}).ReadDateTime(section, key, defaultValue, fs);
}

const TIniReading::TSection* TIniReading::FindSection(std::string_view section) const {
    for (const TSection& s : FSections)
        if (SameText(s.Name, section)) return &s;
    return nullptr;
}

const TIniReading::TKey* TIniReading::FindKey(std::string_view section, std::string_view key) const {
    if (const TSection* s = FindSection(section))
        for (const TKey& k : s->Keys)
            if (SameText(k.Name, key)) return &k;
    return nullptr;
}

bool TIniReading::SectionExists(std::string_view section) const {
    const TSection* s = FindSection(section);
    // A header holding no keys reads as absent, and so does one whose keys stand only under a
    // later header of the same name.
    return s && !s->Keys.empty();
}

bool TIniReading::ValueExists(std::string_view section, std::string_view key) const {
    return FindKey(section, key) != nullptr;
}

std::vector<std::string> TIniReading::ReadSection(std::string_view section) const {
    std::vector<std::string> keys;
    if (const TSection* s = FindSection(section))
        for (const TKey& k : s->Keys) keys.push_back(k.Name);
    return keys;
}

std::string TIniReading::ReadString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue) const {
    const TKey* k = FindKey(section, key);
    return k ? k->Value : std::string(defaultValue);
}

int32_t TIniReading::ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const {
    std::string text = ReadString(section, key, "");
    // Only texts longer than two characters change: "0x1F" is passed on as "$1F", while "0x" alone
    // is passed on as it is.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.replace(0, 2, "$");
    return TryStrToInt(text).value_or(defaultValue);
}

bool TIniReading::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    // The default goes in as 1 or 0; any nonzero integer, such as "2" or "-1", reads as true.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

TDateTime TIniReading::ReadDateTime(std::string_view section, std::string_view key, TDateTime defaultValue,
                                    const TFormatSettings& fs) const {
    const std::string text = ReadString(section, key, "");
    TDateTime value;
    if (text.empty() || !TryStrToDateTime(text, fs, value)) return defaultValue;
    return value;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    const std::string v = Sanitized(value);
    // RewriteFile may call this again after another program's change, so it works from current
    // alone and keeps no state between calls.
    const auto change = [&](const std::string& current) {
        const TContent c = Parse(current, std::initializer_list<std::string_view>{section});
        // The bytes from..to of the file give way to the text put; one copy of a large file.
        const auto replaced = [&](size_t from, size_t to, const std::string& put) {
            std::string b;
            b.reserve(current.size() - (to - from) + put.size());
            b.append(current, 0, from).append(put).append(current, to);
            return b;
        };
        // The key's name, the blanks after "=" and the line end all stay, so "Key =  old" becomes
        // "Key =  new".
        if (const auto line = FindKey(c, section, key)) {
            const TLine& l = c.lines[*line];
            return replaced(l.valueBegin, l.end, EncodeText(v, c.encoding));
        } else if (const auto header = FindSection(c, section)) {
            // The new line goes after the section's last key, or after the header when the section
            // has none; comments and blank lines after that key end up below it.
            size_t last = *header;
            ForEachKey(c, *header, [&](size_t i) {
                last = i;
                return true;
            });
            const TLine& l = c.lines[last];
            std::string insert = EncodeText(std::string(key) + "=" + v, c.encoding) + c.lineEnd;
            if (l.next == l.end) insert = c.lineEnd + insert;  // the last line of the file had no line end
            return replaced(l.next, l.next, insert);
        } else {
            // A new file gets no byte-order mark: Windows-1252. The section goes after the last
            // whole code unit, so that a stray odd byte of UTF-16 cannot shift it out of step.
            std::string add;
            // An open last line first gets its line end, so the header starts a line of its own.
            if (c.lastLineOpen) add = c.lineEnd;
            add += EncodeText("[" + std::string(section) + "]", c.encoding) + c.lineEnd;
            add += EncodeText(std::string(key) + "=" + v, c.encoding) + c.lineEnd;
            return replaced(c.textEnd, c.textEnd, add);
        }
    };
    try {
        RewriteFile(FFileName, change, FNewFileMode);
    } catch (const Exception&) {
        // The system's reason is dropped; callers see only this text.
        throw Exception("Unable to write to " + FFileName);
    }
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteDateTime(std::string_view section, std::string_view key, TDateTime value,
                             const TFormatSettings& fs) {
    WriteString(section, key, DateTimeToStr(value, fs));
}

}  // namespace iqo
