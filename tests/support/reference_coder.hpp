// A plain reference for the chunk coders, written for clarity and not for
// speed: the BRUN payload of a screen, the LC payload of a screen against the
// one before it, the COLOR_64 payloads, and the frame around them. The fast
// coders in fli/ must write exactly these bytes; the golden tests compare
// the two and show the first byte where they part.
//
// Screens are 320 x 200 pixels, line by line; palettes 256 entries of red,
// green and blue. A coder that gives up (its coded lines reach 60,000
// bytes) returns nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace reference_coder {

using Bytes = std::vector<uint8_t>;

// One line of the BRUN payload: its packet count, then its packets.
Bytes brun_line(std::span<const uint8_t> line);
// The BRUN payload of SCREEN, padded to even.
std::optional<Bytes> brun(std::span<const uint8_t> screen);

// One line of the LC payload, NEXT against PREVIOUS: its packet count, then
// its packets.
Bytes line_delta_line(std::span<const uint8_t> previous, std::span<const uint8_t> next);
// The LC payload of NEXT against PREVIOUS, padded to even; empty for equal
// screens.
std::optional<Bytes> line_delta(std::span<const uint8_t> previous, std::span<const uint8_t> next);

// The COLOR_64 payload that sets every entry.
Bytes whole_palette(std::span<const uint8_t> palette);
// The COLOR_64 payload of the entries that changed, padded to even; empty
// for equal palettes.
Bytes palette_delta(std::span<const uint8_t> previous, std::span<const uint8_t> next);

// A whole frame: the frame header, the COLOR_64 chunk and the pixel chunk
// (BRUN for the first frame, LC for a later one, COPY when the coder gives
// up), each chunk left out when its payload is empty.
Bytes first_frame(std::span<const uint8_t> screen, std::span<const uint8_t> palette);
Bytes delta_frame(std::span<const uint8_t> previous_screen, std::span<const uint8_t> previous_palette,
                  std::span<const uint8_t> screen, std::span<const uint8_t> palette);

}  // namespace reference_coder
