// A small, independent decoder of the three chunk payloads the coders write,
// for round-trip checks. Each function takes exactly one chunk's payload (the
// bytes after the 6-byte chunk header, pad byte included) and returns false,
// leaving the target partly written, when the payload is malformed: truncated,
// a packet running past the end of a line, the screen or the colour map, a
// zero-length packet, a packet count that does not match, bytes left over
// beyond one pad byte, or an odd payload length (chunks have even sizes).
#pragma once

#include <climits>
#include <cstdint>
#include <span>

namespace support {

constexpr int FLI_WIDTH = 320;
constexpr int FLI_HEIGHT = 200;
constexpr int FLI_SCREEN_BYTES = FLI_WIDTH * FLI_HEIGHT;
constexpr int FLI_CMAP_BYTES = 768;

// What a decoder met, for checks of the ranges a coder keeps to. Lengths are
// in pixels (colour entries for a colour payload). Extremes stay at their
// start values when no such packet occurred.
struct PacketStats {
    int runs = 0, literals = 0;
    int min_run = INT_MAX, max_run = 0;
    int min_literal = INT_MAX, max_literal = 0;
    int max_skip = 0;
    int zero_skips_after_first = 0;  // colour payloads: packets after the first with skip 0
    int max_line_packets = 0;        // per coded line (per payload for colours)
    int max_line_bytes = 0;          // bytes of one coded line, its packet count included
    bool padded = false;             // the payload ended with a pad byte
    uint8_t pad_value = 0;
};

// Byte-run payload (type 15): fills the whole 320x200 SCREEN (64,000 bytes).
// Every line must be covered exactly by its packets.
bool decode_brun(std::span<const uint8_t> payload, std::span<uint8_t> screen, PacketStats* stats = nullptr);

// Line-delta payload (type 12): applies the changes to the 320x200 SCREEN,
// which holds the previous frame.
bool apply_delta(std::span<const uint8_t> payload, std::span<uint8_t> screen, PacketStats* stats = nullptr);

// Colour payload (type 11): applies the changed entries to the 768-byte CMAP.
bool apply_colour(std::span<const uint8_t> payload, std::span<uint8_t> cmap, PacketStats* stats = nullptr);

}  // namespace support
