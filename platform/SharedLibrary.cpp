#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace platform {

void* OpenSharedLibrary(const std::string& name, std::string& reason) {
    // Its own symbols stay its own: another library of the process may carry the same names.
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* error = dlerror();
        reason = error ? error : name;
    }
    return library;
}

void CloseSharedLibrary(void* library) {
    if (library)
        dlclose(library);
}

void* SharedLibraryFunction(void* library, const char* name) {
    return library ? dlsym(library, name) : nullptr;
}

} // namespace platform
