// The rendering replay file reader.
//
// A rendering replay file records a shaded picture as drawing records; every
// number in it is a 16-bit little-endian integer:
//
//   0    27  "Lumivelle Rendering Slide\r\n"
//   27    1  layout: 'W' for the long header, anything else for the short one
//   short header: the device parameters at 28, the first record at 46
//   long header:  a 70-byte name at 40 (ended by a zero byte), the device
//                 parameters at 110, the first record at 128
//   device parameters: type (byte), level (byte), x dots, y dots, colors (0
//                 for a continuous color file), max intensity, shades, pixel
//                 height, pixel width, byte order test
//   records: a code byte, then its payload
//     6 clear screen; 7 begin color map; 8 color map entry (index, red,
//     green, blue); 9 end of color map; 10 polygon (flags, color, edge
//     color, vertex count, then the vertices x, y)
//
// The color map comes first, then only polygons follow. A polygon's rows
// grow upwards: file y becomes frame row 200 - y.
//
// The reader reads a file twice. Gathering, it reads the header and the
// color map (whose colors the caller then gathers into the combined color
// table). Rendering, it reads them again and then serves the rasterizer as
// its polygon source: the polygons one by one, their colors looked up in the
// combined color table, and line memory whose finished lines go into the
// frame's screen. The table indices of a map's colors are kept by the map's
// content, so that the files that share a map look up each of its colors
// once.
//
// Each opening reads the whole file into memory with one read (of its size
// and one byte more, which shows its end), after the open and one fstat; the
// header, the map and the polygons (again at every band) are parsed from
// there.
// Everything the reading prints (the dump's lines, the notes on unknown
// records) goes into the reader's transcript, in order, for its owner to
// play. One reader serves one thread; readers on several threads may share
// one color table, which they only read.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/color_table.hpp"
#include "driver/transcript.hpp"
#include "platform/path_lookup.hpp"
#include "core/frame.hpp"
#include "platform/process.hpp"
#include "raster/rasterizer.hpp"

namespace reelsmith {

inline constexpr char kReplayMagic[] = "Lumivelle Rendering Slide\r\n";
// What is read of a file before anything else: the magic, the layout byte
// and twelve bytes more.
inline constexpr size_t kReplayPrefixBytes = 40;

// Record codes.
inline constexpr uint8_t kRecordClear = 6;
inline constexpr uint8_t kRecordMapBegin = 7;
inline constexpr uint8_t kRecordMapEntry = 8;
inline constexpr uint8_t kRecordMapEnd = 9;
inline constexpr uint8_t kRecordPolygon = 10;

// The device parameters of a file, as read. Only `colors` steers the reading.
struct ReplayHeader {
    uint8_t type = 0;
    uint8_t level = 0;
    int16_t x_dots = 0;
    int16_t y_dots = 0;
    int16_t colors = 0;
    uint16_t max_intensity = 0;
    uint16_t shades = 0;
    uint16_t pixel_height = 0;
    uint16_t pixel_width = 0;
    int16_t byte_order_test = 0;
};

enum class ReplayPass { kGather, kRender };

class ReplayReader final : public raster::PolygonSource {
public:
    // The color map's capacity grows in steps of 100 entries; its size in
    // bytes stays within a 16-bit count, so it stops at 21,800 entries.
    static constexpr int kMapStep = 100;
    static constexpr int kLargestMap = 21800;

    // Polygons are looked up in COLORS, which must not change while a file's
    // polygons are read; with DUMP every record read is shown (into the
    // transcript, for standard output). The directories the files' names
    // are looked up in are judged by CLOCK (see path_lookup::NameCache), the
    // system's clock unless a test gives another.
    ReplayReader(const ColorTable& colors, bool dump, path_lookup::NameCache::Clock clock = nullptr);

    // Opens the file ENTRY names (from the current directory, then from
    // ALSO_IN), reads it whole and tests its magic. The stop when the file
    // cannot be opened, is too short or is no rendering replay file. The read
    // error flag, the rows drawn and the color map of the file before are
    // cleared.
    std::optional<process::Stop> open(const std::string& entry, const std::string& also_in);
    // After an open() that failed because the file could not be opened for
    // lack of descriptors (the file itself, or a directory its name was
    // looked up in): ENTRY as given to that open(). The file may well be
    // good, and opening it again once descriptors are free may succeed.
    // Nothing after any other open().
    const std::optional<std::string>& descriptors_ran_out() const { return descriptors_ran_out_; }
    // Reads the header and the color map of the open file. Rendering, the
    // reading is then left at its first polygon. The stop of a continuous
    // color file. A read that falls short sets the read error and ends the
    // reading.
    std::optional<process::Stop> read_header_and_map(ReplayPass pass);
    // Done with the file; its memory is kept for the next one.
    void close() { data_.clear(); }

    // What the reading printed since the transcript was last played or
    // cleared: the dump's lines on standard output and "Some unknown code
    // found." on standard error, in order.
    Transcript& transcript() { return transcript_; }

    // Whether the end of the color map was read: only then are its colors
    // gathered.
    bool map_complete() const { return map_complete_; }
    // The color map's entries in use, three bytes each.
    std::span<const uint8_t> color_map() const {
        return std::span<const uint8_t>(map_.data(), static_cast<size_t>(map_count_) * 3);
    }
    int color_map_capacity() const { return map_capacity_; }
    const ReplayHeader& header() const { return header_; }
    // Where the polygons begin, as an offset into the file: after the end of
    // the color map, or the end of a file whose map never ended (it has no
    // polygons).
    long first_polygon() const { return first_polygon_; }
    // Whether a read inside the file fell short (the frame is still made).
    bool read_error() const { return read_error_; }
    // The abnormal end, once the source has failed.
    const process::Stop& failure() const { return failure_; }

    // Back to the first polygon.
    void rewind();
    // The rasterizer's side.
    const raster::Polygon* next_polygon() override;
    // Whether the polygons stopped at a record that is no polygon.
    bool failed() const { return failed_; }

private:
    void read_whole(const path_lookup::ReadOnlyFile& file);
    // Whether N more bytes are left to read.
    bool have(size_t n) const { return data_.size() - at_ >= n; }
    bool read_byte(uint8_t& value);
    bool read_word(uint16_t& value);
    bool read_int(int16_t& value);
    // The 16-bit word at the reading position, which must have two bytes left.
    uint16_t take_word();
    bool read_device_parameters();
    void begin_map();
    void add_map_entry(int16_t index, int16_t red, int16_t green, int16_t blue);

    bool dump_;
    Transcript transcript_;

    std::vector<uint8_t> data_;  // the whole file; its capacity is kept from file to file
    path_lookup::NameCache names_;   // the directories the files' names were looked up in
    std::optional<std::string> descriptors_ran_out_;
    size_t at_ = 0;              // the reading position in data_
    ReplayHeader header_;
    bool read_error_ = false;
    long first_polygon_ = 0;

    std::vector<uint8_t> map_;  // map_capacity_ entries once a map was begun
    int map_count_ = 0;
    int map_capacity_ = kMapStep;
    bool map_begun_ = false;
    bool map_complete_ = false;
    // The table indices of the maps met; the map read is put in use at its
    // first polygon, once it is complete.
    MapLookups lookups_;
    bool map_in_use_ = false;

    raster::Polygon polygon_{};
    bool failed_ = false;
    process::Stop failure_;
};

}  // namespace reelsmith
