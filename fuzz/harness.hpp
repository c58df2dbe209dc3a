// What every fuzz target shares: a scratch directory for the files a target
// makes, a run of the whole program in process, a reader over the fuzz
// input, and the report of a finding.
//
// The targets run in one process for millions of inputs. Nothing below the
// program's main ends the process: a run comes back with the stop it would
// end with, and every run, reader and writer is a fresh object, so one input
// leaves nothing behind for the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/program_exit.hpp"

namespace fuzz {

// The input of the frame-list target: the frame list, then the files it
// names, each after this separator as its name, a line end and its bytes:
//   LIST TEXT @@@\nNAME\nBYTES @@@\nNAME\nBYTES ...
inline constexpr std::string_view kFileSeparator = "@@@\n";

// Option bits of the first byte of a replay-file input.
inline constexpr uint8_t kOptionDump = 1;   // -d
inline constexpr uint8_t kOptionCount = 2;  // -c

// Once per process: makes the scratch directory (in /dev/shm when it can,
// so that files cost no disk) and moves into it, and sends standard output
// to /dev/null. Inputs and corpus directories must be named by absolute
// paths from then on (the runner does so).
void setup();

// The scratch directory, absolute, without a trailing '/'.
const std::string& scratch();

// Runs the program with ARGS after the program's name, in process: the
// command line, then the conversion. The stop it came back with; memory
// that ran out gives the program's stop for that.
program_exit::Stop run_program(const std::vector<std::string>& args);

// Everything a user sees of one run: how it ended (main prints the stop's
// text), what it wrote on standard output and standard error, and the
// animation it left, if any.
struct Seen {
    program_exit::Stop stop;
    std::string output;
    std::string errors;
    bool animation_made = false;
    std::vector<uint8_t> animation;
};
// Runs the program as run_program does, with its standard output and error
// caught, and reads the animation FLI_PATH afterwards. The sanitizers'
// reports still reach the harness's standard error.
Seen watch_program(const std::vector<std::string>& args, const std::string& fli_path);
// What differs between two runs a user should not be able to tell apart;
// empty when nothing does.
std::string difference(const Seen& a, const Seen& b);

// Finds fault with how a run of the program ended: a status the program
// never ends with, a new file left behind, or a normal end that left no
// sound animation in FLI_PATH.
void check_run(const program_exit::Stop& stop, const std::vector<std::string>& args, const std::string& fli_path);

// The number of open descriptors of the process: a reader that leaves its
// file open shows as one more.
int open_descriptors();

// Writes BYTES to NAME in the scratch directory (relative to it).
void put_file(const std::string& name, std::span<const uint8_t> bytes);
std::vector<uint8_t> get_file(const std::string& name);
// Removes everything in the scratch directory.
void clear_scratch();

// A finding: the message on standard error, then a crash the fuzzer sees
// (and saves the input of).
[[noreturn]] void fault(const std::string& what);

// Reads the fuzz input front to back; past its end every read gives 0.
class Input {
public:
    Input(const uint8_t* data, size_t size) : p_(data), left_(size) {}

    bool empty() const { return left_ == 0; }
    uint8_t byte() {
        if (left_ == 0) return 0;
        --left_;
        return *p_++;
    }
    uint16_t word() {
        const uint8_t low = byte();
        return static_cast<uint16_t>(low | (byte() << 8));
    }
    uint32_t dword() {
        const uint16_t low = word();
        return low | (static_cast<uint32_t>(word()) << 16);
    }
    // At most N bytes.
    std::span<const uint8_t> take(size_t n) {
        if (n > left_) n = left_;
        std::span<const uint8_t> s(p_, n);
        p_ += n;
        left_ -= n;
        return s;
    }

private:
    const uint8_t* p_;
    size_t left_;
};

}  // namespace fuzz
