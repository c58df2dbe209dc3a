#include "platform/dosname.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string_view>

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

// The name in directory DIRPATH that equals COMPONENT without regard to case,
// the first in byte order when several do; nothing when none does or the
// directory cannot be read.
std::optional<std::string> FIND_FOLDED(const std::string& DIRPATH, std::string_view COMPONENT) {
    std::unique_ptr<DIR, DIR_CLOSER> dir(::opendir(DIRPATH.empty() ? "." : DIRPATH.c_str()));
    if (!dir) return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* ent = ::readdir(dir.get())) {
        std::string_view name(ent->d_name);
        if (!SAME_WITHOUT_CASE(name, COMPONENT)) continue;
        if (!best || name < std::string_view(*best)) best = std::string(name);
    }
    return best;
}

}  // namespace

std::string RESOLVE(const char* NAME) {
    if (NAME == nullptr) return {};
    std::string_view rest(NAME);
    std::string path;     // what has been resolved so far, '/'-separated
    bool found = true;    // false once a component matched nothing
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < rest.size() && !IS_SEPARATOR(rest[end])) ++end;
        std::string_view component = rest.substr(start, end - start);
        if (found && !component.empty() && component != "." && component != "..") {
            std::string exact = path + std::string(component);
            if (!EXISTS(exact)) {
                // path is empty for the current directory, or ends in '/'.
                if (auto folded = FIND_FOLDED(path, component)) {
                    path += *folded;
                } else {
                    path += component;
                    found = false;
                }
            } else {
                path = std::move(exact);
            }
        } else {
            path += component;
        }
        if (end == rest.size()) break;
        path += '/';
        start = end + 1;
    }
    return path;
}

std::FILE* DOS_FOPEN(const char* NAME, const char* MODE) {
    if (NAME == nullptr || MODE == nullptr) return nullptr;
    return std::fopen(RESOLVE(NAME).c_str(), MODE);
}

}  // namespace dosname
