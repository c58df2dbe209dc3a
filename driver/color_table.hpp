// The combined color table: the one palette every rendering replay frame
// shares. While the frame list is first read, the color map of each replay
// file is gathered into it, each distinct color once; a table of more than
// 256 colors is then packed to 256. From then on it is only read: each
// polygon's color, an index into its own file's map, is looked up as an
// index into the table, and the table's first 256 entries are the frames'
// palette.
//
// A color is three bytes, red, green and blue; a file's color map is a span
// of such entries.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/frame.hpp"
#include "replay/reader.hpp"

namespace reelsmith {

class ColorTable {
public:
    // The capacity grows in steps of whole palettes, and its size in bytes
    // stays within a 16-bit count: past 21,760 entries (85 palettes, 65,280
    // bytes; one palette more would pass 65,535) it grows no more, and
    // further colors are not stored (their lookups find the closest). The old
    // table was
    // sized by a 16-bit byte count, and which colors it kept decides the
    // packed palette and the pixels, so the steps and the cap stay as they
    // were (pinned by ColorTable.TableGrowsByWholePalettesKeepingItsColors and
    // ColorTable.TableStopsGrowingAtItsLargestSizeAndLookupsStillWork).
    static constexpr int kCapacityStep = 256;
    static constexpr int kLargestCapacity = 21760;

    // No colors yet; the entries hold the initial color table.
    ColorTable();

    // Appends every color of FILE_MAP that the table does not hold yet, in
    // map order (a color twice in the map is stored once).
    void gather(std::span<const uint8_t> file_map);
    // The table index of entry COLOR of FILE_MAP: the lowest index holding
    // exactly that color; else the closest of the table's first 256 entries.
    // A color the map does not define is looked up as black.
    int lookup(std::span<const uint8_t> file_map, int color) const;
    // Replaces the colors by 256 of them, chosen well spread: the palette
    // of an animation holds 256 colors.
    void pack_to_256();

    int count() const { return count_; }
    int capacity() const { return capacity_; }
    // A number that changes with every change of the table's colors, so
    // that what was looked up in it can be told to be out of date.
    uint64_t generation() const { return generation_; }
    // The first 256 entries, as the frames' palette.
    core::PaletteView palette() const { return core::PaletteView(entries_.data(), core::kPaletteBytes); }

private:
    int find(const uint8_t* rgb) const;
    void index_entries();

    std::vector<uint8_t> entries_;  // capacity_ entries
    // Each color of the first count_ entries and the lowest index holding it:
    // a file's map is gathered, and each polygon looked up, without a search
    // through the table.
    std::unordered_map<uint32_t, int> index_;
    int count_ = 0;
    int capacity_ = 256;
    uint64_t generation_ = 0;
};

// The table indices of the colors of the file maps met, kept by each map's
// content, so that files that share a map pay one look-up of the map (a hash
// of its bytes and a comparison with the one kept) and each of its colors is
// looked up in the table once for all of them. What is kept is dropped when
// the table's generation changes. One memo serves one thread: readers on
// several threads each keep their own over one table that they only read.
class MapLookups final : public replay::ColorLookup {
public:
    // At most this many maps, and this many bytes of maps and indices, are
    // kept; the one used longest ago goes first. Only the speed depends on
    // them: a map dropped is looked up again, to the same indices (shown by
    // MapLookups.MapsUsedLongestAgoAreDroppedAndLookedUpAgain).
    static constexpr size_t kMostMaps = 16;
    static constexpr size_t kMostBytes = size_t{1} << 20;

    explicit MapLookups(const ColorTable& table) : table_(table) {}

    // The map whose colors index() looks up from now on.
    void use(std::span<const uint8_t> file_map) override;
    // table.lookup(map, color) for the map of the last use(), looked up in the table
    // the first time only; every color the map does not define shares one
    // look-up (as black).
    int index(int color) override {
        Kept& kept = kept_[current_];
        const int count = static_cast<int>(kept.map.size() / 3);
        int16_t& index = kept.indices[static_cast<size_t>(color >= 0 && color < count ? color : count)];
        if (index == kNotLookedUp) index = static_cast<int16_t>(table_.lookup(kept.map, color));
        return index;
    }

    // How many maps are kept, and how many times use() did not find the map kept.
    size_t maps_kept() const { return kept_.size(); }
    uint64_t maps_missed() const { return missed_; }

private:
    static constexpr int16_t kNotLookedUp = -1;
    struct Kept {
        uint64_t hash;
        std::vector<uint8_t> map;
        std::vector<int16_t> indices;  // one for each entry, and last one for every color outside the map
        uint64_t used;                 // when it was last used, by the count of use()
        size_t bytes() const { return map.size() + indices.size() * sizeof(int16_t); }
    };

    const ColorTable& table_;
    uint64_t generation_ = 0;
    std::vector<Kept> kept_;
    size_t current_ = 0;
    uint64_t uses_ = 0;
    uint64_t missed_ = 0;
};

}  // namespace reelsmith
