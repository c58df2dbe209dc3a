#include "platform/dosname.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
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

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The names in directory DIRECTORY ("" for the current directory, else
// ending in '/') that equal COMPONENT without regard to case, other than
// COMPONENT itself, in byte order; none when the directory cannot be read.
std::vector<std::string> folded_matches(const std::string& directory, std::string_view component) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.empty() ? "." : directory.c_str()));
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (name != component && same_without_case(name, component)) names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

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

}  // namespace

std::string resolve(std::string_view name) {
    if (names_something_as_written(name)) return std::string(name);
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
            if (exists(path + std::string(component))) {
                level.choices.emplace_back(component);
            } else {
                if (!pay()) return first_choices;
                level.choices = folded_matches(path, component);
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
                top.choices = folded_matches(path, parts[at]);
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
std::string find_with_status(std::string_view name, const std::string& also_in, struct stat& st, bool& found) {
    // A name without a backslash that stat finds as written is what resolve gives
    // (stat succeeding implies lstat does), and it is found here.
    if (!name.empty() && name.find('\\') == std::string_view::npos) {
        std::string as_written(name);
        if (::stat(as_written.c_str(), &st) == 0) {
            found = true;
            return as_written;
        }
    }
    std::string here = resolve(name);
    found = ::stat(here.c_str(), &st) == 0;
    if (found || name.empty() || is_separator(name[0]) || also_in.empty()) return here;
    std::string there = resolve(also_in + '/' + std::string(name));
    found = ::stat(there.c_str(), &st) == 0;
    return found ? there : here;
}

}  // namespace

std::string find(std::string_view name, const std::string& also_in) {
    struct stat st {};
    bool found = false;
    return find_with_status(name, also_in, st, found);
}

ReadOnlyFile::ReadOnlyFile(std::string path, int descriptor, const struct stat& status)
    : path_(std::move(path)), descriptor_(descriptor), status_(status) {}

ReadOnlyFile::~ReadOnlyFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : path_(std::move(other.path_)), descriptor_(std::exchange(other.descriptor_, -1)), status_(other.status_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        path_ = std::move(other.path_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        status_ = other.status_;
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

int ReadOnlyFile::release() { return std::exchange(descriptor_, -1); }

ReadOnlyFile open_regular(std::string_view name, const std::string& also_in) {
    // Tested before opening, so that no device is opened at all; and again on
    // what was opened, in case the name was replaced in between. A FIFO opened
    // without O_NONBLOCK would wait for a writer; on a regular file the flag
    // changes nothing.
    struct stat st {};
    bool found = false;
    std::string path = find_with_status(name, also_in, st, found);
    if (!found || !S_ISREG(st.st_mode)) return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    return ReadOnlyFile(std::move(path), fd, st);
}

misc::FilePtr open_for_reading(std::string_view name, const std::string& also_in) {
    ReadOnlyFile opened = open_regular(name, also_in);
    if (!opened.is_open()) return nullptr;
    const int fd = opened.release();
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    misc::FilePtr file(::fdopen(fd, "rb"));
    if (!file) ::close(fd);
    return file;
}

}  // namespace dosname
