// The chunk coders' exact output on a fixed set of inputs, compared byte for
// byte with the plain reference coder of the test support: the fast coders
// are tuned for speed, and a change of a single output byte shows here, with
// the case, the output and the first offset where the two part. The inputs
// come from a generator of our own, so they are the same with every
// standard library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "core/frame.hpp"
#include "fli/byte_run.hpp"
#include "fli/color_chunk.hpp"
#include "fli/frame_coder.hpp"
#include "fli/line_delta.hpp"
#include "support/files.hpp"
#include "support/flicheck.hpp"
#include "support/reference_coder.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using Screen = Bytes;

constexpr int kWidth = core::kScreenWidth;
constexpr int kHeight = core::kScreenHeight;
constexpr int kScreen = core::kScreenBytes;

// splitmix64: small, fast, and the same everywhere.
struct Rng {
    // The whole state: a copy of the generator repeats the same sequence from that point on.
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // The result lies in 0 to n - 1. n must be positive, since zero would divide by zero.
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    // An alphabet of 1 gives only zeros. Above 256 the cast would fold values together.
    uint8_t byte(int alphabet = 256) { return static_cast<uint8_t>(below(alphabet)); }
};

// Where two outputs part: the first differing offset, and the bytes around
// it in both, the differing one in brackets; or which of the two gave up.
std::string byte_diff(const std::optional<Bytes>& got, const std::optional<Bytes>& want) {
    // Expects two outputs that differ. If both had given up, the second text would come out, but
    // same() returns before that happens.
    if (!got || !want) return got ? "the reference gives up, the coder does not" : "the coder gives up, the reference does not";
    // When one output is the beginning of the other, the search stops at the shorter length: for 1
    // 2 against 1 2 3 the offset is 2.
    const size_t common = std::min(got->size(), want->size());
    size_t at = 0;
    while (at < common && (*got)[at] == (*want)[at]) ++at;
    std::ostringstream out;
    out << "first difference at offset " << at << " (coder " << got->size() << " bytes, reference " << want->size()
        << " bytes)";
    // The offset is unsigned, so near the start it is set to 0 rather than letting the subtraction
    // wrap. Both rows start here, which keeps their columns in line.
    const size_t from = at < 8 ? 0 : at - 8;
    const auto row = [&](const char* label, const Bytes& bytes) {
        out << "\n  " << label;
        // Shows up to 8 bytes before the difference, the differing one and 8 after it, cut where
        // this output ends.
        for (size_t i = from; i < std::min(bytes.size(), at + 9); ++i) {
            char hex[8];
            std::snprintf(hex, sizeof hex, i == at ? " [%02X]" : " %02X", bytes[i]);
            out << hex;
        }
        // The shorter output has no byte at the offset, so the marker stands in the place of the
        // bracketed one.
        if (at >= bytes.size()) out << " [end]";
    };
    out << "\n  from offset " << from << ":";
    row("coder:    ", *got);
    row("reference:", *want);
    return out.str();
}

// The outputs of one case: each compared with the reference's as it comes;
// the first few that differ are reported.
class Check {
public:
    explicit Check(std::string name) : name_(std::move(name)) {}
    // Two empty optionals compare equal, so giving up on the same input counts as agreement. A
    // mismatch is recorded without ending the case, and the remaining outputs are still compared.
    void same(const char* what, const std::optional<Bytes>& got, const std::optional<Bytes>& want) {
        // Counted before the comparison, so the number in a failure message starts at 1 and
        // includes the outputs that agreed.
        ++outputs_;
        if (got == want) return;
        // Later mismatches are still counted but print nothing, which keeps one broken coder from
        // flooding the log. The three reported are enough to fail the test.
        if (++failures_ <= 3)
            ADD_FAILURE() << name_ << ", output " << outputs_ << " (" << what << "): " << byte_diff(got, want);
    }
    int outputs() const { return outputs_; }

private:
    std::string name_;
    int outputs_ = 0;
    int failures_ = 0;
};

// Makes a copy that no longer depends on the memory behind the span, in the form same() compares.
Bytes bytes_of(std::span<const uint8_t> bytes) { return Bytes(bytes.begin(), bytes.end()); }

// Owns nothing: the screen must outlive the view and hold at least kScreen bytes. The generators
// below build screens of just that size.
core::ConstScreenView view(const Screen& s) { return core::ConstScreenView(s.data(), kScreen); }
core::PaletteView palette_view(const Bytes& p) { return core::PaletteView(p.data(), core::kPaletteBytes); }

// The buffer is prefilled with 0xAA, so a coder that returns a longer end than it wrote delivers
// filler bytes that are likely to differ from the reference.
void add_brun(Check& d, const Screen& s) {
    Bytes buf(byte_run::kScreenCapacity, 0xAA);
    const auto end = byte_run::code_screen(view(s), std::span<uint8_t, byte_run::kScreenCapacity>(buf.data(), buf.size()));
    // Only the bytes before the end offset are compared; what lies behind them is not part of the
    // output.
    d.same("BRUN", end ? std::optional(Bytes(buf.begin(), buf.begin() + *end)) : std::nullopt, reference_coder::brun(s));
}

// The order of the screens matters: the delta turns prev into next, and coder and reference must
// get them the same way round.
void add_line_delta(Check& d, const Screen& prev, const Screen& next) {
    Bytes buf(line_delta::kScreenCapacity, 0xAA);
    const auto end = line_delta::code_line_delta(view(prev), view(next),
                                                 std::span<uint8_t, line_delta::kScreenCapacity>(buf.data(), buf.size()));
    d.same("LC", end ? std::optional(Bytes(buf.begin(), buf.begin() + *end)) : std::nullopt,
           reference_coder::line_delta(prev, next));
}

// Takes lines of 0 to 320 pixels, not just full ones. The line coder returns a plain length, so
// there is no giving up to pass on.
void add_brun_line(Check& d, std::span<const uint8_t> line) {
    Bytes buf(byte_run::kLineCapacity, 0xAA);
    const int n = byte_run::code_line(line, std::span<uint8_t, byte_run::kLineCapacity>(buf.data(), buf.size()));
    d.same("BRUN line", Bytes(buf.begin(), buf.begin() + n), reference_coder::brun_line(line));
}

// Returns a plain length too: a palette has a fixed size, and the buffer has the capacity the
// coder asks for.
void add_whole_palette(Check& d, const Bytes& p) {
    Bytes buf(color_chunk::kCapacity, 0xAA);
    const int n = color_chunk::code_whole_palette(palette_view(p), std::span<uint8_t, color_chunk::kCapacity>(buf.data(), buf.size()));
    d.same("whole palette", Bytes(buf.begin(), buf.begin() + n), reference_coder::whole_palette(p));
}

// Shares its capacity with the whole palette, and equal palettes are valid input.
void add_palette_delta(Check& d, const Bytes& prev, const Bytes& next) {
    Bytes buf(color_chunk::kCapacity, 0xAA);
    const int n = color_chunk::code_palette_delta(palette_view(prev), palette_view(next),
                                                  std::span<uint8_t, color_chunk::kCapacity>(buf.data(), buf.size()));
    d.same("palette delta", Bytes(buf.begin(), buf.begin() + n), reference_coder::palette_delta(prev, next));
}

// ------------------------------------------------------------------ screens

Screen blank(uint8_t v = 0) { return Screen(kScreen, v); }

// The alphabet sets how the pixels group: with 256 colours runs of three are rare, with 2 they are
// common.
Screen noise(Rng& g, int alphabet) {
    Screen s(kScreen);
    for (auto& v : s) v = g.byte(alphabet);
    return s;
}

// Mostly background with thin lines, as a drawn slide: VECTORS segments,
// horizontal, vertical and slanted.
Screen slide_like(Rng& g, int vectors) {
    Screen s = blank(0);
    for (int i = 0; i < vectors; ++i) {
        // Colours run from 1 to 15, so a segment never has the background colour 0.
        const uint8_t c = static_cast<uint8_t>(1 + g.below(15));
        const int x0 = g.below(kWidth), y0 = g.below(kHeight);
        const int x1 = g.below(kWidth), y1 = g.below(kHeight);
        const int kind = g.below(3);
        if (kind == 0) {
            for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) s[y0 * kWidth + x] = c;
        } else if (kind == 1) {
            for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) s[y * kWidth + x0] = c;
        } else {
            // One step per pixel along the longer axis leaves no gaps. From (10, 20) to (13, 21)
            // there are 3 steps, drawing (10, 20), (11, 20), (12, 20) and (13, 21).
            const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
            for (int t = 0; t <= steps; ++t) {
                // With both ends on one pixel steps is 0, and the test avoids a division by zero;
                // that pixel is still drawn once. Other points lie between two ends on the screen,
                // so they need no clipping.
                const int x = x0 + (steps ? (x1 - x0) * t / steps : 0);
                const int y = y0 + (steps ? (y1 - y0) * t / steps : 0);
                s[y * kWidth + x] = c;
            }
        }
    }
    return s;
}

// As a drawn slide whose segments are short: VECTORS segments up to REACH
// pixels long each way, so that most lines are crossed many times.
Screen short_vectors(Rng& g, int vectors, int reach) {
    Screen s = blank(0);
    for (int i = 0; i < vectors; ++i) {
        const uint8_t c = static_cast<uint8_t>(1 + g.below(15));
        const int x0 = g.below(kWidth), y0 = g.below(kHeight);
        // Each offset lies in -reach to reach, both included: a reach of 40 gives 81 possible
        // values.
        int dx = g.below(2 * reach + 1) - reach, dy = g.below(2 * reach + 1) - reach;
        const int kind = g.below(3);
        if (kind == 0) dy = 0;
        if (kind == 1) dx = 0;
        // Moves an end beyond the border back onto the screen, which shortens the segment or
        // changes its slant. The drawing loop relies on it, as it does not check its index.
        const int x1 = std::clamp(x0 + dx, 0, kWidth - 1), y1 = std::clamp(y0 + dy, 0, kHeight - 1);
        const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int t = 0; t <= steps; ++t)
            s[(y0 + (steps ? (y1 - y0) * t / steps : 0)) * kWidth + x0 + (steps ? (x1 - x0) * t / steps : 0)] = c;
    }
    return s;
}

// Runs of random lengths up to MAX_LEN in ALPHABET colours, across lines.
Screen runs(Rng& g, int max_len, int alphabet) {
    Screen s(kScreen);
    // Has no step in its header: the body advances by the length it filled, which is at least 1,
    // so the loop ends.
    for (int i = 0; i < kScreen;) {
        // The last run is cut to the pixels left. Two neighbouring runs may draw the same colour
        // and join, so a run can exceed max_len.
        const int n = std::min(1 + g.below(max_len), kScreen - i);
        std::fill_n(s.begin() + i, n, g.byte(alphabet));
        i += n;
    }
    return s;
}

// Lengths around the packet limits and the widths of wide compares.
const std::vector<int> kEdgeLengths = {1,  2,  3,  4,  5,   6,   7,   8,   9,   15,  16,  17,  31,  32,
                                       33, 63, 64, 65, 126, 127, 128, 129, 130, 254, 255, 256, 257, 320};
// With 28 lengths and 20 offsets there are 560 pairs, more than the 200 lines of one screen.
// Callers therefore start at pairs 0, 200 and 400; the third screen wraps round to the first 40
// pairs.
const std::vector<int> kEdgeOffsets = {0, 1, 2, 3, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 100, 127, 128, 255, 256, 300};

// Each line holds one stretch of a given length at a given offset (clipped to
// the line), filled by FILL: the lengths and offsets above, in every pairing.
Screen edge_stretches(int first_pair, const std::function<uint8_t(int pos, int len)>& fill, uint8_t background) {
    Screen s = blank(background);
    const int pairs = static_cast<int>(kEdgeLengths.size() * kEdgeOffsets.size());
    for (int y = 0; y < kHeight; ++y) {
        // The length changes fastest. Pair 230 is 8 * 28 + 6, so it takes length entry 6, which is
        // 7, and offset entry 8, which is 17.
        const int p = (first_pair + y) % pairs;
        const int len = kEdgeLengths[p % kEdgeLengths.size()];
        const int off = kEdgeOffsets[p / kEdgeLengths.size()];
        // The fill still gets the unclipped length, so a pattern that depends on the end of the
        // stretch can lose that end at the border: 320 at offset 300 keeps 20 pixels.
        for (int i = 0; i < len && off + i < kWidth; ++i) s[y * kWidth + off + i] = fill(i, len);
    }
    return s;
}

// A screen whose lines use no three equal neighbours: 1 2 1 2 ...
Screen alternating_lines(int lines, uint8_t background) {
    // Lines from the given number on stay in one colour and cost 7 bytes each as byte runs,
    // against 324 for an alternating one. That lets a caller steer the total towards the limit.
    Screen s = blank(background);
    for (int y = 0; y < lines; ++y)
        for (int x = 0; x < kWidth; ++x) s[y * kWidth + x] = static_cast<uint8_t>(1 + (x % 2));
    return s;
}

// Changes: COUNT pixels flipped at random places.
Screen scattered(Rng& g, Screen s, int count, int alphabet) {
    // The XOR value is never 0, so each flip changes its pixel, though a second hit may change it
    // back. The alphabet must be at least 2, or below() would get 0. The screen is passed by
    // value, so the caller's own stays as it was.
    for (int i = 0; i < count; ++i) s[static_cast<size_t>(g.below(kScreen))] ^= static_cast<uint8_t>(1 + g.below(alphabet - 1));
    return s;
}

// Stretches of low-alphabet noise, partly equal to what they cover.
Screen noisy_stretches(Rng& g, Screen s, int stretches, int alphabet) {
    for (int i = 0; i < stretches; ++i) {
        // Stretches may cross line ends, as the screen is treated as one row of bytes; only the
        // end of the screen cuts them.
        const int at = g.below(kScreen), n = std::min(1 + g.below(600), kScreen - at);
        for (int k = 0; k < n; ++k) s[static_cast<size_t>(at + k)] = g.byte(alphabet);
    }
    return s;
}

// ------------------------------------------------------------------ the table

struct Case {
    const char* name;
    std::function<void(Check&)> run;
};

// Each case that needs random input seeds a generator of its own. A case can thus be added,
// removed or moved without changing the inputs of the others.
std::vector<Case> cases() {
    std::vector<Case> c;

    // ---- BRUN of whole screens
    c.push_back({"brun: all zero", [](Check& d) { add_brun(d, blank(0)); }});
    c.push_back({"brun: one colour", [](Check& d) { add_brun(d, blank(7)); }});
    c.push_back({"brun: slide-like, 60 to 600 vectors", [](Check& d) {
                     Rng g{1};
                     // All four screens draw from one generator, so each depends on the ones
                     // before it; a new count at the front would change the rest.
                     for (int v : {60, 200, 300, 600}) add_brun(d, slide_like(g, v));
                 }});
    c.push_back({"brun: short vectors, 100 to 3000", [](Check& d) {
                     Rng g{19};
                     for (int v : {100, 300, 1000, 3000}) add_brun(d, short_vectors(g, v, 40));
                 }});
    c.push_back({"brun: noise (gives up)", [](Check& d) {
                     Rng g{2};
                     // Agreement here normally means that both sides return no output. That checks
                     // the decision to give up, not any bytes.
                     add_brun(d, noise(g, 256));
                 }});
    c.push_back({"brun: noise of 2, 3 and 4 colours", [](Check& d) {
                     Rng g{3};
                     for (int a : {2, 3, 4}) add_brun(d, noise(g, a));
                 }});
    c.push_back({"brun: runs of random lengths", [](Check& d) {
                     Rng g{4};
                     // A longest run of 2 leaves few runs of three, made only where equal colours
                     // meet; 130 and 300 go beyond the 127 pixels one packet can hold.
                     for (int max_len : {2, 3, 5, 8, 40, 130, 300}) add_brun(d, runs(g, max_len, 3));
                 }});
    c.push_back({"brun: runs at the edge lengths and offsets", [](Check& d) {
                     for (int first = 0; first < 560; first += 200) {
                         // Solid stretches test where runs split and where remainders of one or
                         // two pixels go.
                         add_brun(d, edge_stretches(first, [](int, int) { return uint8_t{9}; }, 0));
                         // The same places with no run inside the stretch, so the splitting of
                         // literals is tested.
                         add_brun(d, edge_stretches(first, [](int i, int) { return static_cast<uint8_t>(1 + i % 2); }, 0));
                         // Groups of three equal pixels are the shortest runs. The background is
                         // 5, the colour of the sixth group, so a stretch of 16 ends in a pixel
                         // that joins the background after it.
                         add_brun(d, edge_stretches(first, [](int i, int) { return static_cast<uint8_t>(i / 3); }, 5));
                     }
                 }});
    c.push_back({"brun: around the limit", [](Check& d) {
                     // 184 alternating lines and 16 plain ones make 59,616 + 112 = 59,728 bytes
                     // and pass. With 185 it is 59,940 + 105 = 60,045: the limit is reached among
                     // the cheap plain lines, not in an alternating one.
                     for (int lines : {184, 185, 186, 187, 200}) add_brun(d, alternating_lines(lines, 0));
                 }});

    // ---- BRUN lines of every length
    c.push_back({"brun line: lengths 0 to 320", [](Check& d) {
                     Rng g{5};
                     for (int n = 0; n <= kWidth; ++n) {
                         // An alphabet of 1 makes the line one single run, and 256 makes it nearly
                         // all literal. With four alphabets for 321 lengths the case compares 1284
                         // lines.
                         for (int alphabet : {1, 2, 3, 256}) {
                             Bytes line(static_cast<size_t>(n));
                             for (auto& v : line) v = g.byte(alphabet);
                             add_brun_line(d, line);
                         }
                     }
                 }});
    c.push_back({"brun line: random runs", [](Check& d) {
                     Rng g{6};
                     for (int round = 0; round < 3000; ++round) {
                         const int n = g.below(kWidth + 1);
                         Bytes line(static_cast<size_t>(n));
                         // The nested draw gives 1 to 200 but favours small values, so most lines
                         // hold many short runs and a few hold long ones.
                         const int max_run = 1 + g.below(1 + g.below(200));
                         for (int i = 0; i < n;) {
                             const int r = std::min(1 + g.below(max_run), n - i);
                             // The alphabet is drawn anew for each run, and every alphabet
                             // contains 0, so zeros are frequent and neighbouring runs often join.
                             std::fill_n(line.begin() + i, r, g.byte(1 + g.below(4)));
                             i += r;
                         }
                         add_brun_line(d, line);
                     }
                 }});

    // ---- LC of whole screens
    c.push_back({"lc: equal screens", [](Check& d) {
                     Rng g{7};
                     const Screen s = slide_like(g, 300);
                     // Passes one object as both screens, so the coder must not need two separate
                     // buffers.
                     add_line_delta(d, s, s);
                     add_line_delta(d, blank(0), blank(0));
                 }});
    c.push_back({"lc: 1 percent changed", [](Check& d) {
                     Rng g{8};
                     for (int round = 0; round < 4; ++round) {
                         const Screen prev = slide_like(g, 300);
                         // 64,000 / 100 gives 640 flips. Slightly fewer pixels may differ in the
                         // end, as places can repeat.
                         add_line_delta(d, prev, scattered(g, prev, kScreen / 100, 256));
                     }
                 }});
    c.push_back({"lc: slide after slide", [](Check& d) {
                     Rng g{9};
                     Screen prev = slide_like(g, 200);
                     for (int round = 0; round < 6; ++round) {
                         // The count grows from 60 to 560 segments, so later rounds go from a
                         // fuller screen to one fuller still.
                         const Screen next = slide_like(g, 60 + 100 * round);
                         add_line_delta(d, prev, next);
                         prev = next;
                     }
                 }});
    c.push_back({"lc: short vectors after short vectors, and 1 percent changed", [](Check& d) {
                     Rng g{20};
                     Screen prev = short_vectors(g, 300, 40);
                     for (int v : {100, 300, 1000, 3000}) {
                         // The reach grows with the count: 11, 13, 20 and 40 pixels for the four
                         // rounds.
                         const Screen next = short_vectors(g, v, 10 + v / 100);
                         add_line_delta(d, prev, next);
                         add_line_delta(d, next, scattered(g, next, kScreen / 100, 256));
                         prev = next;
                     }
                 }});
    c.push_back({"lc: noise after noise (gives up)", [](Check& d) {
                     Rng g{10};
                     add_line_delta(d, noise(g, 256), noise(g, 256));
                 }});
    c.push_back({"lc: low-colour noise, partly agreeing", [](Check& d) {
                     Rng g{11};
                     // Two unrelated screens in a colours agree at about one pixel in a, so
                     // changes and short agreements alternate closely.
                     for (int a : {2, 3, 4}) add_line_delta(d, noise(g, a), noise(g, a));
                     for (int a : {2, 3}) {
                         const Screen prev = noise(g, a);
                         // Here the pixels outside the stretches are equal, which adds long
                         // agreements between the noisy parts.
                         add_line_delta(d, prev, noisy_stretches(g, prev, 30, a));
                     }
                 }});
    c.push_back({"lc: stretches at the edge lengths and offsets", [](Check& d) {
                     for (int first = 0; first < 560; first += 200) {
                         // An all-zero previous screen makes the zero pixels of the next one the
                         // unchanged ones, so each fill below decides what is skipped as well as
                         // what is coded.
                         const Screen zero = blank(0);
                         add_line_delta(d, zero, edge_stretches(first, [](int, int) { return uint8_t{9}; }, 0));
                         // Every pixel of these stretches has changed and no two neighbours are
                         // equal, so there is no run to use.
                         add_line_delta(d, zero,
                                        edge_stretches(first, [](int i, int) { return static_cast<uint8_t>(1 + i % 2); }, 0));
                         // Runs broken by agreeing pixels: every fifth one left at 0.
                         add_line_delta(d, zero,
                                        edge_stretches(first, [](int i, int) { return static_cast<uint8_t>(i % 5 == 4 ? 0 : 9); }, 0));
                         // Runs and literals that end in 1, 2 or 3 agreeing pixels.
                         add_line_delta(d, zero,
                                        edge_stretches(first, [](int i, int len) { return static_cast<uint8_t>(len - i <= 3 ? 0 : 1 + i % 3); }, 0));
                     }
                 }});
    c.push_back({"lc: lines that differ at their first, last or one byte", [](Check& d) {
                     const Screen prev = blank(0);
                     // The columns lie around multiples of 16, around 255, the most that one byte
                     // can count, and at both ends of the line.
                     for (int x : {0, 1, 15, 16, 31, 32, 254, 255, 256, 257, 300, 303, 304, 318, 319}) {
                         Screen next = prev;
                         // Only every third line changes, so the coder also meets unchanged lines
                         // between changed ones.
                         for (int y = 0; y < kHeight; y += 3) next[y * kWidth + x] = 7;
                         add_line_delta(d, prev, next);
                     }
                     Screen both = prev;
                     // Between the two changed pixels lie 318 equal ones, more than a single skip
                     // byte can express.
                     for (int y = 0; y < kHeight; ++y) both[y * kWidth] = both[y * kWidth + kWidth - 1] = 4;
                     add_line_delta(d, prev, both);
                     // One change in the first line alone and one in the last line alone: the two
                     // extremes for where the changed part of a screen begins and ends.
                     Screen top = prev, bottom = prev;
                     top[0] = 1;
                     bottom[kScreen - 1] = 1;
                     add_line_delta(d, prev, top);
                     add_line_delta(d, prev, bottom);
                 }});
    c.push_back({"lc: around the limit", [](Check& d) {
                     // These counts lie a little lower than those of the byte-run case, as a line
                     // delta spends skip bytes too.
                     for (int lines : {182, 183, 184, 185, 200}) add_line_delta(d, blank(0), alternating_lines(lines, 0));
                     // Full lines after unchanged ones, whose zero bytes count.
                     Screen s = blank(0);
                     for (int y = 20; y < 200; y += 1)
                         if (y % 2 == 0)
                             for (int x = 0; x < kWidth; ++x) s[y * kWidth + x] = static_cast<uint8_t>(1 + (x % 2));
                     add_line_delta(d, blank(0), s);
                 }});
    c.push_back({"lc: random changes of random screens", [](Check& d) {
                     Rng g{12};
                     Screen prev = runs(g, 50, 3);
                     for (int round = 0; round < 60; ++round) {
                         Screen next;
                         // Mixes small edits of the previous screen with entirely new ones. Cases
                         // 0 and 1 keep much of it; the others ignore it.
                         switch (g.below(5)) {
                             // The alphabet comes out as 2 to 256, which keeps it in the range
                             // scattered() needs.
                             case 0: next = scattered(g, prev, 1 + g.below(2000), 1 + 1 + g.below(255)); break;
                             case 1: next = noisy_stretches(g, prev, 1 + g.below(40), 2 + g.below(3)); break;
                             // An alphabet of 1 gives an all-zero screen, so a full screen may be
                             // followed by an empty one.
                             case 2: next = runs(g, 1 + g.below(300), 1 + g.below(6)); break;
                             case 3: next = slide_like(g, 1 + g.below(400)); break;
                             default: next = noise(g, 2 + g.below(3)); break;
                         }
                         add_line_delta(d, prev, next);
                         prev = next;
                     }
                 }});

    c.push_back({"lc: lines of random runs over lines of random runs", [](Check& d) {
                     Rng g{14};
                     for (int round = 0; round < 20; ++round) {
                         Screen prev(kScreen), next(kScreen);
                         for (int y = 0; y < kHeight; ++y) {
                             // Both screens share the alphabet of the line, so their runs often
                             // agree in part. With an alphabet of 1 both lines are all zero and
                             // the line is unchanged.
                             const int alphabet = 1 + g.below(4);
                             for (Screen* s : {&prev, &next}) {
                                 const int max_run = 1 + g.below(1 + g.below(200));
                                 for (int i = 0; i < kWidth;) {
                                     // Cut at the end of the line, unlike in runs(), so that each
                                     // line keeps its own alphabet and longest run.
                                     const int r = std::min(1 + g.below(max_run), kWidth - i);
                                     std::fill_n(s->begin() + y * kWidth + i, r, g.byte(alphabet));
                                     i += r;
                                 }
                             }
                         }
                         add_line_delta(d, prev, next);
                     }
                 }});

    // ---- COLOR_64
    c.push_back({"color: whole palettes", [](Check& d) {
                     Rng g{15};
                     for (int round = 0; round < 4; ++round) {
                         Bytes p(core::kPaletteBytes);
                         // Draws from the full byte range, not only from values below 64, so coder
                         // and reference must also agree on larger components.
                         for (auto& v : p) v = g.byte();
                         add_whole_palette(d, p);
                     }
                 }});
    c.push_back({"color: single entries and components", [](Check& d) {
                     Bytes base(core::kPaletteBytes);
                     for (int i = 0; i < core::kPaletteBytes; ++i) base[i] = static_cast<uint8_t>((i * 5 + i / 7) % 64);
                     // Equal palettes come first: the result for no change at all must match as
                     // well.
                     add_palette_delta(d, base, base);
                     for (int entry : {0, 1, 5, 127, 128, 254, 255})
                         for (int comp = 0; comp < 3; ++comp) {
                             Bytes next = base;
                             // Flips bits 5 and 0, so the component always changes and stays below
                             // 64: 0 becomes 33, for example. Only one of the entry's three
                             // components differs.
                             next[entry * 3 + comp] ^= 0x21;
                             add_palette_delta(d, base, next);
                         }
                 }});
    c.push_back({"color: random changes", [](Check& d) {
                     Rng g{16};
                     for (int round = 0; round < 3000; ++round) {
                         Bytes a(core::kPaletteBytes), b;
                         for (auto& v : a) v = g.byte(64);
                         b = a;
                         // Stretches of entries changed in some, all or no components.
                         const int stretches = g.below(12);
                         for (int s = 0; s < stretches; ++s) {
                             // The nested draw favours short stretches but allows up to 256
                             // entries; the loop below cuts them at the end of the palette.
                             const int at = g.below(256), len = 1 + g.below(1 + g.below(256));
                             // Mode 0 rewrites every component of the stretch, mode 1 about half
                             // of them and mode 2 about a quarter, which leaves unchanged entries
                             // inside it.
                             const int mode = g.below(3);
                             for (int e = at; e < std::min(256, at + len); ++e)
                                 for (int comp = 0; comp < 3; ++comp)
                                     if (mode == 0 || (mode == 1 && g.below(2)) || (mode == 2 && g.below(4) == 0))
                                         b[e * 3 + comp] = g.byte();
                         }
                         add_palette_delta(d, a, b);
                     }
                 }});

    // ---- the frame builder around the coders
    c.push_back({"frames: first and delta frames", [](Check& d) {
                     Rng g{17};
                     Bytes pal_a(core::kPaletteBytes), pal_b;
                     for (auto& v : pal_a) v = g.byte(64);
                     pal_b = pal_a;
                     // Byte 30 is the first component of entry 10, so the two palettes differ in
                     // the lowest bit of one component.
                     pal_b[30] ^= 1;
                     // The noise of 256 colours is there for the fallback of the frame builder,
                     // since neither pixel coder can be expected to keep within its limit on it.
                     std::vector<Screen> screens = {blank(0), slide_like(g, 300), noise(g, 256), noise(g, 3), blank(0)};
                     // One object codes all the frames in turn, so anything left over from an
                     // earlier frame would show in a later comparison.
                     const auto coded = std::make_unique<frame_coder::CodedFrame>();
                     for (size_t i = 0; i < screens.size(); ++i) {
                         // The frame holds views into the screens and palettes, so these must stay
                         // alive and in place while it is used.
                         const core::Frame f{view(screens[i]), palette_view(i % 2 ? pal_b : pal_a)};
                         const Bytes& pal = i % 2 ? pal_b : pal_a;
                         coded->code_first(f);
                         d.same("first frame", bytes_of(coded->bytes()), reference_coder::first_frame(screens[i], pal));
                         if (i > 0) {
                             // The palettes take turns, so the frame before always had the other
                             // one and each delta frame has a colour change to code.
                             const Bytes& before = i % 2 ? pal_a : pal_b;
                             const core::Frame p{view(screens[i - 1]), palette_view(before)};
                             coded->code_delta(p, f);
                             d.same("delta frame", bytes_of(coded->bytes()),
                                    reference_coder::delta_frame(screens[i - 1], before, screens[i], pal));
                             // The same frame on both sides: neither pixels nor colours change.
                             coded->code_delta(f, f);
                             d.same("unchanged frame", bytes_of(coded->bytes()),
                                    reference_coder::delta_frame(screens[i], pal, screens[i], pal));
                         }
                     }
                 }});

    return c;
}

TEST(CoderGolden, EveryCoderWritesTheBytesOfTheReference) {
    for (const auto& c : cases()) {
        Check d(c.name);
        c.run(d);
        // A case whose loops never reach a comparison would otherwise pass without testing
        // anything.
        EXPECT_GT(d.outputs(), 0) << c.name;
    }
}

// The byte diff itself: it names the first differing offset and shows the
// bytes around it, or which side gave up.
TEST(CoderGolden, AByteDiffShowsWhereTwoOutputsPart) {
    Bytes a(20), b(20);
    for (int i = 0; i < 20; ++i) a[i] = b[i] = static_cast<uint8_t>(i);
    // With the difference at 12 the rows start at 12 - 8 = 4. They would run through offset 20,
    // but both outputs end after 19.
    b[12] = 0xEE;
    EXPECT_EQ(byte_diff(a, b),
              "first difference at offset 12 (coder 20 bytes, reference 20 bytes)\n"
              "  from offset 4:\n"
              "  coder:     04 05 06 07 08 09 0A 0B [0C] 0D 0E 0F 10 11 12 13\n"
              "  reference: 04 05 06 07 08 09 0A 0B [EE] 0D 0E 0F 10 11 12 13");
    // One output is the beginning of the other, so the difference is the end of the shorter one.
    EXPECT_EQ(byte_diff(Bytes{1, 2}, Bytes{1, 2, 3}),
              "first difference at offset 2 (coder 2 bytes, reference 3 bytes)\n"
              "  from offset 0:\n"
              "  coder:     01 02 [end]\n"
              "  reference: 01 02 [03]");
    EXPECT_EQ(byte_diff(std::nullopt, a), "the coder gives up, the reference does not");
}

// Frames of the bench reels as a conversion wrote them (make_bench_reels
// --frames 6 and 4, converted with -j1): CAD slides whose gear turns, and a
// shaded surface whose every pixel changes from frame to frame, coded mostly
// as runs packed tight. Each file keeps the coders' bytes for its frames:
// the first as a byte run, every later one and the loop frame back to the
// first as a line delta against the frame before.
TEST(CoderGolden, TheFramesOfTheBenchReelsCodeAsTheyWereWritten) {
    for (const char* reel : {"slides", "replay"}) {
        SCOPED_TRACE(reel);
        const Bytes file = support::read_file(std::string(REELSMITH_SOURCE_DIR) + "/tests/fli/reels/" + reel + ".fli");
        const flicheck::File f = flicheck::check_file(file);
        // The message is evaluated only when the assertion fails, so front() is not called on an
        // empty list.
        ASSERT_TRUE(f.errors.empty()) << f.errors.front();
        // Frames and decoded pictures are paired by index below, which needs one picture for each
        // frame.
        ASSERT_EQ(f.frames.size(), f.pictures.size());
        ASSERT_GE(f.frames.size(), 4U);
        for (size_t k = 0; k < f.frames.size(); ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            // The pixel chunk, after the colour chunk when there is one.
            const flicheck::Chunk& chunk = f.frames[k].chunk.back();
            // The chunk's size includes its header, so the header length is added to the offset
            // and taken from the size; what remains is just the coded data.
            const auto recorded = std::span(file).subspan(static_cast<size_t>(chunk.offset) + fli::kChunkHeaderBytes,
                                                          static_cast<size_t>(chunk.size) - fli::kChunkHeaderBytes);
            // The coder's input is the picture decoded from the file itself, so no source images
            // are needed beside the recorded reels.
            const Screen& next = f.pictures[k].pixels;
            std::optional<int> end;
            // Large enough for either coder; each call takes a span of its own capacity from the
            // start.
            Bytes buf(std::max(byte_run::kScreenCapacity, line_delta::kScreenCapacity), 0xAA);
            if (k == 0) {
                ASSERT_EQ(chunk.type, fli::kChunkBrun);
                end = byte_run::code_screen(view(next), std::span<uint8_t, byte_run::kScreenCapacity>(buf.data(), byte_run::kScreenCapacity));
            } else {
                ASSERT_EQ(chunk.type, fli::kChunkLineDelta);
                // The previous picture is the one decoded from the frame before, which is the
                // screen the recorded delta was made against.
                end = line_delta::code_line_delta(view(f.pictures[k - 1].pixels), view(next),
                                              std::span<uint8_t, line_delta::kScreenCapacity>(buf.data(), line_delta::kScreenCapacity));
            }
            // Must stop here when a coder gives up, as the next line reads the end offset.
            ASSERT_TRUE(end.has_value());
            const Bytes got(buf.begin(), buf.begin() + *end);
            const Bytes want(recorded.begin(), recorded.end());
            // The diff is built only when the two differ, which is what byte_diff() expects.
            EXPECT_EQ(got, want) << byte_diff(got, want);
        }
    }
}

}  // namespace
