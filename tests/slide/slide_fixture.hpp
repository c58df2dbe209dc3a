// A screen with guard bytes on both sides, a scratch directory that is the
// current directory while a test runs, a reader whose color starts at 1 (so
// that what it draws shows on the cleared screen), and helpers to draw an
// entry and to read back which pixels are lit.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/frame.hpp"
#include "platform/path_lookup.hpp"
#include "slide/reader.hpp"
#include "support/slidewriter.hpp"

namespace slidetest {

// Where the frame list would find the file of ENTRY: from the current
// directory, then from ALSO_IN.
inline path_lookup::Location located(std::string_view entry, const std::string& also_in = {}) {
    return path_lookup::Directories().locate(slide::file_name(entry), also_in);
}

// A slide error in short: its kind, then what it is about.
inline std::string describe(const slide::Error& error) {
    switch (error.kind) {
    case slide::ReadError::kUnreadable: return "unreadable " + error.subject;
    case slide::ReadError::kLibraryInvalid: return "library invalid";
    case slide::ReadError::kNotInLibrary: return "not in library: " + error.subject;
    case slide::ReadError::kBadVertexCount: return "vertex count " + std::to_string(error.number);
    case slide::ReadError::kOutOfDescriptors: return "out of descriptors " + error.subject;
    }
    return "?";
}

// Drawing coordinates: X column, Y up from the bottom row.
using Pixel = std::pair<int, int>;
using Picture = std::map<Pixel, int>;  // lit pixel -> color

constexpr size_t kGuardBytes = 4096;
constexpr uint8_t kGuardByte = 0xA5;

class SlideTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory_.assign(kGuardBytes + core::kScreenBytes + kGuardBytes, kGuardByte);
        clear_screen();
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }

    void TearDown() override {
        std::filesystem::current_path(old_cwd_);
        for (size_t i = 0; i < kGuardBytes; ++i) {
            ASSERT_EQ(memory_[i], kGuardByte) << "written before the screen at " << i;
            ASSERT_EQ(memory_[kGuardBytes + core::kScreenBytes + i], kGuardByte) << "written after the screen at " << i;
        }
    }

    core::ScreenView screen() { return core::ScreenView(memory_.data() + kGuardBytes, core::kScreenBytes); }
    void clear_screen() { std::fill_n(memory_.begin() + kGuardBytes, core::kScreenBytes, 0); }

    // Every lit pixel of the screen with its color.
    Picture picture() {
        Picture p;
        for (int i = 0; i < core::kScreenBytes; ++i)
            if (screen()[static_cast<size_t>(i)] != 0) p[{i % 320, 199 - i / 320}] = screen()[static_cast<size_t>(i)];
        return p;
    }

    // Draws the entry with the fixture's reader, its file found from the
    // current directory as the frame list finds it; true when it was drawn,
    // else message() tells why.
    bool run(const std::string& entry) {
        failure_ = reader_.draw(entry, located(entry), screen());
        return !failure_;
    }
    std::string message() const { return failure_ ? describe(*failure_) : "(none)"; }

    void write(const std::string& name, const std::vector<uint8_t>& bytes) { support::write_file(dir_ / name, bytes); }
    void write_slide(const std::string& name, const support::SlideLayout& layout) { write(name, support::build_slide(layout)); }

    support::ScratchDir dir_;
    slide::SlideReader reader_{1};

private:
    std::vector<uint8_t> memory_;
    std::filesystem::path old_cwd_;
    std::optional<slide::Error> failure_;
};

// A level 1 slide that is drawn dot for pixel.
inline support::SlideLayout unscaled(std::vector<support::SlideRecord> records) {
    support::SlideLayout s;
    s.level = 1;
    s.ratio = 1.213446619;
    s.records = std::move(records);
    return s;
}

// The pixels of a horizontal, vertical or 45-degree segment, all in color c.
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

// The number of descriptors the process holds open.
inline int open_descriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

}  // namespace slidetest
