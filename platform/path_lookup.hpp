// File names looked up without regard to case, on a file system that tells
// upper from lower case.
//
// Frame-list entries arrive upper-cased and the slide reader adds ".sld" or
// ".slb" in lower case, so a name as written rarely matches the file on disk
// letter for letter. resolve finds the file without regard to the case of
// ASCII letters. The entries' files are looked up once, when the frame list
// is read, through a Directories object that reads each directory once; the
// readers then open the paths found (open_regular), with no lookup of their
// own.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>


namespace path_lookup {

// The path that NAME names. Both '\' and '/' separate directories. Each
// component is looked up in the directory resolved so far: a name that exists
// exactly as written is tried first, then the names of that directory that
// equal it without regard to the case of ASCII letters, in byte order, until
// the whole path names something; so of two directories aRT and arT the one
// that holds the rest of the path is used. When no choice leads to a name
// that exists, the path of first choices is returned: each component as the
// first existing spelling, and the first component that matches nothing kept
// as written (and everything after it), so that creating a new file still
// works. After that first path, at most kSearchBudget further lookups (one
// test of a name or one search of a directory each) are made, so that a tree
// full of names that differ only in case cannot make the search explode; when
// they run out, the path of first choices is returned. "." and ".." and empty
// components are kept as they are; a leading separator keeps the path
// absolute. The result uses '/' throughout.
//
// A directory that cannot be read gives no names, whatever the reason; but
// one that cannot be opened for lack of memory (ENOMEM) throws
// std::bad_alloc, as memory that runs out does everywhere.
std::string resolve(std::string_view name);
// The budget keeps the search of a name linear in practice: 256 lookups is
// far more than any real tree of case variants needs (pinned by
// PathLookup.SearchOverManySpellingsIsBounded).
inline constexpr int kSearchBudget = 256;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
// A stream that is closed when it goes out of scope.
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// fopen of resolve(name); null when name or mode is null or the file cannot
// be opened.
FilePtr open(const char* name, const char* mode);

// The directory part of NAME: everything before its last separator ('\' or
// '/'), "/" for a name right under the root, and "" for a name without one.
std::string directory_of(std::string_view name);

// Why a file was not opened.
enum class OpenFailure {
    kNone,        // it was opened
    kNotFound,    // nothing has that name
    kNotRegular,  // a directory, a FIFO, a device, ...
    kOther,       // the open (or the fstat after it) failed otherwise: no permission, ...
    // No descriptor was left (EMFILE, ENFILE) to open the file or, when it
    // was looked up, to read a directory its name was looked up in: the
    // name itself may be good.
    kOutOfDescriptors,
};

// Where a file named by a frame list was found.
struct Location {
    // The path to open: the file found, or, when nothing has the name, the
    // path the name resolves to from the current directory.
    std::string path;
    // kNone: the path names something that may be a regular file, to be
    // opened. Else why it will not be opened, as the lookup found: nothing
    // has the name (kNotFound), it is no regular file (kNotRegular), or a
    // directory the name was looked up in could not be read for lack of
    // descriptors (kOutOfDescriptors; the path is then empty).
    OpenFailure failure = OpenFailure::kNone;
    bool operator==(const Location&) const = default;
};

// The directories names are looked up in, each read once, when it is first
// needed, and kept while the object lives: every later test of a name or
// search of that directory is made in what was read, without a system call.
// A directory that cannot be read is not kept (a later lookup tries it
// again); one whose names cannot be listed but whose entries can be reached
// (search permission only) has its names tested with lstat. The object is
// meant to live while one set of names is looked up (the entries of one
// frame list): changes made to the directories after that are not seen.
class Directories {
public:
    // The Location of NAME: its resolve() from the current directory when
    // that names something. Otherwise, when NAME is relative and not empty
    // and ALSO_IN is not empty, NAME is looked up from directory ALSO_IN, and
    // that path is used when it names something; else the path from the
    // current directory. A name counts as naming something when a stat would
    // find it (a link that leads nowhere does not). What it names is told by
    // the type its directory gives it, or else by a stat (a link, or a file
    // system that does not tell types).
    Location locate(std::string_view name, const std::string& also_in);

    // How many directories were read through this object.
    uint64_t directories_read() const { return directories_read_; }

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
        friend class Directories;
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
    // in '/'), read on its first use. Null when the directory cannot be
    // read, with ERROR set to why (an errno); one that cannot be opened for
    // lack of memory throws std::bad_alloc.
    const Listing* listing(const std::string& directory, int& error);

private:
    uint64_t directories_read_ = 0;
    std::unordered_map<std::string, Listing> listings_;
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
    // one made empty or moved from).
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

private:
    std::string path_;
    int descriptor_ = -1;
    struct stat status_ {};
    OpenFailure failure_ = OpenFailure::kOther;
};

// Opens the file at FILE's path for reading, if it is a regular file; else
// the result is not open, and tells why. A FILE the lookup found no file to
// open for is not opened: the result gives FILE's failure, without a system
// call. Else the path is opened as it is, with no lookup: the open (which
// never waits, so that a FIFO put there since is opened without a writer),
// an fstat of what was opened (anything but a regular file is closed again
// before it is read from, with kNotRegular), and the close when the result
// goes. An open that
// fails for lack of memory throws std::bad_alloc.
ReadOnlyFile open_regular(const Location& file);

}  // namespace path_lookup
