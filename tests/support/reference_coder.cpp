#include "support/reference_coder.hpp"

#include <algorithm>
#include <cstddef>

namespace reference_coder {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kEntries = 256;
// The coded lines of a pixel payload may not reach this many bytes.
constexpr size_t kGiveUp = 60000;
// The most pixels one packet carries.
constexpr int kMaxPacket = 127;
// The longest skip of an LC packet.
constexpr int kMaxSkip = 255;

void put16(Bytes& out, int value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void put32(Bytes& out, size_t value) {
    put16(out, static_cast<int>(value & 0xFFFF));
    put16(out, static_cast<int>((value >> 16) & 0xFFFF));
}

void pad(Bytes& payload) {
    if (payload.size() % 2 != 0) payload.push_back(0);
}

std::span<const uint8_t> line_of(std::span<const uint8_t> screen, int y) {
    return screen.subspan(static_cast<size_t>(y) * kWidth, kWidth);
}

// How many pixels from AT on equal the pixel at AT, up to END.
int same_from(std::span<const uint8_t> line, int at, int end) {
    int n = 0;
    while (at + n < end && line[static_cast<size_t>(at + n)] == line[static_cast<size_t>(at)]) ++n;
    return n;
}

// ---- BRUN

// A BRUN literal: the negative count, then the pixels.
void brun_literal(Bytes& out, std::span<const uint8_t> pixels, int& packets) {
    for (size_t at = 0; at < pixels.size(); at += kMaxPacket) {
        const size_t n = std::min<size_t>(kMaxPacket, pixels.size() - at);
        out.push_back(static_cast<uint8_t>(-static_cast<int>(n)));
        out.insert(out.end(), pixels.begin() + static_cast<std::ptrdiff_t>(at),
                   pixels.begin() + static_cast<std::ptrdiff_t>(at + n));
        ++packets;
    }
}

// ---- LC

// Whether pixel X is the same in both lines.
bool agrees(std::span<const uint8_t> previous, std::span<const uint8_t> next, int x) {
    return previous[static_cast<size_t>(x)] == next[static_cast<size_t>(x)];
}

// Where the lines begin to agree for K pixels in a row, looking from START
// (a pixel that differs) to END: the first such place whose K pixels all lie
// before END. Failing that, the first agreeing stretch that begins within
// the last K - 1 pixels before END counts if it agrees all the way to END.
// END when neither.
int agreement(std::span<const uint8_t> previous, std::span<const uint8_t> next, int k, int start, int end) {
    for (int q = start; q + k <= end; ++q) {
        int n = 0;
        while (n < k && agrees(previous, next, q + n)) ++n;
        if (n == k) return q;
    }
    for (int t = std::max(start, end - k + 1); t < end; ++t) {
        if (!agrees(previous, next, t) || agrees(previous, next, t - 1)) continue;
        // The first stretch that begins here decides.
        for (int x = t; x < end; ++x)
            if (!agrees(previous, next, x)) return end;
        return t;
    }
    return end;
}

// Where the first run of four or more equal pixels begins in START to END,
// not counting a run of exactly four that ends at END; END when none.
int first_run_of_four(std::span<const uint8_t> line, int start, int end) {
    for (int j = start; j + 4 <= end; ++j) {
        if (same_from(line, j, j + 4) == 4) return j + 4 < end ? j : end;
    }
    return end;
}

// Writes the skip from FROM to the packet at AT: a gap longer than 255
// pixels is bridged by packets of skip 255 and the one pixel after it. When
// AT lies within the last four pixels of the line, those pixels follow as one
// literal, the line's last packet. Returns whether the line is done.
bool put_skip(Bytes& out, std::span<const uint8_t> next, int from, int at, int& packets) {
    while (at - from > kMaxSkip) {
        out.push_back(kMaxSkip);
        out.push_back(1);
        out.push_back(next[static_cast<size_t>(from + kMaxSkip)]);
        ++packets;
        from += kMaxSkip + 1;
    }
    out.push_back(static_cast<uint8_t>(at - from));
    ++packets;
    const int left = kWidth - at;
    if (left > 4) return false;
    out.push_back(static_cast<uint8_t>(left));
    out.insert(out.end(), next.begin() + at, next.end());
    return true;
}

// The first pixel at or after FROM that differs; the line's width when none.
int next_difference(std::span<const uint8_t> previous, std::span<const uint8_t> next, int from) {
    while (from < kWidth && agrees(previous, next, from)) ++from;
    return from;
}

// ---- frames

void put_chunk(Bytes& frame, uint16_t type, const Bytes& payload, int& chunks) {
    put32(frame, 6 + payload.size());
    put16(frame, type);
    frame.insert(frame.end(), payload.begin(), payload.end());
    ++chunks;
}

Bytes frame_of(const Bytes& color, uint16_t pixel_type, const std::optional<Bytes>& pixels,
               std::span<const uint8_t> screen) {
    Bytes chunks;
    int count = 0;
    if (!color.empty()) put_chunk(chunks, 11, color, count);
    if (!pixels) put_chunk(chunks, 16, Bytes(screen.begin(), screen.end()), count);
    else if (!pixels->empty()) put_chunk(chunks, pixel_type, *pixels, count);
    Bytes frame;
    put32(frame, 16 + chunks.size());
    put16(frame, 0xF1FA);
    put16(frame, count);
    frame.resize(16, 0);
    frame.insert(frame.end(), chunks.begin(), chunks.end());
    return frame;
}

}  // namespace

Bytes brun_line(std::span<const uint8_t> line) {
    const int width = static_cast<int>(line.size());
    Bytes out = {0};
    int packets = 0;
    Bytes literal;  // pixels waiting to go out as literals
    for (int x = 0; x < width;) {
        int n = same_from(line, x, width);
        if (n < 3) {
            literal.push_back(line[static_cast<size_t>(x)]);
            ++x;
            continue;
        }
        // Three or more equal pixels: runs of up to 127, and a rest of one or
        // two pixels left to the next literal.
        brun_literal(out, literal, packets);
        literal.clear();
        const uint8_t value = line[static_cast<size_t>(x)];
        while (n >= 3) {
            const int run = std::min(n, kMaxPacket);
            out.push_back(static_cast<uint8_t>(run));
            out.push_back(value);
            ++packets;
            n -= run;
            x += run;
        }
        for (; n > 0; --n, ++x) literal.push_back(value);
    }
    brun_literal(out, literal, packets);
    out[0] = static_cast<uint8_t>(packets & 0xFF);
    return out;
}

std::optional<Bytes> brun(std::span<const uint8_t> screen) {
    Bytes out;
    for (int y = 0; y < kHeight; ++y) {
        const Bytes line = brun_line(line_of(screen, y));
        out.insert(out.end(), line.begin(), line.end());
        if (out.size() >= kGiveUp) return std::nullopt;
    }
    pad(out);
    return out;
}

Bytes line_delta_line(std::span<const uint8_t> previous, std::span<const uint8_t> next) {
    Bytes out = {0};
    int packets = 0;
    int pos = next_difference(previous, next, 0);
    bool done = pos >= kWidth || put_skip(out, next, 0, pos, packets);
    while (!done) {
        // POS differs, and more than four pixels are left.
        const int end = pos + std::min(kWidth - pos, kMaxPacket);
        int size;
        if (same_from(next, pos, pos + 4) == 4) {
            // A run, cut short where four pixels begin to agree.
            const int run_end = pos + same_from(next, pos, end);
            size = agreement(previous, next, 4, pos, run_end) - pos;
            out.push_back(static_cast<uint8_t>(-size));
            out.push_back(next[static_cast<size_t>(pos)]);
        } else {
            // A literal up to where three pixels agree, and before a run of
            // four equal pixels that lies wholly within it (five pixels or more).
            const int stop = agreement(previous, next, 3, pos, end);
            const int literal_end = stop - pos <= 4 ? stop : first_run_of_four(next, pos, stop);
            size = literal_end - pos;
            out.push_back(static_cast<uint8_t>(size));
            out.insert(out.end(), next.begin() + pos, next.begin() + pos + size);
        }
        const int after = pos + size;
        pos = next_difference(previous, next, after);
        done = pos >= kWidth || put_skip(out, next, after, pos, packets);
    }
    out[0] = static_cast<uint8_t>(packets & 0xFF);
    return out;
}

std::optional<Bytes> line_delta(std::span<const uint8_t> previous, std::span<const uint8_t> next) {
    int first = 0;
    while (first < kHeight && std::ranges::equal(line_of(previous, first), line_of(next, first))) ++first;
    if (first == kHeight) return Bytes{};
    int last = kHeight - 1;
    while (std::ranges::equal(line_of(previous, last), line_of(next, last))) --last;

    // Every line from the first changed one is coded, and counts toward the
    // limit, until the limit is reached or the screen ends; the unchanged
    // lines after the last changed one are then left out.
    Bytes lines;
    size_t kept = 0;
    for (int y = first; y < kHeight; ++y) {
        const Bytes line = line_delta_line(line_of(previous, y), line_of(next, y));
        lines.insert(lines.end(), line.begin(), line.end());
        if (lines.size() >= kGiveUp) return std::nullopt;
        if (y == last) kept = lines.size();
    }
    Bytes out;
    put16(out, first);
    put16(out, last - first + 1);
    out.insert(out.end(), lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(kept));
    pad(out);
    return out;
}

Bytes whole_palette(std::span<const uint8_t> palette) {
    Bytes out;
    put16(out, 1);
    out.push_back(0);  // skip nothing
    out.push_back(0);  // 256 entries
    for (const uint8_t level : palette) out.push_back(level & 0x3F);
    return out;
}

Bytes palette_delta(std::span<const uint8_t> previous, std::span<const uint8_t> next) {
    const auto changed = [&](int entry) {
        return !std::ranges::equal(previous.subspan(3 * static_cast<size_t>(entry), 3),
                                   next.subspan(3 * static_cast<size_t>(entry), 3));
    };
    Bytes packets;
    int count = 0;
    int entry = 0;
    int skip = 0;
    while (entry < kEntries) {
        if (!changed(entry)) {
            ++skip;
            ++entry;
            continue;
        }
        int n = 0;
        while (entry + n < kEntries && changed(entry + n)) ++n;
        packets.push_back(static_cast<uint8_t>(skip));
        packets.push_back(static_cast<uint8_t>(n & 0xFF));  // 256 is written as 0
        for (int i = 3 * entry; i < 3 * (entry + n); ++i) packets.push_back(next[static_cast<size_t>(i)] & 0x3F);
        ++count;
        entry += n;
        skip = 0;
    }
    if (count == 0) return {};
    Bytes out;
    put16(out, count);
    out.insert(out.end(), packets.begin(), packets.end());
    pad(out);
    return out;
}

Bytes first_frame(std::span<const uint8_t> screen, std::span<const uint8_t> palette) {
    return frame_of(whole_palette(palette), 15, brun(screen), screen);
}

Bytes delta_frame(std::span<const uint8_t> previous_screen, std::span<const uint8_t> previous_palette,
                  std::span<const uint8_t> screen, std::span<const uint8_t> palette) {
    return frame_of(palette_delta(previous_palette, palette), 12, line_delta(previous_screen, screen), screen);
}

}  // namespace reference_coder
