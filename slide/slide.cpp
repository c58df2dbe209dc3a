#include "slide/slide.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <utility>

#include "platform/dosname.hpp"
#include "slide/draw.hpp"
#include "slide/format.hpp"

namespace slide {

namespace {

constexpr char kLibraryInvalid[] = "Slide library invalid.";

// The vertex count of a solid fill stops here, so that however many vertices
// a fill has, its count never comes round into the range that passes.
constexpr int kVertexCountLimit = std::numeric_limits<int16_t>::max();

std::string reading_failed(std::string_view name) { return "Error reading slide file: " + std::string(name) + "."; }

// The bytes of one slide file or library. Once a read comes up short, the
// stream reads nothing more: every later read fails and every word and byte
// reads 0.
class SlideStream {
public:
    explicit SlideStream(misc::FilePtr file) : file_(std::move(file)) {}

    bool is_open() const { return file_ != nullptr; }
    bool short_read() const { return short_read_; }
    // Words from here on are read high byte first.
    void read_high_byte_first(bool high_byte_first) { high_byte_first_ = high_byte_first; }

    bool read(std::span<uint8_t> bytes) {
        if (short_read_) return false;
        if (std::fread(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) short_read_ = true;
        return !short_read_;
    }

    // An offset the stream cannot reach counts as a short read.
    void seek(uint32_t offset) {
        if (std::cmp_greater(offset, std::numeric_limits<long>::max()) ||
            std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) != 0)
            short_read_ = true;
    }

    void step_back(int count) {
        if (std::fseek(file_.get(), -long{count}, SEEK_CUR) != 0) short_read_ = true;
    }

    uint16_t read_word() {
        std::array<uint8_t, 2> bytes{};
        if (!read(bytes)) return 0;
        const auto [first, second] = bytes;
        return static_cast<uint16_t>(high_byte_first_ ? (first << 8) | second : first | (second << 8));
    }

    int8_t read_signed_byte() {
        std::array<uint8_t, 1> byte{};
        if (!read(byte)) return 0;
        return static_cast<int8_t>(byte[0]);
    }

private:
    misc::FilePtr file_;
    bool short_read_ = false;
    bool high_byte_first_ = false;
};

// One entry of a library's directory.
struct DirectoryEntry {
    std::array<uint8_t, kDirectoryNameBytes> name;
    uint32_t offset;  // of the slide's header from the start of the library

    explicit DirectoryEntry(std::span<const uint8_t, kDirectoryEntryBytes> bytes) {
        std::copy_n(bytes.begin(), name.size(), name.begin());
        const uint8_t* o = bytes.data() + kDirectoryNameBytes;
        offset = uint32_t{o[0]} | (uint32_t{o[1]} << 8) | (uint32_t{o[2]} << 16) | (uint32_t{o[3]} << 24);
    }

    // The name up to its zero byte; a name that fills all 32 bytes without
    // one is 32 characters long.
    std::string_view name_text() const {
        const auto* text = reinterpret_cast<const char*>(name.data());
        return {text, static_cast<size_t>(std::find(name.begin(), name.end(), 0) - name.begin())};
    }
};

// Reads the library's header and directory and leaves STREAM at the header of
// the slide SLIDE_NAME. Nothing when it is found (or its offset could not be
// reached, which is a short read); else the failure's text. LIBRARY is the
// library's name as the entry gives it.
std::optional<std::string> find_in_library(SlideStream& stream, std::string_view library, std::string_view slide_name) {
    std::array<uint8_t, kLibraryHeaderBytes> header{};
    if (!stream.read(header) ||
        !std::equal(std::begin(kLibraryIdentification), std::end(kLibraryIdentification), header.begin(),
                    [](char id, uint8_t byte) { return static_cast<uint8_t>(id) == byte; }))
        return kLibraryInvalid;
    for (;;) {
        std::array<uint8_t, kDirectoryEntryBytes> bytes{};
        if (!stream.read(bytes) || bytes[0] == 0)
            return "Slide " + std::string(slide_name) + " not found in library " + std::string(library) + ".";
        const DirectoryEntry entry(bytes);
        if (entry.name_text() == slide_name) {
            stream.seek(entry.offset);
            return std::nullopt;
        }
    }
}

// A point moved by (DX, DY); its coordinates wrap as the slide's 16-bit words do.
misc::Point moved(misc::Point point, int dx, int dy) {
    return {static_cast<int16_t>(point.x + dx), static_cast<int16_t>(point.y + dy)};
}

// The vector records of one slide, read from its first record to its end
// word and drawn into the screen.
class RecordReader {
public:
    RecordReader(SlideStream& stream, const Scaling& scaling, misc::ScreenView screen, uint8_t& color,
                 bool& start_color_drawn, bool& color_set)
        : stream_(stream),
          scaling_(scaling),
          screen_(screen),
          color_(color),
          start_color_drawn_(start_color_drawn),
          color_set_(color_set) {}

    // Nothing when the records were read to the end word or to a short read
    // (which the stream tells); the text of a solid fill that fails its check.
    std::optional<std::string> read_records() {
        while (!stream_.short_read()) {
            const uint16_t word = stream_.read_word();
            if (stream_.short_read() || word == kEndOfSlide) break;
            const auto low = static_cast<int8_t>(word & 0xFF);
            switch (word >> 8) {
            case kColorRecord:
                color_ = static_cast<uint8_t>(word & 0xFF);
                color_set_ = true;
                break;
            case kCommonEndpointVector: {
                const int8_t dy = stream_.read_signed_byte();
                last_from_ = moved(last_from_, low, dy);
                if (!stream_.short_read()) draw_to_last_drawn(last_from_);
                break;
            }
            case kSolidFill:
                if (auto failure = read_solid_fill()) return failure;
                break;
            case kEndRecord:
                break;  // any low byte but 0: skipped
            case kOffsetVector: {
                const int8_t dy1 = stream_.read_signed_byte();
                const int8_t dx2 = stream_.read_signed_byte();
                const int8_t dy2 = stream_.read_signed_byte();
                const misc::Segment vector = {moved(last_from_, low, dy1), moved(last_from_, dx2, dy2)};
                last_from_ = vector.from;
                if (!stream_.short_read()) draw(vector);
                break;
            }
            default: {
                misc::Segment vector;
                vector.from.x = static_cast<int16_t>(word);
                vector.from.y = static_cast<int16_t>(stream_.read_word());
                vector.to.x = static_cast<int16_t>(stream_.read_word());
                vector.to.y = static_cast<int16_t>(stream_.read_word());
                last_from_ = vector.from;
                if (!stream_.short_read()) draw(vector);
                break;
            }
            }
        }
        return std::nullopt;
    }

private:
    void draw(misc::Segment vector) {
        vector = {scaling_.apply(vector.from), scaling_.apply(vector.to)};
        if (!color_set_) start_color_drawn_ = true;
        draw_vector(screen_, color_, vector);
        last_drawn_ = vector.from;
    }

    // A common-endpoint vector leads to the from point of the last vector
    // drawn, already in frame pixels; before any vector it is a dot.
    void draw_to_last_drawn(misc::Point from) {
        from = scaling_.apply(from);
        if (!color_set_) start_color_drawn_ = true;
        draw_vector(screen_, color_, {from, last_drawn_.value_or(from)});
        last_drawn_ = from;
    }

    std::optional<std::string> read_solid_fill() {
        stream_.read_word();  // X, which no check needs
        const auto y = static_cast<int16_t>(stream_.read_word());
        if (stream_.short_read()) return std::nullopt;
        // A fill is only counted and checked: nothing draws it, so its
        // vertices are not kept.
        if (y >= 0) {  // a vertex
            if (fill_vertices_ < kVertexCountLimit) ++fill_vertices_;
        } else if (fill_vertices_ > 0) {  // the end of the fill
            if (fill_vertices_ < kMinFillVertices || fill_vertices_ > kMaxFillVertices)
                return "Bad polygon vertex count (" + std::to_string(fill_vertices_) + ")";
            fill_vertices_ = 0;
        }
        // Else a start record: its fill value (-Y) and its X draw nothing.
        return std::nullopt;
    }

    SlideStream& stream_;
    const Scaling& scaling_;
    misc::ScreenView screen_;
    uint8_t& color_;
    bool& start_color_drawn_;
    bool& color_set_;  // a color record was read
    misc::Point last_from_ = kNoFromPointYet;  // in slide dots
    std::optional<misc::Point> last_drawn_;    // in frame pixels
    int fill_vertices_ = 0;  // vertices of the solid fill being read
};

}  // namespace

std::optional<std::string> SlideReader::draw(std::string_view entry, misc::ScreenView screen, const std::string& also_in) {
    start_color_drawn_ = false;
    color_record_read_ = false;
    entry = entry.substr(0, entry.find('\0'));
    // LIB(NAME)... is the slide NAME of the library LIB; what follows the ")"
    // does not count. NAME is the file's name as written, which messages give.
    std::string_view name = entry;
    std::optional<std::string> slide_in_library;
    if (const size_t open = entry.find('('); open != std::string_view::npos) {
        name = entry.substr(0, open);
        const std::string_view rest = entry.substr(open + 1);
        const size_t close = rest.find(')');
        if (close == std::string_view::npos) return reading_failed(name);
        slide_in_library = std::string(rest.substr(0, close));
        upper_case(*slide_in_library);
    }
    std::string file_name(name);
    if (file_name.find('.') == std::string::npos) file_name += slide_in_library ? ".slb" : ".sld";

    SlideStream stream(dosname::open_for_reading(file_name, also_in));
    if (!stream.is_open()) return reading_failed(name);
    if (slide_in_library) {
        if (auto failure = find_in_library(stream, name, *slide_in_library)) return failure;
    }

    std::array<uint8_t, kHeaderReadBytes> header_bytes{};
    if (stream.read(header_bytes)) {
        const SlideHeader header = parse_header(header_bytes);
        stream.read_high_byte_first(header.high_byte_first);
        // The records start right after a shorter header.
        if (header.size() < kHeaderReadBytes) stream.step_back(kHeaderReadBytes - header.size());
        const std::optional<Scaling> scaling = choose_scaling(header);
        if (!scaling) return reading_failed(name);
        if (auto failure = RecordReader(stream, *scaling, screen, color_, start_color_drawn_, color_record_read_).read_records()) return failure;
    }
    // A slide must end with its end word: a short read anywhere fails it,
    // even when its vectors were drawn.
    if (stream.short_read()) return reading_failed(name);
    return std::nullopt;
}

void upper_case(std::span<char> text) {
    for (char& c : text) {
        if (c == '\0') return;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
}

}  // namespace slide
