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

#include "platform/misc.hpp"

namespace reelsmith {

class ColorTable {
public:
    // The capacity grows in steps of whole palettes, and its size in bytes
    // stays within a 16-bit count: past 21,760 entries it grows no more, and
    // further colors are not stored (their lookups find the closest).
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
    // Replaces the colors by 256 of them, chosen well spread.
    void pack_to_256();

    int count() const { return count_; }
    int capacity() const { return capacity_; }
    // The first 256 entries, as the frames' palette.
    misc::PaletteView palette() const { return misc::PaletteView(entries_.data(), misc::kPaletteBytes); }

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
};

}  // namespace reelsmith
