// A frame list and the files it names, through the whole program. The input
// is the list's text, then each file as the separator, its name, a line end
// and its bytes (see FILE_SEPARATOR). The files are made in the scratch
// directory under their names (separators in a name become '_', so that
// every file stays inside it; a name that starts with '.' is not made), the
// list last, and the program converts the list into OUT.FLI.
//
// The list's own text reaches the program as it is, except that '/' and '\'
// become '_' as well (entries then name only files of the scratch directory
// and never a device or a file elsewhere that a read could hang on), and that
// only its first MAX_LINES lines are kept.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/harness.hpp"

namespace {

constexpr size_t MAX_NAME = 64;
const std::string LIST_NAME = "FRAMES.LST";
const std::string FLI_NAME = "OUT.FLI";

// Every line of the list is a frame, and a frame costs the whole writer, so
// the list is cut after this many line ends to keep the target fast.
constexpr size_t MAX_LINES = 12;

std::string_view FIRST_LINES(std::string_view text) {
    size_t at = 0;
    for (size_t lines = 0; lines < MAX_LINES; ++lines) {
        at = text.find('\n', at);
        if (at == std::string_view::npos) return text;
        ++at;
    }
    return text.substr(0, at);
}

std::string CONFINED(std::string_view text) {
    std::string s(text);
    std::replace(s.begin(), s.end(), '/', '_');
    std::replace(s.begin(), s.end(), '\\', '_');
    return s;
}

void MAKE_FILE(std::string_view part) {
    const size_t line_end = part.find('\n');
    if (line_end == std::string_view::npos) return;
    std::string name = CONFINED(part.substr(0, std::min(line_end, MAX_NAME)));
    name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
    // Hidden names are left to the writer's new files, which the run is checked for.
    if (name.empty() || name.front() == '.' || name == LIST_NAME) return;
    const std::string_view bytes = part.substr(line_end + 1);
    fuzz::PUT_FILE(name, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SETUP();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view sep = fuzz::FILE_SEPARATOR;
    size_t at = input.find(sep);
    const std::string list = CONFINED(FIRST_LINES(input.substr(0, at)));
    while (at != std::string_view::npos) {
        const size_t start = at + sep.size();
        at = input.find(sep, start);
        MAKE_FILE(input.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    }
    fuzz::PUT_FILE(LIST_NAME, {reinterpret_cast<const uint8_t*>(list.data()), list.size()});

    const std::vector<std::string> args = {LIST_NAME, FLI_NAME};
    const fuzz::PROGRAM_END end = fuzz::RUN_MAIN(args);
    fuzz::CHECK_RUN(end, args, FLI_NAME);
    fuzz::CLEAR_SCRATCH();
    return 0;
}
