// The file layer of the animation writer: a new file that takes its name's
// place only once committed, reads and writes, seek and truncate.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace output_file {

// The one system call under every read and write: read (WRITE false) or
// write (WRITE true) up to COUNT bytes on descriptor FD, returning like
// read()/write(): the bytes moved, or -1 with errno set. A call that returns
// -1 with errno EINTR is made again. Tests pass one that makes a write fall
// short or fail.
using Transfer = ssize_t (*)(int fd, uint8_t* buffer, size_t count, bool write);
ssize_t system_transfer(int fd, uint8_t* buffer, size_t count, bool write);

enum class Seek { kFromStart, kFromCurrent, kFromEnd };

class File {
public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    // Closes the file: a new file not committed is removed.
    ~File();

    // Opens a new file that is to take the place of TITLE (looked up without
    // regard to case), and leaves a file of that name as it is until commit()
    // puts the new one in its place. The new file gets the replaced file's
    // permission bits, or 0666 less the umask; a symbolic link's target is
    // replaced, not the link. A name that exists but is no regular file (a
    // device, a FIFO) is written directly, as it is. Not open when the file
    // can't be created, and for an empty or null TITLE.
    static File create(const char* title, Transfer transfer = system_transfer);

    bool is_open() const { return fd_ >= 0; }
    // The descriptor, -1 when not open.
    int descriptor() const { return fd_; }

    // Puts the file in the place of its name: the data flushed to the disk,
    // then the new file renamed over the old. True when done (at once for a
    // name written directly). The file stays open.
    bool commit();
    // Writes BYTES and returns how many were written (0 when not open). A
    // write that falls short is not made again: on a file it means the disk
    // is full or the file at its size limit, and the rest would fail.
    size_t write(std::span<const uint8_t> bytes);
    // Writes PIECES one after the other as one stream, stopping at the first
    // failed or short write; returns the bytes written. Through the system's
    // transfer they go out together (writev, without copying them into one
    // buffer); through another, piece by piece as write() writes them.
    size_t write_gathered(std::span<const std::span<const uint8_t>> pieces);
    // Reads up to the size of BYTES and returns how many were read (fewer at
    // the end of the file, 0 when not open or on failure).
    size_t read(std::span<uint8_t> bytes);
    // The new position, or -1 on failure (also when not open).
    off_t seek(off_t offset, Seek from);
    // Cuts the file at its current position. True when done.
    bool truncate();
    // Closes the file (a new file not committed is removed); nothing when
    // not open.
    void close();

private:
    File(int fd, Transfer transfer) : fd_(fd), transfer_(transfer) {}
    size_t transfer(uint8_t* buffer, size_t size, bool write);

    int fd_ = -1;
    Transfer transfer_ = system_transfer;
};

}  // namespace output_file
