#pragma once

#include <string>

namespace iqo {

// A shared library loaded at run time. It stays resident until the process ends, also after
// this object is gone, so that a library's exit handlers are registered once and the next
// loading finds it in place.
class TDynamicLibrary {
public:
    // Raises an Exception carrying the loader's reason when the library cannot be loaded.
    explicit TDynamicLibrary(const std::string& path);
    ~TDynamicLibrary();
    TDynamicLibrary(const TDynamicLibrary&) = delete;
    TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

    // Whether a library of this path is loaded in the process already.
    static bool IsLoaded(const std::string& path);

    // The address of an entry point, or none.
    void* Symbol(const char* name) const;

private:
    void* FHandle = nullptr;
};

}  // namespace iqo
