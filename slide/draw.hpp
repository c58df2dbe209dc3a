// Vector drawing: the segments of a slide, one pixel wide, into a screen.
//
// Drawing coordinates are signed 16-bit: X is the column, 0 at the left; Y
// counts up from the bottom, so Y 0 is the screen's last row and Y 199 its
// first. Nothing is clipped and nothing is anti-aliased.
#pragma once

#include <cstdint>

#include "core/frame.hpp"

namespace slide {

// Stores COLOR at index (199 - Y) * 320 + X of SCREEN, so that an X of 320
// lands on the first pixel of the next row down. A point whose index falls
// outside the screen is dropped.
void store_pixel(core::ScreenView screen, uint8_t color, int x, int y);

// Steps from FIRST to SECOND along the major axis, one pixel per step, both
// ends included. The minor coordinate is worked out afresh from FIRST at every
// step with the slope as a fixed-point number of scale 20,000, truncated
// toward zero: it leans toward FIRST and can stop one short of SECOND's.
void draw_line(core::ScreenView screen, uint8_t color, core::Point first, core::Point second);

// Draws a slide's vector from its upper end point (the larger Y) down to the
// other; with equal Y from its to point to its from point. The order decides
// which pixels a slanted vector covers.
void draw_vector(core::ScreenView screen, uint8_t color, core::Segment vector);

}  // namespace slide
