#include "platform/sdl_library.hpp"

#ifdef REELSMITH_HAVE_SDL2

#include <dlfcn.h>

#include <optional>

namespace sdl_library {

namespace {

// The failure of a load, in the loader's own words when it has any, else
// KIND about NAME.
LoadError loader_error(LoadFailure kind, const char* name) {
    const char* said = ::dlerror();
    if (said != nullptr && *said != '\0') return LoadError{LoadFailure::kNotLoaded, said};
    return LoadError{kind, name};
}

// Looks NAME up in HANDLE into TO; false when the library does not have it.
template <typename F>
bool resolve(void* handle, const char* name, F& to) {
    to = reinterpret_cast<F>(::dlsym(handle, name));
    return to != nullptr;
}

}  // namespace

std::optional<LoadError> Library::load(const char* soname) {
    ::dlerror();  // a failure reported before this load is not this load's
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return loader_error(LoadFailure::kNotLoaded, soname);
    Functions found;
#define REELSMITH_SDL_RESOLVE(symbol, member)                                          \
    if (!resolve(handle, #symbol, found.member)) {                                     \
        LoadError error = loader_error(LoadFailure::kFunctionMissing, #symbol);        \
        ::dlclose(handle);                                                             \
        return error;                                                                  \
    }
    REELSMITH_SDL_FUNCTIONS(REELSMITH_SDL_RESOLVE)
#undef REELSMITH_SDL_RESOLVE
    // The handle is never closed: see the class.
    functions_ = found;
    return std::nullopt;
}

}  // namespace sdl_library

#endif  // REELSMITH_HAVE_SDL2
