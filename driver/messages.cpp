#include "driver/messages.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

namespace messages {

// ---- The command line ---------------------------------------------------------


// ---- The frame list -----------------------------------------------------------


// ---- Slides -------------------------------------------------------------------


// ---- Rendering replay files ---------------------------------------------------


// ---- The rasterizer's checks --------------------------------------------------

namespace {

// A broken check prints the condition that failed with a file name and a
// line number. Both are fixed parts of the text, the same on every build,
// and refer to nothing in this repository.
// pinned by ReplayMessages.BrokenRasterizerCheck
constexpr char kRasterCheckFormat[] = "Assertion failed: %s, file %s, line %d\n";
// pinned by ReplayMessages.BrokenRasterizerCheck
constexpr char kRasterCheckFile[] = "rasta.cpp";

struct CheckText {
    const char* condition;
    int line;
};

// pinned by ReplayMessages.BrokenRasterizerCheck
CheckText check_text(raster::Check check) {
    switch (check) {
        case raster::Check::kVertexCount:
            return {"nvert <= 10", 331};
    }
    return {"", 0};
}

}  // namespace

process::Stop raster_check_failed(const raster::Error& error) {
    const CheckText text = check_text(error.kind);
    const int length = std::snprintf(nullptr, 0, kRasterCheckFormat, text.condition, kRasterCheckFile, text.line);
    std::string printed(static_cast<size_t>(std::max(length, 0)), '\0');
    std::snprintf(printed.data(), printed.size() + 1, kRasterCheckFormat, text.condition, kRasterCheckFile, text.line);
    return process::abnormal_end(std::move(printed));
}


// ---- The animation writer -----------------------------------------------------


// ---- The preview --------------------------------------------------------------


// ---- The conversion -----------------------------------------------------------


}  // namespace messages
