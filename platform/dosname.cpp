#include "platform/dosname.hpp"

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

namespace dosname {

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

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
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

// With CACHE, from its listing of DIRECTORY when it has one.
std::vector<std::string> folded_matches(const std::string& directory, std::string_view component, NameCache* cache,
                                        bool* short_of_descriptors) {
    std::vector<std::string> names;
    if (cache != nullptr && cache->folded_matches(directory, component, names)) return names;
    return folded_matches(directory, component, short_of_descriptors);
}

std::string folded(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) c = fold(c);
    return upper;
}

int64_t nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

// The system's clock as file systems stamp changes with it: on Linux the
// clock of the last tick, which a change made after reading it cannot come
// before.
int64_t system_now() {
    timespec now{};
#ifdef CLOCK_REALTIME_COARSE
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
#else
    ::clock_gettime(CLOCK_REALTIME, &now);
#endif
    return nanoseconds(now);
}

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

FileStamp FileStamp::of(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
            nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

bool NameCache::read_listing(const char* path, Listing& listing) {
    // The clock is read before the directory's times, so that a change made
    // while it is read shows as one made after the reading.
    const int64_t now = clock_ != nullptr ? clock_() : system_now();
    // Until the whole directory is in, the listing is not to be used again:
    // a reading cut short (by an exception too) leaves it unsettled, so that
    // the next lookup reads the directory afresh.
    listing.settled = false;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(path));
    if (!dir) {
        descriptors_ran_out(errno);  // throws for memory that ran out
        return false;
    }
    struct stat st {};
    if (::fstat(::dirfd(dir.get()), &st) != 0) return false;
    ++directories_read_;
    listing.stamp = FileStamp::of(st);
    const bool settled = listing.stamp.last_change_ns() < now - settling_ns(::dirfd(dir.get()));
    listing.names.clear();
    while (const dirent* entry = ::readdir(dir.get())) listing.names.emplace_back(folded(entry->d_name), entry->d_name);
    std::sort(listing.names.begin(), listing.names.end());
    listing.settled = settled;
    return true;
}

bool NameCache::folded_matches(const std::string& directory, std::string_view component,
                               std::vector<std::string>& names) {
    const char* path = directory.empty() ? "." : directory.c_str();
    auto kept = listings_.find(directory);
    bool holds = false;
    if (kept != listings_.end() && kept->second.settled) {
        struct stat st {};
        if (::stat(path, &st) != 0) return false;
        holds = kept->second.stamp == FileStamp::of(st);
    }
    if (!holds) {
        if (kept == listings_.end()) kept = listings_.try_emplace(directory).first;
        if (!read_listing(path, kept->second)) {
            listings_.erase(kept);
            return false;
        }
    }
    const std::string key = folded(component);
    const auto& all = kept->second.names;
    auto at = std::lower_bound(all.begin(), all.end(), key, [](const auto& entry, const std::string& k) { return entry.first < k; });
    for (; at != all.end() && at->first == key; ++at)
        if (at->second != component) names.push_back(at->second);
    return true;
}

namespace {

bool kept_as_is(std::string_view component) { return component.empty() || component == "." || component == ".."; }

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

// resolve(name, cache), where MISSING tells that NAME, which holds no
// backslash, names nothing as written: then the lstat of the path that spells
// it letter for letter is not made again. With SHORT, a directory that cannot
// be read for lack of descriptors sets it and ends the search (its result is
// then of no use); without, such a directory gives no names, as any other
// that cannot be read.
std::string resolve_missing(std::string_view name, NameCache* cache, bool missing, bool* short_of_descriptors = nullptr) {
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

    for (;;) {
        // The choices for the next component.
        const std::string_view component = parts[levels.size()];
        Level level{path.size(), {}};
        if (kept_as_is(component)) {
            level.choices.emplace_back(component);
            level.searched = true;
        } else {
            if (!pay()) return first_choices;
            std::string exact = path + std::string(component);
            if (!(missing && exact == name) && exists(exact)) {
                level.choices.emplace_back(component);
            } else {
                if (!pay()) return first_choices;
                level.choices = folded_matches(path, component, cache, short_of_descriptors);
                if (short_of_descriptors != nullptr && *short_of_descriptors) return {};
                level.searched = true;
            }
        }
        levels.push_back(std::move(level));

        // Takes the next choice of the deepest component that has one left.
        for (;;) {
            if (levels.empty()) return first_choices;
            Level& top = levels.back();
            const size_t at = levels.size() - 1;
            path.resize(top.prefix);
            if (top.next < top.choices.size()) {
                path += top.choices[top.next++];
                if (at + 1 == parts.size()) return path;
                path += '/';
                break;
            }
            if (!top.searched) {
                // The exact spelling led nowhere: the others of its directory.
                if (!pay()) return first_choices;
                top.choices = folded_matches(path, parts[at], cache, short_of_descriptors);
                if (short_of_descriptors != nullptr && *short_of_descriptors) return {};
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

// resolve(name, cache); with SHORT, as resolve_missing tells it.
std::string resolve_telling(std::string_view name, NameCache* cache, bool* short_of_descriptors) {
    if (names_something_as_written(name)) return std::string(name);
    return resolve_missing(name, cache, !name.empty() && name.find('\\') == std::string_view::npos,
                           short_of_descriptors);
}

}  // namespace

std::string resolve(std::string_view name, NameCache* cache) { return resolve_telling(name, cache, nullptr); }

misc::FilePtr open(const char* name, const char* mode) {
    if (name == nullptr || mode == nullptr) return nullptr;
    return misc::FilePtr(std::fopen(resolve(name).c_str(), mode));
}

std::string directory_of(std::string_view name) {
    size_t last = name.size();
    while (last > 0 && !is_separator(name[last - 1])) --last;
    if (last == 0) return {};
    if (last == 1) return "/";
    return std::string(name.substr(0, last - 1));
}

namespace {

// find(name, also_in), and in ST what stat says of that path (when FOUND).
// With SHORT, a directory of the lookup that cannot be read for lack of
// descriptors sets it and ends the lookup, with nothing found.
std::string find_with_status(std::string_view name, const std::string& also_in, NameCache* cache, struct stat& st,
                             bool& found, bool* short_of_descriptors = nullptr) {
    // A name without a backslash that stat finds as written is what resolve gives
    // (stat succeeding implies lstat does), and it is found here. One that
    // lstat does not find (so stat would not either) is resolved without
    // testing it again.
    bool missing = false;
    if (!name.empty() && name.find('\\') == std::string_view::npos) {
        std::string as_written(name);
        missing = ::lstat(as_written.c_str(), &st) != 0;
        if (!missing && ::stat(as_written.c_str(), &st) == 0) {
            found = true;
            return as_written;
        }
    }
    const auto short_now = [&] { return short_of_descriptors != nullptr && *short_of_descriptors; };
    std::string here = missing ? resolve_missing(name, cache, true, short_of_descriptors)
                               : resolve_telling(name, cache, short_of_descriptors);
    if (short_now()) return {};
    found = ::stat(here.c_str(), &st) == 0;
    if (found || name.empty() || is_separator(name[0]) || also_in.empty()) return here;
    std::string there = resolve_telling(also_in + '/' + std::string(name), cache, short_of_descriptors);
    if (short_now()) {
        found = false;
        return {};
    }
    found = ::stat(there.c_str(), &st) == 0;
    return found ? there : here;
}

}  // namespace

std::string find(std::string_view name, const std::string& also_in, NameCache* cache) {
    struct stat st {};
    bool found = false;
    return find_with_status(name, also_in, cache, st, found);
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
    size_t done = 0;
    while (done < bytes.size()) {
        if (offset + done > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) break;
        const ssize_t got = ::pread(descriptor_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

int ReadOnlyFile::release() {
    if (descriptor_ >= 0) failure_ = OpenFailure::kOther;
    return std::exchange(descriptor_, -1);
}

ReadOnlyFile open_regular(std::string_view name, const std::string& also_in, NameCache* cache) {
    // Tested before opening, so that no device is opened at all; and again on
    // what was opened, in case the name was replaced in between. A FIFO opened
    // without O_NONBLOCK would wait for a writer; on a regular file the flag
    // changes nothing.
    struct stat st {};
    bool found = false;
    bool short_of_descriptors = false;
    std::string path = find_with_status(name, also_in, cache, st, found, &short_of_descriptors);
    if (short_of_descriptors) return ReadOnlyFile(OpenFailure::kOutOfDescriptors);
    if (!found) return ReadOnlyFile(OpenFailure::kNotFound);
    if (!S_ISREG(st.st_mode)) return ReadOnlyFile(OpenFailure::kNotRegular);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return ReadOnlyFile(descriptors_ran_out(errno) ? OpenFailure::kOutOfDescriptors : OpenFailure::kOther);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const OpenFailure failure = S_ISREG(st.st_mode) ? OpenFailure::kOther : OpenFailure::kNotRegular;
        ::close(fd);
        return ReadOnlyFile(failure);
    }
    return ReadOnlyFile(std::move(path), fd, st);
}

misc::FilePtr open_for_reading(std::string_view name, const std::string& also_in, NameCache* cache,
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
    misc::FilePtr file(::fdopen(fd, "rb"));
    if (!file) {
        const int error = errno;
        ::close(fd);
        return failed(descriptors_ran_out(error) ? OpenFailure::kOutOfDescriptors : OpenFailure::kOther);
    }
    if (failure != nullptr) *failure = OpenFailure::kNone;
    return file;
}

}  // namespace dosname
