#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

namespace atomic_file {

namespace {

// A new file held until it is put in place. The signal handler reads these
// records, so they are plain static storage, and every change to them is made
// with the guarded signals blocked.
struct Held {
    volatile sig_atomic_t used;
    int fd;
    char temp[PATH_MAX];    // the new file's own hidden name
    char target[PATH_MAX];  // the name it is to take
};
constexpr int kSlots = 8;
Held held_files[kSlots];

// The signals that end the process and must take the new files with them,
// as guard_signals was given them; set once, before any thread starts.
sigset_t guarded_signals;

// The longest name a directory entry takes, and the characters of the random
// part of a hidden name.
constexpr size_t kNameLimit = 255;
constexpr size_t kRandomChars = 6;
constexpr char kNameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// How many hidden names already in use are tried before giving up.
constexpr int kNameTries = 100;
// Links followed before a name is treated as a loop.
constexpr int kLinkHops = 40;

sigset_t guarded_set() { return guarded_signals; }

// Blocks the guarded signals while it lives, so that a handler never sees a
// record that disagrees with the files on disk.
class SignalsBlocked {
public:
    SignalsBlocked() {
        const sigset_t set = guarded_set();
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t old_;
};

Held* held_for(int fd) {
    for (Held& h : held_files)
        if (h.used && h.fd == fd) return &h;
    return nullptr;
}

// Descriptor 0 is "no file" to the file layer: a new descriptor that came out
// as 0 (standard input closed) is moved up and 0 let go.
int off_zero(int fd) {
    if (fd != 0) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
    ::close(fd);
    return moved;
}

int open_retrying(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The name a chain of symbolic links starting at PATH ends in, which need not
// exist; empty when the chain cannot be read or loops.
std::string link_end(std::string path) {
    for (int hop = 0; hop < kLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
        if (n <= 0) return {};
        link[n] = '\0';
        const size_t slash = path.rfind('/');
        path = link[0] == '/' || slash == std::string::npos ? std::string(link) : path.substr(0, slash + 1) + link;
    }
    return {};
}

// kRandomChars characters of kNameChars, from the system's random source, or
// from the clock, the process and the number of the ATTEMPT when it has none
// to give (so that attempts within one tick of the clock still differ).
std::string random_part(int attempt) {
    unsigned char bytes[kRandomChars];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        unsigned long mix = static_cast<unsigned long>(ts.tv_nsec) ^ (static_cast<unsigned long>(::getpid()) << 16) ^
                            (static_cast<unsigned long>(attempt + 1) * 2654435761u);
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005ul + 1442695040888963407ul;
            b ^= static_cast<unsigned char>(mix >> 56);
        }
    }
    std::string part;
    for (unsigned char b : bytes) part += kNameChars[b % (sizeof kNameChars - 1)];
    return part;
}

bool copy_path(char (&to)[PATH_MAX], const std::string& from) {
    if (from.size() >= PATH_MAX) return false;
    std::memcpy(to, from.c_str(), from.size() + 1);
    return true;
}

// Makes the hidden file beside TARGET and holds it; the descriptor, or -1.
int create_beside(const std::string& target, bool replaces, mode_t mode) {
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = target.substr(dir.size());
    if (base.empty() || base == "." || base == "..") return -1;
    // ".", the name, ".", the random part: cut the name so that it all fits an entry.
    const std::string kept = base.substr(0, kNameLimit - kRandomChars - 2);

    const SignalsBlocked blocked;
    Held* slot = nullptr;
    for (Held& h : held_files)
        if (!h.used) slot = &h;
    if (slot == nullptr || !copy_path(slot->target, target)) return -1;
    int fd = -1;
    for (int attempt = 0; attempt < kNameTries && fd < 0; ++attempt) {
        if (!copy_path(slot->temp, dir + "." + kept + "." + random_part(attempt))) return -1;
        fd = open_retrying(slot->temp, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return -1;
    }
    if (fd < 0) return -1;
    // The replaced file's permissions; a new name keeps what the umask left.
    if ((replaces && ::fchmod(fd, mode) != 0) || (fd = off_zero(fd)) < 0) {
        if (fd >= 0) ::close(fd);
        ::unlink(slot->temp);
        return -1;
    }
    slot->fd = fd;
    slot->used = 1;
    return fd;
}

// Writes the directory's entries to the disk, so that the rename lasts too.
void sync_directory(const char* target) {
    const std::string path(target);
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const int fd = open_retrying(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

extern "C" void on_guarded_signal(int sig) {
    const int saved = errno;
    remove_all();
    // The handler was reset on entry (SA_RESETHAND): the signal raised again
    // stays pending until the handler returns and then ends the process.
    ::raise(sig);
    errno = saved;
}

}  // namespace

int create(const char* path) {
    if (path == nullptr || path[0] == '\0') return -1;
    struct stat st {};
    if (::stat(path, &st) == 0) {
        // A device or a FIFO takes the animation as it comes.
        if (!S_ISREG(st.st_mode)) return off_zero(open_retrying(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        // A file that could not be written is not replaced either.
        char* real = ::realpath(path, nullptr);
        if (real == nullptr) return -1;
        const std::string target(real);
        std::free(real);
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return -1;
        return create_beside(target, true, st.st_mode & 0777);
    }
    if (errno != ENOENT) return -1;
    // A new name, or a link to a name that does not exist yet.
    const std::string target = link_end(path);
    return target.empty() ? -1 : create_beside(target, false, 0);
}

bool finish(int fd) {
    Held* h = held_for(fd);
    if (h == nullptr) return fd >= 0;
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return false;
    {
        const SignalsBlocked blocked;
        if (::rename(h->temp, h->target) != 0) return false;
        h->used = 0;
    }
    sync_directory(h->target);
    return true;
}

void close(int fd) {
    if (fd < 0) return;
    {
        const SignalsBlocked blocked;
        if (Held* h = held_for(fd)) {
            ::unlink(h->temp);
            h->used = 0;
        }
    }
    // Linux has released the descriptor even when close() returns EINTR, so a
    // close is never repeated.
    ::close(fd);
}

void remove_all() {
    for (Held& h : held_files) {
        if (!h.used) continue;
        ::unlink(h.temp);
        h.used = 0;
    }
}

void guard_signals(std::span<const int> ending_signals) {
    sigemptyset(&guarded_signals);
    for (int sig : ending_signals) sigaddset(&guarded_signals, sig);
    for (int sig : ending_signals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = on_guarded_signal;
        sa.sa_mask = guarded_set();
        sa.sa_flags = SA_RESETHAND;
        ::sigaction(sig, &sa, nullptr);
    }
}

void defer_signals() {
    const sigset_t set = guarded_set();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace atomic_file
