#pragma once

#include <string>
#include <string_view>

namespace iqo {

// An exact decimal text (optional sign, digits, optional "." and digits) in canonical form:
// "-" only when not zero, no leading zeros ("0" when there are none), no trailing fraction
// zeros, no point when the fraction is zero. False, with nothing appended, for any other text.
// The rowset writer and the combined query both write decimals this way.
bool AppendExactDecimal(std::string& out, std::string_view text);

}  // namespace iqo
