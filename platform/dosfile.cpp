#include "platform/dosfile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dosname.hpp"
#include "platform/newfile.hpp"

namespace dosfile {

TRANSFER_FN TRANSFER = SYSTEM_TRANSFER;

ssize_t SYSTEM_TRANSFER(int FD, uint8_t* BUF, size_t N, bool WRITE) {
    return WRITE ? ::write(FD, BUF, N) : ::read(FD, BUF, N);
}


int16_t DFCREATE(const char* TITLE) {
    if (TITLE == nullptr || TITLE[0] == '\0') return 0;
    const std::string path = dosname::RESOLVE(TITLE);
    // A new file of its own, which takes the name's place at DFCOMMIT.
    const int fd = newfile::CREATE(path.c_str());
    if (fd < 0) return 0;
    if (fd > MAX_HANDLE) {
        newfile::CLOSE(fd);
        return 0;
    }
    return static_cast<int16_t>(fd);
}

int16_t DFCOMMIT(int16_t F) { return F > 0 && newfile::FINISH(F) ? 1 : 0; }

void DFCLOSE(int16_t F) {
    if (F > 0) newfile::CLOSE(F);
}

int32_t DFREADWRITE(int16_t F, uint8_t* BUF, int32_t SIZE, uint8_t AH) {
    if (F <= 0 || BUF == nullptr || (AH != DF_READ && AH != DF_WRITE)) return 0;
    const bool write = AH == DF_WRITE;
    int32_t written = 0;
    while (SIZE > 0) {
        const int32_t piece = SIZE < PIECE ? SIZE : PIECE;
        ssize_t moved;
        do {
            moved = TRANSFER(F, BUF, static_cast<size_t>(piece), write);
        } while (moved < 0 && errno == EINTR);
        if (moved < 0) break;
        // A transfer never moves more than asked; an answer that claims to
        // is taken as the piece itself.
        const int32_t got = moved > piece ? piece : static_cast<int32_t>(moved);
        written += got;
        SIZE -= got;
        if (got < piece) break;
        BUF += piece;
    }
    return written;
}

int32_t DFSEEK(int16_t F, int32_t OFFSET, int16_t MODE) {
    if (F <= 0) return -1;
    int whence;
    switch (MODE) {
        case 0: whence = SEEK_SET; break;
        case 1: whence = SEEK_CUR; break;
        case 2: whence = SEEK_END; break;
        default: return -1;
    }
    const off_t pos = ::lseek(F, static_cast<off_t>(OFFSET), whence);
    // A position beyond the signed 32-bit range can't be told to the caller.
    if (pos < 0 || pos > INT32_MAX) return -1;
    return static_cast<int32_t>(pos);
}

int16_t DFTRUNCATE(int16_t F) {
    if (F <= 0) return 0;
    const off_t pos = ::lseek(F, 0, SEEK_CUR);
    if (pos < 0) return 0;
    return ::ftruncate(F, pos) == 0 ? 1 : 0;
}

}  // namespace dosfile
