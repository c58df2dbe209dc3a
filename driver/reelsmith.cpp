#include "driver/reelsmith.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/help.hpp"
#include "ecpack/ecpack.hpp"
#include "fli/fli.hpp"
#include "platform/dosname.hpp"
#include "platform/newfile.hpp"
#include "platform/peekpoke.hpp"
#include "platform/vga.hpp"
#include "slide/slide.hpp"

namespace reelsmith {

namespace {

constexpr char BANNER[] = "REELSMITH V1.0\n";

// Every rendering replay file starts with these 27 bytes.
constexpr char RND_MAGIC[] = "Lumivelle Rendering Slide\r\n";
constexpr size_t RND_MAGIC_LEN = sizeof RND_MAGIC - 1;
// The driver reads this much of a rendering replay file before testing it.
constexpr size_t PRS_LEN = 40;

// A frame-list entry holds at most this many characters; longer lines come in pieces.
constexpr size_t ENTRY_MAX = 63;
// The frame list is held in memory whole; a list of more entries than this
// (16 MiB of them) is refused. An animation takes far fewer frames, but a
// palette count (-c) may go over many more files than one animation holds.
constexpr size_t LIST_MAX = 262144;

constexpr int16_t DEFAULT_SPEED = 4;
constexpr uint16_t TABLE_BYTES = 768;
constexpr int16_t TABLE_ENTRIES = 256;

// ---- The slide palette -------------------------------------------------------

// Levels of intensity m = 0 to 4, in hundredths.
constexpr std::array<int, 5> LEVEL_PERCENT{100, 65, 50, 30, 15};

// 63 x intensity of level m x a channel fraction given in eighths, rounded down.
// Whole numbers throughout, so no rounding of a product can tip a value.
constexpr uint8_t LEVEL_VALUE(int m, int eighths) {
    return static_cast<uint8_t>(63 * LEVEL_PERCENT[static_cast<size_t>(m)] * eighths / 800);
}

constexpr std::array<uint8_t, 768> MAKE_DEFCMAP() {
    std::array<uint8_t, 768> map{};
    auto put = [&map](int i, int r, int g, int b) {
        map[static_cast<size_t>(3 * i)] = static_cast<uint8_t>(r);
        map[static_cast<size_t>(3 * i + 1)] = static_cast<uint8_t>(g);
        map[static_cast<size_t>(3 * i + 2)] = static_cast<uint8_t>(b);
    };
    // The ten drawing colours: black, the six primaries and secondaries, three whites.
    constexpr int BASIC[10][3] = {{0, 0, 0},   {63, 0, 0},  {63, 63, 0},  {0, 63, 0},   {0, 63, 63},
                                  {0, 0, 63},  {63, 0, 63}, {63, 63, 63}, {63, 63, 63}, {63, 63, 63}};
    for (int i = 0; i < 10; ++i) put(i, BASIC[i][0], BASIC[i][1], BASIC[i][2]);

    // 24 hues around the colour wheel, in six sextants of four steps; each hue
    // in five levels, full and pale (halfway to white).
    for (int h = 0; h < 24; ++h) {
        const int s = h / 4;
        const int q2 = 2 * (h % 4);  // q/4 in eighths
        int f[3]{};
        switch (s) {
            case 0: f[0] = 8, f[1] = q2, f[2] = 0; break;
            case 1: f[0] = 8 - q2, f[1] = 8, f[2] = 0; break;
            case 2: f[0] = 0, f[1] = 8, f[2] = q2; break;
            case 3: f[0] = 0, f[1] = 8 - q2, f[2] = 8; break;
            case 4: f[0] = q2, f[1] = 0, f[2] = 8; break;
            default: f[0] = 8, f[1] = 0, f[2] = 8 - q2; break;
        }
        for (int m = 0; m < 5; ++m) {
            const int full = 10 + 10 * h + 2 * m;
            put(full, LEVEL_VALUE(m, f[0]), LEVEL_VALUE(m, f[1]), LEVEL_VALUE(m, f[2]));
            put(full + 1, LEVEL_VALUE(m, (8 + f[0]) / 2), LEVEL_VALUE(m, (8 + f[1]) / 2),
                LEVEL_VALUE(m, (8 + f[2]) / 2));
        }
    }

    constexpr int GREYS[6] = {20, 29, 37, 46, 54, 63};
    for (int i = 0; i < 6; ++i) put(250 + i, GREYS[i], GREYS[i], GREYS[i]);
    return map;
}

// ---- The initial combined colour table -----------------------------------------

// A ring of colours whose channels lie on the levels low, low + 12 ... high,
// with one channel at high and one at low.
struct RING {
    int HIGH;
    int LOW;
    bool LAST_FIRST;  // stored with its last entry moved to the front
};

constexpr RING RINGS[15] = {{63, 51, false}, {63, 39, false}, {63, 27, false}, {63, 15, false}, {63, 3, true},
                            {51, 3, true},   {39, 3, true},   {27, 3, true},   {15, 3, false},  {27, 15, false},
                            {39, 15, false}, {51, 15, false}, {51, 27, false}, {51, 39, false}, {39, 27, false}};

constexpr std::array<uint8_t, 768> MAKE_BASECMAP() {
    std::array<uint8_t, 768> map{};
    int next = 0;
    auto put = [&map, &next](int r, int g, int b) {
        map[static_cast<size_t>(3 * next)] = static_cast<uint8_t>(r);
        map[static_cast<size_t>(3 * next + 1)] = static_cast<uint8_t>(g);
        map[static_cast<size_t>(3 * next + 2)] = static_cast<uint8_t>(b);
        ++next;
    };

    // 32 greys from black to white, 63 i / 31 rounded to the nearest.
    for (int i = 0; i < 32; ++i) {
        const int v = (126 * i + 31) / 62;
        put(v, v, v);
    }

    // Each ring walks from (high, low, low): green up, red down, blue up,
    // green down, red up, and blue down to one step above low.
    constexpr int LEG_CHANNEL[6] = {1, 0, 2, 1, 0, 2};
    constexpr int LEG_SIGN[6] = {+1, -1, +1, -1, +1, -1};
    for (const RING& ring : RINGS) {
        const int steps = (ring.HIGH - ring.LOW) / 12;
        int walk[30][3]{};
        int n = 0;
        int c[3] = {ring.HIGH, ring.LOW, ring.LOW};
        for (int leg = 0; leg < 6; ++leg) {
            const int legsteps = leg == 5 ? steps - 1 : steps;
            for (int k = 0; k < legsteps + (leg == 0 ? 1 : 0); ++k) {
                if (leg != 0 || k != 0) c[LEG_CHANNEL[leg]] += 12 * LEG_SIGN[leg];
                walk[n][0] = c[0], walk[n][1] = c[1], walk[n][2] = c[2];
                ++n;
            }
        }
        if (ring.LAST_FIRST) put(walk[n - 1][0], walk[n - 1][1], walk[n - 1][2]);
        for (int k = 0; k < (ring.LAST_FIRST ? n - 1 : n); ++k) put(walk[k][0], walk[k][1], walk[k][2]);
    }

    constexpr int GREYS[6] = {3, 15, 27, 39, 51, 63};
    for (int v : GREYS) put(v, v, v);
    constexpr int LAST[8][3] = {{63, 22, 3}, {39, 7, 5},    {36, 36, 63}, {0, 0, 0},
                                {22, 22, 22}, {38, 38, 38}, {52, 52, 52}, {63, 0, 0}};
    for (const auto& e : LAST) put(e[0], e[1], e[2]);
    return map;
}

// ---- Run state -----------------------------------------------------------------

int16_t FCOUNT = 0;           // rendering replay files read without error
std::FILE* SCRFILE = nullptr;  // the frame list while it is read
char RFNAME[ENTRY_MAX + 2];    // the current entry

// The entries of the frame list as read, in order, each NUL-terminated. The
// list is read once, so that both passes and the check of the animation's
// name see the same entries, from a pipe as from a file.
using LIST_ENTRY = std::array<char, ENTRY_MAX + 1>;
std::vector<LIST_ENTRY> ENTRIES;
struct stat LIST_STAT {};  // the frame list's file, when it could be told
bool LIST_STATED = false;
uint8_t PRS[PRS_LEN];          // the first bytes of the current rendering replay file
// The frame list's directory, where an entry's file not found from the
// current directory is looked for; empty for a list in the current directory
// or one that is not a regular file (a pipe has no directory of its own).
std::string LISTDIR;

// Ends the run on one of the driver's own failures: the display goes back to
// text mode first, so that the message can be read.
[[noreturn]] void STOP(std::FILE* stream, const char* format, ...) {
    if (USEVGA) vga::TERMVGA();
    va_list args;
    va_start(args, format);
    std::vfprintf(stream == stderr ? misc::ERROR_STREAM() : stream, format, args);
    va_end(args);
    misc::EXIT_PROGRAM(255);
}

// The speed word as a decimal number: leading white space, an optional sign,
// digits up to the first other character. Only the low 16 bits are kept, so
// the count is done modulo 2^16 and no word can overflow it.
int16_t SPEED_OF(const char* word) {
    while (*word == ' ' || (*word >= '\t' && *word <= '\r')) ++word;
    bool negative = false;
    if (*word == '+' || *word == '-') negative = *word++ == '-';
    uint16_t value = 0;
    for (; *word >= '0' && *word <= '9'; ++word) value = static_cast<uint16_t>(value * 10u + unsigned(*word - '0'));
    if (negative) value = static_cast<uint16_t>(0u - value);
    return static_cast<int16_t>(value);
}

// The frame list is read a character at a time. A carriage return right
// before a line feed is dropped, as DOS text files end their lines with both.
// One character of each kind may be read ahead; both are forgotten on rewind.
constexpr int NONE = -2;
int RAW_AHEAD = NONE;   // a byte read after a carriage return that ends no line
int CHAR_AHEAD = NONE;  // a character read after a full piece of a long line

int RAW_CHAR() {
    const int c = RAW_AHEAD;
    RAW_AHEAD = NONE;
    return c != NONE ? c : std::getc(SCRFILE);
}

int LIST_CHAR() {
    if (CHAR_AHEAD != NONE) {
        const int c = CHAR_AHEAD;
        CHAR_AHEAD = NONE;
        return c;
    }
    const int c = RAW_CHAR();
    if (c != '\r') return c;
    const int after = RAW_CHAR();
    if (after == '\n') return '\n';
    RAW_AHEAD = after;
    return c;
}

// Reads the next entry of the frame list into RFNAME; false at the end of the
// list. A line end ends the entry; a line longer than ENTRY_MAX comes in
// pieces, and a line end right after a full piece belongs to that piece
// rather than making an empty entry of its own.
bool READ_ENTRY() {
    int c = LIST_CHAR();
    if (c == EOF) return false;
    size_t n = 0;
    while (c != EOF && c != '\n') {
        RFNAME[n++] = static_cast<char>(c);
        if (n == ENTRY_MAX) {
            c = LIST_CHAR();
            if (c != EOF && c != '\n') CHAR_AHEAD = c;
            break;
        }
        c = LIST_CHAR();
    }
    RFNAME[n] = '\0';
    return true;
}

// Reads the whole of the open frame list into ENTRIES and closes it.
void LOAD_LIST(const char* listname) {
    LIST_STATED = ::fstat(fileno(SCRFILE), &LIST_STAT) == 0;
    RAW_AHEAD = CHAR_AHEAD = NONE;
    bool too_long = false;
    while (!too_long && READ_ENTRY()) {
        too_long = ENTRIES.size() == LIST_MAX;
        if (!too_long) {
            ENTRIES.emplace_back();
            std::memcpy(ENTRIES.back().data(), RFNAME, ENTRIES.back().size());
        }
    }
    // A list that fails half-way would give a shorter animation: it counts as unreadable.
    const bool failed = std::ferror(SCRFILE) != 0;
    std::fclose(SCRFILE);
    SCRFILE = nullptr;
    if (too_long) std::fprintf(misc::ERROR_STREAM(), "Frame list too long (more than %zu entries): %s\n", LIST_MAX, listname);
    if (failed) std::fprintf(misc::ERROR_STREAM(), "Cannot open script file: %s\n", listname);
    if (too_long || failed) misc::EXIT_PROGRAM(255);
}

// The entry as the passes work on it: copied into RFNAME and upper-cased.
void TAKE_ENTRY(const LIST_ENTRY& entry) {
    std::memcpy(RFNAME, entry.data(), entry.size());
    slide::UCASE(RFNAME);
}

// A slide when the text from the first '.' to the end is exactly ".SLD".
bool IS_SLIDE(const char* entry) {
    const char* dot = std::strchr(entry, '.');
    return dot != nullptr && std::strcmp(dot, ".SLD") == 0;
}

// The file a frame-list entry is read from, as the slide reader and the
// replay reader name it; empty when the entry names no file at all.
std::string SOURCE_FILE(const char* entry) {
    std::string name(entry);
    if (!IS_SLIDE(entry)) return name;
    const size_t open = name.find('(');
    if (open != std::string::npos) {
        if (name.find(')', open + 1) == std::string::npos) return {};
        name.erase(open);
        if (name.find('.') == std::string::npos) name += ".slb";
    } else if (name.find('.') == std::string::npos) {
        name += ".sld";
    }
    return name;
}

struct FILE_ID {
    dev_t DEV;
    ino_t INO;
};

bool SAME_FILE(const struct stat& a, const FILE_ID& b) { return a.st_dev == b.DEV && a.st_ino == b.INO; }

// The finished animation takes the place of its file, so a name that reaches
// the frame list or one of its sources (however it is spelled) must be
// refused: the run would replace its own input. Both the name as given and as
// the file layer resolves it are checked; each source is looked for as its
// reader looks for it, in the list's directory too.
bool CLOBBERS_SOURCE(const std::string& flicat) {
    FILE_ID target[2];
    int targets = 0;
    struct stat st {};
    for (const std::string& path : {flicat, dosname::RESOLVE(flicat.c_str())})
        if (::stat(path.c_str(), &st) == 0) target[targets++] = {st.st_dev, st.st_ino};
    if (targets == 0) return false;  // a new file harms nothing

    auto clobbered = [&](const struct stat& s) {
        for (int i = 0; i < targets; ++i)
            if (SAME_FILE(s, target[i])) return true;
        return false;
    };
    bool found = LIST_STATED && clobbered(LIST_STAT);
    for (size_t i = 0; !found && i < ENTRIES.size(); ++i) {
        TAKE_ENTRY(ENTRIES[i]);
        const std::string source = SOURCE_FILE(RFNAME);
        found = !source.empty() && ::stat(dosname::FIND(source.c_str(), LISTDIR).c_str(), &st) == 0 && clobbered(st);
    }
    return found;
}

// Where the entries of the frame list LISTNAME are also looked for: the
// list's own directory, when the list is a regular file.
std::string LIST_DIRECTORY(const char* listname) {
    struct stat st {};
    if (::stat(dosname::RESOLVE(listname).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return dosname::DIRECTORY_OF(listname);
}

// Hands the frame in SCRBUF to the writer and shows it in the preview. A
// file that reached a limit of the format says which.
void SAVE_FRAME() {
    if (!fli::SAVE_NEXT_FLI()) {
        if (fli::LIMITMSG != nullptr) STOP(stderr, "%s\n", fli::LIMITMSG);
        STOP(stderr, "Error creating next frame.\n");
    }
    if (USEVGA) vga::SHOW();
}

// Pass 1 of a slide entry: the slide drawn on a cleared frame, in the slide palette.
void SLIDE_FRAME() {
    if (!USEVGA) std::printf("Processing slide file %s...\n", RFNAME);
    std::memset(SCRBUF, 0, static_cast<size_t>(misc::SCREEN_BYTES));
    if (!slide::SLIDER(RFNAME, LISTDIR)) STOP(stdout, "%s\n", slide::BROKMSG != nullptr ? slide::BROKMSG : "");
    VF.P = SCRBUF;
    VF.CMAP = DEFCMAP.data();
    if (USEVGA) peekpoke::SET_DAC_COLORS(0, 256, DEFCMAP.data());
    SAVE_FRAME();
}

// The rest of a rendering replay file once its first bytes have passed the
// test: its header and colour map, and in pass 1 its polygons as a frame.
void READ_REPLAY(int16_t PASS) {
    PLAY_NEW_RND(PRS, PASS);
    if (PASS == 1) {
        if (!USEVGA) std::printf("Processing file %s...\n", RFNAME);
        CMAP = TABLE.CT;
        VF.P = SCRBUF;
        VF.CMAP = CMAP;
        if (USEVGA) peekpoke::SET_DAC_COLORS(0, 256, CMAP);
        // Every row is drawn anew, unless a polygon without vertices ends the
        // drawing early: then the frame keeps what SCRBUF held before.
        rasta::RASTA(misc::SCREEN_W, misc::SCREEN_H, 256, MEMALL, MEMLINE, MEMFREE, POLYREW, POLYGET, LINERET);
        SAVE_FRAME();
    }
    std::free(RFMAP.CT);
    RFMAP = MAP{0, nullptr};
    // A damaged file still gave its frame; it is reported and not counted.
    if (IOERROR)
        std::fputs("Error reading rendering replay file.\n", misc::ERROR_STREAM());
    else
        ++FCOUNT;
}

// A rendering replay entry, in either pass: opened, its first bytes read and
// tested, then read.
void REPLAY_ENTRY(int16_t PASS) {
    IOERROR = 0;
    RNDFILE = dosname::DOS_FOPEN_READ(RFNAME, LISTDIR);
    if (RNDFILE == nullptr) STOP(stderr, "Cannot open rendering replay file: %s\n", RFNAME);
    if (std::fread(PRS, 1, PRS_LEN, RNDFILE) != PRS_LEN)
        STOP(stderr, "Error reading rendering file header: %s.\n", RFNAME);
    if (std::memcmp(PRS, RND_MAGIC, RND_MAGIC_LEN) != 0)
        STOP(stderr, "Old, incompatible, or bad rendering file: %s.\n", RFNAME);
    READ_REPLAY(PASS);
    std::fclose(RNDFILE);
    RNDFILE = nullptr;
}

}  // namespace

// ---- Module state ----------------------------------------------------------------

int16_t DUMPF = 0;
int16_t USEVGA = 0;
int16_t DUMPCOLOR = 0;
uint8_t* SCRBUF = nullptr;
misc::VIDEO_FORM VF{};
uint8_t* CMAP = nullptr;
std::array<uint8_t, 768> DEFCMAP = MAKE_DEFCMAP();
std::array<uint8_t, 768> BASECMAP = MAKE_BASECMAP();
MAP TABLE{};
int16_t TMAP = TABLE_ENTRIES;
MAP RFMAP{};
std::FILE* RNDFILE = nullptr;
int16_t IOERROR = 0;

void USAGE() {
    std::FILE* err = misc::ERROR_STREAM();
    std::fputs("\nUsage: REELSMITH [-v] <filelist> <fliname> [speed]\n\n", err);
    std::fputs("  Use the -v option to use the VGA screen while\n", err);
    std::fputs("  converting.\n\n", err);
    std::fputs("  If [speed] is omitted, the default is 4.\n", err);
    misc::EXIT_PROGRAM(0);
}

void* ALLOC(uint16_t MLEN) {
    // A block of its own even for 0 bytes, so that every caller gets a pointer it can release.
    void* block = std::malloc(MLEN == 0 ? 1 : MLEN);
    if (block == nullptr) OUT_OF_MEMORY();
    return block;
}

void OUT_OF_MEMORY() {
    if (USEVGA) vga::TERMVGA();
    std::fputs("Not enough memory.", misc::ERROR_STREAM());
    misc::EXIT_PROGRAM(255);
}

int MAIN(int ARGC, char** ARGV) {
    int16_t SPEED = DEFAULT_SPEED;
    FCOUNT = 0;
    VF.X = 0;
    VF.Y = 0;
    VF.W = misc::SCREEN_W;
    VF.H = misc::SCREEN_H;
    VF.BPR = misc::SCREEN_W;
    VF.IX = 0;

    // --help and --version are whole words, found anywhere before the
    // option letters are read (which would take "--" for an option '-').
    // The version line stands in for the banner; the help follows it.
    const ASKED asked = ASKED_FOR(ARGC, ARGV);
    if (asked == ASKED::VERSION) {
        std::fputs(VERSION_LINE().c_str(), stdout);
        misc::EXIT_PROGRAM(0);
    }
    std::fputs(BANNER, stdout);
    if (asked == ASKED::HELP) {
        std::fputs(HELP_TEXT().c_str(), stdout);
        misc::EXIT_PROGRAM(0);
    }
    if (ARGC < 3) USAGE();

    // Options up to the frame list's name; the words after it are positional.
    const char* listname = nullptr;
    const char* fliname = nullptr;
    for (int i = 1; i < ARGC; ++i) {
        const char* word = ARGV[i];
        if (word[0] == '-') {
            char option = word[1];
            if (option >= 'a' && option <= 'z') option = static_cast<char>(option - 'a' + 'A');
            switch (option) {
                case 'D': DUMPF = 1; break;
                case 'C': DUMPCOLOR = 1; break;
                case 'V': USEVGA = 1; break;
                case 'U':
                case '?': USAGE();
                default: break;
            }
            continue;
        }
        listname = word;
        if (i + 1 < ARGC) fliname = ARGV[i + 1];
        if (i + 2 < ARGC) SPEED = SPEED_OF(ARGV[i + 2]);
        break;
    }
    // Without both names there is nothing to convert.
    if (listname == nullptr || fliname == nullptr) USAGE();

    // A directory opens as a stream on this system but holds no lines to read.
    SCRFILE = dosname::DOS_FOPEN(listname, "r");
    struct stat st {};
    if (SCRFILE != nullptr && ::fstat(fileno(SCRFILE), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(SCRFILE);
        SCRFILE = nullptr;
    }
    if (SCRFILE == nullptr) {
        std::fprintf(misc::ERROR_STREAM(), "Cannot open script file: %s\n", listname);
        misc::EXIT_PROGRAM(255);
    }
    LISTDIR = LIST_DIRECTORY(listname);
    LOAD_LIST(listname);

    TABLE.CT = static_cast<uint8_t*>(ALLOC(TABLE_BYTES));
    std::memcpy(TABLE.CT, BASECMAP.data(), TABLE_BYTES);
    TABLE.NSHADES = 0;
    TMAP = TABLE_ENTRIES;

    SCRBUF = USEVGA ? vga::DISPLAY_MEMORY() : static_cast<uint8_t*>(ALLOC(misc::SCREEN_BYTES));
    // Colour 0 until the first frame is drawn: what a replay frame whose
    // drawing ends early shows when nothing came before it.
    std::memset(SCRBUF, 0, static_cast<size_t>(misc::SCREEN_BYTES));

    for (int16_t PASS = 0; PASS < 2; ++PASS) {
        if (PASS == 1) {
            std::printf("Palette contains %d entries from %d files.\n", TABLE.NSHADES, FCOUNT);
            if (DUMPCOLOR) misc::EXIT_PROGRAM(0);
            // Every entry is a frame: a list of more than a file holds can make no animation.
            if (ENTRIES.size() > fli::MAX_FRAMES) STOP(stderr, "%s\n", fli::TOO_MANY_FRAMES);

            // The name keeps its case; ".fli" only when it has no extension at all.
            std::string FLICAT(fliname);
            if (FLICAT.find('.') == std::string::npos) FLICAT += ".fli";
            if (CLOBBERS_SOURCE(FLICAT) || !fli::CREATE_FLI(FLICAT.c_str(), SPEED))
                STOP(stderr, "Cannot create FLI file: %s\n", FLICAT.c_str());
            if (USEVGA) vga::INITVGA(SPEED);
        }

        for (const LIST_ENTRY& entry : ENTRIES) {
            TAKE_ENTRY(entry);
            if (IS_SLIDE(RFNAME)) {
                if (PASS == 1) SLIDE_FRAME();
            } else {
                REPLAY_ENTRY(PASS);
            }
        }
        // The combined palette must fit 256 entries before the first frame is made.
        if (PASS == 0 && TABLE.NSHADES > 256) COMPRESS_COLORS();
    }

    if (USEVGA) vga::HOLD();  // the last frame is held for its delay too
    // Once the animation has taken its name's place the run has succeeded: a
    // signal from then on must not end it with a failure.
    newfile::DEFER_SIGNALS();
    if (!fli::END_FLI()) STOP(stderr, "Error creating next frame.\n");
    if (USEVGA) vga::TERMVGA();
    std::free(TABLE.CT);
    TABLE.CT = nullptr;
    if (!USEVGA) std::free(SCRBUF);
    SCRBUF = nullptr;
    ENTRIES.clear();
    return 0;
}

void RESET_DRIVER() {
    if (SCRFILE != nullptr) std::fclose(SCRFILE);
    SCRFILE = nullptr;
    if (RNDFILE != nullptr) std::fclose(RNDFILE);
    RNDFILE = nullptr;
    std::free(TABLE.CT);
    TABLE = MAP{};
    std::free(RFMAP.CT);
    RFMAP = MAP{};
    MEMFREE();
    FIRSTPOLY = 0;
    MAPAL = 100;
    RNDHDR = {};
    SP = {};
    if (!USEVGA) std::free(SCRBUF);
    SCRBUF = nullptr;
    CMAP = nullptr;
    VF.P = nullptr;
    VF.CMAP = nullptr;
    DUMPF = USEVGA = DUMPCOLOR = 0;
    IOERROR = 0;
    FCOUNT = 0;
    TMAP = TABLE_ENTRIES;
    RAW_AHEAD = CHAR_AHEAD = NONE;
    LISTDIR.clear();
    ENTRIES.clear();
    LIST_STATED = false;
}

}  // namespace reelsmith

// ---- Rendering replay file reader and combined colour table ---------------------

namespace reelsmith {

struct RNDHDR RNDHDR {};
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
        std::fputs("Error.  This is a continuous colour rendering file.\n", misc::ERROR_STREAM());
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
                std::fputs("Error.  This is a continuous colour\n", misc::ERROR_STREAM());
                std::fputs("        rendering file.\n", misc::ERROR_STREAM());
                misc::EXIT_PROGRAM(255);
            default:
                // The payload of an unknown record is not skipped: its bytes are read as codes.
                std::fputs("Some unknown code found.\n", misc::ERROR_STREAM());
                break;
        }
    }
}

int16_t MEMALL(int16_t YSIZE, int16_t BPLINE) {
    // As many buffers as rows, but no more than the row pointers that fit one
    // block; the rasterizer then works in bands of that many rows.
    constexpr int16_t MAX_POINTERS = static_cast<int16_t>(std::min<size_t>(LLIMIT, UINT16_MAX / sizeof(uint8_t*)));
    NLINES = std::clamp<int16_t>(YSIZE, 1, MAX_POINTERS);
    LINES = static_cast<uint8_t**>(ALLOC(static_cast<uint16_t>(NLINES * sizeof(uint8_t*))));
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
        // Straight to standard error: an abnormal end loses what standard output holds.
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
    std::fprintf(misc::ERROR_STREAM(),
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
