// The preview window on a real X server (Xvfb), read back from the server
// itself by ffmpeg's screen grabber: what a person at a desktop would see.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/frame.hpp"
#include "platform/preview_window.hpp"

#ifdef REELSMITH_HAVE_SDL2
#include <SDL.h>
#endif

extern char** environ;

namespace {

#ifdef REELSMITH_HAVE_SDL2
bool have_program(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// An Xvfb server of our own, on the first free display number it finds.
// Everything it writes goes to a log, shown when it or the window fails.
struct Xserver {
    pid_t pid = -1;
    int display = -1;
    std::string log_path;
    std::string trouble;  // why there is no server to use; empty when there is one

    Xserver() : log_path(testing::TempDir() + "reelsmith_xvfb_" + std::to_string(getpid()) + ".log") {
        // Xvfb writes its display number and then the line end, in two
        // writes; the read end stays open until the server has answered a
        // connection, since a write into a closed pipe ends the server.
        int fds[2];
        if (pipe(fds) != 0) {
            trouble = std::string("pipe: ") + std::strerror(errno);
            return;
        }
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> words = {"Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24",
                                          "-nolisten", "tcp", "-noreset"};
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            pid = -1;
            trouble = std::string("cannot start Xvfb: ") + std::strerror(rc);
        } else {
            const std::string said = read_line(fds[0]);
            if (said.empty() || said.back() != '\n') {
                // The stream ended before the line did: the server has gone.
                trouble = "Xvfb gave no display number";
                reap(0);
            } else if (said.size() == 1 || said.find_first_not_of("0123456789\n") != std::string::npos) {
                trouble = "Xvfb gave no display number (it wrote \"" + said.substr(0, said.size() - 1) + "\")";
            } else {
                display = std::atoi(said.c_str());
                wait_until_answering();
            }
        }
        close(fds[0]);
        if (!trouble.empty()) display = -1;
    }
    ~Xserver() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            reap(0);
        }
        std::remove(log_path.c_str());
    }

    // What the server wrote on its standard output and standard error.
    std::string log() const {
        std::string text;
        if (std::FILE* f = std::fopen(log_path.c_str(), "r"); f != nullptr) {
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
            std::fclose(f);
        }
        return text.empty() ? "(Xvfb wrote nothing)" : "Xvfb wrote:\n" + text;
    }

  private:
    // Everything read from FD up to and with the first line end, or up to
    // the end of the stream when no line end comes.
    static std::string read_line(int fd) {
        std::string text;
        char c = 0;
        while (c != '\n') {
            const ssize_t n = read(fd, &c, 1);
            if (n == 1) {
                text += c;
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        return text;
    }

    // Waits for the server's process with waitpid FLAGS; true when it has
    // ended (and is reaped).
    bool reap(int flags) {
        int status = 0;
        pid_t got;
        while ((got = waitpid(pid, &status, flags)) < 0 && errno == EINTR) {
        }
        if (got != pid) return false;
        pid = -1;
        if (!trouble.empty()) trouble += "; ";
        trouble += WIFEXITED(status)    ? "Xvfb exited with status " + std::to_string(WEXITSTATUS(status))
                   : WIFSIGNALED(status) ? "Xvfb was ended by signal " + std::to_string(WTERMSIG(status))
                                         : "Xvfb ended";
        return true;
    }

    // 1 when the server accepted a client's connection setup, 0 when it
    // answered with a refusal, -1 when nothing listens on the display yet.
    int answer() const {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
        // The abstract socket first and then the one in the file system, as
        // X clients look for them.
        for (const bool abstract : {true, false}) {
            const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (s < 0) return -1;
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::memcpy(addr.sun_path + (abstract ? 1 : 0), path.c_str(), path.size());
            const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
            int rc;
            while ((rc = connect(s, reinterpret_cast<const sockaddr*>(&addr), len)) < 0 && errno == EINTR) {
            }
            int result = -1;
            if (rc == 0) {
                // The connection setup: little-endian, protocol 11.0, no authorisation.
                const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
                unsigned char status = 0;
                ssize_t n;
                while ((n = send(s, setup, sizeof setup, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
                }
                if (n == static_cast<ssize_t>(sizeof setup)) {
                    while ((n = read(s, &status, 1)) < 0 && errno == EINTR) {
                    }
                    if (n == 1) result = status == 1 ? 1 : 0;
                }
            }
            close(s);
            if (result >= 0) return result;
        }
        return -1;
    }

    // Tries the server until it answers, for as long as it runs.
    void wait_until_answering() {
        for (;;) {
            const int a = answer();
            if (a == 1) return;
            if (a == 0) {
                trouble = "Xvfb refused a connection on display :" + std::to_string(display);
                return;
            }
            if (reap(WNOHANG)) return;
            // A pause between tries only; how long the server takes is not bounded.
            const timespec pause{0, 10'000'000};
            nanosleep(&pause, nullptr);
        }
    }
};

// Notes that the server has exposed the window (mapped and ready to be
// drawn on): seen as SDL queues the event, whoever takes it off the queue.
int note_exposure(void* exposed, SDL_Event* event) {
    if (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_EXPOSED)
        *static_cast<bool*>(exposed) = true;
    return 0;
}

// In the child: opens the preview on the server, shows a frame, grabs the
// window's area from the server and compares it with the frame.
[[noreturn]] void show_and_grab(int display, const std::string& grab) {
    setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    auto opened = preview_window::open_sdl_window("REELSMITH");
    auto* window = std::get_if<std::unique_ptr<preview_window::Window>>(&opened);
    if (window == nullptr) std::_Exit(2);
    bool exposed = false;
    SDL_AddEventWatch(note_exposure, &exposed);
    // Stripes of distinct colours, one per display row and column, so
    // that every row and column of the stretch is seen on the server.
    std::array<uint8_t, core::kScreenBytes> d;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) d[y * 320 + x] = static_cast<uint8_t>((x % 8) * 32 + y % 32);
    std::array<uint8_t, core::kPaletteBytes> map;
    for (int i = 0; i < 256; ++i) {
        map[3 * i] = static_cast<uint8_t>((i >> 5) * 9);
        map[3 * i + 1] = static_cast<uint8_t>((i & 31) * 2);
        map[3 * i + 2] = static_cast<uint8_t>(63 - (i & 31));
    }
    SDL_Window* w = nullptr;
    for (Uint32 id = 1; w == nullptr && id < 64; ++id) w = SDL_GetWindowFromID(id);
    if (w == nullptr) std::_Exit(3);

    // What is drawn before the server has mapped the window is lost, and on
    // a busy machine that can be a while after the window was made: the
    // frame is shown once the server has said the window is exposed.
    for (SDL_Event e; !exposed;)
        if (SDL_WaitEvent(&e) == 0) std::_Exit(4);

    // show hands the picture to the server before it returns, so a grab
    // started after it sees it; a second and third grab only guard against
    // a repaint of the window that the exposure did not announce.
    const int pattern[5] = {4, 4, 3, 4, 3};
    std::vector<uint8_t> rgb(960 * 720 * 3);
    int bad = -1;
    for (int attempt = 0; attempt < 3 && bad != 0; ++attempt) {
        (*window)->show(core::Frame{d, map});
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
                for (int window_x = 0; window_x < 960; ++window_x) {
                    const uint8_t i = d[y * 320 + window_x / 3];
                    const uint8_t* p = &rgb[(r * 960 + window_x) * 3];
                    for (int c = 0; c < 3; ++c) {
                        const uint8_t six = map[3 * i + c];
                        if (p[c] != ((six << 2) | (six >> 4))) ++bad;
                    }
                }
            }
        }
    }
    SDL_DelEventWatch(note_exposure, &exposed);
    window->reset();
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
    ASSERT_GE(x.display, 0) << "Xvfb did not start: " << x.trouble << "\n" << x.log();
    const std::string grab = testing::TempDir() + "reelsmith_x11_grab_" + std::to_string(getpid()) + ".rgb";

    // Forked, not run afresh: the child must use this test's server.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(show_and_grab(x.display, grab), testing::ExitedWithCode(0), "^0 components differ\n$") << x.log();
    std::remove(grab.c_str());
#endif
}

}  // namespace
