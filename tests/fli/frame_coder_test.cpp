/*
 * Checks the coder that turns pictures into the bytes of one frame, either a first frame from a
 * single picture or a delta from a pair. The tests build small variations of a plain picture, code
 * them through build into a Buffer that has been used before, and compare the chunk list, the
 * sizes and in one case the exact bytes. One test uses a fresh CodedFrame instead, to follow it
 * from empty through coding and clearing.
 */
#include "fli/frame_coder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "support/flicheck.hpp"

namespace {

using flicheck::long_at;
using flicheck::frame_of;
using flicheck::Picture;
using flicheck::word_at;

// A coded frame holding the leftovers of an earlier, larger frame.
struct Buffer {
    std::unique_ptr<frame_coder::CodedFrame> coded = std::make_unique<frame_coder::CodedFrame>();
    // Starting from used memory exposes a coder that counts on zeroed bytes, for instance in the
    // frame header's pad.
    Buffer() { coded->code_first(frame_of(flicheck::noise(99))); }
};

// The frame coded from LAST (none: a first frame) to NOW.
std::vector<uint8_t> build(Buffer& buf, const std::optional<Picture>& last, const Picture& now) {
    if (last) buf.coded->code_delta(frame_of(*last), frame_of(now));
    else buf.coded->code_first(frame_of(now));
    // The span only views memory owned by the CodedFrame, so the bytes are copied to outlast the
    // next coding.
    const std::span<const uint8_t> frame = buf.coded->bytes();
    return std::vector<uint8_t>(frame.begin(), frame.end());
}

// The with_ helpers take the picture by value and return the changed copy, so one base picture can
// serve many cases.
Picture with_pixel(Picture p, int x, int y, uint8_t v) {
    p.pixels[static_cast<size_t>(y) * 320 + x] = v;
    return p;
}

Picture with_color(Picture p, int entry, int component, uint8_t v) {
    p.palette[3 * entry + component] = v;
    return p;
}

Picture with_palette_shifted(Picture p) {
    // No component keeps its value, as 63 becomes 0 and 5 becomes 6, so the delta has to carry the
    // whole palette.
    for (uint8_t& v : p.palette) v = static_cast<uint8_t>((v + 1) % 64);
    return p;
}

struct ChunkShape {
    int16_t type;
    int32_t size;
    bool operator==(const ChunkShape&) const = default;
};

// GoogleTest finds this by its name and argument type, and uses it to print a chunk list that does
// not match.
void PrintTo(const ChunkShape& c, std::ostream* os) { *os << "{" << c.type << ", " << c.size << "}"; }

TEST(FrameCoder, FrameAndChunkLayouts) {
    const Picture zero = flicheck::solid(0);
    struct Case {
        const char* what;
        std::optional<Picture> last;  // none: a first frame
        Picture now;
        std::vector<ChunkShape> chunks;
        int32_t size;
    };
    // A whole palette takes 6 + 4 + 768 = 778 bytes. One colour takes 6 + 2 + 1 + 1 + 3 = 13,
    // padded to 14, and carries all three components even if one changed. A solid picture's run
    // chunk is 6 + 200 * 7 = 1406.
    const std::vector<Case> cases = {
        {"first frame of one colour", std::nullopt, flicheck::solid(3), {{11, 778}, {15, 1406}}, 2200},
        {"first frame without three equal neighbours", std::nullopt, flicheck::alternating(1, 2), {{11, 778}, {16, 64006}}, 64800},
        {"equal frames", zero, zero, {}, 16},
        {"only the red of entry 5", zero, with_color(zero, 5, 0, 40), {{11, 6 + 8}}, 30},
        {"only the blue of entry 0", zero, with_color(zero, 0, 2, 1), {{11, 6 + 8}}, 30},
        {"only pixel 10 of line 5", zero, with_pixel(zero, 10, 5, 7), {{12, 6 + 8}}, 30},
        {"a colour and a pixel", zero, with_color(with_pixel(zero, 10, 5, 7), 5, 0, 40), {{11, 14}, {12, 14}}, 44},
        {"every pixel changed, no runs", zero, flicheck::alternating(1, 2), {{16, 64006}}, 64022},
        {"every colour and every pixel", zero, with_palette_shifted(flicheck::alternating(1, 2)), {{11, 778}, {16, 64006}}, 64800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Buffer buf;
        const std::vector<uint8_t> f = build(buf, c.last, c.now);
        const auto size = static_cast<int32_t>(f.size());
        ASSERT_EQ(size, c.size);
        EXPECT_EQ(long_at(f, 0), size);
        EXPECT_EQ(word_at(f, 4), 0xF1FA);
        EXPECT_EQ(word_at(f, 6), c.chunks.size());
        EXPECT_EQ(std::vector<uint8_t>(f.begin() + 8, f.begin() + 16), std::vector<uint8_t>(8, 0));
        std::vector<ChunkShape> got;
        // A wrong size in the coded frame must not trap the loop: it ends after three chunks, one
        // more than any case expects, and at a size of zero or less.
        for (size_t at = 16; at + 6 <= f.size() && got.size() < 3;) {
            got.push_back({static_cast<int16_t>(word_at(f, at + 4)), long_at(f, at)});
            if (got.back().type == 16) {  // the picture itself, as it stands
                EXPECT_EQ(std::memcmp(&f[at + 6], c.now.pixels.data(), 64000), 0);
            }
            if (got.back().size <= 0) break;
            at += static_cast<size_t>(got.back().size);
        }
        EXPECT_EQ(got, c.chunks);
        if (!c.last) {
            EXPECT_EQ(std::memcmp(&f[16 + 6 + 4], c.now.palette.data(), 768), 0) << "the whole map";
        }
    }
}

TEST(FrameCoder, ACodedFrameIsEmptyUntilCodedAndOnceCleared) {
    const auto coded = std::make_unique<frame_coder::CodedFrame>();
    EXPECT_TRUE(coded->bytes().empty());
    const Picture p = flicheck::solid(4);
    coded->code_delta(frame_of(p), frame_of(p));
    // Equal pictures still give a 16-byte header, so empty bytes mean that nothing has been coded,
    // not that nothing changed.
    EXPECT_EQ(coded->bytes().size(), 16u);
    coded->clear();
    EXPECT_TRUE(coded->bytes().empty());
    coded->code_first(frame_of(p));
    EXPECT_EQ(coded->bytes().size(), 2200u);
}

TEST(FrameCoder, ColorPayloadFollowsTheHeaderAndPixelsFollowTheColors) {
    // Exact bytes of a small difference frame: entry 5 and pixel (10, 5).
    const Picture zero = flicheck::solid(0);
    const Picture now = with_color(with_pixel(zero, 10, 5, 7), 5, 0, 40);
    Buffer buf;
    const std::vector<uint8_t> f = build(buf, zero, now);
    // Entry 5 starts at palette byte 15. Its green and blue did not change but are stored with the
    // red.
    const uint8_t r = 40, g = zero.palette[16], b = zero.palette[17];
    const std::vector<uint8_t> expected = {
        44, 0, 0, 0, 0xFA, 0xF1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // frame header
        14, 0, 0, 0, 11, 0, 1, 0, 5, 1, r, g, b,                 // colour chunk: entry 5
    };
    ASSERT_EQ(f.size(), 44u);
    // Stops at 29 because the colour chunk's own data ends there, although its size field says 14
    // and so counts the pad.
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 29), expected);
    // The pad byte at 29 is free; the line delta starts at 30.
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 30, f.end()),
              (std::vector<uint8_t>{14, 0, 0, 0, 12, 0, 5, 0, 1, 0, 1, 10, 1, 7}));
}

}  // namespace
