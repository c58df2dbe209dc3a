// Files and child processes for the tests: a per-process scratch directory,
// whole files read back, the hidden files a failed run leaves, and a body run
// in a child with its output caught.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace support {

// The bytes of the file PATH; empty when it cannot be read.
std::vector<uint8_t> read_file(const std::string& path);

// The hidden files (names starting with '.') in directory DIR: what a run
// that replaces a file leaves behind when it fails to clean up.
std::vector<std::string> hidden_files(const std::string& dir);
// The bytes of the file open on descriptor FD, as far as they are written.
std::vector<uint8_t> open_file_bytes(int fd);

// A fresh path in a per-process temporary directory (removed at exit).
std::string temp_path(const std::string& name);

// Runs BODY in a child process with standard output and standard error
// caught in files; the child ends with what BODY returns as its exit status
// unless BODY ends the process itself.
struct ChildResult {
    bool exited = false;  // false: killed by a signal
    int status = -1;      // exit status, or the signal
    std::string out;
    std::string err;
};
ChildResult run_child(const std::function<int()>& body);

}  // namespace support
