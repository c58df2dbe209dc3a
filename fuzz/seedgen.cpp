// Writes the seed corpora of the fuzz targets with the tests' own fixture
// writers: a few dozen small, valid or nearly valid inputs per target, each
// reaching a different path of its reader.
//
//   reelsmith_seedgen OUTDIR     (writes OUTDIR/<target>/<seed>)
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/harness.hpp"
#include "support/rndwriter.hpp"
#include "support/slidewriter.hpp"

namespace {

namespace fs = std::filesystem;
using namespace support;
using Bytes = std::vector<uint8_t>;

// The directory is made on each call, which does nothing once it exists and throws if it can't be
// made. The name is the file's whole identity within its target, so two seeds of one target need
// different names. Nothing here deletes files: a renamed seed leaves its old file behind in an
// OUTDIR that is used again.
void seed(const fs::path& out, const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(out / target);
    write_file(out / target / name, bytes);
}

// The bytes are the characters alone; no closing zero is added, so parts joined after a text
// follow it directly.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// In the calls below a braced number is a part of its own: {0} is a vector holding one byte of
// value 0, not an empty vector. That is how the leading pick or option byte gets in front of a
// file.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ---- Slides ----------------------------------------------------------------

std::vector<SlideRecord> house_records() {
    // A full vector follows the raw word, so a reader that stops at that word leaves the last line
    // undrawn. The three vertices between fill start and fill end make one triangle.
    return {color(7),           full_vector(10, 10, 300, 10), full_vector(300, 10, 300, 150),
            offset_vector(5, 5, 40, 30), common_vector(-20, 12), color(250),
            fill_start(3),       fill_vertex(20, 20), fill_vertex(80, 20), fill_vertex(50, 90), fill_end(),
            raw_word(0xFC05),    full_vector(0, 199, 319, 0)};
}

// Passing end as false leaves out the end word, so the data simply stops after the last record.
// The byte order comes before it in the list and must then be spelled out too.
Bytes slide_bytes(uint8_t level, int16_t x_dots, int16_t y_dots, double ratio, std::vector<SlideRecord> records,
            ByteOrder order = ByteOrder::kLsbFirst, bool end = true) {
    SlideLayout s;
    s.level = level;
    s.x_dots = x_dots;
    s.y_dots = y_dots;
    s.ratio = ratio;
    s.order = order;
    s.records = std::move(records);
    s.end_word = end;
    return build_slide(s);
}

void slide_seeds(const fs::path& out) {
    const std::string t = "slide_file";
    seed(out, t, "level2-house", slide_bytes(2, 320, 200, 1.213446619, house_records()));
    // Same records and header values as the seed before, with the byte order alone changed, so
    // both describe the same picture.
    seed(out, t, "level2-msb-first", slide_bytes(2, 320, 200, 1.213446619, house_records(), ByteOrder::kMsbFirst));
    seed(out, t, "level1-unscaled", slide_bytes(1, 320, 200, 1.213446619, house_records()));
    seed(out, t, "level0-640x400", slide_bytes(0, 640, 400, 1.6, house_records()));
    seed(out, t, "level2-tall", slide_bytes(2, 100, 1000, 0.4, {full_vector(0, 0, 99, 999), offset_vector(-3, 4, 100, -100)}));
    seed(out, t, "no-end-word", slide_bytes(2, 320, 200, 1.213446619, {full_vector(1, 1, 100, 100)}, ByteOrder::kLsbFirst, false));
    seed(out, t, "header-only", slide_bytes(2, 320, 200, 1.213446619, {}));
    seed(out, t, "zero-xdots", slide_bytes(2, 0, 200, 1.0, {full_vector(1, 1, 2, 2)}));
    // A common vector is given one point instead of two. With no vector before it, its other end
    // has to come from the reader's starting state.
    seed(out, t, "common-first", slide_bytes(1, 320, 200, 1.213446619, {common_vector(5, 5), common_vector(10, -3)}));
    // The spans overflow 16 bits although each coordinate fits: from -32000 to 32000 is 64000, and
    // from 32767 down to -32768 is 65535. Differences must be taken in a wider type.
    seed(out, t, "far-outside", slide_bytes(1, 320, 200, 1.213446619,
                                 {full_vector(-32000, -32000, 32000, 32000), full_vector(64, 32767, 319, -32768)}));
    // Eleven vertices at x = 0, 10, ... 100, all with y = 5, so the outline is long but encloses
    // no area.
    std::vector<SlideRecord> eleven = {fill_start()};
    for (int i = 0; i < 11; ++i) eleven.push_back(fill_vertex(static_cast<int16_t>(10 * i), 5));
    eleven.push_back(fill_end());
    seed(out, t, "fill-eleven", slide_bytes(2, 320, 200, 1.213446619, eleven));
    // Two vertices are one too few for a polygon, yet the fill is properly started and ended.
    seed(out, t, "fill-two", slide_bytes(2, 320, 200, 1.213446619, {fill_start(), fill_vertex(1, 1), fill_vertex(2, 2), fill_end()}));
    seed(out, t, "huge-ratio", slide_bytes(2, 320, 200, 2000.0, {full_vector(0, 0, 319, 199)}));
}

void library_seeds(const fs::path& out) {
    const std::string t = "slide_library";
    const Bytes door = slide_bytes(2, 320, 200, 1.213446619, house_records());
    const Bytes window = slide_bytes(1, 640, 400, 1.6, {color(3), full_vector(0, 0, 639, 399)});
    // The order of the entries matters: the first byte of a seed indexes the directory, so 0 is
    // DOOR and 1 is WINDOW.
    const Bytes lib = build_library({{"DOOR", door}, {"WINDOW", window}});
    // The first byte picks the directory entry; 255 names a slide the library lacks.
    seed(out, t, "pick-door", concat({{0}, lib}));
    seed(out, t, "pick-window", concat({{1}, lib}));
    seed(out, t, "pick-missing", concat({{255}, lib}));
    // The target upper-cases the whole entry and asks for DOOR while the directory holds door, so
    // this seed depends on how the reader compares case.
    seed(out, t, "lower-case-name", concat({{0}, build_library({{"door", door}})}));
    LibraryLayout bad_id;
    bad_id.entries = {{"DOOR", door}};
    bad_id.byte28 = 'X';
    seed(out, t, "byte28-not-zero", concat({{0}, build_library(bad_id)}));
    // The name takes all 32 bytes of its field and leaves no room for a closing zero, so its
    // length must be bounded by the field.
    seed(out, t, "name-fills-entry", concat({{0}, build_library({{std::string(32, 'N'), door}})}));
    // The address is 16 below 2^31: adding 16 or more to it overflows a signed 32-bit value, so a
    // bounds check that adds first can go wrong.
    seed(out, t, "address-past-end", concat({{0}, build_library({{"DOOR", door, 0x7FFFFFF0u}})}));
    LibraryLayout open_end;
    open_end.entries = {{"A", window}, {"B", door}};
    // Without an end entry the directory runs straight into what follows it. Pick 1 is B, the last
    // real entry.
    open_end.end_entry = false;
    seed(out, t, "no-end-entry", concat({{1}, build_library(open_end)}));
    Bytes cut = lib;
    // 32 bytes of header, one whole entry of 36 and 10 bytes of the second make 78. The target
    // counts whole entries and finds one name, so pick 1 is out of range and it asks for MISSING,
    // which sends the reader's search into the cut entry.
    cut.resize(32 + 36 + 10);
    seed(out, t, "cut-in-directory", concat({{1}, cut}));
}

// ---- Writer recipes ----------------------------------------------------------
// Two bytes of speed, then one step per frame: a step byte (mod 9) and its
// arguments, as the writer target reads them.

void writer_seeds(const fs::path& out) {
    // A recipe has no lengths or separators: each step takes its arguments from where the last one
    // stopped, so adding or dropping one byte changes the meaning of all that follow. The target
    // makes at least one frame and at most three; bytes after the third step stay unread.
    const std::string t = "writer";
    seed(out, t, "one-frame", {4, 0, 0});
    seed(out, t, "equal-frames", {4, 0, 3, 1, 0, 0, 0, 0, 100, 0, 9, 0, 0});
    seed(out, t, "palette-only", {10, 0, 3, 2, 0, 10, 0, 0, 50, 0, 1, 1, 1, 4, 5, 6, 1, 2, 200, 63, 0, 63, 9, 1, 2, 3});
    // Three frames: step 0 keeps the starting picture, then step 2 comes twice, each with four
    // bytes that seed a new palette. The pixels never change.
    seed(out, t, "whole-palette", {4, 0, 0, 2, 1, 2, 3, 4, 2, 5, 6, 7, 8});
    seed(out, t, "runs", {4, 0, 3, 7, 0, 0, 0, 0, 0x40, 0x01, 5, 0x3f, 0x01, 0, 0, 0x80, 0, 6, 0x10, 0, 0, 0, 0xff, 0x07, 7,
                     3, 3, 0x40, 0x01, 0, 0, 0x7f, 0, 8});
    // The count byte is one less than the number of bytes dropped in: 9 takes the ten bytes 1 to
    // 10, and 3 takes the last four.
    seed(out, t, "input-bytes", {4, 0, 0, 4, 100, 0, 0, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 4, 0x3f, 0xf9, 0, 0, 3, 1, 1, 1, 1});
    // In the last step the first row is 150, the row count 49 % 200 + 1 = 50 and the colour count
    // 2 % 4 + 1 = 3, so rows 150 to 199 get the colours 200 to 202 and the band ends exactly at
    // the bottom of the screen.
    seed(out, t, "rows", {4, 0, 5, 0, 200, 1, 0, 1, 2, 3, 4, 5, 10, 50, 3, 10, 9, 9, 9, 9, 5, 150, 49, 2, 200, 7, 7, 7, 7});
    seed(out, t, "noise-first", {4, 0, 6, 1, 2, 3, 4, 0, 6, 5, 6, 7, 8});
    seed(out, t, "noise-then-back", {4, 0, 3, 1, 0, 0, 0, 0, 0, 1, 9, 6, 1, 2, 3, 4, 8, 0});
    seed(out, t, "alternating-first", {70, 0, 7, 1, 2, 5, 100, 10, 3, 0, 0, 0, 0, 7});
    // Both bytes being 0xff, the speed is -1 in either byte order.
    seed(out, t, "negative-speed", {0xff, 0xff, 0, 0});
    seed(out, t, "long-recipe", {1, 0, 3, 1, 5, 0, 0, 0, 20, 0, 1, 1, 1, 2, 3, 4, 5, 0, 10, 10, 2, 1, 9, 9, 9, 9, 4, 0, 0, 1, 0,
                           3, 1, 2, 3, 8, 1, 0});
}

// ---- Rendering replay files ---------------------------------------------------

const std::vector<std::array<uint8_t, 3>> kThreeColors = {{0, 0, 0}, {63, 0, 0}, {0, 63, 0}, {0, 0, 63}};

// Besides one polygon inside the screen, the second touches row 200, one past the last row, and
// the third has corners left of, right of and above the screen. Colours 1 to 3 all lie in the map
// of four entries.
Bytes good_replay() {
    RndWriter w;
    w.short_header().color_map(kThreeColors);
    w.poly(1, {{10, 10}, {200, 20}, {100, 180}});
    w.poly(2, {{0, 0}, {319, 0}, {319, 200}, {0, 200}});
    w.poly(3, {{-50, 100}, {400, 120}, {160, -30}});
    return w.bytes;
}

void replay_seeds(const fs::path& out) {
    const std::string t = "replay_file";
    // The first byte holds the options: 1 -d, 2 -c.
    seed(out, t, "short-header", concat({{0}, good_replay()}));
    seed(out, t, "short-header-dump", concat({{fuzz::kOptionDump}, good_replay()}));
    {
        RndWriter w;
        w.long_header("A LONG NAME", {}).clear().color_map(kThreeColors).poly(2, {{5, 5}, {300, 5}, {300, 195}, {5, 195}});
        seed(out, t, "long-header-dump", concat({{fuzz::kOptionDump}, w.bytes}));
    }
    {
        // The name field is filled to its last byte, so a dump that prints up to a closing zero
        // would run on into the next field.
        std::array<uint8_t, kNameBytes> name{};
        name.fill('Z');
        RndWriter w;
        w.long_header_raw_name(name, {}).color_map(kThreeColors).poly(1, {{0, 0}, {50, 50}, {0, 50}});
        seed(out, t, "name-without-zero-dump", concat({{fuzz::kOptionDump}, w.bytes}));
    }
    {
        RndWriter w;
        w.short_header().cmap_begin();
        // The remainders keep each component in 0 to 63: entry 100 becomes 36, 44, 27.
        for (int i = 0; i < 150; ++i) w.cmap(static_cast<int16_t>(i), i % 64, (i * 3) % 64, 63 - i % 64);
        w.cmap_end();
        // The colours step by 7 from 0 to 133, inside the 150 entries.
        for (int i = 0; i < 20; ++i)
            w.poly(static_cast<int16_t>(i * 7), {{static_cast<int16_t>(i * 15), 0}, {static_cast<int16_t>(i * 15 + 30), 100},
                                                  {static_cast<int16_t>(i * 10), 199}});
        seed(out, t, "map-of-150", concat({{0}, w.bytes}));
        seed(out, t, "map-of-150-count", concat({{fuzz::kOptionCount}, w.bytes}));
    }
    {
        RndWriter w;
        // The polygon comes after the map has begun but before its first entry, so its colour 1 is
        // not defined yet.
        w.short_header().cmap_begin().poly(1, {{1, 1}, {2, 2}, {3, 1}}).cmap(0, 1, 2, 3).cmap_end();
        seed(out, t, "poly-before-map-end", concat({{0}, w.bytes}));
    }
    {
        RndWriter w;
        w.short_header().color_map(kThreeColors).poly(1, {{10, 10}, {100, 10}, {50, 90}}).poly_raw(0, 1, 0, 0, {});
        seed(out, t, "nvert-zero", concat({{0}, w.bytes}));
    }
    {
        RndWriter w;
        std::vector<RndVertex> many;
        for (int i = 0; i < 12; ++i) many.push_back({static_cast<int16_t>(20 * i), static_cast<int16_t>(i % 2 ? 150 : 20)});
        w.short_header().color_map(kThreeColors).poly_raw(0, 2, 0, 12, many);
        seed(out, t, "nvert-twelve", concat({{0}, w.bytes}));
        RndWriter n;
        // The count says -3 although three vertices follow, so taken as unsigned it would be a
        // huge number.
        n.short_header().color_map(kThreeColors).poly_raw(0, 2, 0, -3, {{1, 1}, {2, 2}, {3, 3}});
        seed(out, t, "nvert-negative", concat({{0}, n.bytes}));
    }
    {
        RndWriter w;
        w.short_header().color_map(kThreeColors).poly(1, {{10, 10}, {100, 10}, {50, 90}});
        w.cut(w.size() - 3);
        seed(out, t, "cut-in-vertex", concat({{0}, w.bytes}));
    }
    {
        RndParams cont;
        cont.colors = 0;
        RndWriter w;
        w.short_header(cont).color_map(kThreeColors);
        seed(out, t, "continuous-colour", concat({{0}, w.bytes}));
        RndWriter c;
        c.short_header().byte(12);
        seed(out, t, "code-12", concat({{0}, c.bytes}));
        RndWriter x;
        x.short_header().color_map(kThreeColors).poly(1, {{1, 1}, {9, 1}, {5, 9}}).clear();
        seed(out, t, "clear-among-polygons", concat({{0}, x.bytes}));
    }
    {
        RndWriter w;
        // Row 200 is just below the screen, and colour 99 has no entry in a map of four.
        w.short_header().color_map(kThreeColors).poly(1, {{0, 0}, {319, 0}, {160, 200}}).poly(99, {{0, 0}, {10, 0}, {5, 5}});
        seed(out, t, "edge-rows-and-unknown-colour", concat({{0}, w.bytes}));
        RndWriter v;
        // Indexes on both sides of the likely range, then components of 300, -1 and 64, none of
        // which fits the 0 to 63 of a palette byte.
        v.short_header().cmap_begin().cmap(-1, 1, 1, 1).cmap(500, 2, 2, 2).cmap(0, 300, -1, 64).cmap_end();
        v.poly(0, {{0, 0}, {10, 0}, {5, 5}});
        seed(out, t, "odd-map-entries", concat({{0}, v.bytes}));
        seed(out, t, "map-without-end", concat({{0}, RndWriter().short_header().cmap_begin().cmap(0, 1, 2, 3).bytes}));
    }
    seed(out, t, "header-cut-short", concat({{0}, text(kReplayMagic), text("S12345")}));
    // The parentheses matter: Bytes(40, 0) is forty zero bytes, while braces would give the two
    // bytes 40 and 0.
    seed(out, t, "bad-magic", concat({{0}, text("Lumivelle Rendering Slidx\r\nS"), Bytes(40, 0)}));
}

// ---- Frame lists ------------------------------------------------------------

Bytes file_part(const std::string& name, const Bytes& bytes) {
    // The length of the content is not written, so just the next separator or the end of the input
    // can mark where it stops. Content holding the separator text would be cut there.
    return concat({text(fuzz::kFileSeparator), text(name), text("\n"), bytes});
}

void list_seeds(const fs::path& out) {
    const std::string t = "frame_list";
    const Bytes slide = slide_bytes(2, 320, 200, 1.213446619, house_records());
    const Bytes small = slide_bytes(1, 640, 400, 1.6, {color(3), full_vector(0, 0, 639, 399)});
    const Bytes lib = build_library({{"DOOR", slide}, {"WINDOW", small}});
    RndWriter other;
    other.long_header("OTHER").cmap_begin();
    // All three products repeat every 64 entries, so the 200 entries hold 64 different colours.
    // Colour 150 equals entry 22: 26, 50, 30.
    for (int i = 0; i < 200; ++i) other.cmap(static_cast<int16_t>(i), (i * 7) % 64, (i * 11) % 64, (i * 13) % 64);
    other.cmap_end().poly(150, {{0, 0}, {300, 10}, {150, 190}});

    seed(out, t, "slide-and-replay", concat({text("a.sld\nscene.rnd\n"), file_part("A.SLD", slide), file_part("SCENE.RND", good_replay())}));
    seed(out, t, "library", concat({text("HOUSE(DOOR).SLD\nhouse(window).sld\nHOUSE(ROOF).SLD\n"), file_part("house.slb", lib)}));
    // ONE is listed twice but stored once, so the same file is read for two frames, with the other
    // map between them.
    seed(out, t, "two-maps-packed", concat({text("ONE\nTWO\nONE\n"), file_part("ONE", good_replay()), file_part("TWO", other.bytes)}));
    const Bytes good = good_replay();
    seed(out, t, "read-error-then-good",
         concat({text("CUT.RND\nGOOD.RND\n"), file_part("CUT.RND", Bytes(good.begin(), good.end() - 5)),
                 file_part("GOOD.RND", good_replay())}));
    seed(out, t, "missing-file", concat({text("A.SLD\nNOWHERE.RND\n"), file_part("A.SLD", slide)}));
    seed(out, t, "empty-line", concat({text("A.SLD\n\nA.SLD\n"), file_part("A.SLD", slide)}));
    // The line is 68 characters long. Files exist both for its first 63 characters and for the
    // remaining A.SLD, so a reader that splits long lines at 63 finds a frame for each piece.
    seed(out, t, "long-line", concat({text(std::string(63, 'X') + "A.SLD\n"), file_part("A.SLD", slide),
                                 file_part(std::string(63, 'X'), good_replay())}));
    seed(out, t, "crlf-no-last-end", concat({text("A.SLD\r\nA.SLD"), file_part("A.SLD", slide)}));
    // The first name merely contains .SLD and holds a replay file; the second has an extra dot but
    // ends in .SLD and holds a slide.
    seed(out, t, "not-a-slide", concat({text("FRAME.SLDX\nDIR.OLD_FRAME.SLD\n"), file_part("FRAME.SLDX", good_replay()),
                                   file_part("DIR.OLD_FRAME.SLD", slide)}));
    seed(out, t, "empty-list", {});
    // The second slide is cut to its first 40 bytes, which relies on the built slide being at
    // least that long.
    seed(out, t, "broken-slide", concat({text("A.SLD\nB.SLD\n"), file_part("A.SLD", slide), file_part("B.SLD", Bytes(slide.begin(), slide.begin() + 40))}));
}

}  // namespace

// The five groups write to separate directories and share no state, so their order is free. A file
// system error while making a directory is not caught and ends the program, leaving the seeds
// written so far.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: reelsmith_seedgen OUTDIR\n");
        return 2;
    }
    const fs::path out = argv[1];
    slide_seeds(out);
    library_seeds(out);
    writer_seeds(out);
    replay_seeds(out);
    list_seeds(out);
    return 0;
}
