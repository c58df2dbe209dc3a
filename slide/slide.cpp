#include "slide/slide.hpp"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "driver/reelsmith.hpp"
#include "platform/dosname.hpp"

// The scale factors must come out the same on every build: IEEE binary64
// arithmetic with no wider intermediates.
static_assert(std::numeric_limits<double>::is_iec559, "doubles must be IEEE binary64");
static_assert(FLT_EVAL_METHOD == 0, "doubles must be evaluated without wider intermediates");

namespace slide {

namespace {

// ---- File format -------------------------------------------------------

constexpr size_t OLD_HEADER_BYTES = 34;  // level 0 and 1; also the first read of any header
constexpr size_t NEW_HEADER_BYTES = 31;  // level 2 and higher
constexpr size_t LIBRARY_HEADER_BYTES = 32;
constexpr size_t DIRECTORY_ENTRY_BYTES = 36;
constexpr size_t FILENAME_BYTES = 32;

// The library's identification and the zero byte after it; the 3 bytes that
// follow in the header are not examined.
constexpr char LIBRARY_ID[] = "Tessarn Slide Library 1.0\r\n\x1A";
constexpr size_t LIBRARY_ID_BYTES = sizeof LIBRARY_ID;  // 28 characters and the zero byte

// The high byte of a record's first word selects the record.
constexpr uint8_t REC_COLOUR = 0xFF;
constexpr uint8_t REC_COMMON_ENDPOINT = 0xFE;
constexpr uint8_t REC_SOLID_FILL = 0xFD;
constexpr uint8_t REC_END = 0xFC;
constexpr uint8_t REC_OFFSET = 0xFB;
constexpr uint16_t END_OF_SLIDE = 0xFC00;

constexpr int16_t NO_POINT_YET = 32000;        // LX, LY before the first vector
constexpr double EDSAR = 1.213446619;          // the frame's aspect ratio
constexpr double RATIO_UNITS = 10000000.0;     // level 2 stores the ratio in these units
constexpr int32_t FRAME_X_FIXED = 320 * 65536;
constexpr int32_t FRAME_Y_FIXED = 200 * 65536;
constexpr int16_t MIN_FILL_VERTICES = 3;
constexpr int16_t MAX_FILL_VERTICES = 10;

// DRAWLINE keeps its slope as a fixed-point number with this scale.
constexpr int32_t SLOPE_SCALE = 20000;

constexpr int32_t FRAME_W = 320;
constexpr int32_t FRAME_TOP_Y = 199;
constexpr int32_t FRAME_BYTES = 64000;

const char LIBRARY_INVALID[] = "Slide library invalid.";

// ---- Bytes -------------------------------------------------------------

uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t LE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t LE64(const uint8_t* p) { return static_cast<uint64_t>(LE32(p)) | (static_cast<uint64_t>(LE32(p + 4)) << 32); }

int16_t SWAP16(int16_t v) {
    const auto u = static_cast<uint16_t>(v);
    return static_cast<int16_t>(static_cast<uint16_t>((u >> 8) | (u << 8)));
}

bool READ_BYTES(uint8_t* dst, size_t n) { return SLFILE && std::fread(dst, 1, n, SLFILE.get()) == n; }

// A double truncated toward zero into 32 bits, held at the ends of the range
// (and 0 for a NaN) so that no ratio can make the conversion undefined.
int32_t TRUNC32(double v) {
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

// ---- Failures ----------------------------------------------------------

int16_t FAIL_WITH(std::string text) {
    SLERM = std::move(text);
    BROKMSG = SLERM.c_str();
    return 0;
}

int16_t FAIL_READING(const char* TBFR) { return FAIL_WITH("Error reading slide file: " + std::string(TBFR) + "."); }

// Closes SLFILE on every way out of SLIDER.
struct CLOSE_ON_RETURN {
    CLOSE_ON_RETURN() = default;
    CLOSE_ON_RETURN(const CLOSE_ON_RETURN&) = delete;
    CLOSE_ON_RETURN& operator=(const CLOSE_ON_RETURN&) = delete;
    ~CLOSE_ON_RETURN() { SLFILE.reset(); }
};

// ---- Steps of SLIDER -----------------------------------------------------

// Reads the library's header and directory and leaves SLFILE at the header of
// slide LIBSLIDE. On failure BROKMSG and BROKEN are set and false returned.
bool FIND_IN_LIBRARY(const char* LIBNAME, char* LIBSLIDE) {
    uint8_t head[LIBRARY_HEADER_BYTES];
    if (std::fseek(SLFILE.get(), 0, SEEK_SET) != 0 || !READ_BYTES(head, sizeof head) ||
        std::memcmp(head, LIBRARY_ID, LIBRARY_ID_BYTES) != 0) {
        BROKEN = 1;
        BROKMSG = LIBRARY_INVALID;
        return false;
    }
    UCASE(LIBSLIDE);
    const std::string_view wanted(LIBSLIDE);
    for (;;) {
        uint8_t raw[DIRECTORY_ENTRY_BYTES];
        if (!READ_BYTES(raw, sizeof raw) || raw[0] == 0) {
            BROKEN = 1;
            FAIL_WITH("Slide " + std::string(wanted) + " not found in library " + LIBNAME + ".");
            return false;
        }
        std::memcpy(DIRENT.FILENAME, raw, FILENAME_BYTES);
        DIRENT.FILEADDR = LE32(raw + FILENAME_BYTES);
        // A name that fills all 32 bytes without a zero byte is taken as 32
        // characters long; nothing past the entry is looked at.
        const void* zero = std::memchr(DIRENT.FILENAME, 0, FILENAME_BYTES);
        const size_t len = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - DIRENT.FILENAME) : FILENAME_BYTES;
        if (std::string_view(reinterpret_cast<const char*>(DIRENT.FILENAME), len) == wanted) break;
    }
    // An offset the stream cannot reach reads as a short header.
    if (DIRENT.FILEADDR > static_cast<uint32_t>(std::numeric_limits<long>::max()) ||
        std::fseek(SLFILE.get(), static_cast<long>(DIRENT.FILEADDR), SEEK_SET) != 0)
        NVALID = 1;
    return true;
}

// Reads the slide's header into SLFROF and leaves SLFILE at its first record.
// A short read sets NVALID.
void READ_HEADER() {
    if (NVALID) return;
    uint8_t b[OLD_HEADER_BYTES];
    if (!READ_BYTES(b, sizeof b)) {
        NVALID = 1;
        return;
    }
    SDRAWKCAB = 0;
    std::memcpy(SLFROF.SLH, b, sizeof SLFROF.SLH);
    SLFROF.SNTYPE = b[17];
    SLFROF.SLEVEL = b[18];
    SLFROF.SXDOTS = static_cast<int16_t>(LE16(b + 19));
    SLFROF.SYDOTS = static_cast<int16_t>(LE16(b + 21));
    if (SLFROF.SLEVEL > 1) {
        const auto LDSAR = static_cast<int32_t>(LE32(b + 23));  // never swapped
        SLFROF.SDSAR = static_cast<double>(LDSAR) / RATIO_UNITS;
        SLFROF.SHWFILL = static_cast<int16_t>(LE16(b + 27));
        SLFROF.SPAD = 0;
        const auto RTEST = static_cast<int16_t>(LE16(b + 29));
        if (RTEST != BTEST) {
            SDRAWKCAB = 1;
            SLFROF.SXDOTS = SWAP16(SLFROF.SXDOTS);
            SLFROF.SYDOTS = SWAP16(SLFROF.SYDOTS);
            SLFROF.SHWFILL = SWAP16(SLFROF.SHWFILL);
        }
        // The records start right after the shorter header.
        if (std::fseek(SLFILE.get(), -static_cast<long>(OLD_HEADER_BYTES - NEW_HEADER_BYTES), SEEK_CUR) != 0)
            NVALID = 1;
    } else {
        SLFROF.SDSAR = std::bit_cast<double>(LE64(b + 23));
        SLFROF.SHWFILL = static_cast<int16_t>(LE16(b + 31));
        SLFROF.SPAD = b[33];
    }
}

// Decides whether and how slide coordinates are scaled onto the frame. False
// for a slide that has no usable coordinate space: a size of 0 on either axis,
// or an aspect ratio that gives no scale factor (NaN, or minus infinity, which
// makes XFAC infinite). A ratio of plus infinity makes YFAC 0: the slide is
// drawn flattened onto the bottom row.
bool CHOOSE_SCALE(bool& RESCALE) {
    const SLHEAD& h = SLFROF;
    RESCALE = !(h.SXDOTS == 320 && h.SYDOTS == 200 && h.SDSAR == EDSAR);
    if (!RESCALE) return true;
    if (h.SXDOTS == 0 || h.SYDOTS == 0) return false;
    if (std::isnan(h.SDSAR) || h.SDSAR == -std::numeric_limits<double>::infinity()) return false;
    XFAC = FRAME_X_FIXED / h.SXDOTS;
    YFAC = FRAME_Y_FIXED / h.SYDOTS;
    // Fill the frame along one axis and shrink the other to keep proportions.
    if (EDSAR < h.SDSAR)
        YFAC = TRUNC32(static_cast<double>(YFAC) * EDSAR / h.SDSAR);
    else
        XFAC = TRUNC32(static_cast<double>(XFAC) * h.SDSAR / EDSAR);
    return true;
}

int16_t ADD16(int16_t a, int16_t b) { return static_cast<int16_t>(a + b); }  // wraps like the slide's words

}  // namespace

// ---- Module state --------------------------------------------------------

const char* BROKMSG = nullptr;
int16_t BROKEN = 0;
uint8_t COLOR = 0;

FILE_PTR SLFILE;
SLHEAD SLFROF{};
SFDIR DIRENT{};
int16_t NVALID = 0;
int16_t SDRAWKCAB = 0;
int32_t XFAC = 65536;
int32_t YFAC = 65536;
std::string SLERM;

// ---- Reading -------------------------------------------------------------

uint16_t SLI() {
    if (NVALID) return 0;
    uint8_t b[2];
    if (!READ_BYTES(b, sizeof b)) {
        NVALID = 1;
        return 0;
    }
    const uint16_t w = LE16(b);
    return SDRAWKCAB ? static_cast<uint16_t>((w >> 8) | (w << 8)) : w;
}

int16_t SLIB() {
    if (NVALID) return 0;
    uint8_t b = 0;
    if (!READ_BYTES(&b, 1)) {
        NVALID = 1;
        return 0;
    }
    return EXTEND(b);
}

int16_t EXTEND(uint8_t CH) { return static_cast<int8_t>(CH); }

void VSCALE(int16_t* PX, int16_t* PY) {
    // The product is taken modulo 2^32, as a 32-bit multiply leaves it, and
    // its upper 16 bits are the scaled coordinate (rounded toward minus infinity).
    auto upper = [](int16_t v, int32_t fac) {
        const auto product = static_cast<uint32_t>(static_cast<int64_t>(v) * fac);
        return static_cast<int16_t>(static_cast<uint16_t>(product >> 16));
    };
    *PX = upper(*PX, XFAC);
    *PY = upper(*PY, YFAC);
}

void UCASE(char* STRING) {
    if (STRING == nullptr) return;
    for (; *STRING != '\0'; ++STRING)
        if (*STRING >= 'a' && *STRING <= 'z') *STRING = static_cast<char>(*STRING - 'a' + 'A');
}

void GO_ALONG() {}

int16_t SLIDER(char* TBFR, const std::string& ALSO_IN) {
    static char no_entry[] = "";
    if (TBFR == nullptr) TBFR = no_entry;
    NVALID = 0;
    int16_t LX = NO_POINT_YET;
    int16_t LY = NO_POINT_YET;
    int16_t SLX = 0;
    int16_t SLY = 0;
    bool drew_any = false;  // SLX and SLY hold a point
    CLOSE_ON_RETURN closer;

    // Name the file: LIB(NAME)... is slide NAME of library LIB.
    std::string FNBFR;
    char* LIBSLIDE = nullptr;
    if (char* open = std::strchr(TBFR, '(')) {
        *open = '\0';
        LIBSLIDE = open + 1;
        char* close = std::strchr(LIBSLIDE, ')');
        if (close == nullptr) return FAIL_READING(TBFR);
        *close = '\0';
        FNBFR = TBFR;
        if (FNBFR.find('.') == std::string::npos) FNBFR += ".slb";
    } else {
        FNBFR = TBFR;
        if (FNBFR.find('.') == std::string::npos) FNBFR += ".sld";
    }
    SLFILE.reset(dosname::DOS_FOPEN_READ(FNBFR.c_str(), ALSO_IN));
    if (!SLFILE) return FAIL_READING(TBFR);

    if (LIBSLIDE != nullptr && !FIND_IN_LIBRARY(TBFR, LIBSLIDE)) return 0;

    READ_HEADER();
    bool RESCALE = false;
    if (!NVALID && !CHOOSE_SCALE(RESCALE)) {
        BROKEN = 1;
        return FAIL_READING(TBFR);
    }

    SLDPOLYGON POLY{};
    misc::SVECTOR VEC{};
    // Draws VEC (its from point scaled, and its to point when SCALE_TO) and
    // notes its from point as the one later common-endpoint vectors lead to.
    auto draw = [&](bool SCALE_TO) {
        if (RESCALE) {
            VSCALE(&VEC.F.X, &VEC.F.Y);
            if (SCALE_TO) VSCALE(&VEC.T.X, &VEC.T.Y);
        }
        if (!SCALE_TO) VEC.T = drew_any ? misc::SPOINT{SLX, SLY} : VEC.F;
        SLVEC(&VEC);
        SLX = VEC.F.X;
        SLY = VEC.F.Y;
        drew_any = true;
    };

    while (BROKEN == 0 && !NVALID) {
        const uint16_t CW = SLI();
        if (NVALID || CW == END_OF_SLIDE) break;
        const auto kind = static_cast<uint8_t>(CW >> 8);
        const auto low = static_cast<uint8_t>(CW & 0xFF);
        switch (kind) {
        case REC_COLOUR:
            COLOR = low;
            break;
        case REC_COMMON_ENDPOINT: {
            VEC.F.X = ADD16(LX, EXTEND(low));
            VEC.F.Y = ADD16(LY, SLIB());
            LX = VEC.F.X;
            LY = VEC.F.Y;
            if (!NVALID) draw(false);
            break;
        }
        case REC_SOLID_FILL: {
            const auto X = static_cast<int16_t>(SLI());
            const auto Y = static_cast<int16_t>(SLI());
            if (NVALID) break;
            if (Y < 0 && POLY.NPOINTS == 0) {
                POLY.FILL = static_cast<int16_t>(-static_cast<int32_t>(Y));
            } else if (Y < 0) {
                if (POLY.NPOINTS < MIN_FILL_VERTICES || POLY.NPOINTS > MAX_FILL_VERTICES) {
                    BROKEN = 1;
                    return FAIL_WITH("Bad polygon vertex count (" + std::to_string(POLY.NPOINTS) + ")");
                }
                GO_ALONG();
                POLY.NPOINTS = 0;
            } else {
                if (POLY.NPOINTS < MAX_FILL_VERTICES) {
                    misc::SPOINT& p = POLY.PT[POLY.NPOINTS];
                    p = {X, Y};
                    if (RESCALE) VSCALE(&p.X, &p.Y);
                }
                // Held at the top so a huge count never wraps into 3..10.
                if (POLY.NPOINTS < std::numeric_limits<int16_t>::max()) ++POLY.NPOINTS;
            }
            break;
        }
        case REC_END:
            break;  // any low byte but 0: skipped
        case REC_OFFSET: {
            const int16_t dx1 = EXTEND(low);
            const int16_t dy1 = SLIB();
            const int16_t dx2 = SLIB();
            const int16_t dy2 = SLIB();
            VEC.F = {ADD16(LX, dx1), ADD16(LY, dy1)};
            VEC.T = {ADD16(LX, dx2), ADD16(LY, dy2)};
            LX = VEC.F.X;
            LY = VEC.F.Y;
            if (!NVALID) draw(true);
            break;
        }
        default: {
            VEC.F.X = static_cast<int16_t>(CW);
            VEC.F.Y = static_cast<int16_t>(SLI());
            VEC.T.X = static_cast<int16_t>(SLI());
            VEC.T.Y = static_cast<int16_t>(SLI());
            LX = VEC.F.X;
            LY = VEC.F.Y;
            if (!NVALID) draw(true);
            break;
        }
        }
    }

    if (NVALID) {
        BROKEN = 1;
        return FAIL_READING(TBFR);
    }
    return 1;
}

// ---- Drawing -------------------------------------------------------------

void SLVEC(const misc::SVECTOR* VEC) {
    if (VEC->F.Y > VEC->T.Y)
        DRAWLINE(VEC->F.X, VEC->F.Y, VEC->T.X, VEC->T.Y);
    else
        DRAWLINE(VEC->T.X, VEC->T.Y, VEC->F.X, VEC->F.Y);
}

void DRAWLINE(int16_t FX, int16_t FY, int16_t TX, int16_t TY) {
    if (FX == TX && FY == TY) {
        CELL(FX, FY);
        return;
    }
    // Worked in 32 bits: differences reach 65,535 and products 1,310,700,000.
    const int32_t dx = int32_t{TX} - FX;
    const int32_t dy = int32_t{TY} - FY;
    if (std::abs(dx) > std::abs(dy)) {
        const int32_t INC = dx > 0 ? 1 : -1;
        const int32_t SLOPE = dy * SLOPE_SCALE / dx;
        for (int32_t I = FX;; I += INC) {
            const int32_t J = FY + (I - FX) * SLOPE / SLOPE_SCALE;
            CELL(static_cast<int16_t>(I), static_cast<int16_t>(J));
            if (I == TX) break;
        }
    } else {
        const int32_t INC = dy > 0 ? 1 : -1;
        const int32_t SLOPE = dx * SLOPE_SCALE / dy;
        for (int32_t I = FY;; I += INC) {
            const int32_t J = FX + (I - FY) * SLOPE / SLOPE_SCALE;
            CELL(static_cast<int16_t>(J), static_cast<int16_t>(I));
            if (I == TY) break;
        }
    }
}

void CELL(int16_t X, int16_t Y) {
    const int32_t index = (FRAME_TOP_Y - Y) * FRAME_W + X;
    if (index < 0 || index >= FRAME_BYTES || reelsmith::SCRBUF == nullptr) return;
    reelsmith::SCRBUF[index] = COLOR;
}

}  // namespace slide
