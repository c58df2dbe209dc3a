// The preview window on a real X server (Xvfb), read back from the server
// itself by ffmpeg's screen grabber: what a person at a desktop would see.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/peekpoke.hpp"
#include "platform/vga.hpp"

#ifdef REELSMITH_HAVE_SDL2
#include <SDL.h>
#endif

namespace {

#ifdef REELSMITH_HAVE_SDL2
bool have_program(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// An Xvfb server of our own, on the first free display number it finds.
struct Xserver {
    pid_t pid = -1;
    int display = -1;

    Xserver() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            if (std::FILE* null = std::freopen("/dev/null", "w", stderr); null == nullptr) _exit(126);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buf[16] = {};
        ssize_t n = pid > 0 ? read(fds[0], buf, sizeof buf - 1) : -1;
        close(fds[0]);
        if (n > 0) display = std::atoi(buf);
    }
    ~Xserver() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// In the child: opens the preview on the server, shows a frame, grabs the
// window's area from the server and compares it with the frame.
[[noreturn]] void show_and_grab(int display, const std::string& grab) {
    setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    vga::INITVGA();
    if (!vga::WINDOW_OPEN()) std::_Exit(2);
    // Stripes of distinct colours, one per display row and column, so
    // that every row and column of the stretch is seen on the server.
    uint8_t* d = vga::DISPLAY_MEMORY();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) d[y * 320 + x] = static_cast<uint8_t>((x % 8) * 32 + y % 32);
    uint8_t map[768];
    for (int i = 0; i < 256; ++i) {
        map[3 * i] = static_cast<uint8_t>((i >> 5) * 9);
        map[3 * i + 1] = static_cast<uint8_t>((i & 31) * 2);
        map[3 * i + 2] = static_cast<uint8_t>(63 - (i & 31));
    }
    peekpoke::SET_DAC_COLORS(0, 256, map);
    SDL_Window* w = nullptr;
    for (Uint32 id = 1; w == nullptr && id < 64; ++id) w = SDL_GetWindowFromID(id);
    if (w == nullptr) std::_Exit(3);

    // The server maps and draws the window in its own time, later on a busy
    // machine: show the frame and grab it again until the picture is there
    // (or the tries run out and the last count of differences is reported).
    const int pattern[5] = {4, 4, 3, 4, 3};
    std::vector<uint8_t> rgb(960 * 720 * 3);
    int bad = -1;
    for (int attempt = 0; attempt < 25 && bad != 0; ++attempt) {
        vga::SHOW();
        SDL_Delay(80);
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(w, &wx, &wy);
        const std::string cmd = "ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size 960x720 -i :" +
                                std::to_string(display) + ".0+" + std::to_string(wx) + "," +
                                std::to_string(wy) + " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + grab;
        if (std::system(cmd.c_str()) != 0) continue;
        std::FILE* f = std::fopen(grab.c_str(), "rb");
        if (f == nullptr) continue;
        const size_t got = std::fread(rgb.data(), 1, rgb.size(), f);
        std::fclose(f);
        if (got != rgb.size()) continue;
        // The server's pixels against the frame mapped through the palette.
        bad = 0;
        int r = 0;
        for (int y = 0; y < 200; ++y) {
            for (int k = 0; k < pattern[y % 5]; ++k, ++r) {
                for (int X = 0; X < 960; ++X) {
                    const uint8_t i = d[y * 320 + X / 3];
                    const uint8_t* p = &rgb[(r * 960 + X) * 3];
                    for (int c = 0; c < 3; ++c) {
                        const uint8_t six = map[3 * i + c];
                        if (p[c] != ((six << 2) | (six >> 4))) ++bad;
                    }
                }
            }
        }
    }
    vga::TERMVGA();
    std::fprintf(stderr, "%d components differ\n", bad);
    std::_Exit(bad == 0 ? 0 : 1);
}
#endif

TEST(DisplayOnX, WindowOnTheServerShowsTheFrame) {
#ifndef REELSMITH_HAVE_SDL2
    GTEST_SKIP() << "built without SDL2";
#else
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "X and GL client libraries leak on their own; this runs in the plain build";
#endif
    if (!have_program("Xvfb") || !have_program("ffmpeg")) GTEST_SKIP() << "Xvfb or ffmpeg missing";
    Xserver x;
    ASSERT_GE(x.display, 0) << "Xvfb did not start";
    const std::string grab = testing::TempDir() + "reelsmith_x11_grab_" + std::to_string(getpid()) + ".rgb";

    // Forked, not run afresh: the child must use this test's server.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(show_and_grab(x.display, grab), testing::ExitedWithCode(0), "^0 components differ\n$");
    std::remove(grab.c_str());
#endif
}

}  // namespace
