#include "driver/messages.hpp"

namespace messages {

// ---- The command line ---------------------------------------------------------


// ---- The frame list -----------------------------------------------------------


// ---- Slides -------------------------------------------------------------------


// ---- Rendering replay files ---------------------------------------------------


// ---- The rasterizer's checks --------------------------------------------------


// ---- The animation writer -----------------------------------------------------


// ---- The preview --------------------------------------------------------------

namespace {

// Why the window could not be had, as the notice gives it.
std::string no_window_reason(const preview_window::Unavailable& why) {
    using preview_window::NoWindow;
    switch (why.kind) {
        case NoWindow::kNotBuiltIn:
            return "this build has no window support (SDL2)";  // pinned by PreviewNotice.SaysWhyInOneLine
        case NoWindow::kNoDisplay:
            return "no display to open it on";  // pinned by PreviewNotice.SaysWhyInOneLine
        case NoWindow::kLibraryNotLoaded:
            return "SDL2 cannot be loaded: " + why.subject;  // pinned by PreviewNotice.SaysWhyInOneLine
        case NoWindow::kFunctionNotFound:
            return "SDL2 cannot be loaded: " + why.subject + " not found";  // pinned by PreviewNotice.SaysWhyInOneLine
        case NoWindow::kVideoFailed:
            return why.subject;
    }
    return {};
}

}  // namespace

std::string preview_unavailable(const preview_window::Unavailable& why) {
    std::string reason = no_window_reason(why);
    // The reason ends the sentence: its own full stops and line ends go.
    while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) reason.pop_back();
    if (reason.empty()) reason = "unknown reason";  // pinned by PreviewNotice.SaysWhyInOneLine
    return "Preview window not available: " + reason + ".\n";  // pinned by PreviewNotice.SaysWhyInOneLine
}


// ---- The conversion -----------------------------------------------------------


}  // namespace messages
