// The file layer of the animation writer: create, long transfers in pieces,
// seek and close, on handles where 0 means "no file".
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace dosfile {

constexpr uint8_t DF_READ = 0x3F;
constexpr uint8_t DF_WRITE = 0x40;

// A long transfer goes out in pieces of at most this many bytes.
constexpr int32_t PIECE = 0xC000;
// Handles are signed 16-bit numbers; a descriptor above this is refused.
constexpr int MAX_HANDLE = 32767;

// Opens a new file that is to take the place of TITLE (looked up without
// regard to case), and leaves a file of that name as it is until DFCOMMIT
// puts the new one in its place; a handle closed before that takes the new
// file away. The new file gets the replaced file's permission bits, or 0666
// less the umask; a symbolic link's target is replaced, not the link. A name
// that exists but is no regular file (a device, a FIFO) is written directly,
// as it is. The handle is never 0, so 0 can stand for "no file"; 0 when the
// file can't be created.
int16_t DFCREATE(const char* TITLE);
// Puts the file of handle F in the place of its name: the data flushed to
// the disk, then the new file renamed over the old. 1 when done (at once for
// a name written directly), 0 on failure or for a bad handle. F stays open.
int16_t DFCOMMIT(int16_t F);
// Closes the handle, taking away a new file that was not committed; 0 and
// negative handles are ignored.
void DFCLOSE(int16_t F);
// Reads (AH 0x3F) or writes (AH 0x40) SIZE bytes in pieces of at most PIECE
// bytes, stopping quietly at the first refused or short piece. Returns the
// bytes transferred; 0 for SIZE <= 0, a handle <= 0 or any other AH.
int32_t DFREADWRITE(int16_t F, uint8_t* BUF, int32_t SIZE, uint8_t AH);
// MODE 0 from the start, 1 from the current position, 2 from the end.
// The new position, or -1 on failure (also for a bad handle or mode).
int32_t DFSEEK(int16_t F, int32_t OFFSET, int16_t MODE);
// Cuts the file at its current position (what a write of 0 bytes does on
// DOS). 1 when done, 0 on failure or for a bad handle.
int16_t DFTRUNCATE(int16_t F);

// The one system call under every piece of DFREADWRITE: read (WRITE false)
// or write (WRITE true) up to N bytes on descriptor FD, answering like
// read()/write(): the bytes moved, or -1 with errno set. An answer of -1 with
// errno EINTR is asked again. The default calls the real read()/write();
// tests replace it to make a piece fall short or fail.
using TRANSFER_FN = ssize_t (*)(int FD, uint8_t* BUF, size_t N, bool WRITE);
ssize_t SYSTEM_TRANSFER(int FD, uint8_t* BUF, size_t N, bool WRITE);
extern TRANSFER_FN TRANSFER;

}  // namespace dosfile
