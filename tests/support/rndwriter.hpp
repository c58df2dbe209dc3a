// Builds rendering replay files for tests and fuzz seeds.
//
// Layout written (every multi-byte field a 16-bit little-endian integer):
//   0   27 bytes  magic "Lumivelle Rendering Slide\r\n"
//   27  1 byte    layout: 'W' selects the long header, anything else the short one
//   short header: device parameters at 28, first record at 46
//   long header:  28..39 zero, NAME at 40 (70 bytes), device parameters at 110,
//                 first record at 128
//   device parameters, in file order: type (1 byte), level (1 byte), x dots,
//   y dots, colors, max intensity, shades, pixel height, pixel width, byte
//   order test (18 bytes)
//   records: a code byte and its payload
//     6 kRecordClear, 7 kRecordMapBegin, 8 kRecordMapEntry (index, red, green, blue), 9 kRecordMapEnd,
//     10 kRecordPolygon (flags, color, edge color, vertex count, then the vertices x, y)
// Coordinates are written as given: the file's y grows upwards (a reader maps
// file y to frame row 200 - y).
//
// Typical use:
//   support::RndWriter w;
//   w.short_header().color_map({{0, 0, 0}, {63, 0, 0}})
//    .poly(1, {{10, 10}, {50, 10}, {30, 40}});
//   w.save(path);
// The raw calls (byte, word, poly_raw, cut) make malformed files.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace support {

inline constexpr std::string_view kReplayMagic = "Lumivelle Rendering Slide\r\n";

// Record codes.
inline constexpr uint8_t kRecordClear = 6;
inline constexpr uint8_t kRecordMapBegin = 7;
inline constexpr uint8_t kRecordMapEntry = 8;
inline constexpr uint8_t kRecordMapEnd = 9;
inline constexpr uint8_t kRecordPolygon = 10;

// Offsets of the device parameters and of the first record in each layout.
inline constexpr size_t kShortHeaderParams = 28;
inline constexpr size_t kShortHeaderRecords = 46;
inline constexpr size_t kLongHeaderName = 40;
inline constexpr size_t kNameBytes = 70;
inline constexpr size_t kLongHeaderParams = 110;
inline constexpr size_t kLongHeaderRecords = 128;

// The device parameters; the defaults describe a 320 by 200 colour-mapped device.
struct RndParams {
    uint8_t type = 0;
    uint8_t level = 0;
    int16_t x_dots = 320;
    int16_t y_dots = 200;
    int16_t colors = 256;  // 0 marks a continuous color file
    uint16_t max_intensity = 63;
    uint16_t shades = 256;
    uint16_t pixel_height = 1;
    uint16_t pixel_width = 1;
    int16_t byte_order_test = 0;
};

struct RndVertex {
    int16_t x;
    int16_t y;
};

struct RndWriter {
    std::vector<uint8_t> bytes;

    // Magic, a layout byte other than 'W', and the parameters at 28.
    RndWriter& short_header(const RndParams& p = {}, uint8_t layout = 'S');
    // Magic, 'W', 12 zero bytes, NAME zero-padded to 70 bytes (cut to 69
    // characters so that a zero byte always ends it), the parameters at 110.
    RndWriter& long_header(std::string_view name, const RndParams& p = {});
    // As long_header, but NAME is exactly the 70 given bytes (no zero needed).
    RndWriter& long_header_raw_name(const std::array<uint8_t, kNameBytes>& name,
                                    const RndParams& p = {});
    RndWriter& params(const RndParams& p);

    RndWriter& clear();                                            // kRecordClear
    RndWriter& cmap_begin();                                       // kRecordMapBegin
    RndWriter& cmap(int16_t color, int16_t r, int16_t g, int16_t b);  // kRecordMapEntry
    RndWriter& cmap_end();                                         // kRecordMapEnd
    // kRecordMapBegin, entries 0, 1, 2 ... with the given intensities, kRecordMapEnd.
    RndWriter& color_map(const std::vector<std::array<uint8_t, 3>>& colors);
    // kRecordPolygon with flags 0, edge color 0 and the vertex count of VERTICES.
    RndWriter& poly(int16_t color, std::initializer_list<RndVertex> vertices);
    RndWriter& poly(int16_t color, const std::vector<RndVertex>& vertices);
    // kRecordPolygon with every field given; the vertex count need not match the vertices written.
    RndWriter& poly_raw(uint16_t flags, int16_t color, int16_t edge_color, int16_t vertex_count,
                        const std::vector<RndVertex>& vertices);

    RndWriter& byte(uint8_t b);
    RndWriter& word(uint16_t w);  // little-endian
    RndWriter& raw(const std::vector<uint8_t>& b);
    // Drops all bytes from offset N on (a file that ends early).
    RndWriter& cut(size_t n);

    size_t size() const { return bytes.size(); }
    // Writes the file; false when it cannot be written.
    bool save(const std::string& path) const;
};

}  // namespace support
