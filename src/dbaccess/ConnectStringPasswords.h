#pragma once

#include <string>
#include <string_view>

namespace iqo {

// What stands for a password in a text shown to anybody.
inline constexpr const char* kMaskedPassword = "***";

// The text with the value of every PWD= and Password= pair (without regard to case) replaced
// by kMaskedPassword: a connection string, or any text that quotes one, made fit for a log.
std::string MaskConnectStringPasswords(std::string_view text);

}  // namespace iqo
