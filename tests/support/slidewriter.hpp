// Builds vector slide files and slide libraries in memory, for tests, the
// bundled example and fuzz seed corpora.
//
//   using namespace support;
//   SlideLayout s;                          // level 2, 320x200, ratio 1.213446619
//   s.records = {color(7), full_vector(0, 0, 319, 199), offset_vector(1, 1, 5, 5)};
//   std::vector<uint8_t> sld = build_slide(s);
//   std::vector<uint8_t> slb = build_library({{"DOOR", sld}, {"WINDOW", sld}});
//   write_file(dir / "house.slb", slb);
//
// Layouts written:
// - level 0 and 1: a 34-byte header with the aspect ratio as an IEEE double,
//   every word least significant byte first;
// - level 2 and higher: a 31-byte header with the aspect ratio times
//   10,000,000 as a 32-bit number (always least significant byte first) and
//   the test word 0x1234, every word in the chosen byte order;
// - the records in order, each word in the slide's byte order and each signed
//   byte as it is, then the end word 0xFC00 unless left out;
// - a library: its 32-byte header, one 36-byte directory entry per slide
//   (name zero-padded to 32 bytes, file offset), an empty entry that ends the
//   directory, then the slides one after another.
// Nothing is checked: any value can be written, so that malformed files are as
// easy to make as good ones.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace support {

// Byte order of a level 2 slide's words.
enum class ByteOrder { kLsbFirst, kMsbFirst };

// One record of a slide: a sequence of 16-bit words (which follow the
// slide's byte order) and single bytes (which never do).
struct SlideRecord {
    struct Piece {
        bool is_word;
        uint16_t value;
    };
    std::vector<Piece> pieces;
};

// Full vector from (fx, fy) to (tx, ty). Its first word is fx itself, so fx
// must have a high byte of 0x00 to 0xFA (-1281 to 64255 as a word) to be read
// as a full vector.
SlideRecord full_vector(int16_t fx, int16_t fy, int16_t tx, int16_t ty);
// Offset vector: from (last from point + (dx1, dy1)) to (last from point + (dx2, dy2)).
SlideRecord offset_vector(int8_t dx1, int8_t dy1, int8_t dx2, int8_t dy2);
// Common-endpoint vector: from (last from point + (dx, dy)) to the from point
// of the last vector drawn.
SlideRecord common_vector(int8_t dx, int8_t dy);
// Color record: the drawing color becomes c.
SlideRecord color(uint8_t c);
// Solid fill start (fill value fill, written as Y = -fill; fill 1 to 32767),
// a vertex (y must be 0 or more), and the end of the polygon (Y = -1).
SlideRecord fill_start(int16_t fill = 1);
SlideRecord fill_vertex(int16_t x, int16_t y);
SlideRecord fill_end();
// Any single word (in the slide's byte order), or any single byte.
SlideRecord raw_word(uint16_t w);
SlideRecord raw_byte(uint8_t b);

struct SlideLayout {
    uint8_t level = 2;
    int16_t x_dots = 320;
    int16_t y_dots = 200;
    // Level 0 and 1: stored as this double. Level 2: stored as
    // ratio * 10,000,000 rounded to the nearest integer, unless ratio_e7 is set.
    double ratio = 1.213446619;
    std::optional<int32_t> ratio_e7;
    int16_t hwfill = 0;
    ByteOrder order = ByteOrder::kLsbFirst;  // level 2 only; level 0 and 1 are always LSB first
    uint16_t test_word = 0x1234;             // level 2, written in `order`
    std::vector<SlideRecord> records;
    bool end_word = true;  // append 0xFC00
};

std::vector<uint8_t> build_slide(const SlideLayout& layout);

// A slide of a library. A name of 32 characters fills its directory name
// without a zero byte; longer names are cut at 32. `addr` overrides the offset
// written in the directory (the slide's bytes are still laid out in order).
struct LibraryEntry {
    LibraryEntry(std::string name_text, std::vector<uint8_t> slide_bytes, std::optional<uint32_t> offset_override = std::nullopt)
        : name(std::move(name_text)), slide(std::move(slide_bytes)), addr(offset_override) {}
    std::string name;
    std::vector<uint8_t> slide;
    std::optional<uint32_t> addr;
};

struct LibraryLayout {
    std::vector<LibraryEntry> entries;
    bool end_entry = true;  // an empty directory entry after the last one
    std::optional<uint8_t> byte28;  // overrides the zero byte after the identification
};

std::vector<uint8_t> build_library(const LibraryLayout& layout);
std::vector<uint8_t> build_library(const std::vector<LibraryEntry>& entries);

// Writes bytes to a file, replacing it; throws std::runtime_error on failure.
void write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// A fresh directory under the system's temporary directory, removed with all
// it holds when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace support
