/*
 * Reads an FLI animation held in memory, lists the rules it breaks, and supplies test pictures
 * with the code that writes them through fli::Writer. check_file follows the stored sizes from
 * header to frames to chunks, handing payloads to the decoders of flidecode, which draw onto one
 * running picture that is copied after each frame. A fault that leaves the next offset unknown
 * ends the walk; other faults are noted and the walk goes on. Feeder remembers its first and last
 * written pictures between calls, so finish comes after the writes. expect_animation turns the
 * noted faults into test failures and compares the pictures.
 */
#include "support/flicheck.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>

#include "core/frame.hpp"
#include "fli/writer.hpp"
#include "support/files.hpp"

namespace flicheck {

// Bytes 11 AF give 0xAF11. at() throws std::out_of_range past the end, so check_file tests the
// length before it reads a field.
uint16_t word_at(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

// Joined as unsigned so that a high word of 0x8000 or more does not shift into the sign bit of an
// int. FF FF FF FF comes out as -1, which the size tests in check_file refuse.
int32_t long_at(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(word_at(b, at)) | (static_cast<uint32_t>(word_at(b, at + 2)) << 16));
}

namespace {

// Holds references to the caller's bytes and result, so both must outlive it. The caller keeps
// where up to date, and fail puts it before each message.
struct Checker {
    const std::vector<uint8_t>& b;
    File& f;
    std::string where;

    void fail(const std::string& what) { f.errors.push_back(where + what); }

    // One chunk's payload through the payload decoder, onto PIC.
    void payload(int16_t type, size_t start, size_t length, Picture& pic) {
        // The span is not checked here: the caller has already made sure that start + length stays
        // within the frame.
        const std::span<const uint8_t> bytes(b.data() + start, length);
        support::PacketStats stats;
        bool sound = true;
        switch (type) {
            case 11:
                sound = support::apply_color(bytes, pic.palette, &stats);
                if (stats.zero_skips_after_first > 0) fail("colour packet after the first with skip 0");
                // Looks at the whole palette, not just the entries this chunk set, so a bad level
                // from an earlier frame is reported again until it is overwritten.
                if (std::any_of(pic.palette.begin(), pic.palette.end(), [](uint8_t v) { return v > 63; }))
                    fail("colour component above 63");
                break;
            case 12: sound = support::apply_delta(bytes, pic.pixels, &stats); break;
            case 15: sound = support::decode_brun(bytes, pic.pixels, &stats); break;
            case 16:
                // The copy below writes as many bytes as the payload holds, so any other length
                // would leave part of the picture stale or run past its end.
                if (length != static_cast<size_t>(kPixels)) {
                    fail("copy chunk of " + std::to_string(length) + " payload bytes");
                    return;
                }
                std::copy(bytes.begin(), bytes.end(), pic.pixels.begin());
                break;
            default: fail("unknown chunk type " + std::to_string(type)); return;
        }
        if (!sound) fail("chunk type " + std::to_string(type) + ": " + stats.fault);
    }
};

}  // namespace

File check_file(const std::vector<uint8_t>& b) {
    File f;
    Checker c{b, f, ""};
    // The header fields are read at fixed offsets up to byte 127, so a shorter file ends here with
    // no frames.
    if (b.size() < 128) {
        c.fail("file shorter than its header");
        return f;
    }
    f.size = long_at(b, 0);
    f.type = word_at(b, 4);
    f.frame_count = word_at(b, 6);
    f.width = word_at(b, 8);
    f.height = word_at(b, 10);
    f.bits = word_at(b, 12);
    f.flags = static_cast<int16_t>(word_at(b, 14));
    f.speed = static_cast<int16_t>(word_at(b, 16));
    f.next_head = long_at(b, 18);
    f.frames_in_table = long_at(b, 22);
    // The last header field starts at 22 and takes four bytes, which leaves 26 to 127 as padding.
    f.pad_zero = std::all_of(b.begin() + 26, b.begin() + 128, [](uint8_t v) { return v == 0; });
    if (f.size != static_cast<int32_t>(b.size())) c.fail("header size " + std::to_string(f.size) + " is not the file's length " + std::to_string(b.size()));
    if (f.type != 0xAF11) c.fail("header type is not 0xAF11");
    if (f.width != 320 || f.height != 200 || f.bits != 8) c.fail("header shape is not 320x200x8");
    if (f.flags != 0 || f.next_head != 0 || f.frames_in_table != 0 || !f.pad_zero) c.fail("header spare fields are not 0");

    // Starts all zero and is carried from frame to frame, because a delta or a partial colour
    // chunk changes only part of what came before.
    Picture pic;
    size_t at = 128;
    while (at < b.size()) {
        const size_t index = f.frames.size();
        // The first of the counted frames; a file of no frame has only its loop frame.
        const bool first = index == 0 && f.frame_count > 0;
        c.where = "frame " + std::to_string(index) + ": ";
        if (at + 16 > b.size()) {
            c.fail("frame header cut short");
            break;
        }
        Frame fr{static_cast<int32_t>(at), long_at(b, at), static_cast<int16_t>(word_at(b, at + 6)), {}};
        if (word_at(b, at + 4) != 0xF1FA) c.fail("frame type is not 0xF1FA");
        if (!std::all_of(b.begin() + static_cast<long>(at + 8), b.begin() + static_cast<long>(at + 16), [](uint8_t v) { return v == 0; }))
            c.fail("frame header padding is not 0");
        // The test for less than 16 comes first, so a negative size never reaches the cast, where
        // it would become huge. Without a usable size the next frame cannot be found, so the walk
        // stops.
        if (fr.size < 16 || fr.size % 2 != 0 || at + static_cast<size_t>(fr.size) > b.size()) {
            c.fail("frame size " + std::to_string(fr.size) + " is odd, too small or past the file");
            break;
        }
        // Only noted, since the loop below reads two chunks at most whatever the count says.
        if (fr.chunks < 0 || fr.chunks > 2) c.fail("frame has " + std::to_string(fr.chunks) + " chunks");
        const size_t frame_end = at + static_cast<size_t>(fr.size);
        size_t cat = at + 16;
        int last_kind = 0;  // 1 colour, 2 pixels
        for (int k = 0; k < fr.chunks && k < 2; ++k) {
            if (cat + 6 > frame_end) {
                c.fail("chunk header past the frame");
                break;
            }
            Chunk ch{static_cast<int32_t>(cat), long_at(b, cat), static_cast<int16_t>(word_at(b, cat + 4))};
            // Same order as for the frame size: negative values are refused before the cast. Six
            // bytes are the chunk's own header.
            if (ch.size < 6 || ch.size % 2 != 0 || cat + static_cast<size_t>(ch.size) > frame_end) {
                c.fail("chunk size " + std::to_string(ch.size) + " is odd, too small or past the frame");
                break;
            }
            // Six header bytes leave a payload of one word, too little to change anything.
            if (ch.size == 8) c.fail("empty chunk of 8 bytes kept");
            const size_t start = cat + 6;
            const size_t length = static_cast<size_t>(ch.size) - 6;
            const int kind = ch.type == 11 ? 1 : 2;
            // Kinds must strictly rise from 0, so two colour chunks (1 after 1), two pixel chunks
            // (2 after 2) and colour after pixels (1 after 2) all fail. An unknown type counts as
            // pixels.
            if (kind <= last_kind) c.fail("chunk type " + std::to_string(ch.type) + " out of order");
            last_kind = kind;
            // 778 is 6 header bytes, 2 for the packet count, 2 for one packet's skip and count,
            // and 768 for 256 RGB entries.
            if (ch.type == 11 && first && ch.size != 778) c.fail("first frame's colour chunk is not the whole map");
            // Nothing precedes the first frame, so there is no picture for a delta to build on.
            if (ch.type == 12 && first) c.fail("first frame with a line-delta chunk");
            if (ch.type == 15 && !first) c.fail("byte-run chunk after the first frame");
            c.payload(ch.type, start, length, pic);
            fr.chunk.push_back(ch);
            cat += static_cast<size_t>(ch.size);
        }
        // Also reported after a break on a bad chunk size, as cat then still stands before the
        // frame's end. A frame without chunks must be exactly 16 bytes.
        if (cat != frame_end) c.fail("chunks do not fill the frame");
        if (first && (fr.chunk.size() != 2 || fr.chunk[0].type != 11)) c.fail("first frame is not colour map and picture");
        f.frames.push_back(fr);
        // Pushed together with the frame, so both lists share their indices; a frame without
        // chunks repeats the picture before it.
        f.pictures.push_back(pic);
        at = frame_end;
    }
    // The count concerns the whole file, so its message carries no frame number.
    c.where.clear();
    if (f.frames.size() != static_cast<size_t>(f.frame_count) + 1)
        c.fail(std::to_string(f.frames.size()) + " frames for the frame count " + std::to_string(f.frame_count) + " and the loop frame");
    return f;
}

// Entry 70 is red 6, green 47, blue 57. Every level stays within 0 to 63, and entries 64 apart are
// equal.
std::vector<uint8_t> ramp_palette() {
    std::vector<uint8_t> pal(768);
    for (int i = 0; i < 256; ++i) {
        pal[3 * i] = static_cast<uint8_t>(i % 64);
        pal[3 * i + 1] = static_cast<uint8_t>((i * 5 + 17) % 64);
        pal[3 * i + 2] = static_cast<uint8_t>(63 - i % 64);
    }
    return pal;
}

Picture solid(uint8_t index) {
    Picture p;
    std::fill(p.pixels.begin(), p.pixels.end(), index);
    p.palette = ramp_palette();
    return p;
}

Picture alternating(uint8_t a, uint8_t b) {
    Picture p;
    for (int i = 0; i < kPixels; ++i) p.pixels[i] = (i % 2) ? b : a;
    p.palette = ramp_palette();
    return p;
}

namespace {
// Advances the caller's state, wrapping modulo 2^32. The low eight bits are dropped because they
// repeat with short periods in such a generator.
uint32_t next(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}
}  // namespace

// The seed is a copy, so equal seeds give equal pictures; drawing the palette before the pixels
// would change both.
Picture noise(uint32_t seed) {
    Picture p;
    for (uint8_t& v : p.pixels) v = static_cast<uint8_t>(next(seed));
    for (uint8_t& v : p.palette) v = static_cast<uint8_t>(next(seed) % 64);
    return p;
}

Picture random_runs(uint32_t seed) {
    Picture p;
    p.palette = ramp_palette();
    int i = 0;
    while (i < kPixels) {
        // Lengths of 1 to 300 go past the 127 pixels one packet can hold. Runs cross line ends,
        // and the last is cut at the picture's end.
        const int len = 1 + static_cast<int>(next(seed) % 300);
        const auto v = static_cast<uint8_t>(next(seed));
        for (int k = 0; k < len && i < kPixels; ++k) p.pixels[i++] = v;
    }
    return p;
}

core::Frame frame_of(const Picture& picture) {
    return {core::ConstScreenView(picture.pixels.data(), core::kScreenBytes),
            core::PaletteView(picture.palette.data(), core::kPaletteBytes)};
}

Feeder::Feeder(fli::Writer& writer) : writer_(writer) {}
Feeder::~Feeder() = default;

size_t Feeder::write(std::span<const Picture> pictures) {
    // Grown before the loop, since frames collects spans of the coded bytes and moving the
    // elements later could leave them dangling.
    if (coded_.size() < pictures.size()) coded_.resize(pictures.size());
    std::vector<std::span<const uint8_t>> frames;
    // Starts from the last picture of the previous call, so separate calls continue one chain of
    // deltas.
    const Picture* before = last_;
    for (size_t i = 0; i < pictures.size(); ++i) {
        if (before == nullptr) coded_[i].code_first(frame_of(pictures[i]));
        else coded_[i].code_delta(frame_of(*before), frame_of(pictures[i]));
        frames.push_back(coded_[i].bytes());
        before = &pictures[i];
    }
    const std::optional<fli::WriterError> error = writer_.write_frames(frames);
    error_ = error ? std::optional(error->kind) : std::nullopt;
    // On failure the writer's number is taken as the count of frames written: 3 of 5 makes
    // pictures[2] the last. At 0 both pointers stay, so the next delta is still coded against what
    // was written.
    const size_t written = error ? static_cast<size_t>(error->number) : pictures.size();
    if (written > 0) {
        if (first_ == nullptr) first_ = &pictures.front();
        last_ = &pictures[written - 1];
    }
    return written;
}

// first_ and last_ are set together, so a null last_ also means there is no first picture to loop
// to.
bool Feeder::finish() {
    const std::optional<fli::WriterError> error =
        last_ == nullptr ? writer_.finish(std::nullopt)
                         : writer_.finish(fli::Writer::LoopEnds{frame_of(*first_), frame_of(*last_)});
    error_ = error ? std::optional(error->kind) : std::nullopt;
    return !error;
}

bool write_animation(const std::string& path, const Sequence& seq, int16_t speed) {
    fli::Writer writer;
    bool ok = !writer.create(path, speed);
    Feeder feed(writer);
    ok = ok && feed.write(seq) == seq.size();
    // finish is the left operand so that it runs even when create or write failed.
    return feed.finish() && ok;
}

File expect_animation(const std::string& path, const Sequence& seq, int16_t speed) {
    // An unreadable file gives no bytes, which check_file reports as shorter than its header.
    const std::vector<uint8_t> bytes = support::read_file(path);
    File f = check_file(bytes);
    for (const std::string& e : f.errors) ADD_FAILURE() << path << ": " << e;
    EXPECT_EQ(f.speed, speed);
    EXPECT_EQ(f.frame_count, seq.size());
    // Keeps the indexing and front() below in range; a wrong frame count has already failed above.
    if (f.pictures.size() == seq.size() + 1 && !seq.empty()) {
        for (size_t i = 0; i < seq.size(); ++i) {
            EXPECT_TRUE(f.pictures[i].pixels == seq[i].pixels) << "pixels of frame " << i;
            EXPECT_TRUE(f.pictures[i].palette == seq[i].palette) << "palette of frame " << i;
        }
        EXPECT_TRUE(f.pictures.back() == seq.front()) << "the loop frame does not lead back to the first";
    }
    return f;
}

}  // namespace flicheck
