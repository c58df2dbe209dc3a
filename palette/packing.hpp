// Palette packing: a colour table of more colours than a palette holds
// packed into one of a given size, by choosing source colours that lie well
// apart; and the closest colour of a table.
//
// A colour is three bytes, red, green, blue, each an intensity 0 to 63; a
// colour table is a run of such entries. The distance of two colours is the
// squared Euclidean distance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace packing {

// Red, green and blue, one byte each, as palettes and the colour table hold them.
inline constexpr int kColorBytes = 3;
// What the packing clears of its destination before it selects (when the
// source does not fit as it is): one whole palette of 256 colours, so that the
// entries a short selection leaves are black in the animation's palette, as
// they have always been (pinned by Pack.FarColorsFirstThenTheNearOnes and
// Pack.RepeatedColorsGiveAShortResult).
inline constexpr size_t kClearedBytes = 768;

// The squared distance of two colours.
int color_distance(std::span<const uint8_t, 3> a, std::span<const uint8_t, 3> b);
// The index of the entry of COLORS nearest to RGB, the lowest among equally
// near ones; 0 when no entry is nearer than 62000 (none is on the 0..63 scale).
int closest_color(std::span<const uint8_t, 3> rgb, std::span<const uint8_t> colors);

// Chooses DEST_COUNT of the source colours, far apart from each other, and
// stores them in DEST from entry 0 on, each an exact copy of a source colour;
// the source is not changed. Returns the number of entries filled.
//
// A source of no more than DEST_COUNT colours is copied as it is and the rest
// of DEST is left alone. Otherwise the first 768 bytes of DEST are cleared
// first. The threshold under which colours count as too near is found by
// bisection, so that one pass in source order just fits DEST; passes with
// falling thresholds then fill the rest. A source with repeated colours and
// at most DEST_COUNT distinct ones gives a short result: each distinct colour
// once, the rest of DEST left 0. DEST_COUNT is taken as at most the entries
// DEST holds.
int pack_palette(std::span<const uint8_t> source_colors, std::span<uint8_t> dest, int dest_count);

// What one packing did: the entries it filled and the thresholds its search
// tried, in order (none for a straight copy).
struct PackingResult {
    int filled = 0;
    std::vector<int> trial_thresholds;
};
PackingResult pack_palette_with_trials(std::span<const uint8_t> source_colors, std::span<uint8_t> dest,
                                       int dest_count);

// The selection of one packing: the entries of the destination filled so far
// and the next source colour to look at.
class Selection {
public:
    Selection(std::span<const uint8_t> source_colors, std::span<uint8_t> dest)
        : source_(source_colors), dest_(dest) {}

    // An empty destination and the source from its first colour.
    void start_over() {
        filled_ = 0;
        next_ = 0;
    }
    // The source from its first colour, keeping what was chosen.
    void rewind_source() { next_ = 0; }
    // One pass from the next source colour on: appends to the destination
    // each colour farther than THRESHOLD (equal is not enough) from every
    // entry kept so far, until WANTED colours were added, the source is used
    // up or the destination is full. Returns how many were added.
    int add_far_colors(int wanted, int threshold);
    int filled() const { return filled_; }

private:
    std::span<const uint8_t> source_;
    std::span<uint8_t> dest_;
    size_t next_ = 0;  // in colours
    int filled_ = 0;
};

}  // namespace packing
