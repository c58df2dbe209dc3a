// The animation writer against the tests' independent decoder. The input is
// a recipe for a short sequence of frames, each made from the one before by
// one step: unchanged, a few colours changed, the whole palette new, runs of
// one colour, bytes of the input dropped in, rows of few colours, noise, a
// picture with no three equal neighbours, or a return to an earlier frame.
// The frames are coded as the conversion codes them and go through a fresh
// writer (create, write_frames, finish with the loop's ends) into a file in
// the scratch directory, the first frame alone and the rest in one run; decoding the file must give back exactly those
// frames (colours as their low 6 bits), and the loop frame the first one;
// each frame must carry a pixel chunk exactly when its pixels changed, and a
// colour chunk when the colours shown changed and none when no colour byte did.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "fli/writer.hpp"
#include "fuzz/harness.hpp"
#include "support/flicheck.hpp"
#include "support/flidecode.hpp"

namespace {

using flicheck::Picture;

constexpr size_t kMaxFrames = 3;
constexpr size_t kPixels = flicheck::kPixels;

uint32_t next(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

// One step from the previous frame to the next.
void step(fuzz::Input& in, Picture& pic, const std::vector<Picture>& made) {
    switch (in.byte() % 9) {
        case 0:  // unchanged
            break;
        case 1: {  // a few colours, with any byte value: above 63 only the low 6 bits count
            const int n = in.byte() % 16 + 1;
            for (int i = 0; i < n; ++i) {
                const size_t at = 3u * in.byte();
                for (int c = 0; c < 3; ++c) pic.palette[at + c] = in.byte();
            }
            break;
        }
        case 2: {  // a whole new palette
            uint32_t s = in.dword();
            for (uint8_t& v : pic.palette) v = static_cast<uint8_t>(next(s) & 63);
            break;
        }
        case 3: {  // runs of one colour, across line ends too
            const int n = in.byte() % 8 + 1;
            for (int i = 0; i < n; ++i) {
                const size_t at = in.dword() % kPixels;
                const size_t len = in.word() % 2000 + 1;
                const uint8_t color = in.byte();
                std::fill(pic.pixels.begin() + at, pic.pixels.begin() + std::min<size_t>(kPixels, at + len), color);
            }
            break;
        }
        case 4: {  // bytes of the input, as they are
            const size_t at = in.dword() % kPixels;
            const std::span<const uint8_t> bytes = in.take(in.byte() + 1u);
            for (size_t i = 0; i < bytes.size() && at + i < kPixels; ++i) pic.pixels[at + i] = bytes[i];
            break;
        }
        case 5: {  // rows of a few colours: runs and literals mixed
            const int y0 = in.byte() % 200;
            const int rows = in.byte() % 200 + 1;
            const int colors = in.byte() % 4 + 1;
            const uint8_t base = in.byte();
            uint32_t s = in.dword();
            for (int y = y0; y < std::min(200, y0 + rows); ++y)
                for (int x = 0; x < 320; ++x)
                    pic.pixels[static_cast<size_t>(y) * 320 + x] = static_cast<uint8_t>(base + next(s) % colors);
            break;
        }
        case 6: {  // noise: no coder can win
            uint32_t s = in.dword();
            for (size_t i = 0; i < kPixels; i += 2) {
                const uint32_t r = next(s);  // 24 random bits: two pixels' worth
                pic.pixels[i] = static_cast<uint8_t>(r);
                pic.pixels[i + 1] = static_cast<uint8_t>(r >> 8);
            }
            break;
        }
        case 7: {  // two colours alternating along every line
            const uint8_t a = in.byte();
            const uint8_t b = in.byte();
            for (size_t i = 0; i < kPixels; ++i) pic.pixels[i] = (i % 2) ? b : a;
            break;
        }
        case 8:  // back to an earlier frame
            if (!made.empty()) pic = made[in.byte() % made.size()];
            break;
    }
}

// The difference payloads (colour and line delta) once more through the
// coders' own decoder, from the first frame as the first decoder saw it. The
// whole-picture payloads of first frames are left to the first decoder:
// decoding them twice would halve the speed of the target.
bool second_decoder_agrees(const std::vector<uint8_t>& bytes, const flicheck::File& f) {
    if (f.pictures.empty()) return false;
    Picture pic = f.pictures[0];
    for (size_t i = 1; i < f.frames.size(); ++i) {
        for (const flicheck::Chunk& ch : f.frames[i].chunk) {
            const std::span<const uint8_t> payload(&bytes[static_cast<size_t>(ch.offset) + 6],
                                                   static_cast<size_t>(ch.size) - 6);
            bool ok = true;
            switch (ch.type) {
                case 11: ok = support::apply_color(payload, pic.palette); break;
                case 12: ok = support::apply_delta(payload, pic.pixels); break;
                case 16: std::copy(payload.begin(), payload.end(), pic.pixels.begin()); break;
                default: ok = false;
            }
            if (!ok) return false;
        }
        if (!(pic == f.pictures[i])) return false;
    }
    return true;
}

// A palette as the file shows it: each byte's low 6 bits.
std::vector<uint8_t> shown(std::vector<uint8_t> palette) {
    for (uint8_t& v : palette) v &= 63;
    return palette;
}

bool has_chunk(const flicheck::Frame& fr, bool color) {
    return std::any_of(fr.chunk.begin(), fr.chunk.end(), [&](const flicheck::Chunk& c) { return (c.type == 11) == color; });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const auto speed = static_cast<int16_t>(in.word());
    std::vector<Picture> seq;
    seq.reserve(kMaxFrames);
    Picture pic;
    pic.palette = flicheck::ramp_palette();
    do {
        step(in, pic, seq);
        seq.push_back(pic);
    } while (!in.empty() && seq.size() < kMaxFrames);

    const char* path = "OUT.FLI";
    fli::Writer writer;
    bool ok = !writer.create(path, speed);
    flicheck::Feeder feed(writer);
    const std::span<const Picture> frames(seq);
    ok = ok && feed.write(frames.first(1)) == 1 && feed.write(frames.subspan(1)) == frames.size() - 1;
    ok = feed.finish() && ok;
    if (!ok) fuzz::fault("the writer failed on a frame");

    const std::vector<uint8_t> bytes = fuzz::get_file(path);
    const flicheck::File f = flicheck::check_file(bytes);
    if (!f.errors.empty()) fuzz::fault("unsound animation: " + f.errors.front());
    if (f.speed != speed) fuzz::fault("speed not kept");
    if (f.frame_count != seq.size() || f.pictures.size() != seq.size() + 1) fuzz::fault("wrong number of frames");
    for (size_t i = 0; i <= seq.size(); ++i) {
        const Picture& want = i < seq.size() ? seq[i] : seq.front();  // the loop frame leads back to the first
        if (f.pictures[i].pixels != want.pixels) fuzz::fault("pixels of frame " + std::to_string(i));
        if (f.pictures[i].palette != shown(want.palette)) fuzz::fault("palette of frame " + std::to_string(i));
    }
    if (!second_decoder_agrees(bytes, f)) fuzz::fault("the two decoders disagree");
    // A difference frame (and the loop frame) codes exactly what changed.
    for (size_t i = 1; i <= seq.size(); ++i) {
        const Picture& before = seq[i - 1];
        const Picture& after = i < seq.size() ? seq[i] : seq.front();
        const bool color = has_chunk(f.frames[i], true);
        if (color ? before.palette == after.palette : shown(before.palette) != shown(after.palette))
            fuzz::fault("frame " + std::to_string(i) + ": colour chunk does not match the change");
        if (has_chunk(f.frames[i], false) != (before.pixels != after.pixels))
            fuzz::fault("frame " + std::to_string(i) + ": pixel chunk does not match the change");
    }

    // The file stays: the next finished animation replaces it.
    return 0;
}
