// Colour maps with bytes above 63 (a rendering replay file can carry them):
// the file's intensities are 6-bit, so each byte is written as its low 6 bits,
// as the VGA's DAC takes it, and no player spills the excess into the next
// channel.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/frame.hpp"
#include "fli/color_chunk.hpp"
#include "support/files.hpp"
#include "support/flicheck.hpp"
#include "support/flidecode.hpp"

namespace {

std::vector<uint8_t> every_byte_value() {
    std::vector<uint8_t> map(768);
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i * 7 + 3);
    return map;
}

std::vector<uint8_t> low_six(std::vector<uint8_t> map) {
    for (uint8_t& v : map) v &= 63;
    return map;
}

TEST(WideColorMap, BothColorCodersWriteTheLowSixBits) {
    const std::vector<uint8_t> wide = every_byte_value();
    const std::vector<uint8_t> zero(768, 0);
    const core::PaletteView wide_view(wide.data(), core::kPaletteBytes);
    std::array<uint8_t, color_chunk::kCapacity> buf{};

    int n = color_chunk::code_whole_palette(wide_view, buf);
    std::vector<uint8_t> decoded(768, 0);
    ASSERT_TRUE(support::apply_color(std::span(buf).first(static_cast<size_t>(n)), decoded));
    EXPECT_EQ(decoded, low_six(wide)) << "whole palette";

    n = color_chunk::code_palette_delta(core::PaletteView(zero.data(), core::kPaletteBytes), wide_view, buf);
    decoded = zero;
    ASSERT_TRUE(support::apply_color(std::span(buf).first(static_cast<size_t>(n)), decoded));
    EXPECT_EQ(decoded, low_six(wide)) << "changed entries";
}

TEST(WideColorMap, AnAnimationOfSuchMapsIsSoundAndShowsTheLowSixBits) {
    flicheck::Picture a = flicheck::solid(1);
    a.palette = every_byte_value();
    flicheck::Picture b = flicheck::solid(2);
    b.palette = flicheck::ramp_palette();
    b.palette[3] = 200;  // entry 1, red
    const std::string path = support::temp_path("wide-colours.fli");
    ASSERT_TRUE(flicheck::write_animation(path, {a, b}));

    const flicheck::File f = flicheck::check_file(support::read_file(path));
    EXPECT_TRUE(f.errors.empty()) << (f.errors.empty() ? "" : f.errors.front());
    ASSERT_EQ(f.pictures.size(), 3u);
    EXPECT_EQ(f.pictures[0].palette, low_six(a.palette));
    EXPECT_EQ(f.pictures[1].palette, low_six(b.palette));
    EXPECT_EQ(f.pictures[2].palette, low_six(a.palette)) << "loop frame";
}

}  // namespace
