/*
 * Turns descriptions of slides and libraries into file bytes in memory. The record functions only
 * collect pieces marked as word or byte; the byte order is applied later, when build_slide walks
 * them after writing the header. A finished slide is plain bytes, which build_library copies
 * behind a directory whose offsets it works out beforehand. The helpers at the end put bytes on
 * disk and provide a temporary directory.
 */
#include "support/slidewriter.hpp"

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace support {

namespace {

constexpr char kSlideIdentification[] = "Tessarn Slide\r\n\x1A";  // 16 characters and a zero byte: 17 bytes
constexpr char kLibraryIdentification[] = "Tessarn Slide Library 1.0\r\n\x1A";

void put_le16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_word(std::vector<uint8_t>& out, uint16_t v, ByteOrder order) {
    if (order == ByteOrder::kLsbFirst) {
        put_le16(out, v);
    } else {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v & 0xFF));
    }
}

void put_le32(std::vector<uint8_t>& out, uint32_t v) {
    // The cast keeps the low 8 bits of each shift, so 0x12345678 goes out as 78 56 34 12.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A value as the 16-bit word or the byte the file holds.
uint16_t as_word(int v) { return static_cast<uint16_t>(v); }
// Going through uint8_t drops the sign extension: -1 becomes 0x00FF, not 0xFFFF, which would
// overwrite the record code when OR-ed into a first word.
uint16_t as_byte(int8_t v) { return static_cast<uint8_t>(v); }

SlideRecord words(std::initializer_list<uint16_t> ws) {
    SlideRecord r;
    for (uint16_t w : ws) r.pieces.push_back({true, w});
    return r;
}

}  // namespace

SlideRecord full_vector(int16_t fx, int16_t fy, int16_t tx, int16_t ty) { return words({as_word(fx), as_word(fy), as_word(tx), as_word(ty)}); }

// dx1 shares the first word with the code 0xFB, so its place follows the byte order:
// offset_vector(1, 1, 5, 5) is 01 FB 01 05 05 with the least significant byte first and FB 01 01
// 05 05 the other way.
SlideRecord offset_vector(int8_t dx1, int8_t dy1, int8_t dx2, int8_t dy2) {
    SlideRecord r = words({static_cast<uint16_t>(0xFB00 | as_byte(dx1))});
    for (int8_t b : {dy1, dx2, dy2}) r.pieces.push_back({false, as_byte(b)});
    return r;
}

SlideRecord common_vector(int8_t dx, int8_t dy) {
    SlideRecord r = words({static_cast<uint16_t>(0xFE00 | as_byte(dx))});
    r.pieces.push_back({false, as_byte(dy)});
    return r;
}

SlideRecord color(uint8_t c) { return words({static_cast<uint16_t>(0xFF00 | c)}); }
SlideRecord fill_start(int16_t fill) { return words({0xFD00, 0, as_word(-fill)}); }
SlideRecord fill_vertex(int16_t x, int16_t y) { return words({0xFD00, as_word(x), as_word(y)}); }
// fill_start(1) gives the same three words, since -1 becomes 0xFFFF in both, so only the place
// among the records tells a start from an end.
SlideRecord fill_end() { return words({0xFD00, 0, as_word(-1)}); }
SlideRecord raw_word(uint16_t w) { return words({w}); }

SlideRecord raw_byte(uint8_t b) {
    SlideRecord r;
    r.pieces.push_back({false, b});
    return r;
}

std::vector<uint8_t> build_slide(const SlideLayout& layout) {
    std::vector<uint8_t> out(kSlideIdentification, kSlideIdentification + sizeof kSlideIdentification);
    out.push_back('V');
    out.push_back(layout.level);
    const ByteOrder order = layout.level > 1 ? layout.order : ByteOrder::kLsbFirst;
    put_word(out, as_word(layout.x_dots), order);
    put_word(out, as_word(layout.y_dots), order);
    if (layout.level > 1) {
        // ratio_e7 is tested for presence, so an explicit 0 is written as 0. The default ratio
        // gives 12134466.
        const int32_t e7 = layout.ratio_e7 ? *layout.ratio_e7 : static_cast<int32_t>(std::lround(layout.ratio * 10000000.0));
        put_le32(out, static_cast<uint32_t>(e7));
        put_word(out, as_word(layout.hwfill), order);
        put_word(out, layout.test_word, order);
    } else {
        const auto bits = std::bit_cast<uint64_t>(layout.ratio);
        put_le32(out, static_cast<uint32_t>(bits));
        put_le32(out, static_cast<uint32_t>(bits >> 32));
        put_le16(out, as_word(layout.hwfill));
        out.push_back(0);  // filler
    }
    for (const SlideRecord& r : layout.records)
        for (const SlideRecord::Piece& p : r.pieces) {
            if (p.is_word)
                put_word(out, p.value, order);
            else
                out.push_back(static_cast<uint8_t>(p.value));
        }
    if (layout.end_word) put_word(out, 0xFC00, order);
    return out;
}

std::vector<uint8_t> build_library(const LibraryLayout& layout) {
    std::vector<uint8_t> out(kLibraryIdentification, kLibraryIdentification + sizeof kLibraryIdentification);  // 28 bytes and the zero byte
    // The identification has 28 characters, so index 28 is its closing zero; the resize then pads
    // the header to 32 bytes.
    if (layout.byte28) out[28] = *layout.byte28;
    out.resize(32, 0);
    const size_t n_entries = layout.entries.size() + (layout.end_entry ? 1 : 0);
    // The ending entry counts too, because the slides come after it: with two slides and that
    // entry the first slide starts at 32 + 36 * 3 = 140.
    uint32_t next = static_cast<uint32_t>(32 + 36 * n_entries);
    for (const LibraryEntry& e : layout.entries) {
        uint8_t name[32] = {};
        std::memcpy(name, e.name.data(), std::min<size_t>(e.name.size(), 32));
        out.insert(out.end(), name, name + 32);
        put_le32(out, e.addr ? *e.addr : next);
        // Advances by the real size even when addr overrides this entry, so later entries still
        // point at their own slides.
        next += static_cast<uint32_t>(e.slide.size());
    }
    if (layout.end_entry) out.resize(out.size() + 36, 0);
    for (const LibraryEntry& e : layout.entries) out.insert(out.end(), e.slide.begin(), e.slide.end());
    return out;
}

std::vector<uint8_t> build_library(const std::vector<LibraryEntry>& entries) {
    LibraryLayout layout;
    layout.entries = entries;
    return build_library(layout);
}

void write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot create " + path.string());
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "reelsmith-XXXXXX").string();
    // mkdtemp replaces the six X in place, so pattern holds the real directory name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // With the error code, a failed removal is ignored instead of being thrown out of a
    // destructor.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace support
