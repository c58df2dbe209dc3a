/*
 * Checks load_dac twice over: by the port writes the preview window logs during the call, and by
 * the levels its DAC then holds. The log is copied out before logging is turned off.
 */
#include "platform/peekpoke.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/preview_window.hpp"

namespace preview_window {
// GoogleTest finds this by argument-dependent lookup, so it must stay in PortWrite's namespace.
// The int keeps a byte from printing as a character.
void PrintTo(const PortWrite& w, std::ostream* os) { *os << std::hex << "{" << w.port << ", " << int{w.value} << "}"; }
}  // namespace preview_window

namespace {

using preview_window::PortWrite;

// A palette of 6-bit levels that differ from one byte to the next.
std::vector<uint8_t> palette(int seed) {
    std::vector<uint8_t> p(768);
    // As 7 is odd, levels repeat only after 64 bytes: seed 1 gives 1, 8, 15, so swapped colors
    // show.
    for (int i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>((i * 7 + seed) & 63);
    return p;
}

TEST(LoadDac, WritesTheIndexThenRedGreenBlueForEachEntryFromFirstModulo256) {
    struct Case {
        int first;
        int count;
    };
    const std::vector<uint8_t> colors = palette(1);
    // {250, 10} wraps, filling 250 to 255 and then 0 to 3; {-1, 2} fills 255 and 0; a count of 0
    // must write nothing.
    for (const Case c : {Case{0, 256}, Case{250, 10}, Case{255, 2}, Case{-1, 2}, Case{7, 0}}) {
        SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.count));
        preview_window::log_port_writes(true);
        peekpoke::load_dac(c.first, c.count, colors);
        const std::vector<PortWrite> got = preview_window::port_writes();
        preview_window::log_port_writes(false);
        std::vector<PortWrite> want;
        for (int i = 0; i < c.count; ++i) {
            want.push_back({0x3C8, static_cast<uint8_t>((c.first + i) & 0xFF)});
            for (int k = 0; k < 3; ++k) want.push_back({0x3C9, colors[3 * i + k]});
        }
        EXPECT_EQ(got, want);
        // And the DAC holds them where the index said.
        for (int i = 0; i < c.count; ++i)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(preview_window::dac()[3 * ((c.first + i) & 0xFF) + k], colors[3 * i + k]) << i;
    }
}

TEST(LoadDac, LoadsOnlyTheEntriesTheColorsHoldWhole) {
    const std::vector<uint8_t> colors = {1, 2, 3, 4, 5, 6, 7, 8};  // two entries and two bytes
    preview_window::log_port_writes(true);
    peekpoke::load_dac(0, 256, colors);
    const std::vector<PortWrite> got = preview_window::port_writes();
    preview_window::log_port_writes(false);
    // Eight bytes hold 8 / 3 = 2 entries, so 7 and 8 are never written.
    EXPECT_EQ(got, (std::vector<PortWrite>{{0x3C8, 0}, {0x3C9, 1}, {0x3C9, 2}, {0x3C9, 3},
                                          {0x3C8, 1}, {0x3C9, 4}, {0x3C9, 5}, {0x3C9, 6}}));
}

}  // namespace
