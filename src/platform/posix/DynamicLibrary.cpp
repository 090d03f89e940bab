/*
 * Wraps dlopen, dlsym and dlclose: the constructor loads a library or throws with dlerror's text,
 * Symbol looks up names, and the destructor closes the handle.
 */
#include <dlfcn.h>

#include "platform/DynamicLibrary.h"
#include "platform/Exception.h"

namespace iqo {

bool TDynamicLibrary::IsLoaded(const std::string& path) {
    // RTLD_NOLOAD gives a handle only for a library already loaded, and the reference it takes is
    // released at once.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

TDynamicLibrary::TDynamicLibrary(const std::string& path) {
    // This clears any earlier error, so the dlerror below reports this dlopen.
    dlerror();
    FHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!FHandle) {
        const char* reason = dlerror();
        throw Exception(reason ? reason : "unknown reason");
    }
}

TDynamicLibrary::~TDynamicLibrary() { dlclose(FHandle); }

void* TDynamicLibrary::Symbol(const char* name) const { return dlsym(FHandle, name); }

}  // namespace iqo
