/*
 * Two independent checks cover the colour coder: a table of small cases compares payloads byte for
 * byte, and random map pairs are coded, decoded with support::apply_color and compared with the
 * new map. Both reach the coder through palette_delta, which writes into a prefilled Buffer and
 * returns the number of bytes used, 0 for equal maps. The remaining tests pin the payload that
 * holds all 256 entries, which the delta call and the whole-palette call must write alike.
 */
#include "fli/color_chunk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include "core/frame.hpp"
#include "fli/format.hpp"
#include "support/flicheck.hpp"
#include "support/flidecode.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
// Above 63, so no colour component from these maps can be mistaken for a byte the coder left
// alone.
constexpr uint8_t kUntouched = 0xAA;

core::PaletteView view(const Bytes& palette) { return core::PaletteView(palette.data(), core::kPaletteBytes); }

// A buffer of exactly the capacity the colour coder asks for, untouched.
struct Buffer {
    // Parentheses select the size-and-fill constructor; braces would be read as a list of two byte
    // values.
    Bytes bytes = Bytes(color_chunk::kCapacity, kUntouched);
    // A span of fixed extent requires the size passed to equal that extent, so the vector must
    // keep its initial size.
    std::span<uint8_t, color_chunk::kCapacity> out() { return std::span<uint8_t, color_chunk::kCapacity>(bytes.data(), bytes.size()); }
};

int palette_delta(const Bytes& previous, const Bytes& next, Buffer& buffer) {
    return color_chunk::code_palette_delta(view(previous), view(next), buffer.out());
}

// Neighbouring entries differ by 15 or 16 (mod 64) in each component, so a packet copied from one
// entry too early or too late cannot match by chance.
Bytes base_map() {
    Bytes m(768);
    for (int i = 0; i < 768; ++i) m[i] = static_cast<uint8_t>((i * 5 + i / 7) % 64);
    return m;
}

// A change: entry and component (0 red, 1 green, 2 blue).
struct Change {
    int entry, component;
};

// An expected packet: skip, then COUNT entries of the new map from FIRST on.
struct Packet {
    // The skip counts from the end of the previous packet, while first is absolute: after a packet
    // for entry 5 alone, skip 1 leads to entry 7.
    int skip, first, count;
};

struct Case {
    const char* name;
    std::vector<Change> changes;
    std::vector<Packet> packets;  // empty: the maps are equal
    // Worked out apart from expected_payload: 2 bytes for the packet count, then 2 + 3 * count per
    // packet, so entries 5 and 7 give 2 + 5 + 5 = 12.
    int length;                   // payload bytes before the pad byte
};

Bytes expected_payload(const Bytes& map, const std::vector<Packet>& packets) {
    Bytes p = {static_cast<uint8_t>(packets.size()), static_cast<uint8_t>(packets.size() >> 8)};
    for (const auto& k : packets) {
        p.push_back(static_cast<uint8_t>(k.skip));
        p.push_back(static_cast<uint8_t>(k.count));  // 256 is written as 0
        // Whole entries are copied, so a change in one component still costs three bytes.
        p.insert(p.end(), map.begin() + 3 * k.first, map.begin() + 3 * (k.first + k.count));
    }
    if (p.size() % 2) p.push_back(fli::kPadByte);
    return p;
}

// The changed component rotates with the entry number, so a coder that overlooked one colour
// channel would break the stretch. The default -1 matches no entry and leaves none out.
std::vector<Change> every_entry(int skip_entry = -1) {
    std::vector<Change> c;
    for (int e = 0; e < 256; ++e)
        if (e != skip_entry) c.push_back({e, e % 3});
    return c;
}

TEST(PaletteDelta, CodesEachStretchOfChangedEntriesAsOnePacket) {
    const std::vector<Case> cases = {
        {"equal maps", {}, {}, 0},
        {"red of entry 5", {{5, 0}}, {{5, 5, 1}}, 7},
        {"entries 5 and 7, not 6", {{5, 1}, {7, 2}}, {{5, 5, 1}, {1, 7, 1}}, 12},
        {"entries 5, 6 and 7", {{5, 0}, {6, 1}, {7, 2}}, {{5, 5, 3}}, 13},
        {"entry 255", {{255, 1}}, {{255, 255, 1}}, 7},
        {"blue of entry 0", {{0, 2}}, {{0, 0, 1}}, 7},
        {"every entry: count 0 stands for 256", every_entry(), {{0, 0, 256}}, 772},
        {"all but entry 128", every_entry(128), {{0, 0, 128}, {1, 129, 127}}, 2 + 2 + 384 + 2 + 381},
        {"all but entry 0", every_entry(0), {{1, 1, 255}}, 2 + 2 + 765},
        {"wholly and partly changed entries in one stretch",
         {{10, 0}, {10, 1}, {10, 2}, {11, 1}, {12, 0}, {12, 2}, {13, 0}, {13, 1}, {13, 2}},
         {{10, 10, 4}},
         16},
        {"two stretches far apart", {{0, 0}, {1, 0}, {254, 2}, {255, 2}}, {{0, 0, 2}, {252, 254, 2}}, 18},
    };
    for (const auto& c : cases) {
        const Bytes old_map = base_map();
        Bytes new_map = old_map;
        // Flipping bits 0 and 5 changes the value and keeps it below 64. A change listed twice
        // would cancel itself.
        for (const auto& ch : c.changes) new_map[3 * ch.entry + ch.component] ^= 0x21;
        Buffer buffer;
        const int n = palette_delta(old_map, new_map, buffer);
        if (c.packets.empty()) {
            EXPECT_EQ(n, 0) << c.name;
            // Equal maps must leave the buffer alone altogether, without even a packet count of
            // zero.
            EXPECT_TRUE(std::all_of(buffer.bytes.begin(), buffer.bytes.end(), [](uint8_t b) { return b == kUntouched; }))
                << c.name;
            continue;
        }
        const Bytes want = expected_payload(new_map, c.packets);
        // Tests the table against itself: an odd length grows by the pad byte, as 7 becomes 8.
        EXPECT_EQ(static_cast<int>(want.size()), c.length + c.length % 2) << c.name;
        // Has to stop the test on a mismatch, because the next line uses the returned length to
        // form an iterator range.
        ASSERT_EQ(n, static_cast<int>(want.size())) << c.name;
        EXPECT_EQ(Bytes(buffer.bytes.begin(), buffer.bytes.begin() + n), want) << c.name;
    }
}

TEST(PaletteDelta, EveryEntryChangedIsTheWholePalette) {
    const Bytes old_map = base_map();
    Bytes new_map(768);
    // 63 is odd, so 63 - v never equals v: all 768 bytes change and stay within 0 to 63.
    for (int i = 0; i < 768; ++i) new_map[i] = static_cast<uint8_t>(63 - old_map[i]);
    Buffer delta, whole;
    ASSERT_EQ(palette_delta(old_map, new_map, delta), 772);
    EXPECT_EQ(Bytes(delta.bytes.begin(), delta.bytes.begin() + 4), (Bytes{1, 0, 0, 0}));
    // Comparing up to the end of the buffer also pins the capacity at 4 + 768 = 772 bytes.
    EXPECT_EQ(Bytes(delta.bytes.begin() + 4, delta.bytes.end()), new_map);
    // The same bytes as the whole palette of a first frame.
    ASSERT_EQ(color_chunk::code_whole_palette(view(new_map), whole.out()), 772);
    EXPECT_EQ(whole.bytes, delta.bytes);
}

TEST(PaletteDelta, TheWholePaletteIsOnePacketOfAllEntries) {
    const Bytes map = flicheck::ramp_palette();
    Buffer buffer;
    ASSERT_EQ(color_chunk::code_whole_palette(view(map), buffer.out()), 772);
    EXPECT_EQ(Bytes(buffer.bytes.begin(), buffer.bytes.begin() + 4), (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(Bytes(buffer.bytes.begin() + 4, buffer.bytes.end()), map);
}

TEST(RoundTrip, ColorPayloadTurnsTheOldMapIntoTheNewOne) {
    // The fixed seed repeats the same maps on every run, so a round number reported by a failure
    // can be reproduced.
    std::mt19937 g(42);
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE(round);
        const Bytes old_map = [&] {
            Bytes m(768);
            for (auto& v : m) v = static_cast<uint8_t>(g() % 64);
            return m;
        }();
        Bytes new_map = old_map;
        // Changes of every density, singly or in stretches, in one component or all.
        const int density = 1 + g() % 100;
        for (int e = 0; e < 256; ++e)
            if (static_cast<int>(g() % 100) < density) {
                // Changes either one component or the run from it through blue; starting at 0 and
                // ending at 2 changes the whole entry.
                const int from = g() % 3, to = g() % 2 ? from : 2;
                // Adds 1 to 63 modulo 64, so a picked component really changes: 63 plus 1 wraps to
                // 0.
                for (int c = from; c <= to; ++c) new_map[3 * e + c] = static_cast<uint8_t>((old_map[3 * e + c] + 1 + g() % 63) % 64);
            }
        Buffer buffer;
        const int n = palette_delta(old_map, new_map, buffer);
        // At low densities it can happen that no entry is picked, and then there is no payload to
        // decode.
        if (old_map == new_map) {
            EXPECT_EQ(n, 0);
            continue;
        }
        // Decoding starts from the old map because the payload carries only the changed stretches.
        Bytes decoded = old_map;
        support::PacketStats st;
        ASSERT_TRUE(support::apply_color(std::span(buffer.bytes).first(n), decoded, &st)) << st.fault;
        ASSERT_EQ(decoded, new_map);
        // Packets are maximal: only the first may follow no unchanged entry.
        EXPECT_EQ(st.zero_skips_after_first, 0);
        EXPECT_LE(st.max_skip, 255);
        EXPECT_EQ(st.pad_value, fli::kPadByte);
    }
}

}  // namespace
