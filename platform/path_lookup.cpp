#include "platform/path_lookup.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

}  // namespace

std::span<const Directories::Listing::Name> Directories::Listing::spellings_of(std::string_view name) const {
    const auto first = std::lower_bound(names_.begin(), names_.end(), name, [](const Name& entry, std::string_view n) {
        return compare_folded(entry.folded, n) < 0;
    });
    auto end = first;
    while (end != names_.end() && compare_folded(end->folded, name) == 0) ++end;
    return {first, end};
}

std::optional<unsigned char> Directories::Listing::type_of(std::string_view name) const {
    for (const Name& spelling : spellings_of(name))
        if (spelling.name == name) return spelling.type;
    return std::nullopt;
}

void Directories::Listing::add_other_spellings(std::string_view name, std::vector<std::string>& names) const {
    for (const Name& spelling : spellings_of(name))
        if (spelling.name != name) names.push_back(spelling.name);
}

const Directories::Listing* Directories::listing(const std::string& directory, int& error) {
    if (const auto kept = listings_.find(directory); kept != listings_.end()) return &kept->second;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.empty() ? "." : directory.c_str()));
    if (!dir) {
        error = errno;
        descriptors_ran_out(error);  // throws for memory that ran out
        return nullptr;
    }
    ++directories_read_;
    Listing listing;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) break;
        listing.names_.push_back({folded(entry->d_name), entry->d_name, entry->d_type});
    }
    // A reading cut short is not kept: the next lookup reads the directory again.
    if (errno != 0) {
        error = errno;
        descriptors_ran_out(error);
        return nullptr;
    }
    std::sort(listing.names_.begin(), listing.names_.end(), [](const Listing::Name& a, const Listing::Name& b) {
        return a.folded != b.folded ? a.folded < b.folded : a.name < b.name;
    });
    return &listings_.emplace(directory, std::move(listing)).first->second;
}

namespace {

bool kept_as_is(std::string_view component) { return component.empty() || component == "." || component == ".."; }

// The tests of names and the searches of directories that one lookup makes:
// in the listings of DIRECTORIES when there are some, else on the file system
// each time. A directory that cannot be listed has its names tested with
// lstat all the same, which needs no descriptor, and gives no other
// spellings.
class Lookup {
public:
    Lookup(Directories* directories, bool* short_of_descriptors)
        : directories_(directories), short_(short_of_descriptors) {}

    bool listed() const { return directories_ != nullptr; }
    bool ran_short() const { return short_ != nullptr && *short_; }

    // Whether DIRECTORY ("" or ending in '/') holds COMPONENT, as lstat finds
    // names: a link counts whatever it leads to.
    bool exists(const std::string& directory, std::string_view component) {
        int error = 0;
        if (const Directories::Listing* listing = listing_of(directory, error))
            return listing->type_of(component).has_value();
        struct stat st {};
        return ::lstat((directory + std::string(component)).c_str(), &st) == 0;
    }

    // The other spellings of COMPONENT in DIRECTORY, in byte order; none
    // when the directory cannot be read, and then, for lack of descriptors,
    // the lookup ran short.
    std::vector<std::string> other_spellings(const std::string& directory, std::string_view component) {
        if (directories_ == nullptr) return folded_matches(directory, component, short_);
        std::vector<std::string> names;
        int error = 0;
        if (const Directories::Listing* listing = listing_of(directory, error)) {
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
        const Directories::Listing* listing = listing_of(directory, error);
        const std::optional<unsigned char> type = listing != nullptr ? listing->type_of(component) : std::nullopt;
        return type.value_or(DT_UNKNOWN);
    }

private:
    const Directories::Listing* listing_of(const std::string& directory, int& error) {
        return directories_ != nullptr ? directories_->listing(directory, error) : nullptr;
    }

    Directories* directories_;
    bool* short_;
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
// below tries and the one it returns. One lstat tells it for all of them.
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
                        if (lookup.listed()) resolved.type = lookup.type_of(path, choice);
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

// resolve(name) through LOOKUP. Without listings, a name without a backslash
// is first tested as written, with one lstat; with them the listings tell of
// it as of any other.
Resolved resolve_through(std::string_view name, Lookup& lookup) {
    if (lookup.listed()) return resolve_missing(name, lookup, false);
    if (names_something_as_written(name)) return {std::string(name), Resolved::Found::kYes};
    return resolve_missing(name, lookup, !name.empty() && name.find('\\') == std::string_view::npos);
}

}  // namespace

std::string resolve(std::string_view name) {
    Lookup lookup(nullptr, nullptr);
    return resolve_through(name, lookup).path;
}

FilePtr open(const char* name, const char* mode) {
    if (name == nullptr || mode == nullptr) return nullptr;
    return FilePtr(std::fopen(resolve(name).c_str(), mode));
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

// What RESOLVED names, as a stat would tell it: kNotFound, kNotRegular, or
// kNone for a regular file. The listing's type tells it without a system
// call for a name it holds that is no link; a link, or a name whose type is
// not told, is stat'ed.
OpenFailure what_is_at(const Resolved& resolved) {
    if (resolved.found == Resolved::Found::kNo) return OpenFailure::kNotFound;
    if (resolved.found == Resolved::Found::kYes && resolved.type != DT_UNKNOWN && resolved.type != DT_LNK)
        return resolved.type == DT_REG ? OpenFailure::kNone : OpenFailure::kNotRegular;
    struct stat st {};
    if (::stat(resolved.path.c_str(), &st) != 0) return OpenFailure::kNotFound;
    return S_ISREG(st.st_mode) ? OpenFailure::kNone : OpenFailure::kNotRegular;
}

}  // namespace

Location Directories::locate(std::string_view name, const std::string& also_in) {
    bool short_of_descriptors = false;
    Lookup lookup(this, &short_of_descriptors);
    const Location ran_short{{}, OpenFailure::kOutOfDescriptors};
    Resolved here = resolve_through(name, lookup);
    if (lookup.ran_short()) return ran_short;
    const OpenFailure here_is = what_is_at(here);
    if (here_is != OpenFailure::kNotFound || !also_in_other(name, also_in)) return {std::move(here.path), here_is};
    Resolved there = resolve_through(also_in + '/' + std::string(name), lookup);
    if (lookup.ran_short()) return ran_short;
    const OpenFailure there_is = what_is_at(there);
    if (there_is != OpenFailure::kNotFound) return {std::move(there.path), there_is};
    return {std::move(here.path), OpenFailure::kNotFound};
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

namespace {

// Why an open of an existing name's path failed with ERROR.
OpenFailure open_failure(int error) {
    if (descriptors_ran_out(error)) return OpenFailure::kOutOfDescriptors;
    if (error == ENOENT || error == ENOTDIR || error == ELOOP) return OpenFailure::kNotFound;
    return OpenFailure::kOther;
}

}  // namespace

ReadOnlyFile open_regular(const Location& file) {
    if (file.failure != OpenFailure::kNone) return ReadOnlyFile(file.failure);
    // Non-blocking, so that a FIFO put where a regular file was opens
    // without waiting for a writer; the fstat then tells it is no regular file.
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return ReadOnlyFile(open_failure(errno));
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
    if (!stated || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadOnlyFile(stated ? OpenFailure::kNotRegular : OpenFailure::kOther);
    }
    return ReadOnlyFile(file.path, fd, st);
}

}  // namespace path_lookup
