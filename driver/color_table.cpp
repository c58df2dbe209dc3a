#include "driver/color_table.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "core/frame.hpp"
#include "driver/fixed_palettes.hpp"
#include "palette/packing.hpp"

namespace reelsmith {

ColorTable::ColorTable() : entries_(kInitialColorTable.begin(), kInitialColorTable.end()) {}

namespace {

uint32_t key_of(const uint8_t* rgb) { return uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2]; }

}  // namespace

int ColorTable::find(const uint8_t* rgb) const {
    const auto found = index_.find(key_of(rgb));
    return found == index_.end() ? -1 : found->second;
}

void ColorTable::index_entries() {
    index_.clear();
    // Where a color is held twice, the lower index is the one found.
    for (int i = 0; i < count_; ++i) index_.emplace(key_of(&entries_[static_cast<size_t>(i) * 3]), i);
}

void ColorTable::gather(std::span<const uint8_t> file_map) {
    const int count_before = count_, capacity_before = capacity_;
    try {
        for (size_t at = 0; at + 3 <= file_map.size(); at += 3) {
            const uint8_t* rgb = &file_map[at];
            if (find(rgb) >= 0) continue;
            // The table grows when the entry before its last is filled, as
            // the old table did: so at most 21,759 colors fit, not 21,760,
            // and the colors kept stay those it kept (pinned by
            // ColorTable.TableGrowsByWholePalettesKeepingItsColors, where 255
            // colors fit 256 entries and 256 need 512).
            if (count_ > capacity_ - 2) {
                if (capacity_ + kCapacityStep > kLargestCapacity) continue;
                capacity_ += kCapacityStep;
                entries_.resize(static_cast<size_t>(capacity_) * 3, 0);
            }
            std::copy_n(rgb, 3, &entries_[static_cast<size_t>(count_) * 3]);
            index_.emplace(key_of(rgb), count_);
            ++count_;
            ++generation_;
        }
    } catch (const std::bad_alloc&) {
        // Memory ran out: the table is left as it was before, so that the
        // map can be gathered again once there is memory.
        for (int i = count_before; i < count_; ++i) index_.erase(key_of(&entries_[static_cast<size_t>(i) * 3]));
        const size_t kept = static_cast<size_t>(count_before) * 3;
        const size_t written = std::min(entries_.size(), static_cast<size_t>(count_ + 1) * 3);
        for (size_t b = kept; b < written; ++b) entries_[b] = b < kInitialColorTable.size() ? kInitialColorTable[b] : 0;
        count_ = count_before;
        capacity_ = capacity_before;
        entries_.resize(static_cast<size_t>(capacity_) * 3);
        ++generation_;
        throw;
    }
}

int ColorTable::lookup(std::span<const uint8_t> file_map, int color) const {
    std::array<uint8_t, 3> rgb{0, 0, 0};
    if (color >= 0 && static_cast<size_t>(color) < file_map.size() / 3)
        std::copy_n(&file_map[static_cast<size_t>(color) * 3], 3, rgb.begin());
    const int found = find(rgb.data());
    if (found >= 0) return found;
    return packing::closest_color(rgb, std::span<const uint8_t>(entries_.data(), core::kPaletteBytes));
}

void ColorTable::pack_to_256() {
    std::vector<uint8_t> packed(core::kPaletteBytes, 0);
    packing::pack_palette(std::span<const uint8_t>(entries_.data(), static_cast<size_t>(count_) * 3), packed, 256);
    entries_ = std::move(packed);
    count_ = 256;
    capacity_ = 256;
    index_entries();
    ++generation_;
}

namespace {

// A hash of BYTES, eight at a time. The multiplier is 2^64 divided by the
// golden ratio, which spreads the bits of each word over the whole hash;
// only the speed of the look-ups depends on it, since a hash that matches is
// confirmed by comparing the maps.
uint64_t hash_of(std::span<const uint8_t> bytes) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
    uint64_t hash = bytes.size() * kMultiplier;
    const auto mix = [&hash](uint64_t word) {
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    };
    size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        uint64_t word = 0;
        std::memcpy(&word, &bytes[at], 8);
        mix(word);
    }
    if (at < bytes.size()) {
        uint64_t tail = 0;
        std::memcpy(&tail, bytes.data() + at, bytes.size() - at);
        mix(tail);
    }
    return hash;
}

}  // namespace

void MapLookups::use(std::span<const uint8_t> file_map) {
    if (generation_ != table_.generation()) {
        kept_.clear();
        generation_ = table_.generation();
    }
    ++uses_;
    const uint64_t hash = hash_of(file_map);
    for (size_t i = 0; i < kept_.size(); ++i) {
        Kept& kept = kept_[i];
        if (kept.hash == hash && std::equal(kept.map.begin(), kept.map.end(), file_map.begin(), file_map.end())) {
            kept.used = uses_;
            current_ = i;
            return;
        }
    }
    ++missed_;
    Kept fresh{hash, std::vector<uint8_t>(file_map.begin(), file_map.end()),
               std::vector<int16_t>(file_map.size() / 3 + 1, kNotLookedUp), uses_};
    // To make space for it, the maps used longest ago go until it fits (or it is the only one).
    size_t bytes = fresh.bytes();
    for (const Kept& kept : kept_) bytes += kept.bytes();
    while (!kept_.empty() && (kept_.size() >= kMostMaps || bytes > kMostBytes)) {
        const auto oldest = std::min_element(kept_.begin(), kept_.end(),
                                             [](const Kept& a, const Kept& b) { return a.used < b.used; });
        bytes -= oldest->bytes();
        kept_.erase(oldest);
    }
    kept_.push_back(std::move(fresh));
    current_ = kept_.size() - 1;
}

}  // namespace reelsmith
