/*
 * Tests the byte-run coder for single lines and for whole screens. Line cases compare the output
 * with packets built by hand; screen cases compare the end offset, then decode the bytes and
 * expect the same pixels back. Buffers start out filled with kUntouched, so a write past the
 * allowed end can be seen. A whole screen may give up when its lines reach 60,000 bytes, and
 * callers must test the optional before they use the bytes. Random screens at the end check the
 * ranges of the packets as well as the round trip.
 */
#include "fli/byte_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/frame.hpp"
#include "fli/format.hpp"
#include "support/flidecode.hpp"
#include "support/screens.hpp"

namespace {

// The hand-built screens and bytes of the tables (alternating, put, cat,
// slice, view, out_of, kUntouched).
using namespace support;
using Screen = TestScreen;

constexpr int kWidth = core::kScreenWidth;
constexpr int kHeight = core::kScreenHeight;
constexpr uint8_t kPad = fli::kPadByte;

// A literal packet (negative count) and a run packet.
Bytes brun_literal(const Bytes& px) { return cat({{static_cast<uint8_t>(-static_cast<int>(px.size()))}, px}); }
// The count stays positive as a signed byte only up to 127, which is why longer runs appear below
// as several packets.
Bytes brun_run(int n, uint8_t v) { return {static_cast<uint8_t>(n), v}; }

// A buffer of exactly the size the screen coder asks for, untouched.
Bytes brun_buffer() { return Bytes(byte_run::kScreenCapacity, kUntouched); }
std::optional<int> brun(const Screen& s, Bytes& buf) { return byte_run::code_screen(view(s), out_of<byte_run::kScreenCapacity>(buf)); }

TEST(ByteRunLine, CodesRunsOfThreeOrMoreAndLiteralsOfTheRest) {
    const Bytes alt320 = alternating(320);
    const Bytes alt300 = alternating(300, 4, 5);
    // 129 pixels leave 2 after a full run of 127, too few for a run, so they become a literal. 191
    // splits into 127 and 64.
    Bytes two_values(129, 6);
    two_values.insert(two_values.end(), 191, 8);
    struct Case {
        const char* name;
        Bytes line;
        Bytes want;
    };
    // Each expected line begins with its packet count. 320 equal pixels take 1 + 3 * 2 = 7 bytes;
    // 320 alternating ones take 1 + 3 + 320 = 324.
    const std::vector<Case> cases = {
        {"320 equal pixels: 7 bytes", Bytes(320, 9), cat({{3}, brun_run(127, 9), brun_run(127, 9), brun_run(66, 9)})},
        {"320 without three equal neighbours: 324 bytes",
         alt320,
         cat({{3}, brun_literal(slice(alt320, 0, 127)), brun_literal(slice(alt320, 127, 127)),
              brun_literal(slice(alt320, 254, 66))})},
        {"1 1 2 3 3 3 4 4",
         {1, 1, 2, 3, 3, 3, 4, 4},
         cat({{3}, brun_literal({1, 1, 2}), brun_run(3, 3), brun_literal({4, 4})})},
        {"1 1 1 1 2", {1, 1, 1, 1, 2}, cat({{2}, brun_run(4, 1), brun_literal({2})})},
        {"129 of one value, 191 of another",
         two_values,
         cat({{4}, brun_run(127, 6), brun_literal({6, 6}), brun_run(127, 8), brun_run(64, 8)})},
        {"a 300-pixel literal splits 127, 127, 46",
         alt300,
         cat({{3}, brun_literal(slice(alt300, 0, 127)), brun_literal(slice(alt300, 127, 127)),
              brun_literal(slice(alt300, 254, 46))})},
        {"a run of three ends the line", {1, 2, 5, 5, 5}, cat({{2}, brun_literal({1, 2}), brun_run(3, 5)})},
        {"two equal pixels are no run", {3, 3}, cat({{1}, brun_literal({3, 3})})},
        {"a run splitting a literal", {1, 2, 7, 7, 7, 1, 2}, cat({{3}, brun_literal({1, 2}), brun_run(3, 7), brun_literal({1, 2})})},
        {"empty line", {}, {0}},
    };
    for (const auto& c : cases) {
        // The extra byte lies outside the span given to the coder and serves as a guard.
        Bytes buf(byte_run::kLineCapacity + 1, kUntouched);
        const int n = byte_run::code_line(c.line, out_of<byte_run::kLineCapacity>(buf));
        // Stops the test on a wrong length, before want.size() is used to cut the buffer.
        ASSERT_EQ(n, static_cast<int>(c.want.size())) << c.name;
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + c.want.size()), c.want) << c.name;
        // Scratch writes past the returned length stay within the capacity.
        EXPECT_EQ(buf[byte_run::kLineCapacity], kUntouched) << c.name;
    }
}

// A line of N alternating pixels, then 320 - N of colour 7 (3 to 127 of them):
// N + 4 bytes up to N = 127, N + 5 up to 254, N + 6 beyond.
Bytes literal_then_run(int n) {
    // The literal ends in a colour other than 7, so the run keeps its full length. With n = 272
    // the line takes 1 + 3 + 272 + 2 = 278 bytes.
    return cat({alternating(n), Bytes(320 - n, 7)});
}

struct BrunScreenCase {
    const char* name;
    std::function<Screen()> make;
    std::optional<int> want_end;  // nullopt: gives up
};

// The limit applies to the sum of the lines before padding. 184 * 324 + 15 * 7 + 278 = 59,999
// passes and is padded to 60,000; one literal pixel more makes 60,000 and gives up.
TEST(ByteRun, CodesWholeScreensPadsOddTotalsAndGivesUpAt60000) {
    const std::vector<BrunScreenCase> cases = {
        {"one colour: 200 lines of 7 bytes, no pad", [] { return blank_screen(5); }, 1400},
        {"one line of 10 bytes makes the total odd",
         [] {
             // The changed line has 318 pixels of colour 5, three runs, and a literal of two: 1 +
             // 6 + 3 = 10 bytes. The total is 199 * 7 + 10 = 1403, and the pad makes it 1404.
             Screen s = blank_screen(5);
             put(s, 77, 318, {6, 7});
             return s;
         },
         1404},
        {"lines totalling 59,999 pass",
         [] {
             Screen s = blank_screen(7);
             for (int y = 0; y < 184; ++y) put(s, y, 0, alternating(320));
             put(s, 199, 0, literal_then_run(272));
             return s;
         },
         60000},
        {"lines totalling 60,000 give up",
         [] {
             Screen s = blank_screen(7);
             for (int y = 0; y < 184; ++y) put(s, y, 0, alternating(320));
             put(s, 199, 0, literal_then_run(273));
             return s;
         },
         std::nullopt},
        {"no three equal neighbours anywhere: gives up at the 186th line",
         [] {
             Screen s = blank_screen();
             for (int y = 0; y < kHeight; ++y) put(s, y, 0, alternating(320, static_cast<uint8_t>(y), static_cast<uint8_t>(y + 1)));
             return s;
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        const Screen s = c.make();
        Bytes buf = brun_buffer();
        const auto got = brun(s, buf);
        ASSERT_EQ(got, c.want_end) << c.name;
        // A screen that was given up has no end offset, so there is nothing to decode.
        if (!got) continue;
        // Starts from kUntouched, so that pixels the decoder skips do not pass for decoded zeros.
        Screen decoded = blank_screen(kUntouched);
        support::PacketStats st;
        ASSERT_TRUE(support::decode_brun(std::span(buf.data(), *got), decoded, &st)) << c.name;
        EXPECT_EQ(decoded, s) << c.name;
        EXPECT_EQ(st.pad_value, kPad) << c.name;
    }
}

// The total is tested after a whole line is written, so the output may run past the limit by part
// of a line: 185 lines make 59,940 bytes, the next one 60,264.
TEST(ByteRun, StopsWritingRightAfterTheLineThatReachesTheLimit) {
    Screen s = blank_screen();
    for (int y = 0; y < kHeight; ++y) put(s, y, 0, alternating(320));
    Bytes buf = brun_buffer();
    ASSERT_EQ(brun(s, buf), std::nullopt);
    // 186 lines of 324 bytes were written, the 187th was not begun.
    EXPECT_EQ(buf[186 * 324 - 1], 2);  // last pixel of line 185
    EXPECT_EQ(buf[185 * 324], 3);      // packet count of line 185
    EXPECT_TRUE(std::all_of(buf.begin() + 186 * 324, buf.end(), [](uint8_t b) { return b == kUntouched; }));
}

TEST(ByteRun, OddTotalGetsAZeroPadByte) {
    Screen s = blank_screen(5);
    put(s, 77, 318, {6, 7});
    Bytes buf = brun_buffer();
    ASSERT_EQ(brun(s, buf), 1404);
    EXPECT_EQ(buf[1403], 0);
}

TEST(ByteRunLine, WritesNothingForALineLongerThanAScreenLineAndFillsItsSizeWithTheLongest) {
    Bytes buf(byte_run::kLineCapacity, kUntouched);
    // Zero bytes returned means refused. An empty line is different: it gives one byte, a packet
    // count of 0.
    EXPECT_EQ(byte_run::code_line(Bytes(321, 1), out_of<byte_run::kLineCapacity>(buf)), 0);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == kUntouched; }));
    EXPECT_EQ(byte_run::code_line(alternating(320), out_of<byte_run::kLineCapacity>(buf)), byte_run::kLineCapacity);
}

TEST(RoundTrip, ByteRunDecodesToTheScreenWithinTheFormatsRanges) {
    support::ScreenGen g(1234);
    int coded = 0;
    for (int round = 0; round < 300; ++round) {
        const Screen s = support::any_screen(g);
        Bytes buf = brun_buffer();
        const std::optional<int> end = brun(s, buf);
        if (!end) continue;
        ++coded;
        SCOPED_TRACE(round);
        const int n = *end;
        Screen decoded = blank_screen(kUntouched);
        support::PacketStats st;
        ASSERT_TRUE(support::decode_brun(std::span(buf.data(), n), decoded, &st));
        ASSERT_EQ(decoded, s);
        // The lines total less than the limit, and one pad byte may follow.
        EXPECT_LT(n, fli::kGiveUpBytes + 2);
        EXPECT_GE(st.min_run, 3);
        EXPECT_LE(st.max_run, 127);
        EXPECT_GE(st.min_literal, 1);
        EXPECT_LE(st.max_literal, 127);
        // The most packets come from one odd pixel followed by a run of three, over and over: 320
        // / 4 * 2 = 160, which still fits the count byte.
        EXPECT_LE(st.max_line_packets, 160);
        EXPECT_LE(st.max_line_bytes, 324);
        EXPECT_EQ(st.pad_value, kPad);
    }
    // Screens that give up are skipped above, so this makes sure that enough of the 300 were
    // really decoded.
    EXPECT_GT(coded, 150);
}

}  // namespace
