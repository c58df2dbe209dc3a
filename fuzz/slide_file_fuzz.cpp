// A slide file as a frame-list entry: the input is the file FRAME.SLD, drawn
// by a fresh slide reader into a screen of exactly 64,000 bytes.
#include <string>
#include <vector>

#include "core/frame.hpp"
#include "driver/messages.hpp"
#include "fuzz/harness.hpp"
#include "platform/path_lookup.hpp"
#include "slide/reader.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::put_file("FRAME.SLD", {data, size});
    std::vector<uint8_t> screen(core::kScreenBytes, 0);
    const int descriptors = fuzz::open_descriptors();
    const path_lookup::Location file = path_lookup::Directories().locate(slide::file_name("FRAME.SLD"), "");
    const auto failure = slide::SlideReader().draw("FRAME.SLD", file, core::ScreenView(screen.data(), screen.size()));
    if (fuzz::open_descriptors() != descriptors) fuzz::fault("the slide file is still open after drawing");
    if (failure && messages::slide_error(*failure, "FRAME.SLD").empty()) fuzz::fault("a failed slide without a message");
    return 0;
}
