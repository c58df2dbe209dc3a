#include "driver/reelsmith.hpp"

namespace reelsmith {

int16_t DUMPF = 0;
int16_t USEVGA = 0;
int16_t DUMPCOLOR = 0;
uint8_t* SCRBUF = nullptr;
misc::VIDEO_FORM VF{};
uint8_t* CMAP = nullptr;
std::array<uint8_t, 768> DEFCMAP{};
std::array<uint8_t, 768> BASECMAP{};
MAP TABLE{};
int16_t TMAP = 256;
MAP RFMAP{};

int MAIN(int, char**) { return 0; }

void USAGE() { misc::EXIT_PROGRAM(0); }

void* ALLOC(uint16_t MLEN) { return misc::LASKMEM(MLEN == 0 ? 1 : MLEN); }

}  // namespace reelsmith

// Rendering replay file reader and combined colour table.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ecpack/ecpack.hpp"

namespace reelsmith {

std::FILE* RNDFILE = nullptr;
struct RNDHDR RNDHDR {};
int16_t IOERROR = 0;
int32_t FIRSTPOLY = 0;
uint8_t** LINES = nullptr;
int16_t NLINES = 0;
int16_t LINELEN = 0;
rasta::SPOLYGON SP{};
int16_t MAPAL = 100;

namespace {

// Colour tables are sized in bytes by a 16-bit count, which caps them.
constexpr int32_t MAPAL_STEP = 100;
constexpr int32_t MAPAL_LIMIT = 21800;  // 65,400 bytes
constexpr int32_t TMAP_STEP = 256;
constexpr int32_t TMAP_LIMIT = 21760;   // 65,280 bytes

constexpr int16_t FRAME_ROWS = 200;
constexpr int16_t FRAME_COLUMNS = 320;

// A new colour table of ENTRIES entries, all (0, 0, 0).
uint8_t* NEW_TABLE(int32_t ENTRIES) {
    auto* CT = static_cast<uint8_t*>(ALLOC(static_cast<uint16_t>(ENTRIES * 3)));
    std::memset(CT, 0, static_cast<size_t>(ENTRIES) * 3);
    return CT;
}

// Grows a colour table from OLD to NEW entries, keeping its contents; the new
// entries read as (0, 0, 0). A block that cannot be had ends in ALLOC's stop.
uint8_t* GROW_TABLE(uint8_t* CT, int32_t OLD, int32_t NEW) {
    auto* GROWN = static_cast<uint8_t*>(std::realloc(CT, static_cast<size_t>(NEW) * 3));
    if (GROWN == nullptr) {
        GROWN = static_cast<uint8_t*>(ALLOC(static_cast<uint16_t>(NEW * 3)));
        std::memcpy(GROWN, CT, static_cast<size_t>(OLD) * 3);
        std::free(CT);
    }
    std::memset(GROWN + OLD * 3, 0, static_cast<size_t>(NEW - OLD) * 3);
    return GROWN;
}

// RFMAP gets a fresh table of MAPAL entries and count 0; an earlier table of
// the same file is released.
void NEW_RFMAP() {
    std::free(RFMAP.CT);
    RFMAP.CT = NEW_TABLE(MAPAL);
    RFMAP.NSHADES = 0;
}

// Little-endian fields of RNDFILE; false when the file has no more bytes.
bool READ_BYTE(uint8_t& V) {
    int C = RNDFILE != nullptr ? std::fgetc(RNDFILE) : EOF;
    if (C == EOF) return false;
    V = static_cast<uint8_t>(C);
    return true;
}

bool READ_UINT(uint16_t& V) {
    uint8_t LO = 0;
    uint8_t HI = 0;
    if (!READ_BYTE(LO) || !READ_BYTE(HI)) return false;
    V = static_cast<uint16_t>(LO | (HI << 8));
    return true;
}

bool READ_INT(int16_t& V) {
    uint16_t U = 0;
    if (!READ_UINT(U)) return false;
    V = static_cast<int16_t>(U);
    return true;
}

// The end of RNDFILE: where the polygons of a file without a complete colour
// map are looked for, so that such a file gives no polygons at all.
int32_t END_OF_FILE() {
    long HERE = std::ftell(RNDFILE);
    std::fseek(RNDFILE, 0, SEEK_END);
    long END = std::ftell(RNDFILE);
    std::fseek(RNDFILE, HERE, SEEK_SET);
    return static_cast<int32_t>(END);
}

// The lowest TABLE index holding exactly the colour RGB, or -1.
int32_t FIND_COLOR(const uint8_t* RGB) {
    for (int32_t I = 0; I < TABLE.NSHADES; ++I) {
        const uint8_t* E = TABLE.CT + I * 3;
        if (E[0] == RGB[0] && E[1] == RGB[1] && E[2] == RGB[2]) return I;
    }
    return -1;
}

// Appends RGB to TABLE. Past the largest table it can hold the colour is not
// stored; lookups still find the closest colour for it.
void ADD_COLOR(const uint8_t* RGB) {
    if (TABLE.NSHADES > TMAP - 2) {
        if (TMAP + TMAP_STEP > TMAP_LIMIT) return;
        TABLE.CT = GROW_TABLE(TABLE.CT, TMAP, TMAP + TMAP_STEP);
        TMAP = static_cast<int16_t>(TMAP + TMAP_STEP);
    }
    std::memcpy(TABLE.CT + TABLE.NSHADES * 3, RGB, 3);
    ++TABLE.NSHADES;
}

}  // namespace

void PLAY_NEW_RND(const uint8_t* PRS, int16_t MODE) {
    MAPAL = MAPAL_STEP;
    if (MODE != 0) FIRSTPOLY = END_OF_FILE();

    if (PRS[27] == 'W') {
        // The long header: a 70-byte name follows the first 40 bytes.
        std::array<char, 71> NAME{};
        if (std::fread(NAME.data(), 1, 70, RNDFILE) != 70) {
            IOERROR = 1;
            return;
        }
        // A name without its zero byte is shown up to its 70 bytes.
        if (DUMPF) std::printf("%s\n", NAME.data());
    } else {
        std::fseek(RNDFILE, 28, SEEK_SET);
    }

    struct RNDHDR& H = RNDHDR;
    if (!READ_BYTE(H.TYPE) || !READ_BYTE(H.LEVEL) || !READ_INT(H.XDOTS) || !READ_INT(H.YDOTS) ||
        !READ_INT(H.NCOLOUR) || !READ_UINT(H.MAXINTENS) || !READ_UINT(H.NSHADES) ||
        !READ_UINT(H.PIXHGT) || !READ_UINT(H.PIXWID) || !READ_INT(H.BTEST)) {
        IOERROR = 1;
        return;
    }
    if (DUMPF) {
        // %d shows the unsigned fields as 16-bit signed values, as they always were.
        std::printf(
            "Device parameters:\nxdots,ydots=%d,%d number of colours=%d\nmaxintensity=%d number of "
            "shades=%d pixel height,width=%d,%d\n\n",
            H.XDOTS, H.YDOTS, H.NCOLOUR, static_cast<int16_t>(H.MAXINTENS),
            static_cast<int16_t>(H.NSHADES), static_cast<int16_t>(H.PIXHGT),
            static_cast<int16_t>(H.PIXWID));
    }
    if (H.NCOLOUR == 0) {
        std::fputs("Error.  This is a continuous colour rendering file.\n", stderr);
        misc::EXIT_PROGRAM(1);
    }

    uint8_t CODE = 0;
    while (READ_BYTE(CODE)) {
        switch (CODE) {
            case RDCLEAR:
                if (DUMPF) std::fputs("RDCLEAR: clear screen\n", stdout);
                break;
            case RDCMAPB:
                if (DUMPF) std::fputs("RDCMAPB: begin colour map\n", stdout);
                NEW_RFMAP();
                break;
            case RDCMAP: {
                int16_t COLOUR = 0, R = 0, G = 0, B = 0;
                if (!READ_INT(COLOUR) || !READ_INT(R) || !READ_INT(G) || !READ_INT(B)) {
                    IOERROR = 1;
                    return;
                }
                if (DUMPF) std::printf("index=%d rgb=%d,%d,%d\n", COLOUR, R, G, B);
                // An entry before any begin-of-map record gets the table that record makes.
                if (RFMAP.CT == nullptr) NEW_RFMAP();
                if (RFMAP.NSHADES > MAPAL - 2 && MAPAL + MAPAL_STEP <= MAPAL_LIMIT) {
                    RFMAP.CT = GROW_TABLE(RFMAP.CT, MAPAL, MAPAL + MAPAL_STEP);
                    MAPAL = static_cast<int16_t>(MAPAL + MAPAL_STEP);
                }
                // An index outside the table stores nothing, but counts as an entry;
                // the count stops at the table's capacity.
                if (COLOUR >= 0 && COLOUR < MAPAL) {
                    uint8_t* E = RFMAP.CT + COLOUR * 3;
                    E[0] = static_cast<uint8_t>(R);
                    E[1] = static_cast<uint8_t>(G);
                    E[2] = static_cast<uint8_t>(B);
                }
                if (RFMAP.NSHADES < MAPAL) ++RFMAP.NSHADES;
                break;
            }
            case RDCMAPE:
                if (MODE == 0) {
                    NEWCOLOR(0, &RFMAP, 1);
                    return;
                }
                FIRSTPOLY = static_cast<int32_t>(std::ftell(RNDFILE));
                if (DUMPF) std::fputs("RDCMAPE: End colour map\n", stdout);
                return;
            case 12:
            case 13:
                std::fputs("Error.  This is a continuous colour\n", stderr);
                std::fputs("        rendering file.\n", stderr);
                misc::EXIT_PROGRAM(255);
            default:
                // The payload of an unknown record is not skipped: its bytes are read as codes.
                std::fputs("Some unknown code found.\n", stderr);
                break;
        }
    }
}

int16_t MEMALL(int16_t YSIZE, int16_t BPLINE) {
    int16_t ROWS = YSIZE > 0 ? YSIZE : 1;
    LINES = static_cast<uint8_t**>(ALLOC(static_cast<uint16_t>(ROWS * sizeof(uint8_t*))));
    NLINES = std::min(ROWS, LLIMIT);
    LINELEN = BPLINE > 0 ? BPLINE : 1;
    for (int16_t I = 0; I < NLINES; ++I) LINES[I] = static_cast<uint8_t*>(ALLOC(static_cast<uint16_t>(LINELEN)));
    return NLINES;
}

uint8_t* MEMLINE(int16_t LINENO) { return LINES[LINENO]; }

void MEMFREE() {
    if (LINES == nullptr) return;
    for (int16_t I = 0; I < NLINES; ++I) std::free(LINES[I]);
    std::free(LINES);
    LINES = nullptr;
    NLINES = 0;
}

void POLYREW() {
    // Colour 0 is the background of every frame.
    for (int16_t I = 0; I < NLINES; ++I) std::memset(LINES[I], 0, static_cast<size_t>(LINELEN));
    std::fseek(RNDFILE, FIRSTPOLY, SEEK_SET);
}

rasta::SPOLYGON* POLYGET() {
    uint8_t CODE = 0;
    if (!READ_BYTE(CODE)) return nullptr;
    if (CODE != RDPOLY) {
        std::fputs("\nItem in file is not a colour mapped polygon.\n", stderr);
        std::fprintf(stderr, "Code received = %d\n", CODE + 2000);
        misc::ABORT_PROGRAM();
    }

    RD_POLY RP{};
    if (!READ_UINT(RP.FLAGS) || !READ_INT(RP.COLOUR) || !READ_INT(RP.ECOLOUR) || !READ_INT(RP.NVERT)) {
        IOERROR = 1;
        return nullptr;
    }
    // A vertex count the record cannot hold marks the file as damaged.
    if (RP.NVERT < 0 || RP.NVERT > 10) {
        IOERROR = 1;
        return nullptr;
    }
    for (int16_t I = 0; I < RP.NVERT; ++I) {
        if (!READ_INT(RP.VX[I]) || !READ_INT(RP.VY[I])) {
            IOERROR = 1;
            return nullptr;
        }
    }
    if (DUMPF) {
        std::printf("RDPOLY: polygon\nflags=%u colour=%d ecolor=%d number of vertices=%d\n",
                    static_cast<unsigned>(RP.FLAGS), RP.COLOUR, RP.ECOLOUR, RP.NVERT);
        for (int16_t I = 0; I < RP.NVERT; ++I) std::printf("%d,%d ", RP.VX[I], RP.VY[I]);
        std::fputs("\n", stdout);
    }

    SP.PCOLOUR[0] = NEWCOLOR(RP.COLOUR, &RFMAP, 0);
    SP.NPOINTS = RP.NVERT;
    // File rows grow upwards from the frame's bottom edge.
    for (int16_t I = 0; I < RP.NVERT; ++I) {
        SP.PT[I].X = RP.VX[I];
        SP.PT[I].Y = static_cast<int16_t>(FRAME_ROWS - RP.VY[I]);
    }
    rasta::RASTPEXT(&SP);
    return &SP;
}

void LINERET(int16_t LINENO, uint8_t* LINEBUF) {
    if (LINENO < 0 || LINENO >= FRAME_ROWS) return;
    std::memcpy(SCRBUF + LINENO * FRAME_COLUMNS, LINEBUF,
                static_cast<size_t>(std::min(LINELEN, FRAME_COLUMNS)));
}

int16_t NEWCOLOR(int16_t COLOR, MAP* CURMAP, int16_t ADD_MODE) {
    if (ADD_MODE != 0) {
        // Gathering: every colour of the map not yet in TABLE is appended, in map order.
        for (int32_t J = 0; J < CURMAP->NSHADES; ++J) {
            const uint8_t* RGB = CURMAP->CT + J * 3;
            if (FIND_COLOR(RGB) < 0) ADD_COLOR(RGB);
        }
        return 0;
    }
    // A colour its file never defined is looked up as black.
    std::array<uint8_t, 3> RGB{0, 0, 0};
    if (COLOR >= 0 && COLOR < CURMAP->NSHADES && CURMAP->CT != nullptr)
        std::memcpy(RGB.data(), CURMAP->CT + COLOR * 3, 3);
    int32_t FOUND = FIND_COLOR(RGB.data());
    if (FOUND >= 0) return static_cast<int16_t>(FOUND);
    return ecpack::CLOSESTC(RGB.data(), TABLE.CT, 256);
}

void COMPRESS_COLORS() {
    std::fprintf(stderr,
                 "Total number of colors for all frames exceeds 256.\nCompressing the palette from %d to "
                 "256 colors...\n",
                 TABLE.NSHADES);
    auto* PACKED = static_cast<uint8_t*>(ALLOC(768));
    ecpack::PACK_CMAP(TABLE.CT, static_cast<int32_t>(TABLE.NSHADES), PACKED, 256);
    TABLE.NSHADES = 256;
    std::free(TABLE.CT);
    TABLE.CT = PACKED;
    TMAP = 256;
}

}  // namespace reelsmith
