#include "XmlChars.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "RowBlock.h"
#include "platform/CodePage.h"

namespace iqo {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL, kLow7 = 0x7F * kOnes, kHigh = 0x80 * kOnes;

// The high bit of each byte of x that is 0; the other bits clear (no carry crosses a byte).
uint64_t ZeroBytes(uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); }

// Whether any of the 32 bytes at p is non-ASCII or a control character other than tab, LF
// and CR: only those can be characters that need a closer look. Exact per byte, so that the
// CR of every row does not leave the fast path.
bool MayNeedReplacement(const char* p) {
    uint64_t words[4];
    std::memcpy(words, p, sizeof words);
    uint64_t flagged = 0;
    for (uint64_t w : words) {
        const uint64_t control = ~(((w & kLow7) + 0x60 * kOnes) | w) & kHigh;
        const uint64_t allowed = ZeroBytes(w ^ ('\t' * kOnes)) | ZeroBytes(w ^ ('\n' * kOnes)) | ZeroBytes(w ^ ('\r' * kOnes));
        flagged |= (w & kHigh) | (control & ~allowed);
    }
    return flagged != 0;
}

constexpr const char kReplacement[] = "\xEF\xBF\xBD";

// How AppendXmlText treats a byte: kept as it is, escaped, or looked at as a character.
enum TByteClass : uint8_t { kKept = 0, kEscaped = 1, kCharacter = 2 };

constexpr std::array<uint8_t, 256> MakeByteClasses() {
    std::array<uint8_t, 256> table{};
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = i >= 0x80 || (i < 0x20 && i != '\t' && i != '\n' && i != '\r') ? kCharacter : kKept;
    for (const char c : {'&', '\'', '"', '<', '>'}) table[static_cast<unsigned char>(c)] = kEscaped;
    return table;
}

constexpr std::array<uint8_t, 256> kByteClasses = MakeByteClasses();

// The character reference of an escaped byte; six characters each.
const char* Reference(char c) {
    switch (c) {
        case '&': return "&#x26;";
        case '\'': return "&#x27;";
        case '"': return "&#x22;";
        case '<': return "&#x3c;";
        default: return "&#x3e;";
    }
}

}  // namespace

int XmlCharLength(std::string_view text, size_t pos) {
    const auto lead = static_cast<uint8_t>(text[pos]);
    if (lead < 0x20) return lead == '\t' || lead == '\n' || lead == '\r' ? 1 : -1;
    if (lead < 0x80) return 1;
    const int length = Utf8SequenceLength(text, pos);
    // U+FFFE and U+FFFF (EF BF BE, EF BF BF); surrogates are never well-formed UTF-8.
    if (length == 3 && lead == 0xEF && static_cast<uint8_t>(text[pos + 1]) == 0xBF &&
        static_cast<uint8_t>(text[pos + 2]) >= 0xBE)
        return -3;
    return length;
}

size_t XmlSafeLength(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        if (pos + 32 <= text.size() && !MayNeedReplacement(text.data() + pos)) {
            pos += 32;
            continue;
        }
        const int length = XmlCharLength(text, pos);
        if (length < 0) break;
        pos += static_cast<size_t>(length);
    }
    return pos;
}

void AppendXmlEscaped(std::string& out, std::string_view value) {
    const char* p = value.data();
    const char* const end = p + value.size();
    const auto escaped = [](const char* q) { return kByteClasses[static_cast<unsigned char>(*q)] & kEscaped; };
    const char* run = p;
    while (p != end) {
        // Most text holds no special at all: look at eight bytes per step.
        if (end - p >= 8 && !(escaped(p) | escaped(p + 1) | escaped(p + 2) | escaped(p + 3) | escaped(p + 4) |
                              escaped(p + 5) | escaped(p + 6) | escaped(p + 7))) {
            p += 8;
            continue;
        }
        if (escaped(p)) {
            out.append(run, static_cast<size_t>(p - run)).append(Reference(*p), 6);
            run = p + 1;
        }
        ++p;
    }
    out.append(run, static_cast<size_t>(end - run));
}

// Escaping changes only ASCII bytes into ASCII text that starts with "&", and "&" ends an
// ill-formed subpart just as the byte it stands for does: escaping and replacing in one pass
// gives what the two passes give.
template <typename TOut>
void AppendXmlText(TOut& out, std::string_view value) {
    const char* const begin = value.data();
    const char* const end = begin + value.size();
    const auto cls = [](const char* p) { return kByteClasses[static_cast<unsigned char>(*p)]; };
    const char* run = begin;  // the start of the bytes kept since the last change
    const char* p = begin;
    while (p != end) {
        // Most text holds neither specials nor other than printable ASCII: eight bytes a step.
        if (end - p >= 8 && (cls(p) | cls(p + 1) | cls(p + 2) | cls(p + 3) | cls(p + 4) | cls(p + 5) | cls(p + 6) |
                             cls(p + 7)) == kKept) {
            p += 8;
            continue;
        }
        const uint8_t c = cls(p);
        if (c == kKept) {
            ++p;
            continue;
        }
        if (c == kEscaped) {
            out.append(run, static_cast<size_t>(p - run));
            out.append(Reference(*p), 6);
            run = ++p;
            continue;
        }
        const int length = XmlCharLength(value, static_cast<size_t>(p - begin));
        if (length > 0) {
            p += length;
            continue;
        }
        out.append(run, static_cast<size_t>(p - run));
        out.append(kReplacement, 3);
        run = p += -length;
    }
    out.append(run, static_cast<size_t>(end - run));
}

template void AppendXmlText(std::string& out, std::string_view value);
template void AppendXmlText(TRowBlock& out, std::string_view value);

}  // namespace iqo
