#include "platform/preview_window.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl_library.hpp"

namespace preview_window {

namespace {

// A 6-bit palette component as an 8-bit intensity: the top bits repeated
// into the bottom two, so that 0 stays black and 63 gives full 255. Pinned by
// PreviewPicture.SixBitComponentsBecomeEightBit.
uint32_t eight_bit(uint8_t c) { return static_cast<uint32_t>((c << 2) | (c >> 4)); }

}  // namespace

void draw_picture(core::Frame frame, WindowPicture picture) {
    std::array<uint32_t, 256> color{};
    for (size_t i = 0; i < color.size(); ++i) {
        color[i] = 0xFF000000u | eight_bit(frame.palette[3 * i]) << 16 | eight_bit(frame.palette[3 * i + 1]) << 8 |
                   eight_bit(frame.palette[3 * i + 2]);
    }
    for (int r = 0; r < kWindowHeight; ++r) {
        const auto from = frame.screen.subspan(
            static_cast<size_t>(r * core::kScreenHeight / kWindowHeight) * core::kScreenWidth, core::kScreenWidth);
        const auto to = picture.subspan(static_cast<size_t>(r) * kWindowWidth, kWindowWidth);
        for (int x = 0; x < core::kScreenWidth; ++x) {
            const uint32_t c = color[from[x]];
            to[3 * x] = c;
            to[3 * x + 1] = c;
            to[3 * x + 2] = c;
        }
    }
}

bool window_supported() {
#ifdef REELSMITH_HAVE_SDL2
    return true;
#else
    return false;
#endif
}

// ---- The SDL window ---------------------------------------------------------

#ifdef REELSMITH_HAVE_SDL2

// The window and what SDL needs to draw on it.
struct SdlWindow::Parts {
    sdl_library::Library sdl;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool video_up = false;          // SDL's video subsystem is started
    std::vector<uint32_t> picture;  // kWindowPixels, what goes on the texture

    Parts() = default;
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;
    ~Parts() {
        if (!video_up) return;
        const sdl_library::Functions& f = sdl.functions();
        if (texture != nullptr) f.destroy_texture(texture);
        if (renderer != nullptr) f.destroy_renderer(renderer);
        if (window != nullptr) f.destroy_window(window);
        f.quit_sub_system(SDL_INIT_VIDEO);
        f.quit();
    }

    // Puts the picture on the window.
    void present() {
        const sdl_library::Functions& f = sdl.functions();
        f.update_texture(texture, nullptr, picture.data(), kWindowWidth * 4);
        f.render_clear(renderer);
        f.render_copy(renderer, texture, nullptr, nullptr);
        f.render_present(renderer);
    }
};

namespace {

bool named(const char* text) { return text != nullptr && *text != '\0'; }

bool desktop_named() { return named(std::getenv("DISPLAY")) || named(std::getenv("WAYLAND_DISPLAY")); }

Unavailable not_loaded(const sdl_library::LoadError& error) {
    return Unavailable{error.kind == sdl_library::LoadFailure::kFunctionMissing ? NoWindow::kFunctionNotFound
                                                                                : NoWindow::kLibraryNotLoaded,
                       error.subject};
}

Unavailable sdl_failed(const sdl_library::Functions& f) {
    const char* said = f.get_error();
    return Unavailable{NoWindow::kVideoFailed, said != nullptr ? said : ""};
}

}  // namespace

WindowOrWhyNot SdlWindow::open(const char* soname, const std::string& title) {
    auto parts = std::make_unique<Parts>();
    // SDL2 is loaded here, when a window is first asked for, and not before:
    // a run without the preview never pays for it.
    if (auto error = parts->sdl.load(soname)) {
        // Without SDL2 there is nothing to ask for a video driver; where there
        // is no desktop either, that is what is said, as with SDL2 loaded.
        if (named(std::getenv("SDL_VIDEODRIVER")) || desktop_named()) return not_loaded(*error);
        return Unavailable{NoWindow::kNoDisplay};
    }
    const sdl_library::Functions& f = parts->sdl.functions();
    // With no desktop to show a window on, SDL would probe its drivers noisily
    // and then fall back to one that shows nothing; a video driver asked for by
    // name is used as it is.
    const bool driver_named = named(f.get_hint(SDL_HINT_VIDEODRIVER));
    if (!driver_named && !desktop_named()) return Unavailable{NoWindow::kNoDisplay};
    // Ctrl-C must still stop the program, not just ask the window to close.
    f.set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    f.set_hint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (f.init_sub_system(SDL_INIT_VIDEO) != 0) return sdl_failed(f);
    parts->video_up = true;
    const char* chosen = f.get_current_video_driver();
    const std::string driver = chosen != nullptr ? chosen : "";
    if (!driver_named && (driver == "offscreen" || driver == "dummy")) return Unavailable{NoWindow::kNoDisplay};
    parts->window = f.create_window(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWindowWidth,
                                    kWindowHeight, SDL_WINDOW_SHOWN);
    if (parts->window != nullptr) parts->renderer = f.create_renderer(parts->window, -1, 0);
    if (parts->renderer != nullptr) {
        parts->texture = f.create_texture(parts->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                          kWindowWidth, kWindowHeight);
    }
    if (parts->texture == nullptr) return sdl_failed(f);
    parts->picture.assign(kWindowPixels, 0xFF000000u);
    parts->present();  // black until the first frame
    return std::unique_ptr<Window>(new SdlWindow(std::move(parts)));
}

void SdlWindow::show(core::Frame frame) {
    draw_picture(frame, WindowPicture(parts_->picture.data(), kWindowPixels));
    parts_->present();
}

bool SdlWindow::close_requested() {
    const sdl_library::Functions& f = parts_->sdl.functions();
    SDL_Event event;
    bool close = false;
    while (f.poll_event(&event) != 0) {
        if (event.type == SDL_QUIT) close = true;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) close = true;
        if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) close = true;
    }
    return close;
}

#else  // no SDL2: no window is ever made

struct SdlWindow::Parts {};

WindowOrWhyNot SdlWindow::open(const char*, const std::string&) { return Unavailable{NoWindow::kNotBuiltIn}; }
void SdlWindow::show(core::Frame) {}
bool SdlWindow::close_requested() { return false; }

#endif  // REELSMITH_HAVE_SDL2

SdlWindow::SdlWindow(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
SdlWindow::~SdlWindow() = default;

WindowOrWhyNot open_sdl_window(const std::string& title) {
#ifdef REELSMITH_HAVE_SDL2
    return SdlWindow::open(sdl_library::kSoname, title);
#else
    return SdlWindow::open(nullptr, title);
#endif
}

// ---- The clock and the pacing -----------------------------------------------

std::chrono::nanoseconds SteadyClock::now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyClock::wait(std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); }

Preview::Preview(std::unique_ptr<Window> window, Clock& clock, int speed)
    : window_(std::move(window)),
      clock_(clock),
      // Rounded up to whole nanoseconds, so that no frame is cut short.
      frame_delay_(std::chrono::ceil<std::chrono::nanoseconds>(Tick(std::max(speed, 0)))) {}

Preview::~Preview() = default;

void Preview::show(core::Frame frame) {
    handle_events();
    hold();
    if (window_ == nullptr) return;
    window_->show(frame);
    shown_at_ = clock_.now();
    holding_ = true;
    handle_events();
}

void Preview::hold() {
    if (!holding_) return;
    const std::chrono::nanoseconds deadline = shown_at_ + frame_delay_;
    for (;;) {
        handle_events();
        if (window_ == nullptr) break;
        const std::chrono::nanoseconds now = clock_.now();
        if (now >= deadline) break;
        clock_.wait(std::min<std::chrono::nanoseconds>(deadline - now, kWaitSlice));
    }
    holding_ = false;
}

void Preview::close() { window_.reset(); }

void Preview::leave_open() {
    // Kept until the process ends, which follows at once: closing the window
    // is the one thing such an end does not do.
    static std::vector<std::unique_ptr<Window>> left_open;
    if (window_ != nullptr) left_open.push_back(std::move(window_));
}

void Preview::handle_events() {
    if (window_ != nullptr && window_->close_requested()) window_.reset();
}

}  // namespace preview_window
