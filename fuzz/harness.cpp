#include "fuzz/harness.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "driver/reelsmith.hpp"
#include "support/flicheck.hpp"

namespace fuzz {

namespace {

// The harness's own state, one per process: where the scratch directory is,
// and standard error as the process got it (the fuzzer later sends
// descriptor 2 to /dev/null with -close_fd_mask, and a finding must still be
// told).
struct Harness {
    std::string scratch;
    int report_fd = STDERR_FILENO;
};

Harness& harness() {
    static Harness h;
    return h;
}

void remove_scratch() {
    if (harness().scratch.empty()) return;
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(harness().scratch, ec);
}

std::string make_scratch() {
    std::vector<std::string> bases = {"/dev/shm"};
    if (const char* t = std::getenv("TMPDIR")) bases.emplace_back(t);
    bases.emplace_back("/tmp");
    for (const std::string& base : bases) {
        std::string name = base + "/reelsmith-fuzz-XXXXXX";
        if (::mkdtemp(name.data()) != nullptr) return name;
    }
    fault("no scratch directory can be made");
}

}  // namespace

void setup() {
    Harness& h = harness();
    if (!h.scratch.empty()) return;
    h.report_fd = ::dup(STDERR_FILENO);
    if (h.report_fd < 0) h.report_fd = STDERR_FILENO;
    h.scratch = make_scratch();
    std::atexit(remove_scratch);
    std::error_code ec;
    std::filesystem::current_path(h.scratch, ec);
    if (ec) fault("cannot move into " + h.scratch);
    // Progress lines of the program are of no use here and cost time.
    std::fflush(stdout);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
        ::dup2(null_fd, STDOUT_FILENO);
        ::close(null_fd);
    }
}

const std::string& scratch() { return harness().scratch; }

misc::Stop run_program(const std::vector<std::string>& args) {
    std::vector<std::string> words = {"reelsmith"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // A finished run holds its signals back until the process ends; this
    // process goes on to the next input.
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    misc::Stop stop;
    try {
        stop = reelsmith::run(static_cast<int>(words.size()), argv.data());
    } catch (const std::bad_alloc&) {
        stop = reelsmith::not_enough_memory();
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    std::fflush(stdout);
    return stop;
}

void check_run(const misc::Stop& stop, const std::vector<std::string>& args, const std::string& fli_path) {
    // 0 a finished run, 1 a continuous-color file or no memory, 3 an
    // abnormal end, 255 every other stop.
    const bool known = (!stop.abnormal && (stop.status == 0 || stop.status == 1 || stop.status == 255)) ||
                       (stop.abnormal && stop.status == 3);
    if (!known) fault("the program ended with status " + std::to_string(stop.status));
    if (stop.status != 0 && stop.text.empty()) fault("a stop with status " + std::to_string(stop.status) + " says nothing");
    // However it ended, no new animation may be left beside the files.
    for (const auto& entry : std::filesystem::directory_iterator(harness().scratch))
        if (entry.path().filename().string().front() == '.')
            fault("a run left the new file " + entry.path().filename().string());
    const bool counting = std::find(args.begin(), args.end(), "-c") != args.end();
    if (stop.status != 0 || stop.abnormal || counting) return;
    const flicheck::File f = flicheck::check_file(get_file(fli_path));
    if (!f.errors.empty()) fault("a finished run left an unsound animation: " + f.errors.front());
}

int open_descriptors() {
    int count = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != std::filesystem::end(it);
         it.increment(ec))
        ++count;
    return count;
}

void put_file(const std::string& name, std::span<const uint8_t> bytes) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) fault("cannot write " + name + " in " + harness().scratch);
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) fault("short write of " + name);
    std::fclose(f);
}

std::vector<uint8_t> get_file(const std::string& name) {
    std::vector<uint8_t> bytes;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) return bytes;
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
    std::fclose(f);
    return bytes;
}

void clear_scratch() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(harness().scratch, ec))
        std::filesystem::remove_all(entry.path(), ec);
}

void fault(const std::string& what) {
    const std::string line = "FUZZ FINDING: " + what + "\n";
    [[maybe_unused]] const ssize_t n = ::write(harness().report_fd, line.data(), line.size());
    // A signal, not an exit: the fuzzer saves the input of a crash.
    __builtin_trap();
}

}  // namespace fuzz
