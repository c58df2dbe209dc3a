#include "platform/process.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/atomic_file.hpp"

namespace process {

namespace {

void write_stderr(const std::string& text) {
    // Straight to the descriptor: an abnormal end flushes no stream.
    const char* at = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, at, left);
        if (n < 0 && errno == EINTR) continue;  // a caught signal stopped a write into a full pipe
        if (n <= 0) return;
        at += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

Stop abnormal_end(std::string text_before) {
    return Stop{3, Stream::kStandardError, std::move(text_before) + "Abnormal program termination\r\n", true};
}

Stop assertion_failed(const char* condition, const char* file, int line) {
    constexpr const char* kFormat = "Assertion failed: %s, file %s, line %d\n";
    if (condition == nullptr) condition = "";
    if (file == nullptr) file = "";
    const int length = std::snprintf(nullptr, 0, kFormat, condition, file, line);
    std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, kFormat, condition, file, line);
    return abnormal_end(std::move(text));
}

Stop block_not_available() { return Stop{1, Stream::kStandardOutput, "Sorry, bub, not available.\n", false}; }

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
    atomic_file::guard_signals();
}

void end_program(const Stop& stop) {
    // An animation not yet finished goes, whatever the end.
    atomic_file::remove_all();
    if (stop.abnormal) {
        write_stderr(stop.text);
        ::_exit(stop.status);
    }
    std::FILE* stream = stop.stream == Stream::kStandardOutput ? stdout : error_stream();
    std::fwrite(stop.text.data(), 1, stop.text.size(), stream);
    std::exit(stop.status);
}

}  // namespace process
