/*
 * Builds a replay file in memory, byte by byte, and saves it on request. Most calls append to the
 * shared bytes vector and return the writer, so a file is written as a chain in file order. The
 * header calls replace the contents instead, so they must come first. Values are not checked,
 * which lets a test write records that contradict themselves or end too early.
 */
#include "support/rndwriter.hpp"

#include <algorithm>
#include <fstream>

namespace support {

RndWriter& RndWriter::byte(uint8_t b) {
    bytes.push_back(b);
    return *this;
}

// Low byte first: 0x1234 is stored as 34 12.
RndWriter& RndWriter::word(uint16_t w) {
    bytes.push_back(static_cast<uint8_t>(w & 0xFF));
    bytes.push_back(static_cast<uint8_t>(w >> 8));
    return *this;
}

RndWriter& RndWriter::raw(const std::vector<uint8_t>& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
}

RndWriter& RndWriter::cut(size_t n) {
    // Only shortens; without the test, resize would pad the file with zeros when n is larger.
    if (n < bytes.size()) bytes.resize(n);
    return *this;
}

// Appends 18 bytes: two single bytes and eight words. Signed values are cast to uint16_t, which
// keeps their bit pattern.
RndWriter& RndWriter::params(const RndParams& p) {
    byte(p.type).byte(p.level);
    word(static_cast<uint16_t>(p.x_dots)).word(static_cast<uint16_t>(p.y_dots));
    word(static_cast<uint16_t>(p.colors)).word(p.max_intensity).word(p.shades);
    // Height before width, as the file has them.
    word(p.pixel_height).word(p.pixel_width);
    return word(static_cast<uint16_t>(p.byte_order_test));
}

RndWriter& RndWriter::short_header(const RndParams& p, uint8_t layout) {
    bytes.assign(kReplayMagic.begin(), kReplayMagic.end());
    byte(layout);
    return params(p);
}

RndWriter& RndWriter::long_header_raw_name(const std::array<uint8_t, kNameBytes>& name,
                                           const RndParams& p) {
    bytes.assign(kReplayMagic.begin(), kReplayMagic.end());
    byte('W');
    // Zeros fill the gap after the layout byte, so the name starts at offset kLongHeaderName.
    bytes.resize(kLongHeaderName, 0);
    // The field is copied whole, so a name without a closing zero can be written too.
    bytes.insert(bytes.end(), name.begin(), name.end());
    return params(p);
}

RndWriter& RndWriter::long_header(std::string_view name, const RndParams& p) {
    std::array<uint8_t, kNameBytes> field{};
    // At most kNameBytes - 1 characters are taken from the name, so the zero-filled field always
    // ends in a zero byte.
    const size_t n = std::min(name.size(), kNameBytes - 1);
    std::copy_n(name.begin(), n, field.begin());
    return long_header_raw_name(field, p);
}

// Appends a record; it does not empty the bytes collected so far.
RndWriter& RndWriter::clear() { return byte(kRecordClear); }
RndWriter& RndWriter::cmap_begin() { return byte(kRecordMapBegin); }
RndWriter& RndWriter::cmap_end() { return byte(kRecordMapEnd); }

RndWriter& RndWriter::cmap(int16_t color, int16_t r, int16_t g, int16_t b) {
    byte(kRecordMapEntry);
    word(static_cast<uint16_t>(color)).word(static_cast<uint16_t>(r));
    return word(static_cast<uint16_t>(g)).word(static_cast<uint16_t>(b));
}

// Entries are numbered from 0 in list order. An empty list still writes the begin and end records.
RndWriter& RndWriter::color_map(const std::vector<std::array<uint8_t, 3>>& colors) {
    cmap_begin();
    for (size_t i = 0; i < colors.size(); ++i) {
        cmap(static_cast<int16_t>(i), colors[i][0], colors[i][1], colors[i][2]);
    }
    return cmap_end();
}

// The count is written as given, apart from the list, so the two may disagree. A triangle takes 21
// bytes: 1 for the tag, 8 for four words and 12 for three vertices.
RndWriter& RndWriter::poly_raw(uint16_t flags, int16_t color, int16_t edge_color, int16_t vertex_count,
                               const std::vector<RndVertex>& vertices) {
    byte(kRecordPolygon);
    word(flags).word(static_cast<uint16_t>(color)).word(static_cast<uint16_t>(edge_color));
    word(static_cast<uint16_t>(vertex_count));
    for (const RndVertex& v : vertices) word(static_cast<uint16_t>(v.x)).word(static_cast<uint16_t>(v.y));
    return *this;
}

RndWriter& RndWriter::poly(int16_t color, const std::vector<RndVertex>& vertices) {
    return poly_raw(0, color, 0, static_cast<int16_t>(vertices.size()), vertices);
}

RndWriter& RndWriter::poly(int16_t color, std::initializer_list<RndVertex> vertices) {
    // The explicit vector selects the other overload; passing the list on unchanged would call
    // this one again without end.
    return poly(color, std::vector<RndVertex>(vertices));
}

bool RndWriter::save(const std::string& path) const {
    // Binary mode keeps bytes such as 0x0A as they are, and an existing file is emptied first.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace support
