// The conversion: the command line, then two passes over the frame list.
//
// The first pass reads only the rendering replay files, to gather their
// colors into the combined color table (packed to 256 when there are more);
// the second draws every entry into the frame's screen and hands it to the
// animation writer. The conversion owns the screen (64,000 bytes of its own,
// or with -v the display memory, so that every drawing shows at once) and
// the palettes, and lends them to the slide reader, the replay reader and the
// writer.
#pragma once

#include "driver/command_line.hpp"
#include "platform/process.hpp"

namespace reelsmith {

// Converts the frame list into the animation. The stop the program ends
// with: status 0 and nothing to print once the animation is finished (or
// the palette counted). Memory that runs out ends the conversion with
// std::bad_alloc, the display back in text mode: the stop for it is
// messages::not_enough_memory().
process::Stop convert(const Options& options);

// The whole program below its start and end: the command line, then the
// conversion.
process::Stop run(int argc, char** argv);

// How many threads make the frames: as many as -j asks for, but never more
// than CORES, the cores the process may use (more would only hold memory);
// CORES without -j; one with the preview, which shows each frame at the
// animation's pace as it is made.
int threads_to_use(const Options& options, int cores);

}  // namespace reelsmith
