#include "driver/frameflow.hpp"

#include <algorithm>
#include <exception>

#include "fli/writefli.hpp"

namespace reelsmith {

namespace {

// A worker takes this many frames in a row at a time: fewer hand-overs
// between threads, each of which costs more than a small frame.
constexpr size_t kFramesPerClaim = 8;

// How long a thread that waits spins before it sleeps: about as long as a
// small frame takes to make.
constexpr int kSpins = 2000;

// A pause of a few dozen cycles that tells the core this thread only waits.
void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

// A frame record and where it is on its way: its state is the number of the
// frame it holds and the frame's stage, so that a slot that goes round to a
// later frame is never taken for the earlier one. States are 32-bit, the
// width the system's wait on an address takes as it is (a list holds at most
// FrameList::kMostEntries entries, so every state fits).
struct FrameFlow::Slot {
    static constexpr uint32_t kMade = 1;         // made from its entry
    static constexpr uint32_t kProvisional = 2;  // made, settled and coded against the frame before, as made
    static constexpr uint32_t kSettling = 3;     // a worker settles it
    static constexpr uint32_t kSettled = 4;      // settled: a worker may code it
    static constexpr uint32_t kDone = 5;         // ready to be written (or gathered)
    static constexpr uint32_t kEmpty = UINT32_MAX;
    static constexpr uint32_t state_of(size_t frame, uint32_t stage) {
        return static_cast<uint32_t>(frame) * 8 + stage;
    }

    FrameRecord record;
    std::atomic<uint32_t> state{kEmpty};
    std::exception_ptr thrown;  // what making, settling or coding the frame threw
    uint8_t color_leaving = 0;  // the drawing color the next slide starts in
    // Whether settling for good changed the frame's pixels or the color it
    // leaves from what the frames after it were first settled against.
    bool screen_changed = false;
    bool color_changed = false;

    // Whether the frames after this one can be settled against it.
    bool followable() const { return !thrown && !record.stop; }

    bool is(size_t frame, uint32_t stage) const { return state.load() == state_of(frame, stage); }
    // Only the thread the frames are handed to ever waits on a slot.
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

};

FrameFlow::FrameFlow(const Options& options, const FrameList& list, const ColorTable& colors)
    : options_(options), list_(list), colors_(colors), first_palette_(colors.palette()) {}

FrameFlow::~FrameFlow() = default;

// Makers and slots for WORKERS workers: two slots with one (the frame being
// made and the one before it), else two claims for each worker and two more,
// so that every worker has frames to make while the frames before are written.
void FrameFlow::prepare(int workers) {
    while (makers_.size() < static_cast<size_t>(workers))
        makers_.push_back(std::make_unique<FrameMaker>(options_, list_, colors_));
    const size_t slots = workers == 1 ? 2 : 2 * static_cast<size_t>(workers) * kFramesPerClaim + 2;
    while (slots_.size() < slots) slots_.push_back(std::make_unique<Slot>());
    for (auto& slot : slots_) slot->state.store(Slot::kEmpty);
    next_claim_.store(0);
    settled_count_.store(0);
    next_coding_.store(0);
    taken_.store(0);
    finished_.store(0);
    handover_stop_.reset();
    handover_failure_ = nullptr;
    closing_.store(false);
}

FrameFlow::CrewPtr FrameFlow::start_crew(int threads, const std::function<void(int)>& work) {
    if (threads < 1) return CrewPtr(nullptr, CrewEnd{this});
    CrewPtr crew(new workers::Crew(threads, work), CrewEnd{this});
    // No threads to be had: the caller's thread makes the frames itself.
    if (crew->size() == 0) crew.reset();
    return crew;
}

void FrameFlow::CrewEnd::operator()(workers::Crew* crew) const {
    flow->stop_workers();
    crew->join();
    delete crew;
}

std::optional<std::pair<size_t, size_t>> FrameFlow::claim_frames(size_t count) {
    for (;;) {
        uint32_t first = next_claim_.load();
        const auto end = static_cast<uint32_t>(std::min<size_t>(first + kFramesPerClaim, count));
        if (first >= count || end > limit_.load()) return std::nullopt;
        if (next_claim_.compare_exchange_weak(first, end)) return std::pair<size_t, size_t>{first, end};
    }
}

std::optional<size_t> FrameFlow::claim_coding() {
    for (;;) {
        uint32_t frame = next_coding_.load();
        if (frame >= settled_count_.load()) return std::nullopt;
        if (next_coding_.compare_exchange_weak(frame, frame + 1)) return frame;
    }
}

void FrameFlow::stop_workers() {
    closing_.store(true);
    news_.fetch_add(1);
    news_.notify_all();
}

// Tells one waiting worker that there may be work for it.
void FrameFlow::tell_workers() {
    news_.fetch_add(1);
    news_.notify_one();
}

// Lets the workers begin every frame before LIMIT (of COUNT): a worker is
// told when its next claim fits.
void FrameFlow::allow_up_to(size_t limit, size_t count) {
    limit = std::min<size_t>(limit, UINT32_MAX);
    limit_.store(static_cast<uint32_t>(limit));
    if (limit >= std::min<size_t>(next_claim_.load() + kFramesPerClaim, count)) tell_workers();
}

std::optional<misc::Stop> FrameFlow::gather(const std::vector<const std::string*>& replays, int workers,
                                            const TakeOne& take) {
    if (replays.empty()) return std::nullopt;
    prepare(workers);
    allow_up_to(slots_.size(), replays.size());
    const auto crew =
        start_crew(workers == 1 ? 0 : workers, [this, &replays](int worker) { gather_on_worker(worker, replays); });
    if (crew == nullptr) {
        FrameRecord& record = slots_.front()->record;
        for (const std::string* entry : replays) {
            makers_.front()->gather(*entry, record);
            if (auto stop = take(record)) return stop;
        }
        return std::nullopt;
    }
    for (size_t next = 0; next < replays.size(); ++next) {
        Slot& slot = slot_of(next);
        slot.wait_for(next, Slot::kDone);
        if (slot.thrown) std::rethrow_exception(slot.thrown);
        if (auto stop = take(slot.record)) return stop;
        allow_up_to(next + 1 + slots_.size(), replays.size());
    }
    return std::nullopt;
}

void FrameFlow::gather_on_worker(int worker, const std::vector<const std::string*>& replays) {
    FrameMaker& maker = *makers_[static_cast<size_t>(worker)];
    for (;;) {
        const uint32_t news = news_.load();
        if (closing_.load() || next_claim_.load() >= replays.size()) return;
        const auto claim = claim_frames(replays.size());
        if (!claim) {
            wait_for_news(news);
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

std::optional<misc::Stop> FrameFlow::make(int workers, const Take& take) {
    const size_t count = list_.entries().size();
    if (count == 0) return std::nullopt;
    prepare(workers);
    latest_color_.store(0);
    take_ = &take;
    allow_up_to(slots_.size() - 1, count);
    auto crew = start_crew(workers - 1, [this](int worker) { work_on_frames(worker); });
    if (crew == nullptr) {
        FrameMaker& maker = *makers_.front();
        for (size_t frame = 0; frame < count; ++frame) {
            FrameRecord& record = slot_of(frame).record;
            const uint8_t color = frame > 0 ? slot_of(frame - 1).color_leaving : 0;
            maker.make(list_.entries()[frame], color, record);
            if (!record.stop) settle(frame, maker);
            if (!record.stop) code(frame);
            FrameRecord* const one[] = {&record};
            if (auto stop = take(one)) return stop;
        }
        return std::nullopt;
    }
    // The caller's thread is a worker too; the frames are handed over by
    // whichever thread finds the next one done.
    work_on_frames(workers - 1);
    for (uint32_t finished = finished_.load(); finished == 0; finished = finished_.load()) finished_.wait(finished);
    crew.reset();
    if (handover_failure_) std::rethrow_exception(handover_failure_);
    return handover_stop_;
}

// The hand-over is over: every frame was taken, or one ended it. The workers
// stop, and the caller's thread, which waits for this, goes on.
void FrameFlow::finish_handing_over() {
    stop_workers();
    finished_.store(1);
    finished_.notify_all();
}

// Hands the frames that are done over to TAKE, in list order, while no other
// thread does; the last one out looks again, so that a frame done meanwhile
// by a thread that found the hand-over busy is not left behind.
void FrameFlow::hand_over() {
    const size_t count = list_.entries().size();
    for (;;) {
        {
            std::unique_lock lock(handover_, std::try_to_lock);
            if (!lock.owns_lock()) return;
            while (!closing_.load() && taken_ < count && slot_of(taken_).is(taken_, Slot::kDone)) {
                // The frames done from here on, up to one that failed.
                std::array<FrameRecord*, kMostTaken> run{};
                size_t length = 0;
                for (size_t frame = taken_; frame < count && length < kMostTaken; ++frame) {
                    const Slot& slot = slot_of(frame);
                    if (!slot.is(frame, Slot::kDone) || slot.thrown) break;
                    run[length++] = &slot_of(frame).record;
                    if (slot.record.stop) break;
                }
                std::optional<misc::Stop> stop;
                try {
                    if (length == 0) std::rethrow_exception(slot_of(taken_).thrown);
                    stop = (*take_)(std::span<FrameRecord* const>(run.data(), length));
                } catch (...) {
                    handover_failure_ = std::current_exception();
                }
                if (stop || handover_failure_) {
                    handover_stop_ = std::move(stop);
                    finish_handing_over();
                    return;
                }
                taken_ += length;
                // The frames before the last one taken leave their slots.
                allow_up_to(taken_ + slots_.size() - 1, count);
            }
            if (taken_ == count) {
                finish_handing_over();
                return;
            }
        }
        const size_t next = taken_.load();
        if (closing_.load() || next >= count || !slot_of(next).is(next, Slot::kDone)) return;
    }
}

// A worker codes the frames that are settled, else begins new ones, else
// waits for news.
void FrameFlow::work_on_frames(int worker) {
    FrameMaker& maker = *makers_[static_cast<size_t>(worker)];
    const size_t count = list_.entries().size();
    for (;;) {
        const uint32_t news = news_.load();
        if (closing_.load()) return;
        if (const auto frame = claim_coding()) {
            code_frame(*frame);
            hand_over();
            continue;
        }
        if (const auto claim = claim_frames(count)) {
            make_claim(claim->first, claim->second, maker);
            continue;
        }
        if (next_claim_.load() >= count && next_coding_.load() >= count) return;
        wait_for_news(news);
    }
}

// Waits until the news count moves on from NEWS: a spin first, since new
// work is often a few microseconds away, and a thread that sleeps may wait
// long for a core once woken on a busy machine.
void FrameFlow::wait_for_news(uint32_t news) {
    for (int spin = 0; spin < kSpins; ++spin) {
        if (news_.load() != news) return;
        pause();
    }
    news_.wait(news);
}

// Codes frame FRAME, settled, against the frame before it. A frame that kept
// the coding it was first given was done at once, and may since have been
// handed over and its slot taken by a later frame: only a frame still
// waiting in its slot to be coded is touched.
void FrameFlow::code_frame(size_t frame) {
    Slot& slot = slot_of(frame);
    if (!slot.is(frame, Slot::kSettled)) return;
    if (slot.followable()) {
        try {
            code(frame);
        } catch (...) {
            slot.thrown = std::current_exception();
        }
    }
    slot.set(frame, Slot::kDone);
}

// Makes the frames FIRST to END with MAKER. Each after the first is settled
// and coded at once against the one before it as this worker made it: that
// holds unless settling for good changes the one before, which is rare (a
// slide drawn in a color it did not guess, a replay frame that keeps rows of
// the frame before). The first frame's guess is the color of the slide
// settled last.
void FrameFlow::make_claim(size_t first, size_t end, FrameMaker& maker) {
    std::array<bool, kFramesPerClaim> provisional{};
    for (size_t frame = first; frame < end; ++frame) {
        Slot& slot = slot_of(frame);
        FrameRecord& record = slot.record;
        slot.thrown = nullptr;
        const bool after_own = frame > first && slot_of(frame - 1).followable();
        const uint8_t guess = after_own ? slot_of(frame - 1).color_leaving : latest_color_.load();
        try {
            maker.make(list_.entries()[frame], guess, record);
            slot.color_leaving =
                record.kind == EntryKind::kSlide && record.color_record_read ? record.color_after : guess;
            if (after_own && !record.stop) {
                keep_rows_from(frame - 1, record);
                code(frame);
                provisional[frame - first] = true;
            }
        } catch (...) {
            slot.thrown = std::current_exception();
        }
    }
    // The frames go to the settling only now, the last first, so that the
    // settling, once it reaches the first, finds every one after it ready.
    for (size_t frame = end; frame-- > first;)
        slot_of(frame).set(frame, provisional[frame - first] ? Slot::kProvisional : Slot::kMade);
    settle_from(first, maker);
    hand_over();
}

// Settles frame FRAME for good, and the frames after it one by one, so long
// as each is made and the one before it is settled. Of the worker that made
// a frame and the one that settled the frame before it, whichever comes last
// takes it on (both may see the other: the exchange gives it to one). A frame
// settled and coded provisionally keeps that when the frame before it did
// not change; settling is cheap, and the coding a settled frame still needs
// is left to whichever worker claims it.
void FrameFlow::settle_from(size_t frame, FrameMaker& maker) {
    for (const size_t count = list_.entries().size(); frame < count; ++frame) {
        if (frame > 0 && !settled(frame - 1)) return;
        Slot& slot = slot_of(frame);
        uint32_t expected = Slot::state_of(frame, Slot::kMade);
        bool provisional = false;
        if (!slot.state.compare_exchange_strong(expected, Slot::state_of(frame, Slot::kSettling))) {
            expected = Slot::state_of(frame, Slot::kProvisional);
            if (!slot.state.compare_exchange_strong(expected, Slot::state_of(frame, Slot::kSettling))) return;
            provisional = true;
        }
        const Slot* before = frame > 0 ? &slot_of(frame - 1) : nullptr;
        const bool kept = provisional && !before->screen_changed && !before->color_changed;
        if (kept) {
            slot.screen_changed = false;
            slot.color_changed = false;
            latest_color_.store(slot.color_leaving);
        } else if (slot.followable()) {
            try {
                settle(frame, maker);
            } catch (...) {
                slot.thrown = std::current_exception();
            }
        }
        slot.set(frame, kept ? Slot::kDone : Slot::kSettled);
        settled_count_.store(static_cast<uint32_t>(frame + 1));
        if (!kept) tell_workers();
    }
}

// Whether frame FRAME is settled and gives the frames after it something to
// settle against; a frame with a stop ends the conversion there.
bool FrameFlow::settled(size_t frame) {
    const Slot& slot = slot_of(frame);
    const uint32_t state = slot.state.load();
    return (state == Slot::state_of(frame, Slot::kSettled) || state == Slot::state_of(frame, Slot::kDone)) &&
           slot.followable();
}

// The rows a replay frame did not draw keep the pixels of frame BEFORE
// (color 0 before the first frame).
void FrameFlow::keep_rows_from(std::optional<size_t> before, FrameRecord& record) {
    if (record.kind != EntryKind::kReplay || record.rows_drawn.all()) return;
    const uint8_t* pixels = before ? slot_of(*before).record.screen.data() : nullptr;
    for (int row = 0; row < misc::kScreenHeight; ++row) {
        if (record.rows_drawn.test(static_cast<size_t>(row))) continue;
        uint8_t* line = record.screen.data() + row * misc::kScreenWidth;
        if (pixels != nullptr)
            std::copy_n(pixels + row * misc::kScreenWidth, misc::kScreenWidth, line);
        else
            std::fill_n(line, misc::kScreenWidth, uint8_t{0});
    }
}

// What frame FRAME takes from the frame before it, for good; and whether that
// changed its pixels or the color it leaves from what it was first given.
void FrameFlow::settle(size_t frame, FrameMaker& maker) {
    Slot& slot = slot_of(frame);
    FrameRecord& record = slot.record;
    const uint8_t color = frame > 0 ? slot_of(frame - 1).color_leaving : 0;
    const uint8_t leaving_before = slot.color_leaving;
    slot.screen_changed = false;
    slot.color_leaving = color;
    if (record.kind == EntryKind::kSlide) {
        // Drawn in a color other than the one the slides before leave: drawn again.
        if (record.start_color_drawn && record.start_color != color) {
            maker.make(list_.entries()[frame], color, record);
            slot.screen_changed = true;
        }
        if (record.color_record_read || record.start_color == color) slot.color_leaving = record.color_after;
        latest_color_.store(slot.color_leaving);
    } else if (!record.rows_drawn.all()) {
        keep_rows_from(frame > 0 ? std::optional<size_t>(frame - 1) : std::nullopt, record);
        slot.screen_changed = true;
    }
    slot.color_changed = slot.color_leaving != leaving_before;
    if (frame == 0) {
        first_screen_ = record.screen;
        first_palette_ = record.palette;
    }
}

// Frame FRAME coded for the file: whole when first, else against the frame before.
void FrameFlow::code(size_t frame) {
    FrameRecord& record = slot_of(frame).record;
    if (frame == 0)
        record.coded.code_first(record.frame());
    else
        record.coded.code_delta(slot_of(frame - 1).record.frame(), record.frame());
}

fli::Writer::LoopEnds FrameFlow::loop_ends(size_t frames_taken) {
    return {misc::Frame{first_screen_, first_palette_}, slot_of(frames_taken - 1).record.frame()};
}

}  // namespace reelsmith
