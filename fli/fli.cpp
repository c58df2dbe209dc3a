#include "fli/fli.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <new>

#include "fli/writefli.hpp"

namespace fli {

// The writer's memory, had once per writer: the last frame written and the
// first, each a screen and a palette of its own, and the buffer every frame
// is built in.
struct Writer::Store {
    std::array<uint8_t, misc::kScreenBytes> previous_screen;
    std::array<uint8_t, misc::kPaletteBytes> previous_palette;
    std::array<uint8_t, misc::kScreenBytes> first_screen;
    std::array<uint8_t, misc::kPaletteBytes> first_palette;
    std::array<uint8_t, writefli::kFrameBufferBytes> frame_buffer;

    misc::Frame previous() const { return {previous_screen, previous_palette}; }
    misc::Frame first() const { return {first_screen, first_palette}; }
    void clear_frames() {
        previous_screen.fill(0);
        previous_palette.fill(0);
        first_screen.fill(0);
        first_palette.fill(0);
    }
};

namespace {

void keep(const misc::Frame& frame, std::array<uint8_t, misc::kScreenBytes>& screen,
          std::array<uint8_t, misc::kPaletteBytes>& palette) {
    std::copy(frame.screen.begin(), frame.screen.end(), screen.begin());
    std::copy(frame.palette.begin(), frame.palette.end(), palette.begin());
}

// The file header: only the size and the frame count change once it is first
// written.
std::array<uint8_t, kFileHeaderBytes> file_header(int64_t size, int frame_count, int16_t speed) {
    std::array<uint8_t, kFileHeaderBytes> b{};
    put_u32(&b[0], static_cast<uint32_t>(size));
    put_u16(&b[4], kFileMagic);
    put_u16(&b[6], static_cast<uint16_t>(frame_count));
    put_u16(&b[8], misc::kScreenWidth);
    put_u16(&b[10], misc::kScreenHeight);
    put_u16(&b[12], kBitsPerPixel);
    put_u16(&b[16], static_cast<uint16_t>(speed));
    // flags, next head, frames in table and the rest: 0
    return b;
}

bool write_all(dosfile::File& file, std::span<const uint8_t> bytes) {
    return file.write(bytes) == static_cast<int32_t>(bytes.size());
}

}  // namespace

Writer::Refusal limit_of_next_frame(int frame_count, int64_t frame_bytes) {
    if (frame_count >= kMaxFrames) return Writer::Refusal::kTooManyFrames;
    if (frame_bytes > INT32_MAX - kFileHeaderBytes - 2 * kMaxFrameBytes) return Writer::Refusal::kTooLarge;
    return Writer::Refusal::kNone;
}

Writer::Writer(dosfile::Transfer transfer) : transfer_(transfer) {}
Writer::~Writer() = default;
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;

Writer::Refusal Writer::refusal() const { return refusal_; }

bool Writer::create(const std::string& path, int16_t speed) {
    if (file_.is_open()) finish_open_file();
    refusal_ = Refusal::kNone;
    frame_missing_ = false;
    frame_count_ = 0;
    frame_bytes_ = 0;
    speed_ = speed;

    if (store_ == nullptr) store_.reset(new (std::nothrow) Store);
    if (store_ == nullptr) {
        refusal_ = Refusal::kNoMemory;
        return false;
    }
    file_ = dosfile::File::create(path.c_str(), transfer_);
    if (!file_.is_open()) {
        refusal_ = Refusal::kWriteFailed;
        return false;
    }
    // A loop frame made before any frame was written is well defined:
    // nothing differs, an empty frame.
    store_->clear_frames();
    if (!write_all(file_, file_header(0, 0, speed_))) {
        file_.close();
        refusal_ = Refusal::kWriteFailed;
        return false;
    }
    return true;
}

bool Writer::write_frame(const misc::Frame& frame) {
    if (!file_.is_open()) {
        refusal_ = Refusal::kNotOpen;
        return false;
    }
    Store& store = *store_;
    const bool first = frame_count_ == 0;
    const std::span<const uint8_t> built = first ? writefli::build_first_frame(frame, store.frame_buffer)
                                                 : writefli::build_delta_frame(store.previous(), frame, store.frame_buffer);
    if (!append(built)) return false;
    if (first) keep(frame, store.first_screen, store.first_palette);
    keep(frame, store.previous_screen, store.previous_palette);
    return true;
}

bool Writer::write_coded_frame(std::span<const uint8_t> coded) {
    if (!file_.is_open()) {
        refusal_ = Refusal::kNotOpen;
        return false;
    }
    return append(coded);
}

size_t Writer::write_coded_frames(std::span<const std::span<const uint8_t>> frames) {
    if (!file_.is_open()) {
        refusal_ = Refusal::kNotOpen;
        return 0;
    }
    // The frames up to the first the format's limits refuse.
    size_t fitting = 0;
    int64_t bytes = 0;
    while (fitting < frames.size() &&
           limit_of_next_frame(frame_count_ + static_cast<int>(fitting), frame_bytes_ + bytes) == Refusal::kNone)
        bytes += static_cast<int64_t>(frames[fitting++].size());
    batch_.clear();
    for (size_t i = 0; i < fitting; ++i) batch_.insert(batch_.end(), frames[i].begin(), frames[i].end());
    const int32_t moved = batch_.empty() ? 0 : file_.write(batch_);
    // The frames that went out whole count; a short write is cut back to the
    // last of them, as a single frame's would be.
    size_t whole = 0;
    for (int64_t end = 0; whole < fitting; ++whole) {
        end += static_cast<int64_t>(frames[whole].size());
        if (end > moved) break;
        frame_bytes_ += static_cast<int64_t>(frames[whole].size());
        ++frame_count_;
    }
    if (whole < fitting) {
        refuse_short_write();
        return whole;
    }
    if (fitting < frames.size()) return whole + (append(frames[fitting]) ? 1 : 0);
    refusal_ = Refusal::kNone;
    return whole;
}

// Appends one built frame to the open file, or refuses it when it would pass
// the format's limits or the write falls short; the file is then finished
// and never takes the name's place.
bool Writer::append(std::span<const uint8_t> built) {
    const Refusal limit = limit_of_next_frame(frame_count_, frame_bytes_);
    if (limit != Refusal::kNone) {
        frame_missing_ = true;
        finish_open_file();
        refusal_ = limit;
        return false;
    }
    if (!write_all(file_, built)) {
        refuse_short_write();
        return false;
    }
    frame_bytes_ += built.size();
    ++frame_count_;
    refusal_ = Refusal::kNone;
    return true;
}

// A frame cut short would leave a frame header whose size runs past what
// follows it; players would read the loop frame as its rest. The file is cut
// back to its last whole frame and finished, never to take the name's place.
void Writer::refuse_short_write() {
    if (file_.seek(static_cast<int32_t>(kFileHeaderBytes + frame_bytes_), dosfile::Seek::kFromStart) >= 0)
        file_.truncate();
    frame_missing_ = true;
    finish_open_file();
    refusal_ = Refusal::kWriteFailed;
}

bool Writer::finish() {
    if (!file_.is_open()) {
        refusal_ = Refusal::kNotOpen;
        return false;
    }
    const bool finished = finish_open_file();
    refusal_ = finished ? Refusal::kNone : Refusal::kWriteFailed;
    return finished;
}

bool Writer::finish(std::span<const uint8_t> coded_loop) {
    if (!file_.is_open()) {
        refusal_ = Refusal::kNotOpen;
        return false;
    }
    const bool finished = finish_open_file(coded_loop);
    refusal_ = finished ? Refusal::kNone : Refusal::kWriteFailed;
    return finished;
}

bool Writer::finish_open_file() {
    Store& store = *store_;
    // The loop frame leads from the last frame written back to the first.
    return finish_open_file(writefli::build_delta_frame(store.previous(), store.first(), store.frame_buffer));
}

bool Writer::finish_open_file(std::span<const uint8_t> loop) {
    if (!write_all(file_, loop)) {
        file_.close();  // the first header stays: size 0, no frames
        return false;
    }
    const int64_t size = kFileHeaderBytes + frame_bytes_ + loop.size();
    // Rewrite the header in place; without the seek it would land at the end.
    // Only a file whose every frame and header went out takes the name's place.
    const bool headed = file_.seek(0, dosfile::Seek::kFromStart) == 0 &&
                        write_all(file_, file_header(size, frame_count_, speed_));
    const bool finished = headed && !frame_missing_ && file_.commit();
    file_.close();
    return finished;
}

}  // namespace fli
