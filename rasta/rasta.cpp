#include "rasta/rasta.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

namespace rasta {

namespace {

// The assertion messages name this source file and fixed line numbers, so
// that they read the same whatever the build's paths are.
constexpr const char* SOURCE_NAME = "rasta.cpp";

constexpr int MAXVERT = 10;

void CHECK(bool ok, const char* condition, int line) {
    if (!ok) misc::ASSERT_FAILED(condition, SOURCE_NAME, line);
}

// One non-horizontal edge: the end at YMAX has column XPOS, the end at YMIN XEND.
struct EDG {
    int16_t YMAX;
    int16_t YMIN;
    int16_t XPOS;
    int16_t XEND;
    double SLOPE;
};

// The half-open column range [F, T) of a sink's span, cut to the line.
struct CLIPPED {
    int F;
    int T;
};

CLIPPED CLIP(int f, int t_excl) {
    return {std::max(f, 0), std::min(t_excl, static_cast<int>(XCLIP))};
}

// Insertion sort: at most ten crossings a line.
void SORT(int16_t* inter, int nint) {
    for (int i = 1; i < nint; ++i) {
        const int16_t v = inter[i];
        int j = i;
        for (; j > 0 && inter[j - 1] > v; --j) inter[j] = inter[j - 1];
        inter[j] = v;
    }
}

void REMOVE(int16_t* inter, int& nint, int at) {
    for (int i = at; i < nint - 1; ++i) inter[i] = inter[i + 1];
    --nint;
}

}  // namespace

int16_t BPLINE = 0;
int16_t BPCOLOUR = 0;
int16_t XCLIP = 0;
SINK_FN VECTAKER = nullptr;
MEMLINE_FN MEML = nullptr;
const int16_t* PCOL = nullptr;
int16_t BANDTOP = 0;
int16_t BANDBOT = 0;
misc::SVECTOR SVEC = {};

// ---------------------------------------------------------------------------
// Span sinks. The span is checked as given, then cut to columns 0..XCLIP-1 so
// that no polygon, however far it reaches, writes outside its line.

void VP256() {
    CHECK(SVEC.F.Y == SVEC.T.Y, "svec.f.y == svec.t.y", 288);
    CHECK(SVEC.F.X <= SVEC.T.X, "svec.f.x <= svec.t.x", 289);
    const CLIPPED c = CLIP(SVEC.F.X, SVEC.T.X + 1);
    if (c.F >= c.T) return;
    uint8_t* line = MEML(static_cast<int16_t>(SVEC.F.Y - BANDTOP));
    std::memset(line + c.F, PCOL[0] & 0xFF, static_cast<size_t>(c.T - c.F));
}

void VPCONT() {
    CHECK(SVEC.F.Y == SVEC.T.Y, "svec.f.y == svec.t.y", 208);
    CHECK(SVEC.F.X <= SVEC.T.X, "svec.f.x <= svec.t.x", 209);
    const CLIPPED c = CLIP(SVEC.F.X, SVEC.T.X + 1);
    if (c.F >= c.T) return;
    uint8_t* line = MEML(static_cast<int16_t>(SVEC.F.Y - BANDTOP));
    const size_t n = static_cast<size_t>(c.T - c.F);
    std::memset(line + c.F, PCOL[0] & 0xFF, n);
    std::memset(line + BPCOLOUR + c.F, PCOL[1] & 0xFF, n);
    std::memset(line + 2 * BPCOLOUR + c.F, PCOL[2] & 0xFF, n);
}

void VPMONO() {
    CHECK(SVEC.F.Y == SVEC.T.Y, "svec.f.y == svec.t.y", 231);
    CHECK(SVEC.F.X <= SVEC.T.X, "svec.f.x <= svec.t.x", 232);
    // Columns F.X..T.X-1: the right end column is not written.
    const CLIPPED c = CLIP(SVEC.F.X, SVEC.T.X);
    if (c.F >= c.T) return;
    const bool on = PCOL[0] != 0;
    uint8_t* p = MEML(static_cast<int16_t>(SVEC.F.Y - BANDTOP)) + c.F / 8;
    auto set = [on](uint8_t* byte, unsigned mask) {
        if (on) {
            *byte = static_cast<uint8_t>(*byte | mask);
        } else {
            *byte = static_cast<uint8_t>(*byte & ~mask);
        }
    };
    const int leftb = 8 - c.F % 8;
    const int rightb = c.T % 8;
    int count = c.T / 8 - c.F / 8 + 1;
    if (leftb != 8) {  // the span starts inside a byte
        unsigned mask = 0xFFu >> (c.F % 8);
        if (count == 1) mask &= (0xFFu << (8 - rightb)) & 0xFFu;
        set(p++, mask);
        --count;
    }
    if (count <= 0) return;
    for (; count > 1; --count) *p++ = on ? 0xFF : 0x00;
    if (rightb > 0) set(p, (0xFFu << (8 - rightb)) & 0xFFu);
}

// ---------------------------------------------------------------------------
// Extended arithmetic of the scan conversion. Which pixel a crossing lands on
// depends on forming the slopes and crossings with a 64-bit significand,
// rounded to nearest with ties to even (the edge (10,9)-(13,0) meets line 6
// at column 10 this way, at 11 in plain double). The steps are done here in
// integers, so that every machine fills the same pixels whatever its
// floating-point unit and its settings are.

namespace {

__extension__ typedef unsigned __int128 U128;

uint64_t MAGNITUDE(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// (-1)^NEG * M * 2^E rounded to 64 significant bits, to nearest with ties to even.
XVALUE ROUND64(bool NEG, U128 M, int E) {
    const auto high = static_cast<uint64_t>(M >> 64);
    const auto low = static_cast<uint64_t>(M);
    if (high == 0) {  // exact
        if (low == 0) return {false, 0, 0};
        const int up = std::countl_zero(low);
        return {NEG, low << up, E - up};
    }
    const int s = std::bit_width(high);  // bits below the 64 kept: 1 to 64
    uint64_t sig = static_cast<uint64_t>(M >> s);
    const uint64_t rest = s == 64 ? low : low & ((uint64_t{1} << s) - 1);
    const uint64_t half = uint64_t{1} << (s - 1);
    E += s;
    if (rest > half || (rest == half && (sig & 1) != 0)) {
        if (++sig == 0) {  // carried out of the top: 2^64 is 2^63 * 2
            sig = uint64_t{1} << 63;
            ++E;
        }
    }
    return {NEG, sig, E};
}

// The exact value of a double, taken apart bit by bit.
XVALUE OF_DOUBLE(double v) {
    const auto bits = std::bit_cast<uint64_t>(v);
    const bool neg = (bits >> 63) != 0;
    const int field = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (field != 0) return {neg, ((uint64_t{1} << 52) | fraction) << 11, field - 1075 - 11};
    return ROUND64(neg, fraction, -1074);  // subnormal, or zero
}

// X as a double: its 64-bit significand rounded again, to 53 bits. X is zero
// or within the normal range of doubles.
double TO_DOUBLE(const XVALUE& X) {
    if (X.SIG == 0) return std::bit_cast<double>(static_cast<uint64_t>(X.NEG) << 63);
    uint64_t sig = X.SIG >> 11;
    int top = X.EXP + 63;  // the exponent of the top bit
    const uint64_t rest = X.SIG & 0x7FF;
    if (rest > 0x400 || (rest == 0x400 && (sig & 1) != 0)) {
        if (++sig == uint64_t{1} << 53) {
            sig >>= 1;
            ++top;
        }
    }
    const auto biased = static_cast<uint64_t>(top + 1023);
    return std::bit_cast<double>((static_cast<uint64_t>(X.NEG) << 63) | (biased << 52) |
                                 (sig & ((uint64_t{1} << 52) - 1)));
}

// X * N rounded to 64 bits.
XVALUE MULTIPLY(const XVALUE& X, int32_t N) {
    return ROUND64(X.NEG != (N < 0), U128{X.SIG} * MAGNITUDE(N), X.EXP);
}

// X + Y rounded to 64 bits. The smaller operand is lined up with the larger
// one, 62 bits below its top; bits shifted out of it are kept as a sticky low
// bit, which rounds as they would: a shift that drops bits leaves the sum with
// more than 64 bits above them, so no carry can reach the rounded position.
XVALUE ADD(XVALUE X, XVALUE Y) {
    if (X.SIG == 0) return Y;
    if (Y.SIG == 0) return X;
    if (X.EXP < Y.EXP || (X.EXP == Y.EXP && X.SIG < Y.SIG)) std::swap(X, Y);
    const U128 big = U128{X.SIG} << 62;
    U128 small = U128{Y.SIG} << 62;
    const int64_t shift = static_cast<int64_t>(X.EXP) - Y.EXP;
    if (shift >= 126) {
        small = 1;
    } else if (shift > 0) {
        const bool sticky = (small & ((U128{1} << shift) - 1)) != 0;
        small = (small >> shift) | (sticky ? 1 : 0);
    }
    // Exact cancellation gives +0, as rounding to nearest does.
    const U128 sum = X.NEG == Y.NEG ? big + small : big - small;
    return ROUND64(X.NEG, sum, X.EXP - 62);
}

}  // namespace

double EDGE_SLOPE(int32_t DX, int32_t DY) {
    const bool neg = (DX < 0) != (DY < 0);
    const uint64_t a = MAGNITUDE(DX);
    const uint64_t b = MAGNITUDE(DY);
    if (a == 0 || b == 0) return std::bit_cast<double>(static_cast<uint64_t>(neg) << 63);  // +0 or -0
    // The quotient to 94 or more bits, and a sticky bit for a remainder.
    const int shift = 127 - std::bit_width(a);
    const U128 n = U128{a} << shift;
    const U128 q = n / b;
    const bool sticky = q * b != n;
    // Rounded to 64 bits, then stored as a double: rounded again, to 53.
    return TO_DOUBLE(ROUND64(neg, q | (sticky ? 1 : 0), -shift));
}

XVALUE CROSSING(int16_t XPOS, double SLOPE, int32_t DOWN) {
    XVALUE product = MULTIPLY(OF_DOUBLE(SLOPE), DOWN);
    product.NEG = product.SIG != 0 && !product.NEG;
    return ADD(ROUND64(XPOS < 0, MAGNITUDE(XPOS), 0), product);
}

int16_t COLUMN(const XVALUE& X) {
    // The whole part of |X|; from 2^63 up the exact figure does not matter.
    uint64_t whole = 0;
    if (X.EXP >= 0) {
        whole = X.SIG != 0 ? std::numeric_limits<uint64_t>::max() : 0;
    } else if (X.EXP > -64) {
        whole = X.SIG >> -X.EXP;
    }
    if (X.NEG) return static_cast<int16_t>(-static_cast<int32_t>(std::min<uint64_t>(whole, 32768)));
    return static_cast<int16_t>(std::min<uint64_t>(whole, 32767));
}

// ---------------------------------------------------------------------------
// Scan conversion.

void RASTPEXT(SPOLYGON* POLY) {
    POLY->PYMIN = 32767;
    POLY->PYMAX = -1;
    // Never read past the record, whatever count it claims.
    const int n = std::min<int>(POLY->NPOINTS, static_cast<int>(std::size(POLY->PT)));
    for (int i = 0; i < n; ++i) {
        POLY->PYMIN = std::min(POLY->PYMIN, POLY->PT[i].Y);
        POLY->PYMAX = std::max(POLY->PYMAX, POLY->PT[i].Y);
    }
}

void LFLOOD(const SPOLYGON* POLY) {
    const int NVERT = POLY->NPOINTS;
    CHECK(NVERT <= MAXVERT, "nvert <= 10", 331);
    if (NVERT <= 0) return;
    const misc::SPOINT* PT = POLY->PT;
    bool HOREDGE = false;

    if (NVERT == 1) {  // a single pixel
        if (PT[0].Y >= BANDTOP && PT[0].Y < BANDBOT) {
            SVEC.F = PT[0];
            SVEC.T = PT[0];
            VECTAKER();
        }
        return;
    }

    // Edge table: every non-horizontal edge, the closing one included, in the
    // order of its first vertex.
    EDG EDGE[MAXVERT];
    int NEDGE = 0;
    for (int I = 0; I < NVERT; ++I) {
        const int K = (I + 1) % NVERT;
        if (PT[I].Y == PT[K].Y) {
            HOREDGE = true;
            continue;
        }
        const int L = PT[I].Y > PT[K].Y ? I : K;
        const int M = L == I ? K : I;
        EDG& e = EDGE[NEDGE++];
        e.YMAX = PT[L].Y;
        e.YMIN = PT[M].Y;
        e.XPOS = PT[L].X;
        e.XEND = PT[M].X;
        e.SLOPE = EDGE_SLOPE(PT[M].X - PT[L].X, PT[M].Y - PT[L].Y);
    }

    // Lines of the polygon inside the band, from the bottom one up.
    const int BYMAX = std::min<int>(POLY->PYMAX, BANDBOT - 1);
    const int BYMIN = std::max<int>(POLY->PYMIN, BANDTOP);
    for (int Y = BYMAX; Y >= BYMIN; --Y) {
        CHECK(Y < BANDBOT, "y < bandbot", 382);

        // Crossings: an edge's end lines come straight from its vertices.
        int16_t INTER[MAXVERT];
        int NINT = 0;
        for (int i = 0; i < NEDGE; ++i) {
            const EDG& e = EDGE[i];
            if (Y < e.YMIN || Y > e.YMAX) continue;
            if (Y == e.YMIN) {
                INTER[NINT++] = e.XEND;
            } else {
                INTER[NINT++] = COLUMN(CROSSING(e.XPOS, e.SLOPE, e.YMAX - Y));
            }
        }
        if (NINT < 2) continue;
        SORT(INTER, NINT);

        // Vertex pass: two equal crossings at a vertex the outline passes
        // through (not a strict top or bottom) count once. Equal crossings
        // where no vertex lies both stay.
        if (NINT > 2) {
            for (int I = 0; I < NINT - 1; ++I) {
                if (INTER[I] != INTER[I + 1]) continue;
                int J = 0;
                while (J < NVERT && !(PT[J].Y == Y && PT[J].X == INTER[I])) ++J;
                if (J == NVERT) continue;
                const int S = PT[J == 0 ? NVERT - 1 : J - 1].Y;
                const int T = PT[(J + 1) % NVERT].Y;
                const int U = PT[J].Y;
                const bool extreme = (U > S && U > T) || (U < S && U < T);
                if (!extreme) REMOVE(INTER, NINT, I + 1);
            }
        }

        // Horizontal-edge pass: the two crossings at the ends of a horizontal
        // edge on this line are thinned by where the outline goes on from them.
        if (HOREDGE && NINT > 2) {
            for (int I = 0; I < NVERT; ++I) {
                const int N = (I + 1) % NVERT;
                if (PT[I].Y != Y || PT[N].Y != Y) continue;
                const int16_t L = PT[I].X;
                const int16_t M = PT[N].X;
                for (int K = 0; K < NINT - 1; ++K) {
                    const bool match = (INTER[K] == L && INTER[K + 1] == M) ||
                                       (INTER[K] == M && INTER[K + 1] == L);
                    if (!match) continue;
                    if (K % 2 == 1) {
                        REMOVE(INTER, NINT, K);
                    } else {
                        const int S = PT[(I + 2) % NVERT].Y;
                        const int T = PT[(I + NVERT - 1) % NVERT].Y;
                        if ((S <= Y && T >= Y) || (S >= Y && T <= Y)) REMOVE(INTER, NINT, K + 1);
                    }
                }
            }
        }

        // Spans: crossings pair up left to right; an odd last one is dropped.
        for (int I = 0; I < NINT - 1; I += 2) {
            SVEC.F = {INTER[I], static_cast<int16_t>(Y)};
            SVEC.T = {INTER[I + 1], static_cast<int16_t>(Y)};
            VECTAKER();
        }
    }
}

// ---------------------------------------------------------------------------
// Band driver.

void RASTA(int16_t XSIZE, int16_t YSIZE, int16_t NCOLOURS, MEMALL_FN MEMALL, MEMLINE_FN MEMLINE,
           MEMFREE_FN MEMFREE, POLYREW_FN POLYREW, POLYGET_FN POLYGET, LINERET_FN LINERET) {
    // A line size that does not fit in 16 bits, or a width below 1, leaves
    // the sinks no column to write.
    const int width = std::max<int>(XSIZE, 0);
    switch (NCOLOURS) {
        case 256:
            BPLINE = XSIZE;
            XCLIP = static_cast<int16_t>(width);
            VECTAKER = VP256;
            break;
        case 0: {
            const int bytes = 3 * static_cast<int>(XSIZE);
            BPLINE = static_cast<int16_t>(bytes);
            BPCOLOUR = XSIZE;
            XCLIP = static_cast<int16_t>(bytes <= std::numeric_limits<int16_t>::max() ? width : 0);
            VECTAKER = VPCONT;
            break;
        }
        case 1:
            BPLINE = static_cast<int16_t>((static_cast<int>(XSIZE) + 7) / 8);
            XCLIP = static_cast<int16_t>(width);
            VECTAKER = VPMONO;
            break;
        default:
            std::fprintf(stderr, "\nRASTA - Invalid ncolours argument: %d\n", NCOLOURS);
            misc::ABORT_PROGRAM();
    }

    const int NLINES = MEMALL(YSIZE, BPLINE);
    MEML = MEMLINE;
    if (NLINES == 0) {
        std::fputs("\nRASTA - MEMALL returned no lines.\n", stderr);
        misc::ABORT_PROGRAM();
    }
    if (NLINES > YSIZE) {
        std::fprintf(stderr, "\nRASTA - MEMALL returned too many (%d) lines.\n", NLINES);
        misc::ABORT_PROGRAM();
    }
    // A negative grant is refused here as well, whatever YSIZE is.
    const int PASSES = NLINES > 0 ? (NLINES + YSIZE - 1) / NLINES : 0;
    CHECK(PASSES > 0, "passes > 0", 155);
    const bool SINGPASS = PASSES == 1;

    BANDTOP = 0;
    for (int pass = 0; pass < PASSES; ++pass) {
        POLYREW();
        BANDBOT = static_cast<int16_t>(std::min<int>(BANDTOP + NLINES, YSIZE));
        while (SPOLYGON* poly = POLYGET()) {
            if (poly->NPOINTS == 0) {
                MEMFREE();
                return;
            }
            if (SINGPASS || (poly->PYMAX >= BANDTOP && poly->PYMIN < BANDBOT)) {
                PCOL = poly->PCOLOUR;
                LFLOOD(poly);
            }
        }
        for (int I = BANDTOP; I < BANDBOT; ++I) {
            LINERET(static_cast<int16_t>(I), MEMLINE(static_cast<int16_t>(I - BANDTOP)));
        }
        BANDTOP = BANDBOT;
    }
    MEMFREE();
}

}  // namespace rasta
