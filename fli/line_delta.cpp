#include "fli/line_delta.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/frame.hpp"
#include "fli/format.hpp"
#include "fli/scans.hpp"

namespace line_delta {

namespace {

constexpr int kWidth = core::kScreenWidth;
constexpr int kHeight = core::kScreenHeight;

// Longest skip a packet carries: the skip is one byte. A longer gap takes a
// bridge packet that copies the pixel after the 255 skipped ones (pinned by
// LineDelta.CodesOneChangedLineAsPacketsOfSkipsRunsAndLiterals).
constexpr int kMaxSkip = 255;
// The choices of the coding, which decide the files' bytes and so stay as
// the files have always been written (pinned by
// LineDelta.CodesOneChangedLineAsPacketsOfSkipsRunsAndLiterals and
// CoderGolden.EveryCoderWritesTheBytesOfTheReference): this many remaining
// pixels or fewer go out as one literal; it takes this many equal new pixels
// to make a run, and this many agreeing pixels to cut a run short.
constexpr int kDeltaShortTail = 4;
// Three agreeing pixels end a literal.
constexpr int kDeltaLiteralStop = 3;

std::span<const uint8_t> screen_line(core::ConstScreenView screen, int y) {
    return screen.subspan(static_cast<size_t>(y) * kWidth, kWidth);
}

// Two screen lines agree everywhere: the library compare, the fastest at hand.
bool lines_agree(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    return std::memcmp(a.data(), b.data(), kWidth) == 0;
}

}  // namespace

namespace {

// Bit J: bits I + J to I + J + K - 1 of ROW all set (K from 1 to 4).
uint64_t all_set_from(const scans::Row& row, int i, int k) {
    uint64_t r = scans::bits_from(row, i);
    for (int d = 1; d < k; ++d) r &= scans::bits_from(row, i + d);
    return r;
}

// Where old and new begin to agree for K pixels within START to END (at most
// 127 pixels on), START being a pixel where they differ, from the row of
// agreeing pixels: the first place K agreeing pixels begin, when they lie
// within the range. Else, near the end of the range, the first agreeing
// stretch that begins in its last K - 1 pixels counts when it reaches the
// end; else END.
int agreement_within(const scans::Row& agree, int k, int start, int end) {
    const int last = end - k;  // the last place K agreeing pixels may begin
    for (int base = start; base <= last; base += 64) {
        const uint64_t found = all_set_from(agree, base, k);
        if (found != 0) {
            const int q = base + std::countr_zero(found);
            if (q <= last) return q;
            break;
        }
    }
    // Agreeing stretches that begin in the last K - 1 pixels (their left
    // neighbour differs; START, which differs, begins none).
    const int from = std::max(start, last + 1);
    const uint64_t range = (uint64_t{1} << (end - from)) - 1;
    const uint64_t here = scans::bits_from(agree, from);
    const uint64_t begins = here & ~scans::bits_from(agree, from - 1) & range;
    if (begins == 0) return end;
    const int tail = std::countr_zero(begins);
    const uint64_t to_end = range & ~((uint64_t{1} << tail) - 1);
    return (here & to_end) == to_end ? from + tail : end;
}

// The packet the line coder writes at a pixel POS that differs, within END
// (at most 127 pixels on), asked of the line's row of agreeing pixels and its
// bytes: the slow way, for the packets that reach past what 64 bits from POS
// tell.
class SlowPacket {
public:
    SlowPacket(std::span<const uint8_t> next, const scans::Row& agree) : next_(next), agree_(agree) {}
    // Where the equal new pixels from POS end.
    int run_end(int pos, int end) const { return pos + scans::repeat_length(next_.subspan(pos, end - pos)); }
    // Where old and new begin to agree for K pixels.
    int agreement(int k, int pos, int end) const { return agreement_within(agree_, k, pos, end); }
    // Where a literal from POS up to STOP ends: before a run of four equal
    // new pixels that lies wholly before STOP (it takes five pixels or more).
    int literal_end(int pos, int stop) const {
        return stop - pos <= kDeltaShortTail ? stop : pos + scans::run_start(next_.subspan(pos, stop - pos), kDeltaShortTail);
    }

private:
    std::span<const uint8_t> next_;
    const scans::Row& agree_;
};

// The size of the packet at POS, a run or not, within END, the slow way.
[[gnu::noinline]] int slow_packet(std::span<const uint8_t> next, const scans::Row& agree, int pos, int end, bool run) {
    const SlowPacket slow(next, agree);
    return run ? slow.agreement(kDeltaShortTail, pos, slow.run_end(pos, end)) - pos
               : slow.literal_end(pos, slow.agreement(kDeltaLiteralStop, pos, end)) - pos;
}

// The rows of one line: AGREE marks the new pixels that agree with the
// previous line's, SAME those equal to their right neighbour.
struct LineRows {
    scans::Row agree, same;
};

// Writes the skip from FROM up to the next packet at AT_PIXEL into OUT from
// AT on (bridge packets for a gap of more than 255 pixels, each a packet of
// its own), or, when AT_PIXEL is within the last few pixels of the line, that
// packet as one literal of them. Returns where the writing ends.
[[gnu::noinline]] int put_skip(const uint8_t* pixels, int count, int at_pixel, int from, uint8_t* out, int at) {
    int skipped = at_pixel - from;
    while (skipped > kMaxSkip) {
        out[at] = kMaxSkip;
        out[at + 1] = 1;
        out[at + 2] = pixels[from + kMaxSkip];
        at += 3;
        from += kMaxSkip + 1;
        skipped -= kMaxSkip + 1;
    }
    out[at++] = static_cast<uint8_t>(skipped);
    const int left = count - at_pixel;
    if (left <= kDeltaShortTail) {
        // The last few pixels of the line, from one that differs: one literal.
        out[at++] = static_cast<uint8_t>(left);
        for (int i = 0; i < left; ++i) out[at + i] = pixels[at_pixel + i];
        at += left;
    }
    return at;
}

// The packets put_skip writes for a gap of SKIPPED pixels and the packet after it.
int skip_packets(int skipped) { return 1 + skipped / (kMaxSkip + 1); }

// The first 57 bits of the rows from a packet's first pixel are exact, and
// every bit past them clear: a clear bit can only hide an agreement or a run,
// never make one up, so whatever is found within them is so, and whatever is
// not found within them is not there as long as the question asked lies
// within them.
constexpr int kKnownBits = 57;
constexpr uint64_t kKnown = (uint64_t{1} << kKnownBits) - 1;
// Marks the first set bit found when there is none: 63, which no question
// within the 57 bits takes for a result.
constexpr uint64_t kNone = uint64_t{1} << 63;

// The size of the packet at POS of a line of COUNT pixels, from the bits A
// and S of its rows there (and the first four equal pixels CUT and the run
// length, which the caller has found), when no simpler rule decides it.
[[gnu::always_inline]] inline int packet_size(const uint8_t* pixels, int count, const scans::Row& agree, int pos, uint64_t a,
                                              int run, int run_length, int cut) {
    const int limit = std::min(count - pos, fli::kMaxPacket);
    const uint64_t a3 = a & (a >> 1) & (a >> 2);  // three agreeing pixels begin here
    const int e = std::min(limit, kKnownBits + ((run_length - kKnownBits) & -run));
    const int k = kDeltaLiteralStop + run;
    const int q = std::countr_zero((a3 & ((a >> 3) | (static_cast<uint64_t>(run) - 1))) | kNone);
    const int literal = run - 1;  // all ones for a literal
    // A literal ends where the run that cuts it short begins, if any.
    const auto cut_short = [&](int stop) {
        const int shorter = literal & -static_cast<int>((stop > kDeltaShortTail) & (cut + kDeltaShortTail < stop));
        return stop + ((cut - stop) & shorter);
    };
    // K agreeing pixels that begin early enough end the packet; they lie
    // within the 57 bits, so the packet does too.
    if (q + k <= e) return cut_short(q);
    // No K agreeing pixels begin early enough: E, or the first agreeing
    // stretch that begins in the last K - 1 pixels, when it reaches E (so
    // the pixel before E agrees).
    int stop = e;
    if ((a >> (e - 1)) & 1) [[unlikely]] {
        const uint64_t begins = a & ~(a << 1) & (~uint64_t{0} << std::max(0, e - k + 1));
        const int t = std::countr_zero(begins | kNone);
        const uint64_t reach_e = (~uint64_t{0} >> (64 - e)) & (~uint64_t{0} << t);
        if (t < e && (~a & reach_e) == 0) stop = t;
    }
    const int size = cut_short(stop);
    // A packet that may reach past the 57 bits: a run longer than they tell
    // that four agreeing pixels do not cut short within them, or a literal
    // with neither three agreeing pixels nor a run that cuts it short within
    // them.
    const int open_run = (run_length > kKnownBits) & (q + 4 > kKnownBits);
    const int open_literal = (a3 == 0) & (cut + kDeltaShortTail >= kKnownBits - 2);
    if ((limit > kKnownBits) & ((open_run & run) | (open_literal & literal))) [[unlikely]]
        return slow_packet(std::span(pixels, static_cast<size_t>(count)), agree, pos, pos + limit, run != 0);
    return size;
}

// A line being coded: PIXELS, COUNT new pixels, from its ROWS into OUT (the
// packet count at OUT[0]), TO where the next byte goes (a pointer, so that
// each byte written needs no address made), POS the first pixel of the next
// packet, which differs and lies more than four pixels from the end while
// the line goes on.
struct Lane {
    const uint8_t* pixels;
    int count;
    const LineRows* rows;
    uint8_t* out;
    uint8_t* to;
    int pos;
    int packets;

    bool more() const { return pos < count - kDeltaShortTail; }
    // The bytes written.
    int at() const { return static_cast<int>(to - out); }
};

// Writes the packet count of LANE, whose last packet is written.
void end_lane(Lane& lane) {
    lane.out[0] = static_cast<uint8_t>(lane.packets & 0xFF);
    lane.pos = lane.count;
}

// Sets LANE to code the line PIXELS of COUNT pixels from ROWS into OUT, and
// writes the skip before its first packet (or the whole line, when it ends
// within a few pixels).
[[gnu::always_inline]] inline void start_lane(Lane& lane, const uint8_t* pixels, int count, const LineRows& rows, uint8_t* out) {
    lane = {pixels, count, &rows, out, out + 1, scans::next_clear(rows.agree, 0), 0};
    if (lane.pos >= count) return end_lane(lane);
    lane.to = out + put_skip(pixels, count, lane.pos, 0, out, 1);
    lane.packets = skip_packets(lane.pos);
    if (!lane.more()) end_lane(lane);
}

// Writes the packet at LANE's POS and the skip after it. Each packet is found
// with a few bit operations from the first 57 bits of both rows from its
// first pixel, the choices between a run and a literal made without a
// branch (real frames would send it either way at random); the few packets
// that reach past those bits are found the slow way, from the row and the
// bytes. Unless GUARDED, OUT has space for sixteen bytes past the line's
// coding and PIXELS sixteen readable bytes past its end (the short literals
// are copied sixteen bytes at once); GUARDED reads nothing past the line and
// writes nothing past kLineCapacity.
template <bool kGuarded>
[[gnu::always_inline]] inline void step(Lane& lane) {
    const uint8_t* const pixels = lane.pixels;
    const int count = kGuarded ? lane.count : kWidth;  // unguarded: a screen line
    const scans::Row& agree = lane.rows->agree;
    uint8_t* const out = lane.out;
    const int pos = lane.pos;
    uint8_t* to = lane.to;
    // A run: the equal pixels from POS, cut short where four agreeing pixels
    // begin. A literal: up to where three agreeing pixels begin, and before a
    // run of four equal ones that lies wholly before that.
    const uint64_t a = scans::bits_near(agree, pos) & kKnown;  // bit 0 clear: POS differs
    const uint64_t s = scans::bits_near(lane.rows->same, pos) & kKnown;
    const uint64_t s4 = s & (s >> 1) & (s >> 2);  // four equal new pixels begin here
    const int run = static_cast<int>(s4 & 1);
    const int run_length = std::countr_zero(~s) + 1;  // 58: at least that
    const int cut = std::countr_zero(s4 | kNone);
    // Most packets end where no agreeing pixel has a say: a run where its
    // pixels stop being equal, a literal before the run that follows it,
    // when no pixel agrees up to the end of the run or into the run by more
    // than the run would need to be cut short.
    // CUT is 0 for a run, which four equal pixels begin.
    const int natural = cut + (run_length & -run);
    const int reach = natural + ((kDeltaShortTail + 1) & (run - 1));
    int size;
    if (std::countr_zero(a | kNone) >= reach && reach < count - pos && reach <= kKnownBits) {
        size = natural;
    } else {
        size = packet_size(pixels, count, agree, pos, a, run, run_length, cut);
    }

    to[0] = static_cast<uint8_t>((size ^ -run) + run);  // -SIZE for a run
    const int bytes = 1 + ((size - 1) & (run - 1));    // one pixel for a run
    if (!kGuarded || (pos + 16 <= count && to + 17 <= out + kLineCapacity)) {
        scans::copy16(pixels + pos, to + 1);
        if (bytes > 16) [[unlikely]] std::memcpy(to + 1, pixels + pos, static_cast<size_t>(bytes));
    } else {
        scans::copy_pixels(pixels + pos, bytes, to + 1);
    }
    to += bytes + 1;
    // The next pixel that differs: within the 57 bits, or further on.
    const int end = pos + size;
    const int skipped = size < kKnownBits ? std::countr_zero(~a >> size) : kKnownBits;
    const int d = size + skipped;
    if (d < kKnownBits && pos + d < count - kDeltaShortTail) [[likely]] {
        to[0] = static_cast<uint8_t>(skipped);
        lane.to = to + 1;
        ++lane.packets;
        lane.pos = pos + d;
        return;
    }
    const int next_pos = d < kKnownBits ? pos + d : scans::next_clear(agree, end);
    lane.to = to;
    lane.pos = next_pos;
    if (next_pos >= count) return end_lane(lane);
    lane.to = out + put_skip(pixels, count, next_pos, end, out, static_cast<int>(to - out));
    lane.packets += skip_packets(next_pos - end);
    if (!lane.more()) end_lane(lane);
}

}  // namespace

std::optional<int> code_line_delta(core::ConstScreenView previous, core::ConstScreenView next,
                                   std::span<uint8_t, kScreenCapacity> out) {
    int skipped = 0;
    while (skipped < kHeight && lines_agree(screen_line(previous, skipped), screen_line(next, skipped))) ++skipped;
    if (skipped == kHeight) return 0;  // nothing to code

    fli::put_u16(out.data(), static_cast<uint16_t>(skipped));
    int at = 4;
    int total = 0;
    int last_changed = 0;  // counted from 1, the first line after the skipped ones
    const int lines = kHeight - skipped;
    // Two lines at a time, a packet of each in turn: the packets of a line
    // are a chain, each found from where the one before it ends, and the
    // work on one line fills the waits of the other. The first goes into
    // OUT, the second into a buffer of its own, moved behind the first when
    // both are done. The last line of the screen, and lines that may reach
    // the end of OUT, are coded with the guarded steps, which read nothing
    // past the line and write nothing past its capacity.
    std::array<LineRows, 2> rows;
    std::array<uint8_t, kLineCapacity + 16> second_out;
    for (int j = 1; j <= lines; j += 2) {
        const int y = skipped + j - 1;
        const bool pair = j < lines;
        // Two lanes of their own, not an array, so that their fields may
        // stay in registers.
        Lane first, second;
        const auto first_line = screen_line(next, y);
        scans::mark_line(screen_line(previous, y).first<kWidth>(), first_line.first<kWidth>(), rows[0].agree, rows[0].same);
        start_lane(first, first_line.data(), kWidth, rows[0], out.data() + at);
        if (pair) {
            const auto second_line = screen_line(next, y + 1);
            scans::mark_line(screen_line(previous, y + 1).first<kWidth>(), second_line.first<kWidth>(), rows[1].agree,
                            rows[1].same);
            start_lane(second, second_line.data(), kWidth, rows[1], second_out.data());
        } else {
            second = first;
            end_lane(second);
        }
        if (y + pair < kHeight - 1 && at + kLineCapacity + 16 <= kScreenCapacity) {
            while (first.more() & second.more()) {
                step<false>(first);
                step<false>(second);
            }
            while (first.more()) step<false>(first);
            while (second.more()) step<false>(second);
        } else {
            while (first.more()) step<true>(first);
            while (second.more()) step<true>(second);
        }
        // The zero bytes of unchanged lines count while written, even those taken back below.
        at += first.at();
        total += first.at();
        if (first.packets != 0) last_changed = j;
        if (total >= fli::kGiveUpBytes) return std::nullopt;
        if (pair) {
            std::memcpy(out.data() + at, second_out.data(), static_cast<size_t>(second.at()));
            at += second.at();
            total += second.at();
            if (second.packets != 0) last_changed = j + 1;
            if (total >= fli::kGiveUpBytes) return std::nullopt;
        }
    }
    fli::put_u16(out.data() + 2, static_cast<uint16_t>(last_changed));
    at -= lines - last_changed;  // unchanged lines at the bottom are left out
    return fli::pad_to_even(out, at);
}

}  // namespace line_delta
