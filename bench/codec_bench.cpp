// Cost of the chunk coders per 320x200 frame (or 768-byte palette), with a
// plain comparison of two screens as the floor.
#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "fli/fccomp.hpp"
#include "fli/lccomp.hpp"

namespace {

constexpr int kWidth = misc::kScreenWidth;
constexpr int kHeight = misc::kScreenHeight;
constexpr int kScreen = misc::kScreenBytes;

using Bytes = std::vector<uint8_t>;

misc::ConstScreenView screen_of(const Bytes& s) { return misc::ConstScreenView(s.data(), misc::kScreenBytes); }
misc::PaletteView palette_of(const Bytes& p) { return misc::PaletteView(p.data(), misc::kPaletteBytes); }

Bytes one_color() { return Bytes(kScreen, 7); }

// Mostly background with thin horizontal and vertical lines.
Bytes slide_like() {
    Bytes s(kScreen, 0);
    std::mt19937 g(3);
    for (int i = 0; i < 60; ++i) {
        const uint8_t c = static_cast<uint8_t>(1 + g() % 15);
        if (i % 2) {
            const int y = g() % kHeight, x0 = g() % kWidth, x1 = std::min<int>(kWidth, x0 + 20 + g() % 200);
            std::memset(s.data() + y * kWidth + x0, c, x1 - x0);
        } else {
            const int x = g() % kWidth, y0 = g() % kHeight, y1 = std::min<int>(kHeight, y0 + 20 + g() % 150);
            for (int y = y0; y < y1; ++y) s[y * kWidth + x] = c;
        }
    }
    return s;
}

Bytes noise(unsigned seed) {
    Bytes s(kScreen);
    std::mt19937 g(seed);
    for (auto& v : s) v = static_cast<uint8_t>(g());
    return s;
}

void run_brun(benchmark::State& state, const Bytes& screen) {
    std::vector<uint8_t> buffer(lccomp::kBrunRoom);
    const std::span<uint8_t, lccomp::kBrunRoom> out(buffer.data(), buffer.size());
    for (auto _ : state) {
        const std::optional<int> end = lccomp::code_brun(screen_of(screen), out);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kScreen);
}

void run_line_delta(benchmark::State& state, const Bytes& prev, const Bytes& next) {
    std::vector<uint8_t> buffer(lccomp::kLineDeltaRoom);
    const std::span<uint8_t, lccomp::kLineDeltaRoom> out(buffer.data(), buffer.size());
    for (auto _ : state) {
        const std::optional<int> end = lccomp::code_line_delta(screen_of(prev), screen_of(next), out);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kScreen);
}

void brun_one_color(benchmark::State& state) { run_brun(state, one_color()); }
void brun_slide_like(benchmark::State& state) { run_brun(state, slide_like()); }
void brun_noise(benchmark::State& state) { run_brun(state, noise(1)); }

void line_delta_equal(benchmark::State& state) {
    const Bytes s = slide_like();
    run_line_delta(state, s, s);
}

void line_delta_one_percent_changed(benchmark::State& state) {
    const Bytes prev = slide_like();
    Bytes next = prev;
    std::mt19937 g(9);
    for (int i = 0; i < kScreen / 100; ++i) next[g() % kScreen] ^= 0x55;
    run_line_delta(state, prev, next);
}

void line_delta_all_changed(benchmark::State& state) { run_line_delta(state, noise(1), noise(2)); }

void run_palette_delta(benchmark::State& state, const Bytes& a, const Bytes& b) {
    std::vector<uint8_t> buffer(fccomp::kColorRoom);
    const std::span<uint8_t, fccomp::kColorRoom> out(buffer.data(), buffer.size());
    for (auto _ : state) {
        const int end = fccomp::code_palette_delta(palette_of(a), palette_of(b), out);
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
    const Bytes a = slide_like(), b = a;
    for (auto _ : state) {
        int r = std::memcmp(a.data(), b.data(), kScreen);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(state.iterations() * kScreen);
}

}  // namespace

BENCHMARK(brun_one_color);
BENCHMARK(brun_slide_like);
BENCHMARK(brun_noise);
BENCHMARK(line_delta_equal);
BENCHMARK(line_delta_one_percent_changed);
BENCHMARK(line_delta_all_changed);
BENCHMARK(palette_delta_equal);
BENCHMARK(palette_delta_all_changed);
BENCHMARK(memcmp_floor);
