/*
 * Decodes three kinds of FLI payload, byte-run lines, line deltas and colour packets, into a
 * buffer of the caller's. Each decoder checks the buffer's size, takes its packets through a
 * bounded Reader, and ends in finish, which compares the bytes used with the payload's length. A
 * failure returns false and gives its reason in the stats when there are any; what was decoded
 * before it stays in the buffer. The stats also gather packet counts and sizes, so a test can
 * judge how the data was packed.
 */
#include "support/flidecode.hpp"

#include <algorithm>
#include <cstring>

namespace support {

namespace {

// Bounded reader over a payload.
struct Reader {
    std::span<const uint8_t> data;
    // Never passes data.size(), which keeps the subtractions in word and bytes from wrapping below
    // zero.
    size_t at = 0;

    bool byte(uint8_t& v) {
        if (at >= data.size()) return false;
        v = data[at++];
        return true;
    }
    // Low byte first. A read that fails leaves both v and the position as they were.
    bool word(uint16_t& v) {
        if (data.size() - at < 2) return false;
        v = static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
        at += 2;
        return true;
    }
    bool bytes(uint8_t* dest, size_t n) {
        if (data.size() - at < n) return false;
        std::memcpy(dest, data.data() + at, n);
        at += n;
        return true;
    }
};

// Returns false so that a decoder can record the reason and leave in one statement.
bool reject(PacketStats* stats, const std::string& why) {
    if (stats) stats->fault = why;
    return false;
}

bool cut_short(PacketStats* stats) { return reject(stats, "payload runs past its chunk"); }

// The payload must end where decoding ended, or one pad byte later, and have even length.
bool finish(const Reader& r, PacketStats* stats) {
    const size_t left = r.data.size() - r.at;
    // An odd length would also fail the next test; it is caught first to give its own reason.
    if (r.data.size() % 2 != 0) return reject(stats, "payload of odd length");
    // Decoding that used 7 bytes needs a payload of 8, one of them padding; after 8 bytes nothing
    // may be left. Stopping at 6 of 8 is refused.
    if (left != (r.at & 1))
        return reject(stats, "payload of " + std::to_string(r.data.size()) + " bytes holds " + std::to_string(r.at) +
                                 " coded bytes");
    if (stats && left == 1) {
        stats->padded = true;
        stats->pad_value = r.data[r.at];
    }
    return true;
}

void note_run(PacketStats* s, int n) {
    if (!s) return;
    ++s->runs;
    s->min_run = std::min(s->min_run, n);
    s->max_run = std::max(s->max_run, n);
}

void note_literal(PacketStats* s, int n) {
    if (!s) return;
    ++s->literals;
    s->min_literal = std::min(s->min_literal, n);
    s->max_literal = std::max(s->max_literal, n);
}

// The bytes include the line's packet count, because callers note the start before reading it.
void note_line(PacketStats* s, int packets, size_t bytes) {
    if (!s) return;
    s->max_line_packets = std::max(s->max_line_packets, packets);
    s->max_line_bytes = std::max(s->max_line_bytes, static_cast<int>(bytes));
}

}  // namespace

bool decode_brun(std::span<const uint8_t> payload, std::span<uint8_t> screen, PacketStats* stats) {
    if (screen.size() != static_cast<size_t>(kFliScreenBytes)) return reject(stats, "screen of the wrong size");
    Reader r{payload};
    for (int y = 0; y < kFliHeight; ++y) {
        const size_t line_start = r.at;
        uint8_t* line = screen.data() + y * kFliWidth;
        uint8_t packets;
        if (!r.byte(packets)) return cut_short(stats);
        int x = 0;
        for (int p = 0; p < packets; ++p) {
            uint8_t c;
            if (!r.byte(c)) return cut_short(stats);
            // The sign picks the kind: 0x05 is a run of 5 equal pixels, 0xFB is -5 and so 5
            // literal bytes.
            const int count = static_cast<int8_t>(c);
            // With these two refused, n lies between 1 and 127 and each packet moves x forward.
            if (count == 0 || count == -128) return reject(stats, "byte-run packet of count 0 or -128");
            const int n = count > 0 ? count : -count;
            // Tested before anything is written, so a packet cannot spill into the next line or
            // past the screen.
            if (x + n > kFliWidth) return reject(stats, "byte-run packet runs past line " + std::to_string(y));
            if (count > 0) {  // run
                uint8_t v;
                if (!r.byte(v)) return cut_short(stats);
                std::fill_n(line + x, n, v);
                note_run(stats, n);
            } else {  // literal
                if (!r.bytes(line + x, n)) return cut_short(stats);
                note_literal(stats, n);
            }
            x += n;
        }
        // Byte-run lines stand alone without an earlier picture, so each pixel must be set; a line
        // of no packets fails here.
        if (x != kFliWidth) return reject(stats, "byte-run packets do not cover line " + std::to_string(y));
        note_line(stats, packets, r.at - line_start);
    }
    return finish(r, stats);
}

// Changes only the pixels its packets name, so screen must already hold the previous picture.
bool apply_delta(std::span<const uint8_t> payload, std::span<uint8_t> screen, PacketStats* stats) {
    if (screen.size() != static_cast<size_t>(kFliScreenBytes)) return reject(stats, "screen of the wrong size");
    Reader r{payload};
    uint16_t first, lines;
    if (!r.word(first) || !r.word(lines)) return cut_short(stats);
    if (lines == 0) return reject(stats, "line-delta payload without lines");
    if (first + lines > kFliHeight) return reject(stats, "line-delta lines run past line 199");
    for (int y = first; y < first + lines; ++y) {
        const size_t line_start = r.at;
        uint8_t* line = screen.data() + y * kFliWidth;
        uint8_t packets;
        if (!r.byte(packets)) return cut_short(stats);
        // Unchanged lines may stand only inside the range; at either end the range could have been
        // shorter.
        if (packets == 0 && (y == first || y == first + lines - 1))
            return reject(stats, "line-delta range ends on an unchanged line");
        int x = 0;
        for (int p = 0; p < packets; ++p) {
            uint8_t skip, c;
            if (!r.byte(skip) || !r.byte(c)) return cut_short(stats);
            if (stats) stats->max_skip = std::max<int>(stats->max_skip, skip);
            // May carry x past the line's end, but each packet covers at least one pixel, so the
            // width test below catches it before a write.
            x += skip;
            // The signs are the reverse of byte run: 0x03 is 3 literal bytes, 0xFD is a run of 3.
            const int size = static_cast<int8_t>(c);
            if (size == 0 || size == -128) return reject(stats, "line-delta packet of size 0 or -128");
            const int n = size > 0 ? size : -size;
            if (x + n > kFliWidth) return reject(stats, "line-delta packet runs past line " + std::to_string(y));
            if (size > 0) {  // literal
                if (!r.bytes(line + x, n)) return cut_short(stats);
                note_literal(stats, n);
            } else {  // run
                uint8_t v;
                if (!r.byte(v)) return cut_short(stats);
                std::fill_n(line + x, n, v);
                note_run(stats, n);
            }
            x += n;
        }
        note_line(stats, packets, r.at - line_start);
    }
    return finish(r, stats);
}

bool apply_color(std::span<const uint8_t> payload, std::span<uint8_t> cmap, PacketStats* stats) {
    if (cmap.size() != static_cast<size_t>(kFliPaletteBytes)) return reject(stats, "palette of the wrong size");
    Reader r{payload};
    uint16_t packets;
    if (!r.word(packets)) return cut_short(stats);
    if (packets == 0) return reject(stats, "colour payload without packets");
    int entry = 0;
    for (int p = 0; p < packets; ++p) {
        uint8_t skip, c;
        if (!r.byte(skip) || !r.byte(c)) return cut_short(stats);
        if (stats) {
            stats->max_skip = std::max<int>(stats->max_skip, skip);
            // Counted but not refused: such a packet directly continues the one before it, and the
            // caller decides whether that is a fault.
            if (p > 0 && skip == 0) ++stats->zero_skips_after_first;
        }
        entry += skip;
        // A byte cannot hold 256, so 0 stands for it: skip 0 with count 0 sets the whole palette.
        const int n = c == 0 ? 256 : c;
        if (entry + n > 256) return reject(stats, "colour packets run past entry 255");
        // Entries take three bytes each: skip 10 and count 5 fill bytes 30 to 44, and the next
        // packet's skip counts from entry 15.
        if (!r.bytes(cmap.data() + 3 * entry, 3 * static_cast<size_t>(n))) return cut_short(stats);
        note_literal(stats, n);
        entry += n;
    }
    // The whole payload is noted as one line, its packet count word included.
    note_line(stats, packets, r.at);
    return finish(r, stats);
}

}  // namespace support
