// The animation writer: the FLI file, its frames handed over coded, and the
// loop frame and final header that finish it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/output_file.hpp"
#include "core/frame.hpp"

namespace frame_coder {
class CodedFrame;
}

namespace fli {

// The most frames a file holds (its header counts them in 16 bits), and what
// the program says when a file reaches that or the most bytes its header's
// signed 32-bit size can count.
inline constexpr int kMaxFrames = 65535;
inline constexpr char kTooManyFrames[] = "Too many frames: an FLI file holds at most 65535.";
inline constexpr char kTooLarge[] = "Animation too large: an FLI file holds at most 2147483647 bytes.";

class Writer {
public:
    // The block of memory the writer gets for itself: the loop frame's, at
    // create.
    enum class Block { kLoopFrame };
    // Asked before the writer gets a block; false and the writer goes on as
    // when the system has no memory for it (tests pass one that says no).
    using MemoryGate = bool (*)(Block block);
    // Always yes: whether the memory is there is the allocation's to say.
    static bool system_memory(Block block);

    // TRANSFER moves the bytes of every read and write of the file (tests
    // pass one that makes a write fall short); MEMORY is asked before each
    // block the writer gets.
    explicit Writer(output_file::Transfer transfer = output_file::system_transfer, MemoryGate memory = system_memory);
    // A file not finished is taken away: the name keeps what it held.
    ~Writer();
    Writer(Writer&&) noexcept;
    Writer& operator=(Writer&&) noexcept;

    // Opens a new animation PATH and writes its first header (size 0, no
    // frames); true when done. The new file takes the place of a file of that
    // name only when finish completes it. A file still open from an earlier
    // create is ended first (with the empty loop frame) and taken away, never
    // to take its name's place. The loop frame's memory is had before the
    // file is made: without it nothing is made (kNoMemory).
    bool create(const std::string& path, int16_t speed);

    enum class Refusal { kNone, kWriteFailed, kTooManyFrames, kTooLarge, kNoMemory, kNotOpen };

    // Appends the frames CODED in order, each coded by the caller
    // (frame_coder::CodedFrame): the first frame of the file with code_first,
    // every later one with code_delta against the frame before it. Answers
    // how many went out whole; when that is fewer than all, refusal() says
    // why the next one did not (no file open, the file can take no more
    // frames, or the write fell short), and the file is finished and closed,
    // cut back to its last whole frame, never to take the name's place. The
    // frames that fit the limits go out together, as they are (no copy into
    // one buffer).
    size_t write_frames(std::span<const std::span<const uint8_t>> coded);

    // Why the last create, write_frames or finish answered false or fell
    // short (kNotOpen: no file was open; kWriteFailed: the file could not be
    // made, or a write, the seek or putting the file in place failed;
    // kNoMemory: the loop frame's memory could not be had). kNone after a
    // call that succeeded.
    Refusal refusal() const;

    // The ends of the animation the loop frame joins: from LAST, the last
    // frame written, back to FIRST, the first.
    struct LoopEnds {
        core::Frame first;
        core::Frame last;
    };
    // Appends the loop frame (coded from ENDS->last back to ENDS->first; the
    // empty frame for nullopt, when no frame was written), rewrites the
    // header with the file's size and frame count, and puts the file in the
    // name's place; true when all of that was done. The file is closed
    // either way.
    bool finish(const std::optional<LoopEnds>& ends);

private:
    bool append(std::span<const uint8_t> coded);
    size_t write_run(std::span<const std::span<const uint8_t>> run);
    void refuse_short_write();
    void end_unfinished();
    bool finish_open_file(const std::optional<LoopEnds>& ends);

    output_file::Transfer transfer_;
    MemoryGate memory_;
    std::unique_ptr<frame_coder::CodedFrame> loop_;  // the loop frame, coded when finishing
    output_file::File file_;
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
