#include "platform/preview_window.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "core/frame.hpp"
#include "support/headless.hpp"

#ifdef REELSMITH_HAVE_SDL2
#include <SDL.h>
#endif

namespace {

const bool kHeadlessVideo = support::use_headless_video();

// A screen and palette in which neighbouring pixels, rows and palette
// entries differ, and every 6-bit level shows in each component, so that any
// stretch that shows the wrong row, column or colour is seen.
struct TestFrame {
    std::array<uint8_t, core::kScreenBytes> screen{};
    std::array<uint8_t, core::kPaletteBytes> palette{};
    explicit TestFrame(int seed) {
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) screen[y * 320 + x] = static_cast<uint8_t>(x * 7 + y * 13 + seed);
        for (int i = 0; i < 256; ++i) {
            palette[3 * i] = static_cast<uint8_t>((i + seed) & 63);
            palette[3 * i + 1] = static_cast<uint8_t>((i * 5 + seed) & 63);
            palette[3 * i + 2] = static_cast<uint8_t>((255 - i + 3 * seed) & 63);
        }
    }
    core::Frame frame() const { return {screen, palette}; }
};

// The window's picture expected for FRAME, built from the documented scheme:
// each pixel three wide, screen rows repeated 4, 4, 3, 4, 3 window rows in
// turn, components (c << 2) | (c >> 4).
std::vector<uint32_t> expected_picture(const TestFrame& f) {
    std::vector<int> source_row;
    const int pattern[5] = {4, 4, 3, 4, 3};
    for (int y = 0; y < 200; ++y)
        for (int k = 0; k < pattern[y % 5]; ++k) source_row.push_back(y);
    EXPECT_EQ(source_row.size(), 720u);
    auto eight = [](uint8_t c) { return static_cast<uint32_t>((c << 2) | (c >> 4)); };
    std::vector<uint32_t> want(960 * 720);
    for (int r = 0; r < 720; ++r) {
        for (int window_x = 0; window_x < 960; ++window_x) {
            const uint8_t i = f.screen[source_row[r] * 320 + window_x / 3];
            want[r * 960 + window_x] = 0xFF000000u | eight(f.palette[3 * i]) << 16 |
                                       eight(f.palette[3 * i + 1]) << 8 | eight(f.palette[3 * i + 2]);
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

std::vector<uint32_t> drawn(const TestFrame& f) {
    std::vector<uint32_t> picture(preview_window::kWindowPixels, 0);
    preview_window::draw_picture(f.frame(), preview_window::WindowPicture(picture.data(), picture.size()));
    return picture;
}

TEST(PreviewPicture, FollowsTheFourByThreePattern) {
    for (const int seed : {0, 101}) {
        SCOPED_TRACE(seed);
        const TestFrame f(seed);
        EXPECT_TRUE(same_picture(drawn(f), expected_picture(f)));
    }
}

TEST(PreviewPicture, SixBitComponentsBecomeEightBit) {
    struct Case {
        uint8_t six;
        uint32_t eight;
    };
    const Case cases[] = {{0, 0}, {1, 4}, {15, 60}, {16, 65}, {31, 125}, {32, 130}, {48, 195}, {62, 251}, {63, 255}};
    TestFrame f(0);
    for (int i = 0; i < 9; ++i) {
        f.palette[3 * i] = cases[i].six;
        f.palette[3 * i + 1] = 0;
        f.palette[3 * i + 2] = static_cast<uint8_t>(63 - cases[i].six);
        f.screen[i] = static_cast<uint8_t>(i);
    }
    const std::vector<uint32_t> got = drawn(f);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(int{cases[i].six});
        EXPECT_EQ(got[3 * i], 0xFF000000u | cases[i].eight << 16 | (255u - cases[i].eight));
    }
}

#ifdef REELSMITH_HAVE_SDL2

// Opens the program's window, on the test's headless driver.
std::unique_ptr<preview_window::Window> open_window() {
    auto opened = preview_window::open_sdl_window("REELSMITH test");
    if (auto* why = std::get_if<preview_window::Unavailable>(&opened)) {
        ADD_FAILURE() << "no window: kind " << static_cast<int>(why->kind) << ", " << why->subject;
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<preview_window::Window>>(opened));
}

SDL_Window* the_sdl_window() {
    SDL_Window* w = nullptr;
    for (Uint32 id = 1; w == nullptr && id < 64; ++id) w = SDL_GetWindowFromID(id);
    return w;
}

// What the renderer of the program's window holds now.
std::vector<uint32_t> read_back(SDL_Window* w) {
    std::vector<uint32_t> got(preview_window::kWindowPixels, 0);
    SDL_Renderer* r = SDL_GetRenderer(w);
    if (r == nullptr || SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, got.data(), 960 * 4) != 0)
        got.clear();
    return got;
}

TEST(SdlWindow, ShowsEachFrameAtTheFourByThreeScale) {
    std::unique_ptr<preview_window::Window> window = open_window();
    ASSERT_NE(window, nullptr);
    SDL_Window* w = the_sdl_window();
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(w), "REELSMITH test");
    int width = 0, height = 0;
    SDL_GetWindowSize(w, &width, &height);
    EXPECT_EQ(width, 960);
    EXPECT_EQ(height, 720);
    // Black until the first frame.
    EXPECT_TRUE(same_picture(read_back(w), std::vector<uint32_t>(preview_window::kWindowPixels, 0xFF000000u)));
    // Two frames in turn, each with its own picture and palette: the window
    // must show the second one whole, not a mix.
    for (const int seed : {3, 120}) {
        SCOPED_TRACE(seed);
        const TestFrame f(seed);
        window->show(f.frame());
        EXPECT_TRUE(same_picture(read_back(w), expected_picture(f)));
    }
    window.reset();
    EXPECT_EQ(the_sdl_window(), nullptr) << "destroying the window closes it";
}

TEST(SdlWindow, QuitCloseAndEscapeAskItToClose) {
    SDL_Event escape{};
    escape.type = SDL_KEYDOWN;
    escape.key.state = SDL_PRESSED;
    escape.key.keysym.sym = SDLK_ESCAPE;
    escape.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    SDL_Event other_key = escape;
    other_key.key.keysym.sym = SDLK_q;
    other_key.key.keysym.scancode = SDL_SCANCODE_Q;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    struct Case {
        const char* what;
        SDL_Event event;
        bool closes;
    };
    for (const Case& c : {Case{"Escape", escape, true}, Case{"quit", quit, true}, Case{"window close", close, true},
                          Case{"another key", other_key, false}}) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<preview_window::Window> window = open_window();
        ASSERT_NE(window, nullptr);
        SDL_Window* w = the_sdl_window();
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(window->close_requested());
        SDL_Event e = c.event;
        if (e.type == SDL_WINDOWEVENT) e.window.windowID = SDL_GetWindowID(w);
        if (e.type == SDL_KEYDOWN) e.key.windowID = SDL_GetWindowID(w);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        EXPECT_EQ(window->close_requested(), c.closes);
        EXPECT_FALSE(window->close_requested()) << "each request is seen once";
    }
}

#endif  // REELSMITH_HAVE_SDL2

// Where no window can be opened, the reason comes back. Each case runs in a
// fresh process so that SDL starts from nothing under the environment of
// the case; a machine without SDL2 is one where the library is looked for
// under a name that is not found.
TEST(SdlWindowUnavailable, SaysWhy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using preview_window::NoWindow;
    struct Case {
        const char* what;
        const char* driver;   // SDL_VIDEODRIVER, or null for no driver and no desktop
        const char* library;  // the name SDL2 is loaded by
        NoWindow kind;
        const char* subject;  // a pattern
    };
    const Case cases[] = {
        {"unknown video driver", "no-such-driver", "libSDL2-2.0.so.0", NoWindow::kVideoFailed, "[^\n]+"},
        {"no display at all", nullptr, "libSDL2-2.0.so.0", NoWindow::kNoDisplay, ""},
        {"no SDL2 on the machine", "offscreen", "libSDL2-no-such.so.0", NoWindow::kLibraryNotLoaded,
         "[^\n]*libSDL2-no-such\\.so\\.0[^\n]*"},
        {"no SDL2 and no display", nullptr, "libSDL2-no-such.so.0", NoWindow::kNoDisplay, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NoWindow kind = preview_window::window_supported() ? c.kind : NoWindow::kNotBuiltIn;
        const std::string said = preview_window::window_supported() ? c.subject : "";
        EXPECT_EXIT(
            {
                if (c.driver != nullptr) {
                    setenv("SDL_VIDEODRIVER", c.driver, 1);
                } else {
                    unsetenv("SDL_VIDEODRIVER");
                    unsetenv("DISPLAY");
                    unsetenv("WAYLAND_DISPLAY");
                }
                auto opened = preview_window::SdlWindow::open(c.library, "REELSMITH");
                const auto* why = std::get_if<preview_window::Unavailable>(&opened);
                if (why == nullptr) std::_Exit(1);
                std::fprintf(stderr, "kind %d: %s\n", static_cast<int>(why->kind), why->subject.c_str());
                std::fflush(stderr);
                std::_Exit(0);
            },
            testing::ExitedWithCode(0), "^kind " + std::to_string(static_cast<int>(kind)) + ": " + said + "\n$");
    }
}

}  // namespace
