// Slides held in slide libraries: naming, the header, the directory.
#include "slide_fixture.hpp"

namespace {

using namespace support;
using slidetest::Picture;
using slidetest::SlideTest;
using slidetest::straight;
using slidetest::unscaled;

class Library : public SlideTest {
protected:
    std::vector<uint8_t> door = build_slide(unscaled({colour(2), full_vector(10, 10, 20, 10)}));
    std::vector<uint8_t> window = build_slide(unscaled({colour(3), full_vector(30, 30, 30, 40)}));

    std::vector<uint8_t> house(const std::string& door_name = "DOOR") {
        return build_library({{"WINDOW", window}, {door_name, door}});
    }
};

TEST_F(Library, EntryNamesALibraryAndASlideInIt) {
    write("house.slb", house());
    EXPECT_EQ(run("HOUSE(DOOR).SLD"), 1) << message();
    EXPECT_EQ(picture(), straight(10, 10, 20, 10, 2));
    EXPECT_EQ(std::string(entry_.c_str()), "HOUSE");  // the "(" became a zero byte

    clear_frame();
    EXPECT_EQ(run("HOUSE(WINDOW).SLD"), 1) << message();
    EXPECT_EQ(picture(), straight(30, 30, 30, 40, 3));

    clear_frame();
    EXPECT_EQ(run("HOUSE(door)"), 1) << message();  // the slide's name is upper-cased; nothing after ")" counts
    EXPECT_EQ(picture(), straight(10, 10, 20, 10, 2));
}

TEST_F(Library, LibraryNameWithAnExtensionIsOpenedAsWritten) {
    write("house.lib", house());
    EXPECT_EQ(run("HOUSE.LIB(DOOR).SLD"), 1) << message();
    EXPECT_EQ(picture(), straight(10, 10, 20, 10, 2));
    EXPECT_EQ(run("HOUSE(DOOR).SLD"), 0);  // HOUSE.slb does not exist
    EXPECT_EQ(message(), "Error reading slide file: HOUSE.");
}

TEST_F(Library, Failures) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;  // empty: no file at all
        const char* entry;
        const char* message;
        int16_t broken;
    };
    LibraryLayout byte28;
    byte28.entries = {{"DOOR", door}};
    byte28.byte28 = 'x';
    std::vector<uint8_t> bad_id = house();
    bad_id[0] = 't';
    std::vector<uint8_t> cut_header = house();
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
        {"no library", {}, "HOUSE(DOOR).SLD", "Error reading slide file: HOUSE.", 0},
        {"no \")\"", house(), "HOUSE(DOOR.SLD", "Error reading slide file: HOUSE.", 0},
        {"byte 28 not zero", build_library(byte28), "HOUSE(DOOR).SLD", "Slide library invalid.", 1},
        {"wrong identification", bad_id, "HOUSE(DOOR).SLD", "Slide library invalid.", 1},
        {"shorter than its header", cut_header, "HOUSE(DOOR).SLD",
         "Slide library invalid.", 1},
        {"a slide file, not a library", door, "HOUSE(DOOR).SLD", "Slide library invalid.", 1},
        {"lower-case name in the directory", house("door"), "HOUSE(DOOR).SLD", "Slide DOOR not found in library HOUSE.", 1},
        {"name not there", house(), "HOUSE(ROOF).SLD", "Slide ROOF not found in library HOUSE.", 1},
        {"empty slide name", house(), "HOUSE().SLD", "Slide  not found in library HOUSE.", 1},
        {"directory without its end", build_library(open_dir), "HOUSE(DOOR).SLD", "Slide DOOR not found in library HOUSE.", 1},
        {"offset past the end", build_library(far), "HOUSE(DOOR).SLD", "Error reading slide file: HOUSE.", 1},
        {"offset 0xFFFFFFFF", build_library(farthest), "HOUSE(DOOR).SLD", "Error reading slide file: HOUSE.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_frame();
        slide::BROKEN = 0;
        std::filesystem::remove(dir_ / "house.slb");
        if (!c.file.empty()) write("house.slb", c.file);
        EXPECT_EQ(run(c.entry), 0);
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(slide::BROKEN, c.broken);
        EXPECT_TRUE(picture().empty());
        EXPECT_EQ(slide::SLFILE, nullptr);
    }
    // The three bytes after the identification's zero byte are not examined.
    slide::BROKEN = 0;
    write("house.slb", loose_tail);
    EXPECT_EQ(run("HOUSE(DOOR).SLD"), 1) << message();
}

TEST_F(Library, DirectoryNamesAreComparedOverAtMost32Bytes) {
    const std::string full32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";  // fills FILENAME, no zero byte
    ASSERT_EQ(full32.size(), 32u);
    write("house.slb", build_library({{full32, door}, {"WINDOW", window}}));
    struct Case {
        std::string slide;
        int result;
    };
    const Case cases[] = {
        {full32, 1},
        {full32.substr(0, 31), 0},
        {full32 + "6", 0},
        {"WINDOW", 1},  // the entry after it is read from its own offset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slide);
        slide::BROKEN = 0;
        EXPECT_EQ(run("HOUSE(" + c.slide + ").SLD"), c.result) << message();
        if (c.result == 0) {
            EXPECT_EQ(message(), "Slide " + c.slide + " not found in library HOUSE.");
        }
    }
}

TEST_F(Library, LongNamesGiveTheWholeMessage) {
    write("house.slb", house());
    const std::string name(53, 'N');  // HOUSE( + 53 + ).SLD: 63 characters
    EXPECT_EQ(run("HOUSE(" + name + ").SLD"), 0);
    EXPECT_EQ(message(), "Slide " + name + " not found in library HOUSE.");
    const std::string lib(52, 'H');  // + (DOOR).SLD: 63 characters
    write(std::string(52, 'h') + ".slb", house("X"));
    EXPECT_EQ(run(lib + "(DOOR).SLD"), 0);
    EXPECT_EQ(message(), "Slide DOOR not found in library " + lib + ".");
}

TEST_F(Library, ALibrarySlideKeepsItsOwnLevelAndByteOrder) {
    SlideLayout msb;
    msb.level = 2;
    msb.xdots = 640;
    msb.ydots = 400;
    msb.ratio_e7 = 16000000;
    msb.order = ByteOrder::kMsbFirst;
    msb.records = {colour(6), full_vector(320, 200, 320, 200)};
    write("house.slb", build_library({{"WINDOW", window}, {"BACK", build_slide(msb)}, {"DOOR", door}}));
    EXPECT_EQ(run("HOUSE(BACK).SLD"), 1) << message();
    EXPECT_EQ(picture(), (Picture{{{160, 75}, 6}}));
}

}  // namespace
