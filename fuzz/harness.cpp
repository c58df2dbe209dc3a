#include "fuzz/harness.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "driver/reelsmith.hpp"
#include "fli/fli.hpp"
#include "platform/misc.hpp"
#include "slide/slide.hpp"
#include "support/flicheck.hpp"

namespace fuzz {

namespace {

std::string scratch;
// Standard error as the process got it: the fuzzer later sends descriptor 2
// to /dev/null (-close_fd_mask), and a finding must still be told.
int report_fd = STDERR_FILENO;

[[noreturn]] void THROWING_HOOK(int status, bool abnormal) { throw PROGRAM_END{status, abnormal}; }

void REMOVE_SCRATCH() {
    if (scratch.empty()) return;
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(scratch, ec);
}

std::string MAKE_SCRATCH() {
    std::vector<std::string> bases = {"/dev/shm"};
    if (const char* t = std::getenv("TMPDIR")) bases.emplace_back(t);
    bases.emplace_back("/tmp");
    for (const std::string& base : bases) {
        std::string templ = base + "/reelsmith-fuzz-XXXXXX";
        if (::mkdtemp(templ.data()) != nullptr) return templ;
    }
    FAULT("no scratch directory can be made");
}

}  // namespace

void SETUP() {
    if (!scratch.empty()) return;
    misc::SET_EXIT_HOOK(THROWING_HOOK);
    report_fd = ::dup(STDERR_FILENO);
    if (report_fd < 0) report_fd = STDERR_FILENO;
    scratch = MAKE_SCRATCH();
    std::atexit(REMOVE_SCRATCH);
    std::error_code ec;
    std::filesystem::current_path(scratch, ec);
    if (ec) FAULT("cannot move into " + scratch);
    // Progress lines of the program are of no use here and cost time.
    std::fflush(stdout);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
        ::dup2(null_fd, STDOUT_FILENO);
        ::close(null_fd);
    }
}

const std::string& SCRATCH() { return scratch; }

std::optional<PROGRAM_END> RUN(const std::function<void()>& body) {
    try {
        body();
    } catch (const PROGRAM_END& end) {
        return end;
    }
    return std::nullopt;
}

PROGRAM_END RUN_MAIN(const std::vector<std::string>& args) {
    std::vector<std::string> words = {"reelsmith"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int status = 0;
    // A finished run holds its signals back until the process ends; this
    // process goes on to the next input.
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    const auto end = RUN([&] { status = reelsmith::MAIN(static_cast<int>(words.size()), argv.data()); });
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    std::fflush(stdout);
    RESET_MODULES();
    return end ? *end : PROGRAM_END{status, false};
}

void CHECK_RUN(const PROGRAM_END& end, const std::vector<std::string>& args, const std::string& fli_path) {
    // 0 a finished run, 1 a continuous-colour file or no memory, 3 an
    // abnormal end, 255 every other stop.
    const bool known = (!end.abnormal && (end.status == 0 || end.status == 1 || end.status == 255)) ||
                       (end.abnormal && end.status == 3);
    if (!known) FAULT("the program ended with status " + std::to_string(end.status));
    // However it ended, no new animation may be left beside the files.
    for (const auto& entry : std::filesystem::directory_iterator(scratch))
        if (entry.path().filename().string().front() == '.')
            FAULT("a run left the new file " + entry.path().filename().string());
    const bool counting = std::find(args.begin(), args.end(), "-c") != args.end();
    if (end.status != 0 || end.abnormal || counting) return;
    const flicheck::File f = flicheck::check_file(GET_FILE(fli_path));
    if (!f.errors.empty()) FAULT("a finished run left an unsound animation: " + f.errors.front());
}

void RESET_MODULES() {
    // The driver: frame list and replay file closed, frame buffer and colour
    // tables released, options cleared.
    reelsmith::RESET_DRIVER();
    // The writer: saved screens released, the animation closed.
    fli::SFCLEANUP();
    // The slide reader: its file closed; the failure flag and the colour that
    // carries from one slide to the next back at their start values, so that
    // each input runs as in a fresh process.
    slide::SLFILE.reset();
    slide::BROKEN = 0;
    slide::NVALID = 0;
    slide::SDRAWKCAB = 0;
    slide::COLOR = 0;
}

void PUT_FILE(const std::string& name, std::span<const uint8_t> bytes) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) FAULT("cannot write " + name + " in " + scratch);
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) FAULT("short write of " + name);
    std::fclose(f);
}

std::vector<uint8_t> GET_FILE(const std::string& name) {
    std::vector<uint8_t> bytes;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) return bytes;
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
    std::fclose(f);
    return bytes;
}

void CLEAR_SCRATCH() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(scratch, ec))
        std::filesystem::remove_all(entry.path(), ec);
}

void FAULT(const std::string& what) {
    const std::string line = "FUZZ FINDING: " + what + "\n";
    [[maybe_unused]] const ssize_t n = ::write(report_fd, line.data(), line.size());
    // A signal, not an exit: the fuzzer saves the input of a crash.
    __builtin_trap();
}

}  // namespace fuzz
