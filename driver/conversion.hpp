// The conversion: the command line, then two passes over the frame list.
//
// The first pass reads only the rendering replay files, to gather their
// colors into the combined color table (packed to 256 when there are more);
// the second draws every entry into the frame's screen and hands it to the
// animation writer. The conversion owns the screens and the palettes, and
// lends them to the slide reader, the replay reader and the writer; with -v
// it also owns the preview, and shows it each frame once written.
#pragma once

#include <functional>
#include <string>

#include "driver/command_line.hpp"
#include "driver/program_exit.hpp"
#include "platform/preview_window.hpp"

namespace reelsmith {

// What the -v preview is made of: the window it shows frames on and the
// clock that paces them. The program's are the SDL window and the steady
// clock; tests give their own.
struct PreviewParts {
    // Opens the window with the title given, or returns why none can be
    // had; the SDL window when empty.
    std::function<preview_window::WindowOrWhyNot(const std::string& title)> open_window;
    // Paces the frames; the steady clock when null.
    preview_window::Clock* clock = nullptr;
};

// Converts the frame list into the animation, with -v showing it through
// PREVIEW. The stop the program ends with: status 0 and nothing to print once
// the animation is finished (or the palette counted). Memory that runs out
// ends the conversion with std::bad_alloc, the preview closed: the stop for
// messages::not_enough_memory().
program_exit::Stop convert(const Options& options, const PreviewParts& preview = {});

// The whole program below its start and end: the command line, then the
// conversion.
program_exit::Stop run(int argc, char** argv, const PreviewParts& preview = {});

// How many threads make the frames: as many as -j asks for, but never more
// than CORES, the cores the process may use (more would only hold memory);
// CORES without -j; one with the preview, which shows each frame at the
// animation's pace as it is made.
int threads_to_use(const Options& options, int cores);

}  // namespace reelsmith
