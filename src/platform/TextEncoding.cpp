/*
 * Detects a byte string's encoding and converts between that encoding and UTF-8 with the CodePage
 * helpers. DetectTextEncoding's mark length tells a caller how many leading bytes to drop before
 * calling DecodeText.
 */
#include "TextEncoding.h"

#include <algorithm>

#include "CodePage.h"

namespace iqo {

TDetectedEncoding DetectTextEncoding(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return {TTextEncoding::Utf8, 3};
    if (bytes.starts_with("\xFF\xFE")) return {TTextEncoding::Utf16Le, 2};
    if (bytes.starts_with("\xFE\xFF")) return {TTextEncoding::Utf16Be, 2};
    const bool nonAscii = std::any_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; });
    // ASCII-only bytes are classed as Ansi, and non-ASCII bytes with any byte that
    // WellFormedUtf8Length does not cover are read as Windows-1252 as a whole.
    if (nonAscii && WellFormedUtf8Length(bytes) == bytes.size()) return {TTextEncoding::Utf8, 0};
    return {TTextEncoding::Ansi, 0};
}

std::string DecodeText(std::string_view bytes, TTextEncoding encoding) {
    switch (encoding) {
        case TTextEncoding::Ansi: return AnsiToUtf8(bytes);
        case TTextEncoding::Utf8: return SanitizeUtf8(bytes);
        case TTextEncoding::Utf16Le: return Utf16LeBytesToUtf8(bytes);
        case TTextEncoding::Utf16Be: return Utf16BeBytesToUtf8(bytes);
    }
    return {};
}

std::string EncodeText(std::string_view utf8, TTextEncoding encoding) {
    switch (encoding) {
        case TTextEncoding::Ansi: return Utf8ToAnsi(utf8);
        case TTextEncoding::Utf8: return std::string(utf8);
        case TTextEncoding::Utf16Le: return Utf8ToUtf16LeBytes(utf8);
        case TTextEncoding::Utf16Be: {
            // Big-endian bytes are the little-endian ones with each byte pair swapped; an odd last
            // byte stays where it is.
            std::string bytes = Utf8ToUtf16LeBytes(utf8);
            for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
            return bytes;
        }
    }
    return {};
}

}  // namespace iqo
