// The preview plays at the animation's speed: each frame stays on the window
// for the animation's delay, counted from when it was shown, and closing the
// window or pressing Escape ends the waiting. Timed by a clock the test
// drives, which records every wait asked of it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/preview_window.hpp"
#include "support/headless.hpp"

#ifdef REELSMITH_HAVE_SDL2
#include <SDL.h>
#endif

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using support::ticks;

const bool kHeadlessVideo = support::use_headless_video();

class Pacing : public ::testing::Test {
protected:
    void SetUp() override {
        preview_window::close();
        preview_window::use_clock(&clock_);
    }
    void TearDown() override {
        preview_window::close();
        preview_window::use_clock(nullptr);
    }
    support::FakeClock clock_;
};

TEST_F(Pacing, EachFrameIsHeldForTheDelayLessTheTimeItTookToMake) {
    if (!preview_window::window_supported()) GTEST_SKIP() << "built without SDL2";
    struct Case {
        const char* what;
        int16_t speed;
        std::vector<nanoseconds> making;  // time taken to make frames 2, 3 ... and after the last
    };
    const Case cases[] = {
        {"speed 4, frames made at once", 4, {nanoseconds(0), nanoseconds(0), nanoseconds(0)}},
        {"speed 4, frames that take a while", 4, {milliseconds(20), milliseconds(57), milliseconds(1)}},
        {"speed 4, frames slower than the delay", 4, {milliseconds(58), milliseconds(500), milliseconds(100)}},
        {"speed 70: one second, in slices", 70, {milliseconds(250), nanoseconds(0)}},
        {"speed 0: as fast as frames come", 0, {nanoseconds(0), nanoseconds(0)}},
        {"negative speed: no delay", -1, {nanoseconds(0), nanoseconds(0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock_.waits.clear();
        preview_window::open(c.speed);
        ASSERT_TRUE(preview_window::window_open());
        preview_window::show();
        EXPECT_TRUE(clock_.waits.empty()) << "the first frame follows the cleared screen at once";
        const nanoseconds delay = c.speed > 0 ? ticks(c.speed) : nanoseconds(0);
        for (size_t k = 0; k < c.making.size(); ++k) {
            SCOPED_TRACE(k);
            clock_.time += c.making[k];
            const size_t first = clock_.waits.size();
            const nanoseconds shown = clock_.time - c.making[k];
            if (k + 1 < c.making.size())
                preview_window::show();
            else
                preview_window::hold();  // the last frame, before the preview ends
            EXPECT_EQ(clock_.waited_since(first), std::max(delay - c.making[k], nanoseconds(0)));
            EXPECT_EQ(clock_.time, std::max(shown + delay, shown + c.making[k]));
            for (size_t i = first; i < clock_.waits.size(); ++i) {
                EXPECT_GT(clock_.waits[i], nanoseconds(0));
                EXPECT_LE(clock_.waits[i], preview_window::kWaitSlice) << "events must be answered during the wait";
            }
        }
        // Held once: a second hold waits no more.
        const size_t before = clock_.waits.size();
        preview_window::hold();
        EXPECT_EQ(clock_.waits.size(), before);
        preview_window::close();
    }
}

TEST_F(Pacing, WithoutAWindowNothingWaits) {
    // close closed the window (or there never was one): the display works
    // on in memory at full speed.
    for (int k = 0; k < 3; ++k) preview_window::show();
    preview_window::hold();
    EXPECT_TRUE(clock_.waits.empty());
}

TEST_F(Pacing, ClosingTheWindowOrEscapeEndsTheWaitAndThePreview) {
#ifndef REELSMITH_HAVE_SDL2
    GTEST_SKIP() << "built without SDL2";
#else
    SDL_Event escape{};
    escape.type = SDL_KEYDOWN;
    escape.key.state = SDL_PRESSED;
    escape.key.keysym.sym = SDLK_ESCAPE;
    escape.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    struct Case {
        const char* what;
        SDL_Event event;
    };
    for (const Case& c : {Case{"Escape", escape}, Case{"quit", quit}, Case{"window close", close}}) {
        SCOPED_TRACE(c.what);
        clock_.waits.clear();
        preview_window::open(70);  // a second a frame
        ASSERT_TRUE(preview_window::window_open());
        preview_window::show();
        // Three slices into the second frame's wait the event arrives.
        clock_.on_wait = [&] {
            if (clock_.waits.size() != 3) return;
            SDL_Event e = c.event;
            if (e.type == SDL_WINDOWEVENT || e.type == SDL_KEYDOWN) {
                SDL_Window* w = SDL_GetWindowFromID(1);
                for (Uint32 id = 2; w == nullptr && id < 64; ++id) w = SDL_GetWindowFromID(id);
                ASSERT_NE(w, nullptr);
                if (e.type == SDL_WINDOWEVENT) e.window.windowID = SDL_GetWindowID(w);
                if (e.type == SDL_KEYDOWN) e.key.windowID = SDL_GetWindowID(w);
            }
            ASSERT_EQ(SDL_PushEvent(&e), 1);
        };
        preview_window::show();
        clock_.on_wait = nullptr;
        EXPECT_EQ(clock_.waits.size(), 3u);
        EXPECT_FALSE(preview_window::window_open());
        // The conversion goes on at full speed, the display in memory.
        preview_window::display_memory()[100] = 9;
        preview_window::show();
        preview_window::show();
        preview_window::hold();
        EXPECT_EQ(clock_.waits.size(), 3u);
        EXPECT_EQ(preview_window::display_memory()[100], 9);
        preview_window::close();
    }
#endif
}

}  // namespace
