#include "fli/color_chunk.hpp"

#include "core/frame.hpp"
#include "fli/scans.hpp"

namespace color_chunk {

namespace {

constexpr int kEntryBytes = 3;  // red, green, blue
constexpr int kPaletteBytes = core::kPaletteBytes;

}  // namespace

int code_whole_palette(core::PaletteView palette, std::span<uint8_t, kCapacity> out) {
    // One packet: skip 0, count 0 (standing for all 256 entries), then the palette.
    fli::put_u16(out.data(), 1);
    out[2] = 0;
    out[3] = 0;
    fli::put_color_levels(out.data() + 4, palette);
    return kCapacity;
}

int code_palette_delta(core::PaletteView previous, core::PaletteView next, std::span<uint8_t, kCapacity> out) {
    // Equal palettes: one word comparison over the whole palette.
    if (scans::agreeing_words(previous, next) == kPaletteBytes / 2) return 0;

    int at = 2;
    int packets = 0;
    int pos = 0;  // always at the start of an entry
    for (;;) {
        // Unchanged entries before the next changed one.
        const int unchanged = scans::agreeing_length(previous.subspan(pos), next.subspan(pos)) / kEntryBytes;
        pos += kEntryBytes * unchanged;
        if (pos >= kPaletteBytes) break;
        out[at++] = static_cast<uint8_t>(unchanged);
        ++packets;

        // The stretch of changed entries: runs of entries changed in every
        // component a scan at a time, partly changed ones one at a time.
        const int start = pos;
        int changed = 0;
        for (;;) {
            const int whole = scans::differing_length(previous.subspan(pos), next.subspan(pos)) / kEntryBytes;
            changed += whole;
            pos += kEntryBytes * whole;
            if (kPaletteBytes - pos < kEntryBytes) break;
            if (scans::agreeing_length(previous.subspan(pos, kEntryBytes), next.subspan(pos, kEntryBytes)) == kEntryBytes)
                break;
            ++changed;
            pos += kEntryBytes;
        }
        out[at++] = static_cast<uint8_t>(changed & 0xFF);  // 256 is written as 0
        fli::put_color_levels(out.data() + at, next.subspan(start, kEntryBytes * changed));
        at += kEntryBytes * changed;
        if (pos >= kPaletteBytes) break;
    }

    fli::put_u16(out.data(), static_cast<uint16_t>(packets));
    return fli::pad_to_even(out, at);
}

}  // namespace color_chunk
