// Word and byte fills and copies, the end-pointer rounding of the coders,
// and the palette loader of the display.
#pragma once

#include <cstdint>
#include <span>

namespace peekpoke {

// Stores VALUE, least significant byte first, into COUNT consecutive 16-bit words.
void STUFF_WORDS(uint16_t VALUE, void* DEST, uint16_t COUNT);
void COPY_BYTES(const void* SOURCE, void* DEST, uint16_t COUNT);
void COPY_WORDS(const void* SOURCE, void* DEST, uint16_t COUNT);
// Copies COUNT / 2 words: an odd count leaves the last byte alone.
void COPY_STRUCTURE(const void* SOURCE, void* DEST, uint16_t COUNT);

// The first even address at or after P. Memory here is flat, so the
// segment normalisation that went with it has nothing left to do.
uint8_t* ENORM_POINTER(uint8_t* P);

// Loads COUNT DAC entries from FIRST on (modulo 256) through the DAC ports,
// for each entry the index port, then red, green and blue on the data port,
// from COLORS, three bytes an entry. Entries that COLORS does not hold whole
// are not loaded.
void load_dac(int first, int count, std::span<const uint8_t> colors);

}  // namespace peekpoke
