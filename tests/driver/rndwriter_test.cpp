// The replay file builder lays its fields where a reader looks for them.
#include "support/rndwriter.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Joins two bytes, low one first, so 0x34 0x12 reads as 0x1234. at() throws past the end, which
// fails the test instead of reading outside the buffer.
uint16_t word_at(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

TEST(RndWriter, HeaderLayouts) {
    support::RndParams p;
    p.type = 3;
    p.level = 4;
    p.x_dots = 640;
    p.y_dots = -2;
    p.colors = 16;
    p.max_intensity = 0xFFFE;
    p.shades = 17;
    p.pixel_height = 5;
    p.pixel_width = 6;
    p.byte_order_test = 0x1234;
    struct Layout {
        support::RndWriter w;
        // Offsets of the parameter block and of the first record after it. The block is two single
        // bytes and eight words, 18 bytes in all: 28 + 18 = 46, and 110 + 18 = 128 in the long
        // layout.
        size_t params, records;
        uint8_t layout;
    };
    for (Layout l : {Layout{support::RndWriter{}.short_header(p), 28, 46, 'S'},
                     Layout{support::RndWriter{}.short_header(p, 'w'), 28, 46, 'w'},
                     Layout{support::RndWriter{}.long_header("HOUSE", p), 110, 128, 'W'}}) {
        const auto& b = l.w.clear().bytes;
        // clear() adds one byte, which lands at the records offset. A wrong size has to stop the
        // test here, since b[...] below is unchecked.
        ASSERT_EQ(b.size(), l.records + 1);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 27), "Lumivelle Rendering Slide\r\n");
        EXPECT_EQ(b[27], l.layout);
        const size_t at = l.params;
        EXPECT_EQ(b[at], 3);
        EXPECT_EQ(b[at + 1], 4);
        EXPECT_EQ(word_at(b, at + 2), 640);
        EXPECT_EQ(word_at(b, at + 4), 0xFFFE);
        EXPECT_EQ(word_at(b, at + 6), 16);
        EXPECT_EQ(word_at(b, at + 8), 0xFFFE);
        EXPECT_EQ(word_at(b, at + 10), 17);
        EXPECT_EQ(word_at(b, at + 12), 5);  // height before width
        EXPECT_EQ(word_at(b, at + 14), 6);
        EXPECT_EQ(word_at(b, at + 16), 0x1234);
        EXPECT_EQ(b[l.records], support::kRecordClear);
    }
    // The name is eleven characters too long: 69 are kept from byte 40 on, and the closing zero is
    // byte 109, just before the parameters at 110.
    const std::vector<uint8_t> lb = support::RndWriter{}.long_header(std::string(80, 'N')).bytes;
    EXPECT_EQ(std::string(lb.begin() + 40, lb.begin() + 109), std::string(69, 'N'));
    EXPECT_EQ(lb[109], 0);  // the name always ends within its 70 bytes
    EXPECT_EQ(std::vector<uint8_t>(lb.begin() + 28, lb.begin() + 40), std::vector<uint8_t>(12, 0));
}

TEST(RndWriter, Records) {
    support::RndWriter w;
    w.short_header().color_map({{1, 2, 3}}).poly(5, {{-1, 200}, {300, 0}});
    w.poly_raw(0x8001, 2, 7, 11, {});
    // Words are stored low byte first, so -1 gives 0xFF 0xFF and 300 gives 0x2C 1. poly_raw writes
    // its count of 11 as given, though no vertices follow.
    const std::vector<uint8_t> want = {
        7, 8, 0, 0, 1, 0, 2, 0, 3, 0, 9,                             // map of one entry
        10, 0, 0, 5, 0, 0, 0, 2, 0, 0xFF, 0xFF, 200, 0, 0x2C, 1, 0, 0,  // two vertices
        10, 0x01, 0x80, 2, 0, 7, 0, 11, 0,                           // a count with no vertices
    };
    EXPECT_EQ(std::vector<uint8_t>(w.bytes.begin() + 46, w.bytes.end()), want);
    // cut() shortens w itself, so it comes after the comparison, and the file saved below holds 50
    // bytes.
    EXPECT_EQ(w.cut(50).size(), 50u);

    const std::string path = ::testing::TempDir() + "rndwriter_test.rnd";
    ASSERT_TRUE(w.save(path));
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), w.bytes);
    std::remove(path.c_str());
}

}  // namespace
