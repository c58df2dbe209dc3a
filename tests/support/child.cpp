/*
 * Runs a program as a child process in a given directory, collects what it prints and reports how
 * it ended. The constructor forks and execs, and from then on the parent holds one end of each
 * pipe. Both await() and finish() poll the output pipes and gather their bytes through
 * take_output(), so either may run while the child is still printing. A descriptor of -1 means
 * closed throughout: poll() skips it, and the loops stop once both output streams have reached it.
 */
#include "support/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace support {

namespace {

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Close-on-exec keeps the original pipe ends out of the program; the copies dup2 makes on 0, 1 and
// 2 lack the flag and survive.
void make_pipe(int fd[2]) {
    if (::pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
}

}  // namespace

Child::Child(const ChildSetup& setup) {
    std::vector<std::string> words{setup.program};
    words.insert(words.end(), setup.args.begin(), setup.args.end());
    std::vector<char*> argv;
    // These point into the strings of words, which must not change until execv has run.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // The watch is in place before the fork, so even the child's first file operation is reported.
    if (setup.watch) {
        events_ = ::inotify_init1(IN_CLOEXEC);
        if (events_ < 0 || ::inotify_add_watch(events_, setup.dir.c_str(), IN_ALL_EVENTS) < 0)
            throw std::runtime_error("inotify on " + setup.dir.string() + ": " + std::strerror(errno));
    }
    // Without an input pipe in[1] stays -1, and send_input() then writes nothing.
    int in[2] = {-1, -1}, out[2], err[2];
    if (setup.input_pipe) make_pipe(in);
    else in[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    make_pipe(out);
    make_pipe(err);
    const std::string dir = setup.dir.string();

    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to exec.
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        // An ignored signal would stay ignored across exec, as would a blocked one.
        for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // Comes after the dup2 calls, so that a standard stream can be closed too.
        for (int fd : setup.closed) ::close(fd);
        if (setup.fsize) {
            const rlimit limit{*setup.fsize, *setup.fsize};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
        }
        if (setup.nofile) {
            // Descriptors the test process left open without close-on-exec
            // would take numbers under the limit.
            ::close_range(3, ~0U, 0);
            // The limit is one above the highest number allowed: with 5, the program can still
            // open 3 and 4.
            const rlimit limit{*setup.nofile, *setup.nofile};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(125);
        }
        if (setup.address_space) {
            const rlimit limit{*setup.address_space, *setup.address_space};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // If the parent kept the write ends, its reads would never see end of file and finish() would
    // not return.
    close_fd(in[0]);
    close_fd(out[1]);
    close_fd(err[1]);
    input_ = in[1];
    streams_[0] = out[0];
    streams_[1] = err[0];
    if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
}

Child::~Child() {
    if (!reaped_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // Returns soon because of the kill; it also closes the output streams and reaps the child.
        finish();
    }
    close_fd(input_);
    close_fd(events_);
}

void Child::send_input(const std::string& bytes) {
    // A child that ends without reading all of it must not end the test with SIGPIPE.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    size_t done = 0;
    while (input_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // Closing gives the child its end of input, so all input has to go in one call.
    close_fd(input_);
    ::sigaction(SIGPIPE, &old, nullptr);
}

// False once the stream has ended and been closed; true also after an interrupted read, which the
// next poll repeats.
bool Child::take_output(int which) {
    char buf[65536];
    const ssize_t got = ::read(streams_[which], buf, sizeof buf);
    if (got < 0 && errno == EINTR) return true;
    if (got <= 0) {
        close_fd(streams_[which]);
        return false;
    }
    (which == 0 ? end_.out : end_.err).append(buf, static_cast<size_t>(got));
    return true;
}

// True as soon as the callback accepts an event, false when both output streams end first. Events
// read along with the accepted one are dropped.
bool Child::await(const std::function<bool(uint32_t mask, const std::string& name)>& event) {
    while (streams_[0] >= 0 || streams_[1] >= 0) {
        pollfd fds[3] = {{events_, POLLIN, 0}, {streams_[0], POLLIN, 0}, {streams_[1], POLLIN, 0}};
        const int n = ::poll(fds, 3, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        for (int i = 0; i < 2; ++i)
            if (fds[i + 1].revents != 0) take_output(i);
        if (fds[0].revents == 0) continue;
        alignas(inotify_event) char buf[65536];
        const ssize_t got = ::read(events_, buf, sizeof buf);
        for (ssize_t at = 0; got > 0 && at < got;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if (event(e->mask, e->len > 0 ? std::string(e->name) : std::string())) return true;
            // Records vary in length, as the name is padded with nulls: a 16-byte header with len
            // 16 moves on by 32.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    return false;
}

void Child::signal(int sig) {
    // Once reaped, the process number may belong to another process.
    if (!reaped_) ::kill(pid_, sig);
}

ChildEnd Child::finish() {
    // Output is drained before waiting, since a child blocked on a full pipe would never exit.
    while (streams_[0] >= 0 || streams_[1] >= 0) {
        pollfd fds[2] = {{streams_[0], POLLIN, 0}, {streams_[1], POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i)
            if (n > 0 && fds[i].revents != 0) take_output(i);
    }
    close_fd(input_);
    if (!reaped_) {
        int ws = 0;
        while (::waitpid(pid_, &ws, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        end_.exited = WIFEXITED(ws);
        // Exit code 3 gives exited true and status 3; death by SIGKILL gives false and 9.
        end_.status = end_.exited ? WEXITSTATUS(ws) : WTERMSIG(ws);
    }
    return end_;
}

}  // namespace support
