// Slides held in slide libraries: naming, the header, the directory.
#include "cad_slides.hpp"
#include "core/frame.hpp"
#include "slide_fixture.hpp"

namespace {

using namespace support;
using slidetest::join;
using slidetest::located;
using slidetest::Picture;
using slidetest::SlideTest;
using slidetest::straight;
using slidetest::unscaled;

// Small libraries are built in memory, written under a name that an entry can reach, and checked
// by the pixels drawn or the text of the failure. Most tests use the library of house(), whose two
// slides differ in place and color so that a picture tells which of them was read. A failure has
// one of three forms: the library cannot be read, its header is invalid, or the slide is not in
// its directory. The later tests turn to long names, long directories, odd offsets and what a
// reader keeps between draws.
class Library : public SlideTest {
protected:
    std::vector<uint8_t> door = build_slide(unscaled({color(2), full_vector(10, 10, 20, 10)}));
    std::vector<uint8_t> window = build_slide(unscaled({color(3), full_vector(30, 30, 30, 40)}));

    // DOOR comes second, so finding it means walking past WINDOW in the directory. Another
    // door_name gives a library in which DOOR is absent though its slide is there.
    std::vector<uint8_t> house(const std::string& door_name = "DOOR") {
        return build_library({{"WINDOW", window}, {door_name, door}});
    }
};

TEST_F(Library, EntryNamesALibraryAndASlideInIt) {
    write("house.slb", house());
    EXPECT_TRUE(run("HOUSE(DOOR).SLD")) << message();
    EXPECT_EQ(picture(), straight(10, 10, 20, 10, 2));

    clear_screen();
    EXPECT_TRUE(run("HOUSE(WINDOW).SLD")) << message();
    EXPECT_EQ(picture(), straight(30, 30, 30, 40, 3));

    clear_screen();
    EXPECT_TRUE(run("HOUSE(door)")) << message();  // the slide's name is upper-cased; nothing after ")" counts
    EXPECT_EQ(picture(), straight(10, 10, 20, 10, 2));
}

TEST_F(Library, LibraryNameWithAnExtensionIsOpenedAsWritten) {
    write("house.lib", house());
    EXPECT_TRUE(run("HOUSE.LIB(DOOR).SLD")) << message();
    EXPECT_EQ(picture(), straight(10, 10, 20, 10, 2));
    // Without an extension the library is looked for as .slb, so house.lib does not serve. The
    // message gives the library's name as the entry had it.
    EXPECT_FALSE(run("HOUSE(DOOR).SLD"));  // HOUSE.slb does not exist
    EXPECT_EQ(message(), "unreadable HOUSE");
}

TEST_F(Library, Failures) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;  // empty: no file at all
        const char* entry;
        const char* message;
    };
    LibraryLayout byte28;
    byte28.entries = {{"DOOR", door}};
    byte28.byte28 = 'x';
    std::vector<uint8_t> bad_id = house();
    // One wrong byte at the start is enough to make the whole library invalid.
    bad_id[0] = 't';
    std::vector<uint8_t> cut_header = house();
    // The header takes 32 bytes, so this is one byte short of it.
    cut_header.resize(31);
    std::vector<uint8_t> loose_tail = house();
    loose_tail[29] = loose_tail[30] = loose_tail[31] = 0xEE;  // not examined
    LibraryLayout far;
    far.entries = {{"DOOR", door, 1000000}};
    LibraryLayout farthest;
    farthest.entries = {{"DOOR", door, 0xFFFFFFFFu}};
    LibraryLayout open_dir;
    open_dir.entries = {{"WINDOW", window}};
    open_dir.end_entry = false;  // the directory runs on into the slide's bytes
    const Case cases[] = {
        {"no library", {}, "HOUSE(DOOR).SLD", "unreadable HOUSE"},
        {"no \")\"", house(), "HOUSE(DOOR.SLD", "unreadable HOUSE"},
        {"byte 28 not zero", build_library(byte28), "HOUSE(DOOR).SLD", "library invalid"},
        {"wrong identification", bad_id, "HOUSE(DOOR).SLD", "library invalid"},
        {"shorter than its header", cut_header, "HOUSE(DOOR).SLD", "library invalid"},
        {"a slide file, not a library", door, "HOUSE(DOOR).SLD", "library invalid"},
        {"lower-case name in the directory", house("door"), "HOUSE(DOOR).SLD", "not in library: DOOR"},
        {"name not there", house(), "HOUSE(ROOF).SLD", "not in library: ROOF"},
        {"empty slide name", house(), "HOUSE().SLD", "not in library: "},
        {"directory without its end", build_library(open_dir), "HOUSE(DOOR).SLD", "not in library: DOOR"},
        {"offset past the end", build_library(far), "HOUSE(DOOR).SLD", "unreadable HOUSE"},
        {"offset 0xFFFFFFFF", build_library(farthest), "HOUSE(DOOR).SLD", "unreadable HOUSE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_screen();
        // Takes away the file of the previous case; otherwise a case without a file would find
        // that one. Removing a file that does not exist is no error.
        std::filesystem::remove(dir_ / "house.slb");
        if (!c.file.empty()) write("house.slb", c.file);
        EXPECT_FALSE(run(c.entry));
        EXPECT_EQ(message(), c.message);
        // None of these failures may touch the screen, including those found only after the
        // directory has been searched.
        EXPECT_TRUE(picture().empty());
    }
    // The three bytes after the identification's zero byte are not examined.
    write("house.slb", loose_tail);
    EXPECT_TRUE(run("HOUSE(DOOR).SLD")) << message();
}

TEST_F(Library, DirectoryNamesAreComparedOverAtMost32Bytes) {
    const std::string full32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";  // fills the directory name, no zero byte
    ASSERT_EQ(full32.size(), 32u);
    write("house.slb", build_library({{full32, door}, {"WINDOW", window}}));
    struct Case {
        std::string slide;
        bool drawn;
    };
    // The 31-character name must not match as a mere beginning of the stored one. The 33-character
    // name must not match either, although its first 32 bytes are equal.
    const Case cases[] = {
        {full32, true},
        {full32.substr(0, 31), false},
        {full32 + "6", false},
        {"WINDOW", true},  // the entry after it is read from its own offset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slide);
        EXPECT_EQ(run("HOUSE(" + c.slide + ").SLD"), c.drawn) << message();
        if (!c.drawn) {
            EXPECT_EQ(message(), "not in library: " + c.slide);
        }
    }
}

TEST_F(Library, LongNamesAreGivenWhole) {
    write("house.slb", house());
    const std::string name(53, 'N');  // HOUSE( + 53 + ).SLD: 63 characters
    EXPECT_FALSE(run("HOUSE(" + name + ").SLD"));
    EXPECT_EQ(message(), "not in library: " + name);
    const std::string lib(52, 'H');  // + (DOOR).SLD: 63 characters
    // The library holds X instead of DOOR. The answer "not in library" thus proves that the file
    // with the long name was found and opened, as otherwise it would be "unreadable".
    write(std::string(52, 'h') + ".slb", house("X"));
    EXPECT_FALSE(run(lib + "(DOOR).SLD"));
    EXPECT_EQ(message(), "not in library: DOOR");
}

TEST_F(Library, ALibrarySlideKeepsItsOwnLevelAndByteOrder) {
    SlideLayout msb;
    msb.level = 2;
    msb.x_dots = 640;
    msb.y_dots = 400;
    msb.ratio_e7 = 16000000;
    msb.order = ByteOrder::kMsbFirst;
    msb.records = {color(6), full_vector(320, 200, 320, 200)};
    // The slide with high byte first stands between two of level 1 with low byte first, so the
    // byte order has to come from the slide's own header. The factors 32768 and 24851 take (320,
    // 200) to (160, 75), since 200 * 24851 / 65536 is 75.8, rounded down.
    write("house.slb", build_library({{"WINDOW", window}, {"BACK", build_slide(msb)}, {"DOOR", door}}));
    EXPECT_TRUE(run("HOUSE(BACK).SLD")) << message();
    EXPECT_EQ(picture(), (Picture{{{160, 75}, 6}}));
}

// A slide is read as far as it goes, even past where the directory says the
// next slide starts.
TEST_F(Library, ASlideRunsOnPastTheNextSlidesOffset) {
    const std::vector<uint8_t> long_slide = build_slide(unscaled({color(4), full_vector(1, 1, 100, 1), full_vector(1, 3, 100, 3),
                                                                  full_vector(1, 5, 100, 5), full_vector(7, 9, 7, 90)}));
    // 32 bytes of header, then two entries and the end entry of 36 bytes each: LONG starts at byte
    // 140. INSIDE points 36 bytes further, past LONG's 34-byte header and its 2-byte color record,
    // right at the first vector.
    const uint32_t first = 32 + 3 * 36;
    write("house.slb", build_library({{"LONG", long_slide}, {"INSIDE", {}, first + 36}}));
    ASSERT_TRUE(run("HOUSE(LONG).SLD")) << message();
    EXPECT_EQ(picture(), join({straight(1, 1, 100, 1, 4), straight(1, 3, 100, 3, 4), straight(1, 5, 100, 5, 4),
                               straight(7, 9, 7, 90, 4)}));
}

// A directory longer than what is read of it at first is read on as far as
// the slide asked for.
TEST_F(Library, LongDirectoriesAreReadAsFarAsTheSlideAskedFor) {
    std::vector<LibraryEntry> entries;
    // 2500 entries of 36 bytes make a directory of 90,000 bytes. The colors run from 1 to 200 and
    // never reach 0, which would look like the cleared screen.
    for (int i = 0; i < 2500; ++i)
        entries.emplace_back("S" + std::to_string(i), build_slide(unscaled({color(static_cast<uint8_t>(1 + i % 200)),
                                                                             full_vector(static_cast<int16_t>(i % 300), 7,
                                                                                         static_cast<int16_t>(i % 300), 7)})));
    write("many.slb", build_library(entries));
    // Entry 112 takes bytes 4064 to 4099 and entry 1136 bytes 40928 to 40963, so each straddles a
    // multiple of 4096; their neighbours are tried too. The 5 after 2499 goes back to the front,
    // and 2498 goes forward again.
    for (int i : {0, 112, 113, 114, 1136, 1137, 2499, 5, 2498}) {
        SCOPED_TRACE(i);
        clear_screen();
        ASSERT_TRUE(run("MANY(S" + std::to_string(i) + ").SLD")) << message();
        EXPECT_EQ(picture(), (Picture{{{i % 300, 7}, 1 + i % 200}}));
    }
    EXPECT_FALSE(run("MANY(S2500).SLD"));
    EXPECT_EQ(message(), "not in library: S2500");
}

// A library the reader has read slides from before gives the same frames as
// a reader that meets it for the first time.
TEST_F(Library, ALibraryReadBeforeDrawsWhatAFreshReaderDraws) {
    const std::string library = std::string(REELSMITH_SOURCE_DIR) + "/examples/clock";
    slide::SlideReader kept;
    // The first round meets each slide for the first time, and the later ones ask for slides that
    // the kept reader has drawn before. The order jumps about so that neighbours in the library
    // are not read in turn.
    for (int round = 0; round < 3; ++round)
        for (int t : {8, 1, 5, 2, 9, 7}) {
            const std::string entry = library + "(T" + std::to_string(t) + ").SLD";
            SCOPED_TRACE(entry);
            std::vector<uint8_t> fresh_screen(core::kScreenBytes, 0);
            // The fresh reader takes over the color before kept draws, since vectors ahead of the
            // first color record use it. Created after kept.draw, it could start with a different
            // color.
            slide::SlideReader fresh(kept.color());
            const auto said = [](const std::optional<slide::Error>& failure) {
                return failure ? slidetest::describe(*failure) : "drawn";
            };
            const std::string fresh_outcome =
                said(fresh.draw(entry, located(entry), core::ScreenView(fresh_screen.data(), fresh_screen.size())));
            clear_screen();
            EXPECT_EQ(said(kept.draw(entry, located(entry), screen())), fresh_outcome);
            EXPECT_EQ(kept.color(), fresh.color());
            EXPECT_TRUE(std::equal(fresh_screen.begin(), fresh_screen.end(), screen().begin()));
        }
}

}  // namespace
