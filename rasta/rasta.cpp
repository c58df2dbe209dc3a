#include "rasta/rasta.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

namespace rasta {

// Edge slopes and crossings are formed with a 64-bit significand and rounded
// to nearest; which pixel a crossing lands on depends on it (the edge
// (10,9)-(13,0) meets line 6 at column 10 this way, at 11 in plain double).
static_assert(std::numeric_limits<long double>::digits == 64,
              "the scan conversion needs long double with a 64-bit significand (x87 extended)");
static_assert(std::numeric_limits<long double>::round_style == std::round_to_nearest,
              "the scan conversion needs long double arithmetic rounding to nearest");
#if defined(__FAST_MATH__)
#error "the scan conversion must not be built with -ffast-math: it changes which pixels are filled"
#endif
// x87 arithmetic has no fused multiply-add, so the product and the difference
// of a crossing are always rounded one after the other.
using EXTENDED = long double;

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

// Truncates a crossing toward zero into a 16-bit column. Crossings of a line
// strictly inside an edge lie between its end columns, so the clamp only
// guards the conversion against rounding at the extreme coordinates.
int16_t COLUMN(EXTENDED x) {
    if (!(x > -32769.0L)) return std::numeric_limits<int16_t>::min();
    if (!(x < 32768.0L)) return std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(static_cast<int32_t>(x));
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
        const EXTENDED dx = static_cast<EXTENDED>(PT[M].X) - static_cast<EXTENDED>(PT[L].X);
        const EXTENDED dy = static_cast<EXTENDED>(PT[M].Y) - static_cast<EXTENDED>(PT[L].Y);
        e.SLOPE = static_cast<double>(dx / dy);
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
                const EXTENDED down = static_cast<EXTENDED>(e.YMAX - Y);
                const EXTENDED x = static_cast<EXTENDED>(e.XPOS) - static_cast<EXTENDED>(e.SLOPE) * down;
                INTER[NINT++] = COLUMN(x);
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
