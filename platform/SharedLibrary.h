#pragma once
// System libraries the program loads at their first use instead of linking them: a linked library is
// loaded, with every library it needs in turn, at each start, also by the many starts that never use it.
#include <string>

namespace platform {

// Opens a library from the system's own library folders and keeps it for the process; null with the
// loader's reason.
void* OpenSharedLibrary(const std::string& name, std::string& reason);
// Closes a library opened above that turned out unusable.
void CloseSharedLibrary(void* library);
// The address of one of its functions, or null when the library lacks it.
void* SharedLibraryFunction(void* library, const char* name);

// One function of an opened library into `slot`, typed by the slot; false when the library lacks it.
template <class Fn> bool ResolveFunction(void* library, const char* name, Fn& slot) {
    slot = reinterpret_cast<Fn>(SharedLibraryFunction(library, name));
    return slot != nullptr;
}

// Opens `name` and fills `fn` through `resolve(library, fn)`, which answers whether every function was
// found. A library that lacks one is closed and `fn` emptied; `reason` then says it is not the `expected`
// library.
template <class Fns, class Resolve>
bool OpenLibraryFunctions(const std::string& name, const char* expected, Fns& fn, std::string& reason,
                          Resolve resolve) {
    void* library = OpenSharedLibrary(name, reason);
    if (!library)
        return false;
    if (resolve(library, fn))
        return true;
    reason = name + ": not the " + expected + " expected (a function is missing)";
    fn = Fns{};
    CloseSharedLibrary(library);
    return false;
}

} // namespace platform
