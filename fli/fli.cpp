#include "fli/fli.hpp"

#include <climits>
#include <memory>

#include "driver/reelsmith.hpp"
#include "fli/writefli.hpp"
#include "platform/dosfile.hpp"
#include "platform/peekpoke.hpp"

namespace fli {

int16_t SFLIF = 0;
FLI_HEAD SFHEAD{};
misc::VIDEO_FORM* SLF = nullptr;
misc::VIDEO_FORM* FIRSTF = nullptr;
const char* LIMITMSG = nullptr;

namespace {

// A frame handed over that is not in the file (a write fell short, or the
// file could take no more): the file is still finished, but it must not take
// the animation's place.
bool frame_missing = false;

// The compression buffer lives only while one frame is built and written.
struct block_free {
    void operator()(uint8_t* p) const { misc::FREEMEM(p); }
};
using comp_buffer = std::unique_ptr<uint8_t, block_free>;

comp_buffer take_comp_buffer() {
    return comp_buffer(static_cast<uint8_t*>(misc::LASKMEM(writefli::COMP_BUF_SIZE)));
}

// A frame is built, written with one transfer, and its buffer given back.
// The frame's size goes to SIZE; the answer is whether all of it went out.
bool write_frame(const uint8_t* last_screen, const uint8_t* last_cmap, const uint8_t* this_screen,
                 const uint8_t* this_cmap, int16_t type, int32_t& size) {
    comp_buffer buf = take_comp_buffer();
    size = writefli::FLI_COMP_FRAME(buf.get(), last_screen, last_cmap, this_screen, this_cmap, type);
    return dosfile::DFREADWRITE(SFLIF, buf.get(), size, dosfile::DF_WRITE) >= size;
}

bool write_head() {
    std::array<uint8_t, HEAD_SIZE> bytes = PACK_HEAD(SFHEAD);
    return dosfile::DFREADWRITE(SFLIF, bytes.data(), HEAD_SIZE, dosfile::DF_WRITE) >= HEAD_SIZE;
}

void clear_screen(misc::VIDEO_FORM* s) {
    peekpoke::STUFF_WORDS(0, s->P, misc::SCREEN_BYTES / 2);
    peekpoke::STUFF_WORDS(0, s->CMAP, misc::CMAP_BYTES / 2);
}

// Room left for one more frame: FRAME_COUNT must not wrap (the next frame
// would pass for a first frame), and SIZE must still hold the finished file.
// LIMITMSG tells which limit was reached.
bool room_for_a_frame() {
    if (SFHEAD.FRAME_COUNT >= MAX_FRAMES) {
        LIMITMSG = TOO_MANY_FRAMES;
        return false;
    }
    if (SFHEAD.SIZE > INT32_MAX - HEAD_SIZE - 2 * writefli::MAX_FRAME_SIZE) {
        LIMITMSG = TOO_LARGE;
        return false;
    }
    return true;
}

}  // namespace

std::array<uint8_t, HEAD_SIZE> PACK_HEAD(const FLI_HEAD& H) {
    using writefli::PUT_LONG;
    using writefli::PUT_WORD;
    std::array<uint8_t, HEAD_SIZE> b{};
    PUT_LONG(&b[0], H.SIZE);
    PUT_WORD(&b[4], H.TYPE);
    PUT_WORD(&b[6], H.FRAME_COUNT);
    PUT_WORD(&b[8], H.WIDTH);
    PUT_WORD(&b[10], H.HEIGHT);
    PUT_WORD(&b[12], H.BITS_A_PIXEL);
    PUT_WORD(&b[14], static_cast<uint16_t>(H.FLAGS));
    PUT_WORD(&b[16], static_cast<uint16_t>(H.SPEED));
    PUT_LONG(&b[18], H.NEXT_HEAD);
    PUT_LONG(&b[22], H.FRAMES_IN_TABLE);
    for (size_t i = 0; i < H.PAD.size(); ++i) b[26 + i] = H.PAD[i];
    return b;
}

int16_t CREATE_FLI(const char* S, int16_t SPEED) {
    if (SFLIF != 0) END_FLI();
    LIMITMSG = nullptr;
    frame_missing = false;
    SFLIF = dosfile::DFCREATE(S);
    if (SFLIF == 0) return 0;
    SLF = misc::ALLOC_SCREEN();
    FIRSTF = misc::ALLOC_SCREEN();
    if (SLF == nullptr || FIRSTF == nullptr) {
        SFCLEANUP();
        return 0;
    }
    // Screens come uncleared; clear them so that a loop frame made before any
    // frame was saved is well defined: nothing differs, an empty frame.
    clear_screen(SLF);
    clear_screen(FIRSTF);

    SFHEAD = FLI_HEAD{};
    misc::ZERO_BYTES(SFHEAD.PAD.data(), static_cast<int16_t>(SFHEAD.PAD.size()));
    SFHEAD.TYPE = FLI_TYPE;
    SFHEAD.WIDTH = misc::SCREEN_W;
    SFHEAD.HEIGHT = misc::SCREEN_H;
    SFHEAD.BITS_A_PIXEL = FLI_BITS_A_PIXEL;
    SFHEAD.SPEED = SPEED;
    if (!write_head()) {
        SFCLEANUP();
        return 0;
    }
    return 1;
}

int16_t SAVE_NEXT_FLI() {
    if (SFLIF == 0) return 0;
    const misc::VIDEO_FORM& vf = reelsmith::VF;
    if (vf.P == nullptr || vf.CMAP == nullptr || !room_for_a_frame()) {
        frame_missing = true;
        SFFINISH();
        return 0;
    }
    int32_t size = 0;
    bool whole;
    if (SFHEAD.FRAME_COUNT == 0) {
        whole = write_frame(nullptr, nullptr, vf.P, vf.CMAP, writefli::FRAME_FIRST, size);
        misc::COPY_FORM(&vf, FIRSTF);
    } else {
        whole = write_frame(SLF->P, SLF->CMAP, vf.P, vf.CMAP, writefli::FRAME_DELTA, size);
    }
    if (!whole) {
        // A frame cut short would leave a frame header whose size runs past
        // what follows it; players would read the loop frame as its rest.
        // Cut the file back to the last whole frame before finishing it.
        if (dosfile::DFSEEK(SFLIF, HEAD_SIZE + SFHEAD.SIZE, 0) >= 0) dosfile::DFTRUNCATE(SFLIF);
        frame_missing = true;
        SFFINISH();
        return 0;
    }
    misc::COPY_FORM(&vf, SLF);
    SFHEAD.SIZE += size;
    ++SFHEAD.FRAME_COUNT;
    return 1;
}

int16_t END_FLI() {
    if (SFLIF == 0) return 0;
    return SFFINISH();
}

int16_t SFFINISH() {
    if (SFLIF == 0 || SLF == nullptr || FIRSTF == nullptr) {
        SFCLEANUP();
        return 0;
    }
    // The loop frame leads from the last frame written back to the first.
    int32_t size = 0;
    if (!write_frame(SLF->P, SLF->CMAP, FIRSTF->P, FIRSTF->CMAP, writefli::FRAME_DELTA, size)) {
        SFCLEANUP();  // the first header stays: SIZE 0, FRAME_COUNT 0
        return 0;
    }
    SFHEAD.SIZE = HEAD_SIZE + SFHEAD.SIZE + size;
    // Rewrite the header in place; without the seek it would land at the end.
    // Only a file whose every frame and header went out takes the name's place.
    const bool headed = dosfile::DFSEEK(SFLIF, 0, 0) == 0 && write_head();
    const bool finished = headed && !frame_missing && dosfile::DFCOMMIT(SFLIF);
    SFCLEANUP();
    return finished ? 1 : 0;
}

void SFCLEANUP() {
    misc::FREE_SCREEN(SLF);
    misc::FREE_SCREEN(FIRSTF);
    SLF = nullptr;
    FIRSTF = nullptr;
    if (SFLIF != 0) {
        dosfile::DFCLOSE(SFLIF);
        SFLIF = 0;
    }
}

}  // namespace fli
