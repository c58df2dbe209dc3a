#include "platform/peekpoke.hpp"

#include <algorithm>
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

void load_dac(int first, int count, std::span<const uint8_t> colors) {
    const int held = static_cast<int>(colors.size() / 3);
    for (int i = 0; i < std::min(count, held); ++i) {
        vga::out_port(vga::kDacWriteIndex, static_cast<uint8_t>((first + i) & 0xFF));
        vga::out_port(vga::kDacData, colors[3 * i]);
        vga::out_port(vga::kDacData, colors[3 * i + 1]);
        vga::out_port(vga::kDacData, colors[3 * i + 2]);
    }
}

}  // namespace peekpoke
