// The preview's window tests need no desktop.
#pragma once

#include <cstdlib>

namespace support {

// Puts the window tests on SDL's offscreen video driver: a real window and
// renderer, with no desktop needed. Under AddressSanitizer they run on the
// dummy driver with the software renderer instead: the offscreen driver's GL
// and EGL libraries leak blocks when SDL unloads them, outside this program.
// Called once, from a static initializer, before any test opens a window.
inline bool use_headless_video() {
#if defined(__SANITIZE_ADDRESS__)
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
#else
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
#endif
    return true;
}

}  // namespace support
