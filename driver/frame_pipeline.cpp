#include "core/frame.hpp"
#include "driver/frame_pipeline.hpp"
#include "driver/messages.hpp"
#include "driver/program_exit.hpp"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

namespace reelsmith {

namespace {

// How long the sequencer spins before it sleeps on a chunk: about as long as
// a small frame takes to make. On a busy machine a thread that sleeps may
// wait long for a core once woken. Only the speed depends on it: the frames
// are handed over in list order however long anyone waits (shown by
// Pipeline.ForcedInterleavingsHandOverWhatOneThreadDoes).
constexpr int kSpins = 2000;

// A pause of a few dozen cycles that tells the core this thread only waits.
void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// The rows a replay frame did not draw keep the pixels of the frame BEFORE
// (colour 0 before the first frame).
void keep_rows(const FrameRecord* before, FrameRecord& record) {
    if (record.kind != EntryKind::kReplay || record.rows_drawn.all()) return;
    for (int row = 0; row < core::kScreenHeight; ++row) {
        if (record.rows_drawn.test(static_cast<size_t>(row))) continue;
        uint8_t* line = record.screen.data() + row * core::kScreenWidth;
        if (before != nullptr)
            std::copy_n(before->screen.data() + row * core::kScreenWidth, core::kScreenWidth, line);
        else
            std::fill_n(line, core::kScreenWidth, uint8_t{0});
    }
}

// The colour a frame leaves for the slide after it, as made with START.
uint8_t color_leaving(const FrameRecord& record, uint8_t start) {
    return record.kind == EntryKind::kSlide && record.color_record_read ? record.color_after : start;
}

}  // namespace

// A chunk of the ring: the records of kChunkFrames consecutive frames, and
// for each whether its helper made it, whether it settled and coded it
// against the frame before it, and the colour it leaves as made. `ready` is
// 1 + the number of the chunk whose frames are published here.
struct FramePipeline::Chunk {
    std::array<FrameRecord, kChunkFrames> records;
    std::array<bool, kChunkFrames> made{};
    std::array<bool, kChunkFrames> provisional{};
    std::array<uint8_t, kChunkFrames> color_leaving{};
    bool first_coded = false;  // the first frame was coded against the settled frame before it
    std::atomic<uint32_t> ready{0};
};

struct FramePipeline::Ring {
    std::vector<std::unique_ptr<Chunk>> chunks;
    Chunk& of(size_t chunk) { return *chunks[chunk % chunks.size()]; }
};

// The first frame, kept for the loop frame once its chunk is reused.
struct FramePipeline::Picture {
    std::array<uint8_t, core::kScreenBytes> screen;
    core::PaletteView palette = kSlidePalette;
};

// What the sequencer throws to itself when it runs short of memory or
// descriptors while helpers hold theirs: it goes on alone.
struct FramePipeline::ShortOf {};

FramePipeline::FramePipeline(NewSource new_source, PipelineSeam* seam)
    : new_source_(std::move(new_source)), seam_(seam) {}

FramePipeline::~FramePipeline() { stop_helpers(); }

// ---- Helpers -----------------------------------------------------------------

bool FramePipeline::helping() const { return crew_ != nullptr; }

// Helpers for THREADS threads less the caller's, never more than the chunks:
// a ring of two chunks for each thread that makes chunks (the helpers and the
// sequencer) and two more (the chunk the sequencer settles and the one before
// it), a frame source each, and a thread each. Two chunks a thread let each
// one make its next chunk while the last waits to be settled; the size of the
// ring only changes the speed, never the frames (shown by
// Pipeline.AnyThreadCountHandsOverWhatOneThreadDoes). What cannot be had means
// fewer helpers, down to none.
void FramePipeline::start_helpers(size_t count, int threads, MakeChunk work) {
    count_ = count;
    work_ = work;
    chunks_ = (count + kChunkFrames - 1) / kChunkFrames;
    const size_t wanted = std::min<size_t>(static_cast<size_t>(std::max(threads - 1, 0)), chunks_);
    if (wanted == 0) return;
    size_t helpers = 0;
    try {
        ring_ = std::make_unique<Ring>();
        // Not cleared: every record is written before it is read, and pages
        // left untouched cost nothing.
        while (ring_->chunks.size() < 2 * (wanted + 1) + 2)
            ring_->chunks.push_back(std::make_unique_for_overwrite<Chunk>());
    } catch (const std::bad_alloc&) {
        // Fewer chunks: fewer helpers.
    }
    if (ring_ != nullptr && ring_->chunks.size() >= 3) helpers = std::min(wanted, ring_->chunks.size() - 2);
    try {
        // Each helper makes its own source, on its own thread.
        helper_sources_.resize(helpers);
    } catch (const std::bad_alloc&) {
        helpers = 0;
    }
    if (helpers > 0) {
        next_claim_.store(0);
        done_chunks_.store(0);
        free_limit_.store(static_cast<uint32_t>(ring_->chunks.size()));
        closing_.store(false);
        for (auto& chunk : ring_->chunks) chunk->ready.store(0);
        try {
            crew_ = std::make_unique<workers::Crew>(
                static_cast<int>(helpers), [this](int helper) { help(helper); },
                [this](int helper) { return seam_ == nullptr || seam_->may_start(helper); });
            if (crew_->size() == 0) crew_.reset();
        } catch (const std::bad_alloc&) {
            crew_.reset();
        }
    }
    if (crew_ == nullptr) {
        ring_.reset();
        helper_sources_.clear();
    }
}

// The helpers stop after the chunk each is making, and are joined; the ring
// stays for the frames the sequencer still holds.
void FramePipeline::stop_helpers() {
    if (crew_ == nullptr) return;
    closing_.store(true);
    free_limit_.store(UINT32_MAX);
    free_limit_.notify_all();
    crew_->join();
    crew_.reset();
    helper_sources_.clear();
}

std::optional<size_t> FramePipeline::claim_for_helper(int) {
    for (;;) {
        if (closing_.load()) return std::nullopt;
        const uint32_t limit = free_limit_.load();
        uint32_t next = next_claim_.load();
        if (next >= chunks_) return std::nullopt;
        if (next >= limit) {
            // Every free chunk is claimed: wait until the sequencer frees one.
            free_limit_.wait(limit);
            continue;
        }
        if (next_claim_.compare_exchange_weak(next, next + 1)) return next;
    }
}

// A helper's life: claim a chunk, make it, publish it; until the chunks run
// out, the pass closes, or the helper runs short and gives up.
void FramePipeline::help(int helper) {
    std::unique_ptr<FrameSource>& own = helper_sources_[static_cast<size_t>(helper)];
    try {
        own = new_source_();
    } catch (...) {
        return;  // a helper that cannot have a source does not help
    }
    FrameSource& source = *own;
    while (const auto chunk = claim_for_helper(helper)) {
        if (seam_ != nullptr) seam_->at(PipelineSeam::Step::kHelperClaimed, helper, *chunk);
        Chunk& into = ring_->of(*chunk);
        const bool gave_up = (this->*work_)(source, helper, *chunk, into);
        if (seam_ != nullptr) seam_->at(PipelineSeam::Step::kHelperMade, helper, *chunk);
        into.ready.store(static_cast<uint32_t>(*chunk + 1));
        into.ready.notify_one();
        if (gave_up) return;
    }
}

// The chunk CHUNK made by a helper, once published; nothing when no helper
// has claimed it (the sequencer claims it and makes it itself) or when there
// are no helpers.
FramePipeline::Chunk* FramePipeline::receive_chunk(size_t chunk) {
    if (!helping()) return nullptr;
    if (seam_ != nullptr) seam_->at(PipelineSeam::Step::kSequencerWants, -1, chunk);
    auto expected = static_cast<uint32_t>(chunk);
    if (next_claim_.load() == expected && next_claim_.compare_exchange_strong(expected, expected + 1)) {
        if (seam_ != nullptr) seam_->at(PipelineSeam::Step::kSequencerMakes, -1, chunk);
        return nullptr;
    }
    Chunk& made = ring_->of(chunk);
    const auto ready = static_cast<uint32_t>(chunk + 1);
    if (made.ready.load() != ready) {
        if (seam_ != nullptr) seam_->at(PipelineSeam::Step::kSequencerWaits, -1, chunk);
        // Rather than wait, the sequencer makes a later chunk while it may.
        while (made.ready.load() != ready && make_next_chunk()) {
        }
        for (int spin = 0; spin < kSpins && made.ready.load() != ready; ++spin) pause();
        for (uint32_t now = made.ready.load(); now != ready; now = made.ready.load()) made.ready.wait(now);
    }
    if (seam_ != nullptr) seam_->at(PipelineSeam::Step::kSequencerReceived, -1, chunk);
    return &made;
}

// The sequencer claims the next chunk not claimed yet and makes it, as a
// helper would; false when no chunk may be claimed now, which stays so while
// the sequencer waits (only it frees chunks).
bool FramePipeline::make_next_chunk() {
    uint32_t next = next_claim_.load();
    if (next >= chunks_ || next >= free_limit_.load()) return false;
    if (!next_claim_.compare_exchange_strong(next, next + 1)) return true;
    if (seam_ != nullptr) seam_->at(PipelineSeam::Step::kSequencerHelps, -1, next);
    Chunk& into = ring_->of(next);
    // What it could not make it makes again when the chunk's turn comes.
    (this->*work_)(*own_source_, -1, next, into);
    into.ready.store(next + 1);
    return true;
}

// The sequencer is done with chunk CHUNK: the chunk before it, whose last
// frame the first of CHUNK was settled against, may be made again.
void FramePipeline::release_before(size_t chunk) {
    if (!helping()) return;
    if (seam_ != nullptr) seam_->at(PipelineSeam::Step::kSequencerReleased, -1, chunk);
    done_chunks_.store(static_cast<uint32_t>(chunk + 1));
    free_limit_.store(static_cast<uint32_t>(chunk + ring_->chunks.size()));
    free_limit_.notify_one();
}

// ---- The first pass ---------------------------------------------------------

// A helper reads the replay files of chunk CHUNK; true when it ran short and
// gives up (what it could not read is read by the sequencer).
bool FramePipeline::gather_chunk(FrameSource& source, int, size_t chunk, Chunk& into) {
    const size_t first = chunk * kChunkFrames, end = std::min(first + kChunkFrames, count_);
    into.made.fill(false);
    for (size_t i = first; i < end; ++i) {
        FrameRecord& record = into.records[i - first];
        try {
            source.gather(gather_entries_[i], record);
        } catch (...) {
            return true;
        }
        if (record.descriptors_ran_out) return true;
        into.made[i - first] = true;
        if (record.stop) return false;  // a failure: the pass ends there
    }
    return false;
}

std::optional<program_exit::Stop> FramePipeline::gather(std::span<const size_t> entries, int threads,
                                                const DeliverGathered& deliver) {
    stop_helpers();
    ring_.reset();
    if (entries.empty()) return std::nullopt;
    gather_entries_ = entries;
    if (own_source_ == nullptr) own_source_ = new_source_();
    if (own_[0] == nullptr) own_[0] = std::make_unique_for_overwrite<FrameRecord>();
    start_helpers(entries.size(), threads, &FramePipeline::gather_chunk);
    auto stop = gather_in_order(deliver);
    stop_helpers();
    // The ring's memory is given back before the animation is created.
    ring_.reset();
    return stop;
}

std::optional<program_exit::Stop> FramePipeline::gather_in_order(const DeliverGathered& deliver) {
    for (size_t chunk = 0; chunk < chunks_; ++chunk) {
        Chunk* made = receive_chunk(chunk);
        const size_t first = chunk * kChunkFrames, end = std::min(first + kChunkFrames, count_);
        for (size_t i = first; i < end; ++i) {
            FrameRecord* record = made != nullptr ? &made->records[i - first] : own_[0].get();
            if (made == nullptr || !made->made[i - first]) {
                try {
                    gather_here(i, *record);
                } catch (const ShortOf&) {
                    // Alone from here: the helpers and the ring are given back.
                    stop_helpers();
                    ring_.reset();
                    made = nullptr;
                    record = own_[0].get();
                    gather_here(i, *record);
                }
            }
            for (;;) {
                try {
                    if (auto stop = deliver(*record)) return stop;
                    break;
                } catch (const std::bad_alloc&) {
                    // The conversion ran out of memory handling it while
                    // helpers held memory: alone from here, and the turn
                    // handled again.
                    if (!helping()) throw;
                    keep_only(made);
                }
            }
        }
        release_before(chunk);
        if (!helping()) ring_.reset();
    }
    return std::nullopt;
}

// The helpers stopped and joined, and every chunk of the ring given back but
// KEPT, which the sequencer is handling.
void FramePipeline::keep_only(const Chunk* kept) {
    stop_helpers();
    if (ring_ == nullptr) return;
    for (auto& chunk : ring_->chunks)
        if (chunk.get() != kept) chunk.reset();
}

void FramePipeline::gather_here(size_t entry, FrameRecord& record) {
    try {
        own_source_->gather(gather_entries_[entry], record);
    } catch (const std::bad_alloc&) {
        if (helping()) throw ShortOf{};
        throw;
    }
    if (record.descriptors_ran_out) ran_short(record);
}

// A frame the sequencer could not make for lack of descriptors: with helpers
// it goes on alone; alone, the conversion ends with the failure.
void FramePipeline::ran_short(FrameRecord& record) {
    if (helping()) throw ShortOf{};
    record.stop = messages::too_many_open_files(*record.descriptors_ran_out);
    record.stop_closes_preview = true;
}

// ---- The second pass --------------------------------------------------------

// A helper makes the frames of chunk CHUNK, and settles and codes each after
// the first against the one it made before it; true when it ran short and
// gives up (the frames it did not make are made by the sequencer). The first
// frame's colour is a guess: the colour the frame settled last leaves.
bool FramePipeline::make_chunk(FrameSource& source, int thread, size_t chunk, Chunk& into) {
    const size_t first = chunk * kChunkFrames, end = std::min(first + kChunkFrames, count_);
    into.made.fill(false);
    into.provisional.fill(false);
    into.first_coded = false;
    const uint8_t guess = latest_color_.load(std::memory_order_relaxed);
    for (size_t frame = first; frame < end; ++frame) {
        const size_t k = frame - first;
        FrameRecord& record = into.records[k];
        const uint8_t start = k > 0 ? into.color_leaving[k - 1] : guess;
        try {
            source.make(frame, start, record);
            if (record.descriptors_ran_out) return true;
            into.color_leaving[k] = color_leaving(record, start);
            if (record.stop) {
                into.made[k] = true;
                return false;  // the pass ends there
            }
            if (k > 0) {
                const FrameRecord& before = into.records[k - 1];
                keep_rows(&before, record);
                record.coded.code_delta(before.frame(), record.frame());
                into.provisional[k] = true;
            }
        } catch (...) {
            return true;
        }
        into.made[k] = true;
    }
    code_first_if_final(thread, chunk, into);
    return false;
}

// When the sequencer has just finished the chunk before CHUNK, the frame the
// first of CHUNK is settled against is final: the first frame is coded here,
// unless settling will change its pixels.
void FramePipeline::code_first_if_final(int thread, size_t chunk, Chunk& into) {
    if (done_chunks_.load() != chunk) return;
    FrameRecord& first = into.records[0];
    const uint8_t color = previous_ != nullptr ? previous_color_ : 0;
    const bool redrawn = first.kind == EntryKind::kSlide ? first.start_color_drawn && first.start_color != color
                                                         : !first.rows_drawn.all();
    if (redrawn) return;
    if (previous_ == nullptr)
        first.coded.code_first(first.frame());
    else
        first.coded.code_delta(previous_->frame(), first.frame());
    into.first_coded = true;
    if (seam_ != nullptr) seam_->at(PipelineSeam::Step::kFirstCodedEarly, thread, chunk);
}

std::optional<program_exit::Stop> FramePipeline::make(size_t count, int threads, const DeliverFrames& deliver) {
    stop_helpers();
    ring_.reset();
    previous_ = nullptr;
    previous_color_ = 0;
    previous_changed_ = false;
    latest_color_.store(0);
    if (count == 0) return std::nullopt;
    // What making every frame alone needs comes first: helpers get only what is left.
    if (own_source_ == nullptr) own_source_ = new_source_();
    for (auto& record : own_)
        if (record == nullptr) record = std::make_unique_for_overwrite<FrameRecord>();
    if (first_ == nullptr) first_ = std::make_unique_for_overwrite<Picture>();
    start_helpers(count, threads, &FramePipeline::make_chunk);
    auto stop = make_in_order(deliver);
    stop_helpers();
    return stop;
}

std::optional<program_exit::Stop> FramePipeline::make_in_order(const DeliverFrames& deliver) {
    for (size_t chunk = 0; chunk < chunks_; ++chunk) {
        const size_t first = chunk * kChunkFrames, end = std::min(first + kChunkFrames, count_);
        std::optional<program_exit::Stop> stop;
        if (Chunk* made = receive_chunk(chunk)) {
            stop = deliver_made_chunk(*made, first, end, deliver);
        } else {
            stop = make_alone(first, end, deliver);
        }
        if (stop) return stop;
        release_before(chunk);
    }
    return std::nullopt;
}

// The frames FIRST to END of a chunk a helper made, settled for good in list
// order and handed over in one run (up to the first that holds a failure).
std::optional<program_exit::Stop> FramePipeline::deliver_made_chunk(Chunk& chunk, size_t first, size_t end,
                                                         const DeliverFrames& deliver) {
    std::array<FrameRecord*, kChunkFrames> run{};
    size_t length = 0;
    for (size_t frame = first; frame < end; ++frame) {
        const size_t k = frame - first;
        FrameRecord& record = chunk.records[k];
        uint8_t leaving = chunk.color_leaving[k];
        bool changed = false;
        try {
            if (!chunk.made[k]) {
                const uint8_t start = previous_ != nullptr ? previous_color_ : 0;
                make_here(frame, start, record);
                leaving = color_leaving(record, start);
                changed = true;
                if (!record.stop) settle(frame, record, leaving);
                if (!record.stop) code(frame, record);
            } else if (!record.stop && !(chunk.provisional[k] && !previous_changed_)) {
                // Settled against a frame that changed, or a guess: settled again.
                changed = settle(frame, record, leaving);
                if (!record.stop && !(k == 0 && chunk.first_coded)) code(frame, record);
            }
        } catch (const ShortOf&) {
            auto stop = go_on_alone(frame, std::span<FrameRecord* const>(run.data(), length), deliver);
            return stop ? stop : make_alone(frame, end, deliver);
        }
        run[length++] = &record;
        if (record.stop) break;
        follow(frame, record, leaving, changed);
    }
    return deliver(std::span<FrameRecord* const>(run.data(), length));
}

// The sequencer ran short at FRAME with helpers running: the frames SETTLED
// before it are handed over, the helpers stopped and joined, the frame before FRAME
// copied out of the ring, and the ring given back.
std::optional<program_exit::Stop> FramePipeline::go_on_alone(size_t frame, std::span<FrameRecord* const> settled,
                                                     const DeliverFrames& deliver) {
    std::optional<program_exit::Stop> stop;
    if (!settled.empty()) stop = deliver(settled);
    stop_helpers();
    if (seam_ != nullptr) seam_->at(PipelineSeam::Step::kHelpersStopped, -1, frame / kChunkFrames);
    const bool own = std::any_of(own_.begin(), own_.end(), [this](const auto& r) { return r.get() == previous_; });
    if (previous_ != nullptr && !own) {
        FrameRecord& kept = *own_[(frame - 1) % own_.size()];
        kept.kind = previous_->kind;
        kept.screen = previous_->screen;
        kept.palette = previous_->palette;
        previous_ = &kept;
    }
    ring_.reset();
    return stop;
}

// The frames FIRST to END made, settled and coded by the sequencer, each in
// a record of its own, and handed over in one run (up to the first that holds
// a failure), as a helper's chunk is.
std::optional<program_exit::Stop> FramePipeline::make_alone(size_t first, size_t end, const DeliverFrames& deliver) {
    std::array<FrameRecord*, kChunkFrames> run{};
    size_t length = 0;
    for (size_t frame = first; frame < end;) {
        FrameRecord& record = *own_[frame % own_.size()];
        const uint8_t start = previous_ != nullptr ? previous_color_ : 0;
        uint8_t leaving = start;
        try {
            make_here(frame, start, record);
            leaving = color_leaving(record, start);
            if (!record.stop) settle(frame, record, leaving);
            if (!record.stop) code(frame, record);
        } catch (const ShortOf&) {
            // Alone from here, the frames before written first; this one is made again.
            if (auto stop = go_on_alone(frame, std::span<FrameRecord* const>(run.data(), length), deliver)) return stop;
            length = 0;
            continue;
        }
        run[length++] = &record;
        if (record.stop) break;
        follow(frame, record, leaving, true);
        ++frame;
    }
    return deliver(std::span<FrameRecord* const>(run.data(), length));
}

void FramePipeline::make_here(size_t frame, uint8_t start_color, FrameRecord& record) {
    try {
        own_source_->make(frame, start_color, record);
    } catch (const std::bad_alloc&) {
        if (helping()) throw ShortOf{};
        throw;
    }
    if (record.descriptors_ran_out) ran_short(record);
}

// What frame FRAME inherits for good from the frame before it: a slide drawn in
// a colour other than the one the slides before leave is drawn again, a
// replay frame's undrawn rows keep the frame before's pixels. COLOR_LEAVING,
// the colour it leaves as made, becomes the colour it leaves; true when its
// pixels or that colour changed.
bool FramePipeline::settle(size_t frame, FrameRecord& record, uint8_t& color_leaving) {
    const uint8_t color = previous_ != nullptr ? previous_color_ : 0;
    const uint8_t leaving_as_made = color_leaving;
    bool screen_changed = false;
    color_leaving = color;
    if (record.kind == EntryKind::kSlide) {
        if (record.start_color_drawn && record.start_color != color) {
            make_here(frame, color, record);
            screen_changed = true;
            if (record.stop) return true;
        }
        if (record.color_record_read || record.start_color == color) color_leaving = record.color_after;
    } else if (!record.rows_drawn.all()) {
        keep_rows(previous_, record);
        screen_changed = true;
    }
    return screen_changed || color_leaving != leaving_as_made;
}

// Frame FRAME coded for the file: whole when first, else against the frame before.
void FramePipeline::code(size_t frame, FrameRecord& record) {
    if (frame == 0)
        record.coded.code_first(record.frame());
    else
        record.coded.code_delta(previous_->frame(), record.frame());
}

// Frame FRAME, settled and coded, is the frame the next is settled against.
void FramePipeline::follow(size_t frame, const FrameRecord& record, uint8_t color_leaving, bool changed) {
    if (frame == 0) {
        first_->screen = record.screen;
        first_->palette = record.palette;
    }
    previous_ = &record;
    previous_color_ = color_leaving;
    previous_changed_ = changed;
    latest_color_.store(color_leaving, std::memory_order_relaxed);
}

std::optional<fli::Writer::LoopEnds> FramePipeline::loop_ends() const {
    if (previous_ == nullptr) return std::nullopt;
    return fli::Writer::LoopEnds{core::Frame{first_->screen, first_->palette}, previous_->frame()};
}

}  // namespace reelsmith
