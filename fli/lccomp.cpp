#include "fli/lccomp.hpp"

#include <algorithm>
#include <cstddef>

#include "fli/skip.hpp"
#include "fli/writefli.hpp"
#include "platform/peekpoke.hpp"

namespace lccomp {

namespace {

// Longest literal or run a packet of either payload carries.
constexpr int16_t MAX_PACKET = 127;
// Longest skip a line-delta packet carries; a longer gap takes a bridge packet
// that copies the pixel after the 255 skipped ones.
constexpr int16_t MAX_SKIP = 255;
// A byte-run packet is a run from this many equal pixels on.
constexpr int16_t BRUN_MIN_RUN = 3;
// Line delta: this many remaining pixels or fewer go out as one literal; it
// takes this many equal new pixels to make a run, and this many agreeing
// pixels to cut a run short.
constexpr int16_t LC_SHORT_TAIL = 4;
// Three agreeing pixels end a line-delta literal.
constexpr int16_t LC_LITERAL_STOP = 3;

// Whole lines are compared as words; an odd last byte is compared by itself.
bool LINE_SAME(const uint8_t* A, const uint8_t* B, uint16_t WIDTH) {
    const auto ACC = static_cast<int16_t>(WIDTH / 2);
    if (skip::FCOMPARE(A, B, ACC) != ACC) return false;
    return (WIDTH & 1) == 0 || A[WIDTH - 1] == B[WIDTH - 1];
}

// Writes the pending byte-run literal as packets of at most 127 pixels.
uint8_t* FLUSH_LITERAL(const uint8_t* START_DIF, int32_t DIF_COUNT, uint8_t* OUT, int32_t& OP_COUNT) {
    while (DIF_COUNT > 0) {
        const auto N = static_cast<uint16_t>(std::min<int32_t>(DIF_COUNT, MAX_PACKET));
        *OUT++ = static_cast<uint8_t>(-N);
        peekpoke::COPY_BYTES(START_DIF, OUT, N);
        OUT += N;
        START_DIF += N;
        DIF_COUNT -= N;
        ++OP_COUNT;
    }
    return OUT;
}

}  // namespace

uint8_t* PAD_TO_EVEN(uint8_t* END) {
    uint8_t* EVEN = peekpoke::ENORM_POINTER(END);
    if (EVEN != END) *END = PAD_BYTE;
    return EVEN;
}

uint8_t* SBRC_LINE(const uint8_t* S1, const uint8_t* S2, uint8_t* CBUF, int16_t COUNT) {
    uint8_t* OUT = CBUF + 1;  // the packet count goes in front
    int32_t OP_COUNT = 0;
    int16_t POS = 0;
    while (POS < COUNT) {
        auto LEFT = static_cast<int16_t>(COUNT - POS);
        auto WCOUNT = skip::BCOMPARE(S1 + POS, S2 + POS, LEFT);
        if (WCOUNT == LEFT) break;  // the rest of the line is unchanged

        while (WCOUNT > MAX_SKIP) {
            *OUT++ = MAX_SKIP;
            *OUT++ = 1;
            *OUT++ = S2[POS + MAX_SKIP];
            POS = static_cast<int16_t>(POS + MAX_SKIP + 1);
            WCOUNT = static_cast<int16_t>(WCOUNT - (MAX_SKIP + 1));
            ++OP_COUNT;
        }
        *OUT++ = static_cast<uint8_t>(WCOUNT);
        POS = static_cast<int16_t>(POS + WCOUNT);
        ++OP_COUNT;

        // From here on the pixel at POS differs, so every packet is at least one pixel.
        LEFT = static_cast<int16_t>(COUNT - POS);
        if (LEFT <= LC_SHORT_TAIL) {
            *OUT++ = static_cast<uint8_t>(LEFT);
            peekpoke::COPY_BYTES(S2 + POS, OUT, static_cast<uint16_t>(LEFT));
            OUT += LEFT;
            break;
        }
        const auto BCOUNT = std::min(LEFT, MAX_PACKET);
        auto SIZE = static_cast<int16_t>(skip::BSAME(S2 + POS, static_cast<uint16_t>(BCOUNT)));
        if (SIZE >= LC_SHORT_TAIL) {
            // A run, cut short where four agreeing pixels begin.
            SIZE = std::min(SIZE, skip::TNSKIP(S1 + POS, S2 + POS, SIZE, LC_SHORT_TAIL));
            *OUT++ = static_cast<uint8_t>(-SIZE);
            *OUT++ = S2[POS];
        } else {
            // A literal up to three agreeing pixels or a run of four equal ones.
            SIZE = skip::TNSAME(S2 + POS, skip::TNSKIP(S1 + POS, S2 + POS, BCOUNT, LC_LITERAL_STOP),
                                LC_SHORT_TAIL);
            *OUT++ = static_cast<uint8_t>(SIZE);
            peekpoke::COPY_BYTES(S2 + POS, OUT, static_cast<uint16_t>(SIZE));
            OUT += SIZE;
        }
        POS = static_cast<int16_t>(POS + SIZE);
    }
    *CBUF = static_cast<uint8_t>(OP_COUNT & 0xFF);
    return OUT;
}

uint8_t* LCCOMP(const uint8_t* S1, const uint8_t* S2, uint8_t* CBUF, uint16_t WIDTH, uint16_t HEIGHT) {
    if (WIDTH > MAX_WIDTH) return nullptr;
    const size_t BPR = WIDTH;

    uint16_t SKIP_COUNT = 0;
    while (SKIP_COUNT < HEIGHT && LINE_SAME(S1 + SKIP_COUNT * BPR, S2 + SKIP_COUNT * BPR, WIDTH))
        ++SKIP_COUNT;
    if (SKIP_COUNT == HEIGHT) return CBUF + 2;  // nothing to code

    writefli::PUT_WORD(CBUF, SKIP_COUNT);
    uint8_t* OUT = CBUF + 4;
    int32_t TOTAL = 0;
    uint16_t LAST_REAL = 0;
    const int32_t LINES = HEIGHT - SKIP_COUNT;
    for (int32_t J = 1; J <= LINES; ++J) {
        const size_t AT = (SKIP_COUNT + J - 1) * BPR;
        uint8_t* START = OUT;
        if (LINE_SAME(S1 + AT, S2 + AT, WIDTH)) {
            *OUT++ = 0;
        } else {
            OUT = SBRC_LINE(S1 + AT, S2 + AT, OUT, static_cast<int16_t>(WIDTH));
            LAST_REAL = static_cast<uint16_t>(J);
        }
        // The zero bytes of unchanged lines count while written, even those taken back below.
        TOTAL += static_cast<int32_t>(OUT - START);
        if (TOTAL >= GIVE_UP) return nullptr;
    }
    writefli::PUT_WORD(CBUF + 2, LAST_REAL);
    OUT -= LINES - LAST_REAL;  // unchanged lines at the bottom are left out
    return PAD_TO_EVEN(OUT);
}

uint8_t* BRUN_COMP_LINE(const uint8_t* S1, uint8_t* CBUF, int16_t COUNT) {
    uint8_t* OUT = CBUF + 1;  // the packet count goes in front
    int32_t OP_COUNT = 0;
    const uint8_t* P = S1;
    const uint8_t* const END = S1 + std::max<int16_t>(COUNT, 0);
    const uint8_t* START_DIF = P;
    int32_t DIF_COUNT = 0;
    while (END - P >= BRUN_MIN_RUN) {
        const auto WCOUNT = skip::BSAME(P, static_cast<uint16_t>(std::min<ptrdiff_t>(END - P, MAX_PACKET)));
        if (WCOUNT < BRUN_MIN_RUN) {
            // One or two equal pixels join the literal. Taking both at once is
            // the same as one by one: the second starts a run of one.
            DIF_COUNT += WCOUNT;
            P += WCOUNT;
        } else {
            OUT = FLUSH_LITERAL(START_DIF, DIF_COUNT, OUT, OP_COUNT);
            *OUT++ = static_cast<uint8_t>(WCOUNT);
            *OUT++ = *P;
            ++OP_COUNT;
            P += WCOUNT;
            START_DIF = P;
            DIF_COUNT = 0;
        }
    }
    DIF_COUNT += static_cast<int32_t>(END - P);  // the last one or two pixels
    OUT = FLUSH_LITERAL(START_DIF, DIF_COUNT, OUT, OP_COUNT);
    *CBUF = static_cast<uint8_t>(OP_COUNT & 0xFF);
    return OUT;
}

uint8_t* BRUN(const uint8_t* S1, const uint8_t*, uint8_t* CBUF, int16_t WIDTH, int16_t HEIGHT) {
    if (WIDTH > MAX_WIDTH) return nullptr;
    const size_t BPR = WIDTH > 0 ? static_cast<size_t>(WIDTH) : 0;
    uint8_t* OUT = CBUF;
    int32_t TOTAL = 0;
    for (int16_t LINE = 0; LINE < HEIGHT; ++LINE) {
        uint8_t* START = OUT;
        OUT = BRUN_COMP_LINE(S1 + LINE * BPR, OUT, WIDTH);
        TOTAL += static_cast<int32_t>(OUT - START);
        if (TOTAL >= GIVE_UP) return nullptr;
    }
    return PAD_TO_EVEN(OUT);
}

}  // namespace lccomp
