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
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/process.hpp"

namespace path_lookup {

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
// With CACHE, every test of a name and every search of a directory is
// answered from the listing CACHE kept of that directory (see NameCache),
// without a system call while the listing is trusted; the result is the same
// as without, for a directory that did not change since its listing was read
// or last checked.
class NameCache;
std::string resolve(std::string_view name, NameCache* cache = nullptr);
inline constexpr int kSearchBudget = 256;

// The listings of the directories looked up in, kept so that looking up many
// names in one directory reads it once: each name with its type as the
// directory tells it. A listing is trusted, and lookups through it make no
// system call, for kTrustNs of the cache's clock after it was read or last
// checked. After that (or at once after check_all()) its next use checks it:
// a stat of the directory's path must show the same directory (device and
// inode) with the same modification and change times, and the directory's
// last change must have lain, when the listing was read, far enough back
// that any later change must show in those times: before the clock reading
// taken just before it where the file system stamps changes from the
// system's clock (tmpfs, ext2/3/4, XFS, Btrfs, F2FS, overlayfs), else 2 s
// before it (coarse stamps, or a server's clock). Else the directory is read
// afresh. A directory that cannot be read is not kept. One cache serves one
// thread.
class NameCache {
public:
    // The time listings are judged against, in nanoseconds since the epoch;
    // the system's clock unless a test gives another. A clock that goes back
    // ends the trust in every listing.
    using Clock = std::function<int64_t()>;
    explicit NameCache(Clock clock = nullptr) : clock_(std::move(clock)) {}

    // How long a listing is used without looking at its directory: changes
    // to a directory made during a run are seen within this time, and at
    // once by open_regular and find when what the listings tell finds no
    // file or finds something else than a regular file.
    static constexpr int64_t kTrustNs = 1'000'000'000;

    // How many times a directory was read, and how many times a kept
    // listing was checked against its directory (a stat each), through this
    // cache.
    uint64_t directories_read() const { return directories_read_; }
    uint64_t directories_checked() const { return directories_checked_; }

    // Every kept listing is checked at its next use, however lately it was
    // read or checked.
    void check_all() { ++round_; }

    // What a directory held when it was read.
    class Listing {
    public:
        // Whether NAME is in the directory (as lstat would find it), and
        // then its type as the directory told it: a dirent d_type, DT_UNKNOWN
        // where the file system does not tell.
        std::optional<unsigned char> type_of(std::string_view name) const;
        // Adds to NAMES the names that equal NAME without regard to the case
        // of ASCII letters, other than NAME itself, in byte order.
        void add_other_spellings(std::string_view name, std::vector<std::string>& names) const;

    private:
        friend class NameCache;
        struct Name {
            std::string folded;  // upper-cased
            std::string name;
            unsigned char type;
        };
        // The names that equal NAME without regard to the case of ASCII letters.
        std::span<const Name> spellings_of(std::string_view name) const;
        // Ordered by the folded form, then by the name.
        std::vector<Name> names_;
    };

    // The listing of DIRECTORY ("" for the current directory, else ending
    // in '/'): the kept one while it is trusted (then TRUSTED is set), else
    // the kept one checked as above, or the directory read afresh. Null when
    // the directory cannot be stat'ed or read, with ERROR set to why (an
    // errno); one that cannot be opened for lack of memory throws
    // std::bad_alloc. The listing stays valid until the next call.
    const Listing* listing(const std::string& directory, int& error, bool& trusted);

private:
    struct Kept {
        Listing listing;
        FileStamp stamp;
        bool whole = false;    // read to its end: a reading cut short is never trusted
        bool settled = false;  // the times show every change made after the reading
        int64_t checked_at = 0;  // the clock when it was read or last checked
        uint64_t round = 0;      // round_ then
    };
    // Reads the directory at PATH into KEPT; false (with ERROR) when it cannot be read.
    bool read_listing(const char* path, int64_t now, Kept& kept, int& error);

    Clock clock_;
    uint64_t directories_read_ = 0;
    uint64_t directories_checked_ = 0;
    uint64_t round_ = 0;
    std::unordered_map<std::string, Kept> listings_;
};

// CLOCK's time, in nanoseconds since the epoch; without CLOCK the system's
// clock as file systems stamp changes with it.
int64_t now_ns(const NameCache::Clock& clock);

// fopen of resolve(name); null when name or mode is null or the file cannot
// be opened.
process::FilePtr open(const char* name, const char* mode);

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
    // only at the end of the file or when reading fails. A read that comes
    // up short at or past the size fstat gave when the file was opened is
    // its end: the file is not asked again for more, so that reading a whole
    // file into a buffer one byte longer than that size is one system call.
    // The file's position is not used.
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
//
// Through CACHE, while its listings are trusted, a name the listings show as
// a regular file is opened at once (non-blocking, so that a FIFO put in its
// place since does not wait for a writer) and the descriptor fstat'ed: two
// system calls, and the close when the result goes. A name they show as
// anything else but a symbolic link is refused without opening it; a link,
// or a name whose type the directory does not tell, is stat'ed before it is
// opened. When the lookup through trusted listings finds no file, or one
// that is no regular file, the listings are checked and the lookup made
// again, so that a failure is always told of the directories as they are.
ReadOnlyFile open_regular(std::string_view name, const std::string& also_in, NameCache* cache = nullptr);

// Opens the file find(name, also_in, cache) for reading in byte mode, if it is a
// regular file. Null when there is no such file or when the name is
// something else (a directory, a FIFO, a device): that is refused without
// reading from it, and a FIFO without waiting for a writer. With FAILURE, why
// the result is null is put there (kNone when it is not), as open_regular
// tells it; an fdopen that fails for lack of descriptors is
// kOutOfDescriptors too. Memory that runs out (in fdopen as well) throws
// std::bad_alloc.
process::FilePtr open_for_reading(std::string_view name, const std::string& also_in, NameCache* cache = nullptr,
                               OpenFailure* failure = nullptr);

}  // namespace path_lookup
