#pragma once

#include <windows.h>

#include <string>

namespace iqo {

// The system's text for a Windows error code, without its trailing line end.
std::string WindowsErrorText(DWORD error);
// The errno value that stands for a Windows error code at the file-operations seam.
int ErrnoOfWindowsError(DWORD error);

}  // namespace iqo
