// SDL2, loaded at run time: the shared library is opened only when the
// preview window is asked for, so a run without it never maps SDL2 or the
// dozens of libraries SDL2 pulls in, and starts that much sooner.
//
// The program is compiled against SDL2's headers (for its types and
// constants) but not linked to it; the functions the preview calls are looked
// up in the library by name into a table of function pointers, each typed
// from the header's own declaration.
#pragma once

#ifdef REELSMITH_HAVE_SDL2

#include <SDL.h>

#include <optional>

#include "core/error.hpp"

namespace sdl_library {

// The library's name as the dynamic loader finds it: its soname, the one a
// program linked to SDL2 records, so that where SDL2 is already loaded (a
// test linked to it that sends the window events) the same copy is used.
inline constexpr const char* kSoname = "libSDL2-2.0.so.0";

// Every SDL2 function the preview calls: the header's name, the member's.
#define REELSMITH_SDL_FUNCTIONS(X)                         \
    X(SDL_GetHint, get_hint)                               \
    X(SDL_SetHint, set_hint)                               \
    X(SDL_GetError, get_error)                             \
    X(SDL_InitSubSystem, init_sub_system)                  \
    X(SDL_QuitSubSystem, quit_sub_system)                  \
    X(SDL_Quit, quit)                                      \
    X(SDL_GetCurrentVideoDriver, get_current_video_driver) \
    X(SDL_CreateWindow, create_window)                     \
    X(SDL_DestroyWindow, destroy_window)                   \
    X(SDL_CreateRenderer, create_renderer)                 \
    X(SDL_DestroyRenderer, destroy_renderer)               \
    X(SDL_CreateTexture, create_texture)                   \
    X(SDL_DestroyTexture, destroy_texture)                 \
    X(SDL_UpdateTexture, update_texture)                   \
    X(SDL_RenderClear, render_clear)                       \
    X(SDL_RenderCopy, render_copy)                         \
    X(SDL_RenderReadPixels, render_read_pixels)            \
    X(SDL_RenderPresent, render_present)                   \
    X(SDL_PollEvent, poll_event)

// The functions, once loaded; each member is null until then.
struct Functions {
#define REELSMITH_SDL_MEMBER(symbol, member) decltype(&::symbol) member = nullptr;
    REELSMITH_SDL_FUNCTIONS(REELSMITH_SDL_MEMBER)
#undef REELSMITH_SDL_MEMBER
};

// Why SDL2 could not be loaded.
enum class LoadFailure {
    kNotLoaded,        // subject: the dynamic loader's account, or the
                       // library's name when it gave none
    kFunctionMissing,  // subject: the function's name (the loader gave no account)
};
using LoadError = core::Error<LoadFailure>;

// The library and its functions. The library stays loaded until the process
// ends, also after this object is gone: SDL's windows and the display
// connection it holds may outlive any object of the program (a run that ends
// at once and leaves the preview open), and their code must stay mapped
// until exit.
class Library {
public:
    // Loads SONAME and looks every function up. Nothing when all of them
    // were found; otherwise why not, and the functions stay null.
    std::optional<LoadError> load(const char* soname);
    // The functions; every member is set once load succeeded.
    const Functions& functions() const { return functions_; }

private:
    Functions functions_;
};

}  // namespace sdl_library

#endif  // REELSMITH_HAVE_SDL2
