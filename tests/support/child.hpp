// A run of a program as a child whose surroundings and ends a test sets:
// its file size, descriptor and address space limits, closed standard
// descriptors, standard input from a pipe, signals, and the file events in
// its directory to wait on, so that a test acts at a moment of the run
// without waiting for a time.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace support {

struct ChildSetup {
    std::string program;
    std::vector<std::string> args;  // the words after the program's name
    std::filesystem::path dir;      // where it runs
    std::optional<rlim_t> fsize;    // no file of the child grows past this many bytes
    // The child opens no descriptor numbered this or higher; it starts with
    // only the standard three open, whatever the test process holds.
    std::optional<rlim_t> nofile;
    std::optional<rlim_t> address_space;  // the child maps at most this many bytes
    std::vector<int> closed;        // standard descriptors closed in the child
    bool input_pipe = false;        // standard input from a pipe (SEND_INPUT), else /dev/null
    bool watch = false;             // the file events of DIR are kept for AWAIT from the start
};

struct ChildEnd {
    bool exited = false;  // false: ended by a signal
    int status = -1;      // the exit status, or the signal's number
    std::string out;
    std::string err;
};

class Child {
public:
    // Starts the child, with every signal at its default action and none
    // blocked; throws std::runtime_error when it cannot.
    explicit Child(const ChildSetup& setup);
    // A child still running is killed and reaped.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Writes BYTES into the child's standard input and closes it.
    void send_input(const std::string& bytes);
    // Waits for the first file event in DIR (inotify: MASK and the entry's
    // NAME) that EVENT returns true for, taking in the child's output
    // meanwhile. False when the child closed both its output streams (it
    // ended) before such an event came.
    bool await(const std::function<bool(uint32_t mask, const std::string& name)>& event);
    void signal(int sig);
    // Reads the rest of the output and reaps the child.
    ChildEnd finish();

private:
    bool take_output(int which);

    pid_t pid_ = -1;
    int input_ = -1;
    int streams_[2] = {-1, -1};
    int events_ = -1;
    ChildEnd end_;
    bool reaped_ = false;
};

}  // namespace support
