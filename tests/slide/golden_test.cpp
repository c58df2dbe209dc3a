// A fixed set of slides drawn in sequence by one reader per group: CAD-like
// files, libraries, damaged and short files, odd headers, both byte orders,
// every record kind, lines in every direction, lines that leave the screen and
// huge coordinates. After each entry the screen, the error (its kind and what
// it is about) and the drawing color go into a hash, compared with the hash of
// the pixels and outcomes the reader is known to give, so that any change in
// what is drawn or told shows.
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <limits>

#include "cad_slides.hpp"
#include "slide/draw.hpp"
#include "slide_fixture.hpp"

namespace {

using namespace support;
using slidetest::CadRandom;
using slidetest::SlideTest;

// Every test builds slides or libraries in a temporary directory, draws them through one reader
// and folds each outcome into a single running hash. step() clears the screen, runs the entry and
// mixes in pixels, outcome text and color; hash_text() then gives the sum to compare with a fixed
// string. The hash and the reader live in the fixture, so they start afresh for each test but
// carry over between its steps. Adding, removing or reordering a step, or drawing one random
// number more, therefore changes the final text of that test.
class Golden : public SlideTest {
protected:
    // Draws ENTRY on a cleared screen and adds what came of it to the hash.
    void step(const std::string& entry) {
        // Without this, pixels of the entry before would still be there, and a slide that fails at
        // once would hash like its predecessor.
        clear_screen();
        const bool drawn = run(entry);
        mix(screen().data(), screen().size());
        const std::string said = drawn ? std::string("drawn") : message();
        // The size plus one takes in the string's closing zero byte, which marks where the text
        // ends and the color byte begins.
        mix(said.data(), said.size() + 1);
        const uint8_t color = reader_.color();
        mix(&color, 1);
    }

    void mix(const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // One round of 64-bit FNV-1a: exclusive-or with the byte first, then multiply. The
        // unsigned product wraps by definition, so the result is the same on each platform.
        for (size_t i = 0; i < size; ++i) hash_ = (hash_ ^ bytes[i]) * 1099511628211ull;
    }

    std::string hash_text() const {
        // Sixteen hexadecimal digits and the closing zero. The format pads with leading zeros, so
        // the text has the same length for small hashes too.
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash_));
        return text;
    }

    uint64_t hash_ = 14695981039346656037ull;
};

// The ratio goes in as a double here for level 2 as well. A test that needs an exact level 2
// integer sets ratio_e7 itself, as headers() does for its last entry.
SlideLayout layout(uint8_t level, int16_t x_dots, int16_t y_dots, double ratio, ByteOrder order = ByteOrder::kLsbFirst) {
    SlideLayout s;
    s.level = level;
    s.x_dots = x_dots;
    s.y_dots = y_dots;
    s.ratio = ratio;
    s.order = order;
    return s;
}

// The fill has exactly three vertices, the fewest that pass; with two the slide would fail there
// and the records after it would go untested. The value 64255 is the 16-bit pattern of -1281
// (0xFAFF), the last first word that still means a full vector. The words 0xFC07 and 0xFCFF have a
// low byte other than zero, so they are skipped and do not end the slide.
std::vector<SlideRecord> every_kind_of_record() {
    return {full_vector(5, 5, 300, 190), color(4),           offset_vector(3, -2, 40, 9), common_vector(-5, 7),
            raw_word(0xFC07),            fill_start(9),      fill_vertex(1, 2),           fill_vertex(50, 2),
            fill_vertex(50, 60),         fill_end(),         color(9),                    full_vector(-1281, 5, 319, 199),
            common_vector(127, -128),    offset_vector(-128, 127, -128, -128), raw_word(0xFCFF), color(0),
            full_vector(64255, 3, 2, 1), color(255),         common_vector(1, 1)};
}

// The headers a slide can have, from plain to degenerate.
std::vector<SlideLayout> headers() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<SlideLayout> all = {
        layout(1, 320, 200, 1.213446619),          layout(0, 320, 200, 1.213446619),
        layout(2, 320, 200, 1.213446619),          layout(2, 640, 400, 1.6),
        layout(2, 640, 400, 1.6, ByteOrder::kMsbFirst), layout(255, 1024, 768, 1.3333),
        layout(1, 200, 200, 1.0),                  layout(1, 1, 1, 1.0),
        layout(1, -640, 400, 1.6),                 layout(2, 640, -400, 1.6, ByteOrder::kMsbFirst),
        layout(1, 32767, 32767, 5.0),              layout(1, 0, 200, 1.2),
        layout(1, 320, 0, 1.2),                    layout(1, 640, 400, nan),
        layout(1, 640, 400, inf),                  layout(1, 640, 400, -inf),
        layout(1, 640, 400, 0.0),                  layout(1, 640, 400, -1.5),
        layout(1, 640, 400, 1e300),                layout(1, 640, 400, 1e-300),
        layout(2, 640, 400, 0.0),                  layout(2, 640, 400, -3.0),
        layout(1, -32768, -32768, 1.213446619),
    };
    // The words are laid out low byte first but read high byte first, so the width 640 (0x0280)
    // comes out as 0x8002, which is -32766.
    SlideLayout odd_test_word = layout(2, 640, 400, 1.6);
    odd_test_word.test_word = 0x1235;  // any other value means high byte first
    all.push_back(odd_test_word);
    SlideLayout big_ratio = layout(2, 640, 400, 1.6);
    // The smallest 32-bit value stands for a ratio of -214.7483648, the lowest that a level 2
    // header can hold.
    big_ratio.ratio_e7 = std::numeric_limits<int32_t>::min();
    all.push_back(big_ratio);
    return all;
}

// The running number k serves as the generator's seed and as part of the file name, so each header
// gets its own drawing and its own file. Files are written in lower case and asked for in upper
// case, which also exercises the lookup without regard to case.
TEST_F(Golden, CadSlidesUnderEveryHeader) {
    int k = 0;
    for (SlideLayout s : headers()) {
        // Zero and negative sizes stay in the header, but the generator gets 640 or 400 in their
        // place. The cap of 30000 two lines down affects just the drawing, so a header of 32767
        // dots keeps its own size.
        const int x_dots = s.x_dots > 0 ? s.x_dots : 640, y_dots = s.y_dots > 0 ? s.y_dots : 400;
        s.records = slidetest::cad_records(static_cast<uint32_t>(k), 300, std::min(x_dots, 30000), std::min(y_dots, 30000));
        write_slide("cad" + std::to_string(k) + ".sld", s);
        step("CAD" + std::to_string(k++) + ".SLD");
    }
    for (uint32_t seed = 0; seed < 6; ++seed) {
        // The same name is written again with other contents for each seed, so a reader that went
        // on using the earlier bytes would give another hash.
        write("file.sld", slidetest::cad_slide(seed));
        step("FILE.SLD");
    }
    EXPECT_EQ(hash_text(), "5083ce7b95b415a6");
}

// The records stay the same while the header changes, so differences between these steps come from
// scaling, byte order and headers that are refused.
TEST_F(Golden, EveryRecordKindUnderEveryHeader) {
    int k = 0;
    for (SlideLayout s : headers()) {
        s.records = every_kind_of_record();
        write_slide("kind" + std::to_string(k) + ".sld", s);
        step("KIND" + std::to_string(k++) + ".SLD");
    }
    EXPECT_EQ(hash_text(), "68e89f4e325de254");
}

TEST_F(Golden, LinesInEveryDirectionInsideAndOutsideTheScreen) {
    std::vector<SlideRecord> records;
    // Spokes from inside the screen to far beyond its edges in many
    // directions, and short ones of every slope.
    for (int a = -7; a <= 7; ++a)
        for (int b = -7; b <= 7; ++b) {
            // Keeps the rim of the 15 by 15 grid, 56 directions. The points inside it would mostly
            // repeat these directions at a shorter length.
            if (std::abs(a) != 7 && std::abs(b) != 7) continue;
            for (int radius : {3, 7, 60, 150, 400}) {
                // Multiplying before the division by 7 keeps the small radii useful: radius 60
                // with a = 3 gives 180 / 7 = 25, where 3 / 7 first would give 0. At radius 400 the
                // ends reach X -240 and 560.
                const auto x = static_cast<int16_t>(160 + radius * a / 7);
                const auto y = static_cast<int16_t>(100 + radius * b / 7);
                records.push_back(full_vector(160, 100, x, y));
                records.push_back(full_vector(20, 20, x, y));  // a from X below 0 would be another record
            }
        }
    for (int dx = -6; dx <= 6; ++dx)
        for (int dy = -6; dy <= 6; ++dy) records.push_back(full_vector(static_cast<int16_t>(40 + 13 * (dx + 6)), 180, static_cast<int16_t>(40 + 13 * (dx + 6) + dx), static_cast<int16_t>(180 + dy)));
    // Along and across the edges, wrapping from one row into the next.
    for (int16_t y : {-1, 0, 1, 198, 199, 200, 201}) {
        records.push_back(full_vector(400, y, -50, y));
        // A from X between -1280 and -1 has a high byte above 0xFA and would be read as another
        // kind of record. -1300 (0xFAEC) is still a vector, four rows and 20 pixels to the left of
        // column 0.
        records.push_back(full_vector(-1300, y, -10, static_cast<int16_t>(y + 3)));
    }
    for (int16_t x : {-1600, -1281, 0, 319, 320, 321, 639, 640}) {
        records.push_back(full_vector(x, -50, x, 260));
        records.push_back(full_vector(x, 5, static_cast<int16_t>(x + 2), 300));
    }
    // Columns left of the screen, which wrap onto the end of the row above.
    for (int8_t dx : {-1, -2, -128}) {
        records.push_back(full_vector(0, 100, 0, 100));
        // Offsets count from the last from point, here (0, 100). With dx = -1 this line runs from
        // (-1, -28) to (-1, 227), and the next one starts at (-2, -31) and ends at (7, 62). A
        // negative from X is reached this way because an offset vector does not store it as a
        // first word.
        records.push_back(offset_vector(dx, -128, dx, 127));
        records.push_back(offset_vector(dx, -3, static_cast<int8_t>(dx + 9), 90));
    }
    SlideLayout s = layout(1, 320, 200, 1.213446619);
    s.records = records;
    write_slide("spokes.sld", s);
    step("SPOKES.SLD");
    // The same drawn scaled, in both byte orders.
    for (ByteOrder order : {ByteOrder::kLsbFirst, ByteOrder::kMsbFirst}) {
        // 330 by 190 at ratio 1.5 differs from the frame, so the same records now pass through the
        // scale factors, once for each byte order.
        SlideLayout scaled = layout(2, 330, 190, 1.5, order);
        scaled.records = records;
        write_slide("spokes.sld", scaled);
        step("SPOKES.SLD");
    }
    EXPECT_EQ(hash_text(), "4157e4c7cae5f540");
}

TEST_F(Golden, HugeCoordinates) {
    CadRandom random(77);
    auto any = [&] { return static_cast<int16_t>(random.next()); };
    for (int round = 0; round < 4; ++round) {
        std::vector<SlideRecord> records;
        for (int i = 0; i < 12; ++i) {
            records.push_back(color(static_cast<uint8_t>(random.next())));
            // Declarators are evaluated from left to right, so fx always takes the first number
            // drawn and ty the last. That keeps the sequence repeatable.
            int16_t fx = any(), fy = any(), tx = any(), ty = any();
            // A first word with a high byte above 0xFA would be another record. Clearing the top
            // bit turns it into a large positive X: 0xFB00 becomes 0x7B00, which is 31488.
            if ((static_cast<uint16_t>(fx) >> 8) > 0xFA) fx = static_cast<int16_t>(fx & 0x7FFF);
            // Of each three vectors one is left as it is, one is made horizontal and one vertical,
            // which random ends would hardly ever be.
            if (i % 3 == 1) ty = fy;
            if (i % 3 == 2) tx = fx;
            records.push_back(full_vector(fx, fy, tx, ty));
            records.push_back(offset_vector(static_cast<int8_t>(random.next()), static_cast<int8_t>(random.next()),
                                            static_cast<int8_t>(random.next()), static_cast<int8_t>(random.next())));
            records.push_back(common_vector(static_cast<int8_t>(random.next()), static_cast<int8_t>(random.next())));
        }
        records.push_back(full_vector(-32768, -32768, 32767, 32767));
        records.push_back(full_vector(-1281, 32767, 32767, -32768));
        // The same records meet four scalings: dot for pixel, a size of 1 by 1 with very large
        // factors, a tiny slide with high byte first, and a ratio that squeezes the height.
        for (const SlideLayout& s0 : {layout(1, 320, 200, 1.213446619), layout(1, 1, 1, 1.213446619),
                                      layout(2, 3, 2, 0.5, ByteOrder::kMsbFirst), layout(1, 30000, 100, 300.0)}) {
            SlideLayout s = s0;
            s.records = records;
            write_slide("huge.sld", s);
            step("HUGE.SLD");
        }
    }
    // Straight onto the screen, without a slide.
    clear_screen();
    // The colors 1 to 40 are never 0, so each pixel written differs from the cleared screen.
    // Braced initializers are evaluated left to right, which fixes the order of the random
    // coordinates.
    for (int i = 0; i < 40; ++i)
        slide::draw_vector(screen(), static_cast<uint8_t>(i + 1), {{any(), any()}, {any(), any()}});
    slide::draw_vector(screen(), 3, {{-32768, 32767}, {32767, -32768}});
    slide::draw_vector(screen(), 4, {{32767, 32767}, {-32768, 32767}});
    slide::draw_vector(screen(), 5, {{0, -32768}, {0, 32767}});
    mix(screen().data(), screen().size());
    EXPECT_EQ(hash_text(), "7dd893a7f42f0a89");
}

TEST_F(Golden, ShortAndDamagedSlides) {
    SlideLayout l1 = layout(1, 640, 400, 1.6);
    l1.records = every_kind_of_record();
    SlideLayout l2 = l1;
    l2.level = 2;
    SlideLayout l2msb = l2;
    l2msb.order = ByteOrder::kMsbFirst;
    SlideLayout no_end = layout(1, 320, 200, 1.213446619);
    no_end.records = {full_vector(1, 1, 50, 1), common_vector(3, 3)};
    no_end.end_word = false;
    const std::vector<std::vector<uint8_t>> slides = {build_slide(l1), build_slide(l2), build_slide(l2msb),
                                                      build_slide(no_end), slidetest::cad_slide(5, 40)};
    // Each slide is cut at every length from nothing up to its full size, so the cut falls in the
    // header, inside each record and before the end word. The last round writes the slide whole.
    for (const auto& full : slides)
        for (size_t len = 0; len <= full.size(); ++len) {
            write("cut.sld", std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len)));
            step("CUT.SLD");
        }
    CadRandom random(4242);
    // Bytes at the edges of what the reader tells apart: 0x7F and 0x80 lie on either side of the
    // sign, and 0xFA is the last high byte of a vector's first word, with the other records above
    // it.
    const std::vector<uint8_t> extremes = {0x00, 0x01, 0x7F, 0x80, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
    for (int round = 0; round < 600; ++round) {
        std::vector<uint8_t> bytes = slides[static_cast<size_t>(round) % slides.size()];
        const int changes = 1 + random.below(8);
        for (int i = 0; i < changes; ++i) {
            const size_t at = random.next() % bytes.size();
            bytes[at] = random.below(2) ? extremes[random.next() % extremes.size()] : static_cast<uint8_t>(random.next());
        }
        // The cut comes after the changes because it may leave nothing at all. With an empty
        // vector the remainder by bytes.size() above would divide by zero.
        if (random.below(4) == 0) bytes.resize(random.next() % (bytes.size() + 1));
        write("bad.sld", bytes);
        step("BAD.SLD");
    }
    EXPECT_EQ(hash_text(), "e490f9e06e2cd588");
}

TEST_F(Golden, NamesAndFilesThatCannotBeRead) {
    SlideLayout s = layout(1, 320, 200, 1.213446619);
    s.records = {full_vector(1, 1, 9, 9)};
    write_slide("frame.sld", s);
    // Both spellings hold the same slide, so the pixels are the same whichever of the two is
    // opened, also where the file system takes them for one file.
    write_slide("FRAME.SLD", s);
    write_slide("plain", s);
    std::filesystem::create_directory(dir_ / "dir.sld");
    std::filesystem::create_directory(dir_ / "sub");
    write_slide("sub/pic.sld", s);
    // The string with the zero byte needs its explicit length, since a plain literal would end at
    // FRAME. The 14 characters include the literal's own closing zero.
    for (const std::string& entry :
         {std::string("FRAME.SLD"), std::string("FRAME"), std::string("frame.sld"), std::string("PLAIN"),
          std::string("NOPE.SLD"), std::string("DIR"), std::string("DIR.SLD"), std::string("SUB\\PIC.SLD"),
          std::string("SUB/PIC"), std::string("SUB\\NOPE.SLD"), std::string("FRAME(X.SLD"), std::string("FRAME\0(X).SLD", 14),
          std::string(""), std::string("."), std::string("SUB"), std::string(200, 'Q')})
        step(entry);
    EXPECT_EQ(hash_text(), "197f06748b7be3a9");
}

TEST_F(Golden, Libraries) {
    // A library of CAD-like slides, drawn in an order that goes back and
    // forth, with the names it does not hold in between.
    write("cad.slb", slidetest::cad_library(50));
    // Jumps to the end, steps back and asks for S0 twice running, so that what the reader keeps of
    // a library between draws is used in every direction.
    for (int i : {0, 1, 2, 49, 48, 25, 0, 0, 17, 3, 49}) step("CAD(S" + std::to_string(i) + ").SLD");
    for (const char* entry : {"CAD(S50).SLD", "CAD(s7).SLD", "CAD().SLD", "CAD(S7", "CAD(S7)X", "CAD.SLB(S9).SLD",
                              "CAD.slb(S9)", "CAD(S1)(S2).SLD"})
        step(entry);

    const std::vector<uint8_t> door = slidetest::cad_slide(1, 20);
    SlideLayout msb = layout(2, 640, 400, 1.6, ByteOrder::kMsbFirst);
    msb.records = every_kind_of_record();
    const std::vector<uint8_t> back = build_slide(msb);
    SlideLayout no_end = layout(1, 320, 200, 1.213446619);
    no_end.records = {full_vector(1, 1, 50, 1), color(3), common_vector(3, 3)};
    no_end.end_word = false;
    const std::vector<uint8_t> open_slide = build_slide(no_end);
    const std::string full32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";

    // The first member is just a label for the trace. Each layout is written to the same
    // house.slb, in the order in which it was added.
    std::vector<std::pair<const char*, LibraryLayout>> libraries;
    auto add = [&](const char* name, std::vector<LibraryEntry> entries, bool end_entry = true,
                   std::optional<uint8_t> byte28 = std::nullopt) {
        LibraryLayout l;
        l.entries = std::move(entries);
        l.end_entry = end_entry;
        l.byte28 = byte28;
        libraries.emplace_back(name, std::move(l));
    };
    add("plain", {{"WINDOW", door}, {"BACK", back}, {"DOOR", door}, {full32, back}, {"OPEN", open_slide}});
    // Two entries share a name but hold different slides, so the hash shows which of them is
    // drawn.
    add("twice", {{"DOOR", back}, {"DOOR", door}});
    // The directory starts at byte 32 and has 36 bytes for each entry. Offset 0 therefore points
    // at the library's header, 32 at the first entry, 40 into its name and 200 into a later entry,
    // while the first two lie past the end of the file.
    add("offsets", {{"DOOR", door, 1000000u}, {"FAR", door, 0xFFFFFFFFu}, {"ZERO", door, 0u}, {"DIR", door, 32u},
                    {"MID", door, 40u}, {"BACK", back}, {"EARLY", back, 200u}, {"SAME", back, 200u}});
    add("open directory", {{"WINDOW", door}, {"DOOR", back}}, false);
    add("byte 28", {{"DOOR", door}}, true, 'x');
    add("last slide open", {{"DOOR", door}, {"OPEN", open_slide}});
    add("empty", {});
    // DOOR is asked for again after the other names, when the library has already been searched.
    // Since reader_ outlives the file, each new layout also replaces a library that the reader has
    // seen under this name.
    for (const auto& [what, l] : libraries) {
        SCOPED_TRACE(what);
        write("house.slb", build_library(l));
        for (const std::string& slide : std::vector<std::string>{"DOOR", "WINDOW", "BACK", "OPEN", "FAR", "ZERO", "DIR",
                                                                 "MID", "EARLY", "SAME", "DOOR", "NONE", full32,
                                                                 full32.substr(0, 31), "door"})
            step("HOUSE(" + slide + ").SLD");
    }

    // Damaged libraries: cut at many lengths and corrupted.
    const std::vector<uint8_t> full = build_library({{"WINDOW", door}, {"DOOR", back}, {"OPEN", open_slide}});
    for (size_t len = 0; len <= full.size(); len += 3) {
        write("house.slb", std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len)));
        for (const char* entry : {"HOUSE(DOOR).SLD", "HOUSE(WINDOW).SLD", "HOUSE(OPEN).SLD"}) step(entry);
    }
    CadRandom random(99);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = full;
        const int changes = 1 + random.below(6);
        // The right side of an assignment is evaluated first, so the new byte is drawn before its
        // position. Splitting the line in the other order would change the hash.
        for (int i = 0; i < changes; ++i) bytes[random.next() % bytes.size()] = static_cast<uint8_t>(random.next());
        // As with the damaged slides, the cut must follow the changes, because it can leave zero
        // bytes.
        if (random.below(4) == 0) bytes.resize(random.next() % (bytes.size() + 1));
        write("house.slb", bytes);
        step(round % 2 ? "HOUSE(DOOR).SLD" : "HOUSE(WINDOW).SLD");
    }
    EXPECT_EQ(hash_text(), "4c3e3e8747aa059f");
}

TEST_F(Golden, FilesAndLibrariesInTurnCarryTheColor) {
    // Starts from color 0, so the first vectors depend on the color records that came before them
    // and not on the fixture's usual start color.
    reader_ = slide::SlideReader(0);
    write("cad.slb", slidetest::cad_library(6));
    for (int i = 0; i < 6; ++i) write("f" + std::to_string(i) + ".sld", slidetest::cad_slide(static_cast<uint32_t>(50 + i)));
    for (int i = 0; i < 6; ++i) {
        // The library is read from S5 down to S0 while the files go from F0 up, so the color
        // passes from a library slide to a file and back at each step.
        step("CAD(S" + std::to_string(5 - i) + ").SLD");
        step("F" + std::to_string(i) + ".SLD");
    }
    EXPECT_EQ(hash_text(), "cf9087b84078bed4");
}

}  // namespace
