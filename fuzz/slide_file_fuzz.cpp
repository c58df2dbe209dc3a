// A slide file as a frame-list entry: the input is the file FRAME.SLD, drawn
// by SLIDER into a frame buffer of exactly 64,000 bytes.
#include <cstring>
#include <vector>

#include "driver/reelsmith.hpp"
#include "fuzz/harness.hpp"
#include "slide/slide.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SETUP();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::PUT_FILE("FRAME.SLD", {data, size});
    std::vector<uint8_t> frame(64000, 0);
    reelsmith::SCRBUF = frame.data();

    char entry[] = "FRAME.SLD";
    int16_t drawn = 0;
    const auto end = fuzz::RUN([&] { drawn = slide::SLIDER(entry); });
    if (end) fuzz::FAULT("the slide reader ended the program with status " + std::to_string(end->status));
    if (drawn != 0 && drawn != 1) fuzz::FAULT("SLIDER answered " + std::to_string(drawn));
    if (slide::SLFILE) fuzz::FAULT("the slide file is still open after SLIDER");
    if (drawn == 0 && (slide::BROKMSG == nullptr || slide::BROKMSG[0] == '\0'))
        fuzz::FAULT("a failed slide without a message");
    // A file that can be opened is a failure only through BROKEN.
    if (drawn == 0 && slide::BROKEN != 1) fuzz::FAULT("a failure after the file was open left BROKEN clear");

    reelsmith::SCRBUF = nullptr;
    fuzz::RESET_MODULES();
    return 0;
}
