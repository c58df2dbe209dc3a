#include "platform/vga.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/misc.hpp"

#ifdef REELSMITH_HAVE_SDL2
#include <SDL.h>
#endif

namespace vga {

namespace {

// The hardware: display memory and the DAC with its write index and the
// component (red, green, blue) the next data write goes to.
std::array<uint8_t, 64000> display{};
std::array<uint8_t, 768> dac{};
uint8_t dac_index = 0;
int dac_component = 0;

// Test seams.
bool log_ports = false;
std::vector<PORT_WRITE> port_writes;
bool log_modes = false;
bool capture = false;
std::vector<uint32_t> captured;

// Pacing: the delay of each frame, and when the frame on the window was shown.
struct STEADY_CLOCK final : CLOCK {
    std::chrono::nanoseconds NOW() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    }
    void WAIT(std::chrono::nanoseconds D) override { std::this_thread::sleep_for(D); }
};
STEADY_CLOCK steady_clock;
CLOCK* pace_clock = &steady_clock;
std::chrono::nanoseconds frame_delay{0};
#ifdef REELSMITH_HAVE_SDL2
std::chrono::nanoseconds shown_at{0};  // only a window holds a frame
#endif
bool holding = false;  // a frame is on the window and its delay may not be over

// The preview may be unavailable; that is said once per run, not per INITVGA.
bool told_unavailable = false;

void tell_unavailable(std::string reason) {
    if (told_unavailable) return;
    told_unavailable = true;
    while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) reason.pop_back();
    if (reason.empty()) reason = "unknown reason";
    std::fprintf(misc::ERROR_STREAM(), "Preview window not available: %s.\n", reason.c_str());
}

void log_mode(const char* mode) {
    // In order with the driver's messages on both streams.
    if (log_modes) std::fprintf(misc::ERROR_STREAM(), "vga: mode %s\n", mode);
}

#ifdef REELSMITH_HAVE_SDL2

// A 6-bit DAC component as an 8-bit intensity: the top bits repeated into
// the bottom two, so 63 gives full 255.
uint32_t eight_bit(uint8_t c) { return static_cast<uint32_t>((c << 2) | (c >> 4)); }

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;
bool sdl_video_up = false;
std::vector<uint32_t> picture;  // WINDOW_W by WINDOW_H, what goes on the texture
uint32_t writes_since_pump = 0;

// OUTPORTB answers the window's events once in this many port writes.
constexpr uint32_t PUMP_EVERY = 1024;

void close_window() {
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    if (sdl_video_up) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
        sdl_video_up = false;
    }
}

bool named(const char* text) { return text != nullptr && *text != '\0'; }

bool open_window() {
    // With no desktop to show a window on, SDL would probe its drivers noisily
    // and then settle for one that shows nothing; a video driver asked for by
    // name is used as it is.
    const bool driver_named = named(SDL_GetHint(SDL_HINT_VIDEODRIVER));
    if (!driver_named && !named(std::getenv("DISPLAY")) && !named(std::getenv("WAYLAND_DISPLAY"))) {
        tell_unavailable("no display to open it on");
        return false;
    }
    // Ctrl-C must still stop the program, not just ask the window to close.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        tell_unavailable(SDL_GetError());
        return false;
    }
    sdl_video_up = true;
    const std::string chosen = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (!driver_named && (chosen == "offscreen" || chosen == "dummy")) {
        tell_unavailable("no display to open it on");
        close_window();
        return false;
    }
    window = SDL_CreateWindow("REELSMITH", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, WINDOW_W,
                              WINDOW_H, SDL_WINDOW_SHOWN);
    if (window != nullptr) renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer != nullptr) {
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    WINDOW_W, WINDOW_H);
    }
    if (texture == nullptr) {
        tell_unavailable(SDL_GetError());
        close_window();
        return false;
    }
    picture.assign(static_cast<size_t>(WINDOW_W) * WINDOW_H, 0xFF000000u);
    return true;
}

// Answers the window's events; a request to close it ends the preview only.
void pump_events() {
    if (window == nullptr) return;
    SDL_Event event;
    bool close = false;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT) close = true;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) close = true;
        if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) close = true;
    }
    if (close) close_window();
}

// Display memory through the DAC into the window-sized picture.
void render_picture() {
    std::array<uint32_t, 256> colour{};
    for (size_t i = 0; i < colour.size(); ++i) {
        colour[i] = 0xFF000000u | eight_bit(dac[3 * i]) << 16 | eight_bit(dac[3 * i + 1]) << 8 |
                    eight_bit(dac[3 * i + 2]);
    }
    for (int r = 0; r < WINDOW_H; ++r) {
        const uint8_t* src = display.data() + static_cast<size_t>(r * DISPLAY_H / WINDOW_H) * DISPLAY_W;
        uint32_t* dst = picture.data() + static_cast<size_t>(r) * WINDOW_W;
        for (int x = 0; x < DISPLAY_W; ++x) {
            const uint32_t c = colour[src[x]];
            dst[3 * x] = c;
            dst[3 * x + 1] = c;
            dst[3 * x + 2] = c;
        }
    }
}

void present() {
    render_picture();
    SDL_UpdateTexture(texture, nullptr, picture.data(), WINDOW_W * 4);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    if (capture) {
        captured.assign(static_cast<size_t>(WINDOW_W) * WINDOW_H, 0);
        if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, captured.data(),
                                 WINDOW_W * 4) != 0) {
            captured.clear();
        }
    }
    SDL_RenderPresent(renderer);
}

#endif  // REELSMITH_HAVE_SDL2

}  // namespace

void INITVGA(int16_t SPEED) {
    log_mode("13h");
    // Ticks of 1/70 s, rounded up to whole nanoseconds so that no frame is cut short.
    frame_delay = std::chrono::ceil<std::chrono::nanoseconds>(
        std::chrono::duration<int64_t, std::ratio<1, 70>>(std::max<int16_t>(SPEED, 0)));
    holding = false;
    std::fill(display.begin(), display.end(), uint8_t{0});
#ifdef REELSMITH_HAVE_SDL2
    // Once a window could not be had, it is not tried again in this run.
    if (window == nullptr && !told_unavailable) open_window();
    if (window != nullptr) present();  // the cleared screen, as the mode change shows it
#else
    tell_unavailable("this build has no window support (SDL2)");
#endif
}

void TERMVGA() {
    log_mode("03h");
#ifdef REELSMITH_HAVE_SDL2
    close_window();
#endif
}

void SHOW() {
#ifdef REELSMITH_HAVE_SDL2
    pump_events();
    HOLD();
    if (window != nullptr) {
        present();
        shown_at = pace_clock->NOW();
        holding = true;
        pump_events();
    }
#endif
}

void HOLD() {
#ifdef REELSMITH_HAVE_SDL2
    if (!holding) return;
    const std::chrono::nanoseconds deadline = shown_at + frame_delay;
    for (;;) {
        pump_events();
        if (window == nullptr) break;
        const std::chrono::nanoseconds now = pace_clock->NOW();
        if (now >= deadline) break;
        pace_clock->WAIT(std::min<std::chrono::nanoseconds>(deadline - now, WAIT_SLICE));
    }
    holding = false;
#endif
}

void USE_CLOCK(CLOCK* C) { pace_clock = C != nullptr ? C : &steady_clock; }

uint8_t* DISPLAY_MEMORY() { return display.data(); }

void OUTPORTB(uint16_t PORT, uint8_t VALUE) {
    if (log_ports) port_writes.push_back({PORT, VALUE});
    if (PORT == DAC_WRITE_INDEX) {
        dac_index = VALUE;
        dac_component = 0;
    } else if (PORT == DAC_DATA) {
        // The DAC keeps six bits of each component.
        dac[3 * dac_index + dac_component] = VALUE & 0x3F;
        if (++dac_component == 3) {
            dac_component = 0;
            ++dac_index;  // the DAC steps to the next entry on its own, 255 to 0
        }
    }
#ifdef REELSMITH_HAVE_SDL2
    if (++writes_since_pump >= PUMP_EVERY) {
        writes_since_pump = 0;
        pump_events();
    }
#endif
}

const std::array<uint8_t, 768>& DAC() { return dac; }

bool WINDOW_SUPPORTED() {
#ifdef REELSMITH_HAVE_SDL2
    return true;
#else
    return false;
#endif
}

bool WINDOW_OPEN() {
#ifdef REELSMITH_HAVE_SDL2
    return window != nullptr;
#else
    return false;
#endif
}

void LOG_PORT_WRITES(bool ON) {
    log_ports = ON;
    if (ON) port_writes.clear();
}

const std::vector<PORT_WRITE>& PORT_WRITES() { return port_writes; }

void LOG_MODE_CHANGES(bool ON) { log_modes = ON; }

void CAPTURE_WINDOW(bool ON) {
    capture = ON;
    if (ON) captured.clear();
}

const std::vector<uint32_t>& CAPTURED_WINDOW() { return captured; }

}  // namespace vga
