#include "fuzz/harness.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "driver/conversion.hpp"
#include "driver/messages.hpp"
#include "driver/program_exit.hpp"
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

// Set by the sanitizers' runtime when the harness is built with them.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

// The bytes written to descriptor FD from its start.
std::string read_all(int fd) {
    std::string text;
    ::lseek(fd, 0, SEEK_SET);
    char block[4096];
    ssize_t n;
    while ((n = ::read(fd, block, sizeof block)) > 0) text.append(block, static_cast<size_t>(n));
    return text;
}

// Descriptor TARGET sent to a new memory file while it lives, then put back.
class Caught {
public:
    explicit Caught(int target) : target_(target), saved_(::dup(target)), file_(::memfd_create("caught", 0)) {
        if (saved_ < 0 || file_ < 0) fault("cannot catch descriptor " + std::to_string(target));
        ::dup2(file_, target_);
    }
    ~Caught() {
        if (saved_ >= 0) {
            ::dup2(saved_, target_);
            ::close(saved_);
        }
        if (file_ >= 0) ::close(file_);
    }
    Caught(const Caught&) = delete;
    Caught& operator=(const Caught&) = delete;
    std::string text() const { return read_all(file_); }

private:
    int target_;
    int saved_;
    int file_;
};

}  // namespace

void setup() {
    Harness& h = harness();
    if (!h.scratch.empty()) return;
    h.report_fd = ::dup(STDERR_FILENO);
    if (h.report_fd < 0) h.report_fd = STDERR_FILENO;
    // Runs with their standard error caught must not swallow a report.
    if (__sanitizer_set_report_fd != nullptr)
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(h.report_fd)));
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

program_exit::Stop run_program(const std::vector<std::string>& args) {
    std::vector<std::string> words = {"reelsmith"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // A finished run holds its signals back until the process ends; this
    // process goes on to the next input.
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    program_exit::Stop stop;
    try {
        stop = reelsmith::run(static_cast<int>(words.size()), argv.data());
    } catch (const std::bad_alloc&) {
        stop = messages::not_enough_memory();
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    std::fflush(stdout);
    return stop;
}

Seen watch_program(const std::vector<std::string>& args, const std::string& fli_path) {
    Seen seen;
    std::fflush(stdout);
    std::fflush(stderr);
    {
        Caught output(STDOUT_FILENO);
        Caught errors(STDERR_FILENO);
        seen.stop = run_program(args);
        std::fflush(stdout);
        std::fflush(stderr);
        seen.output = output.text();
        seen.errors = errors.text();
    }
    std::error_code ec;
    seen.animation_made = std::filesystem::exists(fli_path, ec);
    if (seen.animation_made) seen.animation = get_file(fli_path);
    return seen;
}

std::string difference(const Seen& a, const Seen& b) {
    if (a.stop.status != b.stop.status || a.stop.abnormal != b.stop.abnormal) return "the status";
    if (a.stop.stream != b.stop.stream || a.stop.text != b.stop.text) return "the last message";
    if (a.output != b.output) return "standard output";
    if (a.errors != b.errors) return "standard error";
    if (a.animation_made != b.animation_made || a.animation != b.animation) return "the animation";
    return {};
}

void check_run(const program_exit::Stop& stop, const std::vector<std::string>& args, const std::string& fli_path) {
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
