#include "replay/reader.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/frame.hpp"
#include "platform/path_lookup.hpp"

namespace replay {

namespace {

constexpr size_t kMagicBytes = sizeof kMagic - 1;
// The places of the two header layouts, as the files are written (pinned by
// ReplayReader.HeaderLayoutsPlaceParametersAndFirstRecord and
// ReplayReader.OnlyACapitalWSelectsTheLongHeader): the layout byte after the
// magic, 'W' alone choosing the long header, whose 70-byte name follows the
// prefix; the short header's parameters follow the layout byte.
constexpr uint8_t kLongHeaderLayout = 'W';
constexpr size_t kLayoutAt = 27;
constexpr size_t kShortHeaderParameters = 28;
constexpr size_t kNameBytes = 70;

// The two records only a continuous color file holds; met among the map's
// records they end the reading (pinned by ReplayReading.ContinuousColorFilesStop).
constexpr uint8_t kRecordContinuousFirst = 12;
constexpr uint8_t kRecordContinuousSecond = 13;

}  // namespace

Reader::Reader(ColorLookup& colors, RecordListener& records) : colors_(colors), records_(records) {}

path_lookup::ReadOnlyFile Reader::open_file(const path_lookup::Location& location) {
    return path_lookup::open_regular(location);
}

std::optional<Error> Reader::open(const std::string& entry, const path_lookup::Location& location) {
    read_error_ = false;
    failure_.reset();
    map_.clear();
    map_count_ = 0;
    map_begun_ = false;
    map_complete_ = false;
    map_in_use_ = false;
    data_.clear();
    at_ = 0;
    {
        const path_lookup::ReadOnlyFile file = open_file(location);
        if (!file.is_open()) {
            const bool out_of_descriptors = file.failure() == path_lookup::OpenFailure::kOutOfDescriptors;
            return Error{out_of_descriptors ? Failure::kOutOfDescriptors : Failure::kCannotOpen, entry};
        }
        read_whole(file);
    }
    if (data_.size() < kPrefixBytes) return Error{Failure::kHeaderCut, entry};
    if (std::memcmp(data_.data(), kMagic, kMagicBytes) != 0) return Error{Failure::kNotAReplayFile, entry};
    at_ = kPrefixBytes;
    return std::nullopt;
}

// The whole file in one read of its size and one byte more (the byte that
// shows its end); a file that grew since in further steps. A read that fails
// ends the file where it failed, as a short read would.
void Reader::read_whole(const path_lookup::ReadOnlyFile& file) {
    size_t step = static_cast<size_t>(std::max<off_t>(file.status().st_size, 0)) + 1;
    for (;;) {
        const size_t had = data_.size();
        data_.resize(had + step);
        const size_t got = file.read_at(had, {data_.data() + had, step});
        data_.resize(had + got);
        if (got < step) return;
        step = std::max<size_t>(step, had);
    }
}

bool Reader::read_byte(uint8_t& value) {
    if (!have(1)) return false;
    value = data_[at_++];
    return true;
}

uint16_t Reader::take_word() {
    const auto value = static_cast<uint16_t>(data_[at_] | (data_[at_ + 1] << 8));
    at_ += 2;
    return value;
}

bool Reader::read_word(uint16_t& value) {
    if (!have(2)) {
        at_ = data_.size();  // a short read consumes what is left
        return false;
    }
    value = take_word();
    return true;
}

bool Reader::read_int(int16_t& value) {
    uint16_t word = 0;
    if (!read_word(word)) return false;
    value = static_cast<int16_t>(word);
    return true;
}

bool Reader::read_device_parameters() {
    Header& h = header_;
    return read_byte(h.type) && read_byte(h.level) && read_int(h.x_dots) && read_int(h.y_dots) &&
           read_int(h.colors) && read_word(h.max_intensity) && read_word(h.shades) && read_word(h.pixel_height) &&
           read_word(h.pixel_width) && read_int(h.byte_order_test);
}

// A fresh map of the current capacity, every entry black, and no entries in use.
void Reader::begin_map() {
    map_.assign(static_cast<size_t>(map_capacity_) * 3, 0);
    map_count_ = 0;
    map_begun_ = true;
}

void Reader::add_map_entry(int16_t index, int16_t red, int16_t green, int16_t blue) {
    // An entry before any begin-of-map record gets the map that record makes.
    if (!map_begun_) begin_map();
    // The map grows when the entry before its last is filled.
    if (map_count_ > map_capacity_ - 2 && map_capacity_ + kMapStep <= kLargestMap) {
        map_capacity_ += kMapStep;
        map_.resize(static_cast<size_t>(map_capacity_) * 3, 0);
    }
    // An index outside the map stores nothing but counts as an entry; the
    // count stops at the capacity. Only the low bytes of the intensities count.
    if (index >= 0 && index < map_capacity_) {
        uint8_t* entry = &map_[static_cast<size_t>(index) * 3];
        entry[0] = static_cast<uint8_t>(red);
        entry[1] = static_cast<uint8_t>(green);
        entry[2] = static_cast<uint8_t>(blue);
    }
    if (map_count_ < map_capacity_) ++map_count_;
}

std::optional<Error> Reader::read_header_and_map(Pass pass) {
    map_capacity_ = kMapStep;
    map_complete_ = false;
    map_in_use_ = false;
    // A file whose map never ends has its polygons at its end: none.
    if (pass == Pass::kRender) first_polygon_ = static_cast<long>(data_.size());
    at_ = std::min(kPrefixBytes, data_.size());

    if (data_.size() >= kPrefixBytes && data_[kLayoutAt] == kLongHeaderLayout) {
        if (!have(kNameBytes)) {
            at_ = data_.size();
            read_error_ = true;
            return std::nullopt;
        }
        const auto* name = reinterpret_cast<const char*>(&data_[at_]);
        // A name without its zero byte ends at its 70 bytes.
        records_.name(std::string_view(name, strnlen(name, kNameBytes)));
        at_ += kNameBytes;
    } else {
        at_ = std::min(kShortHeaderParameters, data_.size());
    }

    if (!read_device_parameters()) {
        read_error_ = true;
        return std::nullopt;
    }
    records_.device_parameters(header_);
    if (header_.colors == 0) return Error{Failure::kContinuousColorFile};

    uint8_t code = 0;
    while (read_byte(code)) {
        switch (code) {
            case kRecordClear:
                records_.clear_screen();
                break;
            case kRecordMapBegin:
                records_.map_begin();
                begin_map();
                break;
            case kRecordMapEntry: {
                int16_t index = 0, red = 0, green = 0, blue = 0;
                if (!read_int(index) || !read_int(red) || !read_int(green) || !read_int(blue)) {
                    read_error_ = true;
                    return std::nullopt;
                }
                records_.map_entry(index, red, green, blue);
                add_map_entry(index, red, green, blue);
                break;
            }
            case kRecordMapEnd:
                map_complete_ = true;
                if (pass == Pass::kRender) first_polygon_ = static_cast<long>(at_);
                records_.map_end();
                return std::nullopt;
            case kRecordContinuousFirst:
            case kRecordContinuousSecond:
                return Error{Failure::kContinuousColorRecord};
            default:
                // The payload of an unknown record is not skipped: its bytes are read as codes.
                records_.unknown_code(code);
                break;
        }
    }
    return std::nullopt;
}

void Reader::rewind() { at_ = std::min(static_cast<size_t>(first_polygon_), data_.size()); }

const raster::Polygon* Reader::next_polygon() {
    uint8_t code = 0;
    if (!read_byte(code)) return nullptr;
    if (code != kRecordPolygon) {
        failure_ = Error{Failure::kNotAPolygon, {}, code};
        return nullptr;
    }

    // The fixed fields, then the vertices; a record cut short anywhere, or
    // with a vertex count it cannot hold, marks the file as damaged.
    constexpr size_t kFixedBytes = 8;
    if (!have(kFixedBytes)) {
        at_ = data_.size();
        read_error_ = true;
        return nullptr;
    }
    const uint16_t flags = take_word();
    const auto color = static_cast<int16_t>(take_word());
    const auto edge_color = static_cast<int16_t>(take_word());
    const auto vertex_count = static_cast<int16_t>(take_word());
    if (vertex_count < 0 || vertex_count > raster::kMaxVertices || !have(4 * static_cast<size_t>(vertex_count))) {
        if (vertex_count >= 0) at_ = data_.size();
        read_error_ = true;
        return nullptr;
    }
    const uint8_t* vertices = &data_[at_];
    at_ += 4 * static_cast<size_t>(vertex_count);
    const auto vertex_word = [vertices](int i) {
        return static_cast<int16_t>(vertices[2 * i] | (vertices[2 * i + 1] << 8));
    };
    for (int i = 0; i < vertex_count; ++i) vertices_[i] = core::Point{vertex_word(2 * i), vertex_word(2 * i + 1)};
    records_.polygon(flags, color, edge_color, std::span<const core::Point>(vertices_.data(), vertices_.size()).first(
                                                   static_cast<size_t>(vertex_count)));

    // The map is complete once polygons are read: its look-ups are kept
    // from its first polygon on.
    if (!map_in_use_) {
        colors_.use(color_map());
        map_in_use_ = true;
    }
    polygon_.color = static_cast<int16_t>(colors_.index(color));
    polygon_.point_count = vertex_count;
    // File rows grow upwards from the frame's bottom edge.
    for (int i = 0; i < vertex_count; ++i)
        polygon_.points[i] = core::Point{vertices_[i].x, static_cast<int16_t>(core::kScreenHeight - vertices_[i].y)};
    raster::set_extent(polygon_);
    return &polygon_;
}

}  // namespace replay
