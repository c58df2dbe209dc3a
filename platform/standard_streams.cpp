/*
 * Works on descriptor numbers through system calls alone, so the stdio streams and their buffers
 * are not touched.
 */
#include "platform/standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace standard_streams {

void open_closed_on_dev_null() {
    // Goes upward because open returns the lowest free number: with 0 already filled, a closed 1
    // gets 1 itself and needs no dup2.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null_fd = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null_fd >= 0 && null_fd != fd) {
            ::dup2(null_fd, fd);
            ::close(null_fd);
        }
    }
}

void write_to_error_descriptor(std::string_view text) {
    const char* at = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, at, left);
        if (n < 0 && errno == EINTR) continue;  // a caught signal stopped a write into a full pipe
        if (n <= 0) return;
        // A write may be partial: 4 of 10 bytes written leaves 6.
        at += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace standard_streams
