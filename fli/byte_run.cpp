#include "fli/byte_run.hpp"

#include <algorithm>
#include <cstring>

#include "core/frame.hpp"
#include "fli/format.hpp"
#include "fli/scans.hpp"

namespace byte_run {

namespace {

constexpr int kWidth = core::kScreenWidth;
constexpr int kHeight = core::kScreenHeight;

// A packet is a run from this many equal pixels on: two equal pixels inside a
// literal cost a byte more as a run of their own than as part of it, and the
// files have always been coded so (pinned by
// ByteRunLine.CodesRunsOfThreeOrMoreAndLiteralsOfTheRest).
constexpr int kMinRun = 3;

// Writes a literal of N pixels as packets of at most 127 pixels from TO on.
// Returns the position after them and counts them in PACKETS.
uint8_t* put_literal(const uint8_t* from, int n, uint8_t* to, int& packets) {
    while (n > 0) {
        const int size = std::min(n, fli::kMaxPacket);
        *to++ = static_cast<uint8_t>(-size);
        scans::copy_pixels(from, size, to);
        to += size;
        from += size;
        n -= size;
        ++packets;
    }
    return to;
}

}  // namespace

int code_line(std::span<const uint8_t> line, std::span<uint8_t, kLineCapacity> out_span) {
    const int count = static_cast<int>(line.size());
    if (count > kWidth) return 0;
    uint8_t* const out = out_span.data();
    uint8_t* const out_end = out + kLineCapacity;
    const uint8_t* const pixels = line.data();
    // Where the stretches of three or more equal pixels begin, and where
    // each ends: the first clear bit of SAME from its start. Copies whose
    // address stays here, so that the compiler need not read them again
    // after every byte written.
    scans::Row marked_same, marked_starts;
    scans::mark_repeats(line, marked_same, marked_starts);
    const scans::Row same = marked_same, starts = marked_starts;
    uint8_t* to = out + 1;  // the packet count goes in front
    int packets = 0;
    int literal_start = 0;  // the pending literal: LITERAL_START up to the next run
    for (int w = 0; 64 * w < count; ++w) {
        for (uint64_t bits = starts[static_cast<size_t>(w)]; bits != 0; bits &= bits - 1) {
            const int stretch_start = 64 * w + std::countr_zero(bits);
            const int stretch_end = scans::next_clear(same, stretch_start) + 1;
            // The pixels before the stretch are the pending literal.
            const int pending = stretch_start - literal_start;
            if (pending > 0) {
                if (pending <= 16 && to + 17 <= out_end && literal_start + 16 <= count) {
                    to[0] = static_cast<uint8_t>(-pending);
                    scans::copy16(pixels + literal_start, to + 1);
                    to += pending + 1;
                    ++packets;
                } else {
                    to = put_literal(pixels + literal_start, pending, to, packets);
                }
            }
            // Runs of up to 127; a remainder of one or two pixels is no run
            // and begins the next literal.
            const uint8_t value = pixels[stretch_start];
            int left = stretch_end - stretch_start;
            for (; left >= fli::kMaxPacket; left -= fli::kMaxPacket) {
                to[0] = fli::kMaxPacket;
                to[1] = value;
                to += 2;
                ++packets;
            }
            if (left >= kMinRun) {
                to[0] = static_cast<uint8_t>(left);
                to[1] = value;
                to += 2;
                ++packets;
                left = 0;
            }
            literal_start = stretch_end - left;
        }
    }
    // The last pixels, none of which begins a run, are the literal.
    to = put_literal(pixels + literal_start, count - literal_start, to, packets);
    out[0] = static_cast<uint8_t>(packets & 0xFF);
    return static_cast<int>(to - out);
}

std::optional<int> code_screen(core::ConstScreenView screen, std::span<uint8_t, kScreenCapacity> out) {
    int at = 0;
    for (int y = 0; y < kHeight; ++y) {
        at += code_line(screen.subspan(static_cast<size_t>(y) * kWidth, kWidth), out.subspan(at).first<kLineCapacity>());
        if (at >= fli::kGiveUpBytes) return std::nullopt;
    }
    return fli::pad_to_even(out, at);
}

}  // namespace byte_run
