// Runs a program as a child process and keeps what it wrote and how it ended.
#pragma once

#include <filesystem>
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
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& dir, const std::vector<std::string>& env = {}, int timeout_s = 120);

#ifdef REELSMITH_BIN
// The program under test.
inline RunResult run_reelsmith(const std::vector<std::string>& args, const std::filesystem::path& dir,
                               const std::vector<std::string>& env = {}) {
    return run_program(REELSMITH_BIN, args, dir, env);
}
#endif

// A command line's words as a failing case shows them: "[list][out][5]".
inline std::string shown_words(const std::vector<std::string>& words) {
    std::string shown;
    for (const std::string& w : words) shown += "[" + w + "]";
    return shown;
}

// The whole of a file as bytes; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);
// Writes BYTES as the whole of a file; throws std::runtime_error on failure.
void write_text(const std::filesystem::path& path, const std::string& bytes);

}  // namespace support
