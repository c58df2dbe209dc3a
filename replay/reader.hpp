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
// A file is read twice. Gathering, the reader reads the header and the
// color map (whose colors the caller then gathers). Rendering, it reads them
// again and then serves the rasterizer as its polygon source: the polygons
// one by one, each color looked up through the caller's ColorLookup, which
// gets the file's map at the first polygon.
//
// Each opening reads the whole file into memory with one read (of its size
// and one byte more, which shows its end), after the open and one fstat; the
// header, the map and the polygons are parsed from there. Every record read
// is reported to the caller's RecordListener, in order, so that the caller
// decides what is shown. One reader serves one thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/frame.hpp"
#include "platform/path_lookup.hpp"
#include "raster/polygon.hpp"

namespace replay {

// The first bytes of every replay file (pinned by
// ReplayReading.FilesThatCannotBeReadOrAreNoReplayFilesStop).
inline constexpr char kMagic[] = "Lumivelle Rendering Slide\r\n";
// What is read of a file before anything else: the magic, the layout byte
// and twelve bytes more; a shorter file has no header (pinned by
// ReplayReader.TruncationAtEveryLength).
inline constexpr size_t kPrefixBytes = 40;

// Record codes, as the files are written.
inline constexpr uint8_t kRecordClear = 6;
inline constexpr uint8_t kRecordMapBegin = 7;
inline constexpr uint8_t kRecordMapEntry = 8;
inline constexpr uint8_t kRecordMapEnd = 9;
inline constexpr uint8_t kRecordPolygon = 10;

// The device parameters of a file, as read. Only `colors` steers the reading.
struct Header {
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

enum class Pass { kGather, kRender };

// Why a file cannot be read or drawn. The subject is the entry, for the
// failures of opening; the number is the code of the record, for kNotAPolygon.
enum class Failure {
    kCannotOpen,         // no such file, or no regular file, or no permission
    kOutOfDescriptors,   // no descriptor was left to open it: the file may be good
    kHeaderCut,          // shorter than kPrefixBytes
    kNotAReplayFile,     // no magic
    kContinuousColorFile,    // its header says 0 colors
    kContinuousColorRecord,  // a record of a continuous color file among the map's
    kNotAPolygon,        // a record other than a polygon among the polygons
};
using Error = core::Error<Failure>;

// How the polygons' colors become palette indices; the caller supplies it.
class ColorLookup {
public:
    // The file's color map, three bytes an entry, for the lookups from now on.
    virtual void use(std::span<const uint8_t> file_map) = 0;
    // The palette index of the file's color COLOR (any value, inside the map
    // or not).
    virtual int index(int color) = 0;

protected:
    ~ColorLookup() = default;
};

// Receives the records as they are read, in file order.
class RecordListener {
public:
    // The name of a long header, up to its zero byte (at most 70 bytes).
    virtual void name(std::string_view name) = 0;
    virtual void device_parameters(const Header& header) = 0;
    virtual void clear_screen() = 0;
    virtual void map_begin() = 0;
    virtual void map_entry(int16_t index, int16_t red, int16_t green, int16_t blue) = 0;
    virtual void map_end() = 0;
    // A polygon record whole, its vertices as the file has them.
    virtual void polygon(uint16_t flags, int16_t color, int16_t edge_color,
                         std::span<const core::Point> vertices) = 0;
    // A code that is no record; its payload, if any, is read as codes.
    virtual void unknown_code(uint8_t code) = 0;

protected:
    ~RecordListener() = default;
};

class Reader final : public raster::PolygonSource {
public:
    // The color map's capacity grows in steps of 100 entries; its size in
    // bytes stays within a 16-bit count, so it stops at 21,800 entries. Both
    // show in which entries of a large map are kept (pinned by
    // ReplayReader.ColorMapGrowsByHundredsKeepingItsEntries and
    // ReplayReader.ColorMapStopsGrowingAtItsLargestSize).
    static constexpr int kMapStep = 100;
    static constexpr int kLargestMap = 21800;

    // Polygons' colors go through COLORS; every record read is reported to
    // RECORDS.
    Reader(ColorLookup& colors, RecordListener& records);

    // Opens the file of ENTRY at LOCATION, found when the frame list was
    // read, reads it whole and tests its magic. The error when the file
    // cannot be opened, is too short or is no rendering replay file. The read
    // error flag and the color map of the file before are cleared.
    std::optional<Error> open(const std::string& entry, const path_lookup::Location& location);
    // Reads the header and the color map of the open file. Rendering, the
    // reading is then left at its first polygon. The error of a continuous
    // color file. A read that falls short sets the read error and ends the
    // reading.
    std::optional<Error> read_header_and_map(Pass pass);
    // Done with the file; its memory is kept for the next one.
    void close() { data_.clear(); }

    // Whether the end of the color map was read: only then are its colors
    // gathered.
    bool map_complete() const { return map_complete_; }
    // The color map's entries in use, three bytes each.
    std::span<const uint8_t> color_map() const {
        return std::span<const uint8_t>(map_.data(), static_cast<size_t>(map_count_) * 3);
    }
    int color_map_capacity() const { return map_capacity_; }
    const Header& header() const { return header_; }
    // Where the polygons begin, as an offset into the file: after the end of
    // the color map, or the end of a file whose map never ended (it has no
    // polygons).
    long first_polygon() const { return first_polygon_; }
    // Whether a read inside the file fell short (the frame is still made).
    bool read_error() const { return read_error_; }

    // Back to the first polygon.
    void rewind();
    // The rasterizer's side: the next polygon, its color looked up; null at
    // the end of the file, at a polygon record cut short (a read error) and
    // at a record that is no polygon (then failure() says so).
    const raster::Polygon* next_polygon() override;
    // The error that ended the polygons early, if one did.
    const std::optional<Error>& failure() const { return failure_; }

private:
    // Opens the file at LOCATION, for open().
    static path_lookup::ReadOnlyFile open_file(const path_lookup::Location& location);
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

    ColorLookup& colors_;
    RecordListener& records_;

    std::vector<uint8_t> data_;  // the whole file; its capacity is kept from file to file
    size_t at_ = 0;              // the reading position in data_
    Header header_;
    bool read_error_ = false;
    long first_polygon_ = 0;

    std::vector<uint8_t> map_;  // map_capacity_ entries once a map was begun
    int map_count_ = 0;
    int map_capacity_ = kMapStep;
    bool map_begun_ = false;
    bool map_complete_ = false;
    // The map read is handed to the lookup at its first polygon, once it is
    // complete.
    bool map_in_use_ = false;

    std::array<core::Point, raster::kMaxVertices> vertices_ = {};  // of the polygon read, as in the file
    raster::Polygon polygon_{};
    std::optional<Error> failure_;
};

}  // namespace replay
