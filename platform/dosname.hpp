// DOS file names on a file system that tells upper from lower case.
//
// Frame-list entries arrive upper-cased and the slide reader adds ".sld" or
// ".slb" in lower case, so a name as written rarely matches the file on disk
// letter for letter. resolve finds the file the way DOS would have: without
// regard to the case of ASCII letters.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/misc.hpp"

namespace dosname {

// What a file or directory was when it was looked at: its identity, size and
// times. One that is the same in all of these is taken to hold the same
// bytes (or names).
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modified_ns = 0;
    int64_t changed_ns = 0;

    static FileStamp of(const struct stat& st);
    // The time of its last change, in nanoseconds since the epoch.
    int64_t last_change_ns() const { return modified_ns > changed_ns ? modified_ns : changed_ns; }
    bool operator==(const FileStamp&) const = default;
};

// The path that NAME names. Both '\' and '/' separate directories. Each
// component is looked up in the directory resolved so far: a name that exists
// exactly as written is tried first, then the names of that directory that
// equal it without regard to the case of ASCII letters, in byte order, until
// the whole path names something; so of two directories aRT and arT the one
// that holds the rest of the path is taken. When no choice leads to a name
// that exists, the path of first choices is given: each component as the
// first existing spelling, and the first component that matches nothing kept
// as written (and everything after it), so that creating a new file still
// works. After that first path, at most kSearchBudget further lookups (one
// test of a name or one search of a directory each) are made, so that a tree
// full of names that differ only in case cannot make the search explode; when
// they run out, the path of first choices is given. "." and ".." and empty
// components are kept as they are; a leading separator keeps the path
// absolute. The result uses '/' throughout.
//
// A directory that cannot be read gives no names, whatever the reason; but
// one that cannot be opened for lack of memory (ENOMEM) throws
// std::bad_alloc, as memory that runs out does everywhere.
//
// With CACHE, the names of a directory are taken from the listing CACHE kept
// of it, when that still holds (see NameCache), instead of reading the
// directory again; the result is the same.
class NameCache;
std::string resolve(std::string_view name, NameCache* cache = nullptr);
inline constexpr int kSearchBudget = 256;

// The listings of the directories that resolve searched, kept so that
// looking up many names in one directory reads it once. A listing kept for a
// directory path is used again only while a stat of that path shows the same
// directory (device and inode) with the same modification and change times,
// and only if, when it was read, the directory's last change lay far enough
// back that any later change must show in those times: before the clock
// reading taken just before it where the file system stamps changes from the
// system's clock (tmpfs, ext2/3/4, XFS, Btrfs, F2FS, overlayfs), else 2 s
// before it (coarse stamps, or a server's clock). Else the directory is read
// afresh. One cache serves one thread.
class NameCache {
public:
    // The time listings are judged against, in nanoseconds since the epoch;
    // the system's clock unless a test gives another.
    using Clock = int64_t (*)();
    explicit NameCache(Clock clock = nullptr) : clock_(clock) {}

    // How many times a directory was read through this cache.
    uint64_t directories_read() const { return directories_read_; }

    // The names in DIRECTORY ("" for the current directory, else ending in
    // '/') that equal COMPONENT without regard to case, other than COMPONENT
    // itself, in byte order, added to NAMES; false (and nothing added) when
    // the directory cannot be stat'ed or read, for the caller to read it
    // itself: no listing of a directory that could not be read whole is
    // used again. One that cannot be opened for lack of memory throws
    // std::bad_alloc.
    bool folded_matches(const std::string& directory, std::string_view component, std::vector<std::string>& names);

private:
    struct Listing {
        FileStamp stamp;
        bool settled = false;  // the times show every change made after the reading
        // Each name with its upper-cased form, ordered by that form, then by the name.
        std::vector<std::pair<std::string, std::string>> names;
    };
    // Reads DIRECTORY (at PATH) into LISTING; false when it cannot be read.
    bool read_listing(const char* path, Listing& listing);

    Clock clock_;
    uint64_t directories_read_ = 0;
    std::unordered_map<std::string, Listing> listings_;
};

// fopen of resolve(name); null when name or mode is null or the file cannot
// be opened.
misc::FilePtr open(const char* name, const char* mode);

// The directory part of NAME: everything before its last separator ('\' or
// '/'), "/" for a name right under the root, and "" for a name without one.
std::string directory_of(std::string_view name);

// The path of a file named by a frame list: resolve(name) when that names
// something from the current directory. Otherwise, when NAME is relative and
// not empty and ALSO_IN is not empty, NAME is looked up from directory
// ALSO_IN, and that path is given when it names something; else
// resolve(name). Every lookup goes through CACHE when it is given.
std::string find(std::string_view name, const std::string& also_in, NameCache* cache = nullptr);

// Why a file was not opened.
enum class OpenFailure {
    kNone,        // it was opened
    kNotFound,    // nothing has that name
    kNotRegular,  // a directory, a FIFO, a device, ...
    kOther,       // the open (or the fstat after it) failed otherwise: no permission, ...
    // No descriptor was left (EMFILE, ENFILE) to open the file or to read a
    // directory its name was looked up in: the name itself may be good.
    kOutOfDescriptors,
};

// A regular file open for reading: its path, its descriptor (closed when the
// object goes) and what fstat said of it once it was open; or, not open, why
// not.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ReadOnlyFile(std::string path, int descriptor, const struct stat& status);
    explicit ReadOnlyFile(OpenFailure failure) : failure_(failure) {}
    ~ReadOnlyFile();
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool is_open() const { return descriptor_ >= 0; }
    // kNone while open; else why open_regular did not open it (kOther for
    // one made empty, released or moved from).
    OpenFailure failure() const { return failure_; }
    const std::string& path() const { return path_; }
    const struct stat& status() const { return status_; }

    // Reads the bytes from OFFSET on into BYTES, as many as there are: fewer
    // only at the end of the file or when reading fails. The file's position
    // is not used.
    size_t read_at(uint64_t offset, std::span<uint8_t> bytes) const;

    // Hands the descriptor over; the object is closed after.
    int release();

private:
    std::string path_;
    int descriptor_ = -1;
    struct stat status_ {};
    OpenFailure failure_ = OpenFailure::kOther;
};

// Opens the file find(name, also_in, cache) for reading, if it is a regular file;
// else the result is not open, and tells why. A directory, a FIFO or a device
// is refused without reading from it, and a FIFO without waiting for a
// writer. When a directory of the lookup cannot be read for lack of
// descriptors, the lookup stops there and the result is kOutOfDescriptors,
// not kNotFound. An open (or directory read) that fails for lack of memory
// throws std::bad_alloc.
ReadOnlyFile open_regular(std::string_view name, const std::string& also_in, NameCache* cache = nullptr);

// Opens the file find(name, also_in, cache) for reading in byte mode, if it is a
// regular file. Null when there is no such file or when the name is
// something else (a directory, a FIFO, a device): that is refused without
// reading from it, and a FIFO without waiting for a writer. With FAILURE, why
// the result is null is put there (kNone when it is not), as open_regular
// tells it; an fdopen that fails for lack of descriptors is
// kOutOfDescriptors too. Memory that runs out (in fdopen as well) throws
// std::bad_alloc.
misc::FilePtr open_for_reading(std::string_view name, const std::string& also_in, NameCache* cache = nullptr,
                               OpenFailure* failure = nullptr);

}  // namespace dosname
