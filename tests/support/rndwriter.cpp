#include "support/rndwriter.hpp"

#include <algorithm>
#include <fstream>

namespace support {

RndWriter& RndWriter::byte(uint8_t b) {
    bytes.push_back(b);
    return *this;
}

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
    if (n < bytes.size()) bytes.resize(n);
    return *this;
}

RndWriter& RndWriter::params(const RndParams& p) {
    byte(p.TYPE).byte(p.LEVEL);
    word(static_cast<uint16_t>(p.XDOTS)).word(static_cast<uint16_t>(p.YDOTS));
    word(static_cast<uint16_t>(p.NCOLOUR)).word(p.MAXINTENS).word(p.NSHADES);
    // Height before width, as the file has them.
    word(p.PIXHGT).word(p.PIXWID);
    return word(static_cast<uint16_t>(p.BTEST));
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
    bytes.resize(kLongHeaderName, 0);
    bytes.insert(bytes.end(), name.begin(), name.end());
    return params(p);
}

RndWriter& RndWriter::long_header(std::string_view name, const RndParams& p) {
    std::array<uint8_t, kNameBytes> field{};
    const size_t n = std::min(name.size(), kNameBytes - 1);
    std::copy_n(name.begin(), n, field.begin());
    return long_header_raw_name(field, p);
}

RndWriter& RndWriter::clear() { return byte(kRecordClear); }
RndWriter& RndWriter::cmap_begin() { return byte(kRecordMapBegin); }
RndWriter& RndWriter::cmap_end() { return byte(kRecordMapEnd); }

RndWriter& RndWriter::cmap(int16_t colour, int16_t r, int16_t g, int16_t b) {
    byte(kRecordMapEntry);
    word(static_cast<uint16_t>(colour)).word(static_cast<uint16_t>(r));
    return word(static_cast<uint16_t>(g)).word(static_cast<uint16_t>(b));
}

RndWriter& RndWriter::colour_map(const std::vector<std::array<uint8_t, 3>>& colours) {
    cmap_begin();
    for (size_t i = 0; i < colours.size(); ++i) {
        cmap(static_cast<int16_t>(i), colours[i][0], colours[i][1], colours[i][2]);
    }
    return cmap_end();
}

RndWriter& RndWriter::poly_raw(uint16_t flags, int16_t colour, int16_t ecolour, int16_t nvert,
                               const std::vector<RndVertex>& vertices) {
    byte(kRecordPolygon);
    word(flags).word(static_cast<uint16_t>(colour)).word(static_cast<uint16_t>(ecolour));
    word(static_cast<uint16_t>(nvert));
    for (const RndVertex& v : vertices) word(static_cast<uint16_t>(v.X)).word(static_cast<uint16_t>(v.Y));
    return *this;
}

RndWriter& RndWriter::poly(int16_t colour, const std::vector<RndVertex>& vertices) {
    return poly_raw(0, colour, 0, static_cast<int16_t>(vertices.size()), vertices);
}

RndWriter& RndWriter::poly(int16_t colour, std::initializer_list<RndVertex> vertices) {
    return poly(colour, std::vector<RndVertex>(vertices));
}

bool RndWriter::save(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace support
