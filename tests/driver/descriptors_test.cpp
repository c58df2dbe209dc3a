// The frame readers when the process has no descriptor left: each tells that
// it lacked a descriptor (the replay reader names its file), so that the
// frame can be made again, and once descriptors are free the same reader
// reads that file as usual.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/frame.hpp"
#include "driver/color_table.hpp"
#include "driver/messages.hpp"
#include "platform/descriptor_shortage.hpp"
#include "platform/path_lookup.hpp"
#include "replay/reader.hpp"
#include "slide/reader.hpp"
#include "slide/slide_fixture.hpp"
#include "support/rndwriter.hpp"
#include "support/slidewriter.hpp"

namespace {

namespace fs = std::filesystem;
using descriptortest::DescriptorShortage;

// What one reading gave: whether it succeeded, its failure's text and the
// file the reader says it lacked descriptors for.
struct Outcome {
    bool read = false;
    std::string failure;
    std::optional<std::string> descriptors_ran_out;
};

class ReadersShortOfDescriptors : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = fs::current_path();
        fs::create_directory(dir_ / "list");
        const std::vector<uint8_t> slide = support::build_slide(slidetest::unscaled({support::color(2), support::full_vector(10, 10, 60, 40)}));
        const std::vector<uint8_t> door = support::build_slide(slidetest::unscaled({support::color(3), support::full_vector(5, 90, 5, 20)}));
        const std::vector<uint8_t> library = support::build_library({{"WINDOW", slide}, {"DOOR", door}});
        for (const char* name : {"GEARS.SLD", "wheel.sld", "list/frame.sld"}) support::write_file(dir_ / name, slide);
        for (const char* name : {"HOUSE.slb", "barn.slb"}) support::write_file(dir_ / name, library);
        support::RndWriter rnd;
        rnd.short_header().color_map({{0, 0, 0}, {63, 0, 0}}).poly(1, {{10, 10}, {50, 10}, {30, 40}});
        for (const char* name : {"SURF01.RND", "surf02.rnd", "list/surf03.rnd"}) ASSERT_TRUE(rnd.save((dir_ / name).string()));
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(old_cwd_); }

    // The files are found as the frame list finds them, with descriptors to
    // spare, unless FILE gives where.
    Outcome draw(const std::string& entry, const std::string& also_in,
                 const std::optional<path_lookup::Location>& file = std::nullopt) {
        screen_.fill(0);
        const std::optional<slide::Error> failure =
            slides_.draw(entry, file.value_or(slidetest::located(entry, also_in)), screen_);
        Outcome outcome{!failure, failure ? slidetest::describe(*failure) : "", std::nullopt};
        if (failure && failure->kind == slide::ReadError::kOutOfDescriptors) outcome.descriptors_ran_out = slide::file_name(entry);
        return outcome;
    }
    Outcome replay(const std::string& entry, const std::string& also_in,
                   const std::optional<path_lookup::Location>& file = std::nullopt) {
        std::optional<::replay::Error> error =
            replays_.open(entry, file.value_or(path_lookup::Directories().locate(entry, also_in)));
        if (!error) error = replays_.read_header_and_map(::replay::Pass::kGather);
        const bool read = !error && replays_.map_complete() && replays_.color_map().size() == 6;
        replays_.close();
        std::optional<std::string> lacked;
        if (error && error->kind == ::replay::Failure::kOutOfDescriptors) lacked = error->subject;
        return {read, error ? messages::replay_failed(*error).text : "", lacked};
    }

    // The screen a fresh reader draws ENTRY into, with descriptors to spare.
    std::array<uint8_t, core::kScreenBytes> drawn_fresh(const std::string& entry, const std::string& also_in) {
        std::array<uint8_t, core::kScreenBytes> screen{};
        slide::SlideReader fresh(1);
        EXPECT_EQ(fresh.draw(entry, slidetest::located(entry, also_in), screen), std::nullopt) << entry;
        return screen;
    }

    support::ScratchDir dir_;
    fs::path old_cwd_;
    std::array<uint8_t, core::kScreenBytes> screen_{};
    slide::SlideReader slides_{1};
    reelsmith::ColorTable colors_;
    reelsmith::MapLookups lookups_{colors_};
    messages::ReplayRecordTexts replay_texts_{false};
    ::replay::Reader replays_{lookups_, replay_texts_};
};

TEST_F(ReadersShortOfDescriptors, TheFileIsNamedAndReadOnceDescriptorsAreFree) {
    struct Case {
        const char* what;
        bool slide;  // else a rendering replay file
        const char* entry;
        const char* also_in;
        const char* lacked;  // the name the reader gives
    };
    const Case cases[] = {
        {"a slide file as written", true, "GEARS.SLD", "", "GEARS.SLD"},
        {"a slide file of another case", true, "WHEEL", "", "WHEEL.sld"},
        {"a slide file in the other directory", true, "FRAME", "list", "FRAME.sld"},
        {"a slide in a library as written", true, "HOUSE(DOOR).SLD", "", "HOUSE.slb"},
        {"a slide in a library of another case", true, "BARN(WINDOW)", "", "BARN.slb"},
        {"a replay file as written", false, "SURF01.RND", "", "SURF01.RND"},
        {"a replay file of another case", false, "SURF02.RND", "", "SURF02.RND"},
        {"a replay file in the other directory", false, "SURF03.RND", "list", "SURF03.RND"},
    };
    const auto read = [&](const Case& c, const std::optional<path_lookup::Location>& file) {
        return c.slide ? draw(c.entry, c.also_in, file) : replay(c.entry, c.also_in, file);
    };
    const auto file_of = [](const Case& c) {
        const std::string name = c.slide ? slide::file_name(c.entry) : c.entry;
        return path_lookup::Directories().locate(name, c.also_in);
    };
    // Twice over: the second round meets readers that read every file once.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (round == 0 ? "" : ", read before"));
            // Found before the shortage, or while it lasts (when the name
            // needs a directory read, that is what lacks a descriptor).
            const path_lookup::Location found_before = file_of(c);
            for (const bool found_short : {false, true}) {
                SCOPED_TRACE(found_short ? "found while short" : "found before");
                Outcome short_of;
                {
                    DescriptorShortage shortage;
                    ASSERT_GT(shortage.taken(), 0u);
                    short_of = read(c, found_short ? file_of(c) : found_before);
                }
                EXPECT_FALSE(short_of.read);
                EXPECT_EQ(short_of.descriptors_ran_out, c.lacked);
                if (!c.slide) {
                    EXPECT_EQ(short_of.failure, "Cannot open rendering replay file: " + std::string(c.entry) + "\n");
                }
            }

            const Outcome freed = read(c, std::nullopt);
            EXPECT_TRUE(freed.read) << freed.failure;
            EXPECT_EQ(freed.descriptors_ran_out, std::nullopt);
            if (c.slide) {
                EXPECT_NE(std::count(screen_.begin(), screen_.end(), 0), core::kScreenBytes);
                EXPECT_EQ(screen_, drawn_fresh(c.entry, c.also_in));
            }
        }
    }
}

TEST_F(ReadersShortOfDescriptors, OtherFailuresNameNoFile) {
    struct Case {
        bool slide;
        const char* entry;
        const char* failure;
    };
    const Case cases[] = {
        {true, "MISSING.SLD", "unreadable MISSING.SLD"},
        {true, "MISSING(DOOR)", "unreadable MISSING"},
        {true, "HOUSE(NONE)", "not in library: NONE"},
        {true, "LIST", "unreadable LIST"},  // list.sld does not exist; list is a directory
        {false, "MISSING.RND", "Cannot open rendering replay file: MISSING.RND\n"},
        {false, "LIST", "Cannot open rendering replay file: LIST\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Each after a reading that ran short, which the next reading forgets.
        {
            DescriptorShortage shortage;
            ASSERT_TRUE(c.slide ? draw("GEARS.SLD", "").descriptors_ran_out : replay("SURF01.RND", "").descriptors_ran_out);
        }
        const Outcome outcome = c.slide ? draw(c.entry, "") : replay(c.entry, "");
        EXPECT_FALSE(outcome.read);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(outcome.descriptors_ran_out, std::nullopt);
    }
}

}  // namespace
