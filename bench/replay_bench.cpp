// A rendering replay frame end to end on one thread: the file opened and read,
// its header and color map parsed, its 300 polygons looked up, scan-converted
// and written into the screen. Beside it the floor: the same spans stored
// with memset into a screen, and the ratio of the two. Two kinds of picture:
// random stars and boxes, an eighth of them large, and the shaded wavy
// surfaces of the replay bench reel.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "core/frame.hpp"
#include "driver/color_table.hpp"
#include "driver/messages.hpp"
#include "raster/rasterizer.hpp"
#include "replay/reader.hpp"
#include "support/rndwriter.hpp"
#include "support/surfaces.hpp"

namespace {

constexpr int kPolygons = 300;

// Polygons as a shaded picture has them: mostly small stars and boxes, an
// eighth large outlines reaching past the frame.
support::RndWriter picture(uint32_t seed) {
    std::mt19937 rng(seed);
    const auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    support::RndWriter w;
    std::vector<std::array<uint8_t, 3>> map;
    for (int c = 0; c < 256; ++c)
        map.push_back({static_cast<uint8_t>(any(0, 63)), static_cast<uint8_t>(any(0, 63)),
                       static_cast<uint8_t>(any(0, 63))});
    w.short_header().color_map(map);
    for (int p = 0; p < kPolygons; ++p) {
        std::vector<support::RndVertex> outline;
        const int n = any(3, 10);
        const bool large = p < kPolygons / 8;
        const int cx = any(-20, 340), cy = any(-20, 220), r = large ? any(60, 200) : any(2, 30);
        const double turn = any(0, 359) * std::numbers::pi / 180;
        for (int i = 0; i < n; ++i) {
            const double a = turn + 2 * std::numbers::pi * i / n;
            const double radius = i % 2 == 0 ? r : r * any(30, 100) / 100.0;
            outline.push_back({static_cast<int16_t>(std::lround(cx + radius * std::cos(a))),
                               static_cast<int16_t>(std::lround(cy + radius * std::sin(a)))});
        }
        w.poly(static_cast<int16_t>(any(0, 255)), outline);
    }
    return w;
}

// Replay files on disk, their colors gathered into one table (packed to 256
// when there are more, as a conversion does), rendered in turn by one
// reader into one screen.
struct Frames {
    explicit Frames(const std::vector<support::RndWriter>& files) : sources(files) {
        const std::string stem = "/tmp/reelsmith-replay-bench-" + std::to_string(::getpid()) + "-";
        for (size_t i = 0; i < files.size(); ++i) {
            paths.push_back(stem + std::to_string(i) + ".rnd");
            files[i].save(paths.back());
            reelsmith::MapLookups gatherer_lookups(colors);
            messages::ReplayRecordTexts gatherer_texts(false);
            replay::Reader gatherer(gatherer_lookups, gatherer_texts);
            if (!gatherer.open(paths.back(), {paths.back()}) && !gatherer.read_header_and_map(replay::Pass::kGather))
                colors.gather(gatherer.color_map());
        }
        if (colors.count() > 256) colors.pack_to_256();
    }
    ~Frames() {
        for (const std::string& path : paths) std::remove(path.c_str());
    }
    Frames(const Frames&) = delete;
    Frames& operator=(const Frames&) = delete;

    // Reads and renders file N once into SCREEN; false when that fails.
    bool render(size_t n, replay::Reader& reader, raster::Rasterizer& rasterizer) {
        if (reader.open(paths[n], {paths[n]}) || reader.read_header_and_map(replay::Pass::kRender)) return false;
        reader.rewind();
        screen.fill(0);
        const bool ok = std::holds_alternative<raster::Ending>(rasterizer.render(reader, screen));
        reader.close();
        return ok && !reader.failure() && !reader.read_error();
    }

    std::vector<support::RndWriter> sources;
    std::vector<std::string> paths;
    reelsmith::ColorTable colors;
    std::array<uint8_t, core::kScreenBytes> screen{};
};

// The spans of a frame, as row, first and last column within the screen,
// taken from the scan conversion once, outside the timing.
struct Span {
    int16_t row, first, last;
    uint8_t color;
};

class SpanRecorder final : public raster::SpanSink {
public:
    void take(const core::Segment& span) override {
        const int first = std::max<int>(span.from.x, 0);
        const int last = std::min<int>(span.to.x, core::kScreenWidth - 1);
        if (first <= last && span.from.y >= 0 && span.from.y < core::kScreenHeight)
            spans.push_back({span.from.y, static_cast<int16_t>(first), static_cast<int16_t>(last), color});
    }
    std::vector<Span> spans;
    uint8_t color = 0;
};

std::vector<Span> spans_of(const support::RndWriter& file) {
    // Parse the polygons straight from the writer's bytes: the reader's own
    // parsing is what the benchmark measures.
    SpanRecorder recorder;
    raster::ScanConverter scan;
    const std::vector<uint8_t>& b = file.bytes;
    const auto word = [&](size_t at) { return static_cast<int16_t>(b[at] | (b[at + 1] << 8)); };
    size_t at = 46;
    while (at < b.size() && b[at] != support::kRecordPolygon) at += b[at] == support::kRecordMapEntry ? 9 : 1;
    while (at < b.size()) {
        raster::Polygon p{};
        recorder.color = static_cast<uint8_t>(word(at + 3));
        p.point_count = word(at + 7);
        for (int i = 0; i < p.point_count; ++i)
            p.points[static_cast<size_t>(i)] = {word(at + 9 + 4 * i), static_cast<int16_t>(200 - word(at + 11 + 4 * i))};
        raster::set_extent(p);
        scan.convert(p, {0, core::kScreenHeight}, recorder);
        at += 9 + 4 * static_cast<size_t>(p.point_count);
    }
    return recorder.spans;
}

// Renders the files in turn, one a benchmark iteration, and after each the
// floor, timed in the same run: that file's spans alone, stored with memset.
void run_frames(benchmark::State& state, const std::vector<support::RndWriter>& files) {
    Frames frames(files);
    reelsmith::MapLookups reader_lookups(frames.colors);
    messages::ReplayRecordTexts reader_texts(false);
    replay::Reader reader(reader_lookups, reader_texts);
    raster::Rasterizer rasterizer;

    std::vector<std::vector<Span>> spans;
    size_t span_count = 0;
    for (const support::RndWriter& file : files) {
        spans.push_back(spans_of(file));
        span_count += spans.back().size();
    }
    std::array<uint8_t, core::kScreenBytes> floor_screen{};
    const auto fill_once = [&](const std::vector<Span>& of) {
        for (const Span& s : of)
            std::memset(&floor_screen[static_cast<size_t>(s.row) * core::kScreenWidth + s.first], s.color,
                        static_cast<size_t>(s.last - s.first + 1));
        benchmark::DoNotOptimize(floor_screen.data());
        benchmark::ClobberMemory();
    };

    using Clock = std::chrono::steady_clock;
    Clock::duration frame_time{}, floor_time{};
    int64_t done = 0;
    size_t n = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!frames.render(n, reader, rasterizer)) {
            state.SkipWithError("the replay frame was not rendered");
            break;
        }
        benchmark::DoNotOptimize(frames.screen.data());
        const auto t1 = Clock::now();
        fill_once(spans[n]);
        const auto t2 = Clock::now();
        frame_time += t1 - t0;
        floor_time += t2 - t1;
        ++done;
        n = (n + 1) % files.size();
    }
    if (done == 0) return;
    const double frame_us = std::chrono::duration<double, std::micro>(frame_time).count() / done;
    const double floor_us = std::chrono::duration<double, std::micro>(floor_time).count() / done;
    state.counters["frame_us"] = frame_us;
    state.counters["fill_floor_us"] = floor_us;
    state.counters["x_floor"] = frame_us / floor_us;
    state.counters["spans"] = static_cast<double>(span_count) / static_cast<double>(files.size());
}

// Random stars and boxes, one file.
void BM_ReplayFrame(benchmark::State& state) { run_frames(state, {picture(7)}); }
BENCHMARK(BM_ReplayFrame)->Unit(benchmark::kMicrosecond);

// The surfaces of the replay bench reel, all 36 in turn.
void BM_ReplaySurface(benchmark::State& state) {
    std::vector<support::RndWriter> files;
    const auto colors = support::surface_colors();
    for (int k = 0; k < support::kSurfaces; ++k) files.push_back(support::surface(k, colors));
    run_frames(state, files);
}
BENCHMARK(BM_ReplaySurface)->Unit(benchmark::kMicrosecond);

}  // namespace
