#include "fli/writefli.hpp"

#include "fli/fccomp.hpp"
#include "fli/lccomp.hpp"
#include "platform/misc.hpp"
#include "platform/peekpoke.hpp"

namespace writefli {

void PUT_WORD(uint8_t* P, uint16_t V) {
    P[0] = static_cast<uint8_t>(V);
    P[1] = static_cast<uint8_t>(V >> 8);
}

void PUT_LONG(uint8_t* P, int32_t V) {
    const auto u = static_cast<uint32_t>(V);
    PUT_WORD(P, static_cast<uint16_t>(u));
    PUT_WORD(P + 2, static_cast<uint16_t>(u >> 16));
}

namespace {

void put_chunk_head(uint8_t* chunk, int32_t size, int16_t type) {
    PUT_LONG(chunk, size);
    PUT_WORD(chunk + 4, static_cast<uint16_t>(type));
}

}  // namespace

uint8_t* FULL_CMAP(uint8_t* CBUF, const uint8_t* CMAP) {
    // One packet: skip 0, count 0 (meaning all 256 entries), then the map.
    PUT_WORD(CBUF, 1);
    CBUF[2] = 0;
    CBUF[3] = 0;
    peekpoke::COPY_BYTES(CMAP, CBUF + 4, misc::CMAP_BYTES);
    fccomp::SIX_BITS(CBUF + 4, misc::CMAP_BYTES);
    return CBUF + FULL_CMAP_SIZE;
}

int32_t FLI_COMP_FRAME(uint8_t* COMP_BUF, const uint8_t* LAST_SCREEN, const uint8_t* LAST_CMAP,
                       const uint8_t* THIS_SCREEN, const uint8_t* THIS_CMAP, int16_t TYPE) {
    const bool first = TYPE == FRAME_FIRST;
    peekpoke::STUFF_WORDS(0, COMP_BUF, FRAME_HEAD_SIZE / 2);
    uint16_t chunks = 0;

    // Colour chunk: the whole map in a first frame, else the changed entries.
    uint8_t* chunk = COMP_BUF + FRAME_HEAD_SIZE;
    uint8_t* payload = chunk + CHUNK_HEAD_SIZE;
    uint8_t* end = first ? FULL_CMAP(payload, THIS_CMAP) : fccomp::FCCOMP(LAST_CMAP, THIS_CMAP, payload, 256);
    int32_t size = static_cast<int32_t>(end - chunk);
    put_chunk_head(chunk, size, CHUNK_COLOR);
    if (size != EMPTY_CHUNK_SIZE) {
        ++chunks;
        chunk = end;  // an empty colour chunk is overwritten by the pixel chunk
    }

    // Pixel chunk: byte run of a first frame, else line delta; the picture
    // itself when the coder gives up.
    payload = chunk + CHUNK_HEAD_SIZE;
    int16_t type = first ? CHUNK_BRUN : CHUNK_DELTA;
    end = first ? lccomp::BRUN(THIS_SCREEN, THIS_SCREEN, payload, misc::SCREEN_W, misc::SCREEN_H)
                : lccomp::LCCOMP(LAST_SCREEN, THIS_SCREEN, payload, misc::SCREEN_W, misc::SCREEN_H);
    if (end == nullptr) {
        type = CHUNK_COPY;
        peekpoke::COPY_WORDS(THIS_SCREEN, payload, misc::SCREEN_BYTES / 2);
        end = chunk + COPY_CHUNK_SIZE;
    }
    size = static_cast<int32_t>(end - chunk);
    put_chunk_head(chunk, size, type);
    uint8_t* frame_end = chunk;
    if (size != EMPTY_CHUNK_SIZE) {
        ++chunks;
        frame_end = end;
    }

    const auto frame_size = static_cast<int32_t>(frame_end - COMP_BUF);
    PUT_LONG(COMP_BUF, frame_size);
    PUT_WORD(COMP_BUF + 4, FRAME_MAGIC);
    PUT_WORD(COMP_BUF + 6, chunks);
    return frame_size;
}

}  // namespace writefli
