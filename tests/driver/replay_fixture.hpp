// A fixture that gives every test a fresh combined color table and replay
// reader over a screen of its own, and reads rendering replay files the way
// the conversion's frame makers do: the colors looked up in the table, the
// records' texts in a transcript, the failures as the stops they end with.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/frame.hpp"
#include "driver/color_table.hpp"
#include "driver/messages.hpp"
#include "driver/program_exit.hpp"
#include "raster/rasterizer.hpp"
#include "replay/reader.hpp"
#include "support/rndwriter.hpp"
#include "support/slidewriter.hpp"

namespace replayfix {

using Colors = std::vector<std::array<uint8_t, 3>>;

// N distinct colors, varied in all three channels, each channel 0 to 63.
inline Colors ramp(int n, int seed = 0) {
    Colors c;
    for (int i = 0; i < n; ++i) {
        int k = i + seed;
        c.push_back({uint8_t(k % 64), uint8_t((k / 64) % 64), uint8_t((k / 4096 + 7 * seed) % 64)});
    }
    return c;
}

// A reader as a frame maker holds one: its colors looked up in COLORS, the
// texts of its records kept for the frame's transcript (every record with DUMP).
struct DriverReader {
    DriverReader(const reelsmith::ColorTable& colors, bool dump)
        : lookups(colors), texts(dump), reader(lookups, texts) {}
    reelsmith::MapLookups lookups;
    messages::ReplayRecordTexts texts;
    replay::Reader reader;
};

class ReplayState : public ::testing::Test {
protected:
    ReplayState() { screen.fill(0xAA); }

    // What R's transcript holds for each stream, in order; the transcript is
    // emptied.
    struct Texts {
        std::string out, err;
    };
    static Texts take_texts(DriverReader& r) {
        Texts t;
        for (const auto& [stream, text] : r.texts.transcript().texts())
            (stream == program_exit::Stream::kStandardOutput ? t.out : t.err) += text;
        r.texts.transcript().clear();
        return t;
    }

    // The conversion's reading of one file in PASS, up to the polygons: the
    // file opened and its prefix tested, its header and map read, and when
    // gathering a complete map gathered into the table. The stop, if any.
    std::optional<program_exit::Stop> play_with(DriverReader& d, const support::RndWriter& w, replay::Pass pass) {
        const std::string path = (dir / "FILE.RND").string();
        EXPECT_TRUE(w.save(path));
        d.texts.set_pass(pass);
        replay::Reader& r = d.reader;
        auto error = r.open(path, {path});
        if (!error) error = r.read_header_and_map(pass);
        if (error) return messages::replay_failed(*error);
        if (pass == replay::Pass::kGather && r.map_complete()) colors.gather(r.color_map());
        return std::nullopt;
    }
    std::optional<program_exit::Stop> play(const support::RndWriter& w, replay::Pass pass) {
        return play_with(driver_reader, w, pass);
    }
    void gather(const support::RndWriter& w) { EXPECT_FALSE(play(w, replay::Pass::kGather)); }
    void render_pass(const support::RndWriter& w) { EXPECT_FALSE(play(w, replay::Pass::kRender)); }

    // The frame maker's drawing of the polygons of the file R read last: on
    // a screen of colour 0, which goes into SCREEN only when every row was
    // drawn (the polygons ran to their end, none without vertices, and no
    // record among them was no polygon). The rasterizer's error, if any.
    struct Drawn {
        std::optional<raster::Error> error;
        bool whole = false;
    };
    Drawn draw_with(replay::Reader& r) {
        auto drawn = std::make_unique<std::array<uint8_t, core::kScreenBytes>>();
        r.rewind();
        const auto result = rasterizer.render(r, *drawn);
        if (const auto* error = std::get_if<raster::Error>(&result)) return {*error, false};
        const bool whole = !r.failure() && std::get<raster::Ending>(result) == raster::Ending::kStreamEnded;
        if (whole) screen = *drawn;
        return {std::nullopt, whole};
    }
    Drawn draw() { return draw_with(reader); }

    support::ScratchDir dir;
    raster::Rasterizer rasterizer;
    reelsmith::ColorTable colors;
    std::array<uint8_t, core::kScreenBytes> screen{};
    DriverReader driver_reader{colors, false};
    replay::Reader& reader = driver_reader.reader;
};

}  // namespace replayfix
