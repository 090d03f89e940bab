/*
 * Produces canonical exact decimal text. AppendExactDecimal checks and normalizes sign, digits and
 * point. The other two functions build a plain digit string with the point in place,
 * ScaledIntegerText from a scale and ExactDecimalOfNumberText from a written exponent, then pass
 * it through AppendExactDecimal.
 */
#include "ExactDecimal.h"

#include <algorithm>
#include <cstdlib>

namespace iqo {

bool AppendExactDecimal(std::string& out, std::string_view text) {
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
    const size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto allDigits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Texts such as "", "-", "." and "1e5" fail here, while "5." and ".5" pass.
    if ((whole.empty() && fraction.empty()) || !allDigits(whole) || !allDigits(fraction)) return false;
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    // Zero loses its sign: "-0.00" gives "0".
    if (negative && !(whole.empty() && fraction.empty())) out += '-';
    if (whole.empty()) {
        out += '0';
    } else {
        out += whole;
    }
    if (!fraction.empty()) out.append(1, '.').append(fraction);
    return true;
}

std::string ScaledIntegerText(int64_t unscaled, int scale) {
    // The magnitude as unsigned, so that the most negative integer keeps its digits.
    const uint64_t magnitude = unscaled < 0 ? 0 - static_cast<uint64_t>(unscaled) : static_cast<uint64_t>(unscaled);
    std::string digits = std::to_string(magnitude);
    if (scale > 0) {
        // Pads so a digit stays before the point: 5 with scale 3 becomes "0005", then "0.005".
        if (digits.size() <= static_cast<size_t>(scale)) digits.insert(0, static_cast<size_t>(scale) - digits.size() + 1, '0');
        digits.insert(digits.size() - static_cast<size_t>(scale), 1, '.');
    } else {
        // A negative scale multiplies: 12 with scale -2 gives "1200".
        digits.append(static_cast<size_t>(-scale), '0');
    }
    std::string out;
    AppendExactDecimal(out, (unscaled < 0 ? "-" : "") + digits);
    return out;
}

std::optional<std::string> ExactDecimalOfNumberText(std::string_view text) {
    constexpr long kMaxExponent = 400;
    const size_t e = text.find_first_of("eE");
    std::string mantissa(text.substr(0, e));
    long exponent = 0;
    if (e != std::string_view::npos) {
        const std::string written(text.substr(e + 1));
        char* end = nullptr;
        exponent = std::strtol(written.c_str(), &end, 10);
        // strtol reads a leading sign, so "E+3" and "E-3" pass, while an empty or partly numeric
        // exponent fails.
        if (written.empty() || *end != '\0' || exponent > kMaxExponent || exponent < -kMaxExponent) return std::nullopt;
    }
    std::string shifted;
    if (!AppendExactDecimal(shifted, mantissa)) return std::nullopt;
    // Move the point of the canonical mantissa by the exponent.
    const bool negative = shifted[0] == '-';
    std::string digits = shifted.substr(negative ? 1 : 0);
    size_t point = digits.find('.');
    if (point == std::string::npos) point = digits.size();
    else digits.erase(point, 1);
    // Example "-1.5E+3": digits "15", point 1, position 4, padded to "1500." and written "-1500".
    // Example "2.5E-3": position -2, so two zeros go in front, "0025" gets the point at 0, and
    // ".0025" is written "0.0025".
    long position = static_cast<long>(point) + exponent;
    if (position < 0) {
        digits.insert(0, static_cast<size_t>(-position), '0');
        position = 0;
    }
    if (static_cast<size_t>(position) > digits.size()) digits.append(static_cast<size_t>(position) - digits.size(), '0');
    digits.insert(static_cast<size_t>(position), 1, '.');
    std::string out;
    AppendExactDecimal(out, (negative ? "-" : "") + digits);
    return out;
}

}  // namespace iqo
