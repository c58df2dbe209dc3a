// What the preview's tests share: a window that needs no desktop, and a
// clock the test drives.
#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/preview_window.hpp"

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

// A clock for the preview's pacing in which time moves only when the preview
// waits, by exactly what it asked for, or when the test moves it (the time a
// frame takes to make). Every wait is recorded.
struct FakeClock final : preview_window::Clock {
    std::chrono::nanoseconds time{std::chrono::milliseconds(5000)};
    std::vector<std::chrono::nanoseconds> waits;
    std::function<void()> on_wait;  // runs after each wait

    std::chrono::nanoseconds now() override { return time; }
    void wait(std::chrono::nanoseconds d) override {
        waits.push_back(d);
        time += d;
        if (on_wait) on_wait();
    }
    std::chrono::nanoseconds waited_since(size_t first) const {
        std::chrono::nanoseconds sum{0};
        for (size_t i = first; i < waits.size(); ++i) sum += waits[i];
        return sum;
    }
};

// SPEED ticks of 1/70 s, rounded up to the nanosecond.
inline std::chrono::nanoseconds ticks(int speed) {
    return std::chrono::nanoseconds((speed * 1'000'000'000LL + 69) / 70);
}

}  // namespace support
