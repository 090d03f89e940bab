#pragma once

#include <string>

namespace iqo {

enum class TInstallMessageKind { Information, Error };

// Shows an outcome of installation or removal: a message box where a display can be opened
// (DisplayAvailable); otherwise information on standard output, errors on
// standard error.
void ShowInstallMessage(TInstallMessageKind kind, const std::string& text);

}  // namespace iqo
