// Vector slides: slide files and slides held in slide libraries, drawn into
// a screen one pixel wide.
//
// A frame-list entry names either a slide file (FRAME.SLD, the file
// FRAME.SLD; FRAME, the file FRAME.sld) or a slide in a library
// (HOUSE(DOOR).SLD: the slide DOOR of the library HOUSE.slb). The reader
// scales the slide's coordinates onto the 320 by 200 screen and draws its
// vectors; color records change the drawing color, solid fills are checked
// but draw nothing.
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

namespace slide {

// Why a slide was not drawn whole.
enum class ReadError {
    // The file could not be opened, the entry's library name has no ')', the
    // header's scaling is unusable, or the slide ends before its end word.
    // Subject: the file's name as the entry gives it (HOUSE for HOUSE(DOOR)).
    kUnreadable,
    // The file named as a library has no library's header.
    kLibraryInvalid,
    // The library's directory has no slide of that name. Subject: the slide's
    // name, upper-cased; the library's name is the entry's, up to its '('.
    kNotInLibrary,
    // A solid fill ended with too few or too many vertices. Number: their count.
    kBadVertexCount,
    // The file could not be opened for lack of descriptors (or its name could
    // not be looked up for that reason): the slide may well be good, and
    // drawing it again once descriptors are free may succeed. Subject as for
    // kUnreadable.
    kOutOfDescriptors,
};
using Error = core::Error<ReadError>;

// The file an entry's slide is read from, named as the entry gives it with
// the extension the reader adds: LIB(NAME)... is the slide NAME of the
// library LIB, read from LIB.slb (what follows the ")" does not count); any
// other entry is a slide file, NAME read from NAME.sld; a name that has a '.'
// gets no extension. Empty when the entry names no file at all (a library
// entry without its ')'). The entry ends at its first zero byte, if it has
// one.
std::string file_name(std::string_view entry);

class SlideReader {
public:
    // COLOR is the drawing color before the first color record.
    explicit SlideReader(uint8_t color = 0) : color_(color) {}

    // Draws the slide ENTRY names into SCREEN, in the current drawing color
    // until the slide's first color record, reading it from FILE: the
    // location of file_name(ENTRY), found when the frame list was read. The
    // entry ends at its first zero byte, if it has one. Only a regular file
    // is opened, and it is closed before this returns. Nothing when the
    // slide was read to its end word; else the error. After an error SCREEN
    // may hold some of the slide's vectors.
    //
    // Each slide's bytes are read in one go: a slide file costs the open, an
    // fstat, one read and the close; a slide of a library one read more, of
    // its header and directory.
    std::optional<Error> draw(std::string_view entry, const path_lookup::Location& file, core::ScreenView screen);

    // The drawing color; it carries over from one slide to the next.
    uint8_t color() const { return color_; }
    void set_color(uint8_t color) { color_ = color; }

    // True when the last draw() drew a vector or a dot before the slide's
    // first color record, that is in the color the reader had when that
    // draw() began: the slide's pixels then depend on that color. A vector
    // counts whether or not its pixels land on the screen, and whether or not
    // the slide was read to its end. False when nothing was drawn before the
    // first color record (or at all). Every draw() sets it afresh.
    bool start_color_drawn() const { return start_color_drawn_; }
    // Whether the last draw() read a color record: then the color it left is
    // that record's, whatever color it started with.
    bool color_record_read() const { return color_record_read_; }

private:
    struct DirectoryEntry {
        std::array<char, 32> name;
        uint8_t name_size;
        uint32_t offset;  // of the slide's header from the start of the library
        std::string_view name_text() const { return {name.data(), name_size}; }
    };

    // A library's header and as much of its directory as has been needed.
    struct Library {
        bool valid = false;     // its header is a library's
        bool complete = false;  // every entry up to the end of the directory is in ENTRIES
        uint64_t next_entry = 0;  // the file offset of the first entry not read yet
        std::vector<DirectoryEntry> entries;
    };

    // Reads the header and the first directory entries of the library FILE
    // into library_.
    void read_library(const path_lookup::ReadOnlyFile& file);
    // Adds the entries in BYTES, which were read from LIBRARY's next entry
    // on, up to the end of the directory. WHOLE: the read got all it asked
    // for, so the file may hold more entries after these.
    static void add_entries(Library& library, std::span<const uint8_t> bytes, bool whole);
    // Reads the next entries of library_'s directory; false when there were
    // none left to read.
    bool read_more_entries(const path_lookup::ReadOnlyFile& file);
    // The entry of SLIDE_NAME in library_, reading as much of the directory
    // as it takes; null when the directory ends without it.
    const DirectoryEntry* find_entry(const path_lookup::ReadOnlyFile& file, std::string_view slide_name);

    uint8_t color_;
    bool start_color_drawn_ = false;
    bool color_record_read_ = false;
    // The bytes of the slide being read; kept from one slide to the next.
    std::vector<uint8_t> buffer_;
    // The library being read; its capacity is kept from one slide to the next.
    Library library_;
};

// Upper-cases the letters a to z in place, up to the first zero byte if there
// is one; every other byte stays.
void upper_case(std::span<char> text);

}  // namespace slide
