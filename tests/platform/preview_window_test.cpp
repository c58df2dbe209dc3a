#include "platform/preview_window.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/frame.hpp"
#include "platform/peekpoke.hpp"
#include "support/headless.hpp"

#ifdef REELSMITH_HAVE_SDL2
#include <SDL.h>
#endif

namespace {

const bool kHeadlessVideo = support::use_headless_video();

using preview_window::PortWrite;

class Display : public ::testing::Test {
  protected:
    void SetUp() override {
        preview_window::close();
        preview_window::log_port_writes(false);
        preview_window::capture_window(false);
    }
    void TearDown() override { SetUp(); }
};

// A palette that uses every 6-bit level in each channel, in different orders.
std::vector<uint8_t> test_palette(int seed) {
    std::vector<uint8_t> p(768);
    for (int i = 0; i < 256; ++i) {
        p[3 * i] = static_cast<uint8_t>((i + seed) & 63);
        p[3 * i + 1] = static_cast<uint8_t>((i * 5 + seed) & 63);
        p[3 * i + 2] = static_cast<uint8_t>((255 - i + 3 * seed) & 63);
    }
    return p;
}

// A picture in which neighbouring pixels and rows differ, so any stretch that
// shows the wrong row or column is seen.
void fill_display(int seed) {
    const core::ScreenView d = preview_window::display_memory();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) d[y * 320 + x] = static_cast<uint8_t>(x * 7 + y * 13 + seed);
}

TEST_F(Display, DacFollowsTheHardwarePortProtocol) {
    struct Case {
        const char* what;
        std::vector<PortWrite> writes;
        int entry;                        // DAC entry looked at afterwards
        std::array<uint8_t, 3> expected;  // its red, green, blue
    };
    const std::vector<Case> cases = {
        {"steps to the next entry after blue", {{0x3C8, 5}, {0x3C9, 1}, {0x3C9, 2}, {0x3C9, 3}, {0x3C9, 4}, {0x3C9, 5}, {0x3C9, 6}}, 6, {4, 5, 6}},
        {"steps from 255 round to 0", {{0x3C8, 255}, {0x3C9, 7}, {0x3C9, 8}, {0x3C9, 9}, {0x3C9, 10}, {0x3C9, 11}, {0x3C9, 12}}, 0, {10, 11, 12}},
        {"keeps six bits of a component", {{0x3C8, 9}, {0x3C9, 0xFF}, {0x3C9, 0x40}, {0x3C9, 0x7F}}, 9, {63, 0, 63}},
        {"an index write restarts at red", {{0x3C8, 20}, {0x3C9, 1}, {0x3C8, 20}, {0x3C9, 33}, {0x3C9, 34}, {0x3C9, 35}}, 20, {33, 34, 35}},
        {"other ports change nothing", {{0x3C8, 30}, {0x3C9, 1}, {0x3C9, 2}, {0x3C9, 3}, {0x3C7, 30}, {0x3DA, 0}, {0x3C6, 0}}, 30, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const PortWrite& w : c.writes) preview_window::out_port(w.port, w.value);
        const auto& dac = preview_window::dac();
        EXPECT_EQ((std::array<uint8_t, 3>{dac[3 * c.entry], dac[3 * c.entry + 1], dac[3 * c.entry + 2]}),
                  c.expected);
    }
}

TEST_F(Display, OpenClearsDisplayMemoryAndTheBufferStaysPut) {
    uint8_t* mem = preview_window::display_memory().data();
    std::memset(mem, 0xAA, 64000);
    preview_window::open();
    EXPECT_EQ(preview_window::display_memory().data(), mem);
    EXPECT_EQ(std::count(mem, mem + 64000, 0), 64000);
    // Drawing, showing and leaving the mode keep what was drawn: the writer
    // reads frames back from this memory.
    mem[0] = 1;
    mem[63999] = 2;
    preview_window::show();
    preview_window::close();
    EXPECT_EQ(mem[0], 1);
    EXPECT_EQ(mem[63999], 2);
}

TEST_F(Display, ModeChangesPrintNothingOnStandardOutputAndLogInOrder) {
    // The cursor shape is left alone: no mode change sends anything to the terminal.
    preview_window::log_mode_changes(true);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    preview_window::open();
    preview_window::show();
    preview_window::close();
    preview_window::close();
    const std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    preview_window::log_mode_changes(false);
    EXPECT_EQ(out, "");
    // Where no window can be had, the one notice comes with the mode change.
    if (const size_t at = err.find("Preview window not available: "); at != std::string::npos)
        err.erase(at, err.find('\n', at) + 1 - at);
    EXPECT_EQ(err, "vga: mode 13h\nvga: mode 03h\nvga: mode 03h\n");
}

// The window's picture expected for the current display memory and DAC,
// built from the documented scheme: each pixel three wide, display rows
// repeated 4, 4, 3, 4, 3 window rows in turn, components (c << 2) | (c >> 4).
std::vector<uint32_t> expected_window() {
    std::vector<int> source_row;
    const int pattern[5] = {4, 4, 3, 4, 3};
    for (int y = 0; y < 200; ++y)
        for (int k = 0; k < pattern[y % 5]; ++k) source_row.push_back(y);
    EXPECT_EQ(source_row.size(), 720u);
    const auto& dac = preview_window::dac();
    auto eight = [](uint8_t c) { return static_cast<uint32_t>((c << 2) | (c >> 4)); };
    std::vector<uint32_t> want(960 * 720);
    for (int r = 0; r < 720; ++r) {
        for (int window_x = 0; window_x < 960; ++window_x) {
            const uint8_t i = preview_window::display_memory()[source_row[r] * 320 + window_x / 3];
            want[r * 960 + window_x] =
                0xFF000000u | eight(dac[3 * i]) << 16 | eight(dac[3 * i + 1]) << 8 | eight(dac[3 * i + 2]);
        }
    }
    return want;
}

// Compares pixel for pixel, reporting the first few differences by position.
testing::AssertionResult same_picture(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want) {
    if (got.size() != want.size())
        return testing::AssertionFailure() << "read back " << got.size() << " pixels, want " << want.size();
    int bad = 0;
    testing::AssertionResult r = testing::AssertionFailure();
    for (size_t k = 0; k < got.size(); ++k) {
        if (got[k] != want[k] && bad++ < 5)
            r << "(" << k % 960 << "," << k / 960 << "): " << std::hex << got[k] << " want " << want[k] << std::dec
              << "\n";
    }
    if (bad == 0) return testing::AssertionSuccess();
    return r << bad << " pixels differ";
}

TEST(DisplayScaling, SixBitComponentsBecomeEightBit) {
    // Through the window: one DAC entry per column block, read back as 8 bits.
    if (!preview_window::window_supported()) GTEST_SKIP() << "built without SDL2";
    struct Case {
        uint8_t six;
        uint8_t eight;
    };
    const Case cases[] = {{0, 0}, {1, 4}, {15, 60}, {16, 65}, {31, 125}, {32, 130}, {48, 195}, {62, 251}, {63, 255}};
    preview_window::open();
    ASSERT_TRUE(preview_window::window_open());
    for (int i = 0; i < 9; ++i) {
        const uint8_t c[3] = {cases[i].six, 0, static_cast<uint8_t>(63 - cases[i].six)};
        peekpoke::load_dac(i, 1, c);
        preview_window::display_memory()[i] = static_cast<uint8_t>(i);
    }
    preview_window::capture_window(true);
    preview_window::show();
    const std::vector<uint32_t> got = preview_window::captured_window();
    preview_window::capture_window(false);
    preview_window::close();
    ASSERT_EQ(got.size(), 960u * 720u);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(int{cases[i].six});
        EXPECT_EQ((got[3 * i] >> 16) & 0xFF, cases[i].eight);
        EXPECT_EQ(got[3 * i] & 0xFF, 255u - cases[i].eight);
    }
}

TEST_F(Display, WindowShowsEachFrameThroughTheDacAtTheFourByThreeScale) {
    if (!preview_window::window_supported()) GTEST_SKIP() << "built without SDL2";
    preview_window::open();
    ASSERT_TRUE(preview_window::window_open()) << "the offscreen window did not open";
    preview_window::capture_window(true);
    // Two frames in turn, each with its own picture and palette: the window
    // must show the second one whole, not a mix.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        fill_display(frame * 101);
        const std::vector<uint8_t> map = test_palette(frame * 17 + 3);
        peekpoke::load_dac(0, 256, map);
        preview_window::show();
        EXPECT_TRUE(same_picture(preview_window::captured_window(), expected_window()));
    }
}

TEST_F(Display, ClosingTheWindowEndsThePreviewOnly) {
#ifndef REELSMITH_HAVE_SDL2
    GTEST_SKIP() << "built without SDL2";
#else
    struct Case {
        const char* what;
        SDL_Event event;
    };
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    for (const Case& c : {Case{"quit", quit}, Case{"window close", close}}) {
        SCOPED_TRACE(c.what);
        preview_window::open();
        ASSERT_TRUE(preview_window::window_open());
        SDL_Window* w = SDL_GetWindowFromID(1);
        for (Uint32 id = 1; w == nullptr && id < 64; ++id) w = SDL_GetWindowFromID(id);
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(SDL_GetWindowTitle(w), "REELSMITH");
        SDL_Event e = c.event;
        if (e.type == SDL_WINDOWEVENT) e.window.windowID = SDL_GetWindowID(w);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        preview_window::show();
        EXPECT_FALSE(preview_window::window_open());
        // The display goes on in memory: frames can still be drawn, loaded and shown.
        fill_display(5);
        const std::vector<uint8_t> map = test_palette(9);
        peekpoke::load_dac(0, 256, map);
        preview_window::show();
        EXPECT_EQ(preview_window::display_memory()[321], static_cast<uint8_t>(7 + 13 + 5));
        EXPECT_TRUE(std::equal(map.begin(), map.end(), preview_window::dac().begin()));
        preview_window::close();
    }
#endif
}

TEST_F(Display, PaletteLoadsAnswerTheWindowsEvents) {
#ifndef REELSMITH_HAVE_SDL2
    GTEST_SKIP() << "built without SDL2";
#else
    // A long stretch of port writes with no show still answers the window:
    // a close request is seen within a palette load or two.
    preview_window::open();
    ASSERT_TRUE(preview_window::window_open());
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    const std::vector<uint8_t> map = test_palette(4);
    peekpoke::load_dac(0, 256, map);
    peekpoke::load_dac(0, 256, map);
    EXPECT_FALSE(preview_window::window_open());
#endif
}

// Where no window can be opened, the preview says so once and the display
// works on in memory. Each case runs in a fresh process so that SDL starts
// from nothing under the environment of the case; a machine without SDL2 is
// one where the library is looked for under a name that is not found.
TEST(DisplayWithoutWindow, SaysSoOnceAndWorksInMemory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        const char* driver;   // SDL_VIDEODRIVER, or null for no driver and no desktop
        const char* library;  // the name SDL2 is loaded by, or null for its own
        const char* said;     // the one line on standard error
    };
    const Case cases[] = {
        {"unknown video driver", "no-such-driver", nullptr, "^Preview window not available: [^\n]*[^.\n]\\.\n$"},
        {"no display at all", nullptr, nullptr, "^Preview window not available: [^\n]*[^.\n]\\.\n$"},
        {"no SDL2 on the machine", "offscreen", "libSDL2-no-such.so.0",
         "^Preview window not available: SDL2 cannot be loaded: [^\n]*libSDL2-no-such\\.so\\.0[^\n]*[^.\n]\\.\n$"},
        {"no SDL2 and no display", nullptr, "libSDL2-no-such.so.0",
         "^Preview window not available: no display to open it on\\.\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.library != nullptr && !preview_window::window_supported()) continue;  // nothing is loaded without SDL2 built in
        EXPECT_EXIT(
            {
                if (c.driver != nullptr) {
                    setenv("SDL_VIDEODRIVER", c.driver, 1);
                } else {
                    unsetenv("SDL_VIDEODRIVER");
                    unsetenv("DISPLAY");
                    unsetenv("WAYLAND_DISPLAY");
                }
                if (c.library != nullptr) preview_window::load_sdl_from(c.library);
                uint8_t* mem = preview_window::display_memory().data();
                std::memset(mem, 0x55, 64000);
                preview_window::open();
                bool ok = !preview_window::window_open() && std::count(mem, mem + 64000, 0) == 64000;
                fill_display(3);
                const std::vector<uint8_t> map = test_palette(6);
                peekpoke::load_dac(0, 256, map);
                preview_window::show();
                preview_window::close();
                preview_window::open();  // a second try says nothing more
                preview_window::show();
                preview_window::close();
                ok = ok && std::equal(map.begin(), map.end(), preview_window::dac().begin());
                std::fflush(stderr);
                std::_Exit(ok ? 0 : 1);
            },
            testing::ExitedWithCode(0), c.said);
    }
}

}  // namespace
