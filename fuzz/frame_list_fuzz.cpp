// A frame list and the files it names, through the whole program. The input
// is the list's text, then each file as the separator, its name, a line end
// and its bytes (see kFileSeparator). The files are made in the scratch
// directory under their names (separators in a name become '_', so that
// every file stays inside it; a name that starts with '.' is not made), the
// list last, and the program converts the list into OUT.FLI: once with one
// thread and once with four, which must be told apart by nothing a user
// sees (messages, status, the animation).
//
// The list's own text reaches the program as it is, except that '/' and '\'
// become '_' as well (entries then name only files of the scratch directory
// and never a device or a file elsewhere that a read could hang on), and that
// only its first kMaxLines lines are kept.
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/harness.hpp"

namespace {

constexpr size_t kMaxName = 64;
constexpr char kListName[] = "FRAMES.LST";
constexpr char kFliName[] = "OUT.FLI";

// Every line of the list is a frame, and a frame costs the whole writer, so
// the list is cut after this many line ends to keep the target fast.
constexpr size_t kMaxLines = 12;

std::string_view first_lines(std::string_view text) {
    size_t at = 0;
    for (size_t lines = 0; lines < kMaxLines; ++lines) {
        at = text.find('\n', at);
        if (at == std::string_view::npos) return text;
        ++at;
    }
    return text.substr(0, at);
}

std::string confined(std::string_view text) {
    std::string s(text);
    std::replace(s.begin(), s.end(), '/', '_');
    std::replace(s.begin(), s.end(), '\\', '_');
    return s;
}

void make_file(std::string_view part) {
    const size_t line_end = part.find('\n');
    if (line_end == std::string_view::npos) return;
    std::string name = confined(part.substr(0, std::min(line_end, kMaxName)));
    name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
    // Hidden names are left to the writer's new files, which the run is checked for.
    if (name.empty() || name.front() == '.' || name == kListName) return;
    const std::string_view bytes = part.substr(line_end + 1);
    fuzz::put_file(name, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view sep = fuzz::kFileSeparator;
    size_t at = input.find(sep);
    const std::string list = confined(first_lines(input.substr(0, at)));
    while (at != std::string_view::npos) {
        const size_t start = at + sep.size();
        at = input.find(sep, start);
        make_file(input.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    }
    fuzz::put_file(kListName, {reinterpret_cast<const uint8_t*>(list.data()), list.size()});

    // The second run starts from the files the first one found.
    std::error_code ec;
    const bool fli_there = std::filesystem::exists(kFliName, ec);
    const std::vector<uint8_t> fli_before = fli_there ? fuzz::get_file(kFliName) : std::vector<uint8_t>{};

    const std::vector<std::string> one_thread = {"-j1", kListName, kFliName};
    const fuzz::Seen one = fuzz::watch_program(one_thread, kFliName);
    fuzz::check_run(one.stop, one_thread, kFliName);
    if (fli_there)
        fuzz::put_file(kFliName, fli_before);
    else
        std::filesystem::remove(kFliName, ec);

    const std::vector<std::string> four_threads = {"-j4", kListName, kFliName};
    const fuzz::Seen four = fuzz::watch_program(four_threads, kFliName);
    fuzz::check_run(four.stop, four_threads, kFliName);
    if (const std::string what = fuzz::difference(one, four); !what.empty())
        fuzz::fault("with four threads " + what + " differs from one thread's");
    fuzz::clear_scratch();
    return 0;
}
