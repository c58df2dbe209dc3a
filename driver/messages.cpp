#include "driver/messages.hpp"

namespace messages {

// ---- The command line ---------------------------------------------------------


// ---- The frame list -----------------------------------------------------------


// ---- Slides -------------------------------------------------------------------


std::string slide_error(const slide::Error& error, std::string_view entry) {
    switch (error.kind) {
    case slide::ReadError::kUnreadable:
    case slide::ReadError::kOutOfDescriptors:
        return "Error reading slide file: " + error.subject + ".";  // pinned by SlideMessages.EveryErrorReadsAsBefore
    case slide::ReadError::kLibraryInvalid:
        return "Slide library invalid.";  // pinned by SlideMessages.EveryErrorReadsAsBefore
    case slide::ReadError::kNotInLibrary: {
        entry = entry.substr(0, entry.find('\0'));
        const std::string_view library = entry.substr(0, entry.find('('));
        // pinned by SlideMessages.EveryErrorReadsAsBefore
        return "Slide " + error.subject + " not found in library " + std::string(library) + ".";
    }
    case slide::ReadError::kBadVertexCount:
        // pinned by SlideMessages.EveryErrorReadsAsBefore
        return "Bad polygon vertex count (" + std::to_string(error.number) + ")";
    }
    return {};
}

process::Stop slide_stop(const slide::Error& error, std::string_view entry) {
    // The status and stream every slide error has; pinned by SlideMessages.AStopGoesToStandardOutputWithStatus255
    return process::Stop{255, process::Stream::kStandardOutput, slide_error(error, entry) + "\n", false};
}

// ---- Rendering replay files ---------------------------------------------------


// ---- The rasterizer's checks --------------------------------------------------


// ---- The animation writer -----------------------------------------------------


// ---- The preview --------------------------------------------------------------


// ---- The conversion -----------------------------------------------------------


}  // namespace messages
