// The band driver and the span sinks: calls to the caller's routines, the
// bytes written into line memory, and the fatal stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "rasta/rasta.hpp"

namespace {

// ---------------------------------------------------------------------------
// A caller of RASTA: line memory with guard bytes around every line, a
// polygon stream, and a log of what RASTA asked for.

constexpr size_t GUARD = 16;
// POLYREW clears only the bytes between the guards, so a guard that no longer holds this value
// after a run shows a write outside the line.
constexpr uint8_t GUARD_BYTE = 0xA5;

// RASTA takes plain function pointers with no context argument, so the callbacks below share their
// state through the one global C, which run() resets.
struct Caller {
    // Handed back from MEMALL unchanged, so a test may set it to zero, below zero or above ysize
    // to reach the fatal stops.
    int grant = 200;             // lines MEMALL grants
    uint8_t background = 0;      // what POLYREW puts into the lines
    int bpline = 0;              // as RASTA asked
    std::vector<std::vector<uint8_t>> lines;  // GUARD + bpline + GUARD each
    std::vector<rasta::SPOLYGON> polys;
    size_t next = 0;
    rasta::SPOLYGON current{};
    std::vector<std::string> log;
    // Indexed by image line, while the lines above are indexed from the top of the band.
    std::vector<std::vector<uint8_t>> image;  // lines as handed back
    // True from POLYREW until POLYGET reports the end. It separates the MEMLINE calls that draw
    // from those made to hand lines back.
    bool fetching = false;
    // Counted up by POLYREW, so the first band is 1, and drawn uses the same numbering.
    int bands = 0;
    int fetches = 0;
    std::vector<std::pair<int, int>> drawn;  // (band, line) of sink writes
};
Caller C;

int16_t MEMALL(int16_t ysize, int16_t bpline) {
    C.log.push_back("MEMALL " + std::to_string(ysize) + " " + std::to_string(bpline));
    C.bpline = bpline;
    const int n = C.grant > 0 ? C.grant : 0;
    // A line size of zero or less leaves just the two guards, which then lie side by side, so even
    // a single byte written to such a line is noticed.
    C.lines.assign(static_cast<size_t>(n), std::vector<uint8_t>(2 * GUARD + std::max(bpline, int16_t{0}), GUARD_BYTE));
    C.image.assign(static_cast<size_t>(ysize > 0 ? ysize : 0), {});
    return static_cast<int16_t>(C.grant);
}
uint8_t* MEMLINE(int16_t n) {
    if (C.fetching) C.drawn.emplace_back(C.bands, n);
    // The pointer is to column 0, just past the front guard. A line number outside the grant makes
    // at() throw instead of touching other memory.
    return C.lines.at(static_cast<size_t>(n)).data() + GUARD;
}
void MEMFREE() { C.log.push_back("MEMFREE"); }
void POLYREW() {
    C.log.push_back("POLYREW");
    // The same line memory serves each band, so what the last band drew has to be wiped before the
    // polygons are run through again.
    for (auto& l : C.lines) std::memset(l.data() + GUARD, C.background, static_cast<size_t>(std::max(C.bpline, 0)));
    C.next = 0;
    C.fetching = true;
    ++C.bands;
}
rasta::SPOLYGON* POLYGET() {
    ++C.fetches;
    if (C.next == C.polys.size()) {
        C.fetching = false;
        return nullptr;
    }
    // One record reused for every polygon, as a file reader would.
    C.current = C.polys[C.next++];
    // The pointer stays the same from call to call and the record behind it is overwritten by the
    // next fetch, so RASTA must be done with one polygon before it asks for another.
    return &C.current;
}
void LINERET(int16_t n, uint8_t* buf) {
    C.log.push_back("LINERET " + std::to_string(n));
    // The bytes are copied because buf is band memory, which the next POLYREW clears. Here n
    // counts from the top of the image, not of the band.
    C.image.at(static_cast<size_t>(n)).assign(buf, buf + std::max(C.bpline, 0));
}

// Sets the first colour component only; the other two stay zero from the initialisation. RASTPEXT
// comes last, when all the points and their count are in place.
rasta::SPOLYGON polygon(int16_t colour, std::initializer_list<misc::SPOINT> pts) {
    rasta::SPOLYGON p{};
    p.PCOLOUR[0] = colour;
    for (const misc::SPOINT& v : pts) p.PT[p.NPOINTS++] = v;
    rasta::RASTPEXT(&p);
    return p;
}

void run(int16_t xsize, int16_t ysize, int16_t ncolours, int grant,
         const std::vector<rasta::SPOLYGON>& polys) {
    // A fresh Caller drops the log, counters and image of the previous run. A test that compares
    // two runs must copy what it needs first, as the band test does with its image.
    C = Caller{};
    C.grant = grant;
    C.polys = polys;
    rasta::RASTA(xsize, ysize, ncolours, MEMALL, MEMLINE, MEMFREE, POLYREW, POLYGET, LINERET);
}

void expect_guards_intact() {
    for (const auto& l : C.lines) {
        for (size_t i = 0; i < GUARD; ++i) {
            // Checked from both ends inwards. The lines are still there after a run because
            // MEMFREE only logs its call. A failed ASSERT leaves this helper, not the test that
            // called it.
            ASSERT_EQ(l[i], GUARD_BYTE);
            ASSERT_EQ(l[l.size() - 1 - i], GUARD_BYTE);
        }
    }
}

// The 320 is the bytes per line, so this fits only runs 320 columns wide in 256 colours.
std::vector<std::string> calls_of_one_band(int ysize) {
    std::vector<std::string> want = {"MEMALL " + std::to_string(ysize) + " 320", "POLYREW"};
    for (int i = 0; i < ysize; ++i) want.push_back("LINERET " + std::to_string(i));
    want.push_back("MEMFREE");
    return want;
}

// ---------------------------------------------------------------------------

TEST(Band, OneBandCallsAndPixels) {
    run(320, 200, 256, 200,
        {polygon(7, {{10, 20}, {30, 20}, {30, 40}, {10, 40}}), polygon(9, {{20, 30}, {50, 30}, {35, 60}})});
    EXPECT_EQ(C.log, calls_of_one_band(200));
    // The later polygon wins where they overlap.
    EXPECT_EQ(C.image[20][10], 7);
    // Both end columns of a span belong to the polygon in this mode: 30 is painted and 31 is not.
    EXPECT_EQ(C.image[20][30], 7);
    EXPECT_EQ(C.image[20][31], 0);
    EXPECT_EQ(C.image[30][19], 7);
    EXPECT_EQ(C.image[30][20], 9);
    EXPECT_EQ(C.image[30][50], 9);
    EXPECT_EQ(C.image[60][35], 9);
    EXPECT_EQ(C.image[61][35], 0);
}

TEST(Band, BandsOf64LinesMatchOneBand) {
    const std::vector<rasta::SPOLYGON> polys = {
        polygon(1, {{0, 0}, {319, 0}, {319, 199}, {0, 199}}),
        polygon(2, {{5, 50}, {300, 60}, {150, 190}}),  // across three bands
        polygon(3, {{100, 70}, {120, 70}, {110, 80}}),  // in the second band only
        polygon(4, {{0, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 5}, {10, 5}, {10, 10}, {0, 10}}),
        polygon(5, {{200, 127}, {260, 128}, {230, 129}}),  // on a band border
        polygon(6, {{300, 150}, {-40, 199}, {500, 260}}),  // off the image
    };
    run(320, 200, 256, 200, polys);
    const auto one_band = C.image;

    run(320, 200, 256, 64, polys);
    EXPECT_EQ(C.image, one_band);
    // 200 lines in bands of 64 make three full bands and one of 8 lines.
    EXPECT_EQ(C.bands, 4);
    EXPECT_EQ(C.fetches, 4 * 7);  // every polygon and the end, once a band
    std::vector<std::string> want = {"MEMALL 200 320"};
    for (int top : {0, 64, 128, 192}) {
        want.push_back("POLYREW");
        for (int i = top; i < std::min(top + 64, 200); ++i) want.push_back("LINERET " + std::to_string(i));
    }
    want.push_back("MEMFREE");
    EXPECT_EQ(C.log, want);

    // The small triangle, lines 70 to 80, touches the second band's line memory only.
    run(320, 200, 256, 64, {polygon(3, {{100, 70}, {120, 70}, {110, 80}})});
    std::vector<std::pair<int, int>> want_drawn;
    for (int y = 80; y >= 70; --y) want_drawn.emplace_back(2, y - 64);
    EXPECT_EQ(C.drawn, want_drawn);
}

TEST(Band, NoVerticesStopsTheDrawing) {
    rasta::SPOLYGON stop{};
    for (int grant : {200, 64}) {
        run(320, 200, 256, grant, {polygon(3, {{1, 1}, {9, 1}, {5, 5}}), stop, polygon(4, {{1, 1}, {2, 2}})});
        // The zero count ends the job within the first band: no line is handed back, not even
        // those of the triangle already fetched, but the memory is still freed.
        EXPECT_EQ(C.log, (std::vector<std::string>{"MEMALL 200 320", "POLYREW", "MEMFREE"})) << grant;
        EXPECT_EQ(C.next, 2u);  // nothing is fetched after it
    }
}

TEST(Band, NegativeCountDrawsNothing) {
    auto odd = polygon(5, {{0, 0}, {50, 0}, {50, 50}});
    // Unlike a count of zero, a negative one skips just this polygon: the single point after it is
    // drawn and every line is returned.
    odd.NPOINTS = -3;
    run(320, 200, 256, 200, {odd, polygon(6, {{2, 2}})});
    EXPECT_EQ(C.log, calls_of_one_band(200));
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            ASSERT_EQ(C.image[y][x], (y == 2 && x == 2) ? 6 : 0) << y << "," << x;
        }
    }
}

// Outlines reaching far outside the image, in each mode: pixels inside the
// line are written, nothing outside it.
TEST(Band, SpansAreClippedToTheLine) {
    const std::vector<rasta::SPOLYGON> polys = {
        polygon(1, {{-32768, 3}, {32767, 3}, {32767, 5}, {-32768, 5}}),
        polygon(1, {{-32768, -32768}, {32767, 32767}, {-32768, 32767}}),
        polygon(1, {{32767, -5}, {-32768, 0}, {32767, 9}}),
        polygon(1, {{-100, 7}, {-1, 7}, {-50, 8}}),  // wholly left of column 0
        polygon(1, {{13, 7}, {400, 7}, {300, 8}}),   // wholly right of the last column
    };
    struct ModeCase {
        int16_t ncolours;
        int16_t xsize;
        int bytes;
    };
    // 13 columns take 13 bytes as indices, 39 as three planes, and 2 as bits, since 13 bits do not
    // fit one byte.
    for (const ModeCase m : {ModeCase{256, 13, 13}, ModeCase{0, 13, 39}, ModeCase{1, 13, 2}}) {
        for (const auto& p : polys) {
            run(m.xsize, 12, m.ncolours, 12, {p});
            EXPECT_EQ(C.bpline, m.bytes);
            expect_guards_intact();
        }
        // Lines 3 to 5 are full, across the whole line.
        run(m.xsize, 12, m.ncolours, 12, {polys[0]});
        for (int y = 3; y <= 5; ++y) {
            const auto& l = C.image[y];
            std::vector<uint8_t> want(static_cast<size_t>(m.bytes), 0);
            if (m.ncolours == 1) {
                want = {0xFF, 0xF8};  // 13 columns set, the padding bits left alone
            } else {
                std::fill_n(want.begin(), 13, 1);  // index, or the red plane
            }
            EXPECT_EQ(l, want) << m.ncolours << " line " << y;
        }
        // The line just above the box stays clear, so clipping has not spilled into a neighbour.
        EXPECT_EQ(C.image[2], std::vector<uint8_t>(m.bytes, 0));
    }
}

// A width whose line does not fit a 16-bit size, or no width at all, gives
// the sinks no column to write.
TEST(Band, WidthsWithoutColumnsDrawNothing) {
    const auto big = polygon(1, {{-5, 0}, {30000, 0}, {30000, 3}, {-5, 3}});
    struct Case {
        int16_t xsize, ncolours;
        int16_t bpline;
    };
    // 20000 columns in three planes need 60000 bytes, which wraps to -5536 in 16 bits. The other
    // cases give a size of zero or less directly.
    for (const Case c : {Case{20000, 0, static_cast<int16_t>(60000)}, Case{-5, 256, -5}, Case{-5, 0, -15},
                         Case{-9, 1, 0}, Case{0, 256, 0}}) {
        run(c.xsize, 4, c.ncolours, 4, {big});
        EXPECT_EQ(C.bpline, c.bpline) << c.xsize;
        // Stronger than an empty image: no line memory was even asked for while the polygons were
        // being drawn.
        EXPECT_EQ(C.drawn, (std::vector<std::pair<int, int>>{})) << c.xsize;
        expect_guards_intact();
    }
}

// ---------------------------------------------------------------------------
// The sinks, given a span directly.

std::vector<uint8_t> sink_line;
// Ignores the line number, so whatever line a sink asks for, it writes into the one buffer.
uint8_t* SINK_LINE(int16_t) { return sink_line.data(); }

void sink(rasta::SINK_FN fn, int16_t xclip, int16_t bpcolour, std::array<int16_t, 3> colour, int f, int t) {
    // Static because PCOL keeps pointing at it after this function returns, and SinkChecks calls a
    // sink again at that point.
    static std::array<int16_t, 3> pcol;
    pcol = colour;
    rasta::PCOL = pcol.data();
    rasta::MEML = SINK_LINE;
    rasta::BANDTOP = 0;
    rasta::XCLIP = xclip;
    rasta::BPCOLOUR = bpcolour;
    rasta::SVEC = {{static_cast<int16_t>(f), 0}, {static_cast<int16_t>(t), 0}};
    fn();
}

struct SinkCase {
    std::string name;
    rasta::SINK_FN fn;
    int16_t xclip, bpcolour;
    std::array<int16_t, 3> colour;
    int f, t;
    // Whole lines are compared, so a stray byte fails a case as surely as a missing one.
    std::vector<uint8_t> before, after;
};

TEST(Sink, BytesWritten) {
    const std::vector<uint8_t> z12(12, 0);
    const auto with = [](std::vector<uint8_t> v, std::initializer_list<std::pair<int, uint8_t>> set) {
        for (auto [i, b] : set) v[static_cast<size_t>(i)] = b;
        return v;
    };
    // The 256 and continuous sinks paint both end columns, and bpcolour is the distance between
    // planes: column 1 with 4 goes to bytes 1, 5 and 9. The mono sink leaves out the right end and
    // counts columns from the top bit: 3 to 5 sets columns 3 and 4, 0x10 + 0x08 = 0x18. Any colour
    // but zero sets bits, and zero clears them.
    const std::vector<SinkCase> cases = {
        {"256: low byte of the index", rasta::VP256, 12, 0, {0x1234, 0, 0}, 5, 9, z12,
         with(z12, {{5, 0x34}, {6, 0x34}, {7, 0x34}, {8, 0x34}, {9, 0x34}})},
        {"256: one pixel", rasta::VP256, 12, 0, {3, 0, 0}, 0, 0, z12, with(z12, {{0, 3}})},
        {"256: clipped both ends", rasta::VP256, 4, 0, {2, 0, 0}, -9, 99, z12,
         with(z12, {{0, 2}, {1, 2}, {2, 2}, {3, 2}})},
        {"256: left of the line", rasta::VP256, 4, 0, {2, 0, 0}, -9, -1, z12, z12},
        {"256: right of the line", rasta::VP256, 4, 0, {2, 0, 0}, 4, 9, z12, z12},
        {"continuous: three planes", rasta::VPCONT, 4, 4, {10, 20, 30}, 1, 2, z12,
         with(z12, {{1, 10}, {2, 10}, {5, 20}, {6, 20}, {9, 30}, {10, 30}})},
        {"continuous: low bytes, clipped", rasta::VPCONT, 4, 4, {0x10A, 0x214, -1}, 3, 40, z12,
         with(z12, {{3, 0x0A}, {7, 0x14}, {11, 0xFF}})},
        {"mono on: columns 3 and 4", rasta::VPMONO, 96, 0, {1, 0, 0}, 3, 5, z12, with(z12, {{0, 0x18}})},
        {"mono on: 0 to 8 fills byte 0 only", rasta::VPMONO, 96, 0, {1, 0, 0}, 0, 8, z12, with(z12, {{0, 0xFF}})},
        {"mono on: equal ends write nothing", rasta::VPMONO, 96, 0, {1, 0, 0}, 5, 5, z12, z12},
        {"mono on: equal ends at a byte start", rasta::VPMONO, 96, 0, {1, 0, 0}, 8, 8, z12, z12},
        {"mono on: within a byte from its start", rasta::VPMONO, 96, 0, {-7, 0, 0}, 8, 13, z12, with(z12, {{1, 0xF8}})},
        {"mono on: across full bytes", rasta::VPMONO, 96, 0, {1, 0, 0}, 6, 27, z12,
         with(z12, {{0, 0x03}, {1, 0xFF}, {2, 0xFF}, {3, 0xE0}})},
        {"mono off: 4 to 20 on set bytes", rasta::VPMONO, 96, 0, {0, 0, 0}, 4, 20,
         std::vector<uint8_t>(12, 0xFF), with(std::vector<uint8_t>(12, 0xFF), {{0, 0xF0}, {1, 0x00}, {2, 0x0F}})},
        {"mono: clipped to 13 columns", rasta::VPMONO, 13, 0, {1, 0, 0}, -20, 90, z12,
         with(z12, {{0, 0xFF}, {1, 0xF8}})},
        {"mono: clipped on the left", rasta::VPMONO, 13, 0, {1, 0, 0}, -3, 2, z12, with(z12, {{0, 0xC0}})},
    };
    for (const SinkCase& c : cases) {
        sink_line = c.before;
        sink(c.fn, c.xclip, c.bpcolour, c.colour, c.f, c.t);
        EXPECT_EQ(sink_line, c.after) << c.name;
    }
}

TEST(Sink, ModesSetTheLineLayout) {
    struct Mode {
        int16_t ncolours, xsize;
        int bpline;
    };
    for (const Mode m : {Mode{256, 320, 320}, Mode{0, 320, 960}, Mode{1, 320, 40}, Mode{1, 13, 2}, Mode{0, 4, 12}}) {
        run(m.xsize, 2, m.ncolours, 2, {});
        EXPECT_EQ(C.bpline, m.bpline) << m.ncolours << " " << m.xsize;
    }
    // Continuous colour through the whole chain: the planes follow each other.
    auto p = polygon(10, {{1, 0}, {2, 0}, {2, 1}, {1, 1}});
    p.PCOLOUR[1] = 20;
    p.PCOLOUR[2] = 30;
    run(4, 2, 0, 2, {p});
    EXPECT_EQ(C.image[0], (std::vector<uint8_t>{0, 10, 10, 0, 0, 20, 20, 0, 0, 30, 30, 0}));
    // Monochrome: the right end column of a span is not set.
    run(16, 2, 1, 2, {polygon(1, {{2, 0}, {9, 0}, {9, 1}, {2, 1}})});
    // Columns 2 to 8 are set: 2 to 7 give 0x3F in the first byte and 8 gives 0x80 in the second.
    // Column 9 is the end left out.
    EXPECT_EQ(C.image[1], (std::vector<uint8_t>{0x3F, 0x80}));
}

// ---------------------------------------------------------------------------
// Fatal stops: the exact text on standard error and status 3.

testing::Matcher<const std::string&> exactly(const std::string& text) {
    // A plain string given to EXPECT_EXIT would be taken as a regular expression to find somewhere
    // in the output. This matcher demands the whole text, character for character.
    return testing::Matcher<const std::string&>(text);
}
const std::string ABNORMAL = "Abnormal program termination\r\n";
std::string assertion(const char* cond, int line) {
    // The line number is part of the text compared, so the numbers passed in must agree with what
    // rasta.cpp prints.
    return std::string("Assertion failed: ") + cond + ", file rasta.cpp, line " + std::to_string(line) + "\n" + ABNORMAL;
}

TEST(RastaDeath, BadArguments) {
    // In this style the child starts the test program anew and runs this test up to the death
    // statement, instead of continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run(320, 200, 2, 200, {}), testing::ExitedWithCode(3),
                exactly("\nRASTA - Invalid ncolours argument: 2\n" + ABNORMAL));
    EXPECT_EXIT(run(320, 200, 0, 0, {}), testing::ExitedWithCode(3),
                exactly("\nRASTA - MEMALL returned no lines.\n" + ABNORMAL));
    EXPECT_EXIT(run(320, 200, 256, 201, {}), testing::ExitedWithCode(3),
                exactly("\nRASTA - MEMALL returned too many (201) lines.\n" + ABNORMAL));
    EXPECT_EXIT(run(320, 200, 256, -1, {}), testing::ExitedWithCode(3), exactly(assertion("passes > 0", 155)));
    // -400 lines are not more than -300, so this is not the "too many" stop; the check on the
    // passes has to catch it.
    EXPECT_EXIT(run(320, -300, 256, -400, {}), testing::ExitedWithCode(3), exactly(assertion("passes > 0", 155)));
}

TEST(RastaDeath, ElevenVertices) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    rasta::SPOLYGON p{};
    p.NPOINTS = 11;
    for (int i = 0; i < 11; ++i) p.PT[i] = {static_cast<int16_t>(i), static_cast<int16_t>(i * i % 7)};
    // Called outside the death statement, so RASTPEXT itself must accept eleven points; the stop
    // is expected from RASTA.
    rasta::RASTPEXT(&p);
    EXPECT_EXIT(run(320, 200, 256, 200, {p}), testing::ExitedWithCode(3), exactly(assertion("nvert <= 10", 331)));
    // Ten is still drawn.
    p.NPOINTS = 10;
    // The eleventh point stays in PT but no longer counts, so RASTPEXT is run again for the
    // shorter outline.
    rasta::RASTPEXT(&p);
    run(320, 200, 256, 200, {p});
    // MEMFREE as the last call shows that the run reached its normal end.
    EXPECT_EQ(C.log.back(), "MEMFREE");
}

TEST(RastaDeath, SinkChecks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Check {
        rasta::SINK_FN fn;
        int lines;  // line number of the one-line check; the order check follows it
    };
    sink_line.assign(64, 0);
    for (const Check c : {Check{rasta::VP256, 288}, Check{rasta::VPCONT, 208}, Check{rasta::VPMONO, 231}}) {
        EXPECT_EXIT(
            {
                sink(c.fn, 8, 8, {1, 1, 1}, 1, 2);
                rasta::SVEC.T.Y = 1;
                c.fn();
            },
            testing::ExitedWithCode(3), exactly(assertion("svec.f.y == svec.t.y", c.lines)));
        // Ends on the same line but in the wrong order pass the first check and stop at the
        // second, one line further on: 289 for VP256.
        EXPECT_EXIT(sink(c.fn, 8, 8, {1, 1, 1}, 3, 2), testing::ExitedWithCode(3),
                    exactly(assertion("svec.f.x <= svec.t.x", c.lines + 1)));
    }
}

}  // namespace
