/*
 * String helpers: trimming of bytes up to 0x20, ASCII and Unicode upper case, case-blind
 * comparison, integer parsing and replacement of substrings. The Unicode routines walk UTF-8 one
 * code point at a time with DecodeUtf8, which moves the position on. They map each code point
 * through UpperChar, which handles ASCII itself and hands the rest to the host's UpperCaseChar.
 * UpperCase then writes the result back with AppendUtf8.
 */
#include "TextUtils.h"

#include "CodePage.h"

namespace iqo {

namespace {

// The cast to unsigned char keeps bytes 0x80 and above, such as UTF-8 lead and continuation bytes,
// from counting as blanks where char is signed.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

char32_t UpperChar(char32_t cp) {
    // ASCII is mapped here without a call to the host table.
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
    return UpperCaseChar(cp);
}

}  // namespace

std::string Trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    // The second loop stops at b, so an all-blank text gives an empty string: for "  ", b becomes
    // 2 and e stays 2.
    return std::string(text.substr(b, e - b));
}

std::string TrimLeft(std::string_view text) {
    size_t b = 0;
    while (b < text.size() && IsBlank(text[b])) ++b;
    return std::string(text.substr(b));
}

std::string TrimRight(std::string_view text) {
    size_t e = text.size();
    while (e > 0 && IsBlank(text[e - 1])) --e;
    return std::string(text.substr(0, e));
}

std::string UpperCaseAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

std::string UpperCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The loop has no increment of its own, because DecodeUtf8 moves pos past each decoded
    // sequence.
    for (size_t pos = 0; pos < text.size();) AppendUtf8(out, UpperChar(DecodeUtf8(text, pos)));
    return out;
}

bool SameText(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[j]);
        // When both bytes are ASCII they are compared without decoding. Otherwise each side is
        // decoded separately, because equal characters may take different byte lengths, so i and j
        // advance independently.
        if (ca < 0x80 && cb < 0x80) {
            if (UpperChar(ca) != UpperChar(cb)) return false;
            ++i, ++j;
            continue;
        }
        if (UpperChar(DecodeUtf8(a, i)) != UpperChar(DecodeUtf8(b, j))) return false;
    }
    // A text that is a prefix of the other leaves one index short of its end, so the result is
    // false.
    return i == a.size() && j == b.size();
}

std::optional<int32_t> TryStrToInt(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    // Both signs are accepted, but only '-' sets negative.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    bool hex = false;
    if (i < text.size() && text[i] == '$') hex = true, ++i;
    // An empty text, or one holding only a sign and/or "$", does not convert.
    if (i >= text.size()) return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * (hex ? 16 : 10) + digit;
        // The limit 2^31 lets "-2147483648" reach INT32_MIN and stops growth long before int64
        // overflow. "$80000000" passes this test with 2147483648 but then fails the range check
        // below as a positive value.
        if (value > 0x80000000LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
    return static_cast<int32_t>(value);
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    // An empty pattern would match at the same place forever.
    if (from.empty()) return text;
    // pos moves past the inserted text, so a replacement that contains the pattern is not scanned
    // again: replacing "a" by "aa" in "aa" gives "aaaa".
    for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
    return text;
}

}  // namespace iqo
