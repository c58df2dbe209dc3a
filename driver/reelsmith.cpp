#include "driver/reelsmith.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "driver/colortable.hpp"
#include "driver/framelist.hpp"
#include "driver/frames.hpp"
#include "driver/palettes.hpp"
#include "fli/fli.hpp"
#include "fli/writefli.hpp"
#include "platform/newfile.hpp"
#include "platform/peekpoke.hpp"
#include "platform/vga.hpp"
#include "platform/workers.hpp"

namespace reelsmith {

namespace {

constexpr int kPaletteColors = 256;

// Where a frame record is on its way through the conversion.
enum class Stage { kFree, kMaking, kMade, kCoding, kCoded };

// A frame record and its stage, which the worker that has it sets when done.
struct Slot {
    FrameRecord record;
    std::atomic<Stage> stage{Stage::kFree};

    bool reached(Stage s) const { return stage.load(std::memory_order_acquire) == s; }
    void set(Stage s) { stage.store(s, std::memory_order_release); }
};

class Conversion {
public:
    explicit Conversion(const Options& options) : options_(options) {}

    misc::Stop run();

private:
    // One of the conversion's own stops: with -v the display goes back to
    // text mode first, so that the message can be read.
    misc::Stop display_stop(misc::Stop stop) const {
        if (options_.preview) vga::close();
        return stop;
    }
    misc::Stop display_stop(std::string text) const {
        return display_stop(misc::Stop{255, misc::Stream::kStandardError, std::move(text), false});
    }
    misc::Stop stop_of(const FrameRecord& record) const {
        return record.stop_closes_display ? display_stop(*record.stop) : *record.stop;
    }

    int worker_count(size_t jobs) const;
    void prepare(int workers);
    Slot& slot_of(size_t index) { return *slots_[index % slots_.size()]; }
    FrameMaker& own_maker() { return *makers_.back(); }

    std::optional<misc::Stop> gather_colors();
    std::optional<misc::Stop> start_animation();
    std::optional<misc::Stop> make_frames();
    void settle(size_t index);
    void code(size_t index);
    std::optional<misc::Stop> write(size_t index);
    misc::Stop writer_stop() const;
    std::optional<misc::Stop> finish_animation();

    const Options& options_;
    FrameList list_;
    ColorTable colors_;
    fli::Writer writer_;
    int16_t files_read_ = 0;  // replay files read without error: a 16-bit count, as reported
    uint8_t slide_color_ = 0;  // the drawing color the next slide starts in

    // One maker for each worker, and one for the conversion's own drawing
    // (the last; the worker's own when there is a single worker). Frames on
    // their way go round the slots: every frame from the last one written
    // to the last one begun holds one.
    std::vector<std::unique_ptr<FrameMaker>> makers_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::array<uint8_t, misc::kScreenBytes> first_screen_{};  // the first frame, for the loop frame
    misc::PaletteView first_palette_ = kSlidePalette;
    size_t frames_written_ = 0;
};

misc::Stop Conversion::run() {
    auto read = FrameList::read(options_.list_name);
    if (auto* stop = std::get_if<misc::Stop>(&read)) return *stop;
    list_ = std::move(std::get<FrameList>(read));

    if (auto stop = gather_colors()) return *stop;
    // The combined palette must fit 256 entries before the first frame is made.
    if (colors_.count() > kPaletteColors) {
        std::fprintf(misc::error_stream(),
                     "Total number of colors for all frames exceeds 256.\n"
                     "Compressing the palette from %d to 256 colors...\n",
                     colors_.count());
        colors_.pack_to_256();
    }
    std::printf("Palette contains %d entries from %d files.\n", colors_.count(), files_read_);
    if (options_.count_only) return misc::Stop{};
    if (auto stop = start_animation()) return *stop;
    if (auto stop = make_frames()) return *stop;
    if (auto stop = finish_animation()) return *stop;
    return misc::Stop{};
}

// As many workers as asked for (as many as the cores without -j), but never
// more than there are jobs; one with the preview, which shows each frame at
// the animation's pace as it is made.
int Conversion::worker_count(size_t jobs) const {
    if (options_.preview) return 1;
    const int asked = options_.threads > 0 ? options_.threads : workers::available_cores();
    return static_cast<int>(std::clamp<size_t>(jobs, 1, static_cast<size_t>(asked)));
}

// Makers and slots for WORKERS workers: two slots with one worker (the frame
// being made and the one before it), else two for each worker and two more,
// so that every worker has a frame to make while others are coded.
void Conversion::prepare(int workers) {
    const size_t makers = workers == 1 ? 1 : static_cast<size_t>(workers) + 1;
    while (makers_.size() < makers) makers_.push_back(std::make_unique<FrameMaker>(options_, list_, colors_));
    const size_t slots = workers == 1 ? 2 : 2 * static_cast<size_t>(workers) + 2;
    while (slots_.size() < slots) slots_.push_back(std::make_unique<Slot>());
    for (auto& slot : slots_) slot->set(Stage::kFree);
}

// The first pass: the color map of every rendering replay file, read ahead
// on the workers and gathered into the combined color table in list order.
std::optional<misc::Stop> Conversion::gather_colors() {
    std::vector<const std::string*> replays;
    for (const std::string& entry : list_.entries())
        if (entry_kind(entry) == EntryKind::kReplay) replays.push_back(&entry);
    if (replays.empty()) return std::nullopt;
    const int workers = worker_count(replays.size());
    prepare(workers);
    workers::Pool pool(workers);

    size_t next_read = 0;
    for (size_t next_merge = 0; next_merge < replays.size();) {
        while (next_read < replays.size() && next_read < next_merge + slots_.size()) {
            Slot& slot = slot_of(next_read);
            slot.set(Stage::kMaking);
            pool.submit([this, &slot, entry = replays[next_read]](int worker) {
                makers_[static_cast<size_t>(worker)]->gather(*entry, slot.record);
                slot.set(Stage::kMade);
            });
            ++next_read;
        }
        if (!slot_of(next_merge).reached(Stage::kMade)) {
            pool.wait_for_progress();
            continue;
        }
        FrameRecord& record = slot_of(next_merge).record;
        record.transcript.play();
        if (record.stop) return stop_of(record);
        if (record.map_complete) colors_.gather(record.color_map);
        // A damaged file is reported and not counted.
        if (record.read_error)
            std::fputs("Error reading rendering replay file.\n", misc::error_stream());
        else
            ++files_read_;
        slot_of(next_merge).set(Stage::kFree);
        ++next_merge;
    }
    return std::nullopt;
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

// The second pass. Frames are made ahead on the workers, each from its entry
// alone; then, in list order, each is settled against the frame before it,
// coded against it on a worker, and written. What a frame prints is printed
// when it is written, so the output reads as if one frame were made at a time.
std::optional<misc::Stop> Conversion::make_frames() {
    const std::vector<std::string>& entries = list_.entries();
    const size_t count = entries.size();
    if (count == 0) return std::nullopt;
    const int workers = worker_count(count);
    prepare(workers);
    workers::Pool pool(workers);

    size_t next_make = 0;
    size_t next_settle = 0;
    bool settling = true;  // until a frame with a stop: nothing after it is settled
    while (frames_written_ < count) {
        // Begin frames while a slot is free: the frame last written stays,
        // since the next is coded against it.
        while (next_make < count && next_make + 1 < frames_written_ + slots_.size()) {
            Slot& slot = slot_of(next_make);
            slot.set(Stage::kMaking);
            // A slide starts in the color the slides settled so far leave;
            // settle draws it again if that was not the color it needed.
            pool.submit([this, &slot, &entry = entries[next_make], color = slide_color_](int worker) {
                makers_[static_cast<size_t>(worker)]->make(entry, color, slot.record);
                slot.set(Stage::kMade);
            });
            ++next_make;
        }
        bool progressed = false;
        while (settling && next_settle < next_make && slot_of(next_settle).reached(Stage::kMade)) {
            Slot& slot = slot_of(next_settle);
            if (slot.record.stop) {
                settling = false;
                slot.set(Stage::kCoded);
            } else {
                settle(next_settle);
                slot.set(Stage::kCoding);
                pool.submit(
                    [this, index = next_settle](int) {
                        code(index);
                        slot_of(index).set(Stage::kCoded);
                    },
                    true);
            }
            ++next_settle;
            progressed = true;
        }
        while (frames_written_ < next_settle && slot_of(frames_written_).reached(Stage::kCoded)) {
            if (auto stop = write(frames_written_)) return stop;
            ++frames_written_;
            progressed = true;
        }
        if (!progressed) pool.wait_for_progress();
    }
    return std::nullopt;
}

// What frame INDEX takes from the frame before it.
void Conversion::settle(size_t index) {
    FrameRecord& record = slot_of(index).record;
    if (record.kind == EntryKind::kSlide) {
        // Drawn in a color other than the one the slides before leave: drawn again.
        if (record.start_color_drawn && record.start_color != slide_color_)
            own_maker().make(list_.entries()[index], slide_color_, record);
        if (record.color_record_read || record.start_color == slide_color_) slide_color_ = record.color_after;
    } else if (!record.rows_drawn.all()) {
        // The rows a replay frame did not draw keep the frame before's pixels
        // (color 0 before the first frame).
        const uint8_t* before = index > 0 ? slot_of(index - 1).record.screen.data() : nullptr;
        for (int row = 0; row < misc::kScreenHeight; ++row) {
            if (record.rows_drawn.test(static_cast<size_t>(row))) continue;
            uint8_t* line = record.screen.data() + row * misc::kScreenWidth;
            if (before != nullptr)
                std::copy_n(before + row * misc::kScreenWidth, misc::kScreenWidth, line);
            else
                std::fill_n(line, misc::kScreenWidth, uint8_t{0});
        }
    }
    if (index == 0) {
        first_screen_ = record.screen;
        first_palette_ = record.palette;
    }
}

// Frame INDEX coded for the file: whole when first, else against the frame before.
void Conversion::code(size_t index) {
    FrameRecord& record = slot_of(index).record;
    record.coded = index == 0 ? writefli::build_first_frame(record.frame(), record.coded_buffer)
                              : writefli::build_delta_frame(slot_of(index - 1).record.frame(), record.frame(),
                                                            record.coded_buffer);
}

// Frame INDEX's turn: what it printed, then its stop, or the frame written
// and shown in the preview.
std::optional<misc::Stop> Conversion::write(size_t index) {
    FrameRecord& record = slot_of(index).record;
    record.transcript.play();
    if (record.stop) return stop_of(record);
    if (options_.preview) {
        std::copy(record.screen.begin(), record.screen.end(), vga::display_memory().begin());
        peekpoke::load_dac(0, kPaletteColors, record.palette);
    }
    if (!writer_.write_coded_frame(record.coded)) return writer_stop();
    if (options_.preview) vga::show();
    if (record.kind == EntryKind::kReplay) {
        // A damaged file still gave its frame; it is reported and not counted.
        if (record.read_error)
            std::fputs("Error reading rendering replay file.\n", misc::error_stream());
        else
            ++files_read_;
    }
    return std::nullopt;
}

misc::Stop Conversion::writer_stop() const {
    switch (writer_.refusal()) {
        case fli::Writer::Refusal::kNoMemory: return misc::block_not_available();
        case fli::Writer::Refusal::kTooManyFrames: return display_stop(std::string(fli::kTooManyFrames) + "\n");
        case fli::Writer::Refusal::kTooLarge: return display_stop(std::string(fli::kTooLarge) + "\n");
        default: return display_stop("Error creating next frame.\n");
    }
}

// The loop frame, from the last frame back to the first, and the file put in place.
std::optional<misc::Stop> Conversion::finish_animation() {
    if (options_.preview) vga::hold();  // the last frame is held for its delay too
    // Once the animation has taken its name's place the run has succeeded: a
    // signal from then on must not end it with a failure.
    newfile::defer_signals();
    bool finished = false;
    if (frames_written_ == 0) {
        finished = writer_.finish();
    } else {
        FrameRecord& last = slot_of(frames_written_ - 1).record;
        const auto loop = writefli::build_delta_frame(last.frame(), misc::Frame{first_screen_, first_palette_},
                                                      last.coded_buffer);
        finished = writer_.finish(loop);
    }
    if (!finished) return display_stop("Error creating next frame.\n");
    if (options_.preview) vga::close();
    return std::nullopt;
}

}  // namespace

misc::Stop not_enough_memory() { return misc::Stop{255, misc::Stream::kStandardError, "Not enough memory.", false}; }

misc::Stop convert(const Options& options) {
    try {
        auto conversion = std::make_unique<Conversion>(options);
        return conversion->run();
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
