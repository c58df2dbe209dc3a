// What a run of the program costs from exec to exit when it has almost
// nothing to do: the usage text, and a one-slide list. Each iteration starts
// /bin/true and then the program, one after the other, so that both see the
// same load on the machine; the rows give the median of each, their ratio and
// the program's time beyond that of /bin/true (what its own start-up, its
// libraries and its work add to a process start).
//
// The program is the reelsmith next to this benchmark binary, or the one
// REELSMITH_PROGRAM names (to measure another build the same way). Its
// standard output and error go to /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#if __has_include("support/slidewriter.hpp")
#include "support/slidewriter.hpp"
#define REELSMITH_STARTUP_SLIDE 1
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path program() {
    if (const char* named = std::getenv("REELSMITH_PROGRAM"); named != nullptr && *named != '\0') return named;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path("reelsmith") : self.parent_path() / "reelsmith";
}

// One run of ARGV in DIR (empty: here) with EXTRA added to the environment;
// its time from spawn to reaped, in microseconds, or a negative number when it
// could not be started or did not exit normally.
double run_once(const std::vector<std::string>& argv, const fs::path& dir, const std::vector<std::string>& extra) {
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    std::vector<std::string> env_words = extra;
    std::vector<char*> env;
    for (std::string& e : env_words) env.push_back(e.data());
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status)) return -1;
    return std::chrono::duration<double, std::micro>(end - start).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Alternates /bin/true and the program's ARGS, and reports both medians.
void start_against_true(benchmark::State& state, const std::vector<std::string>& args, const fs::path& dir,
                        const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> argv{program().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<double> trues, runs;
    for (auto _ : state) {
        const double t = run_once({"/bin/true"}, {}, {});
        const double r = run_once(argv, dir, extra_env);
        if (t < 0 || r < 0) {
            state.SkipWithError("a run could not be started or did not exit");
            return;
        }
        trues.push_back(t);
        runs.push_back(r);
        state.SetIterationTime(r / 1e6);
    }
    const double t = median(trues), r = median(runs);
    state.counters["true_us"] = t;
    state.counters["run_us"] = r;
    state.counters["beyond_true_us"] = r - t;
    state.counters["ratio_to_true"] = t > 0 ? r / t : 0;
}

void start_usage(benchmark::State& state) { start_against_true(state, {}, {}); }

#ifdef REELSMITH_STARTUP_SLIDE
// A directory with a one-line list naming a slide of a few vectors. It is made
// in memory (/dev/shm) where the machine has that: the program syncs the
// finished animation and its directory to the disk, and on a busy disk those
// syncs alone take milliseconds that say nothing about the program.
struct OneSlide {
    fs::path dir;
    OneSlide() {
        std::error_code ec;
        const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string name = (base / "reelsmith_startup_XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a directory in " + base.string());
        dir = name;
        support::SlideLayout layout;
        layout.records = {support::color(2), support::full_vector(0, 0, 319, 199),
                          support::full_vector(0, 199, 319, 0), support::offset_vector(10, 0, 10, 20)};
        support::write_file(dir / "frame.sld", support::build_slide(layout));
        const std::string list = "frame.sld\n";
        support::write_file(dir / "frame.lst", std::span(reinterpret_cast<const uint8_t*>(list.data()), list.size()));
    }
    ~OneSlide() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    OneSlide(const OneSlide&) = delete;
    OneSlide& operator=(const OneSlide&) = delete;
};

void start_one_slide(benchmark::State& state) {
    const OneSlide slide;
    start_against_true(state, {"frame.lst", "frame.fli"}, slide.dir);
}

// The same with the preview on SDL's dummy driver: what loading SDL2 costs,
// now paid by -v alone.
void start_one_slide_preview(benchmark::State& state) {
    const OneSlide slide;
    start_against_true(state, {"-v", "frame.lst", "frame.fli", "0"}, slide.dir, {"SDL_VIDEODRIVER=dummy"});
}
#endif

}  // namespace

BENCHMARK(start_usage)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
#ifdef REELSMITH_STARTUP_SLIDE
BENCHMARK(start_one_slide)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(start_one_slide_preview)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);
#endif
