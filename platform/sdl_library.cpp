#include "platform/sdl_library.hpp"

#ifdef REELSMITH_HAVE_SDL2

#include <dlfcn.h>

namespace sdl_library {

namespace {

// The loader's own account of the last failure, or FALLBACK when it has none.
std::string loader_error(const char* fallback) {
    const char* said = ::dlerror();
    return said != nullptr && *said != '\0' ? said : fallback;
}

// Looks NAME up in HANDLE into TO; false when the library does not have it.
template <typename F>
bool resolve(void* handle, const char* name, F& to) {
    to = reinterpret_cast<F>(::dlsym(handle, name));
    return to != nullptr;
}

}  // namespace

bool Library::load(const char* soname) {
    if (tried_) return loaded_;
    tried_ = true;
    ::dlerror();  // a failure reported before this load is not this load's
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        failure_ = "SDL2 cannot be loaded: " + loader_error(soname);
        return false;
    }
    Functions found;
#define REELSMITH_SDL_RESOLVE(symbol, member)                                                   \
    if (!resolve(handle, #symbol, found.member)) {                                              \
        failure_ = std::string("SDL2 cannot be loaded: ") + loader_error(#symbol " not found"); \
        ::dlclose(handle);                                                                      \
        return false;                                                                           \
    }
    REELSMITH_SDL_FUNCTIONS(REELSMITH_SDL_RESOLVE)
#undef REELSMITH_SDL_RESOLVE
    // The handle is never closed: see the class.
    functions_ = found;
    loaded_ = true;
    return true;
}

}  // namespace sdl_library

#endif  // REELSMITH_HAVE_SDL2
