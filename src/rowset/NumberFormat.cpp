#include "NumberFormat.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

namespace iqo {

namespace {

// The four digits of v < 10000 at p; (v * 5243) >> 19 is v / 100 below 43699.
void PutFourDigits(char* p, uint32_t v) {
    const uint32_t high = (v * 5243) >> 19;
    std::memcpy(p, kDigitPairs + 2 * high, 2);
    std::memcpy(p + 2, kDigitPairs + 2 * (v - 100 * high), 2);
}

// The decimal digits of v, written so that they end at end; returns their start. Four digits
// a step in 32-bit arithmetic, and a value above 32 bits gives eight digits to each 64-bit
// division first.
char* PutDigitsBefore(char* end, uint64_t v) {
    while (v > UINT32_MAX) {
        const auto low = static_cast<uint32_t>(v % 100000000);
        v /= 100000000;
        const uint32_t high = low / 10000;
        end -= 8;
        PutFourDigits(end, high);
        PutFourDigits(end + 4, low - 10000 * high);
    }
    auto rest = static_cast<uint32_t>(v);
    while (rest >= 10000) {
        const uint32_t high = rest / 10000;
        end -= 4;
        PutFourDigits(end, rest - 10000 * high);
        rest = high;
    }
    if (rest >= 100) {
        const uint32_t high = (rest * 5243) >> 19;
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * (rest - 100 * high), 2);
        rest = high;
    }
    if (rest >= 10) {
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * rest, 2);
    } else {
        *--end = static_cast<char>('0' + rest);
    }
    return end;
}

// 0 and the powers of ten from 10: the smallest value of each digit count past one.
constexpr uint64_t kDigitCountBounds[] = {0,
                                          10,
                                          100,
                                          1000,
                                          10000,
                                          100000,
                                          1000000,
                                          10000000,
                                          100000000,
                                          1000000000,
                                          10000000000,
                                          100000000000,
                                          1000000000000,
                                          10000000000000,
                                          100000000000000,
                                          1000000000000000,
                                          10000000000000000,
                                          100000000000000000,
                                          1000000000000000000,
                                          10000000000000000000u};

// The number of decimal digits of v: log10 from the bit length (1233 / 4096 is just above
// log10(2)), one more when v reaches the next power of ten.
int DigitCount(uint64_t v) {
    const int below = static_cast<int>((static_cast<unsigned>(std::bit_width(v)) * 1233) >> 12);
    return below + (v >= kDigitCountBounds[below] ? 1 : 0);
}

// The decimal digits of v at p; returns their end.
char* PutDigits(char* p, uint64_t v) {
    char* const end = p + DigitCount(v);
    PutDigitsBefore(end, v);
    return end;
}

char* Copy(char* p, const char* text, int count) {
    std::memcpy(p, text, static_cast<size_t>(count));
    return p + count;
}

char* Fill(char* p, int count, char c) {
    std::memset(p, c, static_cast<size_t>(count));
    return p + count;
}

uint64_t Magnitude(int64_t value) { return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value); }

constexpr int kMaxPrecision = 18;
// Significant digits of the first, correctly rounded reading of a value: enough above any
// precision that a tie can only hide behind a tail of "5000".
constexpr int kReadDigits = kMaxPrecision + 4;
// Every double's exact decimal expansion has at most 767 significant digits.
constexpr int kExactDigits = 770;

// A positive value rounded to decimal digits: 0.d1d2...dn x 10^Exponent, no trailing zero
// among the digits; no digits is zero.
struct TDecimal {
    char Digits[kMaxPrecision + 2];
    int Count = 0;
    int Exponent = 0;
};

// Turns the scientific text of to_chars ("d.ddde+xx" or "de-xx") into its digits, moved to
// the front, and returns their count; exponent receives E of the 0.ddd form.
int SplitScientific(char* text, const char* end, int& exponent) {
    char* e = std::find(text, const_cast<char*>(end), 'e');
    int count = 1;
    if (e - text > 1) {
        count = static_cast<int>(e - text) - 1;
        std::memmove(text + 1, text + 2, static_cast<size_t>(count - 1));
    }
    int exp10 = 0;
    std::from_chars(e + 1 + (e[1] == '+'), end, exp10);
    exponent = exp10 + 1;
    return count;
}

int KeptDigits(int precision, int decimals, int exponent) {
    return decimals < 0 ? precision : std::min(precision, exponent + decimals);
}

void StripTrailingZeros(TDecimal& d) {
    while (d.Count > 0 && d.Digits[d.Count - 1] == '0') --d.Count;
    if (d.Count == 0) d.Exponent = 0;
}

// The quick way for the values most columns hold, decimals of few digits: when value x 10^k,
// rounded once, is an integer N of no more digits than are kept, the value lies within 2^-53
// of N x 10^-k, which is closer than half a unit of the 15th digit: N's digits are the
// rounded value. False when no k up to 15 gives such an integer.
bool RoundScaledInteger(double value, int precision, int decimals, TDecimal& d) {
    static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                                         1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const double limit = kPowers[precision];
    for (int k = 0; k <= 15; ++k) {
        const double scaled = value * kPowers[k];
        if (scaled >= limit) return false;
        // Below 10^15 the conversion to an integer is exact exactly when scaled is whole.
        const auto whole = static_cast<uint64_t>(scaled);
        if (static_cast<double>(whole) != scaled) continue;
        const int count = DigitCount(whole);
        d.Exponent = count - k;
        if (count > KeptDigits(precision, decimals, d.Exponent)) return false;
        // Below 10^15: no more digits than Digits holds.
        PutDigitsBefore(d.Digits + count, whole);
        d.Count = count;
        StripTrailingZeros(d);
        return true;
    }
    return false;
}

// Rounds a positive finite value to `precision` significant digits and, when decimals is not
// negative, to that many digits after the point, half away from zero of its exact value.
TDecimal RoundDecimal(double value, int precision, int decimals) {
    TDecimal d;
    char text[kExactDigits + 16];
    // The shortest text that reads back as a normal value lies within half a unit in its
    // last place (2^-53 of it); at 15 digits or fewer that is closer than half a unit of the
    // last kept digit, so when it has no more digits than are kept it is the rounded value
    // itself. Subnormal values carry fewer bits and take the long way.
    if (precision <= 15 && value >= DBL_MIN) {
        if (RoundScaledInteger(value, precision, decimals, d)) return d;
        const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
        const int count = SplitScientific(text, r.ptr, d.Exponent);
        if (count <= KeptDigits(precision, decimals, d.Exponent)) {
            std::memcpy(d.Digits, text, static_cast<size_t>(count));
            d.Count = count;
            StripTrailingZeros(d);
            return d;
        }
    }
    auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, kReadDigits - 1);
    SplitScientific(text, r.ptr, d.Exponent);
    const int kept = KeptDigits(precision, decimals, d.Exponent);
    if (kept < 0) return TDecimal{};
    // A read ending in 5000... may be a tie or may have been rounded up to one: only the
    // exact expansion tells.
    if (text[kept] == '5' && std::all_of(text + kept + 1, text + kReadDigits, [](char c) { return c == '0'; })) {
        r = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, kExactDigits);
        int exponent;
        SplitScientific(text, r.ptr, exponent);
    }
    std::memcpy(d.Digits, text, static_cast<size_t>(kept));
    d.Count = kept;
    if (text[kept] >= '5') {
        int i = kept - 1;
        while (i >= 0 && d.Digits[i] == '9') d.Digits[i--] = '0';
        if (i >= 0) {
            ++d.Digits[i];
        } else {
            d.Digits[0] = '1';
            d.Count = 1;
            ++d.Exponent;
        }
    }
    StripTrailingZeros(d);
    return d;
}

// The text of NaN and the infinities; empty for a finite value.
std::string_view NonFinite(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    return {};
}

int HeldPrecision(int precision) { return std::clamp(precision, 2, kMaxPrecision); }

char* PutGeneral(char* p, const TDecimal& d, bool negative, int precision, int exponentDigits) {
    if (d.Count == 0) {
        *p = '0';
        return p + 1;
    }
    if (negative) *p++ = '-';
    const int e = d.Exponent;
    const int count = d.Count;
    if (e > precision || e < -3) {
        *p++ = d.Digits[0];
        if (count > 1) {
            *p++ = '.';
            p = Copy(p, d.Digits + 1, count - 1);
        }
        *p++ = 'E';
        if (e - 1 < 0) *p++ = '-';
        return PutZeroPadded(p, std::abs(e - 1), exponentDigits > 4 ? 0 : exponentDigits);
    }
    if (e <= 0) {
        *p++ = '0';
        *p++ = '.';
        return Copy(Fill(p, -e, '0'), d.Digits, count);
    }
    if (count <= e) return Fill(Copy(p, d.Digits, count), e - count, '0');
    p = Copy(p, d.Digits, e);
    *p++ = '.';
    return Copy(p, d.Digits + e, count - e);
}

// The Append form of a Put form.
template <typename TPut, typename... TArgs>
void AppendPut(std::string& out, TPut put, TArgs... args) {
    char text[kNumberRoom];
    out.append(text, static_cast<size_t>(put(text, args...) - text));
}

}  // namespace

char* PutGeneralNumber(char* p, double value, int precision, int exponentDigits) {
    if (const std::string_view text = NonFinite(value); !text.empty())
        return Copy(p, text.data(), static_cast<int>(text.size()));
    precision = HeldPrecision(precision);
    const TDecimal d = value == 0 ? TDecimal{} : RoundDecimal(std::fabs(value), precision, -1);
    return PutGeneral(p, d, value < 0, precision, exponentDigits);
}

char* PutFixedNumber(char* p, double value, int precision, int decimals) {
    if (const std::string_view text = NonFinite(value); !text.empty())
        return Copy(p, text.data(), static_cast<int>(text.size()));
    precision = HeldPrecision(precision);
    decimals = std::clamp(decimals, 0, kMaxPrecision);
    const TDecimal d = value == 0 ? TDecimal{} : RoundDecimal(std::fabs(value), precision, decimals);
    if (d.Exponent > precision) return PutGeneral(p, d, value < 0, precision, decimals);
    if (d.Count > 0 && value < 0) *p++ = '-';
    const int e = d.Exponent;
    const int count = d.Count;
    if (e <= 0) {
        *p++ = '0';
    } else {
        p = Copy(p, d.Digits, std::min(e, count));
        if (count < e) p = Fill(p, e - count, '0');
    }
    if (decimals == 0) return p;
    *p++ = '.';
    char* const start = p;
    if (e < 0) p = Fill(p, -e, '0');
    if (count > std::max(e, 0)) p = Copy(p, d.Digits + std::max(e, 0), count - std::max(e, 0));
    return Fill(p, decimals - static_cast<int>(p - start), '0');
}

char* PutInteger(char* p, int64_t value) {
    if (value < 0) *p++ = '-';
    return PutDigits(p, Magnitude(value));
}

char* PutInteger(char* p, uint64_t value) { return PutDigits(p, value); }

char* PutZeroPadded(char* p, int64_t value, int width) {
    const int count = DigitCount(Magnitude(value)) + (value < 0 ? 1 : 0);
    if (count < width) p = Fill(p, width - count, '0');
    return PutInteger(p, value);
}

char* PutCurrency(char* p, int64_t scaled) {
    // The digits of value * 10000 with at least one before the four decimals, the sign in front.
    char text[32];
    char* const end = text + sizeof text;
    char* digits = PutDigitsBefore(end, Magnitude(scaled));
    while (end - digits < 5) *--digits = '0';
    // The decimals lose their trailing zeros; the whole part moves one place to the front to
    // make room for the point, so that the text goes out in one piece.
    char* const point = end - 4;
    int fraction = 4;
    while (fraction > 0 && point[fraction - 1] == '0') --fraction;
    if (scaled < 0) *--digits = '-';
    char* const start = digits - 1;
    std::memmove(start, digits, static_cast<size_t>(point - digits));
    point[-1] = '.';
    const char* const stop = fraction > 0 ? point + fraction : point - 1;
    return Copy(p, start, static_cast<int>(stop - start));
}

void AppendGeneralNumber(std::string& out, double value, int precision, int exponentDigits) {
    AppendPut(out, PutGeneralNumber, value, precision, exponentDigits);
}

void AppendFixedNumber(std::string& out, double value, int precision, int decimals) {
    AppendPut(out, PutFixedNumber, value, precision, decimals);
}

void AppendCurrency(std::string& out, int64_t scaled) { AppendPut(out, PutCurrency, scaled); }

void AppendInteger(std::string& out, int64_t value) {
    AppendPut(out, static_cast<char* (*)(char*, int64_t)>(PutInteger), value);
}

void AppendInteger(std::string& out, uint64_t value) {
    AppendPut(out, static_cast<char* (*)(char*, uint64_t)>(PutInteger), value);
}

void AppendZeroPadded(std::string& out, int64_t value, int width) {
    std::string text(static_cast<size_t>(std::max(width, 0)) + kNumberRoom, '\0');
    out.append(text.data(), static_cast<size_t>(PutZeroPadded(text.data(), value, width) - text.data()));
}

}  // namespace iqo
