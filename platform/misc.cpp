#include "platform/misc.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/newfile.hpp"
#include "platform/peekpoke.hpp"

namespace misc {

namespace {
EXIT_HOOK exit_hook = nullptr;

void write_stderr(const char* text) {
    // Straight to the descriptor: an abnormal end flushes no stream.
    size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n < 0 && errno == EINTR) continue;  // a caught signal stopped a write into a full pipe
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}
}  // namespace

Stop abnormal_end(std::string text_before) {
    return Stop{3, Stream::kStandardError, std::move(text_before) + "Abnormal program termination\r\n", true};
}

Stop assertion_failed(const char* condition, const char* file, int line) {
    char text[512];
    std::snprintf(text, sizeof text, "Assertion failed: %s, file %s, line %d\n", condition != nullptr ? condition : "",
                  file != nullptr ? file : "", line);
    return abnormal_end(text);
}

Stop block_not_available() { return Stop{1, Stream::kStandardOutput, "Sorry, bub, not available.\n", false}; }

void end_program(const Stop& stop) {
    // An animation not yet finished goes, whatever the end.
    newfile::remove_all();
    if (stop.abnormal) {
        write_stderr(stop.text.c_str());
        ::_exit(stop.status);
    }
    std::FILE* stream = stop.stream == Stream::kStandardOutput ? stdout : error_stream();
    std::fputs(stop.text.c_str(), stream);
    std::exit(stop.status);
}

VIDEO_FORM* ALLOC_SCREEN() { return ALLOC_BIG_SCREEN(SCREEN_W, SCREEN_H); }

VIDEO_FORM* ALLOC_BIG_SCREEN(int16_t W, int16_t H) {
    auto* s = static_cast<VIDEO_FORM*>(LASKMEM(sizeof(VIDEO_FORM)));
    s->P = static_cast<uint8_t*>(LASKMEM(static_cast<int32_t>(W) * H));
    s->CMAP = static_cast<uint8_t*>(LASKMEM(CMAP_BYTES));
    s->X = 0;
    s->Y = 0;
    s->W = static_cast<uint16_t>(W);
    s->H = static_cast<uint16_t>(H);
    s->BPR = static_cast<uint16_t>(W);
    s->IX = 0;
    return s;
}

void FREE_SCREEN(VIDEO_FORM* S) {
    if (S == nullptr) return;
    FREEMEM(S->P);
    FREEMEM(S->CMAP);
    FREEMEM(S);
}

void COPY_FORM(const VIDEO_FORM* S, VIDEO_FORM* D) {
    peekpoke::COPY_WORDS(S->P, D->P, SCREEN_BYTES / 2);
    peekpoke::COPY_STRUCTURE(S->CMAP, D->CMAP, CMAP_BYTES);
}

void* LASKMEM(int32_t N) {
    // Blocks are 1 to 65,535 bytes; any other request (a negative or oversized
    // screen, say) is one the allocator can't meet. malloc's blocks are
    // aligned far beyond 2 bytes, so every block starts at an even address.
    void* p = N >= 1 && N <= LASKMEM_MAX ? std::malloc(static_cast<size_t>(N)) : nullptr;
    if (p == nullptr) {
        std::fputs("Sorry, bub, not available.\n", stdout);
        EXIT_PROGRAM(1);
    }
    return p;
}

void FREEMEM(void* P) { std::free(P); }

void ZERO_BYTES(void* D, int16_t COUNT) {
    if (COUNT > 0) std::memset(D, 0, static_cast<size_t>(COUNT));
}

std::FILE* error_stream() {
    std::fflush(stdout);
    return stderr;
}

void start_program() {
    // A closed standard descriptor would be handed to the next file opened,
    // and the progress lines would go into the animation.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null_fd = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null_fd >= 0 && null_fd != fd) {
            ::dup2(null_fd, fd);
            ::close(null_fd);
        }
    }
    newfile::guard_signals();
}

void SET_EXIT_HOOK(EXIT_HOOK hook) { exit_hook = hook; }

void EXIT_PROGRAM(int status) {
    // An animation not yet finished goes, whatever the end.
    newfile::remove_all();
    if (exit_hook != nullptr) exit_hook(status, false);
    std::exit(status);
}

void ABORT_PROGRAM() {
    write_stderr("Abnormal program termination\r\n");
    newfile::remove_all();
    if (exit_hook != nullptr) exit_hook(3, true);
    ::_exit(3);
}

void ASSERT_FAILED(const char* condition, const char* file, int line) {
    std::fflush(stderr);
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition != nullptr ? condition : "",
                 file != nullptr ? file : "", line);
    ABORT_PROGRAM();
}

}  // namespace misc
