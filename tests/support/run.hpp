// Runs a program as a child process and keeps what it wrote and how it ended,
// and gives each test a scratch directory to run it in.
#pragma once

#include <string>
#include <vector>

namespace support {

struct RunResult {
    int status = -1;  // the exit status; -1 when the child was ended by a signal
    int signal = 0;   // the signal that ended it, if one did
    bool timed_out = false;
    std::string out;  // everything written on standard output
    std::string err;  // everything written on standard error
};

// Runs PROGRAM with the words ARGS after its name, in directory DIR, with
// standard input empty, the environment inherited plus the "NAME=value"
// entries of ENV. A child still running after TIMEOUT_S seconds is killed.
RunResult run_program(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                      const std::vector<std::string>& env = {}, int timeout_s = 120);

#ifdef REELSMITH_BIN
// The program under test.
inline RunResult run_reelsmith(const std::vector<std::string>& args, const std::string& dir,
                               const std::vector<std::string>& env = {}) {
    return run_program(REELSMITH_BIN, args, dir, env);
}
#endif

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of NAME inside the directory.
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes BYTES as the whole of file NAME.
    void write(const std::string& name, const std::string& bytes) const;
    // The whole of file NAME; empty when it cannot be read.
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::string path_;
};

}  // namespace support
