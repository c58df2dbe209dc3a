// The tests' one decoder of FLI chunk payloads, written apart from the coders
// so that it reads the format, not the code. The coders' tests decode their
// payloads with it, and flicheck reads whole animation files through it.
//
// Each function takes exactly one chunk's payload (the bytes after the 6-byte
// chunk header, pad byte included) and returns false, leaving the target
// partly written and the reason in PacketStats::fault, when the payload
// breaks a rule of the format or one the writer keeps to: truncated, a packet
// running past the end of a line, the screen or the palette, a packet of
// length 0 or 128, a packet count that does not match, a line delta without
// lines or whose coded range begins or ends on an unchanged line, a colour
// payload without packets, bytes left over beyond one pad byte, or an odd
// payload length (chunks have even sizes).
#pragma once

#include <climits>
#include <cstdint>
#include <span>
#include <string>

namespace support {

inline constexpr int kFliWidth = 320;
inline constexpr int kFliHeight = 200;
inline constexpr int kFliScreenBytes = kFliWidth * kFliHeight;
inline constexpr int kFliPaletteBytes = 768;

// What a decoder met, for checks of the ranges a coder keeps to. Lengths are
// in pixels (palette entries for a colour payload). Extremes stay at their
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
    std::string fault;               // why the payload was rejected; empty when it was not
};

// Byte-run payload (type 15): fills the whole 320x200 SCREEN (64,000 bytes).
// Every line must be covered exactly by its packets.
bool decode_brun(std::span<const uint8_t> payload, std::span<uint8_t> screen, PacketStats* stats = nullptr);

// Line-delta payload (type 12): applies the changes to the 320x200 SCREEN,
// which holds the previous frame.
bool apply_delta(std::span<const uint8_t> payload, std::span<uint8_t> screen, PacketStats* stats = nullptr);

// Colour payload (type 11): applies the changed entries to the 768-byte palette CMAP.
bool apply_color(std::span<const uint8_t> payload, std::span<uint8_t> cmap, PacketStats* stats = nullptr);

}  // namespace support
