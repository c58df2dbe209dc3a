#include "platform/peekpoke.hpp"

#include <cstring>

#include "platform/vga.hpp"

namespace peekpoke {

void STUFF_WORDS(uint16_t VALUE, void* DEST, uint16_t COUNT) {
    auto* d = static_cast<uint8_t*>(DEST);
    for (uint16_t i = 0; i < COUNT; ++i) {
        d[2 * i] = static_cast<uint8_t>(VALUE & 0xFF);
        d[2 * i + 1] = static_cast<uint8_t>(VALUE >> 8);
    }
}

void COPY_BYTES(const void* SOURCE, void* DEST, uint16_t COUNT) {
    if (COUNT > 0) std::memcpy(DEST, SOURCE, COUNT);
}

void COPY_WORDS(const void* SOURCE, void* DEST, uint16_t COUNT) {
    if (COUNT > 0) std::memcpy(DEST, SOURCE, static_cast<size_t>(COUNT) * 2);
}

void COPY_STRUCTURE(const void* SOURCE, void* DEST, uint16_t COUNT) {
    COPY_WORDS(SOURCE, DEST, static_cast<uint16_t>(COUNT / 2));
}

uint8_t* ENORM_POINTER(uint8_t* P) {
    return P + (reinterpret_cast<uintptr_t>(P) & 1u);
}

void SET_DAC_COLORS(int16_t FIRST, int16_t COUNT, const uint8_t* COLOURS) {
    for (int16_t i = 0; i < COUNT; ++i) {
        vga::OUTPORTB(vga::DAC_WRITE_INDEX, static_cast<uint8_t>((FIRST + i) & 0xFF));
        vga::OUTPORTB(vga::DAC_DATA, COLOURS[3 * i]);
        vga::OUTPORTB(vga::DAC_DATA, COLOURS[3 * i + 1]);
        vga::OUTPORTB(vga::DAC_DATA, COLOURS[3 * i + 2]);
    }
}

}  // namespace peekpoke
