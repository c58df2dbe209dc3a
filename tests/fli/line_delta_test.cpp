/*
 * Checks the line-delta coder in three ways: exact bytes for hand-built screens, decoding of
 * generated screens back to the expected pixels, and playback by ffmpeg and Pillow. The first two
 * send a previous and a new screen through line_delta into a buffer prefilled with kUntouched,
 * then apply the packets to the previous screen. For the players, peer_frames makes a sequence of
 * screens, build_peer_file picks chunks by the coders' results, and FliBuilder wraps them into the
 * file that the Players fixture writes. The coder's result is empty when it gives up, 0 for equal
 * screens, and otherwise the payload length.
 */
#include "fli/line_delta.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/frame.hpp"
#include "fli/byte_run.hpp"
#include "fli/color_chunk.hpp"
#include "fli/format.hpp"
#include "support/flidecode.hpp"
#include "support/peers.hpp"
#include "support/run.hpp"
#include "support/screens.hpp"

namespace {

// The hand-built screens and bytes of the tables (alternating, put, cat,
// slice, view, out_of, kUntouched).
using namespace support;
using Screen = TestScreen;

constexpr int kWidth = core::kScreenWidth;
constexpr int kHeight = core::kScreenHeight;
constexpr uint8_t kPad = fli::kPadByte;

// Line-delta packets: literal (positive size) and run (negative size).
Bytes lc_literal(int skip, const Bytes& px) {
    // The size byte is read as signed, so a literal holds at most 127 pixels; 128 would become
    // 0x80, a negative size. Callers split longer stretches themselves, as the 320-pixel case does
    // with 127, 127 and 66.
    return cat({{static_cast<uint8_t>(skip), static_cast<uint8_t>(px.size())}, px});
}
// The negative count is stored in two's complement: n = 20 becomes 256 - 20 = 236, and n = 127
// becomes 129. A run takes three bytes whatever its length.
Bytes lc_run(int skip, int n, uint8_t v) { return {static_cast<uint8_t>(skip), static_cast<uint8_t>(-n), v}; }

// A buffer of exactly the capacity a screen coder asks for, untouched.
Bytes delta_buffer() { return Bytes(line_delta::kScreenCapacity, kUntouched); }

std::optional<int> line_delta(const Screen& prev, const Screen& next, Bytes& buf) {
    return line_delta::code_line_delta(view(prev), view(next), out_of<line_delta::kScreenCapacity>(buf));
}

// ---------------------------------------------------------------- line delta

struct LineCase {
    const char* name;
    int line;
    int x;
    Bytes pixels;      // the new pixels from X on; the rest of the screen stays 0
    Bytes coded;       // the expected coded line
    Bytes old_pixels = {};  // pixels of the previous screen from X on (default all 0)
};

// The whole payload for a screen in which LINE alone changed.
Bytes single_line_payload(int line, const Bytes& coded) {
    Bytes p = cat({{static_cast<uint8_t>(line), static_cast<uint8_t>(line >> 8), 1, 0}, coded});
    if (p.size() % 2) p.push_back(kPad);
    return p;
}

// A coded line is a packet count followed by its packets, and a packet's skip is one byte. To pass
// pixel 255, a one-pixel literal rewrites that unchanged pixel as a bridge: for pixel 300 the
// position moves 255 + 1 + 44. The bridge counts as a packet, hence the leading 2 in those rows.
TEST(LineDelta, CodesOneChangedLineAsPacketsOfSkipsRunsAndLiterals) {
    const Bytes alt320 = alternating(320);
    // The rows fix how many agreeing pixels are worth a new packet. Two stay inside a literal and
    // three end it, while a run is cut by four but not by three. At the end of the changed part a
    // shorter agreement suffices: of eight 9s whose last two were already there, a run of 6 is
    // coded.
    const std::vector<LineCase> cases = {
        {"pixel 10 of line 5", 5, 10, {7}, cat({{1}, lc_literal(10, {7})})},
        {"pixel 0 of line 199", 199, 0, {7}, cat({{1}, lc_literal(0, {7})})},
        {"pixel 255: a skip of 255 needs no bridge", 3, 255, {7}, cat({{1}, lc_literal(255, {7})})},
        {"pixel 256: bridge, then skip 0", 3, 256, {7}, cat({{2}, lc_literal(255, {0}), lc_literal(0, {7})})},
        {"pixel 300: bridge, then skip 44", 3, 300, {7}, cat({{2}, lc_literal(255, {0}), lc_literal(44, {7})})},
        {"pixel 318: the unchanged last pixel is copied along",
         3, 318, {7}, cat({{2}, lc_literal(255, {0}), lc_literal(62, {7, 0})})},
        {"pixel 319", 3, 319, {7}, cat({{2}, lc_literal(255, {0}), lc_literal(63, {7})})},
        {"pixels 316 and 318: the last four go as one literal",
         3, 316, {7, 0, 7}, cat({{2}, lc_literal(255, {0}), lc_literal(60, {7, 0, 7, 0})})},
        {"pixels 100 to 119 set to 9", 3, 100, Bytes(20, 9), cat({{1}, lc_run(100, 20, 9)})},
        {"9 9 9 9 0 0 0 0 9 9",
         3, 100, {9, 9, 9, 9, 0, 0, 0, 0, 9, 9}, cat({{2}, lc_run(100, 4, 9), lc_literal(4, {9, 9})})},
        {"1 2 3 4 0 5: one literal", 3, 100, {1, 2, 3, 4, 0, 5}, cat({{1}, lc_literal(100, {1, 2, 3, 4, 0, 5})})},
        {"1 2 3 4 0 0 0 5: three agreeing pixels end the literal",
         3, 100, {1, 2, 3, 4, 0, 0, 0, 5}, cat({{2}, lc_literal(100, {1, 2, 3, 4}), lc_literal(3, {5})})},
        {"1 0 0 2: two agreeing pixels stay in the literal",
         3, 100, {1, 0, 0, 2}, cat({{1}, lc_literal(100, {1, 0, 0, 2})})},
        {"1 2 3 then seven 9: literal, then run",
         3, 100, {1, 2, 3, 9, 9, 9, 9, 9, 9, 9}, cat({{2}, lc_literal(100, {1, 2, 3}), lc_run(0, 7, 9)})},
        {"run of 200: runs of 127 and 73", 3, 50, Bytes(200, 9), cat({{2}, lc_run(50, 127, 9), lc_run(0, 73, 9)})},
        {"every pixel changed, no equal neighbours: 327 bytes",
         3, 0, alt320,
         cat({{3}, lc_literal(0, slice(alt320, 0, 127)), lc_literal(0, slice(alt320, 127, 127)),
              lc_literal(0, slice(alt320, 254, 66))})},
        // Runs cut short where the old line agrees.
        {"run cut where four agreeing pixels begin",
         3, 100, Bytes(10, 9), cat({{2}, lc_run(100, 4, 9), lc_literal(4, {9, 9})}), {0, 0, 0, 0, 9, 9, 9, 9, 0, 0}},
        {"run cut to one pixel",
         3, 100, Bytes(10, 9), cat({{2}, lc_run(100, 1, 9), lc_run(4, 5, 9)}), {0, 9, 9, 9, 9, 0, 0, 0, 0, 0}},
        {"run cut where a shorter agreement reaches its end",
         3, 100, Bytes(8, 9), cat({{1}, lc_run(100, 6, 9)}), {0, 0, 0, 0, 0, 0, 9, 9}},
        {"three agreeing pixels do not cut a run",
         3, 100, Bytes(8, 9), cat({{1}, lc_run(100, 8, 9)}), {0, 0, 9, 9, 9, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Screen prev = blank_screen(), next = blank_screen();
        // The old pixels decide where a run is cut. With 0 9 9 9 9 0 0 0 0 0 before and ten 9s
        // after, pixels 101 to 104 agree, so the line becomes a run of 1, a skip of 4 and a run of
        // 5.
        if (!c.old_pixels.empty()) put(prev, c.line, c.x, c.old_pixels);
        put(next, c.line, c.x, c.pixels);
        const Bytes want = single_line_payload(c.line, c.coded);
        Bytes buf = delta_buffer();
        const auto got = line_delta(prev, next, buf);
        // A fatal assertion, because the next statement dereferences the result and would do so on
        // an empty optional if the coder gave up.
        ASSERT_EQ(got, static_cast<int>(want.size())) << c.name;
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + *got), want) << c.name;
        // The packets are applied to prev in place, turning it into the decoded screen. This has
        // to come after coding, which needs the old pixels.
        ASSERT_TRUE(support::apply_delta(std::span(buf.data(), *got), prev)) << c.name;
        EXPECT_EQ(prev, next) << c.name;
    }
}

TEST(LineDelta, EqualScreensWriteNothing) {
    const Screen s = alternating(kWidth * kHeight, 3, 4);
    Bytes buf = delta_buffer();
    // Equal screens give a present value of 0, not an empty result, and not even the four header
    // bytes are written, as the check for untouched bytes shows.
    EXPECT_EQ(line_delta(s, s, buf), 0);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == kUntouched; }));
}

TEST(LineDelta, CodesTheLinesFromTheFirstToTheLastChangedOne) {
    struct Case {
        const char* name;
        std::vector<int> lines;  // lines whose pixel 0 becomes 7
        Bytes want;
    };
    const std::vector<Case> cases = {
        {"lines 0 and 2: 13 bytes and a zero pad", {0, 2}, {0, 0, 3, 0, 1, 0, 1, 7, 0, 1, 0, 1, 7, 0}},
        {"lines 3 and 6: unchanged lines inside coded, below left out",
         {3, 6}, {3, 0, 4, 0, 1, 0, 1, 7, 0, 0, 1, 0, 1, 7}},
        {"lines 198 and 199", {198, 199}, {198, 0, 2, 0, 1, 0, 1, 7, 1, 0, 1, 7}},
    };
    for (const auto& c : cases) {
        Screen prev = blank_screen(), next = blank_screen();
        for (int y : c.lines) next[y * kWidth] = 7;
        Bytes buf = delta_buffer();
        const auto got = line_delta(prev, next, buf);
        ASSERT_EQ(got, static_cast<int>(c.want.size())) << c.name;
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + *got), c.want) << c.name;
    }
}

// A line of N changed pixels without equal neighbours from pixel 0, the rest
// unchanged: N + 3 bytes up to N = 127, N + 5 up to 254.
Bytes changed_prefix(int n) { return alternating(n); }

struct LimitCase {
    const char* name;
    std::function<void(Screen&)> change;  // applied to the new screen; the old one is all 0
    std::optional<int> want_end;
};

TEST(LineDelta, GivesUpWhenTheCodedLinesReach60000Bytes) {
    // A full line costs 327 bytes: one packet count, three literals with two bytes ahead of each,
    // and 320 pixels. So 183 such lines take 59,841 bytes, just under the limit.
    auto full = [](Screen& s, int lines) {
        for (int y = 0; y < lines; ++y) put(s, y, 0, alternating(320));
    };
    // The limit applies to the lines alone, without header and pad, and is tested as coding
    // proceeds. In the third case the last changed line ends at 59,991 and the ninth unchanged
    // line below it reaches 60,000, so the coder gives up although those zero bytes would have
    // been dropped. In the fourth, 59,983 + 16 = 59,999 stays under, and the 16 bytes are then
    // taken back.
    const std::vector<LimitCase> cases = {
        {"183 full lines, 16 unchanged, a last line of 143: 60,000",
         [&](Screen& s) { full(s, 183); put(s, 199, 0, changed_prefix(138)); }, std::nullopt},
        {"183 full lines, 16 unchanged, a last line of 142: 59,999",
         [&](Screen& s) { full(s, 183); put(s, 199, 0, changed_prefix(137)); }, 4 + 59999 + 1},
        {"zero bytes of trailing unchanged lines count: 59,991 + 9",
         [&](Screen& s) { full(s, 183); put(s, 183, 0, changed_prefix(145)); }, std::nullopt},
        {"trailing lines taken back after passing: 59,983 + 16",
         [&](Screen& s) { full(s, 183); put(s, 183, 0, changed_prefix(137)); }, 4 + 59841 + 142 + 1},
        {"every line fully changed", [&](Screen& s) { full(s, 200); }, std::nullopt},
    };
    for (const auto& c : cases) {
        Screen prev = blank_screen(), next = blank_screen();
        c.change(next);
        Bytes buf = delta_buffer();
        const auto got = line_delta(prev, next, buf);
        ASSERT_EQ(got, c.want_end) << c.name;
        // After giving up there is no payload length, so there is nothing to decode.
        if (!got) continue;
        support::PacketStats st;
        ASSERT_TRUE(support::apply_delta(std::span(buf.data(), *got), prev, &st)) << c.name;
        EXPECT_EQ(prev, next) << c.name;
        // Both payloads that get here have an odd length before padding: 4 + 59,999 = 60,003 and 4
        // + 59,983 = 59,987.
        EXPECT_TRUE(st.padded) << c.name;
        EXPECT_EQ(st.pad_value, kPad) << c.name;
    }
}

TEST(LineDelta, StopsWritingRightAfterThe184thFullLine) {
    Screen prev = blank_screen(), next = blank_screen();
    for (int y = 0; y < kHeight; ++y) put(next, y, 0, alternating(320));
    Bytes buf = delta_buffer();
    ASSERT_EQ(line_delta(prev, next, buf), std::nullopt);
    // The 183rd line ends at 59,841, still under the limit, so the 184th is written whole before
    // the coder stops. Four bytes are counted for the header, which this test does not look at.
    const int written = 4 + 184 * 327;  // 60,168 bytes of lines
    // The last pixel of the 184th line proves that the line was finished; the untouched bytes
    // behind it prove that a 185th was not begun.
    EXPECT_EQ(buf[written - 1], 2);
    EXPECT_TRUE(std::all_of(buf.begin() + written, buf.end(), [](uint8_t b) { return b == kUntouched; }));
}

// ---------------------------------------------------------------- round trips

TEST(RoundTrip, LineDeltaTurnsThePreviousScreenIntoTheNewOne) {
    // The fixed seed gives the same 400 rounds on each run, so a round number from a failure can
    // be replayed.
    support::ScreenGen g(99);
    int coded = 0;
    Screen prev = support::any_screen(g);
    for (int round = 0; round < 400; ++round) {
        const Screen next = support::changed_screen(g, prev);
        SCOPED_TRACE(round);
        Bytes buf = delta_buffer();
        const std::optional<int> end = line_delta(prev, next, buf);
        // First and last changed lines, found independently.
        int first = kHeight, last = -1;
        for (int y = 0; y < kHeight; ++y)
            if (std::memcmp(prev.data() + y * kWidth, next.data() + y * kWidth, kWidth) != 0) {
                first = std::min(first, y);
                last = y;
            }
        // A round where the coder gives up on changed screens matches neither branch and is
        // accepted without a check; the final count of coded rounds limits how often that may
        // happen.
        if (first == kHeight) {
            EXPECT_EQ(end, 0);
        } else if (end) {
            ++coded;
            const int n = *end;
            // The shift binds tighter than the or, so this reads a 16-bit number with its low byte
            // first.
            EXPECT_EQ(buf[0] | buf[1] << 8, first);
            EXPECT_EQ(buf[2] | buf[3] << 8, last - first + 1);
            Screen decoded = prev;
            support::PacketStats st;
            ASSERT_TRUE(support::apply_delta(std::span(buf.data(), n), decoded, &st));
            ASSERT_EQ(decoded, next);
            // The lines must stay below the limit, so the longest payload is 4 + 59,999 + 1 =
            // 60,004 bytes.
            EXPECT_LT(n, 4 + fli::kGiveUpBytes + 1);
            EXPECT_GE(st.min_run, 1);
            EXPECT_LE(st.max_run, 127);
            EXPECT_GE(st.min_literal, 1);
            EXPECT_LE(st.max_literal, 127);
            EXPECT_LE(st.max_skip, 255);
            EXPECT_LE(st.max_line_packets, 128);
            // The bound follows from the packet limit: one count byte, two bytes ahead of the data
            // in each of 128 packets, and at most 320 pixel bytes make 1 + 256 + 320 = 577.
            EXPECT_LE(st.max_line_bytes, 577);
            EXPECT_EQ(st.pad_value, kPad);
        }
        // The next round starts from the true screen, not the decoded one, so each round stands
        // alone even after a give-up.
        prev = next;
    }
    // Without this the test could pass with few payloads decoded, should most rounds produce equal
    // screens or give-ups.
    EXPECT_GT(coded, 200);
}

// ---------------------------------------------------------------- real players

// A minimal animation file around coded payloads: enough for a player to
// show the frames, so that their decoders judge the payloads.
struct FliBuilder {
    // Room for the 128-byte file header comes first, so frames can be appended right away; finish
    // fills in the fields once size and frame count are known.
    Bytes file = Bytes(128, 0);
    int frames = 0;
    std::vector<std::vector<uint16_t>> types;  // chunk types of each frame

    static void put32(Bytes& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    static void put16(Bytes& b, size_t at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void frame(const std::vector<std::pair<uint16_t, Bytes>>& chunks) {
        Bytes f(16, 0);
        // The entry is added before the chunks are looked at, so a frame without chunks still
        // shows up in types as an empty list.
        types.emplace_back();
        for (const auto& [type, payload] : chunks) {
            types.back().push_back(type);
            Bytes c(6, 0);
            // A chunk's size includes its own 6-byte header, just as the frame's size below
            // includes its 16 bytes. A frame without chunks is thus 16 bytes long and still counts
            // as a frame.
            put32(c, 0, static_cast<uint32_t>(6 + payload.size()));
            put16(c, 4, type);
            f.insert(f.end(), c.begin(), c.end());
            f.insert(f.end(), payload.begin(), payload.end());
        }
        put32(f, 0, static_cast<uint32_t>(f.size()));
        put16(f, 4, 0xF1FA);
        put16(f, 6, static_cast<uint16_t>(chunks.size()));
        file.insert(file.end(), f.begin(), f.end());
        ++frames;
    }
    // Call this after the last frame: size and frame count are taken from what has been appended
    // so far. The result is a copy, so the builder keeps its own bytes.
    Bytes finish(uint16_t speed) {
        put32(file, 0, static_cast<uint32_t>(file.size()));
        put16(file, 4, 0xAF11);
        put16(file, 6, static_cast<uint16_t>(frames));
        put16(file, 8, kWidth);
        put16(file, 10, kHeight);
        put16(file, 12, 8);
        put16(file, 16, speed);
        return file;
    }
};

Bytes read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // The stream buffer is read byte by byte without skipping whitespace. A file that could not be
    // opened gives an empty result, which the callers' size assertions catch.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Frame {
    Screen pixels;
    Bytes cmap;
};

// Frames exercising each coder's cases: a byte-run first frame, line deltas
// with bridges, cut runs and short tails, a colour change alone, a delta that
// gives up (copy chunk), and an unchanged frame.
std::vector<Frame> peer_frames() {
    support::ScreenGen g(5);
    Bytes cmap(768);
    // Components stay within 0 to 63, the 6-bit range of the file's palette. For i = 15 this gives
    // (105 + 5) % 64 = 46.
    for (int i = 0; i < 768; ++i) cmap[i] = static_cast<uint8_t>((i * 7 + i / 3) % 64);
    std::vector<Frame> f;
    f.push_back({support::run_screen(g, 200, 6), cmap});
    Screen s = f.back().pixels;
    for (int y = 0; y < kHeight; y += 7) {
        s[y * kWidth + 300] = 7;
        s[y * kWidth + 318] = 9;
        std::fill_n(s.begin() + y * kWidth + 100, 10, 9);
    }
    f.push_back({s, cmap});
    f.push_back({support::changed_screen(g, s), cmap});
    Bytes cmap2 = cmap;
    // Both edits change a value: component 15 goes from 46 to 1 and component 767, the very last,
    // from 56 to 63. With the pixels left alone, the frame yields a colour chunk and nothing else.
    cmap2[15] = 1;
    cmap2[3 * 255 + 2] = 63;
    f.push_back({f.back().pixels, cmap2});
    f.push_back({support::changed_screen(g, f.back().pixels), cmap2});
    // Going back to the first palette here pairs a colour chunk with the copy chunk in one frame.
    f.push_back({support::noise_screen(g, 256), cmap});
    const Frame same = f.back();
    f.push_back(same);
    f.push_back({support::slide_like_screen(g), cmap});
    return f;
}

Bytes build_peer_file(const std::vector<Frame>& frames, std::vector<std::vector<uint16_t>>& types) {
    FliBuilder b;
    for (size_t i = 0; i < frames.size(); ++i) {
        std::vector<std::pair<uint16_t, Bytes>> chunks;
        Bytes buf = delta_buffer();
        // Copies the bytes out of buf, which a frame's coders share: the colour chunk must be
        // saved before line_delta overwrites the same space.
        const auto coded = [&](int n) { return Bytes(buf.begin(), buf.begin() + n); };
        if (i == 0) {
            // One packet, skip 0 and count 0, which in this format means 256 colours, followed by
            // the 768 components. The first frame sets the whole palette, having no earlier one to
            // build on.
            chunks.push_back({11, cat({{1, 0, 0, 0}, frames[0].cmap})});
            const std::optional<int> end = byte_run::code_screen(view(frames[0].pixels), out_of<byte_run::kScreenCapacity>(buf));
            chunks.push_back(end ? std::pair<uint16_t, Bytes>{15, coded(*end)}
                                 : std::pair<uint16_t, Bytes>{16, frames[0].pixels});
        } else {
            const Frame& p = frames[i - 1];
            const Frame& n = frames[i];
            const int colors = color_chunk::code_palette_delta(core::PaletteView(p.cmap.data(), 768),
                                                           core::PaletteView(n.cmap.data(), 768),
                                                           out_of<color_chunk::kCapacity>(buf));
            if (colors != 0) chunks.push_back({11, coded(colors)});
            const std::optional<int> end = line_delta(p.pixels, n.pixels, buf);
            // Presence is tested before the number, since an optional holding 0 is still true.
            // Empty means the raw 64,000 pixels are stored, 0 means no pixel chunk, and a length
            // means a line delta.
            if (!end)
                chunks.push_back({16, n.pixels});
            else if (*end != 0)
                chunks.push_back({12, coded(*end)});
        }
        b.frame(chunks);
    }
    types = b.types;
    return b.finish(5);
}

class Players : public testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes running at the same time out of each
        // other's directory.
        dir = std::filesystem::temp_directory_path() / ("reelsmith_codec_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        frames = peer_frames();
        std::vector<std::vector<uint16_t>> types;
        const Bytes file = build_peer_file(frames, types);
        // The frames cover every kind of chunk the coders lead to, and an empty frame.
        const std::vector<std::vector<uint16_t>> want = {{11, 15}, {12}, {12}, {11}, {12}, {11, 16}, {}, {12}};
        // A mismatch here is fatal in SetUp, so the test body does not run on a file that lacks
        // one of the intended chunk kinds; TearDown still removes the directory.
        ASSERT_EQ(types, want);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a player opens it.
        std::ofstream(dir / "peer.fli", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
    std::vector<Frame> frames;
};

// Indices and palette both: ffmpeg writes each frame as 64,000 indices and a
// palette of 256 four-byte entries (blue, green, red, alpha), its components
// widened from 6 to 8 bits, so they are compared in their top 6 bits.
TEST_F(Players, FfmpegDecodesEveryFrameExactly) {
    if (!support::have_ffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    const support::RunResult r = support::run_program(
        support::ffmpeg_path(),
        {"-v", "error", "-y", "-i", (dir / "peer.fli").string(), "-f", "rawvideo", "-pix_fmt", "pal8", (dir / "out.pal").string()},
        dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes out = read_file(dir / "out.pal");
    const size_t per = kWidth * kHeight + 1024;
    // Eight frames of 65,024 bytes are expected, the one without chunks included. The assertion
    // also guards the iterator arithmetic below.
    ASSERT_EQ(out.size(), frames.size() * per);
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto at = out.begin() + i * per;
        EXPECT_TRUE(std::equal(frames[i].pixels.begin(), frames[i].pixels.end(), at)) << "frame " << i;
        Bytes pal(768);
        // Entries are stored blue first, so 2 - c reads red, green, blue for c = 0, 1, 2. The
        // shift drops the two low bits that widening adds: 46 becomes a value from 184 to 187, and
        // each of those gives 46 again.
        for (int k = 0; k < 256; ++k)
            for (int c = 0; c < 3; ++c) pal[3 * k + c] = static_cast<uint8_t>(at[kWidth * kHeight + 4 * k + 2 - c] >> 2);
        EXPECT_EQ(pal, frames[i].cmap) << "frame " << i;
    }
}

TEST_F(Players, PillowDecodesEveryFrameExactly) {
    if (!support::have_pillow()) GTEST_SKIP() << "Pillow not installed";
    // The script writes 64,000 indices and 768 palette bytes per frame, until seeking past the
    // last frame raises EOFError, its normal way out.
    const std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "out = open(sys.argv[2], 'wb')\n"
        "try:\n"
        "    while True:\n"
        "        out.write(im.tobytes())\n"
        "        out.write(bytes(im.getpalette()[:768]))\n"
        "        im.seek(im.tell() + 1)\n"
        "except EOFError:\n"
        "    pass\n";
    std::ofstream(dir / "dump.py") << script;
    const support::RunResult r = support::run_program(
        "/usr/bin/python3", {(dir / "dump.py").string(), (dir / "peer.fli").string(), (dir / "out.bin").string()}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes out = read_file(dir / "out.bin");
    const size_t per = kWidth * kHeight + 768;
    ASSERT_EQ(out.size(), frames.size() * per);
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto at = out.begin() + i * per;
        EXPECT_TRUE(std::equal(frames[i].pixels.begin(), frames[i].pixels.end(), at)) << "frame " << i;
        if (i > 0) continue;  // Pillow shows every frame in the first frame's palette
        Bytes pal(at + kWidth * kHeight, at + per), want(768);
        // The expected palette is widened here instead of narrowing Pillow's, so the low two bits
        // must be zero as well: 46 has to come out as exactly 184.
        for (int k = 0; k < 768; ++k) want[k] = static_cast<uint8_t>(frames[i].cmap[k] << 2);
        EXPECT_EQ(pal, want) << "frame " << i;
    }
}

}  // namespace
