#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace iqo {

// An exact decimal text (optional sign, digits, optional "." and digits) in canonical form:
// "-" only when not zero, no leading zeros ("0" when there are none), no trailing fraction
// zeros, no point when the fraction is zero. False, with nothing appended, for any other text.
// The rowset writer and the combined query both write decimals this way.
bool AppendExactDecimal(std::string& out, std::string_view text);

// The canonical exact decimal of an integer scaled by ten to the power -scale (12345 and 2
// give "123.45").
std::string ScaledIntegerText(int64_t unscaled, int scale);

// The canonical exact decimal of a number text that may carry an exponent ("1.5E+3" gives
// "1500"); empty for any other text (NaN, Infinity) and for exponents beyond 400.
std::optional<std::string> ExactDecimalOfNumberText(std::string_view text);

}  // namespace iqo
