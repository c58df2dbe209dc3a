/*
 * Locates ffmpeg, decodes an animation through it into rgb24 strings, and builds and compares the
 * frames expected of it. The two availability checks each start a child process on first use and
 * keep the answer, whereas ffmpeg_frames searches PATH again on each call. Its frames and the
 * result of shown_rgb share one layout, three bytes per pixel, so frame_difference can compare
 * them directly.
 */
#include "support/peers.hpp"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "support/run.hpp"

namespace support {

std::string ffmpeg_path() {
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // The bound includes dirs.size() so that an empty last entry is still tried: "/a:" gives "/a",
    // then "." at offset 3.
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end > at ? dirs.substr(at, end - at) : ".";
        const std::string candidate = dir + "/ffmpeg";
        // Directories can pass X_OK too, since there it means search permission.
        if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return candidate;
        at = end + 1;
    }
    return {};
}

bool have_ffmpeg() {
    // Asked once: the result does not change within a test run.
    static const bool there = [] {
        const std::string ffmpeg = ffmpeg_path();
        if (ffmpeg.empty()) return false;
        try {
            return run_program(ffmpeg, {"-version"}, std::filesystem::current_path()).status == 0;
        } catch (const std::runtime_error&) {
            return false;
        }
    }();
    return there;
}

bool have_pillow() {
    static const bool there = [] {
        try {
            return run_program("/usr/bin/python3", {"-c", "import PIL.FliImagePlugin"}, std::filesystem::current_path())
                       .status == 0;
        } catch (const std::runtime_error&) {
            return false;
        }
    }();
    return there;
}

Decoded ffmpeg_frames(const std::filesystem::path& fli, int max_frames) {
    std::vector<std::string> args = {"-v", "error", "-f", "flic", "-i", fli.string()};
    // Placed after -i, the limit applies to the output.
    if (max_frames > 0) args.insert(args.end(), {"-frames:v", std::to_string(max_frames)});
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    std::string ffmpeg = ffmpeg_path();
    if (ffmpeg.empty()) ffmpeg = "/usr/bin/ffmpeg";  // run_program then reports that it cannot start it
    const std::filesystem::path dir = fli.has_parent_path() ? fli.parent_path() : std::filesystem::current_path();
    RunResult r = run_program(ffmpeg, args, dir);

    Decoded d;
    d.status = r.status;
    d.err = std::move(r.err);
    size_t at = 0;
    // Only whole frames of 192,000 bytes are taken: 400,000 bytes give two frames and leave 16,000
    // as trailing.
    for (; at + kRgbFrameBytes <= r.out.size(); at += kRgbFrameBytes) d.frames.push_back(r.out.substr(at, kRgbFrameBytes));
    d.trailing = r.out.size() - at;
    return d;
}

std::string shown_rgb(std::span<const uint8_t> pixels, std::span<const uint8_t> palette, uint8_t (*level)(uint8_t)) {
    // Index 255 reads up to byte 3 * 255 + 2 = 767.
    if (palette.size() < 768) throw std::invalid_argument("a palette holds 768 bytes");
    std::string rgb(pixels.size() * 3, '\0');
    for (size_t i = 0; i < pixels.size(); ++i)
        for (size_t c = 0; c < 3; ++c) rgb[3 * i + c] = static_cast<char>(level(palette[3 * size_t{pixels[i]} + c]));
    return rgb;
}

std::string frame_difference(const std::string& got, const std::string& want) {
    if (got == want) return {};
    if (got.size() != want.size())
        return "is " + std::to_string(got.size()) + " bytes where " + std::to_string(want.size()) + " were meant";
    // The scan needs no bound: the sizes are equal and the contents differ, so it stops inside
    // both strings.
    size_t i = 0;
    while (got[i] == want[i]) ++i;
    // Byte 1925 lies in pixel 641, which is x 1, y 2.
    const size_t pixel = i / 3;
    return "differs first at pixel " + std::to_string(pixel) + " (x " + std::to_string(pixel % 320) + ", y " +
           std::to_string(pixel / 320) + ")";
}

}  // namespace support
