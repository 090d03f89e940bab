#pragma once

#include <string>
#include <string_view>

namespace iqo {

// Text is UTF-8 inside the program and UTF-16 at every call into Windows.
std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace iqo
