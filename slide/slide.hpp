// Vector slides: slide files and slides in slide libraries, drawn into SCRBUF.
#pragma once

#include <cstdint>

namespace slide {

// The message of the last failure, and whether a failure was met after a file was open.
extern const char* BROKMSG;
extern int16_t BROKEN;
// The drawing colour; it carries over from one slide to the next.
extern uint8_t COLOR;

// Draws the slide named by the upper-cased entry TBFR (which it may change)
// into reelsmith::SCRBUF. 1 on success; 0 with BROKMSG set on failure.
int16_t SLIDER(char* TBFR);
// Upper-cases the letters a to z in place.
void UCASE(char* STRING);
// Called for every complete solid fill; draws nothing.
void GO_ALONG();
// Draws from (FX, FY) to (TX, TY) in COLOR; Y counts up from the bottom row.
void DRAWLINE(int16_t FX, int16_t FY, int16_t TX, int16_t TY);
// Stores COLOR into the pixel (X, Y).
void CELL(int16_t X, int16_t Y);

}  // namespace slide
