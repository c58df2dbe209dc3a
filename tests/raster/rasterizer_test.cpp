// The band driver and the span writers: the calls into the polygon source,
// the bytes written into line memory, and the abnormal ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/frame.hpp"
#include "platform/process.hpp"
#include "raster/rasterizer.hpp"
#include "raster/spans.hpp"

namespace {

using raster::ColorMode;

constexpr size_t kGuard = 16;
constexpr uint8_t kGuardByte = 0xA5;

// A polygon source: line memory with guard bytes around every line, a
// polygon stream, and a log of what the rasterizer asked for.
class RecordingSource final : public raster::PolygonSource {
public:
    RecordingSource(int grant, std::vector<raster::Polygon> polygons) : grant_(grant), polygons_(std::move(polygons)) {}

    int grant_lines(int height, int bytes_per_line) override {
        log.push_back("grant " + std::to_string(height) + " " + std::to_string(bytes_per_line));
        bytes_per_line_ = bytes_per_line;
        const int n = std::max(grant_, 0);
        lines.assign(static_cast<size_t>(n),
                     std::vector<uint8_t>(2 * kGuard + static_cast<size_t>(std::max(bytes_per_line, 0)), kGuardByte));
        image.assign(static_cast<size_t>(std::max(height, 0)), {});
        return grant_;
    }
    uint8_t* line(int index) override {
        if (fetching_) drawn.emplace_back(bands, index);
        return lines.at(static_cast<size_t>(index)).data() + kGuard;
    }
    void release_lines() override { log.push_back("release"); }
    void rewind() override {
        log.push_back("rewind");
        for (auto& l : lines) std::fill(l.begin() + kGuard, l.end() - kGuard, background);
        next = 0;
        fetching_ = true;
        ++bands;
    }
    const raster::Polygon* next_polygon() override {
        ++fetches;
        if (next == polygons_.size() || (fail_at && next == *fail_at)) {
            fetching_ = false;
            failed_ = fail_at.has_value();
            return nullptr;
        }
        // One record reused for every polygon, as a file reader would.
        current_ = polygons_[next++];
        return &current_;
    }
    void line_done(int row, uint8_t* line) override {
        log.push_back("line " + std::to_string(row));
        image.at(static_cast<size_t>(row)).assign(line, line + std::max(bytes_per_line_, 0));
    }
    bool failed() const override { return failed_; }

    bool guards_intact() const {
        return std::all_of(lines.begin(), lines.end(), [](const std::vector<uint8_t>& l) {
            return std::all_of(l.begin(), l.begin() + kGuard, [](uint8_t b) { return b == kGuardByte; }) &&
                   std::all_of(l.end() - kGuard, l.end(), [](uint8_t b) { return b == kGuardByte; });
        });
    }

    uint8_t background = 0;               // what rewind puts into the lines
    std::optional<size_t> fail_at;        // the stream breaks before this polygon
    std::vector<std::vector<uint8_t>> lines;  // kGuard + bytes per line + kGuard each
    std::vector<std::vector<uint8_t>> image;  // the lines as handed back
    std::vector<std::string> log;
    size_t next = 0;
    int bands = 0;
    int fetches = 0;
    std::vector<std::pair<int, int>> drawn;  // (band, line) of the writers' lookups

private:
    int grant_;
    std::vector<raster::Polygon> polygons_;
    raster::Polygon current_{};
    int bytes_per_line_ = 0;
    bool fetching_ = false;
    bool failed_ = false;
};

raster::Polygon polygon(int16_t color, std::initializer_list<core::Point> points) {
    raster::Polygon p{};
    p.color[0] = color;
    for (const core::Point& v : points) p.points[static_cast<size_t>(p.point_count++)] = v;
    raster::set_extent(p);
    return p;
}

struct Rendering {
    RecordingSource source;
    std::optional<process::Stop> stop;
};

Rendering render(int width, int height, ColorMode mode, int grant, std::vector<raster::Polygon> polygons,
                 std::optional<size_t> fail_at = std::nullopt) {
    Rendering r{RecordingSource(grant, std::move(polygons)), std::nullopt};
    r.source.fail_at = fail_at;
    raster::Rasterizer rasterizer;
    r.stop = rasterizer.render(width, height, mode, r.source);
    return r;
}

std::vector<std::string> calls_of_one_band(int height) {
    std::vector<std::string> want = {"grant " + std::to_string(height) + " 320", "rewind"};
    for (int i = 0; i < height; ++i) want.push_back("line " + std::to_string(i));
    want.push_back("release");
    return want;
}

// ---------------------------------------------------------------------------

TEST(Rasterizer, OneBandCallsAndPixels) {
    const Rendering r = render(320, 200, ColorMode::kIndexed, 200,
                               {polygon(7, {{10, 20}, {30, 20}, {30, 40}, {10, 40}}),
                                polygon(9, {{20, 30}, {50, 30}, {35, 60}})});
    EXPECT_EQ(r.stop, std::nullopt);
    EXPECT_EQ(r.source.log, calls_of_one_band(200));
    const auto& image = r.source.image;
    // The later polygon wins where they overlap.
    EXPECT_EQ(image[20][10], 7);
    EXPECT_EQ(image[20][30], 7);
    EXPECT_EQ(image[20][31], 0);
    EXPECT_EQ(image[30][19], 7);
    EXPECT_EQ(image[30][20], 9);
    EXPECT_EQ(image[30][50], 9);
    EXPECT_EQ(image[60][35], 9);
    EXPECT_EQ(image[61][35], 0);
}

TEST(Rasterizer, BandsOf64LinesMatchOneBand) {
    const std::vector<raster::Polygon> polygons = {
        polygon(1, {{0, 0}, {319, 0}, {319, 199}, {0, 199}}),
        polygon(2, {{5, 50}, {300, 60}, {150, 190}}),   // across three bands
        polygon(3, {{100, 70}, {120, 70}, {110, 80}}),  // in the second band only
        polygon(4, {{0, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 5}, {10, 5}, {10, 10}, {0, 10}}),
        polygon(5, {{200, 127}, {260, 128}, {230, 129}}),  // on a band border
        polygon(6, {{300, 150}, {-40, 199}, {500, 260}}),  // off the image
    };
    const auto one_band = render(320, 200, ColorMode::kIndexed, 200, polygons).source.image;

    const Rendering r = render(320, 200, ColorMode::kIndexed, 64, polygons);
    EXPECT_EQ(r.source.image, one_band);
    EXPECT_EQ(r.source.bands, 4);
    EXPECT_EQ(r.source.fetches, 4 * 7);  // every polygon and the end, once a band
    std::vector<std::string> want = {"grant 200 320"};
    for (int top : {0, 64, 128, 192}) {
        want.push_back("rewind");
        for (int i = top; i < std::min(top + 64, 200); ++i) want.push_back("line " + std::to_string(i));
    }
    want.push_back("release");
    EXPECT_EQ(r.source.log, want);

    // The small triangle, lines 70 to 80, touches the second band's line memory only.
    const Rendering small = render(320, 200, ColorMode::kIndexed, 64, {polygon(3, {{100, 70}, {120, 70}, {110, 80}})});
    std::vector<std::pair<int, int>> want_drawn;
    for (int y = 80; y >= 70; --y) want_drawn.emplace_back(2, y - 64);
    EXPECT_EQ(small.source.drawn, want_drawn);
}

TEST(Rasterizer, NoVerticesEndsTheRendering) {
    const raster::Polygon end{};
    for (int grant : {200, 64}) {
        const Rendering r = render(320, 200, ColorMode::kIndexed, grant,
                                   {polygon(3, {{1, 1}, {9, 1}, {5, 5}}), end, polygon(4, {{1, 1}, {2, 2}})});
        EXPECT_EQ(r.stop, std::nullopt);
        EXPECT_EQ(r.source.log, (std::vector<std::string>{"grant 200 320", "rewind", "release"})) << grant;
        EXPECT_EQ(r.source.next, 2u);  // nothing is fetched after it
    }
}

// A source that breaks off (a record that is no polygon) ends the rendering
// at once: no line goes back and its line memory is left to it.
TEST(Rasterizer, FailedSourceIsCalledNoMore) {
    for (int grant : {200, 64}) {
        const Rendering r = render(320, 200, ColorMode::kIndexed, grant,
                                   {polygon(3, {{1, 1}, {9, 1}, {5, 5}}), polygon(4, {{1, 1}, {2, 2}})}, 1);
        EXPECT_EQ(r.stop, std::nullopt);
        EXPECT_EQ(r.source.log, (std::vector<std::string>{"grant 200 320", "rewind"})) << grant;
        EXPECT_EQ(r.source.fetches, 2) << grant;
    }
}

TEST(Rasterizer, NegativeCountDrawsNothing) {
    auto odd = polygon(5, {{0, 0}, {50, 0}, {50, 50}});
    odd.point_count = -3;
    const Rendering r = render(320, 200, ColorMode::kIndexed, 200, {odd, polygon(6, {{2, 2}})});
    EXPECT_EQ(r.source.log, calls_of_one_band(200));
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            ASSERT_EQ(r.source.image[y][x], (y == 2 && x == 2) ? 6 : 0) << y << "," << x;
        }
    }
}

// Outlines reaching far outside the image, in each mode: pixels inside the
// line are written, nothing outside it.
TEST(Rasterizer, SpansAreClippedToTheLine) {
    const std::vector<raster::Polygon> polygons = {
        polygon(1, {{-32768, 3}, {32767, 3}, {32767, 5}, {-32768, 5}}),
        polygon(1, {{-32768, -32768}, {32767, 32767}, {-32768, 32767}}),
        polygon(1, {{32767, -5}, {-32768, 0}, {32767, 9}}),
        polygon(1, {{-100, 7}, {-1, 7}, {-50, 8}}),  // wholly left of column 0
        polygon(1, {{13, 7}, {400, 7}, {300, 8}}),   // wholly right of the last column
    };
    struct ModeCase {
        ColorMode mode;
        size_t bytes;  // of a 13-pixel line
    };
    for (const ModeCase m : {ModeCase{ColorMode::kIndexed, 13}, ModeCase{ColorMode::kContinuous, 39},
                             ModeCase{ColorMode::kMonochrome, 2}}) {
        const int mode = static_cast<int>(m.mode);
        for (const auto& p : polygons) {
            const Rendering r = render(13, 12, m.mode, 12, {p});
            EXPECT_EQ(r.source.log.front(), "grant 12 " + std::to_string(m.bytes)) << mode;
            EXPECT_TRUE(r.source.guards_intact()) << mode;
        }
        // Lines 3 to 5 are full, across the whole line.
        const Rendering r = render(13, 12, m.mode, 12, {polygons[0]});
        for (int y = 3; y <= 5; ++y) {
            std::vector<uint8_t> want(m.bytes, 0);
            if (m.mode == ColorMode::kMonochrome) {
                want = {0xFF, 0xF8};  // 13 columns set, the padding bits left alone
            } else {
                std::fill_n(want.begin(), 13, 1);  // index, or the red plane
            }
            EXPECT_EQ(r.source.image[y], want) << mode << " line " << y;
        }
        EXPECT_EQ(r.source.image[2], std::vector<uint8_t>(m.bytes, 0)) << mode;
    }
}

// A width below 1, or one whose line does not fit an int, gives the writers
// no column to write: they do not even look the line up.
TEST(Rasterizer, WidthsWithoutColumnsDrawNothing) {
    const auto big = polygon(1, {{-5, 0}, {30000, 0}, {30000, 3}, {-5, 3}});
    struct Case {
        int width;
        ColorMode mode;
        int bytes_per_line;
    };
    for (const Case c : {Case{800'000'000, ColorMode::kContinuous, 0}, Case{-5, ColorMode::kIndexed, -5},
                         Case{-5, ColorMode::kContinuous, -15}, Case{-9, ColorMode::kMonochrome, 0},
                         Case{0, ColorMode::kIndexed, 0}}) {
        const Rendering r = render(c.width, 4, c.mode, 4, {big});
        EXPECT_EQ(r.source.log.front(), "grant 4 " + std::to_string(c.bytes_per_line)) << c.width;
        EXPECT_EQ(r.source.drawn, (std::vector<std::pair<int, int>>{})) << c.width;
        EXPECT_TRUE(r.source.guards_intact()) << c.width;
    }
}

TEST(Rasterizer, ModesSetTheLineLayout) {
    struct Mode {
        ColorMode mode;
        int width;
        int bytes_per_line;
    };
    for (const Mode m : {Mode{ColorMode::kIndexed, 320, 320}, Mode{ColorMode::kContinuous, 320, 960},
                         Mode{ColorMode::kMonochrome, 320, 40}, Mode{ColorMode::kMonochrome, 13, 2},
                         Mode{ColorMode::kContinuous, 4, 12}}) {
        EXPECT_EQ(render(m.width, 2, m.mode, 2, {}).source.log.front(), "grant 2 " + std::to_string(m.bytes_per_line));
    }
    // Continuous color through the whole chain: the planes follow each other.
    auto p = polygon(10, {{1, 0}, {2, 0}, {2, 1}, {1, 1}});
    p.color[1] = 20;
    p.color[2] = 30;
    EXPECT_EQ(render(4, 2, ColorMode::kContinuous, 2, {p}).source.image[0],
              (std::vector<uint8_t>{0, 10, 10, 0, 0, 20, 20, 0, 0, 30, 30, 0}));
    // Monochrome: the right end column of a span is not set.
    EXPECT_EQ(render(16, 2, ColorMode::kMonochrome, 2, {polygon(1, {{2, 0}, {9, 0}, {9, 1}, {2, 1}})}).source.image[1],
              (std::vector<uint8_t>{0x3F, 0x80}));
}

// ---------------------------------------------------------------------------
// The writers, given a span directly.

// A source that is only line memory: one line, whatever row is asked for.
class OneLine final : public raster::PolygonSource {
public:
    explicit OneLine(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}
    int grant_lines(int, int) override { return 0; }
    uint8_t* line(int) override { return bytes.data(); }
    void release_lines() override {}
    void rewind() override {}
    const raster::Polygon* next_polygon() override { return nullptr; }
    void line_done(int, uint8_t*) override {}
    bool failed() const override { return false; }
    std::vector<uint8_t> bytes;
};

enum class Writer { kIndexed, kColorPlanes, kMonochrome };

std::optional<process::Stop> write(Writer kind, int columns, int plane_bytes, std::array<int16_t, 3> color,
                                core::Segment span, OneLine& line) {
    std::array<uint8_t*, 1> cache{};
    const auto run = [&](raster::SpanWriter& w) {
        w.start_band(span.from.y, 1);
        w.use_color(color);
        return w.take(span);
    };
    if (kind == Writer::kIndexed) {
        raster::IndexedSpanWriter w(line, columns, cache);
        return run(w);
    }
    if (kind == Writer::kColorPlanes) {
        raster::ColorPlaneSpanWriter w(line, columns, cache, plane_bytes);
        return run(w);
    }
    raster::MonochromeSpanWriter w(line, columns, cache);
    return run(w);
}

core::Segment on_row(int from, int to, int16_t row = 0) {
    return {{static_cast<int16_t>(from), row}, {static_cast<int16_t>(to), row}};
}

TEST(SpanWriter, BytesWritten) {
    struct Case {
        std::string name;
        Writer kind;
        int columns, plane_bytes;
        std::array<int16_t, 3> color;
        int from, to;
        std::vector<uint8_t> before, after;
    };
    const std::vector<uint8_t> z12(12, 0);
    const auto with = [](std::vector<uint8_t> v, std::initializer_list<std::pair<int, uint8_t>> set) {
        for (auto [i, b] : set) v[static_cast<size_t>(i)] = b;
        return v;
    };
    const Writer indexed = Writer::kIndexed, planes = Writer::kColorPlanes, mono = Writer::kMonochrome;
    const std::vector<Case> cases = {
        {"indexed: low byte of the index", indexed, 12, 0, {0x1234, 0, 0}, 5, 9, z12,
         with(z12, {{5, 0x34}, {6, 0x34}, {7, 0x34}, {8, 0x34}, {9, 0x34}})},
        {"indexed: one pixel", indexed, 12, 0, {3, 0, 0}, 0, 0, z12, with(z12, {{0, 3}})},
        {"indexed: clipped both ends", indexed, 4, 0, {2, 0, 0}, -9, 99, z12,
         with(z12, {{0, 2}, {1, 2}, {2, 2}, {3, 2}})},
        {"indexed: left of the line", indexed, 4, 0, {2, 0, 0}, -9, -1, z12, z12},
        {"indexed: right of the line", indexed, 4, 0, {2, 0, 0}, 4, 9, z12, z12},
        {"planes: red, green, blue", planes, 4, 4, {10, 20, 30}, 1, 2, z12,
         with(z12, {{1, 10}, {2, 10}, {5, 20}, {6, 20}, {9, 30}, {10, 30}})},
        {"planes: low bytes, clipped", planes, 4, 4, {0x10A, 0x214, -1}, 3, 40, z12,
         with(z12, {{3, 0x0A}, {7, 0x14}, {11, 0xFF}})},
        {"mono on: columns 3 and 4", mono, 96, 0, {1, 0, 0}, 3, 5, z12, with(z12, {{0, 0x18}})},
        {"mono on: 0 to 8 fills byte 0 only", mono, 96, 0, {1, 0, 0}, 0, 8, z12, with(z12, {{0, 0xFF}})},
        {"mono on: equal ends write nothing", mono, 96, 0, {1, 0, 0}, 5, 5, z12, z12},
        {"mono on: equal ends at a byte start", mono, 96, 0, {1, 0, 0}, 8, 8, z12, z12},
        {"mono on: within a byte from its start", mono, 96, 0, {-7, 0, 0}, 8, 13, z12, with(z12, {{1, 0xF8}})},
        {"mono on: across full bytes", mono, 96, 0, {1, 0, 0}, 6, 27, z12,
         with(z12, {{0, 0x03}, {1, 0xFF}, {2, 0xFF}, {3, 0xE0}})},
        {"mono off: 4 to 20 on set bytes", mono, 96, 0, {0, 0, 0}, 4, 20, std::vector<uint8_t>(12, 0xFF),
         with(std::vector<uint8_t>(12, 0xFF), {{0, 0xF0}, {1, 0x00}, {2, 0x0F}})},
        {"mono: clipped to 13 columns", mono, 13, 0, {1, 0, 0}, -20, 90, z12, with(z12, {{0, 0xFF}, {1, 0xF8}})},
        {"mono: clipped on the left", mono, 13, 0, {1, 0, 0}, -3, 2, z12, with(z12, {{0, 0xC0}})},
    };
    for (const Case& c : cases) {
        OneLine line(c.before);
        EXPECT_EQ(write(c.kind, c.columns, c.plane_bytes, c.color, on_row(c.from, c.to, 7), line), std::nullopt)
            << c.name;
        EXPECT_EQ(line.bytes, c.after) << c.name;
    }
}

// Every length a line can ask for, at every offset within a word: exactly
// those bytes take the value, and none around them.
TEST(SpanWriter, FillBytesOfEveryLength) {
    for (size_t offset = 0; offset < 8; ++offset)
        for (size_t count = 0; count <= 80; ++count) {
            std::vector<uint8_t> bytes(offset + count + 24, 0x5A);
            raster::fill_bytes(bytes.data() + 8 + offset, count, 0xC3);
            for (size_t i = 0; i < bytes.size(); ++i) {
                const bool inside = i >= 8 + offset && i < 8 + offset + count;
                ASSERT_EQ(bytes[i], inside ? 0xC3 : 0x5A)
                    << "offset " << offset << ", count " << count << ", byte " << i;
            }
        }
}

// ---------------------------------------------------------------------------
// Abnormal ends: the exact text for standard error, status 3, and no call
// into the source after them.

const std::string kAbnormal = "Abnormal program termination\r\n";

process::Stop abnormal(const std::string& text) { return {3, process::Stream::kStandardError, text + kAbnormal, true}; }

process::Stop assertion(const char* condition, int line) {
    return abnormal(std::string("Assertion failed: ") + condition + ", file rasta.cpp, line " + std::to_string(line) +
                    "\n");
}

void expect_stop(const std::optional<process::Stop>& got, const process::Stop& want, const std::string& name) {
    ASSERT_TRUE(got.has_value()) << name;
    EXPECT_EQ(got->status, want.status) << name;
    EXPECT_EQ(got->stream, want.stream) << name;
    EXPECT_EQ(got->text, want.text) << name;
    EXPECT_EQ(got->abnormal, want.abnormal) << name;
}

TEST(RasterizerStop, BadArguments) {
    struct Case {
        std::string name;
        int height;
        ColorMode mode;
        int grant;
        process::Stop want;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"mode 2", 200, static_cast<ColorMode>(2), 200, abnormal("\nRASTA - Invalid ncolours argument: 2\n"), {}},
        {"no lines", 200, ColorMode::kContinuous, 0, abnormal("\nRASTA - MEMALL returned no lines.\n"),
         {"grant 200 960"}},
        {"too many lines", 200, ColorMode::kIndexed, 201, abnormal("\nRASTA - MEMALL returned too many (201) lines.\n"),
         {"grant 200 320"}},
        {"negative grant", 200, ColorMode::kIndexed, -1, assertion("passes > 0", 155), {"grant 200 320"}},
        {"negative grant and height", -300, ColorMode::kIndexed, -400, assertion("passes > 0", 155),
         {"grant -300 320"}},
    };
    for (const Case& c : cases) {
        const Rendering r = render(320, c.height, c.mode, c.grant, {polygon(1, {{1, 1}})});
        expect_stop(r.stop, c.want, c.name);
        EXPECT_EQ(r.source.log, c.calls) << c.name;
    }
}

TEST(RasterizerStop, ElevenVertices) {
    raster::Polygon p{};
    p.point_count = 11;
    for (int i = 0; i < 11; ++i) {
        p.points[static_cast<size_t>(i)] = {static_cast<int16_t>(i), static_cast<int16_t>(i * i % 7)};
    }
    raster::set_extent(p);
    const Rendering r = render(320, 200, ColorMode::kIndexed, 200, {polygon(1, {{1, 1}}), p, polygon(2, {{3, 3}})});
    expect_stop(r.stop, assertion("nvert <= 10", 331), "eleven");
    EXPECT_EQ(r.source.log, (std::vector<std::string>{"grant 200 320", "rewind"}));
    EXPECT_EQ(r.source.next, 2u);
    // Ten is still drawn.
    p.point_count = 10;
    raster::set_extent(p);
    const Rendering ten = render(320, 200, ColorMode::kIndexed, 200, {p});
    EXPECT_EQ(ten.stop, std::nullopt);
    EXPECT_EQ(ten.source.log.back(), "release");
}

TEST(RasterizerStop, SpanChecks) {
    struct Check {
        Writer kind;
        int line;  // the number of the one-row check; the order check's follows it
    };
    for (const Check c : {Check{Writer::kIndexed, 288}, Check{Writer::kColorPlanes, 208},
                          Check{Writer::kMonochrome, 231}}) {
        const std::string name = std::to_string(c.line);
        OneLine line(std::vector<uint8_t>(64, 0));
        expect_stop(write(c.kind, 8, 8, {1, 1, 1}, {{1, 0}, {2, 1}}, line), assertion("svec.f.y == svec.t.y", c.line),
                    name);
        expect_stop(write(c.kind, 8, 8, {1, 1, 1}, on_row(3, 2), line), assertion("svec.f.x <= svec.t.x", c.line + 1),
                    name);
        EXPECT_EQ(line.bytes, std::vector<uint8_t>(64, 0)) << name;
    }
}

}  // namespace
