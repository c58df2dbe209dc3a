// Slide files: headers of every level and byte order, scaling, the records
// and the reader's failures.
#include <climits>
#include <cmath>
#include <limits>

#include "core/frame.hpp"
#include "slide/format.hpp"
#include "slide_fixture.hpp"

namespace {

using namespace support;
using slidetest::join;
using slidetest::Picture;
using slidetest::SlideTest;
using slidetest::straight;
using slidetest::unscaled;

// Slides are built record by record, written to a temporary directory and drawn by the fixture's
// reader, after which picture(), message() and the reader's state are compared. Some tests go
// round the drawing and call the header parser, the choice of scale factors or the scaling of a
// point directly, to check exact numbers. The order follows a slide's own path: header and scaling
// first, then the records, then the failures. The reader carries its color from one run to the
// next, so tests that draw several slides rely on the order of their runs.
class Reader : public SlideTest {};

// The ratio is given as the integer a level 2 header stores, in ten-millionths: 16000000 means
// 1.6. Byte order is a parameter here and not in level1(), which leaves it at its default.
SlideLayout level2(int16_t x_dots, int16_t y_dots, int32_t ratio_e7, ByteOrder order = ByteOrder::kLsbFirst) {
    SlideLayout s;
    s.level = 2;
    s.x_dots = x_dots;
    s.y_dots = y_dots;
    s.ratio_e7 = ratio_e7;
    s.order = order;
    return s;
}

// The ratio is stored as a double, so NaN, infinity and subnormal values can be tested, which the
// integer of level 2 cannot express.
SlideLayout level1(int16_t x_dots, int16_t y_dots, double ratio) {
    SlideLayout s;
    s.level = 1;
    s.x_dots = x_dots;
    s.y_dots = y_dots;
    s.ratio = ratio;
    return s;
}

// The header of a slide file as the reader parses it.
slide::SlideHeader header_of(std::vector<uint8_t> bytes) {
    // The span has a fixed extent and must get exactly this many bytes. A longer file is cut and a
    // shorter one filled up with zeros; the vector is a copy, so the caller's bytes stay as they
    // are.
    bytes.resize(slide::kHeaderReadBytes);
    return slide::parse_header(std::span<const uint8_t, slide::kHeaderReadBytes>(bytes.data(), bytes.size()));
}

// Empty when the size or ratio in the header gives no usable factors, which is the case in which
// drawing the slide fails.
std::optional<slide::Scaling> scaling_of(const SlideLayout& layout) { return slide::choose_scaling(header_of(build_slide(layout))); }

// ---- Scaling -------------------------------------------------------------

TEST_F(Reader, ScaleFactorsAndWhereSlidePointsLand) {
    struct Probe {
        int16_t x, y;       // slide dots
        slidetest::Pixel at;  // frame pixel
    };
    struct Case {
        const char* what;
        SlideLayout layout;
        int32_t x_factor, y_factor;  // 0: drawn dot for pixel
        std::vector<Probe> probes;
    };
    // With the high byte first the header reads 640 by 400 all the same, so the factors and pixels
    // must equal those of the case before it.
    SlideLayout wide_swapped = level2(640, 400, 16000000, ByteOrder::kMsbFirst);
    wide_swapped.test_word = 0x1234;  // written high byte first: reads 0x3412
    SlideLayout level255 = level2(640, 400, 16000000);
    level255.level = 255;
    // Factors are in units of 1/65536. For 640 by 400 at ratio 1.6 the width gives 320 * 65536 /
    // 640 = 32768; the height starts at 32768 too and shrinks by 1.213446619 / 1.6 to 24851. At
    // 200 by 200 with ratio 1 the width shrinks instead, from 104857 to 86412. At 1.2134466, a
    // hair below the frame's ratio, the width factor is 65535 and X 319 lands on 318.
    const Case cases[] = {
        {"level 2, 320x200, ratio 1.2134466", level2(320, 200, 12134466), 65535, 65536,
         {{319, 0, {318, 0}}, {1, 5, {0, 5}}, {0, 0, {0, 0}}, {160, 199, {159, 199}},
          // -1281 scales to -1280.98, rounded down to -1281: 1281 pixels before the
          // start of the bottom row is the last pixel of the row at Y 5.
          {-1281, 0, {319, 5}}}},
        {"level 2, 640x400, ratio 1.6", level2(640, 400, 16000000), 32768, 24851,
         {{320, 200, {160, 75}}, {639, 399, {319, 151}}, {0, 0, {0, 0}}}},
        {"level 2 with reversed words", wide_swapped, 32768, 24851, {{320, 200, {160, 75}}, {639, 399, {319, 151}}}},
        {"level 255", level255, 32768, 24851, {{320, 200, {160, 75}}}},
        {"level 1, 640x400, ratio 1.6", level1(640, 400, 1.6), 32768, 24851, {{320, 200, {160, 75}}}},
        {"level 1, 200x200, ratio 1: X shrinks", level1(200, 200, 1.0), 86412, 65536, {{100, 100, {131, 100}}}},
        {"level 1, exactly 320x200 at 1.213446619", level1(320, 200, 1.213446619), 0, 0,
         {{319, 199, {319, 199}}, {1, 1, {1, 1}}, {0, 0, {0, 0}}}},
        {"level 0, exactly 320x200 at 1.213446619", [] {
             SlideLayout s = level1(320, 200, 1.213446619);
             s.level = 0;
             return s;
         }(), 0, 0, {{319, 199, {319, 199}}}},
        {"level 1, 320x200 at 1.2134466 is scaled", level1(320, 200, 1.2134466), 65535, 65536, {{319, 0, {318, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_screen();
        // The cases are constant, so the probes are added to a copy. Factors and drawing are then
        // both taken from this same layout.
        SlideLayout layout = c.layout;
        Picture want;
        for (const Probe& p : c.probes) {
            // A vector with equal ends sets a single pixel, which shows where that one slide point
            // lands.
            layout.records.push_back(full_vector(p.x, p.y, p.x, p.y));
            want[p.at] = 1;
        }
        write_slide("scale.sld", layout);
        ASSERT_TRUE(run("SCALE.SLD")) << message();
        const std::optional<slide::Scaling> scaling = scaling_of(layout);
        ASSERT_TRUE(scaling);
        EXPECT_EQ(scaling->rescale, c.x_factor != 0);
        // Without rescaling the factors are not used, so their values are not compared.
        if (c.x_factor != 0) {
            EXPECT_EQ(scaling->x_factor, c.x_factor);
            EXPECT_EQ(scaling->y_factor, c.y_factor);
        }
        EXPECT_EQ(picture(), want);
    }
}

TEST_F(Reader, WideSlideFillsTheWidthAndTheLowest152Rows) {
    SlideLayout s = level2(640, 400, 16000000);
    s.records = {full_vector(0, 0, 639, 0), full_vector(0, 399, 639, 399), full_vector(0, 0, 0, 399)};
    write_slide("wide.sld", s);
    ASSERT_TRUE(run("WIDE.SLD")) << message();
    int top = 200, right = -1;
    for (const auto& [px, c] : picture()) {
        // The picture counts Y from the bottom while the buffer's rows count from the top, hence
        // 199 minus Y. Slide Y 399 scales to 151, which is row 48.
        top = std::min(top, 199 - px.second);
        right = std::max(right, px.first);
    }
    EXPECT_EQ(top, 199 - 151);  // rows 48..199 of the buffer: 152 rows
    EXPECT_EQ(right, 319);
}

TEST_F(Reader, ByteOrderOfTheTestWordSwapsWordsButNotRatioOrSignedBytes) {
    const std::vector<SlideRecord> records = {color(3),           full_vector(100, 50, 140, 50), offset_vector(-4, 2, 10, -3),
                                              common_vector(-7, 5), raw_word(0xFC05),              fill_start(2),
                                              fill_vertex(1, 1),    fill_vertex(5, 1),             fill_vertex(5, 9),
                                              fill_end(),           color(4),                      full_vector(300, 190, 10, 20)};
    SlideLayout lsb = level2(640, 400, 16000000, ByteOrder::kLsbFirst);
    SlideLayout msb = level2(640, 400, 16000000, ByteOrder::kMsbFirst);
    // Two different bytes, so a swap that is missing or done twice would show as 0x0201.
    lsb.hwfill = msb.hwfill = 0x0102;
    lsb.records = msb.records = records;
    write_slide("lsb.sld", lsb);
    write_slide("msb.sld", msb);

    ASSERT_TRUE(run("LSB.SLD")) << message();
    EXPECT_FALSE(header_of(build_slide(lsb)).high_byte_first);
    const Picture want = picture();
    // Makes sure that the comparison below means something: two empty pictures would be equal as
    // well.
    EXPECT_GT(want.size(), 50u);

    clear_screen();
    ASSERT_TRUE(run("MSB.SLD")) << message();
    const slide::SlideHeader header = header_of(build_slide(msb));
    EXPECT_TRUE(header.high_byte_first);
    EXPECT_EQ(header.x_dots, 640);
    EXPECT_EQ(header.y_dots, 400);
    EXPECT_EQ(header.hardware_fill, 0x0102);
    EXPECT_DOUBLE_EQ(header.aspect_ratio, 1.6);
    EXPECT_EQ(picture(), want);
}

TEST_F(Reader, HeaderFieldsAreReadFromTheirOffsets) {
    SlideLayout s = level1(1234, -567, 0.75);
    s.hwfill = -2;
    std::vector<uint8_t> bytes = build_slide(s);
    // Byte 33 is the last of the 34-byte header of level 1. Level 2 has no such filler and ends
    // after 31 bytes, as the two sizes below show.
    bytes[33] = 0x5E;  // the filler
    const slide::SlideHeader header = header_of(bytes);
    EXPECT_EQ(header.type, 'V');
    EXPECT_EQ(header.level, 1);
    EXPECT_EQ(header.x_dots, 1234);
    EXPECT_EQ(header.y_dots, -567);
    EXPECT_EQ(header.aspect_ratio, 0.75);
    EXPECT_EQ(header.hardware_fill, -2);
    EXPECT_EQ(header.filler, 0x5E);
    EXPECT_EQ(header.size(), 34);
    EXPECT_EQ(std::string(header.identification.begin(), header.identification.begin() + 13), "Tessarn Slide");

    // Negative and unequal bytes after the swap show that words are joined in the right order and
    // keep their sign: -3 must not become 65533.
    SlideLayout l2 = level2(-3, 0x1234, -16000000, ByteOrder::kMsbFirst);
    l2.hwfill = 0x0180;
    const slide::SlideHeader swapped = header_of(build_slide(l2));
    EXPECT_EQ(swapped.level, 2);
    EXPECT_EQ(swapped.x_dots, -3);
    EXPECT_EQ(swapped.y_dots, 0x1234);
    EXPECT_DOUBLE_EQ(swapped.aspect_ratio, -1.6);
    EXPECT_EQ(swapped.hardware_fill, 0x0180);
    EXPECT_EQ(swapped.size(), 31);
}

TEST_F(Reader, DegenerateSizesAndRatiosNeverDivideByZeroOrOverflow) {
    struct Case {
        const char* what;
        SlideLayout layout;
        bool ok;
        int32_t x_factor, y_factor;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The factors are cut toward zero: a width of -32768 gives -640, slightly reduced by the
    // ratio, and is kept as -639. A size of 0 has no factor. A finite ratio that gives too large a
    // result is held at INT32_MIN, while minus infinity and NaN are refused. Plus infinity passes,
    // because it only divides the height factor down to 0.
    const Case cases[] = {
        {"width 0", level2(0, 200, 12134466), false, 0, 0},
        {"height 0", level2(320, 0, 12134466), false, 0, 0},
        {"both 0, level 1", level1(0, 0, 1.213446619), false, 0, 0},
        {"ratio NaN", level1(640, 400, std::nan("")), false, 0, 0},
        {"ratio +inf makes the height factor 0", level1(640, 400, inf), true, 32768, 0},
        {"ratio -inf", level1(640, 400, -inf), false, 0, 0},
        {"negative width mirrors", level2(-320, 200, 12134466), true, -65535, 65536},
        {"width -32768", level2(INT16_MIN, INT16_MIN, 12134466), true, -639, -400},
        {"ratio 0", level2(320, 200, 0), true, 0, 65536},
        {"ratio -214.7483648 with width 1 holds at INT32_MIN", level2(1, 200, INT32_MIN), true, INT32_MIN, 65536},
        {"ratio -1e300 holds at INT32_MIN", level1(1, 200, -1e300), true, INT32_MIN, 65536},
        {"ratio 1e300 makes the height factor 0", level1(1, 1, 1e300), true, 20971520, 0},
        {"ratio 214.7483647", level2(1, 1, INT32_MAX), true, 20971520, 74062},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_screen();
        // The copy gets the records, while the header under test stays as the table has it.
        SlideLayout layout = c.layout;
        // Points at the ends of the coordinate range, scaled with extreme factors.
        layout.records = {full_vector(INT16_MIN + 1281, INT16_MIN, INT16_MAX, INT16_MAX), full_vector(-1281, 1, 1, -1),
                        full_vector(250, 100, 250, 100)};
        write_slide("odd.sld", layout);
        EXPECT_EQ(run("ODD.SLD"), c.ok) << message();
        const std::optional<slide::Scaling> scaling = scaling_of(layout);
        EXPECT_EQ(scaling.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(scaling->x_factor, c.x_factor);
            EXPECT_EQ(scaling->y_factor, c.y_factor);
        } else {
            EXPECT_EQ(message(), "unreadable ODD.SLD");
            // The factors are chosen before any record is drawn, so a refused header leaves the
            // screen empty.
            EXPECT_TRUE(picture().empty());
        }
    }
}

// Every ratio that gives scale factors is drawn: infinity and the extremes
// flatten the slide onto one row or one column; only NaN and minus infinity,
// which give none, are errors.
TEST_F(Reader, RatiosFromZeroToInfinityDrawTheirFrames) {
    struct Case {
        const char* what;
        double ratio;
        bool ok;
        Picture want;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // A 640 by 400 slide: both factors start at 32768 (a half).
    const Picture wide = join({straight(50, 150, 250, 150, 5), straight(100, 0, 100, 199, 5)});
    // The upright line shrinks to one pixel at (100, 0), which the flat line already covers. In
    // the same way the level line vanishes into the column below.
    const Picture flat = straight(50, 0, 250, 0, 5);  // height factor 0: everything on the bottom row
    const Picture thin = straight(0, 0, 0, 199, 5);   // width factor 0: everything in the first column
    // In the 1.6 case 300 * 24851 / 65536 is 113.8 and 399 * 24851 / 65536 is 151.3, both rounded
    // down. Minus zero counts as zero and is drawn.
    const Case cases[] = {
        {"+inf", inf, true, flat},
        {"huge", 1e300, true, flat},
        {"largest double", std::numeric_limits<double>::max(), true, flat},
        {"the frame's own", 1.213446619, true, wide},
        {"1.6 (height factor 24851)", 1.6, true, join({straight(50, 113, 250, 113, 5), straight(100, 0, 100, 151, 5)})},
        {"tiny", 1e-300, true, thin},
        {"smallest subnormal", std::numeric_limits<double>::denorm_min(), true, thin},
        {"0", 0.0, true, thin},
        {"-0", -0.0, true, thin},
        {"NaN", std::nan(""), false, {}},
        {"-inf", -inf, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_screen();
        SlideLayout s = level1(640, 400, c.ratio);
        s.records = {color(5), full_vector(100, 300, 500, 300), full_vector(200, 0, 200, 399)};
        write_slide("ratio.sld", s);
        EXPECT_EQ(run("RATIO.SLD"), c.ok) << message();
        if (!c.ok) {
            EXPECT_EQ(message(), "unreadable RATIO.SLD");
        }
        // Compared for refused ratios as well, whose expected picture is empty.
        EXPECT_EQ(picture(), c.want);
    }
}

TEST_F(Reader, ScalingKeepsTheUpperBitsOfTheWrappedProduct) {
    // 32,767 * 20,971,520 does not fit in 32 bits; the scaled coordinate is the
    // upper half of the product modulo 2^32, as a 32-bit multiply leaves it.
    struct Case {
        int32_t x_factor, y_factor;
        int16_t x, y, want_x, want_y;
    };
    // 102 * 20,971,520 still fits, with upper half 102 * 320 = 32640. With 103 the upper half
    // would be 32960, which as a signed 16-bit number is -32576. A factor of -65536 mirrors the
    // coordinate, but INT16_MIN has no positive counterpart and stays itself.
    const Case cases[] = {
        {20971520, -65536, 1, 1, 320, -1},  // 320 << 16
        {20971520, -65536, -1, -1, -320, 1},
        {20971520, -65536, 102, 0, 32640, 0},
        {20971520, -65536, 103, 5, -32576, -5},
        {20971520, -65536, INT16_MAX, INT16_MIN, -320, INT16_MIN},
        {65535, 24851, -1, -1, -1, -1},  // rounded toward minus infinity
        {65535, 24851, 1, 3, 0, 1},
        {65535, 24851, -3, 200, -3, 75},
    };
    for (const Case& c : cases) {
        const slide::Scaling scaling{true, c.x_factor, c.y_factor};
        // apply() is called directly because most of these results lie far outside the screen,
        // where no pixel would show them.
        const core::Point p = scaling.apply({c.x, c.y});
        EXPECT_EQ(p.x, c.want_x) << c.x << " times " << c.x_factor;
        EXPECT_EQ(p.y, c.want_y) << c.y << " times " << c.y_factor;
    }
}

// ---- Records ---------------------------------------------------------------

TEST_F(Reader, OffsetVectorsChainFromTheLastFromPointOfAnyKind) {
    // Each offset vector counts both of its ends from the from point of the vector before, not
    // from its to point. A common-endpoint vector moves that from point as well, which is why the
    // fifth record starts from (26, 11).
    write_slide("chain.sld", unscaled({
                                 full_vector(10, 10, 10, 30),     // from (10, 10)
                                 offset_vector(5, 0, 5, 10),      // (15, 10) to (15, 20)
                                 offset_vector(1, 1, 4, 4),       // (16, 11) to (19, 14)
                                 common_vector(10, 0),            // (26, 11) to (16, 11)
                                 offset_vector(0, 10, -10, 10),   // (26, 21) to (16, 21)
                                 offset_vector(-128, 0, 127, 0),  // bytes are signed: (-102, 21) to (153, 21)
                             }));
    ASSERT_TRUE(run("CHAIN.SLD")) << message();
    Picture want = join({straight(10, 10, 10, 30, 1), straight(15, 10, 15, 20, 1), straight(16, 11, 19, 14, 1),
                         straight(16, 11, 26, 11, 1), straight(16, 21, 26, 21, 1), straight(0, 21, 153, 21, 1)});
    // The part of the last line left of column 0 wraps onto the row above.
    for (int x = -102; x < 0; ++x) want[{x + 320, 22}] = 1;
    EXPECT_EQ(picture(), want);
}

TEST_F(Reader, CommonEndpointVectorsLeadToTheScaledFromPointOfTheLastVector) {
    SlideLayout s = level2(640, 400, 16000000);  // factors 32768 and 24851
    // The offset is added to the unscaled from point and the sum is then scaled: Y 20 + 100 = 120
    // gives 120 * 24851 / 65536 = 45. The other end is the pixel at which the last vector started.
    s.records = {full_vector(20, 20, 20, 20),  // (10, 7)
                 common_vector(20, 0),          // slide (40, 20) -> (20, 7), to (10, 7)
                 common_vector(0, 100)};        // slide (40, 120) -> (20, 45), to (20, 7)
    write_slide("common.sld", s);
    ASSERT_TRUE(run("COMMON.SLD")) << message();
    EXPECT_EQ(picture(), join({straight(10, 7, 20, 7, 1), straight(20, 7, 20, 45, 1)}));
}

TEST_F(Reader, CommonEndpointVectorBeforeAnyVectorIsADotAtItsFromPoint) {
    // From the start point (32000, 32000) minus one: with factors 655 and 248
    // that lands inside the frame, at (319, 121).
    SlideLayout s = level2(32000, 32000, 20000000);
    s.records = {common_vector(-1, -1), common_vector(-100, 0)};  // the second: (318, 121) to (319, 121)
    write_slide("first.sld", s);
    ASSERT_TRUE(run("FIRST.SLD")) << message();
    EXPECT_EQ(scaling_of(s)->x_factor, 655);
    EXPECT_EQ(scaling_of(s)->y_factor, 248);
    EXPECT_EQ(picture(), straight(318, 121, 319, 121, 1));

    // Alone it is one pixel.
    clear_screen();
    s.records = {common_vector(-1, -1)};
    write_slide("first.sld", s);
    ASSERT_TRUE(run("FIRST.SLD")) << message();
    EXPECT_EQ(picture(), (Picture{{{319, 121}, 1}}));
}

TEST_F(Reader, VectorsAtTheStartOfAnUnscaledSlideFallOutsideAndAreDropped) {
    // Both records count from the start point near (32000, 32000), which without scaling lies far
    // off the screen. The slide still counts as drawn; only its pixels are dropped.
    write_slide("start.sld", unscaled({offset_vector(0, 0, 5, 5), common_vector(1, 1)}));
    ASSERT_TRUE(run("START.SLD")) << message();
    EXPECT_TRUE(picture().empty());
}

TEST_F(Reader, ColorRecordsSetTheColorWhichCarriesIntoTheNextSlide) {
    // A new reader starts at color 0, unlike the fixture's, which draws in 1.
    reader_ = slide::SlideReader();
    EXPECT_EQ(reader_.color(), 0);
    write_slide("one.sld", unscaled({color(5), full_vector(0, 0, 9, 0), color(7), full_vector(0, 2, 9, 2)}));
    write_slide("two.sld", unscaled({full_vector(0, 4, 9, 4), color(200), full_vector(0, 6, 9, 6)}));
    ASSERT_TRUE(run("ONE.SLD")) << message();
    EXPECT_EQ(reader_.color(), 7);
    // The screen is not cleared between the two slides, so the picture holds the lines of both.
    // The first line of the second slide comes out in 7, the last color of the first.
    ASSERT_TRUE(run("TWO.SLD")) << message();
    EXPECT_EQ(picture(), join({straight(0, 0, 9, 0, 5), straight(0, 2, 9, 2, 7), straight(0, 4, 9, 4, 7),
                               straight(0, 6, 9, 6, 200)}));
    EXPECT_EQ(reader_.color(), 200);
}

// What the next slide's start depends on: whether this one drew in the color
// it started with, and whether it set a color of its own.
TEST_F(Reader, StartColorDrawnAndColorRecordReadTellWhatTheColorsDependOn) {
    struct Case {
        const char* what;
        std::vector<SlideRecord> records;
        bool end_word;
        bool want;
        bool color_read;
    };
    // What counts is that a vector was reached, not that it left a pixel: the offset vector off
    // the screen sets the flag as well. Fills and skipped words do not. A color record counts even
    // if it names the color already in use. The last case has just two of a vector's four words,
    // so no vector was drawn.
    const Case cases[] = {
        {"a vector before the first color record", {full_vector(1, 1, 5, 1), color(3), full_vector(1, 3, 5, 3)}, true, true, true},
        {"a dot of a common-endpoint vector first", {common_vector(0, 0), color(3)}, true, true, true},
        {"an offset vector off the screen first", {offset_vector(0, 0, 1, 1), color(3)}, true, true, true},
        {"a color record first", {color(3), full_vector(1, 1, 5, 1)}, true, false, true},
        {"a color record that keeps the color", {color(1), full_vector(1, 1, 5, 1)}, true, false, true},
        {"fills and skipped words before the color record", {raw_word(0xFC05), fill_start(), fill_vertex(1, 1), fill_vertex(2, 2),
                                                             fill_vertex(3, 1), fill_end(), color(3), full_vector(1, 1, 5, 1)}, true, false, true},
        {"no vectors", {color(3), color(4)}, true, false, true},
        {"nothing at all", {}, true, false, false},
        {"no color record at all", {full_vector(1, 1, 5, 1)}, true, true, false},
        {"a vector, then the slide ends early", {full_vector(1, 1, 5, 1)}, false, true, false},
        {"a vector cut short before the color record", {raw_word(7), raw_word(8)}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SlideLayout s = unscaled(c.records);
        s.end_word = c.end_word;
        write_slide("start.sld", s);
        // The slides without an end word fail, yet both answers must still tell what was read up
        // to that point.
        EXPECT_EQ(run("START.SLD"), c.end_word) << message();
        EXPECT_EQ(reader_.start_color_drawn(), c.want);
        EXPECT_EQ(reader_.color_record_read(), c.color_read);
    }
    // Set afresh by every draw, also by one that fails before any record.
    write_slide("start.sld", unscaled({full_vector(1, 1, 5, 1)}));
    ASSERT_TRUE(run("START.SLD")) << message();
    ASSERT_TRUE(reader_.start_color_drawn());
    write_slide("color.sld", unscaled({color(9)}));
    ASSERT_TRUE(run("COLOR.SLD")) << message();
    ASSERT_TRUE(reader_.color_record_read());
    // The two slides before leave one answer true each, so a draw that finds no file must reset
    // both of them.
    EXPECT_FALSE(run("MISSING.SLD"));
    EXPECT_FALSE(reader_.start_color_drawn());
    EXPECT_FALSE(reader_.color_record_read());
}

TEST_F(Reader, SlidesLongerThanTheFirstReadAreReadToTheirEnd) {
    // The skipped words draw nothing, so the single pixel appears only if the reader gets through
    // all 300,000 bytes in step with the records.
    std::vector<SlideRecord> records(150000, raw_word(0xFC05));  // 300,000 bytes of skipped words
    records.push_back(full_vector(5, 5, 5, 5));
    write_slide("long.sld", unscaled(records));
    ASSERT_TRUE(run("LONG.SLD")) << message();
    EXPECT_EQ(picture(), (Picture{{{5, 5}, 1}}));

    // Cut inside the last vector: what comes before it is read, and the
    // slide fails as any slide cut short does.
    std::vector<uint8_t> cut = build_slide(unscaled(records));
    // Takes off the end word and the last word of the vector, its to Y. The vector is then
    // incomplete and must not be drawn.
    cut.resize(cut.size() - 4);
    write("long.sld", cut);
    clear_screen();
    EXPECT_FALSE(run("LONG.SLD"));
    EXPECT_EQ(message(), "unreadable LONG.SLD");
    EXPECT_TRUE(picture().empty());
}

TEST_F(Reader, SolidFillsDrawNothingAndTheirVertexCountsAreChecked) {
    struct Case {
        int vertices;
        const char* message;  // null: the slide is read
    };
    // Three to ten vertices pass. The counter stops at 32767: in 16 bits, 40000 would otherwise
    // wrap to a negative number.
    const Case cases[] = {
        {3, nullptr}, {10, nullptr}, {2, "vertex count 2"}, {1, "vertex count 1"},
        {11, "vertex count 11"}, {40000, "vertex count 32767"},  // held, never wraps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertices);
        clear_screen();
        std::vector<SlideRecord> records = {fill_start(3)};
        // The remainder keeps X between 0 and 299, so none of the many vertices has an unusual
        // coordinate.
        for (int i = 0; i < c.vertices; ++i) records.push_back(fill_vertex(static_cast<int16_t>(i % 300), 50));
        records.push_back(fill_end());
        // Shows that reading goes on after a good fill and stops at a bad one, since the fill
        // itself leaves no pixel.
        records.push_back(full_vector(0, 0, 0, 0));  // drawn only when the fill passed
        write_slide("fill.sld", unscaled(records));
        if (c.message == nullptr) {
            EXPECT_TRUE(run("FILL.SLD")) << message();
            EXPECT_EQ(picture(), (Picture{{{0, 0}, 1}}));
        } else {
            EXPECT_FALSE(run("FILL.SLD"));
            EXPECT_EQ(message(), c.message);
            EXPECT_TRUE(picture().empty());
        }
    }
}

TEST_F(Reader, FillsStartAgainAfterAnEndAndAnOpenFillIsDropped) {
    // The vertex count starts at zero again after each end; carried over, the two polygons would
    // have six vertices. The fill left open has one vertex, which is never checked because no end
    // follows.
    write_slide("fills.sld", unscaled({fill_start(), fill_end(),  // an end with no vertices starts a polygon
                                       fill_vertex(1, 1), fill_vertex(2, 2), fill_vertex(3, 1), fill_end(),
                                       fill_start(), fill_vertex(1, 1), fill_vertex(2, 2), fill_vertex(3, 1), fill_end(),
                                       fill_start(), fill_vertex(1, 1)}));  // left open
    EXPECT_TRUE(run("FILLS.SLD")) << message();
    EXPECT_TRUE(picture().empty());
}

TEST_F(Reader, EndWordWithAnotherLowByteIsSkipped) {
    // Just the word 0xFC00 ends a slide. The dots around the other words show that each takes two
    // bytes and that reading goes on right after it.
    write_slide("skip.sld", unscaled({raw_word(0xFC05), full_vector(3, 3, 3, 3), raw_word(0xFCFF), full_vector(4, 4, 4, 4)}));
    ASSERT_TRUE(run("SKIP.SLD")) << message();
    EXPECT_EQ(picture(), (Picture{{{3, 3}, 1}, {{4, 4}, 1}}));
}

TEST_F(Reader, NothingAfterTheEndWordIsRead) {
    // The builder adds its own end word after the last record, so the slide would draw both dots
    // if the one in the middle were passed over.
    SlideLayout s = unscaled({full_vector(1, 1, 1, 1), raw_word(0xFC00), full_vector(2, 2, 2, 2)});
    write_slide("end.sld", s);
    ASSERT_TRUE(run("END.SLD")) << message();
    EXPECT_EQ(picture(), (Picture{{{1, 1}, 1}}));
}

// ---- Failures ----------------------------------------------------------------

TEST_F(Reader, ShortReadsFailWithTheEntryAndKeepWhatWasDrawn) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        Picture drawn;
    };
    SlideLayout no_end = unscaled({full_vector(1, 1, 5, 1)});
    no_end.end_word = false;
    // The file is complete, but the first read asks for 34 bytes, the header size of level 1, and
    // gets 33. Such a slide fails even though nothing in it is cut.
    SlideLayout bare2 = level2(320, 200, 12134466);  // 31-byte header and the end word: 33 bytes
    std::vector<uint8_t> cut_vector = build_slide(unscaled({full_vector(1, 1, 5, 1), full_vector(7, 7, 9, 9)}));
    // Two bytes of end word and one of the vector.
    cut_vector.resize(cut_vector.size() - 3);  // the second vector loses its last byte, the end word goes
    std::vector<uint8_t> cut_offset = build_slide(unscaled({full_vector(1, 1, 5, 1), offset_vector(1, 1, 1, 1)}));
    cut_offset.resize(cut_offset.size() - 3);
    const Case cases[] = {
        {"no end word", build_slide(no_end), straight(1, 1, 5, 1, 1)},
        {"33-byte level 2 file", build_slide(bare2), {}},
        {"a vector cut short", cut_vector, straight(1, 1, 5, 1, 1)},
        {"an offset vector cut short", cut_offset, straight(1, 1, 5, 1, 1)},
        {"empty file", {}, {}},
        {"header cut at 33 bytes", std::vector<uint8_t>(33, 0), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_screen();
        write("short.sld", c.bytes);
        EXPECT_FALSE(run("SHORT.SLD"));
        // The message is the same wherever the bytes run out, and vectors completed before that
        // point stay on the screen.
        EXPECT_EQ(message(), "unreadable SHORT.SLD");
        EXPECT_EQ(picture(), c.drawn);
    }
}

TEST_F(Reader, SmallestReadableSlides) {
    SlideLayout l2 = level2(320, 200, 12134466);
    // One record is enough to bring a level 2 slide to 35 bytes, past the 34 of the first read.
    // Without it this would be the 33-byte file that fails above.
    l2.records = {color(1)};  // 31 + 2 + 2 bytes: the first read of 34 bytes succeeds
    write_slide("l2.sld", l2);
    EXPECT_TRUE(run("L2.SLD")) << message();
    write_slide("l1.sld", unscaled({}));  // 34 + 2 bytes
    EXPECT_TRUE(run("L1.SLD")) << message();
}

TEST_F(Reader, FileThatCannotBeOpenedFailsWithTheEntry) {
    EXPECT_FALSE(run("NOPE.SLD"));
    EXPECT_EQ(message(), "unreadable NOPE.SLD");
    EXPECT_FALSE(run("NOPE"));  // ".sld" appended: still not there
    EXPECT_EQ(message(), "unreadable NOPE");
    // The name exists and matches, so this differs from a missing file: opening a directory must
    // give the same failure.
    std::filesystem::create_directory(dir_ / "dir.sld");  // not a regular file
    EXPECT_FALSE(run("DIR"));
    EXPECT_EQ(message(), "unreadable DIR");
}

TEST_F(Reader, NamesAreFoundWithoutRegardToCaseAndGetTheirExtension) {
    write_slide("frame.sld", unscaled({full_vector(1, 1, 1, 1)}));
    std::filesystem::create_directory(dir_ / "dir");
    write_slide("dir/Pic.SLD", unscaled({full_vector(2, 2, 2, 2)}));
    // An entry ends at a zero byte, as the text of a frame list's line does.
    for (const std::string& entry : {std::string("FRAME.SLD"), std::string("FRAME"), std::string("frame.sld"),
                                    std::string("DIR\\PIC.SLD"), std::string("DIR\\PIC"), std::string("FRAME\0(X).SLD", 14)}) {
        SCOPED_TRACE(entry);
        clear_screen();
        EXPECT_TRUE(run(entry)) << message();
        // Each of the two files holds one dot, so a single pixel means that a file was found and
        // read.
        EXPECT_EQ(picture().size(), 1u);
    }
    // The explicit length keeps the zero byte in the string. The message stops at it, so the part
    // after it is not reported.
    EXPECT_FALSE(run(std::string("NOPE\0.SLD", 9)));
    EXPECT_EQ(message(), "unreadable NOPE");
}

TEST_F(Reader, NamesInErrorsAreNeverCut) {
    const std::string entry = std::string(59, 'L') + ".SLD";  // the driver's longest entry, 63 characters
    EXPECT_FALSE(run(entry));
    EXPECT_EQ(message(), "unreadable " + entry);
    const std::string longer(300, 'Q');  // longer than any entry the driver makes
    EXPECT_FALSE(run(longer));
    // The comparison is with the whole text, so a message shortened at some fixed length would not
    // match.
    EXPECT_EQ(message(), "unreadable " + longer);
}

// A failed slide leaves nothing behind in the reader but its color: the next
// slide is read whole (the driver stops after a failure; a test or a fuzzer
// may go on).
TEST_F(Reader, AReaderDrawsTheNextSlideAfterAFailure) {
    // The slide fails inside a fill, after a color and a vector. An open vertex count or a last
    // from point left over would be state that the next slide must not see.
    write_slide("bad.sld", unscaled({color(6), full_vector(1, 1, 1, 1), fill_start(), fill_vertex(1, 1), fill_end()}));
    write_slide("good.sld", unscaled({full_vector(2, 2, 2, 2)}));
    EXPECT_FALSE(run("BAD.SLD"));
    EXPECT_EQ(message(), "vertex count 1");
    EXPECT_EQ(reader_.color(), 6);
    clear_screen();
    EXPECT_TRUE(run("GOOD.SLD")) << message();
    // The dot has color 6, the one thing taken over from the slide that failed.
    EXPECT_EQ(picture(), (Picture{{{2, 2}, 6}}));
}

TEST(UpperCase, UpperCasesOnlyTheLettersAToZUpToAZeroByte) {
    // The second case has the characters just outside the letter ranges: @ and [ around A to Z, `
    // and { around a to z. In the last one the explicit length keeps the bytes after the zero,
    // which must stay in lower case.
    const std::pair<std::string, std::string> cases[] = {
        {"house(door).sld", "HOUSE(DOOR).SLD"},
        {"MiXeD 123 _-@[`{~", "MIXED 123 _-@[`{~"},
        {"", ""},
        {"\xe4\xf6\xfc\xb5z", "\xe4\xf6\xfc\xb5Z"},  // bytes above 127 stay
        {std::string("ab\0cd", 5), std::string("AB\0cd", 5)},
    };
    // Each pair is copied, because upper_case changes its string in place and the table is
    // constant.
    for (auto [in, want] : cases) {
        slide::upper_case(in);
        EXPECT_EQ(in, want);
    }
}

}  // namespace
