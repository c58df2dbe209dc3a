#include "driver/conversion.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "driver/color_table.hpp"
#include "driver/frame_list.hpp"
#include "driver/frame_maker.hpp"
#include "driver/frame_pipeline.hpp"
#include "driver/messages.hpp"
#include "driver/program_exit.hpp"
#include "fli/writer.hpp"
#include "platform/atomic_file.hpp"
#include "platform/preview_window.hpp"
#include "platform/workers.hpp"

namespace reelsmith {

namespace {

// The colors an animation's palette holds; a combined table of more is
// packed to this many before the first frame (pinned by
// ReplayRun.PaletteCountWithAndWithoutPacking, where 257 colors are packed).
constexpr int kPaletteColors = 256;

class Conversion {
public:
    Conversion(const Options& options, const PreviewParts& preview) : options_(options), preview_parts_(preview) {}

    program_exit::Stop run();

private:
    // One of the conversion's own stops: with -v the preview closes first,
    // so that the message can be read.
    program_exit::Stop closing_preview(program_exit::Stop stop) {
        if (preview_) preview_->close();
        return stop;
    }
    // A stop that leaves the preview as it is: the run ends without closing
    // it.
    program_exit::Stop leaving_preview(program_exit::Stop stop) {
        if (preview_) preview_->leave_open();
        return stop;
    }
    // A record's stop, moved out of it: a stop needs no memory once it is due.
    program_exit::Stop stop_of(FrameRecord& record) {
        return record.stop_closes_preview ? closing_preview(std::move(*record.stop)) : leaving_preview(std::move(*record.stop));
    }

    int thread_count() const;
    std::optional<program_exit::Stop> gather_colors(FramePipeline& pipeline);
    std::optional<program_exit::Stop> gathered(FrameRecord& record);
    std::optional<program_exit::Stop> start_animation();
    std::optional<program_exit::Stop> write(std::span<FrameRecord* const> records);
    program_exit::Stop writer_stop(const fli::WriterError& error);
    std::optional<program_exit::Stop> finish_animation(const FramePipeline& pipeline);
    void open_preview();

    const Options& options_;
    const PreviewParts& preview_parts_;
    preview_window::SteadyClock steady_clock_;
    // With -v, from the animation's creation on: the frames shown as written.
    std::unique_ptr<preview_window::Preview> preview_;
    FrameList list_;
    ColorTable colors_;
    fli::Writer writer_;
    // Replay files read without error. The old program counted them in a
    // signed 16-bit word, and the palette report shows the count as it
    // wrapped (pinned by ReplayRun.TheFileCountWrapsAsASigned16BitNumber).
    int16_t files_read_ = 0;
    messages::WriterStops writer_stops_;
};

// Two passes over the list: the replay files' colors gathered into the
// combined color table, then every entry made into a frame and written. What
// a frame prints is printed when it is written, so the output reads as if one
// frame were made at a time, however many are made at once.
program_exit::Stop Conversion::run() {
    auto read = FrameList::read(options_.list_name);
    if (auto* error = std::get_if<FrameListError>(&read)) return messages::frame_list_stop(*error);
    list_ = std::move(std::get<FrameList>(read));
    const MakerSettings settings{options_.dump, options_.preview};
    FramePipeline pipeline([this, settings] { return std::make_unique<FrameMaker>(settings, list_, colors_); });

    if (auto stop = gather_colors(pipeline)) return *stop;
    // The combined palette must fit 256 entries before the first frame is made.
    if (colors_.count() > kPaletteColors) {
        messages::print(messages::colors_packed(colors_.count()));
        colors_.pack_to_256();
    }
    messages::print(messages::palette_count(colors_.count(), files_read_));
    if (options_.count_only) return program_exit::Stop{};
    if (auto stop = start_animation()) return *stop;
    if (auto stop = pipeline.make(list_.entries().size(), thread_count(),
                                  [this](std::span<FrameRecord* const> records) { return write(records); }))
        return *stop;
    if (auto stop = finish_animation(pipeline)) return *stop;
    return program_exit::Stop{};
}

int Conversion::thread_count() const { return threads_to_use(options_, workers::available_cores()); }

std::optional<program_exit::Stop> Conversion::gather_colors(FramePipeline& pipeline) {
    std::vector<size_t> replays;
    for (size_t entry = 0; entry < list_.entries().size(); ++entry)
        if (entry_kind(list_.entries()[entry]) == EntryKind::kReplay) replays.push_back(entry);
    return pipeline.gather(replays, thread_count(), [this](FrameRecord& record) { return gathered(record); });
}

// A replay file's turn in the first pass: its colors gathered, then what it
// printed, then its stop. The colors come first: memory that runs out while
// they are gathered leaves the turn undone, to be done again.
std::optional<program_exit::Stop> Conversion::gathered(FrameRecord& record) {
    if (!record.stop && record.map_complete) colors_.gather(record.color_map);
    record.transcript.play();
    if (record.stop) return stop_of(record);
    // A damaged file is reported and not counted.
    if (record.read_error)
        messages::print(messages::replay_read_error());
    else
        ++files_read_;
    return std::nullopt;
}

std::optional<program_exit::Stop> Conversion::start_animation() {
    // Every entry is a frame: a list of more than a file holds can make no animation.
    if (list_.entries().size() > fli::kMaxFrames) return closing_preview(messages::too_many_frames());
    // The name keeps its case; ".fli" only when it has no extension at all.
    std::string path = options_.animation_name;
    if (path.find('.') == std::string::npos) path += ".fli";
    if (list_.is_input(path)) return closing_preview(messages::cannot_create_animation(path));
    if (const std::optional<fli::WriterError> error = writer_.create(path, options_.speed)) {
        // The writer's memory is a block the old system could not do without:
        // its stop leaves the preview as it is.
        if (error->kind == fli::WriteError::kNoMemory) return messages::create_failed(*error, path);
        return closing_preview(messages::create_failed(*error, path));
    }
    if (options_.preview) open_preview();
    return std::nullopt;
}

// The preview's window opened, or the one notice of why there is none; the
// preview then shows nothing and the conversion goes on at full speed.
void Conversion::open_preview() {
    const std::string title = messages::kPreviewTitle;
    auto opened = preview_parts_.open_window ? preview_parts_.open_window(title) : preview_window::open_sdl_window(title);
    std::unique_ptr<preview_window::Window> window;
    if (auto* why = std::get_if<preview_window::Unavailable>(&opened))
        std::fputs(messages::preview_unavailable(*why).c_str(), program_exit::error_stream());
    else
        window = std::move(std::get<std::unique_ptr<preview_window::Window>>(opened));
    preview_window::Clock& clock = preview_parts_.clock != nullptr ? *preview_parts_.clock : steady_clock_;
    preview_ = std::make_unique<preview_window::Preview>(std::move(window), clock, options_.speed);
}

// A run of frames' turn in the second pass: each one's messages, then its
// stop, or the frame written and shown in the preview. The frames go out in
// one write; what each printed is printed once it is in the file, and a
// frame the write could not take ends the run after its own messages, as
// writing them one by one would.
std::optional<program_exit::Stop> Conversion::write(std::span<FrameRecord* const> records) {
    size_t frames = 0;  // the frames of the run, up to one with a stop
    std::array<std::span<const uint8_t>, FramePipeline::kChunkFrames> coded;
    while (frames < records.size() && !records[frames]->stop) {
        coded[frames] = records[frames]->coded.bytes();
        ++frames;
    }
    const std::optional<fli::WriterError> error = writer_.write_frames(std::span(coded.data(), frames));
    const size_t written = error ? static_cast<size_t>(error->number) : frames;
    for (size_t i = 0; i < written; ++i) {
        FrameRecord& record = *records[i];
        record.transcript.play();
        if (preview_) preview_->show(record.frame());  // each frame once it is written, for its delay
        if (record.kind == EntryKind::kReplay) {
            // A damaged file still gave its frame; it is reported and not counted.
            if (record.read_error)
                messages::print(messages::replay_read_error());
            else
                ++files_read_;
        }
    }
    if (error) {
        records[written]->transcript.play();
        return writer_stop(*error);
    }
    if (frames < records.size()) {
        records[frames]->transcript.play();
        return stop_of(*records[frames]);
    }
    return std::nullopt;
}

// The stop for the writer's failure ERROR, made when the conversion began:
// the frames before it are written and their messages printed, and the stop
// then needs no memory. A missing block's stop leaves the preview as it is.
program_exit::Stop Conversion::writer_stop(const fli::WriterError& error) {
    if (error.kind == fli::WriteError::kNoMemory) return leaving_preview(writer_stops_.stop_for(error));
    return closing_preview(writer_stops_.stop_for(error));
}

// The loop frame, from the last frame back to the first, and the file put in place.
std::optional<program_exit::Stop> Conversion::finish_animation(const FramePipeline& pipeline) {
    if (preview_) preview_->hold();  // the last frame is held for its delay too
    // Once the animation has taken its name's place the run has succeeded: a
    // signal from then on must not end it with a failure.
    atomic_file::defer_signals();
    if (const std::optional<fli::WriterError> error = writer_.finish(pipeline.loop_ends()))
        return closing_preview(writer_stops_.stop_for(*error));
    if (preview_) preview_->close();
    return std::nullopt;
}

}  // namespace

int threads_to_use(const Options& options, int cores) {
    if (options.preview) return 1;
    return options.threads > 0 ? std::min(options.threads, cores) : cores;
}

program_exit::Stop convert(const Options& options, const PreviewParts& preview) {
    // Memory that runs out unwinds the conversion, which closes the preview;
    // the stop itself is made by main, which held it ready.
    auto conversion = std::make_unique<Conversion>(options, preview);
    return conversion->run();
}

program_exit::Stop run(int argc, char** argv, const PreviewParts& preview) {
    auto read = read_command_line(argc, argv);
    if (auto* stop = std::get_if<program_exit::Stop>(&read)) return *stop;
    return convert(std::get<Options>(read), preview);
}

}  // namespace reelsmith
