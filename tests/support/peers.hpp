// The real players the tests hold animations against: ffmpeg's decoder found
// and run without a shell, pictures turned into the frames it shows, and
// whether Pillow is there.
//
// ffmpeg widens a 6-bit colour component v to 8 bits as (v << 2) | (v >> 4)
// (0->0, 1->4, 16->65, 32->130, 63->255), and decodes the loop frame as one
// more picture after the counted frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace support {

// One decoded frame: 320 x 200 pixels of red, green and blue bytes.
constexpr size_t kRgbFrameBytes = 320 * 200 * 3;

// The ffmpeg on the search path, or empty when there is none.
std::string ffmpeg_path();
// Whether an ffmpeg is there and runs ("ffmpeg -version" succeeds).
bool have_ffmpeg();

struct Decoded {
    int status = -1;                  // ffmpeg's exit status
    std::string err;                  // what it wrote on standard error
    std::vector<std::string> frames;  // each whole frame, kRgbFrameBytes bytes, in order
    size_t trailing = 0;              // bytes left after the last whole frame
};

// The frames ffmpeg decodes from the animation FLI as rgb24, loop frame
// included; MAX_FRAMES above 0 stops it after that many.
// ffmpeg -v error -f flic -i FLI [-frames:v N] -f rawvideo -pix_fmt rgb24 -
Decoded ffmpeg_frames(const std::filesystem::path& fli, int max_frames = 0);

// Whether Pillow, with its animation reader, is there for /usr/bin/python3.
bool have_pillow();

// A 6-bit level widened to 8 bits as ffmpeg widens it.
constexpr uint8_t ffmpeg_level(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// A picture (64,000 colour indices and a 768-byte palette of 6-bit levels)
// as the rgb24 frame a player shows, each level widened by LEVEL.
std::string shown_rgb(std::span<const uint8_t> pixels, std::span<const uint8_t> palette,
                      uint8_t (*level)(uint8_t) = ffmpeg_level);

// Empty when GOT and WANT, two rgb24 frames, are the same; otherwise where
// they first differ ("differs first at pixel N (x X, y Y)"), or how their
// sizes differ.
std::string frame_difference(const std::string& got, const std::string& want);

}  // namespace support
