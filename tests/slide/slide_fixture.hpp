// A frame buffer with guard bytes on both sides, a scratch directory that is
// the current directory while a test runs, and helpers to call SLIDER on an
// entry and to read back which pixels are lit.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "driver/reelsmith.hpp"
#include "slide/slide.hpp"
#include "support/slidewriter.hpp"

namespace slidetest {

// Drawing coordinates: X column, Y up from the bottom row.
using Pixel = std::pair<int, int>;
using Picture = std::map<Pixel, int>;  // lit pixel -> colour

constexpr size_t GUARD = 4096;
constexpr uint8_t GUARD_BYTE = 0xA5;

class SlideTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory_.assign(GUARD + 64000 + GUARD, GUARD_BYTE);
        std::fill(memory_.begin() + GUARD, memory_.begin() + GUARD + 64000, 0);
        reelsmith::SCRBUF = memory_.data() + GUARD;
        slide::BROKEN = 0;
        slide::COLOR = 1;
        slide::BROKMSG = nullptr;
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }

    void TearDown() override {
        std::filesystem::current_path(old_cwd_);
        for (size_t i = 0; i < GUARD; ++i) {
            ASSERT_EQ(memory_[i], GUARD_BYTE) << "written before the frame at " << i;
            ASSERT_EQ(memory_[GUARD + 64000 + i], GUARD_BYTE) << "written after the frame at " << i;
        }
        reelsmith::SCRBUF = nullptr;
    }

    uint8_t* frame() { return memory_.data() + GUARD; }
    void clear_frame() { std::fill(frame(), frame() + 64000, 0); }

    // Every lit pixel of the frame with its colour.
    Picture picture() {
        Picture p;
        for (int i = 0; i < 64000; ++i)
            if (frame()[i] != 0) p[{i % 320, 199 - i / 320}] = frame()[i];
        return p;
    }

    // Calls SLIDER on a copy of the entry, as the driver passes it.
    int run(const std::string& entry) {
        entry_ = entry;
        return slide::SLIDER(entry_.data());
    }
    std::string message() const { return slide::BROKMSG ? slide::BROKMSG : "(none)"; }

    void write(const std::string& name, const std::vector<uint8_t>& bytes) { support::write_file(dir_ / name, bytes); }
    void write_slide(const std::string& name, const support::SlideLayout& layout) { write(name, support::build_slide(layout)); }

    support::ScratchDir dir_;
    std::string entry_;

private:
    std::vector<uint8_t> memory_;
    std::filesystem::path old_cwd_;
};

// A level 1 slide that is drawn dot for pixel.
inline support::SlideLayout unscaled(std::vector<support::SlideRecord> records) {
    support::SlideLayout s;
    s.level = 1;
    s.ratio = 1.213446619;
    s.records = std::move(records);
    return s;
}

// The pixels of a horizontal, vertical or 45-degree segment, all in colour c.
inline Picture straight(int x0, int y0, int x1, int y1, int c) {
    Picture p;
    const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    const int sx = (x1 > x0) - (x1 < x0), sy = (y1 > y0) - (y1 < y0);
    for (int i = 0; i <= n; ++i) p[{x0 + i * sx, y0 + i * sy}] = c;
    return p;
}

inline Picture join(std::initializer_list<Picture> parts) {
    Picture all;
    for (const Picture& p : parts)
        for (const auto& [px, c] : p) all[px] = c;
    return all;
}

}  // namespace slidetest
