#include "driver/fixed_palettes.hpp"

#include <cstddef>

namespace reelsmith {

namespace {

// Stores one color after another into a palette, from entry 0 on.
class PaletteFiller {
public:
    explicit constexpr PaletteFiller(PaletteTable& palette) : palette_(palette) {}
    constexpr void put(int red, int green, int blue) {
        palette_[next_++] = static_cast<uint8_t>(red);
        palette_[next_++] = static_cast<uint8_t>(green);
        palette_[next_++] = static_cast<uint8_t>(blue);
    }

private:
    PaletteTable& palette_;
    size_t next_ = 0;
};

// The intensity levels of the slide palette's hues, in hundredths: the
// levels the old slide palette was made of, darkest last (pinned by
// SlidePalette.LevelTable and SlidePalette.KnownEntries).
constexpr int kLevelPercent[5] = {100, 65, 50, 30, 15};

// 63 x the intensity of LEVEL x a channel fraction given in eighths, rounded
// down. Whole numbers throughout, so no rounding of a product can tip a value.
constexpr int level_value(int level, int eighths) { return 63 * kLevelPercent[level] * eighths / 800; }

constexpr PaletteTable make_slide_palette() {
    PaletteTable palette{};
    PaletteFiller fill(palette);
    // The ten colors drawings name by number: 0 to 7 the standard drawing
    // colors, 8 and 9 white as well (pinned by SlidePalette.KnownEntries).
    constexpr int kDrawingColors[10][3] = {{0, 0, 0},  {63, 0, 0},  {63, 63, 0},  {0, 63, 0},   {0, 63, 63},
                                           {0, 0, 63}, {63, 0, 63}, {63, 63, 63}, {63, 63, 63}, {63, 63, 63}};
    for (const auto& c : kDrawingColors) fill.put(c[0], c[1], c[2]);

    // 24 hues in six sextants of four steps; the channel fractions in eighths.
    for (int hue = 0; hue < 24; ++hue) {
        const int step = 2 * (hue % 4);  // a quarter of the way per step
        int fraction[3]{};
        switch (hue / 4) {
            case 0: fraction[0] = 8, fraction[1] = step, fraction[2] = 0; break;
            case 1: fraction[0] = 8 - step, fraction[1] = 8, fraction[2] = 0; break;
            case 2: fraction[0] = 0, fraction[1] = 8, fraction[2] = step; break;
            case 3: fraction[0] = 0, fraction[1] = 8 - step, fraction[2] = 8; break;
            case 4: fraction[0] = step, fraction[1] = 0, fraction[2] = 8; break;
            default: fraction[0] = 8, fraction[1] = 0, fraction[2] = 8 - step; break;
        }
        for (int level = 0; level < 5; ++level) {
            fill.put(level_value(level, fraction[0]), level_value(level, fraction[1]),
                     level_value(level, fraction[2]));
            fill.put(level_value(level, (8 + fraction[0]) / 2), level_value(level, (8 + fraction[1]) / 2),
                     level_value(level, (8 + fraction[2]) / 2));
        }
    }
    // The last six entries, greys (pinned by SlidePalette.KnownEntries).
    for (int grey : {20, 29, 37, 46, 54, 63}) fill.put(grey, grey, grey);
    return palette;
}

// A ring of colors whose channels lie on the levels low, low + 12 ... high,
// with one channel at high and one at low. The fifteen rings, their order and
// the four stored with their last entry first are those of the old initial
// table, whose entries reach the replay frames' palettes (pinned by
// InitialColorTable.Rings and InitialColorTable.KnownEntries).
struct ColorRing {
    int high;
    int low;
    bool last_first;  // stored with its last entry moved to the front
};

constexpr ColorRing kRings[15] = {{63, 51, false}, {63, 39, false}, {63, 27, false}, {63, 15, false},
                                  {63, 3, true},   {51, 3, true},   {39, 3, true},   {27, 3, true},
                                  {15, 3, false},  {27, 15, false}, {39, 15, false}, {51, 15, false},
                                  {51, 27, false}, {51, 39, false}, {39, 27, false}};

constexpr PaletteTable make_initial_color_table() {
    PaletteTable palette{};
    PaletteFiller fill(palette);
    // 32 greys from black to white, 63 i / 31 rounded to the nearest (pinned
    // by InitialColorTable.GreyRamp).
    for (int i = 0; i < 32; ++i) {
        const int v = (126 * i + 31) / 62;
        fill.put(v, v, v);
    }

    // Each ring walks from (high, low, low): green up, red down, blue up,
    // green down, red up, and blue down to one step above low.
    constexpr int kLegChannel[6] = {1, 0, 2, 1, 0, 2};
    constexpr int kLegSign[6] = {+1, -1, +1, -1, +1, -1};
    for (const ColorRing& ring : kRings) {
        const int steps = (ring.high - ring.low) / 12;
        int walk[30][3]{};
        int length = 0;
        int c[3] = {ring.high, ring.low, ring.low};
        for (int leg = 0; leg < 6; ++leg) {
            const int leg_steps = leg == 5 ? steps - 1 : steps;
            for (int k = 0; k < leg_steps + (leg == 0 ? 1 : 0); ++k) {
                if (leg != 0 || k != 0) c[kLegChannel[leg]] += 12 * kLegSign[leg];
                walk[length][0] = c[0], walk[length][1] = c[1], walk[length][2] = c[2];
                ++length;
            }
        }
        if (ring.last_first) fill.put(walk[length - 1][0], walk[length - 1][1], walk[length - 1][2]);
        for (int k = 0; k < (ring.last_first ? length - 1 : length); ++k) fill.put(walk[k][0], walk[k][1], walk[k][2]);
    }

    // Six greys on the rings' levels and eight colors of the old table's own
    // (pinned by InitialColorTable.KnownEntries).
    for (int grey : {3, 15, 27, 39, 51, 63}) fill.put(grey, grey, grey);
    constexpr int kLast[8][3] = {{63, 22, 3},  {39, 7, 5},    {36, 36, 63}, {0, 0, 0},
                                 {22, 22, 22}, {38, 38, 38}, {52, 52, 52}, {63, 0, 0}};
    for (const auto& c : kLast) fill.put(c[0], c[1], c[2]);
    return palette;
}

}  // namespace

constexpr PaletteTable kSlidePalette = make_slide_palette();
constexpr PaletteTable kInitialColorTable = make_initial_color_table();

}  // namespace reelsmith
