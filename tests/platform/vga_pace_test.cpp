// The preview plays at the animation's speed: each frame stays on the window
// for the animation's delay, counted from when it was shown, and closing the
// window or pressing Escape ends the waiting. Timed by a clock the test
// drives, which records every wait asked of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "driver/reelsmith.hpp"
#include "platform/vga.hpp"
#include "support/run.hpp"
#include "support/slidewriter.hpp"
#include "support/headless.hpp"

#ifdef REELSMITH_HAVE_SDL2
#include <SDL.h>
#endif

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

const bool headless_video = support::use_headless_video();

// Time moves only when the preview waits, by exactly what it asked for, or
// when the test moves it (the time a frame takes to make).
struct FakeClock final : vga::CLOCK {
    nanoseconds now{milliseconds(5000)};
    std::vector<nanoseconds> waits;
    std::function<void()> on_wait;  // runs after each wait

    nanoseconds NOW() override { return now; }
    void WAIT(nanoseconds d) override {
        waits.push_back(d);
        now += d;
        if (on_wait) on_wait();
    }
    nanoseconds waited_since(size_t first) const {
        nanoseconds sum{0};
        for (size_t i = first; i < waits.size(); ++i) sum += waits[i];
        return sum;
    }
};

// SPEED ticks of 1/70 s, to the nanosecond above.
nanoseconds ticks(int speed) { return nanoseconds((speed * 1'000'000'000LL + 69) / 70); }

class Pacing : public ::testing::Test {
protected:
    void SetUp() override {
        vga::TERMVGA();
        vga::USE_CLOCK(&clock_);
    }
    void TearDown() override {
        vga::TERMVGA();
        vga::USE_CLOCK(nullptr);
    }
    FakeClock clock_;
};

TEST_F(Pacing, EachFrameIsHeldForTheDelayLessTheTimeItTookToMake) {
    if (!vga::WINDOW_SUPPORTED()) GTEST_SKIP() << "built without SDL2";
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
        vga::INITVGA(c.speed);
        ASSERT_TRUE(vga::WINDOW_OPEN());
        vga::SHOW();
        EXPECT_TRUE(clock_.waits.empty()) << "the first frame follows the cleared screen at once";
        const nanoseconds delay = c.speed > 0 ? ticks(c.speed) : nanoseconds(0);
        for (size_t k = 0; k < c.making.size(); ++k) {
            SCOPED_TRACE(k);
            clock_.now += c.making[k];
            const size_t first = clock_.waits.size();
            const nanoseconds shown = clock_.now - c.making[k];
            if (k + 1 < c.making.size())
                vga::SHOW();
            else
                vga::HOLD();  // the last frame, before the preview ends
            EXPECT_EQ(clock_.waited_since(first), std::max(delay - c.making[k], nanoseconds(0)));
            EXPECT_EQ(clock_.now, std::max(shown + delay, shown + c.making[k]));
            for (size_t i = first; i < clock_.waits.size(); ++i) {
                EXPECT_GT(clock_.waits[i], nanoseconds(0));
                EXPECT_LE(clock_.waits[i], vga::WAIT_SLICE) << "events must be answered during the wait";
            }
        }
        // Held once: a second HOLD waits no more.
        const size_t before = clock_.waits.size();
        vga::HOLD();
        EXPECT_EQ(clock_.waits.size(), before);
        vga::TERMVGA();
    }
}

TEST_F(Pacing, WithoutAWindowNothingWaits) {
    // TERMVGA closed the window (or there never was one): the display works
    // on in memory at full speed.
    for (int k = 0; k < 3; ++k) vga::SHOW();
    vga::HOLD();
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
        vga::INITVGA(70);  // a second a frame
        ASSERT_TRUE(vga::WINDOW_OPEN());
        vga::SHOW();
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
        vga::SHOW();
        clock_.on_wait = nullptr;
        EXPECT_EQ(clock_.waits.size(), 3u);
        EXPECT_FALSE(vga::WINDOW_OPEN());
        // The conversion goes on at full speed, the display in memory.
        vga::DISPLAY_MEMORY()[100] = 9;
        vga::SHOW();
        vga::SHOW();
        vga::HOLD();
        EXPECT_EQ(clock_.waits.size(), 3u);
        EXPECT_EQ(vga::DISPLAY_MEMORY()[100], 9);
        vga::TERMVGA();
    }
#endif
}

// In the child: converts a list of three slides with -v at SPEED through the
// program's entry point, paced by a fake clock, and reports how long it was
// asked to wait in all.
[[noreturn]] void convert_paced(const std::filesystem::path& dir, const char* speed) {
    if (chdir(dir.c_str()) != 0) std::_Exit(10);
    FakeClock clock;
    vga::USE_CLOCK(&clock);
    std::string a0 = "reelsmith", a1 = "-v", a2 = "list", a3 = "out", a4 = speed;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    if (reelsmith::MAIN(5, argv) != 0) std::_Exit(11);
    std::fprintf(stderr, "waited %lld ns\n", static_cast<long long>(clock.waited_since(0).count()));
    std::_Exit(0);
}

TEST(PacedRun, TheAnimationsSpeedReachesThePreview) {
    if (!vga::WINDOW_SUPPORTED()) GTEST_SKIP() << "built without SDL2";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    support::ScratchDir dir;
    support::SlideLayout s;
    s.records = {support::colour(3), support::full_vector(10, 10, 300, 150)};
    support::write_file(dir / "a.sld", support::build_slide(s));
    support::write_text(dir / "list", "a.sld\na.sld\na.sld\n");
    // Time stands still but for the waits: each of the three frames is held
    // the whole delay, the last one before the window closes.
    for (const int speed : {7, 20}) {
        SCOPED_TRACE(speed);
        const std::string want = "^waited " + std::to_string(3 * ticks(speed).count()) + " ns\n$";
        EXPECT_EXIT(convert_paced(dir.path(), std::to_string(speed).c_str()), testing::ExitedWithCode(0), want);
    }
}

}  // namespace
