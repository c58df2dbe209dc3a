// The tests' reader of whole animation files: checks the structure the writer
// promises (header, frames, chunks and their order) and decodes every frame,
// the loop frame included, to pixels and palette. The chunk payloads are
// decoded by the one payload decoder of the tests, support/flidecode.hpp.
// Also the helpers of the tests that write animations or files: pictures,
// temporary paths, the hidden files a run leaves, a body run in a child.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/frame.hpp"
#include "fli/frame_coder.hpp"
#include "fli/writer.hpp"
#include "support/flidecode.hpp"

namespace flicheck {

inline constexpr int kWidth = support::kFliWidth;
inline constexpr int kHeight = support::kFliHeight;
inline constexpr int kPixels = support::kFliScreenBytes;

// One picture: 64,000 colour indices and 256 six-bit RGB entries.
struct Picture {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(kPixels, 0);
    std::vector<uint8_t> palette = std::vector<uint8_t>(support::kFliPaletteBytes, 0);
    bool operator==(const Picture&) const = default;
};

struct Chunk {
    int32_t offset;  // from the start of the file
    int32_t size;
    int16_t type;
};

struct Frame {
    int32_t offset;
    int32_t size;
    int16_t chunks;
    std::vector<Chunk> chunk;
};

struct File {
    // Header fields.
    int32_t size = 0;
    uint16_t type = 0;
    uint16_t frame_count = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t bits = 0;
    int16_t flags = 0;
    int16_t speed = 0;
    int32_t next_head = 0;
    int32_t frames_in_table = 0;
    bool pad_zero = false;

    std::vector<Frame> frames;        // every frame, the loop frame last
    std::vector<Picture> pictures;    // each frame decoded onto the one before
    std::vector<std::string> errors;  // every rule the file breaks; empty when sound
};

// Reads and checks a finished file: header, sizes, counts, chunk order
// (colour before pixels), even sizes, frame and chunk types, colour levels of
// 0 to 63, and payloads that decode within their bounds and end exactly (one
// pad byte at most).
File check_file(const std::vector<uint8_t>& bytes);

// Little-endian reads.
uint16_t word_at(const std::vector<uint8_t>& b, size_t at);
int32_t long_at(const std::vector<uint8_t>& b, size_t at);

// The picture as the writer and the frame builder take it.
core::Frame frame_of(const Picture& picture);

// The frames of an animation as the writer got them; a player shows these,
// then the first again.
using Sequence = std::vector<Picture>;

// Pictures for the tests. The palette is a fixed spread of all 64 levels
// unless a builder says otherwise.
std::vector<uint8_t> ramp_palette();
Picture solid(uint8_t index);
// Two colours alternating along every line: no three equal neighbours, so
// neither byte run nor line delta (against anything else) can win.
Picture alternating(uint8_t a, uint8_t b);
// Pixels and palette (0..63) from a seeded generator.
Picture noise(uint32_t seed);
// Horizontal runs of varied lengths and colours.
Picture random_runs(uint32_t seed);

// Hands pictures to WRITER, opened on a new file, as the conversion hands its
// frames: each coded (the first of the file whole, every later one against
// the one before it) and written with write_frames; finish() codes the loop
// frame from the last picture written back to the first. The pictures are
// not copied: they must outlive the feeder.
class Feeder {
public:
    explicit Feeder(fli::Writer& writer);
    ~Feeder();

    // PICTURES in one write_frames; returns how many went out whole.
    size_t write(std::span<const Picture> pictures);
    // One picture, a run of one; true when it went out.
    bool write(const Picture& picture) { return write(std::span(&picture, 1)) == 1; }
    // finish(LoopEnds) from the last picture written back to the first;
    // finish(nullopt) when none was written. True when it succeeded.
    bool finish();
    // The kind of the writer's failure in the last write or finish; nothing
    // when it succeeded.
    std::optional<fli::WriteError> error() const { return error_; }

private:
    fli::Writer& writer_;
    std::vector<frame_coder::CodedFrame> coded_;
    const Picture* first_ = nullptr;
    const Picture* last_ = nullptr;
    std::optional<fli::WriteError> error_;
};

// Writes SEQ through a writer (create, the pictures in one run, finish) and
// returns whether every call succeeded.
bool write_animation(const std::string& path, const Sequence& seq, int16_t speed = 4);

// A gtest check: PATH holds a sound finished file of SEQ (decodes to every
// picture, then back to the first) with SPEED. Returns the checked file.
File expect_animation(const std::string& path, const Sequence& seq, int16_t speed = 4);

}  // namespace flicheck
