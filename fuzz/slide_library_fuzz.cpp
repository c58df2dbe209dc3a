// A slide of a slide library as a frame-list entry. The first input byte
// picks the slide: one of the names the library's directory holds (as far as
// the input has whole entries), or a name it does not hold; the rest of the
// input is the library LIB.slb. The entry LIB(NAME).SLD is upper-cased as the
// driver does and drawn by SLIDER into a frame buffer of exactly 64,000 bytes.
#include <cstring>
#include <string>
#include <vector>

#include "driver/reelsmith.hpp"
#include "fuzz/harness.hpp"
#include "slide/slide.hpp"

namespace {

constexpr size_t HEADER_BYTES = 32;
constexpr size_t ENTRY_BYTES = 36;
constexpr size_t NAME_BYTES = 32;

// The names of the directory, up to its first empty name.
std::vector<std::string> DIRECTORY_NAMES(const uint8_t* lib, size_t size) {
    std::vector<std::string> names;
    for (size_t at = HEADER_BYTES; at + ENTRY_BYTES <= size && names.size() < 64; at += ENTRY_BYTES) {
        const auto* name = reinterpret_cast<const char*>(lib + at);
        if (name[0] == '\0') break;
        names.emplace_back(name, strnlen(name, NAME_BYTES));
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SETUP();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t pick = data[0];
    const uint8_t* lib = data + 1;
    const size_t lib_size = size - 1;
    fuzz::PUT_FILE("LIB.slb", {lib, lib_size});

    const std::vector<std::string> names = DIRECTORY_NAMES(lib, lib_size);
    const std::string name = pick < names.size() ? names[pick] : std::string("MISSING");
    std::string entry = "LIB(" + name + ").SLD";
    slide::UCASE(entry.data());

    std::vector<uint8_t> frame(64000, 0);
    reelsmith::SCRBUF = frame.data();
    int16_t drawn = 0;
    const auto end = fuzz::RUN([&] { drawn = slide::SLIDER(entry.data()); });
    if (end) fuzz::FAULT("the slide reader ended the program with status " + std::to_string(end->status));
    if (drawn != 0 && drawn != 1) fuzz::FAULT("SLIDER answered " + std::to_string(drawn));
    if (slide::SLFILE) fuzz::FAULT("the slide library is still open after SLIDER");
    if (drawn == 0 && (slide::BROKMSG == nullptr || slide::BROKMSG[0] == '\0'))
        fuzz::FAULT("a failed slide without a message");
    if (drawn == 0 && slide::BROKEN != 1) fuzz::FAULT("a failure after the library was open left BROKEN clear");

    reelsmith::SCRBUF = nullptr;
    fuzz::RESET_MODULES();
    return 0;
}
