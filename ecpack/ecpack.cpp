#include "ecpack/ecpack.hpp"

#include <algorithm>
#include <limits>

#include "platform/peekpoke.hpp"

namespace ecpack {

namespace {

constexpr int32_t CBYTES = 3;           // bytes per colour
constexpr int16_t DEST_BYTES = 768;     // what the packing clears of DEST
constexpr int32_t NO_MATCH = 62000;     // above every distance on the 0..63 scale
constexpr int16_t WIDE_START = 3969;    // 63 squared: few colours wanted, search wide
constexpr int16_t NARROW_START = 100;
constexpr int16_t FIRST_TRIAL = 50;

int32_t DISTANCE(const uint8_t* a, const uint8_t* b) {
    int32_t sum = 0;
    for (int i = 0; i < CBYTES; ++i) {
        const int32_t d = static_cast<int32_t>(a[i]) - static_cast<int32_t>(b[i]);
        sum += d * d;
    }
    return sum;
}

// Copies COUNT colours, in moves that fit the 16-bit byte count of COPY_BYTES.
void COPY_COLOURS(const uint8_t* src, uint8_t* dst, int32_t count) {
    constexpr int32_t CHUNK = std::numeric_limits<uint16_t>::max() / CBYTES;
    while (count > 0) {
        const int32_t n = std::min(count, CHUNK);
        peekpoke::COPY_BYTES(src, dst, static_cast<uint16_t>(n * CBYTES));
        src += n * CBYTES;
        dst += n * CBYTES;
        count -= n;
    }
}

}  // namespace

int16_t USEDC = 0;
const uint8_t* LSOURCE = nullptr;
int32_t LSCOUNT = 0;
int16_t TRIALS[MAXTRIALS] = {};
int16_t NTRIALS = 0;

int16_t COLOR_DIF(const uint8_t* RGB, const uint8_t* C) {
    return static_cast<int16_t>(std::min<int32_t>(DISTANCE(RGB, C), std::numeric_limits<int16_t>::max()));
}

int16_t CLOSESTC(const uint8_t* RGB, const uint8_t* C, int16_t COUNT) {
    int32_t best = NO_MATCH;
    int16_t index = 0;
    for (int16_t i = 0; i < COUNT; ++i) {
        const int32_t d = DISTANCE(RGB, C + CBYTES * i);
        if (d < best) {  // strictly: the lower index wins a tie
            best = d;
            index = i;
        }
    }
    return index;
}

void ZERO_STRUCTURE(void* PT, int16_t SIZE) {
    auto* p = static_cast<uint8_t*>(PT);
    for (int16_t i = 0; i < SIZE; ++i) p[i] = 0;
}

int16_t FIND_NEWC(int16_t FREEC, uint8_t* CMAP, int16_t THRESHOLD) {
    int16_t added = 0;
    while (added < FREEC) {
        if (LSCOUNT > std::numeric_limits<int32_t>::min()) --LSCOUNT;
        if (LSCOUNT < 0) break;  // the source is used up
        const uint8_t* s = LSOURCE;
        bool take = USEDC == 0;
        if (!take) {
            const int16_t near = CLOSESTC(s, CMAP, USEDC);
            // Equal to the threshold is not far enough.
            take = COLOR_DIF(s, CMAP + CBYTES * near) > THRESHOLD;
        }
        if (take) {
            peekpoke::COPY_BYTES(s, CMAP + CBYTES * USEDC, CBYTES);
            ++USEDC;
            ++added;
        }
        LSOURCE += CBYTES;
    }
    return added;
}

void PACK_CMAP(const uint8_t* SOURCE, int32_t SCOUNT, uint8_t* DEST, int16_t DCOUNT) {
    int16_t HIWATER = DCOUNT < 128 ? WIDE_START : NARROW_START;
    int16_t LOWATER = 0;
    int16_t THRESHOLD = FIRST_TRIAL;
    NTRIALS = 0;

    if (DCOUNT >= SCOUNT) {
        COPY_COLOURS(SOURCE, DEST, SCOUNT);
        return;
    }

    // Bisect for the smallest threshold whose pass leaves room in DEST
    // (DEST is scratch meanwhile).
    do {
        USEDC = 0;
        LSOURCE = SOURCE;
        LSCOUNT = SCOUNT;
        const int16_t NEWUSED = FIND_NEWC(DCOUNT, DEST, THRESHOLD);
        if (NTRIALS < MAXTRIALS) TRIALS[NTRIALS++] = THRESHOLD;
        if (NEWUSED >= DCOUNT) {
            LOWATER = THRESHOLD;  // filled: too small
        } else {
            HIWATER = THRESHOLD;
        }
        THRESHOLD = static_cast<int16_t>((HIWATER + LOWATER) / 2);
    } while (HIWATER - LOWATER > 1);

    // Select at that threshold.
    USEDC = 0;
    LSOURCE = SOURCE;
    LSCOUNT = SCOUNT;
    ZERO_STRUCTURE(DEST, DEST_BYTES);
    FIND_NEWC(DCOUNT, DEST, HIWATER);

    // Fill the rest with ever smaller thresholds, down to 0, which takes
    // every source colour not in DEST yet.
    while (USEDC < DCOUNT) {
        LSOURCE = SOURCE;
        LSCOUNT = SCOUNT;
        FIND_NEWC(static_cast<int16_t>(DCOUNT - USEDC), DEST, HIWATER);
        if (HIWATER == 0) break;
        HIWATER = static_cast<int16_t>(HIWATER / 2);
    }
}

}  // namespace ecpack
