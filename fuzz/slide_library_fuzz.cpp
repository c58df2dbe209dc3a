// A slide of a slide library as a frame-list entry. The first input byte
// picks the slide: one of the names the library's directory holds (as far as
// the input has whole entries), or a name it does not hold; the rest of the
// input is the library LIB.slb. The entry LIB(NAME).SLD is upper-cased as the
// conversion does and drawn by a fresh slide reader into a screen of exactly
// 64,000 bytes.
#include <cstring>
#include <string>
#include <vector>

#include "core/frame.hpp"
#include "driver/messages.hpp"
#include "fuzz/harness.hpp"
#include "platform/path_lookup.hpp"
#include "slide/reader.hpp"

namespace {

constexpr size_t kHeaderBytes = 32;
constexpr size_t kEntryBytes = 36;
constexpr size_t kNameBytes = 32;

// The names of the directory, up to its first empty name.
std::vector<std::string> directory_names(const uint8_t* library, size_t size) {
    std::vector<std::string> names;
    for (size_t at = kHeaderBytes; at + kEntryBytes <= size && names.size() < 64; at += kEntryBytes) {
        const auto* name = reinterpret_cast<const char*>(library + at);
        if (name[0] == '\0') break;
        names.emplace_back(name, strnlen(name, kNameBytes));
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t pick = data[0];
    const uint8_t* library = data + 1;
    const size_t library_size = size - 1;
    fuzz::put_file("LIB.slb", {library, library_size});

    const std::vector<std::string> names = directory_names(library, library_size);
    const std::string name = pick < names.size() ? names[pick] : std::string("MISSING");
    std::string entry = "LIB(" + name + ").SLD";
    slide::upper_case(entry);

    std::vector<uint8_t> screen(core::kScreenBytes, 0);
    const int descriptors = fuzz::open_descriptors();
    const path_lookup::Location file = path_lookup::Directories().locate(slide::file_name(entry), "");
    const auto failure = slide::SlideReader().draw(entry, file, core::ScreenView(screen.data(), screen.size()));
    if (fuzz::open_descriptors() != descriptors) fuzz::fault("the slide library is still open after drawing");
    if (failure && messages::slide_error(*failure, entry).empty()) fuzz::fault("a failed slide without a message");
    return 0;
}
