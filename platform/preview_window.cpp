#include "platform/preview_window.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/frame.hpp"
#include "platform/process.hpp"
#include "platform/sdl_library.hpp"

namespace preview_window {

namespace {

// The steady clock the preview paces by unless a test gives it another.
class SteadyClock final : public Clock {
public:
    std::chrono::nanoseconds now() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    }
    void wait(std::chrono::nanoseconds d) override { std::this_thread::sleep_for(d); }
};

#ifdef REELSMITH_HAVE_SDL2
// The preview window and what SDL needs to draw on it.
struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool video_up = false;          // SDL's video subsystem is started
    std::vector<uint32_t> picture;  // kWindowWidth by kWindowHeight, what goes on the texture
    int writes_since_pump = 0;      // port writes since the window's events were last answered
};
#endif

// The one display of the process: the hardware (display memory, the DAC
// with its write index and the component, red, green or blue, the next data
// write goes to), the window and the pacing of its frames, and the test seams.
struct Display {
    std::array<uint8_t, core::kScreenBytes> memory{};
    std::array<uint8_t, core::kPaletteBytes> dac{};
    uint8_t dac_index = 0;
    int dac_component = 0;

    SteadyClock steady_clock;
    Clock* clock = &steady_clock;
    std::chrono::nanoseconds frame_delay{0};
    bool holding = false;  // a frame is on the window and its delay may not be over
    // The preview may be unavailable; that is said once per run, not per open.
    bool told_unavailable = false;
#ifdef REELSMITH_HAVE_SDL2
    // SDL2, loaded when a window is first asked for, and the name it is
    // loaded by.
    sdl_library::Library sdl;
    std::string sdl_soname = sdl_library::kSoname;
    Window window;
    std::chrono::nanoseconds shown_at{0};  // only a window holds a frame
#endif

    bool log_ports = false;
    std::vector<PortWrite> port_writes;
    bool log_modes = false;
    bool capture = false;
    std::vector<uint32_t> captured;
};

Display& display() {
    static Display the_display;
    return the_display;
}

void tell_unavailable(std::string reason) {
    Display& d = display();
    if (d.told_unavailable) return;
    d.told_unavailable = true;
    while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) reason.pop_back();
    if (reason.empty()) reason = "unknown reason";
    std::fprintf(process::error_stream(), "Preview window not available: %s.\n", reason.c_str());
}

void log_mode(const char* mode) {
    // In order with the driver's messages on both streams.
    if (display().log_modes) std::fprintf(process::error_stream(), "vga: mode %s\n", mode);
}

#ifdef REELSMITH_HAVE_SDL2

// A 6-bit DAC component as an 8-bit intensity: the top bits repeated into
// the bottom two, so 63 gives full 255.
uint32_t eight_bit(uint8_t c) { return static_cast<uint32_t>((c << 2) | (c >> 4)); }

// out_port answers the window's events once in this many port writes.
constexpr int kPumpEvery = 1024;

void close_window() {
    Window& w = display().window;
    const sdl_library::Functions& sdl = display().sdl.functions();
    if (w.texture != nullptr) sdl.destroy_texture(w.texture);
    if (w.renderer != nullptr) sdl.destroy_renderer(w.renderer);
    if (w.window != nullptr) sdl.destroy_window(w.window);
    w.texture = nullptr;
    w.renderer = nullptr;
    w.window = nullptr;
    if (w.video_up) {
        sdl.quit_sub_system(SDL_INIT_VIDEO);
        sdl.quit();
        w.video_up = false;
    }
}

bool named(const char* text) { return text != nullptr && *text != '\0'; }

bool desktop_named() { return named(std::getenv("DISPLAY")) || named(std::getenv("WAYLAND_DISPLAY")); }

bool open_window() {
    Display& d = display();
    Window& w = d.window;
    // SDL2 is loaded here, on the first window asked for, and not before: a
    // run without the preview never pays for it.
    if (!d.sdl.load(d.sdl_soname.c_str())) {
        // Without SDL2 there is nothing to ask for a video driver; where there
        // is no desktop either, that is what is said, as with SDL2 loaded.
        tell_unavailable(named(std::getenv("SDL_VIDEODRIVER")) || desktop_named() ? d.sdl.failure()
                                                                                   : "no display to open it on");
        return false;
    }
    const sdl_library::Functions& sdl = d.sdl.functions();
    // With no desktop to show a window on, SDL would probe its drivers noisily
    // and then settle for one that shows nothing; a video driver asked for by
    // name is used as it is.
    const bool driver_named = named(sdl.get_hint(SDL_HINT_VIDEODRIVER));
    if (!driver_named && !desktop_named()) {
        tell_unavailable("no display to open it on");
        return false;
    }
    // Ctrl-C must still stop the program, not just ask the window to close.
    sdl.set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.set_hint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (sdl.init_sub_system(SDL_INIT_VIDEO) != 0) {
        tell_unavailable(sdl.get_error());
        return false;
    }
    w.video_up = true;
    const std::string chosen = sdl.get_current_video_driver() ? sdl.get_current_video_driver() : "";
    if (!driver_named && (chosen == "offscreen" || chosen == "dummy")) {
        tell_unavailable("no display to open it on");
        close_window();
        return false;
    }
    w.window = sdl.create_window("REELSMITH", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWindowWidth,
                                 kWindowHeight, SDL_WINDOW_SHOWN);
    if (w.window != nullptr) w.renderer = sdl.create_renderer(w.window, -1, 0);
    if (w.renderer != nullptr) {
        w.texture = sdl.create_texture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                       kWindowWidth, kWindowHeight);
    }
    if (w.texture == nullptr) {
        tell_unavailable(sdl.get_error());
        close_window();
        return false;
    }
    w.picture.assign(static_cast<size_t>(kWindowWidth) * kWindowHeight, 0xFF000000u);
    return true;
}

// Answers the window's events; a request to close it ends the preview only.
void pump_events() {
    if (display().window.window == nullptr) return;
    const sdl_library::Functions& sdl = display().sdl.functions();
    SDL_Event event;
    bool close = false;
    while (sdl.poll_event(&event) != 0) {
        if (event.type == SDL_QUIT) close = true;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) close = true;
        if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) close = true;
    }
    if (close) close_window();
}

// Display memory through the DAC into the window-sized picture: each pixel
// three window pixels wide, window row r showing display row r * 200 / 720.
void render_picture() {
    Display& d = display();
    std::array<uint32_t, 256> color{};
    for (size_t i = 0; i < color.size(); ++i) {
        color[i] = 0xFF000000u | eight_bit(d.dac[3 * i]) << 16 | eight_bit(d.dac[3 * i + 1]) << 8 |
                   eight_bit(d.dac[3 * i + 2]);
    }
    for (int r = 0; r < kWindowHeight; ++r) {
        const uint8_t* from =
            d.memory.data() + static_cast<size_t>(r * core::kScreenHeight / kWindowHeight) * core::kScreenWidth;
        uint32_t* to = d.window.picture.data() + static_cast<size_t>(r) * kWindowWidth;
        for (int x = 0; x < core::kScreenWidth; ++x) {
            const uint32_t c = color[from[x]];
            to[3 * x] = c;
            to[3 * x + 1] = c;
            to[3 * x + 2] = c;
        }
    }
}

void present() {
    Display& d = display();
    Window& w = d.window;
    const sdl_library::Functions& sdl = d.sdl.functions();
    render_picture();
    sdl.update_texture(w.texture, nullptr, w.picture.data(), kWindowWidth * 4);
    sdl.render_clear(w.renderer);
    sdl.render_copy(w.renderer, w.texture, nullptr, nullptr);
    if (d.capture) {
        d.captured.assign(static_cast<size_t>(kWindowWidth) * kWindowHeight, 0);
        if (sdl.render_read_pixels(w.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, d.captured.data(),
                                   kWindowWidth * 4) != 0) {
            d.captured.clear();
        }
    }
    sdl.render_present(w.renderer);
}

#endif  // REELSMITH_HAVE_SDL2

}  // namespace

void open(int speed) {
    Display& d = display();
    log_mode("13h");
    // Ticks of 1/70 s, rounded up to whole nanoseconds so that no frame is cut short.
    d.frame_delay = std::chrono::ceil<std::chrono::nanoseconds>(
        std::chrono::duration<int64_t, std::ratio<1, 70>>(std::max(speed, 0)));
    d.holding = false;
    std::fill(d.memory.begin(), d.memory.end(), uint8_t{0});
#ifdef REELSMITH_HAVE_SDL2
    // Once a window could not be had, it is not tried again in this run.
    if (d.window.window == nullptr && !d.told_unavailable) open_window();
    if (d.window.window != nullptr) present();  // the cleared screen, as the mode change shows it
#else
    tell_unavailable("this build has no window support (SDL2)");
#endif
}

void close() {
    log_mode("03h");
#ifdef REELSMITH_HAVE_SDL2
    close_window();
#endif
}

void show() {
#ifdef REELSMITH_HAVE_SDL2
    Display& d = display();
    pump_events();
    hold();
    if (d.window.window != nullptr) {
        present();
        d.shown_at = d.clock->now();
        d.holding = true;
        pump_events();
    }
#endif
}

void hold() {
#ifdef REELSMITH_HAVE_SDL2
    Display& d = display();
    if (!d.holding) return;
    const std::chrono::nanoseconds deadline = d.shown_at + d.frame_delay;
    for (;;) {
        pump_events();
        if (d.window.window == nullptr) break;
        const std::chrono::nanoseconds now = d.clock->now();
        if (now >= deadline) break;
        d.clock->wait(std::min<std::chrono::nanoseconds>(deadline - now, kWaitSlice));
    }
    d.holding = false;
#endif
}

void use_clock(Clock* clock) {
    Display& d = display();
    d.clock = clock != nullptr ? clock : &d.steady_clock;
}

core::ScreenView display_memory() { return core::ScreenView(display().memory); }

void out_port(uint16_t port, uint8_t value) {
    Display& d = display();
    if (d.log_ports) d.port_writes.push_back({port, value});
    if (port == kDacWriteIndex) {
        d.dac_index = value;
        d.dac_component = 0;
    } else if (port == kDacData) {
        // The DAC keeps six bits of each component.
        d.dac[3 * d.dac_index + d.dac_component] = value & 0x3F;
        if (++d.dac_component == 3) {
            d.dac_component = 0;
            ++d.dac_index;  // the DAC steps to the next entry on its own, 255 to 0
        }
    }
#ifdef REELSMITH_HAVE_SDL2
    if (++d.window.writes_since_pump >= kPumpEvery) {
        d.window.writes_since_pump = 0;
        pump_events();
    }
#endif
}

const std::array<uint8_t, core::kPaletteBytes>& dac() { return display().dac; }

bool window_supported() {
#ifdef REELSMITH_HAVE_SDL2
    return true;
#else
    return false;
#endif
}

bool window_open() {
#ifdef REELSMITH_HAVE_SDL2
    return display().window.window != nullptr;
#else
    return false;
#endif
}

void load_sdl_from([[maybe_unused]] const char* soname) {
#ifdef REELSMITH_HAVE_SDL2
    display().sdl_soname = soname;
#endif
}

void log_port_writes(bool on) {
    Display& d = display();
    d.log_ports = on;
    if (on) d.port_writes.clear();
}

const std::vector<PortWrite>& port_writes() { return display().port_writes; }

void log_mode_changes(bool on) { display().log_modes = on; }

void capture_window(bool on) {
    Display& d = display();
    d.capture = on;
    if (on) d.captured.clear();
}

const std::vector<uint32_t>& captured_window() { return display().captured; }

}  // namespace preview_window
