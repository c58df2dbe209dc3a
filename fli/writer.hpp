// The animation writer: the FLI file, its frames handed over coded, and the
// loop frame and final header that finish it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/frame.hpp"
#include "platform/output_file.hpp"

namespace frame_coder {
class CodedFrame;
}

namespace fli {

// The most frames a file holds: its header counts them in 16 bits (pinned by
// Writer.LimitsOfTheFormat).
inline constexpr int kMaxFrames = 65535;

// Why the writer could not do what it was asked.
enum class WriteError {
    kWriteFailed,    // the file could not be made, or a write, the seek or putting the file in place failed
    kTooManyFrames,  // the file holds kMaxFrames frames already
    kTooLarge,       // one more frame could take the file past the 2147483647 bytes its header's size counts
    kNoMemory,       // the loop frame's memory could not be allocated
    kNotOpen,        // no file is open
};
// A writer's failure. NUMBER, for write_frames, is how many of the frames
// handed over went out whole before it. No subject: the caller knows the
// path, and a failure made with no memory at hand must need none.
using WriterError = core::Error<WriteError>;

class Writer {
public:
    // The block of memory the writer gets for itself: the loop frame's, at
    // create.
    enum class Block { kLoopFrame };
    // Called before the writer allocates a block; on false the writer goes on
    // as when the system has no memory for it (tests pass one that returns
    // false).
    using MemoryGate = bool (*)(Block block);
    // Always true: whether the memory is there is for the allocation to say.
    static bool system_memory(Block block);

    // TRANSFER moves the bytes of every read and write of the file (tests
    // pass one that makes a write fall short); MEMORY is called before each
    // block the writer allocates.
    explicit Writer(output_file::Transfer transfer = output_file::system_transfer, MemoryGate memory = system_memory);
    // A file not finished is removed: the name keeps what it held.
    ~Writer();
    Writer(Writer&&) noexcept;
    Writer& operator=(Writer&&) noexcept;

    // Opens a new animation PATH and writes its first header (size 0, no
    // frames); returns nothing when done, else the failure. The new file
    // replaces a file of that name only when finish completes it. A file
    // still open from an earlier create is ended first (with the empty loop
    // frame) and removed, never to replace anything. The loop frame's memory
    // is allocated before the file is made: without it nothing is made
    // (kNoMemory).
    std::optional<WriterError> create(const std::string& path, int16_t speed);

    // Appends the frames CODED in order, each coded by the caller
    // (frame_coder::CodedFrame): the first frame of the file with code_first,
    // every later one with code_delta against the frame before it. Returns
    // nothing when every frame went out whole. Else the error says why the
    // next one did not (no file open, the file can take no more frames, or
    // the write fell short) and, as its number, how many went out whole
    // before it; the file is then finished and closed, cut back to its last
    // whole frame, never to replace the file of its name. The frames that fit the
    // limits go out together, as they are (no copy into one buffer).
    std::optional<WriterError> write_frames(std::span<const std::span<const uint8_t>> coded);

    // The ends of the animation the loop frame joins: from LAST, the last
    // frame written, back to FIRST, the first.
    struct LoopEnds {
        core::Frame first;
        core::Frame last;
    };
    // Appends the loop frame (coded from ENDS->last back to ENDS->first; the
    // empty frame for nullopt, when no frame was written), rewrites the
    // header with the file's size and frame count, and puts the file in
    // place of the file of its name; returns nothing when all of that was
    // done, else the failure. The file is closed either way.
    std::optional<WriterError> finish(const std::optional<LoopEnds>& ends);

private:
    std::optional<WriteError> append(std::span<const uint8_t> coded);
    size_t write_run(std::span<const std::span<const uint8_t>> run);
    void end_short_write();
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
};

// The limit of the format one more frame would pass, after FRAME_COUNT frames
// of FRAME_BYTES bytes in all: the frame count would wrap (the next frame
// would pass for a first frame), or the finished file (header, one more frame
// of the largest size, a loop frame of that size) would pass the signed
// 32-bit size. Nothing when the frame fits.
std::optional<WriteError> limit_of_next_frame(int frame_count, int64_t frame_bytes);

}  // namespace fli
