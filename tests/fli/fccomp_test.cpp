/*
 * Exercises FCCOMP through raw pointers: it takes the old map, the new map, an output buffer and
 * an entry count, and returns the end of what it wrote. Equal maps are the exception, reported as
 * buffer + 2 with nothing written, so the tests look at that pointer before reading any payload.
 * Fixed cases are compared with bytes assembled by expected_payload, and random ones are decoded
 * by support::apply_colour. One test varies the entry count below and above 256.
 */
#include "fli/fccomp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include "fli/lccomp.hpp"
#include "support/flidecode.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
// Lies outside the 0 to 63 range of the map values, so a stray colour byte shows up against it.
constexpr uint8_t UNTOUCHED = 0xAA;

Bytes base_map() {
    Bytes m(768);
    // The i / 7 term shifts the pattern slowly; index 13 gives (65 + 1) % 64 = 2.
    for (int i = 0; i < 768; ++i) m[i] = static_cast<uint8_t>((i * 5 + i / 7) % 64);
    return m;
}

// A change: entry and component (0 red, 1 green, 2 blue).
struct Change {
    // The pair addresses byte 3 * entry + component, so {254, 2} is byte 764.
    int entry, component;
};

// An expected packet: skip, then COUNT entries of the new map from FIRST on.
struct Packet {
    // Only skip and count go into the payload; first merely tells expected_payload where to copy
    // from, and must equal the previous packet's end plus skip.
    int skip, first, count;
};

struct Case {
    const char* name;
    std::vector<Change> changes;
    std::vector<Packet> packets;  // empty: the maps are equal
    int length;                   // payload bytes before the pad byte
};

Bytes expected_payload(const Bytes& map, const std::vector<Packet>& packets) {
    // The packet count is a 16-bit word, low byte first.
    Bytes p = {static_cast<uint8_t>(packets.size()), static_cast<uint8_t>(packets.size() >> 8)};
    for (const auto& k : packets) {
        p.push_back(static_cast<uint8_t>(k.skip));
        p.push_back(static_cast<uint8_t>(k.count));  // 256 is written as 0
        p.insert(p.end(), map.begin() + 3 * k.first, map.begin() + 3 * (k.first + k.count));
    }
    // Payloads are kept to an even length; one packet of one entry takes 2 + 2 + 3 = 7 bytes and
    // is padded to 8.
    if (p.size() % 2) p.push_back(lccomp::PAD_BYTE);
    return p;
}

// Touches one component per entry, red, green and blue in turn, so each channel has to be compared
// for the stretch to stay whole.
std::vector<Change> every_entry(int skip_entry = -1) {
    std::vector<Change> c;
    for (int e = 0; e < 256; ++e)
        if (e != skip_entry) c.push_back({e, e % 3});
    return c;
}

TEST(Fccomp, CodesEachStretchOfChangedEntriesAsOnePacket) {
    // A single unchanged entry splits a stretch. Leaving out entry 128 gives packets of 128 and
    // 127 entries, 2 + 2 + 384 + 2 + 381 = 771 bytes, which the pad byte brings to 772, as long as
    // the payload for all 256 entries.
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
        // The XOR alters two bits below bit 6, so the value differs from the old one yet stays a
        // 6-bit component.
        for (const auto& ch : c.changes) new_map[3 * ch.entry + ch.component] ^= 0x21;
        Bytes buf(fccomp::FCCOMP_ROOM, UNTOUCHED);  // exactly the largest payload
        uint8_t* end = fccomp::FCCOMP(old_map.data(), new_map.data(), buf.data(), 256);
        if (c.packets.empty()) {
            // Here the returned end does not mean two valid bytes: the next check shows that they
            // were not written.
            EXPECT_EQ(end, buf.data() + 2) << c.name;
            EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == UNTOUCHED; })) << c.name;
            continue;
        }
        const Bytes want = expected_payload(new_map, c.packets);
        EXPECT_EQ(static_cast<int>(want.size()), c.length + c.length % 2) << c.name;
        // Fatal on purpose: the comparison below is meaningful only if the coder produced exactly
        // this many bytes.
        ASSERT_EQ(end - buf.data(), static_cast<ptrdiff_t>(want.size())) << c.name;
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + want.size()), want) << c.name;
    }
}

TEST(Fccomp, EveryEntryChangedIsTheWholeMap) {
    const Bytes old_map = base_map();
    Bytes new_map(768);
    // No value equals its own complement to 63, so the single packet must cover all 256 entries.
    for (int i = 0; i < 768; ++i) new_map[i] = static_cast<uint8_t>(63 - old_map[i]);
    Bytes buf(fccomp::FCCOMP_ROOM, UNTOUCHED);
    ASSERT_EQ(fccomp::FCCOMP(old_map.data(), new_map.data(), buf.data(), 256), buf.data() + 772);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 4), (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(Bytes(buf.begin() + 4, buf.end()), new_map);
}

// Fewer entries than a word multiple: the last byte of an odd-length map is
// compared too, so a change in it is not taken for equal maps.
TEST(Fccomp, CountsOtherThan256) {
    Bytes buf(fccomp::FCCOMP_ROOM, UNTOUCHED);
    const Bytes a = {1, 2, 3}, b = {1, 2, 4};
    ASSERT_EQ(fccomp::FCCOMP(a.data(), b.data(), buf.data(), 1), buf.data() + 8);
    // Read in order: packet count 1, skip 0, one entry, its bytes 1 2 4, then the pad byte 0
    // because 7 is odd.
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 8), (Bytes{1, 0, 0, 1, 1, 2, 4, 0}));

    // Zero entries count as equal maps. The buffer still holds the previous payload, so only the
    // pointer can be checked.
    EXPECT_EQ(fccomp::FCCOMP(a.data(), b.data(), buf.data(), 0), buf.data() + 2);

    // A colour payload addresses 256 entries: entries beyond are not looked at.
    Bytes big_a(3 * 300, 0), big_b(3 * 300, 0);
    // Entry 280 is the sole difference, so the answer must be that of equal maps.
    big_b[3 * 280] = 1;
    EXPECT_EQ(fccomp::FCCOMP(big_a.data(), big_b.data(), buf.data(), 300), buf.data() + 2);
    // Now entry 255 differs as well as 280, yet only one entry is coded: 2 + 2 + 3 bytes and a pad
    // make 8.
    big_b[3 * 255] = 1;
    EXPECT_EQ(fccomp::FCCOMP(big_a.data(), big_b.data(), buf.data(), 300), buf.data() + 8);
}

TEST(RoundTrip, ColourPayloadTurnsTheOldMapIntoTheNewOne) {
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
                // When the run starts at blue, both choices of its end give the same single
                // component.
                const int from = g() % 3, to = g() % 2 ? from : 2;
                // The offset runs from 1 to 63 and so is never a multiple of 64, which would leave
                // the component unchanged.
                for (int c = from; c <= to; ++c) new_map[3 * e + c] = static_cast<uint8_t>((old_map[3 * e + c] + 1 + g() % 63) % 64);
            }
        Bytes buf(fccomp::FCCOMP_ROOM, UNTOUCHED);
        uint8_t* end = fccomp::FCCOMP(old_map.data(), new_map.data(), buf.data(), 256);
        // Reached when the random draw picked no entry; the buffer then holds no payload to hand
        // to the decoder.
        if (old_map == new_map) {
            EXPECT_EQ(end, buf.data() + 2);
            continue;
        }
        // Entries outside the packets must keep their old values, so the decoder is given a copy
        // of the old map to update.
        Bytes decoded = old_map;
        support::PacketStats st;
        ASSERT_TRUE(support::apply_colour(std::span(buf.data(), end - buf.data()), decoded, &st));
        ASSERT_EQ(decoded, new_map);
        // Packets are maximal: only the first may follow no unchanged entry.
        EXPECT_EQ(st.zero_skips_after_first, 0);
        // The skip is stored in one byte; its largest value, 255, occurs when entry 255 alone
        // changed.
        EXPECT_LE(st.max_skip, 255);
        EXPECT_EQ(st.pad_value, lccomp::PAD_BYTE);
    }
}

}  // namespace
