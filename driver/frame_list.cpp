#include "driver/frame_list.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/path_lookup.hpp"
#include "slide/reader.hpp"

namespace reelsmith {

namespace {

// An upper-cased entry is a slide when what follows its first dot is exactly
// this, and a rendering replay file otherwise ("DIR.OLD\FRAME.SLD" is a replay
// file): the old program told them apart so, and lists rely on it (pinned by
// FrameList.SlideOrReplay).
constexpr std::string_view kSlideExtension = ".SLD";

// Reads a frame list a character at a time. A carriage return right before
// a line feed is dropped, as DOS text files end their lines with both. One
// character of each kind may be read ahead. The line rules are those the old
// program read its lists by (pinned by FrameList.LinesAndPieces).
class EntryReader {
public:
    explicit EntryReader(std::FILE* file) : file_(file) {}

    // The next entry; nothing at the end of the list. A line end ends the
    // entry; a line longer than an entry comes in pieces, and a line end
    // right after a full piece belongs to that piece rather than making an
    // empty entry of its own.
    std::optional<std::string> next() {
        int c = list_char();
        if (c == EOF) return std::nullopt;
        std::string entry;
        while (c != EOF && c != '\n') {
            entry += static_cast<char>(c);
            if (entry.size() == FrameList::kEntryMax) {
                c = list_char();
                if (c != EOF && c != '\n') char_ahead_ = c;
                break;
            }
            c = list_char();
        }
        return entry;
    }

private:
    static constexpr int kNone = -2;

    int raw_char() {
        const int c = raw_ahead_;
        raw_ahead_ = kNone;
        return c != kNone ? c : std::getc(file_);
    }

    int list_char() {
        if (char_ahead_ != kNone) {
            const int c = char_ahead_;
            char_ahead_ = kNone;
            return c;
        }
        const int c = raw_char();
        if (c != '\r') return c;
        const int after = raw_char();
        if (after == '\n') return '\n';
        raw_ahead_ = after;
        return c;
    }

    std::FILE* file_;
    int raw_ahead_ = kNone;   // a byte read after a carriage return that ends no line
    int char_ahead_ = kNone;  // a character read after a full piece of a long line
};

// An entry as the passes use it: up to its first zero byte (the old program
// held entries as C strings), upper-cased.
std::string as_entry(const std::string& line) {
    std::string entry = line.substr(0, line.find('\0'));
    slide::upper_case(entry);
    return entry;
}

// Where the entries of the list NAME are also looked for: the list's own
// directory, when the list is a regular file.
std::string list_directory(const std::string& name) {
    struct stat st {};
    if (::stat(path_lookup::resolve(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return path_lookup::directory_of(name);
}

}  // namespace

EntryKind entry_kind(std::string_view entry) {
    const size_t dot = entry.find('.');
    return dot != std::string_view::npos && entry.substr(dot) == kSlideExtension ? EntryKind::kSlide
                                                                                 : EntryKind::kReplay;
}

std::string source_file(std::string_view entry) {
    if (entry_kind(entry) == EntryKind::kReplay) return std::string(entry);
    return slide::file_name(entry);
}

std::variant<FrameList, FrameListError> FrameList::read(const std::string& name) {
    const auto failure = [&](FrameListFailure kind) { return FrameListError{kind, name, long{kMostEntries}}; };
    path_lookup::FilePtr file = path_lookup::open(name.c_str(), "r");
    // A directory opens as a stream on this system but holds no lines to read.
    struct stat st {};
    if (file && ::fstat(fileno(file.get()), &st) == 0 && S_ISDIR(st.st_mode)) file.reset();
    if (!file) return failure(FrameListFailure::kCannotOpen);

    FrameList list;
    list.directory_ = list_directory(name);
    if (::fstat(fileno(file.get()), &st) == 0) list.list_file_ = FileId{st.st_dev, st.st_ino};
    EntryReader reader(file.get());
    bool too_long = false;
    while (!too_long) {
        std::optional<std::string> line = reader.next();
        if (!line) break;
        too_long = list.entries_.size() == kMostEntries;
        if (!too_long) list.entries_.push_back(as_entry(*line));
    }
    // A list that fails half-way would give a shorter animation: it counts as unreadable.
    const bool failed = std::ferror(file.get()) != 0;
    if (too_long && failed) return failure(FrameListFailure::kTooManyEntriesThenUnreadable);
    if (too_long) return failure(FrameListFailure::kTooManyEntries);
    if (failed) return failure(FrameListFailure::kCannotOpen);
    // Closed first: the lookups need a descriptor to read a directory.
    file.reset();
    list.locate_sources();
    return list;
}

void FrameList::locate_sources() {
    path_lookup::Directories directories;
    std::unordered_map<std::string, path_lookup::Location> located;
    locations_.reserve(entries_.size());
    for (const std::string& entry : entries_) {
        std::string source = source_file(entry);
        auto found = located.find(source);
        if (found == located.end()) {
            // An entry that names no file (an empty line, a library's name
            // without its ')') finds nothing to open.
            path_lookup::Location location = source.empty() ? path_lookup::Location{{}, path_lookup::OpenFailure::kNotFound}
                                                            : directories.locate(source, directory_);
            found = located.emplace(std::move(source), std::move(location)).first;
        }
        locations_.push_back(found->second);
    }
}

bool FrameList::is_input(const std::string& path) const {
    FileId targets[2];
    int target_count = 0;
    struct stat st {};
    for (const std::string& spelling : {path, path_lookup::resolve(path)})
        if (::stat(spelling.c_str(), &st) == 0) targets[target_count++] = {st.st_dev, st.st_ino};
    if (target_count == 0) return false;  // a new file harms nothing

    auto is_target = [&](dev_t device, ino_t inode) {
        for (int i = 0; i < target_count; ++i)
            if (targets[i].device == device && targets[i].inode == inode) return true;
        return false;
    };
    if (list_file_ && is_target(list_file_->device, list_file_->inode)) return true;
    // Each file the entries' readers open, once however many entries name it.
    std::unordered_set<std::string> looked_at;
    for (const path_lookup::Location& location : locations_) {
        if (location.path.empty() || !looked_at.insert(location.path).second) continue;
        if (::stat(location.path.c_str(), &st) == 0 && is_target(st.st_dev, st.st_ino)) return true;
    }
    return false;
}

}  // namespace reelsmith
