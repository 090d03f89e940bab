#include <windows.h>

#include "platform/DynamicLibrary.h"
#include "platform/Exception.h"
#include "platform/win32/WideText.h"
#include "platform/win32/WindowsError.h"

namespace iqo {

namespace {

// A library named by a path is loaded with the folder it lies in searched first for the
// libraries it needs itself (fbclient.dll with its companions).
DWORD LoadFlagsOf(const std::string& path) {
    return path.find_first_of("\\/") != std::string::npos ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
}

}  // namespace

bool TDynamicLibrary::IsLoaded(const std::string& path) { return GetModuleHandleW(Wide(path).c_str()) != nullptr; }

TDynamicLibrary::TDynamicLibrary(const std::string& path) {
    FHandle = LoadLibraryExW(Wide(path).c_str(), nullptr, LoadFlagsOf(path));
    if (!FHandle) throw Exception(path + ": " + WindowsErrorText(GetLastError()));
}

// Never freed: the library stays resident until the process ends.
TDynamicLibrary::~TDynamicLibrary() = default;

void* TDynamicLibrary::Symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(FHandle), name));
}

}  // namespace iqo
