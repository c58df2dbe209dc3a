// The frame list: a text file that names one picture a line, in the order
// of the animation's frames.
//
// An entry is a line, upper-cased; a line of more than 63 characters comes
// in pieces of 63, each an entry of its own. An entry whose text from its
// first '.' on is ".SLD" is a slide: a slide file (FRAME.SLD) or a slide of
// a slide library (HOUSE(DOOR).SLD: slide DOOR of HOUSE.slb). Every other
// entry is a rendering replay file. An entry's file is looked for from the
// current directory first, then from the list's own directory.
//
// The list is read once, whole, and every entry's file looked up then, once
// (each directory read once for all of them), so that both passes over it
// and the check that the animation replaces none of its inputs see the same
// entries and the same files, from a pipe as from a file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "platform/path_lookup.hpp"

namespace reelsmith {

enum class EntryKind { kSlide, kReplay };

// Why a frame list could not be read: it could not be opened (or is a
// directory) or failed half-way; it held more than FrameList::kMostEntries
// entries; or both, the list failing after that many. The error's subject is
// the list's name, its number the most entries a list may hold.
enum class FrameListFailure { kCannotOpen, kTooManyEntries, kTooManyEntriesThenUnreadable };
using FrameListError = core::Error<FrameListFailure>;
EntryKind entry_kind(std::string_view entry);

// The file an upper-cased entry is read from, named as its reader names it
// (a slide file without extension gets ".sld", a library ".slb"); empty
// when the entry names no file at all (a library entry without its ')').
std::string source_file(std::string_view entry);

class FrameList {
public:
    // The longest entry: a longer line is read in pieces of this many
    // characters, each an entry of its own. The old program read at most 63
    // characters of a line at a time, and lists rely on the pieces it made
    // (pinned by FrameList.LinesAndPieces, where 70 characters are 63 and 7).
    static constexpr size_t kEntryMax = 63;
    // A list of more entries (262,144: about 16 MiB of entries at 63
    // characters each) is an error. An animation holds far fewer frames, but
    // a palette count (-c) may go over many more files than one animation
    // holds. The number is this program's own bound, and users see it in the
    // error's text (pinned by
    // Outcome.AListLongerThanAnAnimationOrTheProgramHoldsStopsBeforeAnyFile).
    static constexpr size_t kMostEntries = 262144;

    // Reads the list NAME whole; the error when it cannot be opened (or is a
    // directory), fails half-way, or holds too many entries.
    static std::variant<FrameList, FrameListError> read(const std::string& name);

    // The entries, upper-cased, each up to its first zero byte.
    const std::vector<std::string>& entries() const { return entries_; }
    // Where the file of entry INDEX was found (see source_file): its readers
    // open that path.
    const path_lookup::Location& location(size_t index) const { return locations_[index]; }

    // Whether the file PATH (however it is spelled) is the list itself or
    // one of the files its entries name: the finished animation takes its
    // file's place, so the run would replace its own input.
    bool is_input(const std::string& path) const;

private:
    // Looks up every entry's file, once however many entries name it.
    void locate_sources();

    struct FileId {
        dev_t device;
        ino_t inode;
    };

    std::vector<std::string> entries_;
    std::vector<path_lookup::Location> locations_;  // one for each entry
    // The list's directory, where the entries' files are also looked for;
    // empty for a list in the current directory or one that is no regular
    // file (a pipe has no directory of its own).
    std::string directory_;
    std::optional<FileId> list_file_;
};

}  // namespace reelsmith
