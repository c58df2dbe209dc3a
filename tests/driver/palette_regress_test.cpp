// A rendering replay file whose colour map holds values outside 0 to 63 (the
// reader keeps their low bytes) through the real binary: the animation stays
// within the format, and ffmpeg shows the colour's low 6 bits per channel
// rather than spilling a channel's excess into its neighbour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/flicheck.hpp"
#include "support/peers.hpp"
#include "support/rndwriter.hpp"
#include "support/run.hpp"
#include "support/slidewriter.hpp"

namespace {

TEST(WideReplayColors, TheAnimationHoldsTheirLowSixBits) {
    support::ScratchDir dir;
    support::RndWriter w;
    // Stored low bytes 44, 255, 64: shown as 44, 63, 0.
    w.short_header().cmap_begin().cmap(0, 300, -1, 64).cmap_end().poly(0, {{0, 0}, {319, 0}, {319, 200}, {0, 200}});
    ASSERT_TRUE(w.save((dir / "WIDE.RND").string()));
    support::write_text(dir / "list", "WIDE.RND\n");

    const support::RunResult r = support::run_reelsmith({"list", "out"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const flicheck::File f = flicheck::check_file(support::read_file((dir / "out.fli").string()));
    EXPECT_TRUE(f.errors.empty()) << (f.errors.empty() ? "" : f.errors.front());
    ASSERT_EQ(f.pictures.size(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(f.pictures[0].palette.begin(), f.pictures[0].palette.begin() + 3),
              (std::vector<uint8_t>{44, 63, 0}));

    const support::Decoded dec = support::ffmpeg_frames(dir / "out.fli", 1);
    ASSERT_EQ(dec.status, 0) << dec.err;
    ASSERT_EQ(dec.frames.size(), 1u);
    ASSERT_EQ(dec.trailing, 0u);
    const std::string& rgb = dec.frames.front();
    EXPECT_EQ(static_cast<uint8_t>(rgb[0]), support::ffmpeg_level(44));
    EXPECT_EQ(static_cast<uint8_t>(rgb[1]), 255);
    EXPECT_EQ(static_cast<uint8_t>(rgb[2]), 0);
}

}  // namespace
