#include "fli/writer.hpp"

#include <array>
#include <climits>
#include <new>

#include "core/frame.hpp"
#include "fli/frame_coder.hpp"

namespace fli {

namespace {

// The file header: only the size and the frame count change once it is first
// written.
std::array<uint8_t, kFileHeaderBytes> file_header(int64_t size, int frame_count, int16_t speed) {
    std::array<uint8_t, kFileHeaderBytes> b{};
    put_u32(&b[0], static_cast<uint32_t>(size));
    put_u16(&b[4], kFileMagic);
    put_u16(&b[6], static_cast<uint16_t>(frame_count));
    put_u16(&b[8], core::kScreenWidth);
    put_u16(&b[10], core::kScreenHeight);
    put_u16(&b[12], kBitsPerPixel);
    put_u16(&b[16], static_cast<uint16_t>(speed));
    // flags, next head, frames in table and the rest: 0
    return b;
}

bool write_all(output_file::File& file, std::span<const uint8_t> bytes) {
    return file.write(bytes) == bytes.size();
}

// The frame all 0, pixels and colours: the loop frame of a file with no
// frame leads from it to itself, an empty frame.
constexpr std::array<uint8_t, core::kScreenBytes> kBlankScreen{};
constexpr std::array<uint8_t, core::kPaletteBytes> kBlankPalette{};
constexpr core::Frame kBlankFrame{kBlankScreen, kBlankPalette};

}  // namespace

std::optional<WriteError> limit_of_next_frame(int frame_count, int64_t frame_bytes) {
    if (frame_count >= kMaxFrames) return WriteError::kTooManyFrames;
    if (frame_bytes > INT32_MAX - kFileHeaderBytes - 2 * kMaxFrameBytes) return WriteError::kTooLarge;
    return std::nullopt;
}

bool Writer::system_memory(Block) { return true; }

Writer::Writer(output_file::Transfer transfer, MemoryGate memory) : transfer_(transfer), memory_(memory) {}
Writer::~Writer() = default;
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;

std::optional<WriterError> Writer::create(const std::string& path, int16_t speed) {
    if (file_.is_open()) end_unfinished();
    frame_missing_ = false;
    frame_count_ = 0;
    frame_bytes_ = 0;
    speed_ = speed;

    // The memory first: a writer that could not finish the file makes none.
    if (loop_ == nullptr && memory_(Block::kLoopFrame)) loop_.reset(new (std::nothrow) frame_coder::CodedFrame);
    if (loop_ == nullptr) return WriterError{WriteError::kNoMemory};
    file_ = output_file::File::create(path.c_str(), transfer_);
    if (!file_.is_open()) return WriterError{WriteError::kWriteFailed};
    if (!write_all(file_, file_header(0, 0, speed_))) {
        file_.close();
        return WriterError{WriteError::kWriteFailed};
    }
    return std::nullopt;
}

std::optional<WriterError> Writer::write_frames(std::span<const std::span<const uint8_t>> coded) {
    if (!file_.is_open()) return WriterError{WriteError::kNotOpen};
    // The frames up to the first the format's limits do not let in.
    size_t fitting = 0;
    for (int64_t bytes = 0;
         fitting < coded.size() && !limit_of_next_frame(frame_count_ + static_cast<int>(fitting), frame_bytes_ + bytes);)
        bytes += static_cast<int64_t>(coded[fitting++].size());
    const auto run = coded.first(fitting);
    size_t whole = 0;
    std::optional<WriteError> error;
    if (fitting > 1) {
        whole = write_run(run);
        if (whole < fitting) error = WriteError::kWriteFailed;
    } else {
        while (whole < fitting && !(error = append(run[whole]))) ++whole;
    }
    // A frame past the limits fails as it comes, once those before it are in.
    if (!error && fitting < coded.size()) error = append(coded[fitting]);
    if (!error) return std::nullopt;
    return WriterError{*error, {}, static_cast<long>(whole)};
}

// Writes the frames RUN together. The frames that went out whole count; a
// short write is cut back to the last of them, as a single frame's would be.
// Returns how many went out whole.
size_t Writer::write_run(std::span<const std::span<const uint8_t>> run) {
    const int64_t moved = file_.write_gathered(run);
    size_t whole = 0;
    for (int64_t end = 0; whole < run.size(); ++whole) {
        end += static_cast<int64_t>(run[whole].size());
        if (end > moved) break;
        frame_bytes_ += static_cast<int64_t>(run[whole].size());
        ++frame_count_;
    }
    if (whole < run.size()) end_short_write();
    return whole;
}

// Appends one coded frame to the open file. When it would pass the format's
// limits or the write falls short, returns why; the file is then finished
// and never replaces the file of its name.
std::optional<WriteError> Writer::append(std::span<const uint8_t> coded) {
    if (const std::optional<WriteError> limit = limit_of_next_frame(frame_count_, frame_bytes_)) {
        end_unfinished();
        return limit;
    }
    if (!write_all(file_, coded)) {
        end_short_write();
        return WriteError::kWriteFailed;
    }
    frame_bytes_ += static_cast<int64_t>(coded.size());
    ++frame_count_;
    return std::nullopt;
}

// A frame cut short would leave a frame header whose size runs past what
// follows it; players would read the loop frame as its rest. The file is cut
// back to its last whole frame and finished, never to replace the file of
// its name.
void Writer::end_short_write() {
    if (file_.seek(static_cast<int32_t>(kFileHeaderBytes + frame_bytes_), output_file::Seek::kFromStart) >= 0)
        file_.truncate();
    end_unfinished();
}

// Ends the open file that is not to be finished, with the empty loop frame
// and its header (a name written directly, such as a device, gets a whole
// animation), and never puts it in place of the file of its name.
void Writer::end_unfinished() {
    frame_missing_ = true;
    finish_open_file(std::nullopt);
}

std::optional<WriterError> Writer::finish(const std::optional<LoopEnds>& ends) {
    if (!file_.is_open()) return WriterError{WriteError::kNotOpen};
    if (!finish_open_file(ends)) return WriterError{WriteError::kWriteFailed};
    return std::nullopt;
}

// Appends the loop frame of ENDS, rewrites the header and, unless a frame is
// missing, puts the file in place of the file of its name; the file is closed either way.
// Returns whether the file is finished and in place.
bool Writer::finish_open_file(const std::optional<LoopEnds>& ends) {
    // The loop frame leads from the last frame written back to the first.
    if (ends) loop_->code_delta(ends->last, ends->first);
    else loop_->code_delta(kBlankFrame, kBlankFrame);
    const std::span<const uint8_t> loop = loop_->bytes();
    if (!write_all(file_, loop)) {
        file_.close();  // the first header stays: size 0, no frames
        return false;
    }
    const int64_t size = kFileHeaderBytes + frame_bytes_ + static_cast<int64_t>(loop.size());
    // Rewrite the header in place; without the seek it would land at the end.
    // Only a file whose every frame and header went out replaces the file of
    // its name.
    const bool headed = file_.seek(0, output_file::Seek::kFromStart) == 0 &&
                        write_all(file_, file_header(size, frame_count_, speed_));
    const bool finished = headed && !frame_missing_ && file_.commit();
    file_.close();
    return finished;
}

}  // namespace fli
