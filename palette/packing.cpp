#include "palette/packing.hpp"

#include <algorithm>

namespace packing {

namespace {

// The distance the nearest-colour search starts from. Every distance on the
// 0..63 scale is below it (at most 3 x 63^2 = 11,907), so entry 0 always
// qualifies first; a replay colour off that scale (its bytes are stored
// unscaled) can be farther than this from every entry, and then gets entry 0.
// The old packing started from this value, and the palettes it made follow
// from it (pinned by Closest.NearestEntryLowestOnTies).
constexpr int kNoMatch = 62000;
// The threshold search's bounds and first trial. The threshold found decides
// which colours a packed palette holds, so these fix the animations' palettes
// byte for byte, as the old packing made them: when few colours are wanted
// (below kFewColors) the search may climb to 63 squared, otherwise it stays
// within 0..100; the first trial is 50 either way (pinned by
// Pack.FewColorsWantedSearchesTheWideRange and Pack.ManyColorsWantedSearchesUpTo100).
constexpr int kFewColors = 128;
constexpr int kWideStart = 3969;
constexpr int kNarrowStart = 100;
constexpr int kFirstTrial = 50;

size_t colors_in(std::span<const uint8_t> table) { return table.size() / kColorBytes; }

std::span<const uint8_t, 3> color_at(std::span<const uint8_t> table, size_t index) {
    return table.subspan(index * kColorBytes).first<kColorBytes>();
}

}  // namespace

int color_distance(std::span<const uint8_t, 3> a, std::span<const uint8_t, 3> b) {
    int sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = a[i] - b[i];
        sum += d * d;
    }
    return sum;
}

int closest_color(std::span<const uint8_t, 3> rgb, std::span<const uint8_t> colors) {
    int best = kNoMatch;
    size_t index = 0;
    for (size_t i = 0; i < colors_in(colors); ++i) {
        const int d = color_distance(rgb, color_at(colors, i));
        if (d < best) {  // strictly: the lower index wins a tie
            best = d;
            index = i;
        }
    }
    return static_cast<int>(index);
}

int Selection::add_far_colors(int wanted, int threshold) {
    const std::span<const uint8_t> chosen(dest_);
    int added = 0;
    while (added < wanted && next_ < colors_in(source_) && static_cast<size_t>(filled_) < colors_in(dest_)) {
        const std::span<const uint8_t, 3> s = color_at(source_, next_++);
        const std::span<const uint8_t> kept = chosen.first(static_cast<size_t>(filled_) * kColorBytes);
        if (filled_ == 0 || color_distance(s, color_at(chosen, closest_color(s, kept))) > threshold) {
            std::copy(s.begin(), s.end(), dest_.begin() + filled_ * kColorBytes);
            ++filled_;
            ++added;
        }
    }
    return added;
}

PackingResult pack_palette_with_trials(std::span<const uint8_t> source_colors, std::span<uint8_t> dest,
                                       int dest_count) {
    dest_count = static_cast<int>(std::min<int64_t>(dest_count, static_cast<int64_t>(colors_in(dest))));
    const size_t source_count = colors_in(source_colors);
    PackingResult result;

    if (dest_count >= 0 && static_cast<size_t>(dest_count) >= source_count) {
        std::copy_n(source_colors.begin(), source_count * kColorBytes, dest.begin());
        result.filled = static_cast<int>(source_count);
        return result;
    }

    // Bisect for the smallest threshold whose pass leaves space in DEST (DEST
    // is scratch meanwhile).
    int high = dest_count < kFewColors ? kWideStart : kNarrowStart;
    int low = 0;
    int threshold = kFirstTrial;
    Selection selection(source_colors, dest);
    do {
        selection.start_over();
        const int added = selection.add_far_colors(dest_count, threshold);
        result.trial_thresholds.push_back(threshold);
        if (added >= dest_count) {
            low = threshold;  // filled: too small
        } else {
            high = threshold;
        }
        threshold = (high + low) / 2;
    } while (high - low > 1);

    // Select at that threshold.
    selection.start_over();
    std::fill_n(dest.begin(), std::min(dest.size(), kClearedBytes), 0);
    selection.add_far_colors(dest_count, high);

    // Fill the rest with ever smaller thresholds, down to 0, which takes
    // every source colour not in DEST yet.
    while (selection.filled() < dest_count) {
        selection.rewind_source();
        selection.add_far_colors(dest_count - selection.filled(), high);
        if (high == 0) break;
        high /= 2;
    }
    result.filled = selection.filled();
    return result;
}

int pack_palette(std::span<const uint8_t> source_colors, std::span<uint8_t> dest, int dest_count) {
    return pack_palette_with_trials(source_colors, dest, dest_count).filled;
}

}  // namespace packing
