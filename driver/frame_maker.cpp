/*
 * Turns one list entry at a time into a frame record, or for gathering reads just a replay file's
 * color map into it. Each call first resets the record, then runs the slide reader, or the replay
 * reader and the rasterizer, and leaves output texts and failures in the record instead of
 * printing or exiting. The readers are members reused from call to call, so one object serves one
 * thread and its calls must not overlap.
 */
#include "core/frame.hpp"
#include "driver/frame_maker.hpp"
#include "driver/messages.hpp"
#include "driver/program_exit.hpp"

#include <algorithm>
#include <variant>

namespace reelsmith {

namespace {

// Records are reused, so whatever the last entry left must go, above all stop and rows_drawn. The
// screen, palette, start_color and color_after are not touched here; the make functions set them.
void start_record(EntryKind kind, FrameRecord& record) {
    record.kind = kind;
    record.transcript.clear();
    record.stop.reset();
    record.stop_closes_preview = false;
    record.read_error = false;
    record.start_color_drawn = false;
    record.color_record_read = false;
    record.rows_drawn.reset();
    record.descriptors_ran_out.reset();
    record.map_complete = false;
    record.color_map.clear();
    record.coded.clear();
}

}  // namespace

FrameMaker::FrameMaker(MakerSettings settings, const FrameList& list, const ColorTable& colors)
    : settings_(settings),
      list_(list),
      colors_(colors),
      lookups_(colors),
      replay_texts_(settings.dump),
      replays_(lookups_, replay_texts_) {}

bool FrameMaker::read_replay_start(size_t index, replay::Pass pass, FrameRecord& record) {
    const std::string& entry = list_.entries()[index];
    replay_texts_.set_pass(pass);
    auto error = replays_.open(entry, list_.location(index));
    // The file may well be good: once descriptors are free the frame is made again.
    if (error && error->kind == replay::Failure::kOutOfDescriptors) record.descriptors_ran_out = entry;
    // Set before the header is read: a failure to open closes the preview first, while a bad
    // header or map leaves this false.
    record.stop_closes_preview = error.has_value();
    if (!error) error = replays_.read_header_and_map(pass);
    // Taken before the error is looked at, so a failed start keeps its texts too.
    record.transcript.append(replay_texts_.transcript());
    if (error) record.stop = messages::replay_failed(*error);
    return !record.stop;
}

void FrameMaker::gather(size_t index, FrameRecord& record) {
    start_record(EntryKind::kReplay, record);
    if (!read_replay_start(index, replay::Pass::kGather, record)) return;
    record.map_complete = replays_.map_complete();
    // Otherwise color_map stays empty, as start_record left it.
    if (record.map_complete) record.color_map.assign(replays_.color_map().begin(), replays_.color_map().end());
    record.read_error = replays_.read_error();
    replays_.close();
}

void FrameMaker::make(size_t index, uint8_t start_color, FrameRecord& record) {
    const std::string& entry = list_.entries()[index];
    if (entry_kind(entry) == EntryKind::kReplay)
        make_replay(index, record);
    else
        make_slide(index, start_color, record);
}

// A slide is drawn on a cleared frame and carries the slide palette.
void FrameMaker::make_slide(size_t index, uint8_t start_color, FrameRecord& record) {
    const std::string& entry = list_.entries()[index];
    start_record(EntryKind::kSlide, record);
    record.palette = kSlidePalette;
    record.start_color = start_color;
    if (!settings_.quiet)
        record.transcript.add(program_exit::Stream::kStandardOutput, messages::processing_slide_file(entry));
    record.screen.fill(0);
    // The reader outlives the frame, so without this the color would depend on the slide this
    // thread drew last.
    slides_.set_color(start_color);
    if (auto failure = slides_.draw(entry, list_.location(index), record.screen)) {
        record.stop = messages::slide_stop(*failure, entry);
        record.stop_closes_preview = true;
        // For HOUSE(DOOR).SLD the file named is the library, not the entry.
        if (failure->kind == slide::ReadError::kOutOfDescriptors) record.descriptors_ran_out = slide::file_name(entry);
    }
    // These let the pipeline correct a guessed color. If a slide was made with 7 but the one
    // before leaves 3, it is made again only when some pixel got 7; otherwise its pixels stand,
    // and it passes on 3 unless it read a color record.
    record.start_color_drawn = slides_.start_color_drawn();
    record.color_record_read = slides_.color_record_read();
    record.color_after = slides_.color();
}

// A rendering replay file: its header and color map read again, then its
// polygons rendered in the combined palette.
void FrameMaker::make_replay(size_t index, FrameRecord& record) {
    const std::string& entry = list_.entries()[index];
    start_record(EntryKind::kReplay, record);
    record.palette = colors_.palette();
    if (!read_replay_start(index, replay::Pass::kRender, record)) return;
    // Added only once the header and map are read, so a replay file failing there gets no such
    // line, whereas a slide's line precedes its drawing.
    if (!settings_.quiet)
        record.transcript.add(program_exit::Stream::kStandardOutput, messages::processing_replay_file(entry));
    replays_.rewind();
    // Colour 0 is the background of every replay frame.
    record.screen.fill(0);
    const auto rendered = rasterizer_.render(replays_, record.screen);
    record.transcript.append(replay_texts_.transcript());
    if (const auto* error = std::get_if<raster::Error>(&rendered)) {
        record.stop = messages::raster_check_failed(*error);
        return;
    }
    // The reader holds its failure apart from the rasterizer's result, so both are checked before
    // any row counts as drawn.
    if (replays_.failure()) {
        record.stop = messages::replay_failed(*replays_.failure());
        return;
    }
    // A polygon without vertices ends the drawing before any row is done:
    // the frame then keeps every row of the frame before.
    if (std::get<raster::Ending>(rendered) == raster::Ending::kStreamEnded) record.rows_drawn.set();
    record.read_error = replays_.read_error();
    replays_.close();
}

}  // namespace reelsmith
