#include "slide/reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "core/frame.hpp"
#include "slide/draw.hpp"
#include "slide/format.hpp"

namespace slide {

namespace {

// The vertex count of a solid fill stops here, so that however many vertices
// a fill has, its count never comes round into the range that passes; the
// error then gives 32767 (pinned by
// Reader.SolidFillsDrawNothingAndTheirVertexCountsAreChecked).
constexpr int kVertexCountLimit = std::numeric_limits<int16_t>::max();

// How much of a slide is read at first (what it is expected to take, within
// these bounds), and how much more each time that did not reach its end: a
// slide of up to 256 KiB is read in one system call (pinned by
// SlideSystemCalls.ASlideCostsItsOpenAnFstatItsReadsAndItsClose; a slide read
// on past its first read by Reader.SlidesLongerThanTheFirstReadAreReadToTheirEnd).
constexpr size_t kFirstReadMin = 64;
constexpr size_t kFirstReadMax = 256 * 1024;
constexpr size_t kFurtherRead = 64 * 1024;

// A library's header and first directory entries are read in one go (32 +
// 113 * 36 = 4100 bytes, about a page), then further entries in pieces of
// this many (pinned by SlideSystemCalls.ASlideCostsItsOpenAnFstatItsReadsAndItsClose
// and Library.LongDirectoriesAreReadAsFarAsTheSlideAskedFor).
constexpr size_t kFirstEntries = 113;
constexpr size_t kFurtherEntries = 1024;

Error unreadable(std::string_view name) { return {ReadError::kUnreadable, std::string(name)}; }

// An entry up to its first zero byte, cut into the file's name as written
// and, for LIB(NAME)..., the slide's name (upper-cased). UNCLOSED: a
// library's name without its ')'.
struct EntryParts {
    std::string_view name;
    std::optional<std::string> slide_in_library;
    bool unclosed = false;
};

EntryParts parts_of(std::string_view entry) {
    entry = entry.substr(0, entry.find('\0'));
    EntryParts parts;
    parts.name = entry;
    if (const size_t open = entry.find('('); open != std::string_view::npos) {
        parts.name = entry.substr(0, open);
        const std::string_view rest = entry.substr(open + 1);
        const size_t close = rest.find(')');
        if (close == std::string_view::npos) {
            parts.unclosed = true;
            return parts;
        }
        parts.slide_in_library = std::string(rest.substr(0, close));
        upper_case(*parts.slide_in_library);
    }
    return parts;
}

uint32_t low_byte_first32(const uint8_t* b) {
    return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

// The bytes of one slide, from its header on, read from the file into a
// buffer the reader keeps: as much as the slide is expected to take in one
// read, and more only when that did not reach its end. Once a read comes up
// short, nothing more is read: every later read fails and every word and
// byte reads 0.
class SlideBytes {
public:
    SlideBytes(const path_lookup::ReadOnlyFile& file, uint64_t start, uint64_t expected, std::vector<uint8_t>& buffer)
        : file_(file), buffer_(buffer), next_(start) {
        const auto want = static_cast<size_t>(std::clamp<uint64_t>(expected, kFirstReadMin, kFirstReadMax));
        if (buffer_.size() < want) buffer_.resize(want);
        const size_t got = file_.read_at(next_, {buffer_.data(), want});
        next_ += got;
        at_ = buffer_.data();
        end_ = at_ + got;
    }

    bool short_read() const { return short_read_; }
    // Words from here on are read high byte first.
    void read_high_byte_first(bool high_byte_first) { high_byte_first_ = high_byte_first; }

    // The next COUNT bytes; null, and a short read, when there are fewer.
    const uint8_t* take(size_t count) {
        if (static_cast<size_t>(end_ - at_) < count && !read_more(count)) return nullptr;
        const uint8_t* bytes = at_;
        at_ += count;
        return bytes;
    }

    // Goes back over the last COUNT bytes handed out.
    void step_back(size_t count) { at_ -= count; }

    uint16_t word(const uint8_t* b) const {
        return static_cast<uint16_t>(high_byte_first_ ? (b[0] << 8) | b[1] : b[0] | (b[1] << 8));
    }

    uint16_t read_word() {
        const uint8_t* b = take(2);
        return b ? word(b) : 0;
    }

private:
    // Makes COUNT bytes available from at_ on, keeping the bytes not handed out
    // yet and reading on from the file.
    bool read_more(size_t count) {
        if (short_read_) return false;
        const auto kept = static_cast<size_t>(end_ - at_);
        std::memmove(buffer_.data(), at_, kept);
        const size_t want = std::max(count - kept, kFurtherRead);
        if (buffer_.size() < kept + want) buffer_.resize(kept + want);
        const size_t got = file_.read_at(next_, {buffer_.data() + kept, want});
        next_ += got;
        at_ = buffer_.data();
        end_ = at_ + kept + got;
        if (kept + got >= count) return true;
        short_read_ = true;
        end_ = at_;
        return false;
    }

    const path_lookup::ReadOnlyFile& file_;
    std::vector<uint8_t>& buffer_;
    uint64_t next_;  // the file offset after the bytes read
    const uint8_t* at_ = nullptr;
    const uint8_t* end_ = nullptr;
    bool short_read_ = false;
    bool high_byte_first_ = false;
};

// A point moved by (DX, DY); its coordinates wrap as the slide's 16-bit words do.
core::Point moved(core::Point point, int dx, int dy) {
    return {static_cast<int16_t>(point.x + dx), static_cast<int16_t>(point.y + dy)};
}

// The vector records of one slide, read from its first record to its end
// word and drawn into the screen. A record cut short is not drawn and ends
// the slide.
class RecordReader {
public:
    RecordReader(SlideBytes& bytes, const Scaling& scaling, core::ScreenView screen, uint8_t& color)
        : bytes_(bytes), scaling_(scaling), screen_(screen), color_(color) {}

    // Nothing when the records were read to the end word or to a short read
    // (which the bytes tell); the error of a solid fill that fails its check.
    std::optional<Error> read_records() {
        for (;;) {
            const uint8_t* b = bytes_.take(2);
            if (b == nullptr) break;
            const uint16_t word = bytes_.word(b);
            if (word == kEndOfSlide) break;
            const auto low = static_cast<int8_t>(word & 0xFF);
            switch (word >> 8) {
            case kColorRecord:
                color_ = static_cast<uint8_t>(word & 0xFF);
                color_set_ = true;
                break;
            case kCommonEndpointVector: {
                const uint8_t* dy = bytes_.take(1);
                if (dy == nullptr) return std::nullopt;
                last_from_ = moved(last_from_, low, static_cast<int8_t>(dy[0]));
                draw_to_last_drawn(last_from_);
                break;
            }
            case kSolidFill: {
                const uint8_t* xy = bytes_.take(4);
                if (xy == nullptr) return std::nullopt;
                // X takes no part in the check.
                if (auto failure = solid_fill_step(static_cast<int16_t>(bytes_.word(xy + 2)))) return failure;
                break;
            }
            case kEndRecord:
                break;  // any low byte but 0: skipped
            case kOffsetVector: {
                const uint8_t* d = bytes_.take(3);
                if (d == nullptr) return std::nullopt;
                const auto dy1 = static_cast<int8_t>(d[0]), dx2 = static_cast<int8_t>(d[1]), dy2 = static_cast<int8_t>(d[2]);
                const core::Segment vector = {moved(last_from_, low, dy1), moved(last_from_, dx2, dy2)};
                last_from_ = vector.from;
                draw(vector);
                break;
            }
            default: {
                const uint8_t* w = bytes_.take(6);
                if (w == nullptr) return std::nullopt;
                core::Segment vector;
                vector.from.x = static_cast<int16_t>(word);
                vector.from.y = static_cast<int16_t>(bytes_.word(w));
                vector.to.x = static_cast<int16_t>(bytes_.word(w + 2));
                vector.to.y = static_cast<int16_t>(bytes_.word(w + 4));
                last_from_ = vector.from;
                draw(vector);
                break;
            }
            }
        }
        return std::nullopt;
    }

    // A vector or a dot was drawn before the first color record.
    bool start_color_drawn() const { return start_color_drawn_; }
    bool color_record_read() const { return color_set_; }

private:
    void draw(core::Segment vector) {
        vector = {scaling_.apply(vector.from), scaling_.apply(vector.to)};
        draw_vector(screen_, color_, vector);
        last_drawn_ = vector.from;
        drawn_ = true;
        start_color_drawn_ |= !color_set_;
    }

    // A common-endpoint vector leads to the from point of the last vector
    // drawn, already in frame pixels; before any vector it is a dot.
    void draw_to_last_drawn(core::Point from) {
        from = scaling_.apply(from);
        draw_vector(screen_, color_, {from, drawn_ ? last_drawn_ : from});
        last_drawn_ = from;
        drawn_ = true;
        start_color_drawn_ |= !color_set_;
    }

    // One record of a solid fill with the given Y. A fill is only counted and
    // checked: nothing draws it, so its vertices are not kept.
    std::optional<Error> solid_fill_step(int16_t y) {
        if (y >= 0) {  // a vertex
            if (fill_vertices_ < kVertexCountLimit) ++fill_vertices_;
        } else if (fill_vertices_ > 0) {  // the end of the fill
            if (fill_vertices_ < kMinFillVertices || fill_vertices_ > kMaxFillVertices)
                return Error{ReadError::kBadVertexCount, {}, fill_vertices_};
            fill_vertices_ = 0;
        }
        // Else a start record: its fill value (-Y) and its X draw nothing.
        return std::nullopt;
    }

    SlideBytes& bytes_;
    const Scaling& scaling_;
    core::ScreenView screen_;
    uint8_t& color_;
    core::Point last_from_ = kNoFromPointYet;  // in slide dots
    core::Point last_drawn_{};                 // in frame pixels, once a vector was drawn
    bool drawn_ = false;
    int fill_vertices_ = 0;                    // vertices of the solid fill being read
    bool color_set_ = false;
    bool start_color_drawn_ = false;
};

}  // namespace

void SlideReader::add_entries(Library& library, std::span<const uint8_t> bytes, bool whole) {
    for (size_t at = 0;; at += kDirectoryEntryBytes) {
        // An entry that cannot be read whole, or an empty name, ends the
        // directory; the end of a read that got all it asked for does not.
        if (at + kDirectoryEntryBytes > bytes.size() || bytes[at] == 0) {
            library.complete = at + kDirectoryEntryBytes > bytes.size() ? !whole : true;
            library.next_entry += at;
            return;
        }
        DirectoryEntry entry{};
        std::memcpy(entry.name.data(), &bytes[at], entry.name.size());
        entry.name_size = static_cast<uint8_t>(std::find(entry.name.begin(), entry.name.end(), '\0') - entry.name.begin());
        entry.offset = low_byte_first32(&bytes[at + kDirectoryNameBytes]);
        library.entries.push_back(entry);
    }
}

void SlideReader::read_library(const path_lookup::ReadOnlyFile& file) {
    library_.valid = false;
    library_.complete = false;
    library_.entries.clear();
    // The header and the first entries in one read.
    const size_t want = kLibraryHeaderBytes + kFirstEntries * kDirectoryEntryBytes;
    if (buffer_.size() < want) buffer_.resize(want);
    const size_t got = file.read_at(0, {buffer_.data(), want});
    library_.valid = got >= static_cast<size_t>(kLibraryHeaderBytes) &&
                     std::equal(std::begin(kLibraryIdentification), std::end(kLibraryIdentification), buffer_.begin(),
                                [](char id, uint8_t byte) { return static_cast<uint8_t>(id) == byte; });
    library_.next_entry = kLibraryHeaderBytes;
    if (library_.valid)
        add_entries(library_, {buffer_.data() + kLibraryHeaderBytes, got - kLibraryHeaderBytes}, got == want);
}

bool SlideReader::read_more_entries(const path_lookup::ReadOnlyFile& file) {
    if (library_.complete) return false;
    const size_t want = kFurtherEntries * kDirectoryEntryBytes;
    if (buffer_.size() < want) buffer_.resize(want);
    const size_t got = file.read_at(library_.next_entry, {buffer_.data(), want});
    const size_t before = library_.entries.size();
    add_entries(library_, {buffer_.data(), got}, got == want);
    return library_.entries.size() > before || !library_.complete;
}

const SlideReader::DirectoryEntry* SlideReader::find_entry(const path_lookup::ReadOnlyFile& file,
                                                           std::string_view slide_name) {
    size_t searched = 0;
    do {
        for (; searched < library_.entries.size(); ++searched)
            if (library_.entries[searched].name_text() == slide_name) return &library_.entries[searched];
    } while (read_more_entries(file));
    return nullptr;
}

std::optional<Error> SlideReader::draw(std::string_view entry, const path_lookup::Location& location,
                                       core::ScreenView screen) {
    start_color_drawn_ = false;
    color_record_read_ = false;
    const EntryParts parts = parts_of(entry);
    // NAME is the file's name as written, which errors give.
    const std::string_view name = parts.name;
    if (parts.unclosed) return unreadable(name);

    const path_lookup::ReadOnlyFile file = path_lookup::open_regular(location);
    if (!file.is_open()) {
        if (file.failure() == path_lookup::OpenFailure::kOutOfDescriptors)
            return Error{ReadError::kOutOfDescriptors, std::string(name)};
        return unreadable(name);
    }
    const auto file_size = static_cast<uint64_t>(std::max<off_t>(file.status().st_size, 0));
    uint64_t start = 0, expected = file_size;
    if (parts.slide_in_library) {
        read_library(file);
        if (!library_.valid) return Error{ReadError::kLibraryInvalid};
        const DirectoryEntry* found = find_entry(file, *parts.slide_in_library);
        if (found == nullptr) return Error{ReadError::kNotInLibrary, *parts.slide_in_library};
        // The slide is expected to end where the next one starts, or with the file.
        start = found->offset;
        uint64_t end = file_size;
        for (const DirectoryEntry& other : library_.entries)
            if (other.offset > start && other.offset < end) end = other.offset;
        expected = end > start ? end - start : 0;
    }

    SlideBytes bytes(file, start, expected, buffer_);
    if (const uint8_t* header_bytes = bytes.take(kHeaderReadBytes)) {
        const SlideHeader header = parse_header(std::span<const uint8_t, kHeaderReadBytes>(header_bytes, kHeaderReadBytes));
        bytes.read_high_byte_first(header.high_byte_first);
        // The records start right after a shorter header.
        if (header.size() < kHeaderReadBytes) bytes.step_back(static_cast<size_t>(kHeaderReadBytes - header.size()));
        const std::optional<Scaling> scaling = choose_scaling(header);
        if (!scaling) return unreadable(name);
        RecordReader records(bytes, *scaling, screen, color_);
        auto failure = records.read_records();
        start_color_drawn_ = records.start_color_drawn();
        color_record_read_ = records.color_record_read();
        if (failure) return failure;
    }
    // A slide must end with its end word: a short read anywhere fails it,
    // even when its vectors were drawn.
    if (bytes.short_read()) return unreadable(name);
    return std::nullopt;
}

std::string file_name(std::string_view entry) {
    const EntryParts parts = parts_of(entry);
    if (parts.unclosed) return {};
    std::string name(parts.name);
    if (name.find('.') == std::string::npos) name += parts.slide_in_library ? ".slb" : ".sld";
    return name;
}

void upper_case(std::span<char> text) {
    for (char& c : text) {
        if (c == '\0') return;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
}

}  // namespace slide
