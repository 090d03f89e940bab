#pragma once

namespace iqo {

// The file name of the Firebird client library on this host, as the "InterBase" provider loads
// it by default and as it lies in the folder that the settings name.
#ifdef _WIN32
inline constexpr const char* kFirebirdClientLibraryName = "fbclient.dll";
#else
inline constexpr const char* kFirebirdClientLibraryName = "libfbclient.so.2";
#endif

}  // namespace iqo
