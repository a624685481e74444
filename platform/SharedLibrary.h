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

// A library loaded at its first use: its name (another can be set, for tests), whether it was tried, and
// its functions once it is open.
template <class Fns> class LazyLibrary {
public:
    using Resolver = bool (*)(void* library, Fns& fn);
    LazyLibrary(const char* defaultName, const char* kind, Resolver resolve)
        : defaultName_(defaultName), kind_(kind), resolve_(resolve), name_(defaultName) {}

    // Opens the library at the first call; later calls answer as the first did. A library that cannot be
    // opened is reported once, through `missing(reason)`.
    template <class Missing> bool Load(Missing missing) {
        if (tried_)
            return loaded_;
        tried_ = true;
        loaded_ = OpenLibraryFunctions(name_, kind_, fn_, reason_, resolve_);
        if (!loaded_)
            missing(reason_);
        return loaded_;
    }
    // Another library (empty: the default) to be tried afresh at the next Load.
    void SetName(const std::string& name) {
        name_ = name.empty() ? defaultName_ : name;
        tried_ = false;
        loaded_ = false;
        reason_.clear();
        fn_ = Fns{};
    }
    bool IsLoaded() const { return loaded_; }
    const std::string& Reason() const { return reason_; }
    // Valid once Load has answered true.
    const Fns& Functions() const { return fn_; }

private:
    const char* defaultName_;
    const char* kind_;
    Resolver resolve_;
    std::string name_;
    bool tried_ = false;
    bool loaded_ = false;
    std::string reason_;
    Fns fn_;
};

} // namespace platform
