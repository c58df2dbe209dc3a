// Cost of the chunk coders per 320x200 frame (or 768-byte palette), each
// against the floor of a plain memcmp of two screens.
//
// The floor is measured once at start-up, in this process, as the fastest of
// many repetitions (so a loaded machine raises it as little as possible), and
// every coder benchmark reports its time per frame divided by it as the
// counter x_memcmp. memcmp_floor runs the same comparison as a benchmark of its
// own, so its x_memcmp shows how far the load moved the floor during the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "core/frame.hpp"
#include "fli/byte_run.hpp"
#include "fli/color_chunk.hpp"
#include "fli/line_delta.hpp"

namespace {

constexpr int kWidth = core::kScreenWidth;
constexpr int kHeight = core::kScreenHeight;
constexpr int kScreen = core::kScreenBytes;

using Bytes = std::vector<uint8_t>;

core::ConstScreenView screen_of(const Bytes& s) { return core::ConstScreenView(s.data(), core::kScreenBytes); }
core::PaletteView palette_of(const Bytes& p) { return core::PaletteView(p.data(), core::kPaletteBytes); }

// A small generator of our own, the same with every standard library.
struct Rng {
    uint64_t s;
    uint32_t operator()() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(s >> 33);
    }
};

// Two equal screens that live apart, compared whole: the floor.
struct FloorScreens {
    Bytes a = Bytes(kScreen, 0), b = Bytes(kScreen, 0);
};

int compare_screens(const FloorScreens& f) {
    const uint8_t* a = f.a.data();
    const uint8_t* b = f.b.data();
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    return std::memcmp(a, b, kScreen);
}

// Seconds one memcmp of two screens takes: the fastest of many timed batches.
double measure_floor() {
    const FloorScreens f;
    constexpr int kBatches = 60, kPerBatch = 200;
    double best = 1.0;
    for (int batch = 0; batch < kBatches; ++batch) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kPerBatch; ++i) {
            int r = compare_screens(f);
            benchmark::DoNotOptimize(r);
        }
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count() / kPerBatch);
    }
    return best;
}

double floor_seconds() {
    static const double floor = measure_floor();
    return floor;
}

// Times the benchmark loop of a state: the ratio of its time per iteration to
// the floor becomes the counter x_memcmp when the loop is done.
class RatioToFloor {
public:
    explicit RatioToFloor(benchmark::State& state)
        : state_(state), floor_(floor_seconds()), start_(std::chrono::steady_clock::now()) {}
    RatioToFloor(const RatioToFloor&) = delete;
    RatioToFloor& operator=(const RatioToFloor&) = delete;
    ~RatioToFloor() {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const double per_iteration = seconds / static_cast<double>(std::max<benchmark::IterationCount>(1, state_.iterations()));
        state_.counters["x_memcmp"] = per_iteration / floor_;
    }

private:
    benchmark::State& state_;
    double floor_;
    std::chrono::steady_clock::time_point start_;
};

Bytes one_color() { return Bytes(kScreen, 7); }

// Background 0 with VECTORS thin lines, horizontal, vertical and slanted, up
// to REACH pixels long in each direction: short ones make a slide-like frame
// (mostly 0, as a drawn slide looks), long ones a dense drawing.
Bytes drawing(unsigned seed, int vectors, int reach) {
    Bytes s(kScreen, 0);
    Rng g{seed};
    for (int i = 0; i < vectors; ++i) {
        const uint8_t c = static_cast<uint8_t>(1 + g() % 15);
        const int x0 = g() % kWidth, y0 = g() % kHeight;
        int dx = static_cast<int>(g() % (2 * reach + 1)) - reach, dy = static_cast<int>(g() % (2 * reach + 1)) - reach;
        switch (g() % 3) {
            case 0: dy = 0; break;
            case 1: dx = 0; break;
            default: break;
        }
        const int x1 = std::clamp(x0 + dx, 0, kWidth - 1), y1 = std::clamp(y0 + dy, 0, kHeight - 1);
        const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int t = 0; t <= steps; ++t)
            s[(y0 + (steps ? (y1 - y0) * t / steps : 0)) * kWidth + x0 + (steps ? (x1 - x0) * t / steps : 0)] = c;
    }
    return s;
}

Bytes slide_like(unsigned seed) { return drawing(seed, 300, 40); }
Bytes dense_drawing(unsigned seed) { return drawing(seed, 300, 320); }

Bytes noise(unsigned seed) {
    Bytes s(kScreen);
    Rng g{seed};
    for (auto& v : s) v = static_cast<uint8_t>(g());
    return s;
}

void run_brun(benchmark::State& state, const Bytes& screen) {
    std::vector<uint8_t> buffer(byte_run::kScreenCapacity);
    const std::span<uint8_t, byte_run::kScreenCapacity> out(buffer.data(), buffer.size());
    const RatioToFloor ratio(state);
    for (auto _ : state) {
        const std::optional<int> end = byte_run::code_screen(screen_of(screen), out);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kScreen);
}

void run_line_delta(benchmark::State& state, const Bytes& prev, const Bytes& next) {
    std::vector<uint8_t> buffer(line_delta::kScreenCapacity);
    const std::span<uint8_t, line_delta::kScreenCapacity> out(buffer.data(), buffer.size());
    const RatioToFloor ratio(state);
    for (auto _ : state) {
        const std::optional<int> end = line_delta::code_line_delta(screen_of(prev), screen_of(next), out);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kScreen);
}

void brun_one_color(benchmark::State& state) { run_brun(state, one_color()); }
void brun_slide_like(benchmark::State& state) { run_brun(state, slide_like(3)); }
void brun_dense_drawing(benchmark::State& state) { run_brun(state, dense_drawing(3)); }
void brun_noise(benchmark::State& state) { run_brun(state, noise(1)); }

void line_delta_equal(benchmark::State& state) {
    const Bytes s = slide_like(3);
    run_line_delta(state, s, s);
}

void line_delta_slide_after_slide(benchmark::State& state) { run_line_delta(state, slide_like(3), slide_like(4)); }

void line_delta_dense_after_dense(benchmark::State& state) {
    run_line_delta(state, dense_drawing(3), dense_drawing(4));
}

void line_delta_one_percent_changed(benchmark::State& state) {
    const Bytes prev = slide_like(3);
    Bytes next = prev;
    Rng g{9};
    for (int i = 0; i < kScreen / 100; ++i) next[g() % kScreen] ^= 0x55;
    run_line_delta(state, prev, next);
}

void line_delta_noise(benchmark::State& state) { run_line_delta(state, noise(1), noise(2)); }

void run_palette_delta(benchmark::State& state, const Bytes& a, const Bytes& b) {
    std::vector<uint8_t> buffer(color_chunk::kCapacity);
    const std::span<uint8_t, color_chunk::kCapacity> out(buffer.data(), buffer.size());
    const RatioToFloor ratio(state);
    for (auto _ : state) {
        const int end = color_chunk::code_palette_delta(palette_of(a), palette_of(b), out);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 768);
}

Bytes palette_pattern(uint8_t salt) {
    Bytes m(768);
    for (int i = 0; i < 768; ++i) m[i] = static_cast<uint8_t>((i * 7 + salt) % 64);
    return m;
}

void palette_delta_equal(benchmark::State& state) { run_palette_delta(state, palette_pattern(0), palette_pattern(0)); }
void palette_delta_all_changed(benchmark::State& state) { run_palette_delta(state, palette_pattern(0), palette_pattern(1)); }

void memcmp_floor(benchmark::State& state) {
    const FloorScreens f;
    const RatioToFloor ratio(state);
    for (auto _ : state) {
        int r = compare_screens(f);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(state.iterations() * kScreen);
}

}  // namespace

BENCHMARK(memcmp_floor);
BENCHMARK(brun_one_color);
BENCHMARK(brun_slide_like);
BENCHMARK(brun_dense_drawing);
BENCHMARK(brun_noise);
BENCHMARK(line_delta_equal);
BENCHMARK(line_delta_slide_after_slide);
BENCHMARK(line_delta_dense_after_dense);
BENCHMARK(line_delta_one_percent_changed);
BENCHMARK(line_delta_noise);
BENCHMARK(palette_delta_equal);
BENCHMARK(palette_delta_all_changed);
