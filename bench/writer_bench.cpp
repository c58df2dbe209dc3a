// SAVE_NEXT_FLI end to end into a real file: frame building, the write and
// the copy into the previous-frame screen. Bytes processed are the 64,000
// screen bytes handed over per frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/reelsmith.hpp"
#include "fli/fli.hpp"

namespace {

using Frames = std::vector<std::vector<uint8_t>>;

uint32_t next(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

// Two frames the benchmark alternates between.
Frames still() { return Frames(2, std::vector<uint8_t>(64000, 5)); }

Frames moving_box() {
    Frames f(2, std::vector<uint8_t>(64000, 0));
    for (int k = 0; k < 2; ++k)
        for (int y = 50; y < 110; ++y)
            for (int x = 40 + 8 * k; x < 120 + 8 * k; ++x) f[k][static_cast<size_t>(y) * 320 + x] = static_cast<uint8_t>(9 + k);
    return f;
}

Frames noise() {
    Frames f(2, std::vector<uint8_t>(64000));
    uint32_t s = 1;
    for (auto& frame : f)
        for (uint8_t& v : frame) v = static_cast<uint8_t>(next(s));
    return f;
}

void save_frames(benchmark::State& state, const Frames& frames) {
    std::vector<uint8_t> cmap(768);
    for (size_t i = 0; i < cmap.size(); ++i) cmap[i] = static_cast<uint8_t>(i % 64);
    const std::string path = "/tmp/reelsmith-bench-" + std::to_string(::getpid()) + ".fli";
    if (fli::CREATE_FLI(path.c_str(), 4) != 1) {
        state.SkipWithError("cannot create the animation file");
        return;
    }
    reelsmith::VF.CMAP = cmap.data();
    size_t k = 0;
    int frames_in_file = 0;
    for (auto _ : state) {
        reelsmith::VF.P = const_cast<uint8_t*>(frames[k++ % frames.size()].data());
        if (fli::SAVE_NEXT_FLI() != 1) {
            state.SkipWithError("frame not written");
            break;
        }
        // Keep the file from growing without bound on long runs.
        if (++frames_in_file == 2000) {
            state.PauseTiming();
            fli::END_FLI();
            fli::CREATE_FLI(path.c_str(), 4);
            frames_in_file = 0;
            state.ResumeTiming();
        }
    }
    fli::END_FLI();
    ::unlink(path.c_str());
    reelsmith::VF.P = nullptr;
    reelsmith::VF.CMAP = nullptr;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64000);
}

void BM_SaveNextFli_EqualFrames(benchmark::State& state) { save_frames(state, still()); }
void BM_SaveNextFli_MovingBox(benchmark::State& state) { save_frames(state, moving_box()); }
void BM_SaveNextFli_Noise(benchmark::State& state) { save_frames(state, noise()); }

BENCHMARK(BM_SaveNextFli_EqualFrames);
BENCHMARK(BM_SaveNextFli_MovingBox);
BENCHMARK(BM_SaveNextFli_Noise);

}  // namespace
