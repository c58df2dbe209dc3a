// The frames of a conversion, made one entry at a time, several at once.
//
// A frame is made from its entry alone, into a frame record of its own: the
// slide drawn on a cleared screen, or the replay file rendered; what the
// entry prints is kept in the record's transcript, and the failure it ends
// the conversion with, if any, beside it. Two things a frame gets from the
// one before are settled afterwards, in list order, by the conversion: the
// drawing color a slide starts with (the one the slide before left), and
// the rows a replay frame did not draw (a polygon without vertices ends its
// drawing before any row is done, and every row keeps the frame before's
// pixels).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/frame.hpp"
#include "driver/color_table.hpp"
#include "driver/fixed_palettes.hpp"
#include "driver/frame_list.hpp"
#include "driver/messages.hpp"
#include "driver/program_exit.hpp"
#include "driver/transcript.hpp"
#include "fli/frame_coder.hpp"
#include "raster/rasterizer.hpp"
#include "replay/reader.hpp"
#include "slide/reader.hpp"

namespace reelsmith {

// One entry's frame, from its making to its writing.
struct FrameRecord {
    EntryKind kind = EntryKind::kSlide;
    std::array<uint8_t, core::kScreenBytes> screen;
    core::PaletteView palette = kSlidePalette;
    // What the entry prints before its frame is written, then the failure
    // that ends the conversion, if any; one that closes the preview first
    // when it is on.
    Transcript transcript;
    std::optional<program_exit::Stop> stop;
    bool stop_closes_preview = false;
    // A replay file that was damaged gives its frame, then a note.
    bool read_error = false;

    // A slide: the color it was drawn in before its first color record,
    // whether any pixel got that color, whether it read a color record, and
    // the color it leaves.
    uint8_t start_color = 0;
    bool start_color_drawn = false;
    bool color_record_read = false;
    uint8_t color_after = 0;
    // A replay frame: the rows it drew, all of them or none.
    std::bitset<core::kScreenHeight> rows_drawn;

    // The file that could not be opened because the process had no
    // descriptor left: the frame was not made (a machine that ran short, not
    // a bad entry).
    std::optional<std::string> descriptors_ran_out;

    // Gathering: a replay file's color map, when it was read to its end.
    std::vector<uint8_t> color_map;
    bool map_complete = false;

    // The frame as coded for the file.
    frame_coder::CodedFrame coded;

    core::Frame frame() const { return {screen, palette}; }
};

// What makes frames from the entries of the list: each thread that makes
// frames has one of its own.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Gathering: reads the header and color map of the replay file at entry
    // ENTRY of the list.
    virtual void gather(size_t entry, FrameRecord& record) = 0;
    // Makes the frame of entry ENTRY; a slide starts in color START_COLOR.
    virtual void make(size_t entry, uint8_t start_color, FrameRecord& record) = 0;
};

// What the frames print beside their pictures.
struct MakerSettings {
    // Every record of the replay files read is shown (-d).
    bool dump = false;
    // No "Processing ..." line a frame (while the preview shows the frames).
    bool quiet = false;
};

// The readers of one thread, making frames from the list's entries.
class FrameMaker : public FrameSource {
public:
    FrameMaker(MakerSettings settings, const FrameList& list, const ColorTable& colors);

    void gather(size_t entry, FrameRecord& record) override;
    void make(size_t entry, uint8_t start_color, FrameRecord& record) override;

private:
    // Entry INDEX of the list made into RECORD.
    void make_slide(size_t index, uint8_t start_color, FrameRecord& record);
    void make_replay(size_t index, FrameRecord& record);
    // Opens the file of entry INDEX and reads its header and map; false on a failure.
    bool read_replay_start(size_t index, replay::Pass pass, FrameRecord& record);

    MakerSettings settings_;
    const FrameList& list_;
    const ColorTable& colors_;
    slide::SlideReader slides_;
    raster::Rasterizer rasterizer_;
    // The table indices of the replay files' colors, and the texts of their records.
    MapLookups lookups_;
    messages::ReplayRecordTexts replay_texts_;
    replay::Reader replays_;
};

}  // namespace reelsmith
