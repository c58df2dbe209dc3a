#include "platform/path_lookup.hpp"
#include "platform/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace path_lookup {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

bool is_separator(char c) { return c == '\\' || c == '/'; }

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_without_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return fold(x) == fold(y);
           });
}

// Whether ERROR, the errno of an open or opendir that failed, means the
// process or the system had no descriptor left. Memory that ran out
// (ENOMEM) is thrown as std::bad_alloc.
bool descriptors_ran_out(int error) {
    if (error == ENOMEM) throw std::bad_alloc();
    return error == EMFILE || error == ENFILE;
}

// The names in directory DIRECTORY ("" for the current directory, else
// ending in '/') that equal COMPONENT without regard to case, other than
// COMPONENT itself, in byte order; none when the directory cannot be read,
// and then, when that was for lack of descriptors, SHORT (if given) is set.
std::vector<std::string> folded_matches(const std::string& directory, std::string_view component, bool* short_of_descriptors) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.empty() ? "." : directory.c_str()));
    if (!dir) {
        if (descriptors_ran_out(errno) && short_of_descriptors != nullptr) *short_of_descriptors = true;
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (name != component && same_without_case(name, component)) names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string folded(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) c = fold(c);
    return upper;
}

// FOLDED, an upper-cased name, against NAME upper-cased, compared as strings
// compare (byte by byte, unsigned): below 0, 0 or above 0.
int compare_folded(std::string_view folded, std::string_view name) {
    const size_t n = std::min(folded.size(), name.size());
    for (size_t i = 0; i < n; ++i) {
        const auto a = static_cast<unsigned char>(folded[i]);
        const auto b = static_cast<unsigned char>(fold(name[i]));
        if (a != b) return a < b ? -1 : 1;
    }
    return folded.size() == name.size() ? 0 : folded.size() < name.size() ? -1 : 1;
}

int64_t nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

// How long before the clock reading a directory's last change must lie for
// its listing to be kept: nothing where the file system stamps each change
// with the system's clock at the time (a change after the reading then gets a
// later stamp), else 2 s (stamps of a coarse resolution, or from another
// machine's clock).
int64_t settling_ns([[maybe_unused]] int descriptor) {
    constexpr int64_t kCoarseStampsNs = 2'000'000'000;
#ifdef __linux__
    struct statfs fs {};
    if (::fstatfs(descriptor, &fs) != 0) return kCoarseStampsNs;
    switch (static_cast<uint32_t>(fs.f_type)) {  // the magic numbers are 32-bit
        case 0x01021994:  // tmpfs
        case 0x858458F6:  // ramfs
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // XFS
        case 0x9123683E:  // Btrfs
        case 0xF2F52010:  // F2FS
        case 0x794C7630:  // overlayfs
            return 0;
        default:
            return kCoarseStampsNs;
    }
#else
    return kCoarseStampsNs;
#endif
}

}  // namespace

// Without CLOCK, the system's clock as file systems stamp changes with it:
// on Linux the clock of the last tick, which a change made after reading it
// cannot come before. (Read without a system call where the C library can.)
int64_t now_ns(const NameCache::Clock& clock) {
    if (clock) return clock();
    timespec now{};
#ifdef CLOCK_REALTIME_COARSE
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
#else
    ::clock_gettime(CLOCK_REALTIME, &now);
#endif
    return nanoseconds(now);
}

FileStamp FileStamp::of(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
            nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

std::span<const NameCache::Listing::Name> NameCache::Listing::spellings_of(std::string_view name) const {
    const auto first = std::lower_bound(names_.begin(), names_.end(), name, [](const Name& entry, std::string_view n) {
        return compare_folded(entry.folded, n) < 0;
    });
    auto end = first;
    while (end != names_.end() && compare_folded(end->folded, name) == 0) ++end;
    return {first, end};
}

std::optional<unsigned char> NameCache::Listing::type_of(std::string_view name) const {
    for (const Name& spelling : spellings_of(name))
        if (spelling.name == name) return spelling.type;
    return std::nullopt;
}

void NameCache::Listing::add_other_spellings(std::string_view name, std::vector<std::string>& names) const {
    for (const Name& spelling : spellings_of(name))
        if (spelling.name != name) names.push_back(spelling.name);
}

bool NameCache::read_listing(const char* path, int64_t now, Kept& kept, int& error) {
    // Until the whole directory is in, the listing is not to be used again:
    // a reading cut short (by an exception too) leaves it so, and the next
    // lookup reads the directory afresh.
    kept.whole = false;
    kept.settled = false;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(path));
    if (!dir) {
        error = errno;
        descriptors_ran_out(error);  // throws for memory that ran out
        return false;
    }
    struct stat st {};
    if (::fstat(::dirfd(dir.get()), &st) != 0) {
        error = errno;
        return false;
    }
    ++directories_read_;
    kept.stamp = FileStamp::of(st);
    const bool settled = kept.stamp.last_change_ns() < now - settling_ns(::dirfd(dir.get()));
    auto& names = kept.listing.names_;
    names.clear();
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) break;
        names.push_back({folded(entry->d_name), entry->d_name, entry->d_type});
    }
    if (errno != 0) {
        error = errno;
        descriptors_ran_out(error);
        return false;
    }
    std::sort(names.begin(), names.end(), [](const Listing::Name& a, const Listing::Name& b) {
        return a.folded != b.folded ? a.folded < b.folded : a.name < b.name;
    });
    kept.settled = settled;
    kept.whole = true;
    kept.checked_at = now;
    kept.round = round_;
    return true;
}

const NameCache::Listing* NameCache::listing(const std::string& directory, int& error, bool& trusted) {
    const char* path = directory.empty() ? "." : directory.c_str();
    // The clock is read before the directory is looked at, so that a change
    // made while it is read shows as one made after the reading.
    const int64_t now = now_ns(clock_);
    auto kept = listings_.find(directory);
    if (kept != listings_.end() && kept->second.whole) {
        Kept& k = kept->second;
        if (k.round == round_ && now >= k.checked_at && now - k.checked_at < kTrustNs) {
            trusted = true;
            return &k.listing;
        }
        if (k.settled) {
            struct stat st {};
            ++directories_checked_;
            if (::stat(path, &st) != 0) {
                error = errno;
                listings_.erase(kept);
                return nullptr;
            }
            if (k.stamp == FileStamp::of(st)) {
                k.checked_at = now;
                k.round = round_;
                return &k.listing;
            }
        }
    }
    if (kept == listings_.end()) kept = listings_.try_emplace(directory).first;
    if (!read_listing(path, now, kept->second, error)) {
        listings_.erase(kept);
        return nullptr;
    }
    return &kept->second.listing;
}

namespace {

bool kept_as_is(std::string_view component) { return component.empty() || component == "." || component == ".."; }

// The tests of names and the searches of directories that one lookup makes:
// through the listings of CACHE when there is one, else on the file system
// each time. A directory the cache cannot list has its names tested with
// lstat all the same, which needs no descriptor, and gives no other
// spellings.
class Lookup {
public:
    Lookup(NameCache* cache, bool* short_of_descriptors) : cache_(cache), short_(short_of_descriptors) {}

    bool cached() const { return cache_ != nullptr; }
    // A listing was used as it was kept, unchecked: it may be out of date.
    bool trusted() const { return trusted_; }
    bool ran_short() const { return short_ != nullptr && *short_; }

    // Whether DIRECTORY ("" or ending in '/') holds COMPONENT, as lstat finds
    // names: a link counts whatever it leads to.
    bool exists(const std::string& directory, std::string_view component) {
        int error = 0;
        if (const NameCache::Listing* listing = listing_of(directory, error)) return listing->type_of(component).has_value();
        struct stat st {};
        return ::lstat((directory + std::string(component)).c_str(), &st) == 0;
    }

    // The other spellings of COMPONENT in DIRECTORY, in byte order; none
    // when the directory cannot be read, and then, for lack of descriptors,
    // the lookup ran short.
    std::vector<std::string> other_spellings(const std::string& directory, std::string_view component) {
        if (cache_ == nullptr) return folded_matches(directory, component, short_);
        std::vector<std::string> names;
        int error = 0;
        if (const NameCache::Listing* listing = listing_of(directory, error)) {
            listing->add_other_spellings(component, names);
        } else if (descriptors_ran_out(error) && short_ != nullptr) {
            *short_ = true;
        }
        return names;
    }

    // The type of COMPONENT in DIRECTORY as its listing tells it: DT_UNKNOWN
    // without a listing, or where the file system does not tell.
    unsigned char type_of(const std::string& directory, std::string_view component) {
        int error = 0;
        const NameCache::Listing* listing = listing_of(directory, error);
        const std::optional<unsigned char> type = listing != nullptr ? listing->type_of(component) : std::nullopt;
        return type.value_or(DT_UNKNOWN);
    }

private:
    const NameCache::Listing* listing_of(const std::string& directory, int& error) {
        if (cache_ == nullptr) return nullptr;
        bool trusted = false;
        const NameCache::Listing* listing = cache_->listing(directory, error, trusted);
        trusted_ = trusted_ || trusted;
        return listing;
    }

    NameCache* cache_;
    bool* short_;
    bool trusted_ = false;
};

// The spellings for one component of the name, tried in turn.
struct Level {
    size_t prefix;                     // length of the path resolved before this component
    std::vector<std::string> choices;
    size_t next = 0;                   // the next choice to try
    bool searched = false;             // choices holds every spelling there is
};

// A name without a backslash that names something as written: each of its
// components exists exactly as written, so it is the first path the search
// below tries and the one it gives. One lstat answers for all of them.
bool names_something_as_written(std::string_view name) {
    if (name.empty() || name.find('\\') != std::string_view::npos) return false;
    struct stat st {};
    return ::lstat(std::string(name).c_str(), &st) == 0;
}

// What a search gave: the path, and whether its last component was found in
// its directory (as lstat finds names; not told of ".", ".." or an empty
// last component, which are kept as they are), with its type as the
// directory's listing tells it.
struct Resolved {
    std::string path;
    enum class Found { kNo, kYes, kNotTold } found = Found::kNotTold;
    unsigned char type = DT_UNKNOWN;
};

// resolve(name) through LOOKUP, where MISSING tells that NAME, which holds
// no backslash, names nothing as written: then the lstat of the path that
// spells it letter for letter is not made again. A directory that cannot be
// read for lack of descriptors, when LOOKUP keeps count of that, ends the
// search (its result is then of no use); else such a directory gives no
// names, as any other that cannot be read.
Resolved resolve_missing(std::string_view name, Lookup& lookup, bool missing) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        parts.push_back(name.substr(start, end - start));
        if (end == name.size()) break;
        start = end + 1;
    }

    // A depth-first search over the spellings, one Level per component. The
    // first dead end met lies on the path of first choices, which is then
    // noted; every lookup after it is paid for out of the budget.
    std::string path;  // the path being tried, '/'-separated
    std::vector<Level> levels;
    std::string first_choices;
    bool noted = false;
    int budget = kSearchBudget;
    auto pay = [&] { return !noted || budget-- > 0; };
    const auto not_found = [&] { return Resolved{first_choices, Resolved::Found::kNo}; };

    for (;;) {
        // The choices for the next component.
        const std::string_view component = parts[levels.size()];
        Level level{path.size(), {}};
        if (kept_as_is(component)) {
            level.choices.emplace_back(component);
            level.searched = true;
        } else {
            if (!pay()) return not_found();
            const bool known_missing = missing && path.size() + component.size() == name.size() &&
                                       name.starts_with(path) && name.ends_with(component);
            if (!known_missing && lookup.exists(path, component)) {
                level.choices.emplace_back(component);
            } else {
                if (!pay()) return not_found();
                level.choices = lookup.other_spellings(path, component);
                if (lookup.ran_short()) return {};
                level.searched = true;
            }
        }
        levels.push_back(std::move(level));

        // Takes the next choice of the deepest component that has one left.
        for (;;) {
            if (levels.empty()) return not_found();
            Level& top = levels.back();
            const size_t at = levels.size() - 1;
            path.resize(top.prefix);
            if (top.next < top.choices.size()) {
                const std::string& choice = top.choices[top.next++];
                if (at + 1 == parts.size()) {
                    Resolved resolved{path + choice};
                    if (!kept_as_is(parts[at])) {
                        resolved.found = Resolved::Found::kYes;
                        if (lookup.cached()) resolved.type = lookup.type_of(path, choice);
                    }
                    return resolved;
                }
                path += choice;
                path += '/';
                break;
            }
            if (!top.searched) {
                // The exact spelling led nowhere: the others of its directory.
                if (!pay()) return not_found();
                top.choices = lookup.other_spellings(path, parts[at]);
                if (lookup.ran_short()) return {};
                top.next = 0;
                top.searched = true;
                continue;
            }
            if (!noted) {
                // Nothing matches here: this component and the rest as written.
                first_choices = path;
                for (size_t k = at; k < parts.size(); ++k) {
                    first_choices += parts[k];
                    if (k + 1 < parts.size()) first_choices += '/';
                }
                noted = true;
            }
            levels.pop_back();
        }
    }
}

// resolve(name) through LOOKUP. Without a cache, a name without a backslash
// is first tested as written, with one lstat; through a cache the listings
// answer for it as for any other.
Resolved resolve_through(std::string_view name, Lookup& lookup) {
    if (lookup.cached()) return resolve_missing(name, lookup, false);
    if (names_something_as_written(name)) return {std::string(name), Resolved::Found::kYes};
    return resolve_missing(name, lookup, !name.empty() && name.find('\\') == std::string_view::npos);
}

}  // namespace

std::string resolve(std::string_view name, NameCache* cache) {
    Lookup lookup(cache, nullptr);
    return resolve_through(name, lookup).path;
}

process::FilePtr open(const char* name, const char* mode) {
    if (name == nullptr || mode == nullptr) return nullptr;
    return process::FilePtr(std::fopen(resolve(name).c_str(), mode));
}

std::string directory_of(std::string_view name) {
    size_t last = name.size();
    while (last > 0 && !is_separator(name[last - 1])) --last;
    if (last == 0) return {};
    if (last == 1) return "/";
    return std::string(name.substr(0, last - 1));
}

namespace {

// Whether NAME is looked for in the other directory ALSO_IN too, when it is
// not found from the current one.
bool also_in_other(std::string_view name, const std::string& also_in) {
    return !name.empty() && !is_separator(name[0]) && !also_in.empty();
}

// Whether what RESOLVED names can be stat'ed (the lookup's listings may
// already tell that it cannot).
bool stat_finds(const Resolved& resolved, const Lookup& lookup) {
    if (lookup.cached() && resolved.found == Resolved::Found::kNo) return false;
    struct stat st {};
    return ::stat(resolved.path.c_str(), &st) == 0;
}

// find(name, also_in) through LOOKUP; FOUND tells whether the path names something.
std::string find_through(std::string_view name, const std::string& also_in, Lookup& lookup, bool& found) {
    Resolved here = resolve_through(name, lookup);
    found = stat_finds(here, lookup);
    if (found || !also_in_other(name, also_in)) return std::move(here.path);
    Resolved there = resolve_through(also_in + '/' + std::string(name), lookup);
    found = stat_finds(there, lookup);
    return found ? std::move(there.path) : std::move(here.path);
}

}  // namespace

std::string find(std::string_view name, const std::string& also_in, NameCache* cache) {
    // What trusted listings do not find is looked for again in listings
    // checked against their directories.
    for (bool checked = false;; checked = true) {
        Lookup lookup(cache, nullptr);
        bool found = false;
        std::string path = find_through(name, also_in, lookup, found);
        if (found || checked || !lookup.trusted()) return path;
        cache->check_all();
    }
}

ReadOnlyFile::ReadOnlyFile(std::string path, int descriptor, const struct stat& status)
    : path_(std::move(path)), descriptor_(descriptor), status_(status), failure_(OpenFailure::kNone) {}

ReadOnlyFile::~ReadOnlyFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : path_(std::move(other.path_)),
      descriptor_(std::exchange(other.descriptor_, -1)),
      status_(other.status_),
      failure_(std::exchange(other.failure_, OpenFailure::kOther)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        path_ = std::move(other.path_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        status_ = other.status_;
        failure_ = std::exchange(other.failure_, OpenFailure::kOther);
    }
    return *this;
}

size_t ReadOnlyFile::read_at(uint64_t offset, std::span<uint8_t> bytes) const {
    const auto size = static_cast<uint64_t>(std::max<off_t>(status_.st_size, 0));
    size_t done = 0;
    while (done < bytes.size()) {
        if (offset + done > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) break;
        const size_t asked = bytes.size() - done;
        const ssize_t got = ::pread(descriptor_, bytes.data() + done, asked, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
        // Short at the size the file had: its end, as the next read would tell.
        if (static_cast<size_t>(got) < asked && offset + done >= size) break;
    }
    return done;
}

int ReadOnlyFile::release() {
    if (descriptor_ >= 0) failure_ = OpenFailure::kOther;
    return std::exchange(descriptor_, -1);
}

namespace {

// Opens what RESOLVED names if it is a regular file; else not open, with
// kNotFound when a stat would not find it. A name the lookup's listing shows
// as a regular file is opened at once; one it shows as something else is
// refused unopened, but for a link, which is stat'ed first, as a name is
// whose type is not told. The open never waits: a FIFO put in the place of a
// regular file since its directory was listed is opened without a writer,
// and the fstat of what was opened refuses it.
ReadOnlyFile open_resolved(Resolved resolved, const Lookup& lookup) {
    struct stat st {};
    bool stated = false;
    if (lookup.cached() && resolved.found == Resolved::Found::kNo) return ReadOnlyFile(OpenFailure::kNotFound);
    if (resolved.found == Resolved::Found::kYes && resolved.type != DT_UNKNOWN && resolved.type != DT_LNK) {
        if (resolved.type != DT_REG) return ReadOnlyFile(OpenFailure::kNotRegular);
    } else {
        if (::stat(resolved.path.c_str(), &st) != 0) return ReadOnlyFile(OpenFailure::kNotFound);
        if (!S_ISREG(st.st_mode)) return ReadOnlyFile(OpenFailure::kNotRegular);
        stated = true;
    }
    const int fd = ::open(resolved.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (descriptors_ran_out(errno)) return ReadOnlyFile(OpenFailure::kOutOfDescriptors);
        if (stated) return ReadOnlyFile(OpenFailure::kOther);
        // Told of by the listing alone: what a stat finds there decides, as
        // it would have had it come first.
        if (::stat(resolved.path.c_str(), &st) != 0) return ReadOnlyFile(OpenFailure::kNotFound);
        return ReadOnlyFile(S_ISREG(st.st_mode) ? OpenFailure::kOther : OpenFailure::kNotRegular);
    }
    // Again on what was opened, in case the name was replaced in between.
    const bool stated_open = ::fstat(fd, &st) == 0;
    if (!stated_open || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadOnlyFile(stated_open ? OpenFailure::kNotRegular : OpenFailure::kOther);
    }
    return ReadOnlyFile(std::move(resolved.path), fd, st);
}

// open_regular through LOOKUP.
ReadOnlyFile open_through(std::string_view name, const std::string& also_in, Lookup& lookup) {
    Resolved here = resolve_through(name, lookup);
    if (lookup.ran_short()) return ReadOnlyFile(OpenFailure::kOutOfDescriptors);
    ReadOnlyFile file = open_resolved(std::move(here), lookup);
    if (file.failure() != OpenFailure::kNotFound || !also_in_other(name, also_in)) return file;
    Resolved there = resolve_through(also_in + '/' + std::string(name), lookup);
    if (lookup.ran_short()) return ReadOnlyFile(OpenFailure::kOutOfDescriptors);
    return open_resolved(std::move(there), lookup);
}

}  // namespace

ReadOnlyFile open_regular(std::string_view name, const std::string& also_in, NameCache* cache) {
    // A failure that trusted listings led to is looked into again through
    // listings checked against their directories: it is told of the
    // directories as they are.
    for (bool checked = false;; checked = true) {
        bool short_of_descriptors = false;
        Lookup lookup(cache, &short_of_descriptors);
        ReadOnlyFile file = open_through(name, also_in, lookup);
        const OpenFailure failure = file.failure();
        if (checked || !lookup.trusted() || (failure != OpenFailure::kNotFound && failure != OpenFailure::kNotRegular))
            return file;
        cache->check_all();
    }
}

process::FilePtr open_for_reading(std::string_view name, const std::string& also_in, NameCache* cache,
                               OpenFailure* failure) {
    const auto failed = [failure](OpenFailure why) {
        if (failure != nullptr) *failure = why;
        return nullptr;
    };
    ReadOnlyFile opened = open_regular(name, also_in, cache);
    if (!opened.is_open()) return failed(opened.failure());
    const int fd = opened.release();
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return failed(OpenFailure::kOther);
    }
    process::FilePtr file(::fdopen(fd, "rb"));
    if (!file) {
        const int error = errno;
        ::close(fd);
        return failed(descriptors_ran_out(error) ? OpenFailure::kOutOfDescriptors : OpenFailure::kOther);
    }
    if (failure != nullptr) *failure = OpenFailure::kNone;
    return file;
}

}  // namespace path_lookup
