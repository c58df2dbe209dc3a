// The writer end to end into a real file, a frame at a time: the frame coded
// against the one before (the first of a file whole) and written with
// write_frames. Bytes processed are the 64,000 screen bytes coded per frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/frame.hpp"
#include "fli/frame_coder.hpp"
#include "fli/writer.hpp"

namespace {

using Frames = std::vector<std::vector<uint8_t>>;

// Steps the state in place, modulo 2^32, and drops its low 8 bits, which repeat with short periods
// in a generator of this kind.
uint32_t next(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

// Two frames the benchmark alternates between.
Frames still() { return Frames(2, std::vector<uint8_t>(64000, 5)); }

// Picture 0 has color 9 in columns 40 to 119, picture 1 color 10 in columns 48 to 127, both in
// rows 50 to 109, so each step changes 88 by 60 pixels.
Frames moving_box() {
    Frames f(2, std::vector<uint8_t>(64000, 0));
    for (int k = 0; k < 2; ++k)
        for (int y = 50; y < 110; ++y)
            for (int x = 40 + 8 * k; x < 120 + 8 * k; ++x) f[k][static_cast<size_t>(y) * 320 + x] = static_cast<uint8_t>(9 + k);
    return f;
}

Frames noise() {
    Frames f(2, std::vector<uint8_t>(64000));
    // The fixed seed gives the same noise on each run; the state carries over, so the second
    // picture is not a copy of the first.
    uint32_t s = 1;
    for (auto& frame : f)
        for (uint8_t& v : frame) v = static_cast<uint8_t>(next(s));
    return f;
}

void write_frames(benchmark::State& state, const Frames& frames) {
    std::vector<uint8_t> palette(768);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i % 64);
    const core::PaletteView palette_view(palette.data(), core::kPaletteBytes);
    const auto frame_of = [&](size_t k) {
        // Holds views, not copies: frames and palette must outlive it. k counts on while the
        // picture wraps, so with two pictures k = 2001 shows picture 1.
        return core::Frame{core::ConstScreenView(frames[k % frames.size()].data(), core::kScreenBytes), palette_view};
    };
    const std::string path = "/tmp/reelsmith-bench-" + std::to_string(::getpid()) + ".fli";
    fli::Writer writer;
    if (writer.create(path, 4)) {
        state.SkipWithError("cannot create the animation file");
        return;
    }
    const auto coded = std::make_unique<frame_coder::CodedFrame>();
    size_t k = 0;
    size_t first_in_file = 0;
    // The first and last frames of the current file, or nothing while it has none; that test also
    // keeps k - 1 from wrapping at k = 0.
    const auto loop_ends = [&] {
        return k == first_in_file ? std::nullopt
                                  : std::optional(fli::Writer::LoopEnds{frame_of(first_in_file), frame_of(k - 1)});
    };
    for (auto _ : state) {
        if (k == first_in_file) coded->code_first(frame_of(k));
        else coded->code_delta(frame_of(k - 1), frame_of(k));
        const std::span<const uint8_t> one[] = {coded->bytes()};
        if (writer.write_frames(one)) {
            state.SkipWithError("frame not written");
            break;
        }
        // Advanced only after a successful write, so after a break k - 1 is still the last frame
        // written.
        ++k;
        // Keep the file from growing without bound on long runs.
        if (k - first_in_file == 2000) {
            // Closing and reopening the file stay outside the measured time.
            state.PauseTiming();
            writer.finish(loop_ends());
            writer.create(path, 4);
            // Makes the next frame coded whole, since the new file has none before it.
            first_in_file = k;
            state.ResumeTiming();
        }
    }
    writer.finish(loop_ends());
    ::unlink(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64000);
}

void write_frame_equal_frames(benchmark::State& state) { write_frames(state, still()); }
void write_frame_moving_box(benchmark::State& state) { write_frames(state, moving_box()); }
void write_frame_noise(benchmark::State& state) { write_frames(state, noise()); }

BENCHMARK(write_frame_equal_frames);
BENCHMARK(write_frame_moving_box);
BENCHMARK(write_frame_noise);

}  // namespace
