#include "ExactDecimal.h"

#include <algorithm>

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
    if ((whole.empty() && fraction.empty()) || !allDigits(whole) || !allDigits(fraction)) return false;
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    if (negative && !(whole.empty() && fraction.empty())) out += '-';
    if (whole.empty()) {
        out += '0';
    } else {
        out += whole;
    }
    if (!fraction.empty()) out.append(1, '.').append(fraction);
    return true;
}

}  // namespace iqo
