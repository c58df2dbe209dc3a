#include "platform/output_file.hpp"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <string>
#include <utility>

#include "platform/path_lookup.hpp"
#include "platform/atomic_file.hpp"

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
    if (fd > kMaxHandle) {
        atomic_file::close(fd);
        return {};
    }
    return File(fd, transfer);
}

bool File::commit() { return is_open() && atomic_file::finish(fd_); }

void File::close() {
    if (!is_open()) return;
    atomic_file::close(fd_);
    fd_ = -1;
}

int32_t File::transfer_pieces(uint8_t* buffer, size_t size, bool write) {
    if (!is_open()) return 0;
    // The count must fit the answer.
    size = std::min<size_t>(size, INT32_MAX);
    int32_t moved_in_all = 0;
    while (size > 0) {
        const size_t piece = std::min<size_t>(size, kPiece);
        ssize_t moved;
        do {
            moved = transfer_(fd_, buffer, piece, write);
        } while (moved < 0 && errno == EINTR);
        if (moved < 0) break;
        // A transfer never moves more than asked; an answer that claims to
        // is taken as the piece itself.
        const size_t got = std::min(static_cast<size_t>(moved), piece);
        moved_in_all += static_cast<int32_t>(got);
        size -= got;
        if (got < piece) break;
        buffer += piece;
    }
    return moved_in_all;
}

int32_t File::write(std::span<const uint8_t> bytes) {
    // The write only reads the bytes; the transfer takes one pointer for both ways.
    return transfer_pieces(const_cast<uint8_t*>(bytes.data()), bytes.size(), true);
}

int64_t File::write_gathered(std::span<const std::span<const uint8_t>> pieces) {
    if (!is_open()) return 0;
    int64_t moved_in_all = 0;
    if (transfer_ != system_transfer) {
        for (const auto& piece : pieces) {
            const int32_t moved = write(piece);
            moved_in_all += moved;
            if (static_cast<size_t>(moved) < piece.size()) break;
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
        moved_in_all += moved;
        if (static_cast<size_t>(moved) < asked) break;
        at += count;
    }
    return moved_in_all;
}

int32_t File::read(std::span<uint8_t> bytes) { return transfer_pieces(bytes.data(), bytes.size(), false); }

int32_t File::seek(int32_t offset, Seek from) {
    if (!is_open()) return -1;
    const int whence = from == Seek::kFromStart ? SEEK_SET : from == Seek::kFromCurrent ? SEEK_CUR : SEEK_END;
    const off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
    // A position beyond the signed 32-bit range can't be told to the caller.
    if (pos < 0 || pos > INT32_MAX) return -1;
    return static_cast<int32_t>(pos);
}

bool File::truncate() {
    if (!is_open()) return false;
    const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    return pos >= 0 && ::ftruncate(fd_, pos) == 0;
}

}  // namespace output_file
