// Replay frames pinned down byte for byte: reels of rendering replay files of
// every kind of outline, damaged files and odd colour maps, read and drawn as
// the conversion does (colours gathered, packed past 256, each file drawn over
// the screen the one before left). A hash of the screen after each file, the
// texts printed, the read error and the abnormal end must stay what they were
// when recorded; any change in a pixel, a byte printed or a flag shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/frame.hpp"
#include "driver/messages.hpp"
#include "raster/rasterizer.hpp"
#include "replay/reader.hpp"
#include "replay_fixture.hpp"
#include "support/rndwriter.hpp"

using namespace replayfix;
using replay::Pass;
using support::RndVertex;
using support::RndWriter;

namespace {

using Outline = std::vector<RndVertex>;

// Saturates instead of wrapping, so a far vertex stays on its own side of the frame: 33087 becomes
// 32767, where a plain cast would give -32449.
int16_t clamp16(long v) { return static_cast<int16_t>(std::clamp(v, -32768L, 32767L)); }

// FNV-1a, 64 bits.
class Hash {
public:
    // Each byte is mixed into the running value in turn, so the result depends on the order of
    // calls but not on where one call ends and the next begins.
    void bytes(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i) value_ = (value_ ^ p[i]) * 0x100000001B3ull;
    }
    // The length goes in first to mark where a string ends. Without it, output "ab" with errors
    // "c" would hash the same as "a" with "bc".
    void text(const std::string& s) {
        const uint64_t n = s.size();
        bytes(&n, sizeof n);
        bytes(s.data(), s.size());
    }
    void flag(bool b) { bytes(&b, 1); }
    uint64_t value() const { return value_; }

private:
    uint64_t value_ = 0xCBF29CE484222325ull;
};

// Outlines of every kind from one seeded generator: stars, boxes crossing
// themselves, vertices on a few shared lines, slivers, edges from far away
// and vertices anywhere in the 16-bit range.
class Outlines {
public:
    explicit Outlines(uint32_t seed) : rng_(seed) {}
    // Each draw advances the one generator, so an added, dropped or reordered call changes what is
    // drawn after it in the file, and with that the recorded hash.
    int any(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // Gives 1 to MOST vertices, which may repeat. The default of 10 is the largest count the
    // rasterizer's check (nvert <= 10) accepts.
    Outline scatter(int xlo, int xhi, int ylo, int yhi, int most = 10) {
        Outline o;
        for (int i = any(1, most); i > 0; --i) o.push_back({clamp16(any(xlo, xhi)), clamp16(any(ylo, yhi))});
        return o;
    }
    // Vertices go round the centre at equal angles, the even ones at the full radius and the odd
    // ones pulled inwards. With an odd count the last and first are both at full radius, so one
    // side has no notch. The centre may lie up to 20 pixels off the frame, which leaves some stars
    // clipped.
    Outline star() {
        const int cx = any(-20, 340), cy = any(-20, 220), r = any(1, 70), n = any(3, 10);
        const double turn = any(0, 359) * std::numbers::pi / 180;
        Outline o;
        for (int i = 0; i < n; ++i) {
            const double a = turn + 2 * std::numbers::pi * i / n;
            // The factor is drawn for odd vertices only. With r 50 and a draw of 40 the radius is
            // 20.0.
            const double radius = i % 2 == 0 ? r : r * any(20, 100) / 100.0;
            o.push_back({clamp16(std::lround(cx + radius * std::cos(a))), clamp16(std::lround(cy + radius * std::sin(a)))});
        }
        return o;
    }
    // Only the rows are shared: each vertex takes one of three y values, which makes horizontal
    // edges and several vertices on one row frequent. The three may even be equal.
    Outline on_few_lines() {
        const int lines[3] = {any(0, 200), any(0, 200), any(0, 200)};
        Outline o;
        for (int i = any(2, 10); i > 0; --i) o.push_back({clamp16(any(-20, 340)), clamp16(lines[any(0, 2)])});
        return o;
    }
    // Two vertices lie within 2 columns and 1 to 3 rows of each other and the third may be far
    // off, which mostly gives long triangles only a pixel or so wide.
    Outline sliver() {
        const int x1 = any(-50, 370), y1 = any(-50, 250);
        return {{clamp16(any(-50, 370)), clamp16(any(-50, 250))},
                {clamp16(x1), clamp16(y1)},
                {clamp16(x1 + any(-2, 2)), clamp16(y1 + any(1, 3))}};
    }
    Outline far_reaching() {
        // One outline in four reaches to the ends of the 16-bit range. There 319 + 32768 = 33087
        // is clamped to 32767.
        const int reach = any(0, 3) == 0 ? 32768 : any(400, 20000);
        Outline o;
        for (int i = 0; i < 4; ++i) {
            // Odd vertices get a reach of 0 and so fall inside the 320 by 200 frame, which means
            // every edge has one end in the frame.
            const int r = i % 2 == 0 ? reach : 0;
            o.push_back({clamp16(any(-r, 319 + r)), clamp16(any(-r, 199 + r))});
        }
        return o;
    }
    Outline any_outline(bool large) {
        if (large) {
            switch (any(0, 2)) {
                case 0: return far_reaching();
                case 1: return scatter(-32768, 32767, -32768, 32767);
                default: return sliver();
            }
        }
        // Three of the seven values lead to a star, so about 3 outlines in 7 are stars and each
        // other kind gets 1 in 7.
        switch (any(0, 6)) {
            case 0: case 1: case 2: return star();
            case 3: {
                // The box may be 0 wide or 0 high, which puts all its vertices on one column, one
                // row or one point.
                const int x = any(-10, 310), y = any(-10, 190);
                return scatter(x, x + any(0, 40), y, y + any(0, 40));
            }
            case 4: return on_few_lines();
            case 5: return sliver();
            default: {
                const int x = any(-40, 300), y = any(-40, 180);
                return scatter(x, x + 60, y, y + 60);
            }
        }
    }

private:
    std::mt19937 rng_;
};

// A file of POLYGONS random outlines over a map of COLORS random colours.
RndWriter random_file(uint32_t seed, int polygons, int colors, bool long_header = false) {
    // The map and the outlines draw from this one generator, so another number of colours also
    // changes every polygon. The file depends on nothing but its arguments, not on its place in a
    // reel.
    Outlines o(seed);
    Colors map;
    for (int c = 0; c < colors; ++c)
        map.push_back({uint8_t(o.any(0, 63)), uint8_t(o.any(0, 63)), uint8_t(o.any(0, 63))});
    RndWriter w;
    if (long_header)
        w.long_header("RANDOM " + std::to_string(seed));
    else
        w.short_header();
    w.color_map(map);
    // The first eighth of the polygons, rounded down, are the large ones: 37 of 300, but none of
    // 5. Colours stay below COLORS, so each has a map entry; COLORS must be at least 1.
    for (int p = 0; p < polygons; ++p) w.poly(int16_t(o.any(0, colors - 1)), o.any_outline(p < polygons / 8));
    return w;
}

RndWriter degenerate_file() {
    RndWriter w;
    w.short_header().color_map(ramp(12, 5));
    const std::vector<Outline> outlines = {
        {{5, 100}},                                                      // one pixel
        {{5, 300}},                                                      // one pixel off the frame
        {{10, 10}, {60, 10}},                                            // two vertices on one line
        {{20, 20}, {20, 90}},                                            // a vertical segment
        {{30, 20}, {90, 95}},                                            // a diagonal segment
        {{40, 40}, {40, 40}, {40, 40}},                                  // three equal points
        {{10, 50}, {50, 90}, {90, 130}},                                 // collinear
        {{0, 200}, {10, 200}, {10, 195}, {20, 195}, {20, 190}, {0, 190}},  // a step
        {{110, 200}, {120, 200}, {120, 190}, {100, 190}, {100, 195}, {110, 195}},  // its mirror
        {{150, 10}, {200, 10}, {175, 60}},                               // a triangle with a flat base
        {{150, 120}, {200, 170}, {100, 170}},                            // flat top
        {{210, 10}, {260, 60}, {210, 60}, {260, 10}},                    // a bow tie
        {{10, 9}, {13, 0}, {14, 9}},                                     // the third-of-a-column edge
        {{250, 100}, {300, 100}, {300, 100}, {280, 150}, {280, 150}},    // repeated vertices
        {{0, 0}, {319, 0}, {319, 0}, {0, 0}},                            // flat along the bottom row
        {{100, 100}, {140, 100}, {140, 120}, {120, 120}, {120, 140}, {100, 140}, {100, 120}, {80, 120},
         {80, 100}, {100, 100}},                                          // ten vertices, horizontal edges
        {{300, 50}, {310, 60}, {300, 70}, {310, 80}, {300, 90}, {290, 80}, {300, 70}, {290, 60}},  // crossing itself at a vertex
    };
    int16_t color = 1;
    // Colours run 1 to 11, then 0, then 1 again, so neighbours in the list never share one. The
    // twelfth outline, the bow tie, gets colour 0.
    for (const Outline& o : outlines) w.poly(int16_t(color++ % 12), o);
    return w;
}

RndWriter huge_file() {
    RndWriter w;
    w.short_header().color_map(ramp(8, 9));
    // Corners at both ends of the range are 65535 apart. That difference does not fit 16 bits
    // signed, nor does the product of two such differences fit 32 bits signed.
    w.poly(1, {{-32768, -32768}, {32767, -32768}, {32767, 32767}, {-32768, 32767}});  // covers everything
    w.poly(2, {{-32768, 100}, {32767, 101}, {160, 150}});
    w.poly(3, {{160, -32768}, {161, 32767}, {0, 100}});
    w.poly(4, {{32767, 32767}, {-32768, -32768}, {32767, -32768}});
    w.poly(5, {{-30000, 5}, {30000, 190}, {31000, 195}, {-29000, 10}});
    w.poly(6, {{400, 50}, {900, 60}, {500, 150}});     // right of the frame
    w.poly(7, {{-400, 50}, {-900, 60}, {-500, 150}});  // left of it
    w.poly(1, {{100, 32767}, {200, 32767}, {150, 30000}});
    w.poly(2, {{100, -32768}, {200, -32768}, {150, -30000}});
    return w;
}

// The polygon with a vertex count of 0 comes before a last one that would cover the whole frame,
// so reading on past it would show at once. With RIGHT_AWAY nothing at all is drawn before it.
RndWriter early_end_file(bool right_away) {
    RndWriter w;
    w.short_header().color_map(ramp(4, 2));
    if (!right_away) w.poly(1, {{0, 200}, {319, 200}, {319, 150}, {0, 150}});
    w.poly_raw(0, 2, 0, 0, {});
    w.poly(3, {{0, 0}, {319, 0}, {319, 200}, {0, 200}});
    return w;
}

RndWriter map_with_holes() {
    RndWriter w;
    w.short_header().cmap_begin();
    // Entries 3 and 4 are left out, one index is negative, and index 1 follows only after 150,
    // with components outside 0 to 63.
    w.cmap(0, 10, 20, 30).cmap(2, 40, 50, 60).cmap(-1, 1, 2, 3).cmap(5, 63, 0, 63).cmap(150, 7, 7, 7);
    w.cmap(1, 0x1FF, -1, 0x140).cmap_end();
    // The colours include given, skipped, negative and far too large ones. The low byte of each
    // sets its column, so 5000 starts at 136 and -1 at 255, and all stay inside the frame. Colours
    // 0 and -32768 share column 0 and the same outline.
    for (int16_t c : {0, 1, 2, 3, 4, 5, 6, -1, 150, 5000, -32768})
        w.poly(c, {{int16_t(c & 255), 10}, {int16_t((c & 255) + 40), 60}, {int16_t(c & 255), 90}});
    return w;
}

// A reel: the files, whether the reader dumps.
struct Reel {
    // Only labels a failure; it is not hashed.
    const char* name;
    std::vector<RndWriter> files;
    bool dump;
    uint64_t want;
};

class ReplayGolden : public ReplayState {
protected:
    // Runs FILE's reading in PASS with READER, returning what it printed.
    Texts read_pass(DriverReader& r, const RndWriter& file, Pass pass, Hash& h) {
        auto stop = play_with(r, file, pass);
        // A file whose opening, header or map failed is not drawn, so the screen keeps what it
        // held.
        if (!stop && pass == Pass::kRender) {
            if (const auto error = draw_with(r.reader).error) stop = messages::raster_check_failed(*error);
        }
        // Taken after the drawing, so that texts from the polygon records are included, and
        // emptied for the next file.
        const Texts t = take_texts(r);
        h.flag(stop.has_value());
        if (stop) h.text(stop->text);
        return t;
    }

    // One reader serves the whole reel in both passes, so anything a damaged file leaves behind in
    // it would show in the files after it.
    uint64_t run(const Reel& reel) {
        Hash h;
        DriverReader d(colors, reel.dump);
        replay::Reader& r = d.reader;
        for (const RndWriter& f : reel.files) {
            const Texts t = read_pass(d, f, Pass::kGather, h);
            h.text(t.out);
            h.text(t.err);
            h.flag(r.read_error());
        }
        // Packing has to wait until every file is gathered and must come before the first
        // rendering pass looks colours up. A table of exactly 256 is left as it is.
        if (colors.count() > 256) colors.pack_to_256();
        h.bytes(colors.palette().data(), colors.palette().size());
        // An uneven pattern, so that a reel whose first file draws no whole frame still hashes a
        // known screen. Pixel 321 gets 2247 + 1 = 2248, which is 200 as a byte.
        for (size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<uint8_t>(i * 7 + i / 320);
        for (const RndWriter& f : reel.files) {
            const Texts t = read_pass(d, f, Pass::kRender, h);
            h.text(t.out);
            h.text(t.err);
            h.flag(r.read_error());
            h.flag(r.failure().has_value());
            if (r.failure()) h.text(messages::replay_failed(*r.failure()).text);
            // Hashed even when the file failed; the screen must then still hold the last whole
            // frame.
            h.bytes(screen.data(), screen.size());
        }
        return h.value();
    }
};

std::vector<Reel> reels() {
    std::vector<Reel> out;
    out.push_back({"random 300", {random_file(1, 300, 200)}, false, 0x8e753938a3bcb30dull});
    out.push_back({"random, three files", {random_file(2, 300, 50), random_file(3, 120, 80), random_file(4, 500, 30)},
                   false, 0xa7c837e2318448a4ull});
    out.push_back({"random dumped", {random_file(5, 40, 20, true)}, true, 0xe05eb7d530e4c1d7ull});
    out.push_back({"degenerate", {degenerate_file()}, false, 0xf590579821808e18ull});
    out.push_back({"degenerate dumped", {degenerate_file()}, true, 0x455d8bde3ccf8727ull});
    out.push_back({"huge coordinates", {huge_file()}, false, 0xea2a4bbf73c778beull});
    // The random file goes first to leave a frame that the two files ending early must not
    // replace.
    out.push_back({"early end", {random_file(6, 100, 40), early_end_file(false), early_end_file(true)}, false, 0xe33806447ce947beull});
    out.push_back({"map with holes", {map_with_holes()}, true, 0xd82b94a3cfd5e430ull});
    // More than 256 colours in all: packed, and lookups find the closest.
    out.push_back({"packed", {random_file(7, 200, 200), random_file(8, 200, 200), random_file(9, 200, 150)}, false, 0x1e879aa2c88858daull});

    // Damaged files among good ones.
    RndWriter cut_in_vertex = random_file(10, 50, 30);
    cut_in_vertex.cut(cut_in_vertex.size() - 3);
    RndWriter cut_in_map = random_file(11, 50, 30);
    cut_in_map.cut(46 + 1 + 9 * 12 + 4);
    RndWriter cut_in_header = random_file(12, 5, 5, true);
    cut_in_header.cut(100);
    RndWriter bad_count = random_file(13, 30, 30);
    // Eleven vertices, one over the limit, and all of them really present, so it is the
    // rasterizer's check that breaks and not the reading. The frame is then dropped, including the
    // polygons before it.
    bad_count.poly_raw(0, 1, 0, 11, Outline(11, RndVertex{5, 5})).poly(2, {{0, 0}, {300, 100}, {0, 200}});
    RndWriter negative_count = random_file(14, 30, 30);
    negative_count.poly_raw(0, 1, 0, -3, {}).poly(2, {{0, 0}, {300, 100}, {0, 200}});
    RndWriter unknown_codes;
    unknown_codes.short_header().clear().byte(support::kRecordPolygon).word(3).byte(77).color_map(ramp(3, 1));
    unknown_codes.poly(1, {{0, 0}, {100, 100}, {200, 0}});
    RndWriter no_map_end;
    // The map is never closed, and play_with gathers only complete maps.
    no_map_end.short_header().cmap_begin().cmap(0, 1, 2, 3);
    out.push_back({"damaged",
                   {cut_in_vertex, cut_in_map, random_file(15, 20, 10), cut_in_header, bad_count, negative_count,
                    unknown_codes, no_map_end},
                   false, 0xf63d836c0982693bull});
    // The same damaged files in another order and with every record dumped, which hashes their
    // texts too.
    out.push_back({"damaged dumped", {cut_in_vertex, cut_in_header, unknown_codes, no_map_end, bad_count}, true, 0xd130510afc27345bull});

    RndWriter foreign_record = random_file(16, 60, 30);
    // The foreign record stands after 60 good polygons, and the file comes second, so a partly
    // drawn frame would show over the first file's.
    foreign_record.byte(support::kRecordClear).poly(1, {{0, 0}, {300, 100}, {0, 200}});
    out.push_back({"record among polygons", {random_file(17, 30, 30), foreign_record}, true, 0x3bf6f0e5a2ac5eb0ull});
    RndWriter continuous;
    support::RndParams p;
    p.colors = 0;
    continuous.short_header(p);
    out.push_back({"continuous colour", {continuous}, true, 0x4249078153de42acull});
    return out;
}

TEST_F(ReplayGolden, FramesTextsAndFlagsAreAsRecorded) {
    for (const Reel& reel : reels()) {
        // All reels run in one test on one fixture, so the colours of the reel before must go;
        // run() itself resets the screen.
        colors = reelsmith::ColorTable();
        const uint64_t got = run(reel);
        // An expectation that does not stop the test, so one run reports every reel that differs.
        EXPECT_EQ(got, reel.want) << reel.name;
    }
}

}  // namespace
