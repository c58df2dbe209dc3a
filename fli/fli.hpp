// The animation writer: the FLI file, its frames handed over one by one, and
// the loop frame and final header that finish it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/dosfile.hpp"
#include "platform/misc.hpp"

namespace fli {

// The most frames a file holds (its header counts them in 16 bits), and what
// the program says when a file reaches that or the most bytes its header's
// signed 32-bit size can count.
inline constexpr int kMaxFrames = 65535;
inline constexpr char kTooManyFrames[] = "Too many frames: an FLI file holds at most 65535.";
inline constexpr char kTooLarge[] = "Animation too large: an FLI file holds at most 2147483647 bytes.";

class Writer {
public:
    // TRANSFER moves the bytes of every read and write of the file (tests
    // pass one that makes a write fall short).
    explicit Writer(dosfile::Transfer transfer = dosfile::system_transfer);
    // A file not finished is taken away: the name keeps what it held.
    ~Writer();
    Writer(Writer&&) noexcept;
    Writer& operator=(Writer&&) noexcept;

    // Opens a new animation PATH and writes its first header (size 0, no
    // frames); true when done. The new file takes the place of a file of that
    // name only when finish() completes it. A file still open from an earlier
    // create is finished first. Both saved frames start as all 0 (pixels and
    // colours), so a file finished with no frame ends in an empty loop frame.
    bool create(const std::string& path, int16_t speed);

    enum class Refusal { kNone, kWriteFailed, kTooManyFrames, kTooLarge, kNoMemory, kNotOpen };

    // Codes FRAME against the frame before it (the first frame whole) and
    // appends it; true when all of it went out. Otherwise refusal() says why:
    // no file open, the file can take no more frames, or the write fell
    // short; the file is then finished and closed, cut back to its last whole
    // frame, and never takes the name's place.
    bool write_frame(const misc::Frame& frame);

    // Appends CODED, a frame the caller built already (build_first_frame for
    // the first frame, build_delta_frame against the frame before for every
    // later one), with the same limits and refusals as write_frame. The frame
    // itself is not kept: a file written this way is finished with
    // finish(coded loop frame).
    bool write_coded_frame(std::span<const uint8_t> coded);
    // Appends the coded frames FRAMES in order, as write_coded_frame would
    // one by one, but with one write: the frames that fit the limits go out
    // together. Answers how many went out whole; when that is fewer than all,
    // refusal() says why the next one did not, and the file is finished (cut
    // back to its last whole frame) as write_coded_frame would leave it.
    size_t write_coded_frames(std::span<const std::span<const uint8_t>> frames);

    // Why the last create, write_frame or finish answered false (kNotOpen:
    // no file was open; kWriteFailed: the file could not be made, or a write,
    // the seek or putting the file in place failed; kNoMemory: the writer's
    // buffers could not be had). kNone after a call that succeeded.
    Refusal refusal() const;

    // Appends the loop frame (from the last frame back to the first), rewrites
    // the header with the file's size and frame count, and puts the file in
    // the name's place; true when all of that was done. The file is closed
    // either way.
    bool finish();
    // The same, with the loop frame the caller built (build_delta_frame from
    // the last frame written back to the first).
    bool finish(std::span<const uint8_t> coded_loop);

private:
    struct Store;  // the two saved frames and the frame buffer

    bool append(std::span<const uint8_t> built);
    void refuse_short_write();
    bool finish_open_file();
    bool finish_open_file(std::span<const uint8_t> loop);

    dosfile::Transfer transfer_;
    std::unique_ptr<Store> store_;
    std::vector<uint8_t> batch_;  // the frames of one write_coded_frames
    dosfile::File file_;
    int16_t speed_ = 0;
    int frame_count_ = 0;
    int64_t frame_bytes_ = 0;     // the frames written, the loop frame not counted
    bool frame_missing_ = false;  // a frame handed over is not in the file
    Refusal refusal_ = Refusal::kNone;
};

// The limit of the format one more frame would pass, after FRAME_COUNT frames
// of FRAME_BYTES bytes in all: the frame count would wrap (the next frame
// would pass for a first frame), or the finished file (header, one more frame
// of the largest size, a loop frame of that size) would pass the signed
// 32-bit size. kNone when the frame fits.
Writer::Refusal limit_of_next_frame(int frame_count, int64_t frame_bytes);

}  // namespace fli
