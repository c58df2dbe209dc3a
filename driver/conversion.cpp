#include "driver/conversion.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "driver/color_table.hpp"
#include "driver/frame_pipeline.hpp"
#include "driver/frame_list.hpp"
#include "driver/frame_maker.hpp"
#include "fli/writer.hpp"
#include "platform/atomic_file.hpp"
#include "platform/peekpoke.hpp"
#include "platform/preview_window.hpp"
#include "platform/process.hpp"
#include "platform/workers.hpp"

namespace reelsmith {

namespace {

constexpr int kPaletteColors = 256;

class Conversion {
public:
    explicit Conversion(const Options& options) : options_(options) {}

    process::Stop run();

private:
    // One of the conversion's own stops: with -v the display goes back to
    // text mode first, so that the message can be read.
    process::Stop display_stop(process::Stop stop) const {
        if (options_.preview) preview_window::close();
        return stop;
    }
    static process::Stop error_stop(std::string text) {
        return process::Stop{255, process::Stream::kStandardError, std::move(text), false};
    }
    process::Stop display_stop(std::string text) const { return display_stop(error_stop(std::move(text))); }
    // A record's stop, taken out of it: a stop needs no memory once it is due.
    process::Stop stop_of(FrameRecord& record) const {
        return record.stop_closes_display ? display_stop(std::move(*record.stop)) : std::move(*record.stop);
    }

    int thread_count() const;
    std::optional<process::Stop> gather_colors(FramePipeline& pipeline);
    std::optional<process::Stop> gathered(FrameRecord& record);
    std::optional<process::Stop> start_animation();
    std::optional<process::Stop> write(std::span<FrameRecord* const> records);
    process::Stop writer_stop();
    std::optional<process::Stop> finish_animation(const FramePipeline& pipeline);

    const Options& options_;
    FrameList list_;
    ColorTable colors_;
    fli::Writer writer_;
    int16_t files_read_ = 0;  // replay files read without error: a 16-bit count, as reported
    struct WriterStops {
        process::Stop no_memory = process::block_not_available();
        process::Stop too_many_frames = error_stop(std::string(fli::kTooManyFrames) + "\n");
        process::Stop too_large = error_stop(std::string(fli::kTooLarge) + "\n");
        process::Stop write_failed = error_stop("Error creating next frame.\n");
    } writer_stops_;
};

// Two passes over the list: the replay files' colors gathered into the
// combined color table, then every entry made into a frame and written. What
// a frame prints is printed when it is written, so the output reads as if one
// frame were made at a time, however many are made at once.
process::Stop Conversion::run() {
    auto read = FrameList::read(options_.list_name);
    if (auto* stop = std::get_if<process::Stop>(&read)) return *stop;
    list_ = std::move(std::get<FrameList>(read));
    const MakerSettings settings{options_.dump, options_.preview};
    FramePipeline pipeline([this, settings] { return std::make_unique<FrameMaker>(settings, list_, colors_); });

    if (auto stop = gather_colors(pipeline)) return *stop;
    // The combined palette must fit 256 entries before the first frame is made.
    if (colors_.count() > kPaletteColors) {
        std::fprintf(process::error_stream(),
                     "Total number of colors for all frames exceeds 256.\n"
                     "Compressing the palette from %d to 256 colors...\n",
                     colors_.count());
        colors_.pack_to_256();
    }
    std::printf("Palette contains %d entries from %d files.\n", colors_.count(), files_read_);
    if (options_.count_only) return process::Stop{};
    if (auto stop = start_animation()) return *stop;
    if (auto stop = pipeline.make(list_.entries().size(), thread_count(),
                                  [this](std::span<FrameRecord* const> records) { return write(records); }))
        return *stop;
    if (auto stop = finish_animation(pipeline)) return *stop;
    return process::Stop{};
}

int Conversion::thread_count() const { return threads_to_use(options_, workers::available_cores()); }

std::optional<process::Stop> Conversion::gather_colors(FramePipeline& pipeline) {
    std::vector<size_t> replays;
    for (size_t entry = 0; entry < list_.entries().size(); ++entry)
        if (entry_kind(list_.entries()[entry]) == EntryKind::kReplay) replays.push_back(entry);
    return pipeline.gather(replays, thread_count(), [this](FrameRecord& record) { return gathered(record); });
}

// A replay file's turn in the first pass: its colors gathered, then what it
// printed, then its stop. The colors come first: memory that runs out while
// they are gathered leaves the turn undone, to be taken again.
std::optional<process::Stop> Conversion::gathered(FrameRecord& record) {
    if (!record.stop && record.map_complete) colors_.gather(record.color_map);
    record.transcript.play();
    if (record.stop) return stop_of(record);
    // A damaged file is reported and not counted.
    if (record.read_error)
        std::fputs("Error reading rendering replay file.\n", process::error_stream());
    else
        ++files_read_;
    return std::nullopt;
}

std::optional<process::Stop> Conversion::start_animation() {
    // Every entry is a frame: a list of more than a file holds can make no animation.
    if (list_.entries().size() > fli::kMaxFrames) return display_stop(std::string(fli::kTooManyFrames) + "\n");
    // The name keeps its case; ".fli" only when it has no extension at all.
    std::string path = options_.animation_name;
    if (path.find('.') == std::string::npos) path += ".fli";
    if (list_.is_input(path)) return display_stop("Cannot create FLI file: " + path + "\n");
    if (!writer_.create(path, options_.speed)) {
        // The writer's memory is a block the old system could not do without.
        if (writer_.refusal() == fli::Writer::Refusal::kNoMemory) return process::block_not_available();
        return display_stop("Cannot create FLI file: " + path + "\n");
    }
    if (options_.preview) preview_window::open(options_.speed);
    return std::nullopt;
}

// A run of frames' turn in the second pass: each one's messages, then its
// stop, or the frame written and shown in the preview. The frames go out in
// one write; what each printed is printed once it is in the file, and a
// frame the write could not take ends the run after its own messages, as
// writing them one by one would.
std::optional<process::Stop> Conversion::write(std::span<FrameRecord* const> records) {
    size_t frames = 0;  // the frames of the run, up to one with a stop
    std::array<std::span<const uint8_t>, FramePipeline::kChunkFrames> coded;
    while (frames < records.size() && !records[frames]->stop) {
        coded[frames] = records[frames]->coded.bytes();
        ++frames;
    }
    const size_t written = writer_.write_frames(std::span(coded.data(), frames));
    for (size_t i = 0; i < written; ++i) {
        FrameRecord& record = *records[i];
        record.transcript.play();
        if (options_.preview) {
            // Each frame is shown once it is written, for its delay.
            std::copy(record.screen.begin(), record.screen.end(), preview_window::display_memory().begin());
            peekpoke::load_dac(0, kPaletteColors, record.palette);
            preview_window::show();
        }
        if (record.kind == EntryKind::kReplay) {
            // A damaged file still gave its frame; it is reported and not counted.
            if (record.read_error)
                std::fputs("Error reading rendering replay file.\n", process::error_stream());
            else
                ++files_read_;
        }
    }
    if (written < frames) {
        records[written]->transcript.play();
        return writer_stop();
    }
    if (frames < records.size()) {
        records[frames]->transcript.play();
        return stop_of(*records[frames]);
    }
    return std::nullopt;
}

// The stop for the writer's refusal, made when the conversion began: the
// frames before it are written and their messages printed, and the stop then
// needs no memory.
process::Stop Conversion::writer_stop() {
    switch (writer_.refusal()) {
        case fli::Writer::Refusal::kNoMemory: return std::move(writer_stops_.no_memory);
        case fli::Writer::Refusal::kTooManyFrames: return display_stop(std::move(writer_stops_.too_many_frames));
        case fli::Writer::Refusal::kTooLarge: return display_stop(std::move(writer_stops_.too_large));
        default: return display_stop(std::move(writer_stops_.write_failed));
    }
}

// The loop frame, from the last frame back to the first, and the file put in place.
std::optional<process::Stop> Conversion::finish_animation(const FramePipeline& pipeline) {
    if (options_.preview) preview_window::hold();  // the last frame is held for its delay too
    // Once the animation has taken its name's place the run has succeeded: a
    // signal from then on must not end it with a failure.
    atomic_file::defer_signals();
    if (!writer_.finish(pipeline.loop_ends())) return display_stop("Error creating next frame.\n");
    if (options_.preview) preview_window::close();
    return std::nullopt;
}

}  // namespace

process::Stop not_enough_memory() { return process::Stop{255, process::Stream::kStandardError, "Not enough memory.", false}; }

int threads_to_use(const Options& options, int cores) {
    if (options.preview) return 1;
    return options.threads > 0 ? std::min(options.threads, cores) : cores;
}

process::Stop convert(const Options& options) {
    try {
        auto conversion = std::make_unique<Conversion>(options);
        return conversion->run();
    } catch (const std::bad_alloc&) {
        // The stop itself is made by main, which held it ready.
        if (options.preview) preview_window::close();
        throw;
    }
}

process::Stop run(int argc, char** argv) {
    auto read = read_command_line(argc, argv);
    if (auto* stop = std::get_if<process::Stop>(&read)) return *stop;
    return convert(std::get<Options>(read));
}

}  // namespace reelsmith
