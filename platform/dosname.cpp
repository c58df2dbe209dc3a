#include "platform/dosname.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace dosname {

namespace {

struct DIR_CLOSER {
    void operator()(DIR* d) const { ::closedir(d); }
};

bool IS_SEPARATOR(char c) { return c == '\\' || c == '/'; }

char FOLD(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SAME_WITHOUT_CASE(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FOLD(a[i]) != FOLD(b[i])) return false;
    return true;
}

bool EXISTS(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The names in directory DIRPATH ("" for the current directory, else ending
// in '/') that equal COMPONENT without regard to case, other than COMPONENT
// itself, in byte order; none when the directory cannot be read.
std::vector<std::string> FOLDED_MATCHES(const std::string& DIRPATH, std::string_view COMPONENT) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, DIR_CLOSER> dir(::opendir(DIRPATH.empty() ? "." : DIRPATH.c_str()));
    if (!dir) return names;
    while (const dirent* ent = ::readdir(dir.get())) {
        const std::string_view name(ent->d_name);
        if (name != COMPONENT && SAME_WITHOUT_CASE(name, COMPONENT)) names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool KEPT_AS_IS(std::string_view component) { return component.empty() || component == "." || component == ".."; }

// The choices for one component of the name, tried in turn.
struct LEVEL {
    size_t PREFIX;                    // length of the path resolved before this component
    std::vector<std::string> CHOICES;
    size_t NEXT = 0;                  // the next choice to try
    bool SEARCHED = false;            // CHOICES holds every spelling there is
};

}  // namespace

std::string RESOLVE(const char* NAME) {
    if (NAME == nullptr) return {};
    const std::string_view all(NAME);
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        size_t end = start;
        while (end < all.size() && !IS_SEPARATOR(all[end])) ++end;
        parts.push_back(all.substr(start, end - start));
        if (end == all.size()) break;
        start = end + 1;
    }

    // A depth-first search over the spellings, one LEVEL per component. The
    // first dead end met lies on the path of first choices, which is then
    // noted; every lookup after it is paid for out of the budget.
    std::string path;  // the path being tried, '/'-separated
    std::vector<LEVEL> levels;
    std::string first_choices;
    bool noted = false;
    int budget = SEARCH_BUDGET;
    auto pay = [&] { return !noted || budget-- > 0; };

    for (;;) {
        // The choices for the next component.
        const size_t i = levels.size();
        const std::string_view component = parts[i];
        LEVEL level{path.size(), {}};
        if (KEPT_AS_IS(component)) {
            level.CHOICES.emplace_back(component);
            level.SEARCHED = true;
        } else {
            if (!pay()) return first_choices;
            if (EXISTS(path + std::string(component))) {
                level.CHOICES.emplace_back(component);
            } else {
                if (!pay()) return first_choices;
                level.CHOICES = FOLDED_MATCHES(path, component);
                level.SEARCHED = true;
            }
        }
        levels.push_back(std::move(level));

        // Takes the next choice of the deepest component that has one left.
        for (;;) {
            if (levels.empty()) return first_choices;
            LEVEL& top = levels.back();
            const size_t at = levels.size() - 1;
            path.resize(top.PREFIX);
            if (top.NEXT < top.CHOICES.size()) {
                path += top.CHOICES[top.NEXT++];
                if (at + 1 == parts.size()) return path;
                path += '/';
                break;
            }
            if (!top.SEARCHED) {
                // The exact spelling led nowhere: the others of its directory.
                if (!pay()) return first_choices;
                top.CHOICES = FOLDED_MATCHES(path, parts[at]);
                top.NEXT = 0;
                top.SEARCHED = true;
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

std::FILE* DOS_FOPEN(const char* NAME, const char* MODE) {
    if (NAME == nullptr || MODE == nullptr) return nullptr;
    return std::fopen(RESOLVE(NAME).c_str(), MODE);
}

std::string DIRECTORY_OF(const char* NAME) {
    if (NAME == nullptr) return {};
    const std::string_view name(NAME);
    size_t last = name.size();
    while (last > 0 && !IS_SEPARATOR(name[last - 1])) --last;
    if (last == 0) return {};
    if (last == 1) return "/";
    return std::string(name.substr(0, last - 1));
}

std::string FIND(const char* NAME, const std::string& ALSO_IN) {
    if (NAME == nullptr) return {};
    std::string here = RESOLVE(NAME);
    struct stat st {};
    if (::stat(here.c_str(), &st) == 0) return here;
    if (NAME[0] == '\0' || IS_SEPARATOR(NAME[0]) || ALSO_IN.empty()) return here;
    std::string there = RESOLVE((ALSO_IN + '/' + NAME).c_str());
    return ::stat(there.c_str(), &st) == 0 ? there : here;
}

std::FILE* DOS_FOPEN_READ(const char* NAME, const std::string& ALSO_IN) {
    if (NAME == nullptr) return nullptr;
    const std::string path = FIND(NAME, ALSO_IN);
    // Tested before opening, so that no device is opened at all; and again on
    // what was opened, in case the name was replaced in between. A FIFO opened
    // without O_NONBLOCK would wait for a writer.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) ::close(fd);
    return file;
}

}  // namespace dosname
