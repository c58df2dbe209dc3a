// What every fuzz target shares: the exit hook that turns a stop of the
// program into an exception the target catches, a scratch directory for the
// files a target makes, a reader over the fuzz input, and the report of a
// finding.
//
// The targets run in one process for millions of inputs, so a stop of the
// program (EXIT_PROGRAM, ABORT_PROGRAM, ASSERT_FAILED) must not end it: the
// hook throws PROGRAM_END, the stack unwinds back into the target, and the
// target puts the modules back into their start state before the next input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The input of the frame-list target: the frame list, then the files it
// names, each after this separator as its name, a line end and its bytes:
//   LIST TEXT @@@\nNAME\nBYTES @@@\nNAME\nBYTES ...
inline constexpr std::string_view FILE_SEPARATOR = "@@@\n";

// Option bits of the first byte of a replay-file input.
inline constexpr uint8_t OPTION_DUMP = 1;   // -d
inline constexpr uint8_t OPTION_COUNT = 2;  // -c

// A stop of the program, as the exit hook saw it.
struct PROGRAM_END {
    int status;
    bool abnormal;
};

// Once per process: installs the exit hook, makes the scratch directory (in
// /dev/shm when it can, so that files cost no disk) and moves into it, and
// sends standard output to /dev/null. Inputs and corpus directories must be
// named by absolute paths from then on (the runner does so).
void SETUP();

// The scratch directory, absolute, without a trailing '/'.
const std::string& SCRATCH();

// Runs BODY; a stop of the program inside it comes back as its status, and
// nothing when BODY returns.
std::optional<PROGRAM_END> RUN(const std::function<void()>& body);

// Runs the program's MAIN with ARGS after the program's name, then puts the
// modules back into their start state. The status it ended with: MAIN's
// answer, or that of the stop that ended it.
PROGRAM_END RUN_MAIN(const std::vector<std::string>& args);

// Finds fault with how a run of the program ended: a status the program
// never ends with, or a normal end that left no sound animation in FLI_PATH.
void CHECK_RUN(const PROGRAM_END& end, const std::vector<std::string>& args, const std::string& fli_path);

// Puts every module a target drives back into its start state: open files
// closed, blocks released, flags and counters cleared. Safe to call after a
// stop anywhere and after a normal return.
void RESET_MODULES();

// Writes BYTES to NAME in the scratch directory (relative to it).
void PUT_FILE(const std::string& name, std::span<const uint8_t> bytes);
std::vector<uint8_t> GET_FILE(const std::string& name);
// Removes everything in the scratch directory.
void CLEAR_SCRATCH();

// A finding: the message on standard error, then a crash the fuzzer sees
// (and saves the input of).
[[noreturn]] void FAULT(const std::string& what);

// Reads the fuzz input front to back; past its end every read gives 0.
struct INPUT {
    const uint8_t* p;
    size_t left;

    bool empty() const { return left == 0; }
    uint8_t byte() {
        if (left == 0) return 0;
        --left;
        return *p++;
    }
    uint16_t word() {
        const uint8_t lo = byte();
        return static_cast<uint16_t>(lo | (byte() << 8));
    }
    uint32_t dword() {
        const uint16_t lo = word();
        return lo | (static_cast<uint32_t>(word()) << 16);
    }
    // At most N bytes.
    std::span<const uint8_t> take(size_t n) {
        if (n > left) n = left;
        std::span<const uint8_t> s(p, n);
        p += n;
        left -= n;
        return s;
    }
};

}  // namespace fuzz
