// Slides and libraries cut short at every length, and corrupted at random:
// every one returns a frame or a failure, a failure has a message, the file is closed
// whatever the outcome, and nothing outside the screen is touched (the guard
// bytes, and AddressSanitizer, watch).
#include <random>

#include "slide_fixture.hpp"

namespace {

using namespace support;
using slidetest::SlideTest;

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class Damage : public SlideTest {};

std::vector<SlideRecord> every_kind_of_record() {
    // The three fill vertices must stay between fill_start and fill_end. The last vector starts at
    // x -1281, so drawing it also has to cope with a point off the screen.
    return {color(4),           full_vector(10, 10, 300, 190), offset_vector(3, -2, 40, 9),
            common_vector(-5, 7), raw_word(0xFC07),              fill_start(9),
            fill_vertex(1, 2),    fill_vertex(50, 2),            fill_vertex(50, 60),
            fill_end(),           color(9),                      full_vector(-1281, 5, 319, 199)};
}

std::vector<std::pair<const char*, std::vector<uint8_t>>> valid_slides() {
    SlideLayout l1;
    l1.level = 1;
    l1.records = every_kind_of_record();
    // Each layout is copied from the one before, so all three carry the same records and differ
    // only in header fields and word order. The library tests pick slides by position, so the
    // order of the returned list matters.
    SlideLayout l2 = l1;
    l2.level = 2;
    l2.x_dots = 640;
    l2.y_dots = 400;
    l2.ratio_e7 = 16000000;
    SlideLayout l2msb = l2;
    l2msb.order = ByteOrder::kMsbFirst;
    return {{"level 1", build_slide(l1)}, {"level 2", build_slide(l2)}, {"level 2, reversed words", build_slide(l2msb)}};
}

TEST_F(Damage, SlideCutAtEveryLengthFailsAsAShortRead) {
    for (const auto& [what, full] : valid_slides()) {
        SCOPED_TRACE(what);
        // Runs from an empty file to the full length. The last round must draw, which proves that
        // the failures before it come from the cut and not from the slide.
        for (size_t len = 0; len <= full.size(); ++len) {
            SCOPED_TRACE(len);
            clear_screen();
            write("cut.sld", std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len)));
            const int descriptors = slidetest::open_descriptors();
            const bool drawn = run("CUT.SLD");
            EXPECT_EQ(slidetest::open_descriptors(), descriptors);
            if (len == full.size()) {
                EXPECT_TRUE(drawn) << message();
            } else {
                EXPECT_FALSE(drawn);
                EXPECT_EQ(message(), "unreadable CUT.SLD");
            }
        }
    }
}

TEST_F(Damage, LibraryCutAtEveryLengthFailsWithTheMessageOfWhereItWasCut) {
    const std::vector<uint8_t> slide = valid_slides()[2].second;
    const std::vector<uint8_t> full = build_library({{"WINDOW", slide}, {"DOOR", slide}});
    // A 32-byte header and two directory entries of 36 bytes, 104 in all. DOOR is the second
    // entry, so a cut from 32 to 103 leaves it incomplete and it counts as not found; from 104 on
    // it is found but its slide is short.
    const size_t door_entry_end = 32 + 2 * 36;
    for (size_t len = 0; len <= full.size(); ++len) {
        SCOPED_TRACE(len);
        clear_screen();
        write("house.slb", std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len)));
        const int descriptors = slidetest::open_descriptors();
        const bool drawn = run("HOUSE(DOOR).SLD");
        EXPECT_EQ(slidetest::open_descriptors(), descriptors);
        if (len == full.size()) {
            EXPECT_TRUE(drawn) << message();
            continue;
        }
        EXPECT_FALSE(drawn);
        if (len < 32)
            EXPECT_EQ(message(), "library invalid");
        else if (len < door_entry_end)
            EXPECT_EQ(message(), "not in library: DOOR");
        else
            EXPECT_EQ(message(), "unreadable HOUSE");
    }
}

TEST_F(Damage, CorruptedSlidesAndLibrariesNeverCrash) {
    // The fixed seed repeats the same damage on every run, so a failing round can be reproduced.
    std::mt19937 rng(20240607);
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto& s : valid_slides()) seeds.push_back(s.second);
    // The library has to be pushed last, since the loop recognizes it as seeds.back().
    seeds.push_back(build_library({{"WINDOW", seeds[0]}, {"DOOR", seeds[2]}}));
    const std::vector<uint8_t> extremes = {0x00, 0x01, 0x7F, 0x80, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
    int succeeded = 0, failed = 0;
    const int descriptors = slidetest::open_descriptors();
    for (int round = 0; round < 3000; ++round) {
        // Must stay a reference: the library is told from the slides by comparing addresses, and a
        // copy would never match.
        const std::vector<uint8_t>& seed = seeds[static_cast<size_t>(round) % seeds.size()];
        std::vector<uint8_t> bytes = seed;
        const int changes = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < changes; ++i) {
            const size_t at = rng() % bytes.size();
            // Half of the changes take a value from the list above, the rest any byte.
            bytes[at] = (rng() % 2) ? extremes[rng() % extremes.size()] : static_cast<uint8_t>(rng());
        }
        // Shortens about a quarter of the files, possibly to nothing. It comes after the changes
        // because picking a position divides by the size, which must not be zero.
        if (rng() % 4 == 0) bytes.resize(rng() % (bytes.size() + 1));
        clear_screen();
        const bool library = &seed == &seeds.back();
        write(library ? "house.slb" : "bad.sld", bytes);
        if (run(library ? "HOUSE(DOOR).SLD" : "BAD.SLD")) {
            ++succeeded;
        } else {
            ASSERT_FALSE(message().empty());
            ++failed;
        }
    }
    // Compared once after all 3000 rounds, so a descriptor left open in any of them still shows.
    EXPECT_EQ(slidetest::open_descriptors(), descriptors);
    // Both outcomes were met, so the damage reached past the header checks.
    EXPECT_GT(succeeded, 0);
    EXPECT_GT(failed, 0);
}

}  // namespace
