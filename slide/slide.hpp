// Vector slides: slide files and slides held in slide libraries, drawn into
// a screen one pixel wide.
//
// A frame-list entry names either a slide file (FRAME.SLD, the file
// FRAME.SLD; FRAME, the file FRAME.sld) or a slide in a library
// (HOUSE(DOOR).SLD: the slide DOOR of the library HOUSE.slb). The reader
// scales the slide's coordinates onto the 320 by 200 screen and draws its
// vectors; color records change the drawing color, solid fills are checked
// but draw nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/misc.hpp"

namespace slide {

class SlideReader {
public:
    // COLOR is the drawing color before the first color record.
    explicit SlideReader(uint8_t color = 0) : color_(color) {}

    // Draws the slide the upper-cased ENTRY names into SCREEN, in the current
    // drawing color until the slide's first color record. The entry ends at
    // its first zero byte, if it has one. The slide file or library is looked
    // for from the current directory and then from directory ALSO_IN when
    // that is not empty; only a regular file is opened, and it is closed
    // before this returns. Nothing when the slide was read to its end word;
    // else the failure's text. After a failure SCREEN may hold some of the
    // slide's vectors.
    std::optional<std::string> draw(std::string_view entry, misc::ScreenView screen, const std::string& also_in = {});

    // The drawing color; it carries over from one slide to the next.
    uint8_t color() const { return color_; }
    void set_color(uint8_t color) { color_ = color; }
    // Whether the last draw drew a vector or dot before the slide's first
    // color record, in the color the reader started it with: only then do
    // the slide's pixels depend on that color.
    bool start_color_drawn() const { return start_color_drawn_; }
    // Whether the last draw read a color record: then the color it left is
    // that record's, whatever color it started with.
    bool color_record_read() const { return color_record_read_; }

private:
    uint8_t color_;
    bool start_color_drawn_ = false;
    bool color_record_read_ = false;
};

// Upper-cases the letters a to z in place, up to the first zero byte if there
// is one; every other byte stays.
void upper_case(std::span<char> text);

}  // namespace slide
