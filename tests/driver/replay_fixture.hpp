// A fixture that gives every test fresh reader and colour-table state, and
// opens rendering replay files the way the driver does.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/reelsmith.hpp"
#include "support/rndwriter.hpp"

namespace replayfix {

using Colours = std::vector<std::array<uint8_t, 3>>;

// N distinct colours, varied in all three channels, each channel 0 to 63.
inline Colours ramp(int n, int seed = 0) {
    Colours c;
    for (int i = 0; i < n; ++i) {
        int k = i + seed;
        c.push_back({uint8_t(k % 64), uint8_t((k / 64) % 64), uint8_t((k / 4096 + 7 * seed) % 64)});
    }
    return c;
}

// Fresh reader and colour-table state for every test, as the driver sets it
// up at start-up: TABLE holds a copy of BASECMAP and no colours.
class ReplayState : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace reelsmith;
        TABLE.CT = static_cast<uint8_t*>(std::malloc(768));
        std::memcpy(TABLE.CT, BASECMAP.data(), 768);
        TABLE.NSHADES = 0;
        TMAP = 256;
        RFMAP = MAP{0, nullptr};
        IOERROR = 0;
        FIRSTPOLY = 0;
        DUMPF = 0;
        frame.fill(0xAA);
        SCRBUF = frame.data();
    }
    void TearDown() override {
        using namespace reelsmith;
        close_file();
        std::free(TABLE.CT);
        TABLE = MAP{0, nullptr};
        SCRBUF = nullptr;
        DUMPF = 0;
    }
    // Opens B as RNDFILE and reads its first 40 bytes, as the driver does.
    void open_file(const std::vector<uint8_t>& b) {
        close_file();
        reelsmith::RNDFILE = std::tmpfile();
        ASSERT_NE(reelsmith::RNDFILE, nullptr);
        std::fwrite(b.data(), 1, b.size(), reelsmith::RNDFILE);
        std::rewind(reelsmith::RNDFILE);
        prs.fill(0);
        ASSERT_EQ(std::fread(prs.data(), 1, 40, reelsmith::RNDFILE), 40u);
        reelsmith::IOERROR = 0;
    }
    // The driver's reading of one file in PASS, up to the polygons.
    void play(const support::RndWriter& w, int pass) {
        open_file(w.bytes);
        reelsmith::PLAY_NEW_RND(prs.data(), static_cast<int16_t>(pass));
    }
    // Releases the file's map and closes it, as the driver does after a file.
    void close_file() {
        using namespace reelsmith;
        std::free(RFMAP.CT);
        RFMAP = MAP{0, nullptr};
        if (RNDFILE != nullptr) std::fclose(RNDFILE);
        RNDFILE = nullptr;
    }
    std::array<uint8_t, 40> prs{};
    std::array<uint8_t, 64000> frame{};
};

}  // namespace replayfix
