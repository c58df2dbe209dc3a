#include "platform/output_file.hpp"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/atomic_file.hpp"
#include "platform/path_lookup.hpp"

namespace output_file {

ssize_t system_transfer(int fd, uint8_t* buffer, size_t count, bool write) {
    return write ? ::write(fd, buffer, count) : ::read(fd, buffer, count);
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), transfer_(other.transfer_) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        transfer_ = other.transfer_;
    }
    return *this;
}

File::~File() { close(); }

File File::create(const char* title, Transfer transfer) {
    if (title == nullptr || title[0] == '\0') return {};
    const std::string path = path_lookup::resolve(title);
    // A new file of its own, which takes the name's place at commit().
    const int fd = atomic_file::create(path.c_str());
    if (fd < 0) return {};
    return File(fd, transfer);
}

bool File::commit() { return is_open() && atomic_file::finish(fd_); }

void File::close() {
    if (!is_open()) return;
    atomic_file::close(fd_);
    fd_ = -1;
}

size_t File::transfer(uint8_t* buffer, size_t size, bool write) {
    if (!is_open() || size == 0) return 0;
    ssize_t moved;
    do {
        moved = transfer_(fd_, buffer, size, write);
    } while (moved < 0 && errno == EINTR);
    if (moved < 0) return 0;
    // A call never moves more than asked; one that claims to is read as
    // having moved all of it.
    return std::min(static_cast<size_t>(moved), size);
}

size_t File::write(std::span<const uint8_t> bytes) {
    // The write only reads the bytes; the transfer takes one pointer for both ways.
    return transfer(const_cast<uint8_t*>(bytes.data()), bytes.size(), true);
}

size_t File::write_gathered(std::span<const std::span<const uint8_t>> pieces) {
    if (!is_open()) return 0;
    size_t moved_in_all = 0;
    if (transfer_ != system_transfer) {
        for (const auto& piece : pieces) {
            const size_t moved = write(piece);
            moved_in_all += moved;
            if (moved < piece.size()) break;
        }
        return moved_in_all;
    }
    // As many pieces a call as the system takes at least.
    constexpr size_t kPiecesACall = 16;
    std::array<iovec, kPiecesACall> vectors{};
    for (size_t at = 0; at < pieces.size();) {
        const size_t count = std::min(pieces.size() - at, kPiecesACall);
        size_t asked = 0;
        for (size_t i = 0; i < count; ++i) {
            // writev only reads the bytes; the vector takes one pointer for both ways.
            vectors[i].iov_base = const_cast<uint8_t*>(pieces[at + i].data());
            vectors[i].iov_len = pieces[at + i].size();
            asked += pieces[at + i].size();
        }
        ssize_t moved;
        do {
            moved = ::writev(fd_, vectors.data(), static_cast<int>(count));
        } while (moved < 0 && errno == EINTR);
        if (moved < 0) break;
        moved_in_all += static_cast<size_t>(moved);
        if (static_cast<size_t>(moved) < asked) break;
        at += count;
    }
    return moved_in_all;
}

size_t File::read(std::span<uint8_t> bytes) { return transfer(bytes.data(), bytes.size(), false); }

off_t File::seek(off_t offset, Seek from) {
    if (!is_open()) return -1;
    const int whence = from == Seek::kFromStart ? SEEK_SET : from == Seek::kFromCurrent ? SEEK_CUR : SEEK_END;
    return ::lseek(fd_, offset, whence);
}

bool File::truncate() {
    if (!is_open()) return false;
    const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    return pos >= 0 && ::ftruncate(fd_, pos) == 0;
}

}  // namespace output_file
