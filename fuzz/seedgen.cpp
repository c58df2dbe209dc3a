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

fs::path OUT;

void SEED(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(OUT / target);
    write_file(OUT / target / name, bytes);
}

Bytes TEXT(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes CONCAT(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ---- Slides ----------------------------------------------------------------

std::vector<SlideRecord> HOUSE_RECORDS() {
    return {colour(7),           full_vector(10, 10, 300, 10), full_vector(300, 10, 300, 150),
            offset_vector(5, 5, 40, 30), common_vector(-20, 12), colour(250),
            fill_start(3),       fill_vertex(20, 20), fill_vertex(80, 20), fill_vertex(50, 90), fill_end(),
            raw_word(0xFC05),    full_vector(0, 199, 319, 0)};
}

Bytes SLIDE(uint8_t level, int16_t xdots, int16_t ydots, double ratio, std::vector<SlideRecord> records,
            ByteOrder order = ByteOrder::kLsbFirst, bool end = true) {
    SlideLayout s;
    s.level = level;
    s.xdots = xdots;
    s.ydots = ydots;
    s.ratio = ratio;
    s.order = order;
    s.records = std::move(records);
    s.end_word = end;
    return build_slide(s);
}

void SLIDE_SEEDS() {
    const std::string t = "slide_file";
    SEED(t, "level2-house", SLIDE(2, 320, 200, 1.213446619, HOUSE_RECORDS()));
    SEED(t, "level2-msb-first", SLIDE(2, 320, 200, 1.213446619, HOUSE_RECORDS(), ByteOrder::kMsbFirst));
    SEED(t, "level1-unscaled", SLIDE(1, 320, 200, 1.213446619, HOUSE_RECORDS()));
    SEED(t, "level0-640x400", SLIDE(0, 640, 400, 1.6, HOUSE_RECORDS()));
    SEED(t, "level2-tall", SLIDE(2, 100, 1000, 0.4, {full_vector(0, 0, 99, 999), offset_vector(-3, 4, 100, -100)}));
    SEED(t, "no-end-word", SLIDE(2, 320, 200, 1.213446619, {full_vector(1, 1, 100, 100)}, ByteOrder::kLsbFirst, false));
    SEED(t, "header-only", SLIDE(2, 320, 200, 1.213446619, {}));
    SEED(t, "zero-xdots", SLIDE(2, 0, 200, 1.0, {full_vector(1, 1, 2, 2)}));
    SEED(t, "common-first", SLIDE(1, 320, 200, 1.213446619, {common_vector(5, 5), common_vector(10, -3)}));
    SEED(t, "far-outside", SLIDE(1, 320, 200, 1.213446619,
                                 {full_vector(-32000, -32000, 32000, 32000), full_vector(64, 32767, 319, -32768)}));
    std::vector<SlideRecord> eleven = {fill_start()};
    for (int i = 0; i < 11; ++i) eleven.push_back(fill_vertex(static_cast<int16_t>(10 * i), 5));
    eleven.push_back(fill_end());
    SEED(t, "fill-eleven", SLIDE(2, 320, 200, 1.213446619, eleven));
    SEED(t, "fill-two", SLIDE(2, 320, 200, 1.213446619, {fill_start(), fill_vertex(1, 1), fill_vertex(2, 2), fill_end()}));
    SEED(t, "huge-ratio", SLIDE(2, 320, 200, 2000.0, {full_vector(0, 0, 319, 199)}));
}

void LIBRARY_SEEDS() {
    const std::string t = "slide_library";
    const Bytes door = SLIDE(2, 320, 200, 1.213446619, HOUSE_RECORDS());
    const Bytes window = SLIDE(1, 640, 400, 1.6, {colour(3), full_vector(0, 0, 639, 399)});
    const Bytes lib = build_library({{"DOOR", door}, {"WINDOW", window}});
    // The first byte picks the directory entry; 255 names a slide the library lacks.
    SEED(t, "pick-door", CONCAT({{0}, lib}));
    SEED(t, "pick-window", CONCAT({{1}, lib}));
    SEED(t, "pick-missing", CONCAT({{255}, lib}));
    SEED(t, "lower-case-name", CONCAT({{0}, build_library({{"door", door}})}));
    LibraryLayout bad_id;
    bad_id.entries = {{"DOOR", door}};
    bad_id.byte28 = 'X';
    SEED(t, "byte28-not-zero", CONCAT({{0}, build_library(bad_id)}));
    SEED(t, "name-fills-entry", CONCAT({{0}, build_library({{std::string(32, 'N'), door}})}));
    SEED(t, "address-past-end", CONCAT({{0}, build_library({{"DOOR", door, 0x7FFFFFF0u}})}));
    LibraryLayout open_end;
    open_end.entries = {{"A", window}, {"B", door}};
    open_end.end_entry = false;
    SEED(t, "no-end-entry", CONCAT({{1}, build_library(open_end)}));
    Bytes cut = lib;
    cut.resize(32 + 36 + 10);
    SEED(t, "cut-in-directory", CONCAT({{1}, cut}));
}

// ---- Writer recipes ----------------------------------------------------------
// Two bytes of speed, then one step per frame: a step byte (mod 9) and its
// arguments, as the writer target reads them.

void WRITER_SEEDS() {
    const std::string t = "writer";
    SEED(t, "one-frame", {4, 0, 0});
    SEED(t, "equal-frames", {4, 0, 3, 1, 0, 0, 0, 0, 100, 0, 9, 0, 0});
    SEED(t, "palette-only", {10, 0, 3, 2, 0, 10, 0, 0, 50, 0, 1, 1, 1, 4, 5, 6, 1, 2, 200, 63, 0, 63, 9, 1, 2, 3});
    SEED(t, "whole-palette", {4, 0, 0, 2, 1, 2, 3, 4, 2, 5, 6, 7, 8});
    SEED(t, "runs", {4, 0, 3, 7, 0, 0, 0, 0, 0x40, 0x01, 5, 0x3f, 0x01, 0, 0, 0x80, 0, 6, 0x10, 0, 0, 0, 0xff, 0x07, 7,
                     3, 3, 0x40, 0x01, 0, 0, 0x7f, 0, 8});
    SEED(t, "input-bytes", {4, 0, 0, 4, 100, 0, 0, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 4, 0x3f, 0xf9, 0, 0, 3, 1, 1, 1, 1});
    SEED(t, "rows", {4, 0, 5, 0, 200, 1, 0, 1, 2, 3, 4, 5, 10, 50, 3, 10, 9, 9, 9, 9, 5, 150, 49, 2, 200, 7, 7, 7, 7});
    SEED(t, "noise-first", {4, 0, 6, 1, 2, 3, 4, 0, 6, 5, 6, 7, 8});
    SEED(t, "noise-then-back", {4, 0, 3, 1, 0, 0, 0, 0, 0, 1, 9, 6, 1, 2, 3, 4, 8, 0});
    SEED(t, "alternating-first", {70, 0, 7, 1, 2, 5, 100, 10, 3, 0, 0, 0, 0, 7});
    SEED(t, "negative-speed", {0xff, 0xff, 0, 0});
    SEED(t, "long-recipe", {1, 0, 3, 1, 5, 0, 0, 0, 20, 0, 1, 1, 1, 2, 3, 4, 5, 0, 10, 10, 2, 1, 9, 9, 9, 9, 4, 0, 0, 1, 0,
                           3, 1, 2, 3, 8, 1, 0});
}

// ---- Rendering replay files ---------------------------------------------------

const std::vector<std::array<uint8_t, 3>> RGB3 = {{0, 0, 0}, {63, 0, 0}, {0, 63, 0}, {0, 0, 63}};

Bytes RND_GOOD() {
    RndWriter w;
    w.short_header().color_map(RGB3);
    w.poly(1, {{10, 10}, {200, 20}, {100, 180}});
    w.poly(2, {{0, 0}, {319, 0}, {319, 200}, {0, 200}});
    w.poly(3, {{-50, 100}, {400, 120}, {160, -30}});
    return w.bytes;
}

void REPLAY_SEEDS() {
    const std::string t = "replay_file";
    // The first byte holds the options: 1 -d, 2 -c.
    SEED(t, "short-header", CONCAT({{0}, RND_GOOD()}));
    SEED(t, "short-header-dump", CONCAT({{fuzz::OPTION_DUMP}, RND_GOOD()}));
    {
        RndWriter w;
        w.long_header("A LONG NAME", {}).clear().color_map(RGB3).poly(2, {{5, 5}, {300, 5}, {300, 195}, {5, 195}});
        SEED(t, "long-header-dump", CONCAT({{fuzz::OPTION_DUMP}, w.bytes}));
    }
    {
        std::array<uint8_t, kNameBytes> name{};
        name.fill('Z');
        RndWriter w;
        w.long_header_raw_name(name, {}).color_map(RGB3).poly(1, {{0, 0}, {50, 50}, {0, 50}});
        SEED(t, "name-without-zero-dump", CONCAT({{fuzz::OPTION_DUMP}, w.bytes}));
    }
    {
        RndWriter w;
        w.short_header().cmap_begin();
        for (int i = 0; i < 150; ++i) w.cmap(static_cast<int16_t>(i), i % 64, (i * 3) % 64, 63 - i % 64);
        w.cmap_end();
        for (int i = 0; i < 20; ++i)
            w.poly(static_cast<int16_t>(i * 7), {{static_cast<int16_t>(i * 15), 0}, {static_cast<int16_t>(i * 15 + 30), 100},
                                                  {static_cast<int16_t>(i * 10), 199}});
        SEED(t, "map-of-150", CONCAT({{0}, w.bytes}));
        SEED(t, "map-of-150-count", CONCAT({{fuzz::OPTION_COUNT}, w.bytes}));
    }
    {
        RndWriter w;
        w.short_header().cmap_begin().poly(1, {{1, 1}, {2, 2}, {3, 1}}).cmap(0, 1, 2, 3).cmap_end();
        SEED(t, "poly-before-map-end", CONCAT({{0}, w.bytes}));
    }
    {
        RndWriter w;
        w.short_header().color_map(RGB3).poly(1, {{10, 10}, {100, 10}, {50, 90}}).poly_raw(0, 1, 0, 0, {});
        SEED(t, "nvert-zero", CONCAT({{0}, w.bytes}));
    }
    {
        RndWriter w;
        std::vector<RndVertex> many;
        for (int i = 0; i < 12; ++i) many.push_back({static_cast<int16_t>(20 * i), static_cast<int16_t>(i % 2 ? 150 : 20)});
        w.short_header().color_map(RGB3).poly_raw(0, 2, 0, 12, many);
        SEED(t, "nvert-twelve", CONCAT({{0}, w.bytes}));
        RndWriter n;
        n.short_header().color_map(RGB3).poly_raw(0, 2, 0, -3, {{1, 1}, {2, 2}, {3, 3}});
        SEED(t, "nvert-negative", CONCAT({{0}, n.bytes}));
    }
    {
        RndWriter w;
        w.short_header().color_map(RGB3).poly(1, {{10, 10}, {100, 10}, {50, 90}});
        w.cut(w.size() - 3);
        SEED(t, "cut-in-vertex", CONCAT({{0}, w.bytes}));
    }
    {
        RndParams cont;
        cont.colors = 0;
        RndWriter w;
        w.short_header(cont).color_map(RGB3);
        SEED(t, "continuous-colour", CONCAT({{0}, w.bytes}));
        RndWriter c;
        c.short_header().byte(12);
        SEED(t, "code-12", CONCAT({{0}, c.bytes}));
        RndWriter x;
        x.short_header().color_map(RGB3).poly(1, {{1, 1}, {9, 1}, {5, 9}}).clear();
        SEED(t, "clear-among-polygons", CONCAT({{0}, x.bytes}));
    }
    {
        RndWriter w;
        w.short_header().color_map(RGB3).poly(1, {{0, 0}, {319, 0}, {160, 200}}).poly(99, {{0, 0}, {10, 0}, {5, 5}});
        SEED(t, "edge-rows-and-unknown-colour", CONCAT({{0}, w.bytes}));
        RndWriter v;
        v.short_header().cmap_begin().cmap(-1, 1, 1, 1).cmap(500, 2, 2, 2).cmap(0, 300, -1, 64).cmap_end();
        v.poly(0, {{0, 0}, {10, 0}, {5, 5}});
        SEED(t, "odd-map-entries", CONCAT({{0}, v.bytes}));
        SEED(t, "map-without-end", CONCAT({{0}, RndWriter().short_header().cmap_begin().cmap(0, 1, 2, 3).bytes}));
    }
    SEED(t, "header-cut-short", CONCAT({{0}, TEXT(kReplayMagic), TEXT("S12345")}));
    SEED(t, "bad-magic", CONCAT({{0}, TEXT("Lumivelle Rendering Slidx\r\nS"), Bytes(40, 0)}));
}

// ---- Frame lists ------------------------------------------------------------

Bytes FILE_PART(const std::string& name, const Bytes& bytes) {
    return CONCAT({TEXT(fuzz::FILE_SEPARATOR), TEXT(name), TEXT("\n"), bytes});
}

void LIST_SEEDS() {
    const std::string t = "frame_list";
    const Bytes slide = SLIDE(2, 320, 200, 1.213446619, HOUSE_RECORDS());
    const Bytes small = SLIDE(1, 640, 400, 1.6, {colour(3), full_vector(0, 0, 639, 399)});
    const Bytes lib = build_library({{"DOOR", slide}, {"WINDOW", small}});
    RndWriter other;
    other.long_header("OTHER").cmap_begin();
    for (int i = 0; i < 200; ++i) other.cmap(static_cast<int16_t>(i), (i * 7) % 64, (i * 11) % 64, (i * 13) % 64);
    other.cmap_end().poly(150, {{0, 0}, {300, 10}, {150, 190}});

    SEED(t, "slide-and-replay", CONCAT({TEXT("a.sld\nscene.rnd\n"), FILE_PART("A.SLD", slide), FILE_PART("SCENE.RND", RND_GOOD())}));
    SEED(t, "library", CONCAT({TEXT("HOUSE(DOOR).SLD\nhouse(window).sld\nHOUSE(ROOF).SLD\n"), FILE_PART("house.slb", lib)}));
    SEED(t, "two-maps-packed", CONCAT({TEXT("ONE\nTWO\nONE\n"), FILE_PART("ONE", RND_GOOD()), FILE_PART("TWO", other.bytes)}));
    const Bytes good = RND_GOOD();
    SEED(t, "read-error-then-good",
         CONCAT({TEXT("CUT.RND\nGOOD.RND\n"), FILE_PART("CUT.RND", Bytes(good.begin(), good.end() - 5)),
                 FILE_PART("GOOD.RND", RND_GOOD())}));
    SEED(t, "missing-file", CONCAT({TEXT("A.SLD\nNOWHERE.RND\n"), FILE_PART("A.SLD", slide)}));
    SEED(t, "empty-line", CONCAT({TEXT("A.SLD\n\nA.SLD\n"), FILE_PART("A.SLD", slide)}));
    SEED(t, "long-line", CONCAT({TEXT(std::string(63, 'X') + "A.SLD\n"), FILE_PART("A.SLD", slide),
                                 FILE_PART(std::string(63, 'X'), RND_GOOD())}));
    SEED(t, "crlf-no-last-end", CONCAT({TEXT("A.SLD\r\nA.SLD"), FILE_PART("A.SLD", slide)}));
    SEED(t, "not-a-slide", CONCAT({TEXT("FRAME.SLDX\nDIR.OLD_FRAME.SLD\n"), FILE_PART("FRAME.SLDX", RND_GOOD()),
                                   FILE_PART("DIR.OLD_FRAME.SLD", slide)}));
    SEED(t, "empty-list", {});
    SEED(t, "broken-slide", CONCAT({TEXT("A.SLD\nB.SLD\n"), FILE_PART("A.SLD", slide), FILE_PART("B.SLD", Bytes(slide.begin(), slide.begin() + 40))}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: reelsmith_seedgen OUTDIR\n");
        return 2;
    }
    OUT = argv[1];
    SLIDE_SEEDS();
    LIBRARY_SEEDS();
    WRITER_SEEDS();
    REPLAY_SEEDS();
    LIST_SEEDS();
    return 0;
}
