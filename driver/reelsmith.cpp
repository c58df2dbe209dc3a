#include "driver/reelsmith.hpp"

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>
#include <vector>

#include "driver/colortable.hpp"
#include "driver/framelist.hpp"
#include "driver/palettes.hpp"
#include "driver/replay.hpp"
#include "fli/fli.hpp"
#include "platform/newfile.hpp"
#include "platform/peekpoke.hpp"
#include "platform/vga.hpp"
#include "rasta/rasta.hpp"
#include "slide/slide.hpp"

namespace reelsmith {

namespace {

constexpr int kPaletteColors = 256;

class Conversion {
public:
    explicit Conversion(const Options& options)
        : options_(options),
          own_screen_(options.preview ? 0 : misc::kScreenBytes),
          screen_(options.preview ? vga::display_memory() : misc::ScreenView(own_screen_.data(), misc::kScreenBytes)),
          replays_(colors_, options.dump) { replays_.set_screen(screen_); }

    misc::Stop run();

private:
    // One of the conversion's own stops: with -v the display goes back to
    // text mode first, so that the message can be read.
    misc::Stop display_stop(misc::Stop stop) const {
        if (options_.preview) vga::close();
        return stop;
    }
    misc::Stop display_stop(std::string text, misc::Stream stream = misc::Stream::kStandardError) const {
        return display_stop(misc::Stop{255, stream, std::move(text), false});
    }
    std::optional<misc::Stop> start_animation();
    std::optional<misc::Stop> slide_frame(const std::string& entry);
    std::optional<misc::Stop> replay_entry(const std::string& entry, ReplayPass pass);
    std::optional<misc::Stop> write_frame(misc::PaletteView palette);

    const Options& options_;
    FrameList list_;
    std::vector<uint8_t> own_screen_;
    misc::ScreenView screen_;
    ColorTable colors_;
    slide::SlideReader slides_;
    rasta::Rasterizer rasterizer_;
    ReplayReader replays_;
    fli::Writer writer_;
    int16_t files_read_ = 0;  // replay files read without error: a 16-bit count, as reported
};

misc::Stop Conversion::run() {
    auto read = FrameList::read(options_.list_name);
    if (auto* stop = std::get_if<misc::Stop>(&read)) return *stop;
    list_ = std::move(std::get<FrameList>(read));
    // Color 0 until the first frame is drawn: what a replay frame whose
    // drawing ends early shows when nothing came before it.
    std::fill(screen_.begin(), screen_.end(), uint8_t{0});

    for (ReplayPass pass : {ReplayPass::kGather, ReplayPass::kRender}) {
        if (pass == ReplayPass::kRender) {
            std::printf("Palette contains %d entries from %d files.\n", colors_.count(), files_read_);
            if (options_.count_only) return misc::Stop{};
            if (auto stop = start_animation()) return *stop;
        }
        for (const std::string& entry : list_.entries()) {
            std::optional<misc::Stop> stop;
            if (entry_kind(entry) == EntryKind::kReplay)
                stop = replay_entry(entry, pass);
            else if (pass == ReplayPass::kRender)
                stop = slide_frame(entry);
            if (stop) return *stop;
        }
        // The combined palette must fit 256 entries before the first frame is made.
        if (pass == ReplayPass::kGather && colors_.count() > kPaletteColors) {
            std::fprintf(misc::error_stream(),
                         "Total number of colors for all frames exceeds 256.\n"
                         "Compressing the palette from %d to 256 colors...\n",
                         colors_.count());
            colors_.pack_to_256();
        }
    }

    if (options_.preview) vga::hold();  // the last frame is held for its delay too
    // Once the animation has taken its name's place the run has succeeded: a
    // signal from then on must not end it with a failure.
    newfile::defer_signals();
    if (!writer_.finish()) return display_stop("Error creating next frame.\n");
    if (options_.preview) vga::close();
    return misc::Stop{};
}

std::optional<misc::Stop> Conversion::start_animation() {
    // Every entry is a frame: a list of more than a file holds can make no animation.
    if (list_.entries().size() > fli::kMaxFrames) return display_stop(std::string(fli::kTooManyFrames) + "\n");
    // The name keeps its case; ".fli" only when it has no extension at all.
    std::string path = options_.animation_name;
    if (path.find('.') == std::string::npos) path += ".fli";
    if (list_.is_input(path) || !writer_.create(path, options_.speed))
        return display_stop("Cannot create FLI file: " + path + "\n");
    if (options_.preview) vga::open(options_.speed);
    return std::nullopt;
}

// A slide is drawn on a cleared frame and carries the slide palette.
std::optional<misc::Stop> Conversion::slide_frame(const std::string& entry) {
    if (!options_.preview) std::printf("Processing slide file %s...\n", entry.c_str());
    std::fill(screen_.begin(), screen_.end(), uint8_t{0});
    if (auto failure = slides_.draw(entry, screen_, list_.directory()))
        return display_stop(*failure + "\n", misc::Stream::kStandardOutput);
    // With -v the slide was drawn under the palette loaded before.
    if (options_.preview) peekpoke::load_dac(0, kPaletteColors, kSlidePalette);
    return write_frame(kSlidePalette);
}

// A rendering replay file, in either pass: its header and color map, and
// when rendering its polygons as a frame in the combined palette.
std::optional<misc::Stop> Conversion::replay_entry(const std::string& entry, ReplayPass pass) {
    auto opened = replays_.open(entry, list_.directory());
    replays_.transcript().play();
    if (opened) return display_stop(*opened);
    auto read = replays_.read_header_and_map(pass);
    replays_.transcript().play();
    if (read) return read;
    if (pass == ReplayPass::kGather) {
        if (replays_.map_complete()) colors_.gather(replays_.color_map());
    } else {
        if (!options_.preview) std::printf("Processing file %s...\n", entry.c_str());
        if (options_.preview) peekpoke::load_dac(0, kPaletteColors, colors_.palette());
        // Every row is drawn anew, unless a polygon without vertices ends the
        // drawing early: then the frame keeps what the screen held before.
        auto stop = rasterizer_.render(misc::kScreenWidth, misc::kScreenHeight, rasta::ColorMode::kIndexed, replays_);
        replays_.transcript().play();
        if (stop) return stop;
        if (replays_.failed()) return replays_.failure();
        if (auto stop = write_frame(colors_.palette())) return stop;
    }
    replays_.close();
    // A damaged file still gave its frame; it is reported and not counted.
    if (replays_.read_error())
        std::fputs("Error reading rendering replay file.\n", misc::error_stream());
    else
        ++files_read_;
    return std::nullopt;
}

// Hands the screen to the writer and shows it in the preview.
std::optional<misc::Stop> Conversion::write_frame(misc::PaletteView palette) {
    if (!writer_.write_frame(misc::Frame{screen_, palette})) {
        switch (writer_.refusal()) {
            case fli::Writer::Refusal::kNoMemory: return misc::block_not_available();
            case fli::Writer::Refusal::kTooManyFrames: return display_stop(std::string(fli::kTooManyFrames) + "\n");
            case fli::Writer::Refusal::kTooLarge: return display_stop(std::string(fli::kTooLarge) + "\n");
            default: return display_stop("Error creating next frame.\n");
        }
    }
    if (options_.preview) vga::show();
    return std::nullopt;
}

}  // namespace

misc::Stop not_enough_memory() { return misc::Stop{255, misc::Stream::kStandardError, "Not enough memory.", false}; }

misc::Stop convert(const Options& options) {
    try {
        Conversion conversion(options);
        return conversion.run();
    } catch (const std::bad_alloc&) {
        // The stop itself is made by main, which held it ready.
        if (options.preview) vga::close();
        throw;
    }
}

misc::Stop run(int argc, char** argv) {
    auto read = read_command_line(argc, argv);
    if (auto* stop = std::get_if<misc::Stop>(&read)) return *stop;
    return convert(std::get<Options>(read));
}

}  // namespace reelsmith
