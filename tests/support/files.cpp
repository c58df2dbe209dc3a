/*
 * Reads files back whole, and runs a function in a forked copy of the test process with its output
 * sent to two files. run_child takes their paths from temp_path before the fork, waits for the
 * child, then loads both files into the result and removes them. temp_path makes one directory at
 * its first call and keeps it until the process exits.
 */
#include "support/files.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace support {

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

// The temporary directory of this process; only the process that made it
// removes it (children forked by death tests leave it alone).
struct TempDir {
    std::filesystem::path path;
    pid_t owner;
    TempDir()
        : path(std::filesystem::temp_directory_path() / ("reelsmith-test-" + std::to_string(::getpid()))),
          owner(::getpid()) {
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        if (::getpid() == owner) std::filesystem::remove_all(path, ec);
    }
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<std::string> hidden_files(const std::string& dir) {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list instead of an exception.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.front() == '.') names.push_back(name);
    }
    return names;
}

// Opening the /proc entry starts at offset 0, leaves the position of fd alone and works even after
// the file is unlinked.
std::vector<uint8_t> open_file_bytes(int fd) { return read_file("/proc/self/fd/" + std::to_string(fd)); }

std::string temp_path(const std::string& name) {
    static TempDir dir;
    return (dir.path / name).string();
}

ChildResult run_child(const std::function<int()>& body) {
    static int serial = 0;
    const std::string out_path = temp_path("child-" + std::to_string(++serial) + ".out");
    const std::string err_path = temp_path("child-" + std::to_string(serial) + ".err");
    // Text still in the stdio buffers would be copied by the fork and come out a second time in
    // the child's files.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0) ::_exit(125);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::close(out);
        ::close(err);
        const int status = body();
        // _exit does not flush stdio, so buffered output of body is written out first. Only the
        // low 8 bits of status reach the parent: 256 reads as 0.
        std::fflush(nullptr);
        ::_exit(status);
    }
    ChildResult r;
    int ws = 0;
    pid_t waited = -1;
    if (pid > 0) {
        // A signal caught by this process must not read as a lost child.
        while ((waited = ::waitpid(pid, &ws, 0)) < 0 && errno == EINTR) {
        }
    }
    if (waited != pid) return r;
    r.exited = WIFEXITED(ws);
    r.status = r.exited ? WEXITSTATUS(ws) : WTERMSIG(ws);
    r.out = slurp(out_path);
    r.err = slurp(err_path);
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return r;
}

}  // namespace support
