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
#include <unordered_map>
#include <vector>

#include "platform/path_lookup.hpp"
#include "core/frame.hpp"

namespace slide {

class SlideReader {
public:
    // The time files and directories are judged against, in nanoseconds
    // since the epoch: the system's clock unless a test gives another.
    using Clock = path_lookup::NameCache::Clock;

    // COLOR is the drawing color before the first color record.
    explicit SlideReader(uint8_t color = 0, Clock clock = nullptr) : color_(color), clock_(clock), names_(clock) {}

    // Draws the slide the upper-cased ENTRY names into SCREEN, in the current
    // drawing color until the slide's first color record. The entry ends at
    // its first zero byte, if it has one. The slide file or library is looked
    // for from the current directory and then from directory ALSO_IN when
    // that is not empty; only a regular file is opened, and it is closed
    // before this returns. Nothing when the slide was read to its end word;
    // else the failure's text. After a failure SCREEN may hold some of the
    // slide's vectors.
    //
    // A library's header and directory are read once and kept, for the path
    // the library was found under, while the file there stays the same one
    // (device, inode, size and times) and had not changed for a while when
    // its directory was read; so a library rewritten in place during a run
    // is read afresh. Each slide's bytes are read in one go: a slide file,
    // or a slide of a library whose directory is kept, costs the open, an
    // fstat, one read and the close (the names are looked up in directory
    // listings the reader keeps, see path_lookup::NameCache).
    std::optional<std::string> draw(std::string_view entry, core::ScreenView screen, const std::string& also_in = {});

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

    // After a draw() that failed because a file could not be opened for lack
    // of descriptors (the slide file or the library, or a directory its name
    // was looked up in): the name of that file as the entry gave it, with the
    // extension the reader added (GEARS.sld, HOUSE.slb); the slide may well
    // be good, and drawing it again once descriptors are free may succeed.
    // Nothing after any other draw().
    const std::optional<std::string>& descriptors_ran_out() const { return descriptors_ran_out_; }

private:
    struct DirectoryEntry {
        std::array<char, 32> name;
        uint8_t name_size;
        uint32_t offset;  // of the slide's header from the start of the library
        std::string_view name_text() const { return {name.data(), name_size}; }
    };

    // A library's header and as much of its directory as has been needed.
    struct Library {
        path_lookup::FileStamp identity;
        // The file had not changed for a while when it was first read, so
        // that what was read can be kept while its identity holds.
        bool settled = false;
        bool valid = false;     // its header is a library's
        bool complete = false;  // every entry up to the end of the directory is in ENTRIES
        uint64_t next_entry = 0;  // the file offset of the first entry not read yet
        std::vector<DirectoryEntry> entries;
    };

    // The library FILE as far as it is known, read afresh unless what was
    // kept of it still holds.
    Library& library_of(const path_lookup::ReadOnlyFile& file);
    // Adds the entries in BYTES, which were read from LIBRARY's next entry
    // on, up to the end of the directory. WHOLE: the read got all it asked
    // for, so the file may hold more entries after these.
    static void add_entries(Library& library, std::span<const uint8_t> bytes, bool whole);
    // Reads the next entries of LIBRARY's directory; false when there were
    // none left to read.
    bool read_more_entries(Library& library, const path_lookup::ReadOnlyFile& file);
    // The entry of SLIDE_NAME in LIBRARY, reading as much of the directory as
    // it takes; null when the directory ends without it.
    const DirectoryEntry* find_entry(Library& library, const path_lookup::ReadOnlyFile& file, std::string_view slide_name);

    uint8_t color_;
    Clock clock_;
    bool start_color_drawn_ = false;
    bool color_record_read_ = false;
    std::optional<std::string> descriptors_ran_out_;
    // The bytes of the slide being read; kept from one slide to the next.
    std::vector<uint8_t> buffer_;
    // The libraries met, by the path each was opened under.
    std::unordered_map<std::string, Library> libraries_;
    // The directories the slides' names were looked up in.
    path_lookup::NameCache names_;
};

// Upper-cases the letters a to z in place, up to the first zero byte if there
// is one; every other byte stays.
void upper_case(std::span<char> text);

}  // namespace slide
