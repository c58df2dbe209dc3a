// Cost of the chunk coders per 320x200 frame (or 768-byte colour map), with a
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

constexpr int W = 320;
constexpr int H = 200;
constexpr int SCREEN = W * H;

using Bytes = std::vector<uint8_t>;

misc::ConstScreenView screen_of(const Bytes& s) { return misc::ConstScreenView(s.data(), misc::kScreenBytes); }
misc::PaletteView palette_of(const Bytes& p) { return misc::PaletteView(p.data(), misc::kPaletteBytes); }

Bytes one_colour() { return Bytes(SCREEN, 7); }

// Mostly background with thin horizontal and vertical lines.
Bytes slide_like() {
    Bytes s(SCREEN, 0);
    std::mt19937 g(3);
    for (int i = 0; i < 60; ++i) {
        const uint8_t c = static_cast<uint8_t>(1 + g() % 15);
        if (i % 2) {
            const int y = g() % H, x0 = g() % W, x1 = std::min<int>(W, x0 + 20 + g() % 200);
            std::memset(s.data() + y * W + x0, c, x1 - x0);
        } else {
            const int x = g() % W, y0 = g() % H, y1 = std::min<int>(H, y0 + 20 + g() % 150);
            for (int y = y0; y < y1; ++y) s[y * W + x] = c;
        }
    }
    return s;
}

Bytes noise(unsigned seed) {
    Bytes s(SCREEN);
    std::mt19937 g(seed);
    for (auto& v : s) v = static_cast<uint8_t>(g());
    return s;
}

void run_brun(benchmark::State& state, const Bytes& screen) {
    std::vector<uint8_t> buf(lccomp::kBrunRoom);
    const std::span<uint8_t, lccomp::kBrunRoom> out(buf.data(), buf.size());
    for (auto _ : state) {
        const std::optional<int> end = lccomp::code_brun(screen_of(screen), out);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * SCREEN);
}

void run_lccomp(benchmark::State& state, const Bytes& prev, const Bytes& next) {
    std::vector<uint8_t> buf(lccomp::kLineDeltaRoom);
    const std::span<uint8_t, lccomp::kLineDeltaRoom> out(buf.data(), buf.size());
    for (auto _ : state) {
        const std::optional<int> end = lccomp::code_line_delta(screen_of(prev), screen_of(next), out);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * SCREEN);
}

void BM_BrunOneColour(benchmark::State& state) { run_brun(state, one_colour()); }
void BM_BrunSlideLike(benchmark::State& state) { run_brun(state, slide_like()); }
void BM_BrunNoise(benchmark::State& state) { run_brun(state, noise(1)); }

void BM_LccompEqual(benchmark::State& state) {
    const Bytes s = slide_like();
    run_lccomp(state, s, s);
}

void BM_LccompOnePercentChanged(benchmark::State& state) {
    const Bytes prev = slide_like();
    Bytes next = prev;
    std::mt19937 g(9);
    for (int i = 0; i < SCREEN / 100; ++i) next[g() % SCREEN] ^= 0x55;
    run_lccomp(state, prev, next);
}

void BM_LccompAllChanged(benchmark::State& state) { run_lccomp(state, noise(1), noise(2)); }

void run_fccomp(benchmark::State& state, const Bytes& a, const Bytes& b) {
    std::vector<uint8_t> buf(fccomp::kColorRoom);
    const std::span<uint8_t, fccomp::kColorRoom> out(buf.data(), buf.size());
    for (auto _ : state) {
        const int end = fccomp::code_palette_delta(palette_of(a), palette_of(b), out);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 768);
}

Bytes cmap(uint8_t salt) {
    Bytes m(768);
    for (int i = 0; i < 768; ++i) m[i] = static_cast<uint8_t>((i * 7 + salt) % 64);
    return m;
}

void BM_FccompEqual(benchmark::State& state) { run_fccomp(state, cmap(0), cmap(0)); }
void BM_FccompAllChanged(benchmark::State& state) { run_fccomp(state, cmap(0), cmap(1)); }

void BM_MemcmpFloor(benchmark::State& state) {
    const Bytes a = slide_like(), b = a;
    for (auto _ : state) {
        int r = std::memcmp(a.data(), b.data(), SCREEN);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(state.iterations() * SCREEN);
}

}  // namespace

BENCHMARK(BM_BrunOneColour);
BENCHMARK(BM_BrunSlideLike);
BENCHMARK(BM_BrunNoise);
BENCHMARK(BM_LccompEqual);
BENCHMARK(BM_LccompOnePercentChanged);
BENCHMARK(BM_LccompAllChanged);
BENCHMARK(BM_FccompEqual);
BENCHMARK(BM_FccompAllChanged);
BENCHMARK(BM_MemcmpFloor);
