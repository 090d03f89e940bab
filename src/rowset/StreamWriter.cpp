#include "StreamWriter.h"

#include <cstdint>
#include <cstring>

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

// The bytes of the character at pos when it is well-formed UTF-8 and a character that XML 1.0
// allows; else the negated length of what one U+FFFD replaces.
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

// The length of the prefix that goes out unchanged (fast over printable ASCII).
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

}  // namespace

void StreamWriter::Write(std::string_view value) {
    size_t good = XmlSafeLength(value);
    if (good == value.size()) {
        FOutput.Write(value);
        return;
    }
    FRepaired.clear();
    do {
        FRepaired.append(value.substr(0, good)).append("\xEF\xBF\xBD");
        value.remove_prefix(good + static_cast<size_t>(-XmlCharLength(value, good)));
        good = XmlSafeLength(value);
    } while (good < value.size());
    FRepaired.append(value);
    FOutput.Write(FRepaired);
}

void StreamWriter::WriteLine(std::string_view value) {
    Write(value);
    FOutput.Write("\r\n");
}

}  // namespace iqo
