#include "driver/reelsmith.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <utility>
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

// A worker takes this many frames in a row at a time: fewer hand-overs
// between threads, each of which costs more than a small frame.
constexpr size_t kFramesPerClaim = 4;

// A frame record and where it is on its way through the conversion: its
// state is the number of the frame it holds and the frame's stage, so that a
// slot that goes round to a later frame is never taken for the earlier one.
// States and the counts the workers wait on are 32-bit, the width the
// system's wait on an address takes as it is (a list holds at most
// FrameList::kMostEntries entries, so every state fits).
struct Slot {
    static constexpr uint32_t kMade = 1;      // made from its entry
    static constexpr uint32_t kSettling = 2;  // a worker settles it
    static constexpr uint32_t kSettled = 3;   // settled: a worker may code it
    static constexpr uint32_t kDone = 4;      // ready to be written (or gathered)
    static constexpr uint32_t kEmpty = UINT32_MAX;
    static constexpr uint32_t state_of(size_t frame, uint32_t stage) {
        return static_cast<uint32_t>(frame) * 8 + stage;
    }

    FrameRecord record;
    std::atomic<uint32_t> state{kEmpty};
    std::exception_ptr thrown;  // what making, settling or coding the frame threw
    uint8_t color_leaving = 0;  // the drawing color the next slide starts in

    bool is(size_t frame, uint32_t stage) const { return state.load() == state_of(frame, stage); }
    // Only the conversion's own thread ever waits on a slot.
    void set(size_t frame, uint32_t stage) {
        state.store(state_of(frame, stage));
        state.notify_one();
    }
    // Blocks until frame FRAME has reached STAGE in this slot. A frame is
    // often a few microseconds from done: the wait spins a while before it
    // sleeps, since on a busy machine a thread that sleeps may wait long for
    // a core once woken.
    void wait_for(size_t frame, uint32_t stage) const {
        const uint32_t wanted = state_of(frame, stage);
        for (int spin = 0; spin < kSpins; ++spin) {
            if (state.load() == wanted) return;
            pause();
        }
        for (uint32_t now = state.load(); now != wanted; now = state.load()) state.wait(now);
    }

    static constexpr int kSpins = 2000;
    static void pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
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
    Slot& slot_of(size_t frame) { return *slots_[frame % slots_.size()]; }
    // Tells one waiting worker that there may be work for it.
    void tell_workers() {
        news_.fetch_add(1);
        news_.notify_one();
    }
    // Lets the workers begin every frame before LIMIT (of COUNT): a worker is
    // told when its next claim fits.
    void allow_up_to(size_t limit, size_t count) {
        limit = std::min<size_t>(limit, UINT32_MAX);
        limit_.store(static_cast<uint32_t>(limit));
        if (limit >= std::min<size_t>(next_claim_.load() + kFramesPerClaim, count)) tell_workers();
    }
    // The next frames a worker may begin, up to kFramesPerClaim of them, once
    // all of them have slots; nothing while they have not.
    std::optional<std::pair<size_t, size_t>> claim_frames(size_t count);
    // The next settled frame to code, if there is one.
    std::optional<size_t> claim_coding();
    // The workers, running WORK; none with one worker, or when the system
    // gives no threads (the conversion's own thread then does everything).
    std::unique_ptr<workers::Crew> start_crew(int workers, const std::function<void(int)>& work);
    void stop_workers() {
        closing_.store(true);
        news_.fetch_add(1);
        news_.notify_all();
    }

    std::optional<misc::Stop> gather_colors();
    void gather_on_worker(int worker, const std::vector<const std::string*>& replays);
    std::optional<misc::Stop> gathered(FrameRecord& record);
    std::optional<misc::Stop> start_animation();
    std::optional<misc::Stop> make_frames();
    void work_on_frames(int worker);
    void code_frame(size_t frame);
    void make_frame(size_t frame, FrameMaker& maker);
    void settle_from(size_t frame, FrameMaker& maker);
    bool settled(size_t frame);
    void settle(size_t frame, FrameMaker& maker);
    void code(size_t frame);
    std::optional<misc::Stop> write(size_t frame);
    misc::Stop writer_stop() const;
    std::optional<misc::Stop> finish_animation();

    const Options& options_;
    FrameList list_;
    ColorTable colors_;
    fli::Writer writer_;
    int16_t files_read_ = 0;  // replay files read without error: a 16-bit count, as reported

    // One maker for each worker, and with workers one for the conversion's
    // own thread, which makes frames too while it waits for the next one to
    // write. Frames on their way go round the slots:
    // every frame from the last one written to the last one begun holds one.
    std::vector<std::unique_ptr<FrameMaker>> makers_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::array<uint8_t, misc::kScreenBytes> first_screen_{};  // the first frame, for the loop frame
    misc::PaletteView first_palette_ = kSlidePalette;
    size_t frames_written_ = 0;

    // Shared with the workers: the next frame to begin, the first frame not
    // yet to be begun, the frames settled so far, the next frame to code, a
    // count that goes up whenever there may be new work (which idle workers
    // wait on), the end, and the drawing color of the slide settled last (the
    // best guess for the slides begun next).
    std::atomic<uint32_t> next_claim_{0};
    std::atomic<uint32_t> limit_{0};
    std::atomic<uint32_t> settled_count_{0};
    std::atomic<uint32_t> next_coding_{0};
    std::atomic<uint32_t> news_{0};
    std::atomic<bool> closing_{false};
    std::atomic<uint8_t> latest_color_{0};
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
// more than there are jobs; none with one (the conversion's own thread does
// everything) and with the preview, which shows each frame at the
// animation's pace as it is made.
int Conversion::worker_count(size_t jobs) const {
    if (options_.preview) return 1;
    const int asked = options_.threads > 0 ? options_.threads : workers::available_cores();
    return static_cast<int>(std::clamp<size_t>(jobs, 1, static_cast<size_t>(asked)));
}

// Makers and slots for WORKERS workers: two slots with one (the frame being
// made and the one before it), else two claims for each worker and two more,
// so that every worker has frames to make while the frames before are written.
void Conversion::prepare(int workers) {
    while (makers_.size() < static_cast<size_t>(workers))
        makers_.push_back(std::make_unique<FrameMaker>(options_, list_, colors_));
    const size_t slots = workers == 1 ? 2 : 2 * static_cast<size_t>(workers) * kFramesPerClaim + 2;
    while (slots_.size() < slots) slots_.push_back(std::make_unique<Slot>());
    for (auto& slot : slots_) slot->state.store(Slot::kEmpty);
    next_claim_.store(0);
    settled_count_.store(0);
    next_coding_.store(0);
    closing_.store(false);
}

std::unique_ptr<workers::Crew> Conversion::start_crew(int workers, const std::function<void(int)>& work) {
    if (workers == 1) return nullptr;
    try {
        return std::make_unique<workers::Crew>(workers, work, [this] { stop_workers(); });
    } catch (const std::system_error&) {
        // No threads to be had: the conversion makes its frames itself.
        return nullptr;
    }
}

std::optional<std::pair<size_t, size_t>> Conversion::claim_frames(size_t count) {
    for (;;) {
        uint32_t first = next_claim_.load();
        const auto end = static_cast<uint32_t>(std::min<size_t>(first + kFramesPerClaim, count));
        if (first >= count || end > limit_.load()) return std::nullopt;
        if (next_claim_.compare_exchange_weak(first, end)) return std::pair<size_t, size_t>{first, end};
    }
}

std::optional<size_t> Conversion::claim_coding() {
    for (;;) {
        uint32_t frame = next_coding_.load();
        if (frame >= settled_count_.load()) return std::nullopt;
        if (next_coding_.compare_exchange_weak(frame, frame + 1)) return frame;
    }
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
    allow_up_to(slots_.size(), replays.size());
    const auto crew =
        start_crew(workers, [this, &replays](int worker) { gather_on_worker(worker, replays); });
    if (crew == nullptr) {
        FrameRecord& record = slots_.front()->record;
        for (const std::string* entry : replays) {
            makers_.front()->gather(*entry, record);
            if (auto stop = gathered(record)) return stop;
        }
        return std::nullopt;
    }
    for (size_t next = 0; next < replays.size(); ++next) {
        Slot& slot = slot_of(next);
        slot.wait_for(next, Slot::kDone);
        if (slot.thrown) std::rethrow_exception(slot.thrown);
        if (auto stop = gathered(slot.record)) return stop;
        allow_up_to(next + 1 + slots_.size(), replays.size());
    }
    return std::nullopt;
}

void Conversion::gather_on_worker(int worker, const std::vector<const std::string*>& replays) {
    FrameMaker& maker = *makers_[static_cast<size_t>(worker)];
    for (;;) {
        const uint32_t news = news_.load();
        if (closing_.load() || next_claim_.load() >= replays.size()) return;
        const auto claim = claim_frames(replays.size());
        if (!claim) {
            news_.wait(news);
            continue;
        }
        for (size_t next = claim->first; next < claim->second; ++next) {
            Slot& slot = slot_of(next);
            slot.thrown = nullptr;
            try {
                maker.gather(*replays[next], slot.record);
            } catch (...) {
                slot.thrown = std::current_exception();
            }
            slot.set(next, Slot::kDone);
        }
    }
}

// A replay file's turn in the first pass: what it printed, then its stop, or
// its colors gathered.
std::optional<misc::Stop> Conversion::gathered(FrameRecord& record) {
    record.transcript.play();
    if (record.stop) return stop_of(record);
    if (record.map_complete) colors_.gather(record.color_map);
    // A damaged file is reported and not counted.
    if (record.read_error)
        std::fputs("Error reading rendering replay file.\n", misc::error_stream());
    else
        ++files_read_;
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
// alone; each is then settled against the frame before it and coded against
// it, on the worker that finds both made, and written here in list order.
// What a frame prints is printed when it is written, so the output reads as
// if one frame were made at a time.
std::optional<misc::Stop> Conversion::make_frames() {
    const size_t count = list_.entries().size();
    if (count == 0) return std::nullopt;
    const int workers = worker_count(count);
    prepare(workers);
    latest_color_.store(0);
    allow_up_to(slots_.size() - 1, count);
    const auto crew = start_crew(workers, [this](int worker) { work_on_frames(worker); });
    if (crew == nullptr) {
        FrameMaker& maker = *makers_.front();
        for (size_t frame = 0; frame < count; ++frame) {
            FrameRecord& record = slot_of(frame).record;
            const uint8_t color = frame > 0 ? slot_of(frame - 1).color_leaving : 0;
            maker.make(list_.entries()[frame], color, record);
            if (!record.stop) settle(frame, maker);
            if (!record.stop) code(frame);
            if (auto stop = write(frame)) return stop;
        }
        return std::nullopt;
    }
    while (frames_written_ < count) {
        Slot& slot = slot_of(frames_written_);
        slot.wait_for(frames_written_, Slot::kDone);
        if (slot.thrown) std::rethrow_exception(slot.thrown);
        if (auto stop = write(frames_written_)) return stop;
        // The frame before the one written leaves its slot.
        allow_up_to(frames_written_ + slots_.size() - 1, count);
    }
    return std::nullopt;
}

// A worker codes the frames that are settled, else begins new ones, else
// waits for news.
void Conversion::work_on_frames(int worker) {
    FrameMaker& maker = *makers_[static_cast<size_t>(worker)];
    const size_t count = list_.entries().size();
    for (;;) {
        const uint32_t news = news_.load();
        if (closing_.load()) return;
        if (const auto frame = claim_coding()) {
            code_frame(*frame);
            continue;
        }
        if (const auto claim = claim_frames(count)) {
            for (size_t frame = claim->first; frame < claim->second; ++frame) make_frame(frame, maker);
            continue;
        }
        if (next_claim_.load() >= count && next_coding_.load() >= count) return;
        news_.wait(news);
    }
}

// Codes frame FRAME, settled, against the frame before it.
void Conversion::code_frame(size_t frame) {
    Slot& slot = slot_of(frame);
    if (!slot.thrown && !slot.record.stop) {
        try {
            code(frame);
        } catch (...) {
            slot.thrown = std::current_exception();
        }
    }
    slot.set(frame, Slot::kDone);
}

// Makes frame FRAME with MAKER, then settles it and the frames after it that
// wait for it.
void Conversion::make_frame(size_t frame, FrameMaker& maker) {
    Slot& slot = slot_of(frame);
    slot.thrown = nullptr;
    try {
        // A slide starts in the color the slide settled last left; settling
        // draws it again if that was not the color it needed.
        maker.make(list_.entries()[frame], latest_color_.load(), slot.record);
    } catch (...) {
        slot.thrown = std::current_exception();
    }
    slot.set(frame, Slot::kMade);
    settle_from(frame, maker);
}

// Settles frame FRAME, and the frames after it one by one, so long as each
// is made and the one before it is settled. Of the worker that made a frame
// and the one that settled the frame before it, whichever comes last takes
// it on (both may see the other: the exchange gives it to one). Settling is
// cheap; the coding of each settled frame is left to whichever worker claims
// it, so that one worker does not code a long row of frames alone.
void Conversion::settle_from(size_t frame, FrameMaker& maker) {
    for (const size_t count = list_.entries().size(); frame < count; ++frame) {
        if (frame > 0 && !settled(frame - 1)) return;
        Slot& slot = slot_of(frame);
        uint32_t made = Slot::state_of(frame, Slot::kMade);
        if (!slot.state.compare_exchange_strong(made, Slot::state_of(frame, Slot::kSettling))) return;
        if (!slot.thrown && !slot.record.stop) {
            try {
                settle(frame, maker);
            } catch (...) {
                slot.thrown = std::current_exception();
            }
        }
        slot.set(frame, Slot::kSettled);
        settled_count_.store(static_cast<uint32_t>(frame + 1));
        tell_workers();
    }
}

// Whether frame FRAME is settled and gives the frames after it something to
// settle against; a frame with a stop ends the conversion there.
bool Conversion::settled(size_t frame) {
    const Slot& slot = slot_of(frame);
    const uint32_t state = slot.state.load();
    return (state == Slot::state_of(frame, Slot::kSettled) || state == Slot::state_of(frame, Slot::kDone)) &&
           !slot.thrown && !slot.record.stop;
}

// What frame FRAME takes from the frame before it.
void Conversion::settle(size_t frame, FrameMaker& maker) {
    Slot& slot = slot_of(frame);
    FrameRecord& record = slot.record;
    const uint8_t color = frame > 0 ? slot_of(frame - 1).color_leaving : 0;
    slot.color_leaving = color;
    if (record.kind == EntryKind::kSlide) {
        // Drawn in a color other than the one the slides before leave: drawn again.
        if (record.start_color_drawn && record.start_color != color) maker.make(list_.entries()[frame], color, record);
        if (record.color_record_read || record.start_color == color) slot.color_leaving = record.color_after;
        latest_color_.store(slot.color_leaving);
    } else if (!record.rows_drawn.all()) {
        // The rows a replay frame did not draw keep the frame before's pixels
        // (color 0 before the first frame).
        const uint8_t* before = frame > 0 ? slot_of(frame - 1).record.screen.data() : nullptr;
        for (int row = 0; row < misc::kScreenHeight; ++row) {
            if (record.rows_drawn.test(static_cast<size_t>(row))) continue;
            uint8_t* line = record.screen.data() + row * misc::kScreenWidth;
            if (before != nullptr)
                std::copy_n(before + row * misc::kScreenWidth, misc::kScreenWidth, line);
            else
                std::fill_n(line, misc::kScreenWidth, uint8_t{0});
        }
    }
    if (frame == 0) {
        first_screen_ = record.screen;
        first_palette_ = record.palette;
    }
}

// Frame FRAME coded for the file: whole when first, else against the frame before.
void Conversion::code(size_t frame) {
    FrameRecord& record = slot_of(frame).record;
    record.coded = frame == 0 ? writefli::build_first_frame(record.frame(), record.coded_buffer)
                              : writefli::build_delta_frame(slot_of(frame - 1).record.frame(), record.frame(),
                                                            record.coded_buffer);
}

// Frame FRAME's turn: what it printed, then its stop, or the frame written
// and shown in the preview.
std::optional<misc::Stop> Conversion::write(size_t frame) {
    FrameRecord& record = slot_of(frame).record;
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
    ++frames_written_;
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
