// Real players agree: animations written from synthetic frame sequences are
// decoded by ffmpeg and by Pillow, and every decoded frame must show exactly
// the frame that was handed over, pixel by pixel through its palette.
//
// How the peers widen the 6-bit colour components (found with a palette of
// all 64 levels, see ColorLevelsAsThePeersShowThem):
//   ffmpeg: v -> (v << 2) | (v >> 4)   0->0, 1->4, 16->65, 32->130, 63->255
//   Pillow: v -> v << 2                0->0, 1->4, 16->64, 32->128, 63->252
// ffmpeg shows the loop frame as one more picture; Pillow shows the counted
// frames only, and takes its colours from the first frame alone (its reader
// loads the palette once, when it opens the file), so Pillow's frames are
// compared as colour indices, and as colours where the palette is the first's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/flicheck.hpp"
#include "support/peers.hpp"
#include "support/run.hpp"

namespace {

using flicheck::Picture;
using flicheck::Sequence;
using support::kRgbFrameBytes;

uint8_t pillow_level(uint8_t v) { return static_cast<uint8_t>(v << 2); }

// What a Python script given ARGS writes on standard output.
std::string python(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> words = {"-c", script};
    words.insert(words.end(), args.begin(), args.end());
    return support::run_program("/usr/bin/python3", words, std::filesystem::current_path()).out;
}

// Every frame Pillow finds, as colour indices (or as RGB), one after another.
std::string pillow_decode(const std::string& path, bool rgb) {
    return python("import sys\n"
                  "from PIL import Image\n"
                  "im = Image.open(sys.argv[1])\n"
                  "for i in range(im.n_frames):\n"
                  "    im.seek(i)\n"
                  "    sys.stdout.buffer.write((im.convert(\"RGB\") if sys.argv[2] == \"rgb\" else im).tobytes())\n",
                  {path, rgb ? "rgb" : "index"});
}

// Decoded frame F, as rgb24, against the picture meant, with the first
// differing pixel named.
void expect_frame(const std::string& got, size_t f, const Picture& meant, uint8_t (*level)(uint8_t), const char* peer) {
    const std::string diff = support::frame_difference(got, support::shown_rgb(meant.pixels, meant.palette, level));
    if (!diff.empty()) ADD_FAILURE() << peer << " frame " << f << " " << diff;
}

Picture dot(Picture p, int x, int y, uint8_t v) {
    p.pixels[static_cast<size_t>(y) * 320 + x] = v;
    return p;
}

Picture line_of(Picture p, int y, int x, const std::vector<uint8_t>& values) {
    for (size_t i = 0; i < values.size(); ++i) p.pixels[static_cast<size_t>(y) * 320 + x + i] = values[i];
    return p;
}

Picture box(Picture p, int x0, int y0, int w, int h, uint8_t v) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) p.pixels[static_cast<size_t>(y) * 320 + x] = v;
    return p;
}

Picture recolor(Picture p, int first, int step, int count, uint8_t add) {
    for (int e = first, k = 0; k < count && e < 256; e += step, ++k)
        for (int c = 0; c < 3; ++c) p.palette[3 * e + c] = static_cast<uint8_t>((p.palette[3 * e + c] + add) % 64);
    return p;
}

struct Animation {
    const char* name;
    Sequence seq;
    int16_t speed;
};

std::vector<Animation> animations() {
    const Picture runs = flicheck::random_runs(20);
    const Picture zero = flicheck::solid(0);
    std::vector<Animation> a;
    a.push_back({"noise", {flicheck::noise(1), flicheck::noise(2), flicheck::noise(3), flicheck::noise(4)}, 4});
    a.push_back({"runs", {flicheck::random_runs(10), flicheck::random_runs(11), flicheck::random_runs(12), runs}, 2});
    a.push_back({"single changed pixels",
                 {runs, dot(runs, 0, 0, 1), dot(runs, 319, 199, 2), dot(runs, 300, 7, 3), dot(runs, 318, 100, 4),
                  dot(runs, 255, 50, 5), dot(runs, 256, 50, 6), dot(dot(runs, 0, 0, 1), 319, 199, 9)},
                 1});
    a.push_back({"line-delta packet shapes",
                 {zero, line_of(zero, 5, 100, {9, 9, 9, 9, 0, 0, 0, 0, 9, 9}), line_of(zero, 5, 100, {1, 2, 3, 4, 0, 5}),
                  line_of(zero, 5, 100, {1, 2, 3, 4, 0, 0, 0, 5}), line_of(zero, 5, 100, {1, 2, 3, 9, 9, 9, 9, 9, 9, 9}),
                  box(zero, 0, 0, 320, 1, 8), box(zero, 10, 190, 300, 10, 3)},
                 4});
    a.push_back({"palette-only changes",
                 {runs, recolor(runs, 0, 1, 1, 1), recolor(runs, 255, 1, 1, 5), recolor(runs, 0, 1, 256, 7),
                  recolor(runs, 0, 2, 128, 3), recolor(runs, 5, 2, 2, 1), runs},
                 4});
    a.push_back({"equal frames", {flicheck::solid(7), flicheck::solid(7), flicheck::solid(7)}, 4});
    a.push_back({"frames that force copy chunks",
                 {zero, flicheck::alternating(1, 2), flicheck::alternating(2, 1), recolor(flicheck::alternating(3, 4), 0, 1, 256, 9),
                  zero},
                 4});
    a.push_back({"a first frame without runs", {flicheck::alternating(200, 201), box(flicheck::alternating(200, 201), 50, 50, 20, 20, 0)}, 4});
    Sequence moving;
    for (int i = 0; i < 8; ++i) moving.push_back(recolor(box(runs, 20 + 30 * i, 40 + 10 * i, 40, 30, static_cast<uint8_t>(i)), i, 1, 1, 1));
    a.push_back({"a moving box that changes a colour", moving, 3});
    a.push_back({"one frame", {flicheck::random_runs(30)}, 4});
    a.push_back({"a slow speed", {zero, dot(zero, 1, 1, 1)}, 3000});
    return a;
}

TEST(Peers, FfmpegDecodesEveryFrameAndTheLoopBackToTheFirst) {
    if (!support::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    for (const Animation& a : animations()) {
        SCOPED_TRACE(a.name);
        const std::string path = support::temp_path("peer.fli");
        ASSERT_TRUE(flicheck::write_animation(path, a.seq, a.speed));
        flicheck::expect_animation(path, a.seq, a.speed);
        const support::Decoded d = support::ffmpeg_frames(path);
        ASSERT_EQ(d.frames.size(), a.seq.size() + 1);
        ASSERT_EQ(d.trailing, 0u);
        for (size_t f = 0; f < a.seq.size(); ++f) expect_frame(d.frames[f], f, a.seq[f], support::ffmpeg_level, "ffmpeg");
        expect_frame(d.frames.back(), a.seq.size(), a.seq.front(), support::ffmpeg_level, "ffmpeg loop");
    }
}

TEST(Peers, PillowDecodesEveryFrame) {
    if (!support::have_pillow()) GTEST_SKIP() << "Pillow is not installed for /usr/bin/python3";
    for (const Animation& a : animations()) {
        SCOPED_TRACE(a.name);
        const std::string path = support::temp_path("peer.fli");
        ASSERT_TRUE(flicheck::write_animation(path, a.seq, a.speed));
        const std::string indices = pillow_decode(path, false);
        const std::string rgb = pillow_decode(path, true);
        ASSERT_EQ(indices.size(), a.seq.size() * 64000);
        ASSERT_EQ(rgb.size(), a.seq.size() * kRgbFrameBytes);
        for (size_t f = 0; f < a.seq.size(); ++f) {
            EXPECT_TRUE(indices.compare(f * 64000, 64000, reinterpret_cast<const char*>(a.seq[f].pixels.data()), 64000) == 0)
                << "Pillow frame " << f << " colour indices";
            Picture seen = a.seq[f];
            seen.palette = a.seq.front().palette;
            expect_frame(rgb.substr(f * kRgbFrameBytes, kRgbFrameBytes), f, seen, pillow_level, "Pillow");
        }
    }
}

TEST(Peers, ColorLevelsAsThePeersShowThem) {
    // Entry i holds level i % 64 in red, (i / 4) % 64 in green, 63 - i % 64
    // in blue; pixel i shows entry i % 256.
    Picture p;
    for (int i = 0; i < 256; ++i) {
        p.palette[3 * i] = static_cast<uint8_t>(i % 64);
        p.palette[3 * i + 1] = static_cast<uint8_t>((i / 4) % 64);
        p.palette[3 * i + 2] = static_cast<uint8_t>(63 - i % 64);
    }
    for (int i = 0; i < 64000; ++i) p.pixels[i] = static_cast<uint8_t>(i % 256);
    const std::string path = support::temp_path("levels.fli");
    ASSERT_TRUE(flicheck::write_animation(path, {p}, 4));
    bool any = false;
    if (support::have_ffmpeg()) {
        any = true;
        const support::Decoded d = support::ffmpeg_frames(path);
        ASSERT_FALSE(d.frames.empty());
        const std::string& rgb = d.frames.front();
        for (int v = 0; v < 64; ++v) {
            EXPECT_EQ(static_cast<uint8_t>(rgb[3 * v]), (v << 2) | (v >> 4)) << "ffmpeg level " << v;
            EXPECT_EQ(static_cast<uint8_t>(rgb[3 * v]), support::ffmpeg_level(static_cast<uint8_t>(v))) << "widening of " << v;
        }
        EXPECT_EQ(static_cast<uint8_t>(rgb[3 * 63]), 255);
    }
    if (support::have_pillow()) {
        any = true;
        const std::string rgb = pillow_decode(path, true);
        ASSERT_GE(rgb.size(), kRgbFrameBytes);
        for (int v = 0; v < 64; ++v) EXPECT_EQ(static_cast<uint8_t>(rgb[3 * v]), v << 2) << "Pillow level " << v;
        // Pillow reads SPEED as ticks of 1/70 second.
        const std::string ms = python("import sys; from PIL import Image; print(Image.open(sys.argv[1]).info[\"duration\"])", {path});
        EXPECT_EQ(ms, "57\n");
    }
    if (!any) GTEST_SKIP() << "neither ffmpeg nor Pillow is installed";
}

// The frame comparison every player test leans on: a difference anywhere,
// the last byte included, is found and placed.
TEST(Peers, FrameDifferenceNamesTheFirstDifferingPixel) {
    const Picture base = flicheck::random_runs(5);
    const std::string want = support::shown_rgb(base.pixels, base.palette);
    ASSERT_EQ(want.size(), kRgbFrameBytes);
    EXPECT_EQ(support::frame_difference(want, want), "");
    struct Case {
        size_t byte;
        const char* said;
    } cases[] = {{0, "differs first at pixel 0 (x 0, y 0)"},
                 {3 * 321 + 2, "differs first at pixel 321 (x 1, y 1)"},
                 {kRgbFrameBytes - 1, "differs first at pixel 63999 (x 319, y 199)"}};
    for (const Case& c : cases) {
        std::string got = want;
        got[c.byte] = static_cast<char>(got[c.byte] ^ 1);
        EXPECT_EQ(support::frame_difference(got, want), c.said);
    }
    EXPECT_EQ(support::frame_difference(want.substr(3), want), "is 191997 bytes where 192000 were meant");
}

}  // namespace
