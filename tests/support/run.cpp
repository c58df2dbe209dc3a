/*
 * Starts a child process with its own arguments, environment and working directory, and collects
 * its output through two pipes until both close or the deadline passes. The argument and
 * environment lists are built first; after the spawn the parent gives up its write ends, reads in
 * a poll loop and last of all reaps the child to learn how it ended. Two small helpers load and
 * store whole files as bytes.
 */
#include "support/run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace support {

namespace {

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        // Close-on-exec keeps the child from holding the original descriptors; the copies that
        // dup2 makes on 1 and 2 do not carry the flag.
        if (::pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    }
    ~Pipe() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    void close_end(int i) {
        ::close(fd[i]);
        // The -1 tells the destructor that this end is closed, so a reused descriptor number is
        // not closed by mistake.
        fd[i] = -1;
    }
};

// The pointers refer into words, so that vector must outlive the result and stay unchanged; the
// null entry ends the list as exec requires.
std::vector<char*> c_words(std::vector<std::string>& words) {
    std::vector<char*> out;
    for (auto& w : words) out.push_back(w.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& dir, const std::vector<std::string>& env, int timeout_s) {
    std::vector<std::string> argv_s{program};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    // The caller's entries replace inherited ones of the same name.
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env_s;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string inherited(*e);
        bool replaced = false;
        // Whole names are compared, so giving A=1 drops an inherited A=0 but keeps AB=0.
        for (const auto& given : env) replaced = replaced || name_of(given) == name_of(inherited);
        if (!replaced) env_s.push_back(inherited);
    }
    env_s.insert(env_s.end(), env.begin(), env.end());
    auto argv = c_words(argv_s);
    auto envp = c_words(env_s);

    Pipe out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    // While the parent holds a write end, read cannot report end of file and the loop below would
    // run on to the deadline.
    out.close_end(1);
    err.close_end(1);

    // Both streams are drained together, so a child that fills one pipe
    // while the other is being waited on cannot stall.
    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_streams = 2;
    while (open_streams > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            // Said where every test shows it, so a kill does not pass for the child's own end.
            result.err += "\n[killed after " + std::to_string(timeout_s) + " s: " + program + " did not end]\n";
            break;
        }
        // On a timeout poll returns 0 with no revents set, so both reads are skipped and control
        // returns to the deadline check.
        const int n = ::poll(fds, 2, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[65536];
            const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // poll skips negative descriptors; the Pipe still owns the real one and closes it
                // on return.
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }

    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus)) {
        result.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        // A child ended by the SIGKILL above arrives here, with status left at -1.
        result.signal = WTERMSIG(wstatus);
    }
    return result;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_text(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream failed, so this check reports it too.
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace support
