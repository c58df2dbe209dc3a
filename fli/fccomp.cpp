#include "fli/fccomp.hpp"

#include <algorithm>

#include "fli/lccomp.hpp"
#include "fli/skip.hpp"
#include "fli/writefli.hpp"
#include "platform/peekpoke.hpp"

namespace fccomp {

namespace {

constexpr int16_t ENTRY = 3;  // red, green, blue

}  // namespace

uint8_t* FCCOMP(const uint8_t* S1, const uint8_t* S2, uint8_t* CBUF, uint16_t COUNT) {
    const auto BYTES = static_cast<int16_t>(ENTRY * std::min(COUNT, MAX_ENTRIES));

    // Equal maps: one word comparison over the map (and an odd last byte by itself).
    const auto WORDS = static_cast<int16_t>(BYTES / 2);
    if (skip::FCOMPARE(S1, S2, WORDS) == WORDS && (BYTES % 2 == 0 || S1[BYTES - 1] == S2[BYTES - 1]))
        return CBUF + 2;

    uint8_t* OUT = CBUF + 2;
    uint16_t OP_COUNT = 0;
    int16_t POS = 0;  // always at the start of an entry
    for (;;) {
        // Unchanged entries before the next changed one.
        const auto C3 = static_cast<int16_t>(skip::BCOMPARE(S1 + POS, S2 + POS, BYTES - POS) / ENTRY);
        POS = static_cast<int16_t>(POS + ENTRY * C3);
        if (POS >= BYTES) break;
        *OUT++ = static_cast<uint8_t>(C3);
        ++OP_COUNT;

        // The stretch of changed entries: runs of wholly changed entries a scan
        // at a time, and partly changed ones one at a time.
        const int16_t START = POS;
        int32_t DIF_COUNT = 0;
        for (;;) {
            const auto WHOLE = static_cast<int16_t>(skip::BCONTRAST(S1 + POS, S2 + POS, BYTES - POS) / ENTRY);
            DIF_COUNT += WHOLE;
            POS = static_cast<int16_t>(POS + ENTRY * WHOLE);
            if (BYTES - POS < ENTRY) break;
            if (skip::BCOMPARE(S1 + POS, S2 + POS, ENTRY) == ENTRY) break;
            ++DIF_COUNT;
            POS = static_cast<int16_t>(POS + ENTRY);
        }
        *OUT++ = static_cast<uint8_t>(DIF_COUNT & 0xFF);  // 256 is written as 0
        peekpoke::COPY_BYTES(S2 + START, OUT, static_cast<uint16_t>(ENTRY * DIF_COUNT));
        SIX_BITS(OUT, static_cast<uint16_t>(ENTRY * DIF_COUNT));
        OUT += ENTRY * DIF_COUNT;
        if (POS >= BYTES) break;
    }

    writefli::PUT_WORD(CBUF, OP_COUNT);
    return lccomp::PAD_TO_EVEN(OUT);
}

void SIX_BITS(uint8_t* P, uint16_t COUNT) {
    for (uint16_t I = 0; I < COUNT; ++I) P[I] &= 0x3F;
}

}  // namespace fccomp
