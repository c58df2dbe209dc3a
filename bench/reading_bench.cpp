// Reading the entries of a frame list as the readers do, beside the floor of
// one open, one read and a close of each file; and the look-ups of a replay
// frame's polygon colors in the combined table.
//
// The files are laid out as the long bench reels have them: CAD-like slides
// (every third a slide file, the others slides of one library) and replay
// files of 300 polygons that all share one color map of 300 shades, the
// table gathered from it and packed to 256. The entries are upper-cased, as
// a list gives them, and the files are found in the list's directory (the
// current one does not hold them), once, before anything is timed, as the
// frame list finds them.
//
// - slide_entry_reading: the slide file or library opened, and the slide's
//   bytes read, per entry.
// - replay_entry_reading: a replay file opened and its header and map read
//   in both passes, per frame.
// - replay_lookups: a frame's 300 polygons read twice from a file read into
//   memory; the first time looks up their colors (the second finds them
//   looked up), and lookups_us is the difference.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/color_table.hpp"
#include "driver/messages.hpp"
#include "platform/path_lookup.hpp"
#include "replay/reader.hpp"
#include "slide/cad_slides.hpp"
#include "support/rndwriter.hpp"
#include "support/slidewriter.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDrawings = 72;
constexpr int kSurfaces = 36;
constexpr int kHues = 5;
constexpr int kShades = 60;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// FORMAT with N in it, as snprintf writes it.
std::string named(const char* format, int n) {
    char name[32];
    std::snprintf(name, sizeof name, format, n);
    return name;
}

// The shared color map: five hues of sixty shades each, dark to full.
std::vector<std::array<uint8_t, 3>> surface_colors() {
    constexpr std::array<std::array<double, 3>, kHues> kBase{
        {{63, 24, 12}, {20, 56, 28}, {16, 32, 63}, {60, 52, 16}, {48, 20, 58}}};
    std::vector<std::array<uint8_t, 3>> map;
    for (const auto& base : kBase)
        for (int s = 0; s < kShades; ++s) {
            const double k = 0.08 + 0.92 * s / (kShades - 1);
            map.push_back({static_cast<uint8_t>(std::lround(base[0] * k)), static_cast<uint8_t>(std::lround(base[1] * k)),
                           static_cast<uint8_t>(std::lround(base[2] * k))});
        }
    return map;
}

// Surface K: a grid of 20 by 15 quadrilaterals over the frame, each shaded
// from its place and K, over every hue.
support::RndWriter surface(int k, const std::vector<std::array<uint8_t, 3>>& colors) {
    support::RndWriter w;
    w.short_header().clear().color_map(colors);
    for (int r = 0; r < 15; ++r)
        for (int c = 0; c < 20; ++c) {
            const auto x = static_cast<int16_t>(16 * c), y = static_cast<int16_t>(200 * r / 15);
            const auto x1 = static_cast<int16_t>(x + 16), y1 = static_cast<int16_t>(200 * (r + 1) / 15);
            const int hue = (c / 4 + r / 5 + k / 12) % kHues;
            const int shade = static_cast<int>(std::lround((0.5 + 0.5 * std::sin(0.4 * c + 0.3 * r + 0.17 * k)) * (kShades - 1)));
            w.poly(static_cast<int16_t>(hue * kShades + shade), {{x, y}, {x1, y}, {x1, y1}, {x, y1}});
        }
    return w;
}

// What one entry reads: from the file at PATH, SIZE bytes at OFFSET.
struct Piece {
    std::string name;  // the file's name as the reader asks for it
    std::string path;
    off_t offset;
    size_t size;
};

struct Reel {
    support::ScratchDir dir;
    std::vector<Piece> slides;
    std::vector<std::string> replay_entries;
    std::vector<std::string> replay_paths;
    std::vector<size_t> replay_sizes;
    std::vector<std::array<uint8_t, 3>> colors = surface_colors();

    Reel() {
        std::vector<support::LibraryEntry> library;
        std::vector<std::pair<int, size_t>> in_library;  // drawing, size
        for (int j = 0; j < kDrawings; ++j) {
            std::vector<uint8_t> slide = slidetest::cad_slide(static_cast<uint32_t>(1000 + j));
            if (j % 3 == 0) {
                const std::string path = (dir / named("gear%02d.sld", j)).string();
                support::write_file(path, slide);
                slides.push_back({named("GEAR%02d.SLD", j), path, 0, slide.size()});
            } else {
                in_library.emplace_back(j, slide.size());
                library.emplace_back(named("G%02d", j), std::move(slide));
            }
        }
        const std::string library_path = (dir / "gears.slb").string();
        support::write_file(library_path, support::build_library(library));
        // The slides follow the header and the directory with its empty end entry.
        off_t at = 32 + 36 * static_cast<off_t>(library.size() + 1);
        std::vector<Piece> pieces;
        for (const auto& [j, size] : in_library) {
            pieces.push_back({"GEARS.slb", library_path, at, size});
            at += static_cast<off_t>(size);
        }
        // In drawing order: every third a slide file.
        std::vector<Piece> ordered;
        size_t file = 0, slide = 0;
        for (int j = 0; j < kDrawings; ++j) ordered.push_back(j % 3 == 0 ? slides[file++] : pieces[slide++]);
        slides = std::move(ordered);

        for (int k = 0; k < kSurfaces; ++k) {
            const support::RndWriter w = surface(k, colors);
            replay_paths.push_back((dir / named("surf%02d.rnd", k)).string());
            replay_entries.push_back(named("SURF%02d.RND", k));
            replay_sizes.push_back(w.size());
            w.save(replay_paths.back());
        }
    }
    std::string directory() const { return dir.path().string(); }
};

const Reel& reel() {
    static const Reel written;
    return written;
}

// The floor: SIZE bytes at OFFSET of the file PATH, with one open, one read and a close.
void read_floor(const std::string& path, std::vector<uint8_t>& buffer, off_t offset, size_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    benchmark::DoNotOptimize(::pread(fd, buffer.data(), size, offset));
    ::close(fd);
}

// Times WORK (one entry read; false when it failed) and FLOOR (the same
// bytes read plainly) in turn, iteration by iteration, so that both see the
// same load; the iteration's time is WORK's. Counters: us and floor_us per
// iteration, x_floor the one over the other.
template <class Work, class Floor>
void time_against_floor(benchmark::State& state, const char* failure, Work work, Floor floor) {
    Clock::duration worked{}, floored{};
    size_t k = 0;
    for (auto _ : state) {
        const size_t i = k++;
        const auto t0 = Clock::now();
        const bool read = work(i);
        const auto t1 = Clock::now();
        floor(i);
        const auto t2 = Clock::now();
        if (!read) {
            state.SkipWithError(failure);
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        worked += t1 - t0;
        floored += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["us"] = micros(worked) / n;
    state.counters["floor_us"] = micros(floored) / n;
    state.counters["x_floor"] =
        floored.count() > 0 ? static_cast<double>(worked.count()) / static_cast<double>(floored.count()) : 0;
}

void slide_entry_reading(benchmark::State& state) {
    const Reel& r = reel();
    // Found once, as the frame list finds them.
    path_lookup::Directories directories;
    std::vector<path_lookup::Location> found;
    for (const Piece& p : r.slides) found.push_back(directories.locate(p.name, r.directory()));
    std::vector<uint8_t> buffer(256 * 1024);
    const auto piece = [&r](size_t i) -> const Piece& { return r.slides[i % r.slides.size()]; };
    time_against_floor(
        state, "an entry was not read",
        [&](size_t i) {
            const path_lookup::ReadOnlyFile file = path_lookup::open_regular(found[i % found.size()]);
            return file.is_open() &&
                   file.read_at(static_cast<uint64_t>(piece(i).offset), {buffer.data(), piece(i).size}) == piece(i).size;
        },
        [&](size_t i) { read_floor(piece(i).path, buffer, piece(i).offset, piece(i).size); });
}

void replay_entry_reading(benchmark::State& state) {
    const Reel& r = reel();
    reelsmith::ColorTable colors;
    reelsmith::MapLookups reader_lookups(colors);
    messages::ReplayRecordTexts reader_texts(false);
    replay::Reader reader(reader_lookups, reader_texts);
    path_lookup::Directories directories;
    std::vector<path_lookup::Location> found;
    for (const std::string& entry : r.replay_entries) found.push_back(directories.locate(entry, r.directory()));
    std::vector<uint8_t> buffer(64 * 1024);
    const auto file = [&r](size_t i) { return i % r.replay_entries.size(); };
    time_against_floor(
        state, "a replay file was not read",
        [&](size_t i) {
            bool read = true;
            for (const replay::Pass pass : {replay::Pass::kGather, replay::Pass::kRender}) {
                read = read && !reader.open(r.replay_entries[file(i)], found[file(i)]) &&
                       !reader.read_header_and_map(pass) && reader.map_complete();
                reader.close();
            }
            return read;
        },
        [&](size_t i) {
            for (int pass = 0; pass < 2; ++pass) read_floor(r.replay_paths[file(i)], buffer, 0, r.replay_sizes[file(i)]);
        });
}

void replay_lookups(benchmark::State& state) {
    const Reel& r = reel();
    reelsmith::ColorTable colors;
    {
        std::vector<uint8_t> map;
        for (const auto& c : r.colors) map.insert(map.end(), c.begin(), c.end());
        colors.gather(map);
        colors.pack_to_256();
    }
    reelsmith::MapLookups reader_lookups(colors);
    messages::ReplayRecordTexts reader_texts(false);
    replay::Reader reader(reader_lookups, reader_texts);
    const auto read_polygons = [&reader] {
        reader.rewind();
        int read = 0;
        while (const raster::Polygon* p = reader.next_polygon()) {
            benchmark::DoNotOptimize(p->color);
            ++read;
        }
        return read;
    };
    Clock::duration first{}, again{};
    size_t k = 0;
    for (auto _ : state) {
        const size_t file = k++ % r.replay_entries.size();
        state.PauseTiming();
        const bool opened = !reader.open(r.replay_entries[file], {r.replay_paths[file]}) &&
                            !reader.read_header_and_map(replay::Pass::kRender);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        const int read = read_polygons();
        const auto t1 = Clock::now();
        read_polygons();
        const auto t2 = Clock::now();
        if (!opened || read != 300) {
            state.SkipWithError("the polygons were not read");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        first += t1 - t0;
        again += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["polygons_us"] = micros(again) / n;
    state.counters["lookups_us"] = micros(first - again) / n;
}

BENCHMARK(slide_entry_reading)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(replay_entry_reading)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(replay_lookups)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
