/*
 * Validates, decodes and re-encodes UTF-8, and converts between UTF-8 and UTF-16 held as strings
 * or as raw little- or big-endian bytes. Utf8SequenceLength is the one check underneath.
 * WellFormedUtf8Length scans with it, DecodeUtf8 turns its result into a code point or U+FFFD, and
 * AppendSanitizedUtf8 combines both to splice in replacements. All UTF-16-to-UTF-8 paths share
 * Utf16UnitsToUtf8 and AppendUtf8, so surrogate pairing and range checks live in one place.
 */
#include "CodePage.h"

#include <cstdint>
#include <cstring>

namespace iqo {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Whether any of the 32 bytes at p has its high bit set.
bool HasNonAscii(const char* p) {
    uint64_t words[4];
    // Copying into words avoids unaligned or aliased reads of the char buffer. The mask keeps bit
    // 7 of each byte, so OR-ing the four words tests all 32 bytes at once; the caller must
    // guarantee 32 readable bytes.
    std::memcpy(words, p, sizeof words);
    return ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) != 0;
}

}  // namespace

int Utf8SequenceLength(std::string_view text, size_t pos) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(pos);
    if (lead < 0x80) return 1;
    int length;
    // Only the first continuation byte gets the narrowed range; later ones stay 0x80 to 0xBF.
    // Example: E0 80 fails because 0x80 is below 0xA0, giving -1.
    uint8_t low = 0x80, high = 0xBF;  // range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;        // no overlong forms
        else if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;        // no overlong forms
        else if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF never start a sequence, so the ill-formed subpart is
        // the lead byte alone.
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        // A sequence cut off by the end of the text returns minus the bytes seen so far:
        // "\xE2\x82" at the end gives -2, one replacement for both bytes.
        if (pos + i >= text.size()) return -i;
        const uint8_t b = byte(pos + i);
        if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return -i;
    }
    return length;
}

size_t WellFormedUtf8Length(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        // The 32-byte ASCII skip needs that many bytes left; the tail goes byte by byte.
        if (pos + 32 <= text.size() && !HasNonAscii(text.data() + pos)) {
            pos += 32;
        } else if (static_cast<uint8_t>(text[pos]) < 0x80) {
            ++pos;
        } else {
            const int length = Utf8SequenceLength(text, pos);
            // Stops at the first ill-formed byte, so pos is the length of the well-formed prefix.
            if (length < 0) break;
            pos += static_cast<size_t>(length);
        }
    }
    return pos;
}

char32_t DecodeUtf8(std::string_view s, size_t& pos) {
    const int length = Utf8SequenceLength(s, pos);
    if (length < 0) {
        pos += static_cast<size_t>(-length);
        return kReplacement;
    }
    static constexpr uint8_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    // kLeadBits strips the length marker from the lead byte. Example: C3 A9 gives 0x03, then (3 <<
    // 6) | 0x29 = 0xE9.
    char32_t cp = static_cast<uint8_t>(s[pos]) & kLeadBits[length];
    for (int i = 1; i < length; ++i) cp = (cp << 6) | (static_cast<uint8_t>(s[pos + i]) & 0x3F);
    pos += static_cast<size_t>(length);
    return cp;
}

void AppendSanitizedUtf8(std::string& out, std::string_view text) {
    // Each round appends the valid prefix and one U+FFFD, then drops the prefix plus the
    // ill-formed subpart (at least one byte), so the text shrinks and the loop ends.
    for (size_t good = WellFormedUtf8Length(text); good < text.size(); good = WellFormedUtf8Length(text)) {
        out.append(text.substr(0, good)).append(kReplacementUtf8);
        text.remove_prefix(good + static_cast<size_t>(-Utf8SequenceLength(text, good)));
    }
    out.append(text);
}

void AppendUtf8(std::string& out, char32_t cp) {
    // Surrogates and values above U+10FFFF cannot be encoded well-formed, so they become the
    // replacement.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        const char32_t cp = DecodeUtf8(utf8, pos);
        // Example U+1F600: 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 & 0x3FF = 0x200 gives DE00.
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

namespace {

template <typename UnitAt>
std::string Utf16UnitsToUtf8(size_t count, UnitAt unitAt) {
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const char16_t u = unitAt(i);
        // A high surrogate that is last, or not followed by a low one, falls through to the
        // replacement; the next unit is then read on its own.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
            const char16_t lo = unitAt(i + 1);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // Example D83D DE00: (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
                AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
    }
    return out;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view utf16) {
    return Utf16UnitsToUtf8(utf16.size(), [&](size_t i) { return utf16[i]; });
}

std::string Utf16LeBytesToUtf8(std::string_view bytes) {
    // Integer division drops an odd last byte.
    return Utf16UnitsToUtf8(bytes.size() / 2, [&](size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    });
}

std::string Utf16BeBytesToUtf8(std::string_view bytes) {
    return Utf16UnitsToUtf8(bytes.size() / 2, [&](size_t i) {
        return static_cast<char16_t>((static_cast<unsigned char>(bytes[2 * i]) << 8) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]));
    });
}

std::string Utf8ToUtf16LeBytes(std::string_view utf8) {
    const std::u16string units = Utf8ToUtf16(utf8);
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        // Low byte first, for little-endian order.
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

std::string SanitizeUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    AppendSanitizedUtf8(out, utf8);
    return out;
}

size_t Utf8Length(std::string_view utf8) {
    size_t n = 0;
    // Each ill-formed subpart counts as one character, matching its single U+FFFD from DecodeUtf8.
    for (size_t pos = 0; pos < utf8.size(); ++n) DecodeUtf8(utf8, pos);
    return n;
}

std::string_view Utf8Left(std::string_view utf8, size_t maxChars) {
    size_t pos = 0;
    // pos only moves past whole sequences or whole ill-formed subparts, so the cut never splits a
    // well-formed character.
    for (size_t n = 0; n < maxChars && pos < utf8.size(); ++n) DecodeUtf8(utf8, pos);
    return utf8.substr(0, pos);
}

}  // namespace iqo
