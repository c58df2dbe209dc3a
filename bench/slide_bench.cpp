// The slide reader end to end (opening, reading and drawing one CAD-like
// slide of 300 vectors, about 1.7 KB, from the path the frame list found for
// it) from slide files and from a library of the same 50 slides, beside the
// floor of reading the same bytes: an open, one read and a close of the file. Each iteration times the draw and
// then the floor, so that both see the same load; x_floor is the draw's time
// over the floor's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/frame.hpp"
#include "platform/path_lookup.hpp"
#include "slide/cad_slides.hpp"
#include "slide/reader.hpp"
#include "support/slidewriter.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLibrarySlides = 50;

// The cost of getting as many bytes as BUFFER holds from OFFSET of the file
// PATH into memory.
void read_floor(const std::string& path, std::vector<uint8_t>& buffer, off_t offset) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    benchmark::DoNotOptimize(::pread(fd, buffer.data(), buffer.size(), offset));
    ::close(fd);
}

// The slides of the library, and each of them as a slide file too.
struct Files {
    support::ScratchDir dir;
    std::vector<std::string> slide_paths;
    std::vector<size_t> slide_sizes;
    std::string library_path = (dir / "CADLIB.slb").string();
    Files() {
        for (int i = 0; i < kLibrarySlides; ++i) {
            const std::vector<uint8_t> slide = slidetest::cad_slide(static_cast<uint32_t>(1000 + i));
            slide_paths.push_back((dir / ("CAD" + std::to_string(i) + ".SLD")).string());
            slide_sizes.push_back(slide.size());
            support::write_file(slide_paths.back(), slide);
        }
        support::write_file(library_path, slidetest::cad_library(kLibrarySlides));
    }
};

// Written once for all runs of the benchmarks.
const Files& files() {
    static const Files written;
    return written;
}

// Draws the entries in turn; FLOOR_OF(k) reads what entry k reads.
template <typename Floor>
void draw_with_floor(benchmark::State& state, const std::vector<std::string>& entries, Floor floor_of) {
    std::vector<uint8_t> screen(core::kScreenBytes, 0);
    // Found once, as the frame list finds them.
    path_lookup::Directories directories;
    std::vector<path_lookup::Location> files;
    for (const std::string& entry : entries) files.push_back(directories.locate(slide::file_name(entry), ""));
    slide::SlideReader reader;
    Clock::duration drawing{}, floor{};
    size_t k = 0;
    for (auto _ : state) {
        const size_t entry = k++ % entries.size();
        const auto start = Clock::now();
        const auto failure = reader.draw(entries[entry], files[entry], core::ScreenView(screen.data(), screen.size()));
        const auto drawn = Clock::now();
        floor_of(entry);
        const auto read = Clock::now();
        if (failure) {
            state.SkipWithError("the slide was not drawn");
            break;
        }
        benchmark::DoNotOptimize(screen.data());
        state.SetIterationTime(std::chrono::duration<double>(drawn - start).count());
        drawing += drawn - start;
        floor += read - drawn;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["floor_us"] = std::chrono::duration<double, std::micro>(floor).count() / iterations;
    state.counters["x_floor"] = floor.count() > 0 ? static_cast<double>(drawing.count()) / static_cast<double>(floor.count()) : 0;
}

void slide_file(benchmark::State& state) {
    const Files& files = ::files();
    std::vector<uint8_t> buffer;
    draw_with_floor(state, files.slide_paths, [&](size_t k) {
        buffer.resize(files.slide_sizes[k]);
        read_floor(files.slide_paths[k], buffer, 0);
    });
}

void slide_in_library(benchmark::State& state) {
    const Files& files = ::files();
    const std::string library = files.library_path.substr(0, files.library_path.size() - 4);
    std::vector<std::string> entries;
    for (int i = 0; i < kLibrarySlides; ++i) entries.push_back(library + "(S" + std::to_string(i) + ").SLD");
    // The slides of the library follow its header and directory (with its
    // empty end entry) one after another.
    std::vector<off_t> offsets;
    off_t at = 32 + 36 * (kLibrarySlides + 1);
    for (size_t size : files.slide_sizes) {
        offsets.push_back(at);
        at += static_cast<off_t>(size);
    }
    std::vector<uint8_t> buffer;
    draw_with_floor(state, entries, [&](size_t k) {
        buffer.resize(files.slide_sizes[k]);
        read_floor(files.library_path, buffer, offsets[k]);
    });
}

BENCHMARK(slide_file)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(slide_in_library)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
