// The frame pipeline under interleavings made on purpose: a seam holds the
// sequencer or a helper between two named steps, a fake frame source makes
// frames that hang on the frames before them (slides that draw in the colour
// they start in, slides that set a colour, replay frames that end early) and
// runs short of descriptors or memory on command. Every run must hand over
// exactly what one thread hands over, frame by frame; and what one thread
// hands over decodes to the pictures the entries mean.
#include "driver/frame_pipeline.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/frame.hpp"
#include "driver/fixed_palettes.hpp"
#include "driver/program_exit.hpp"
#include "fli/format.hpp"
#include "support/flidecode.hpp"

namespace {

using reelsmith::FramePipeline;
using reelsmith::FrameRecord;
using Step = reelsmith::PipelineSeam::Step;

// ---- A fake list ------------------------------------------------------------

struct Entry {
    reelsmith::EntryKind kind = reelsmith::EntryKind::kSlide;
    bool draws_in_start_color = false;  // a slide whose pixels show the colour it starts in
    std::optional<uint8_t> sets_color;  // a slide with a colour record
    bool ends_early = false;            // a replay frame that draws its top half only
    bool stops = false;                 // an entry that ends the conversion
    bool short_on_helper = false;       // a helper has no descriptor left for it
    bool no_memory_on_helper = false;   // a helper has no memory left for it
    // The sequencer has no descriptor (or memory) left for it while any
    // helper's source exists: the helpers hold what it lacks.
    bool short_while_helped = false;
    bool no_memory_while_helped = false;
};

Entry slide(bool draws_in_start_color = true, std::optional<uint8_t> sets = std::nullopt) {
    Entry e;
    e.draws_in_start_color = draws_in_start_color;
    e.sets_color = sets;
    return e;
}
Entry replay(bool ends_early = false) {
    Entry e;
    e.kind = reelsmith::EntryKind::kReplay;
    e.ends_early = ends_early;
    return e;
}
template <typename F>
Entry with(Entry e, F change) {
    change(e);
    return e;
}

const std::array<uint8_t, 768>& replay_palette() {
    static const auto palette = [] {
        std::array<uint8_t, 768> p{};
        for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 5) % 64);
        return p;
    }();
    return palette;
}

// The sources of one run share the list and a count of those alive.
struct FakeList {
    std::vector<Entry> entries;
    std::atomic<int> sources_alive{0};
    std::atomic<int> made_by_helpers{0};
    std::array<std::atomic<int>, 64> makes{};  // how often each entry was made
};

class FakeSource : public reelsmith::FrameSource {
public:
    FakeSource(FakeList& list, bool sequencer) : list_(list), sequencer_(sequencer) { ++list_.sources_alive; }
    ~FakeSource() override { --list_.sources_alive; }

    void gather(size_t index, FrameRecord& record) override {
        start(index, record, "gathered ");
        if (ran_short(index, record)) return;
        record.kind = reelsmith::EntryKind::kReplay;
        if (list_.entries[index].stops) {
            record.stop = program_exit::Stop{255, program_exit::Stream::kStandardError, "bad file " + std::to_string(index), false};
            return;
        }
        record.color_map.assign(3, static_cast<uint8_t>(index));
        record.map_complete = true;
    }

    void make(size_t index, uint8_t start_color, FrameRecord& record) override {
        start(index, record, "frame ");
        ++list_.makes[index];
        if (ran_short(index, record)) return;
        const Entry& e = list_.entries[index];
        if (e.stops) {
            record.stop = program_exit::Stop{255, program_exit::Stream::kStandardError, "bad entry " + std::to_string(index), false};
            return;
        }
        record.kind = e.kind;
        if (e.kind == reelsmith::EntryKind::kSlide) {
            record.palette = reelsmith::kSlidePalette;
            record.screen.fill(0);
            record.start_color = start_color;
            row(record, index % 200, static_cast<uint8_t>(index * 7 + 1));
            if (e.draws_in_start_color) {
                row(record, (index * 3 + 1) % 200, start_color);
                record.start_color_drawn = true;
            }
            record.color_after = start_color;
            if (e.sets_color) {
                record.color_record_read = true;
                record.color_after = *e.sets_color;
                row(record, (index * 3 + 2) % 200, *e.sets_color);
            }
        } else {
            record.palette = replay_palette();
            for (int y = 0; y < core::kScreenHeight; ++y) {
                const bool drawn = !e.ends_early || y < core::kScreenHeight / 2;
                // Undrawn rows hold what a frame made before left in the record.
                if (drawn) row(record, static_cast<size_t>(y), static_cast<uint8_t>(index + y));
                record.rows_drawn.set(static_cast<size_t>(y), drawn);
            }
        }
        if (!sequencer_) ++list_.made_by_helpers;
    }

private:
    static void row(FrameRecord& record, size_t y, uint8_t value) {
        std::fill_n(record.screen.begin() + static_cast<ptrdiff_t>(y * core::kScreenWidth), core::kScreenWidth, value);
    }
    static void start(size_t index, FrameRecord& record, const char* what) {
        record.transcript.clear();
        record.transcript.add(program_exit::Stream::kStandardOutput, what + std::to_string(index) + "\n");
        record.stop.reset();
        record.stop_closes_preview = false;
        record.descriptors_ran_out.reset();
        record.coded.clear();
        record.rows_drawn.reset();
        record.start_color_drawn = false;
        record.color_record_read = false;
        record.color_map.clear();
        record.map_complete = false;
    }
    bool ran_short(size_t index, FrameRecord& record) {
        const Entry& e = list_.entries[index];
        const bool helped = list_.sources_alive.load() > 1;
        if ((!sequencer_ && e.no_memory_on_helper) || (sequencer_ && helped && e.no_memory_while_helped))
            throw std::bad_alloc();
        if ((!sequencer_ && e.short_on_helper) || (sequencer_ && helped && e.short_while_helped)) {
            record.descriptors_ran_out = "FILE" + std::to_string(index);
            return true;
        }
        return false;
    }

    FakeList& list_;
    bool sequencer_;
};

// The sources of a run over LIST: the first made is the sequencer's, made
// before any helper starts; the helpers make theirs at once.
FramePipeline::NewSource sources_of(FakeList& list) {
    auto made = std::make_shared<std::atomic<int>>(0);
    return [&list, made] { return std::make_unique<FakeSource>(list, made->fetch_add(1) == 0); };
}

// ---- A seam that holds threads ------------------------------------------------

// Each thread that reaches a held step waits there until the test lets it go.
// The steps every thread passed are logged in the order they were reached.
class HoldingSeam : public reelsmith::PipelineSeam {
public:
    using Point = std::tuple<Step, int, size_t>;  // step, thread (-1: sequencer), chunk

    // THREAD -2 holds any helper.
    void hold(Step step, int thread, size_t chunk) {
        std::lock_guard lock(mutex_);
        held_.insert({step, thread, chunk});
    }
    void let_go(Step step, int thread, size_t chunk) {
        std::lock_guard lock(mutex_);
        held_.erase({step, thread, chunk});
        changed_.notify_all();
    }
    // Waits until a thread is held at the point.
    void wait_until_held(Step step, int thread, size_t chunk) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_.count({step, thread, chunk}) > 0; });
    }
    void fail_from(int helper) { failing_from_ = helper; }

    void at(Step step, int thread, size_t chunk) override {
        std::unique_lock lock(mutex_);
        log_.push_back({step, thread, chunk});
        const Point exact{step, thread, chunk}, any_helper{step, -2, chunk};
        const auto is_held = [&] { return held_.count(exact) > 0 || (thread >= 0 && held_.count(any_helper) > 0); };
        if (!is_held()) return;
        const Point as_held = held_.count(exact) > 0 ? exact : any_helper;
        waiting_.insert(as_held);
        changed_.notify_all();
        changed_.wait(lock, [&] { return !is_held(); });
        waiting_.erase(as_held);
    }
    bool may_start(int helper) override { return helper < failing_from_; }

    std::vector<Point> log() {
        std::lock_guard lock(mutex_);
        return log_;
    }
    // Where POINT stands in the log, or the log's length when it is not there.
    size_t position(const Point& point) {
        const auto all = log();
        return static_cast<size_t>(std::find(all.begin(), all.end(), point) - all.begin());
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::multiset<Point> held_;
    std::multiset<Point> waiting_;
    std::vector<Point> log_;
    int failing_from_ = 1 << 20;
};

// ---- What a pass hands over ----------------------------------------------------

struct Handed {
    std::vector<std::string> texts;
    std::vector<uint8_t> coded;
    std::string stop;
    bool operator==(const Handed&) const = default;
};

struct Outcome {
    std::vector<Handed> handed;
    std::string stop;                  // the stop the pass ended with
    std::optional<std::vector<uint8_t>> loop;  // the loop frame, coded, after a pass without a stop
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    os << o.handed.size() << " frames handed over, stop '" << o.stop << "'";
    for (const Handed& h : o.handed) os << "\n  " << (h.texts.empty() ? "?" : h.texts.front()) << h.stop;
    return os;
}

Handed handed(const FrameRecord& record) {
    Handed h;
    for (const auto& text : record.transcript.texts()) h.texts.push_back(text.second);
    if (record.stop)
        h.stop = record.stop->text;
    else
        h.coded.assign(record.coded.bytes().begin(), record.coded.bytes().end());
    return h;
}

// The second pass over LIST with THREADS threads; SEAM, when given, is
// passed to the pipeline. The pass runs on a thread of its own, so that the
// test can hold and let go of the sequencer.
Outcome make_frames(FakeList& list, int threads, HoldingSeam* seam = nullptr,
                    const std::function<void()>& meanwhile = {}) {
    Outcome outcome;
    FramePipeline pipeline(sources_of(list), seam);
    std::thread sequencer([&] {
        auto stop = pipeline.make(list.entries.size(), threads, [&](std::span<FrameRecord* const> records) {
            std::optional<program_exit::Stop> stop;
            for (FrameRecord* record : records) {
                outcome.handed.push_back(handed(*record));
                if (record->stop) stop = record->stop;
            }
            return stop;
        });
        if (stop) outcome.stop = stop->text;
        if (!stop) {
            if (const auto ends = pipeline.loop_ends()) {
                frame_coder::CodedFrame loop;
                loop.code_delta(ends->last, ends->first);
                outcome.loop.emplace(loop.bytes().begin(), loop.bytes().end());
            }
        }
    });
    if (meanwhile) meanwhile();
    sequencer.join();
    return outcome;
}

Outcome one_thread(const std::vector<Entry>& entries) {
    FakeList list{entries};
    return make_frames(list, 1);
}

// ---- An independent reading of what the frames must be ----------------------

struct Picture {
    std::array<uint8_t, core::kScreenBytes> screen{};
    std::array<uint8_t, core::kPaletteBytes> palette{};
    bool operator==(const Picture&) const = default;
};

// The pictures the entries mean, made one after another: each slide starts in
// the colour the slides before it left, and a replay frame's undrawn rows
// keep the frame before's.
std::vector<Picture> meant(const std::vector<Entry>& entries) {
    FakeList list{entries};
    FakeSource source(list, true);
    std::vector<Picture> pictures;
    auto record = std::make_unique<FrameRecord>();
    uint8_t color = 0;
    for (size_t i = 0; i < entries.size() && !entries[i].stops; ++i) {
        source.make(i, color, *record);
        Picture p;
        std::copy(record->screen.begin(), record->screen.end(), p.screen.begin());
        std::copy(record->palette.begin(), record->palette.end(), p.palette.begin());
        if (!pictures.empty())
            for (int y = 0; y < core::kScreenHeight; ++y)
                if (!record->rows_drawn.test(static_cast<size_t>(y)) && entries[i].kind == reelsmith::EntryKind::kReplay)
                    std::copy_n(pictures.back().screen.begin() + y * core::kScreenWidth, core::kScreenWidth,
                                p.screen.begin() + y * core::kScreenWidth);
        if (pictures.empty() && entries[i].kind == reelsmith::EntryKind::kReplay)
            for (int y = core::kScreenHeight / 2; y < core::kScreenHeight && entries[i].ends_early; ++y)
                std::fill_n(p.screen.begin() + y * core::kScreenWidth, core::kScreenWidth, uint8_t{0});
        if (record->color_record_read) color = record->color_after;
        pictures.push_back(p);
    }
    return pictures;
}

uint32_t u32(const uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24; }
uint16_t u16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }

// Applies one coded frame to PICTURE; false when it does not decode.
bool apply_frame(std::span<const uint8_t> frame, Picture& picture) {
    if (frame.size() < 16 || u32(frame.data()) != frame.size() || u16(frame.data() + 4) != 0xF1FA) return false;
    size_t at = 16;
    for (int chunk = 0; chunk < u16(frame.data() + 6); ++chunk) {
        if (at + 6 > frame.size()) return false;
        const uint32_t size = u32(frame.data() + at);
        if (size < 6 || at + size > frame.size()) return false;
        const auto payload = frame.subspan(at + 6, size - 6);
        bool ok = false;
        switch (u16(frame.data() + at + 4)) {
            case 11: ok = support::apply_color(payload, picture.palette); break;
            case 12: ok = support::apply_delta(payload, picture.screen); break;
            case 15: ok = support::decode_brun(payload, picture.screen); break;
            case 16:
                ok = payload.size() == picture.screen.size();
                if (ok) std::copy(payload.begin(), payload.end(), picture.screen.begin());
                break;
        }
        if (!ok) return false;
        at += size;
    }
    return at == frame.size();
}

// ---- The lists -----------------------------------------------------------------

// Slides that draw in the colour they start in, slides that set one, replay
// frames that end early: over several chunks, with the dependencies across
// chunk boundaries (frames 7/8, 15/16, 23/24).
std::vector<Entry> tangled_list() {
    std::vector<Entry> e;
    for (int i = 0; i < 30; ++i) {
        switch (i % 5) {
            case 0: e.push_back(slide(true)); break;
            case 1: e.push_back(slide(true, static_cast<uint8_t>(20 + i))); break;
            case 2: e.push_back(replay(i % 3 == 0)); break;
            case 3: e.push_back(replay(true)); break;
            default: e.push_back(slide(i % 2 == 0)); break;
        }
    }
    e[7] = slide(false, 99);  // the colour chunk 1's first slide must start in
    e[8] = slide(true);
    e[15] = replay(false);
    e[16] = replay(true);  // keeps rows of the last frame of chunk 1
    return e;
}

TEST(PipelineOneThread, HandsOverThePicturesTheEntriesMean) {
    const auto entries = tangled_list();
    const Outcome outcome = one_thread(entries);
    ASSERT_TRUE(outcome.stop.empty());
    const auto pictures = meant(entries);
    ASSERT_EQ(outcome.handed.size(), pictures.size());
    Picture decoded;
    for (size_t i = 0; i < pictures.size(); ++i) {
        ASSERT_TRUE(apply_frame(outcome.handed[i].coded, decoded)) << "frame " << i;
        EXPECT_TRUE(decoded == pictures[i]) << "frame " << i;
        EXPECT_EQ(outcome.handed[i].texts, std::vector<std::string>{"frame " + std::to_string(i) + "\n"});
    }
    ASSERT_TRUE(outcome.loop.has_value());
    ASSERT_TRUE(apply_frame(*outcome.loop, decoded));
    EXPECT_TRUE(decoded == pictures.front()) << "the loop frame leads back to the first";
}

// Every number of threads, without any holding: the one-thread outcome.
TEST(Pipeline, AnyThreadCountHandsOverWhatOneThreadDoes) {
    const auto entries = tangled_list();
    const Outcome expected = one_thread(entries);
    for (int threads : {2, 3, 4, 9, 40}) {
        FakeList list{entries};
        EXPECT_EQ(make_frames(list, threads), expected) << threads << " threads";
    }
}

// The sequencer held before its first chunk until a helper has made chunk
// CHUNK: the helpers run ahead of it.
std::function<void(HoldingSeam&)> hold_sequencer_until_made(size_t chunk) {
    return [chunk](HoldingSeam& seam) {
        seam.hold(Step::kSequencerWants, -1, 0);
        seam.hold(Step::kHelperMade, -2, chunk);
    };
}
std::function<void(HoldingSeam&)> helpers_ahead(size_t chunk) {
    return [chunk](HoldingSeam& seam) {
        seam.wait_until_held(Step::kHelperMade, -2, chunk);
        seam.let_go(Step::kHelperMade, -2, chunk);
        seam.let_go(Step::kSequencerWants, -1, 0);
    };
}

// Each case holds threads at named steps to force one interleaving, then
// lets them go; the pass must still hand over what one thread does.
struct Interleaving {
    const char* name;
    int threads;
    std::function<void(std::vector<Entry>&)> change_list;
    // Run while the pass runs: holds and lets go.
    std::function<void(HoldingSeam&)> drive;
    std::function<void(HoldingSeam&)> set_up = {};
    std::function<void(HoldingSeam&, FakeList&)> check = {};
};

TEST(Pipeline, ForcedInterleavingsHandOverWhatOneThreadDoes) {
    const std::vector<Interleaving> cases = {
        {"a chunk finished before the one before it", 3, {},
         [](HoldingSeam& seam) {
             // Chunk 1 is published while chunk 0 is held unpublished.
             seam.wait_until_held(Step::kHelperMade, -2, 0);
             seam.wait_until_held(Step::kHelperMade, -2, 1);
             seam.let_go(Step::kHelperMade, -2, 1);
             seam.let_go(Step::kSequencerWants, -1, 0);
             seam.wait_until_held(Step::kSequencerWaits, -1, 0);
             seam.let_go(Step::kSequencerWaits, -1, 0);
             seam.let_go(Step::kHelperMade, -2, 0);
         },
         [](HoldingSeam& seam) {
             seam.hold(Step::kSequencerWants, -1, 0);
             seam.hold(Step::kHelperMade, -2, 0);
             seam.hold(Step::kHelperMade, -2, 1);
             seam.hold(Step::kSequencerWaits, -1, 0);
         }},
        {"settling changes the first frame of a chunk and the frames made after it", 2, {},
         // Chunk 1 is made before chunk 0 is settled: its first slide
         // guesses the colour 0, but frame 7 leaves 99.
         helpers_ahead(1), hold_sequencer_until_made(1),
         [](HoldingSeam&, FakeList& list) {
             // Frame 8 was made with the guess, then drawn again.
             EXPECT_EQ(list.makes[8].load(), 2);
         }},
        {"a helper codes its chunk's first frame: the chunk before was done", 2, {},
         [](HoldingSeam& seam) {
             seam.wait_until_held(Step::kSequencerWants, -1, 1);
             seam.let_go(Step::kHelperClaimed, -2, 1);
             seam.wait_until_held(Step::kHelperMade, -2, 1);
             seam.let_go(Step::kSequencerWants, -1, 1);
             seam.let_go(Step::kHelperMade, -2, 1);
         },
         [](HoldingSeam& seam) {
             seam.hold(Step::kHelperClaimed, -2, 1);
             seam.hold(Step::kHelperMade, -2, 1);
             seam.hold(Step::kSequencerWants, -1, 1);
         },
         [](HoldingSeam& seam, FakeList&) {
             EXPECT_LT(seam.position({Step::kFirstCodedEarly, 0, 1}), seam.log().size());
         }},
        {"a helper gives up mid-chunk: out of descriptors", 2,
         [](std::vector<Entry>& e) { e[11].short_on_helper = true; },
         helpers_ahead(1), hold_sequencer_until_made(1),
         [](HoldingSeam&, FakeList& list) {
             EXPECT_EQ(list.made_by_helpers.load(), 11);  // frames 0 to 10
             EXPECT_EQ(list.makes[11].load(), 2);
         }},
        {"a helper gives up mid-chunk: out of memory", 3,
         [](std::vector<Entry>& e) {
             e[3].no_memory_on_helper = true;
             e[12].no_memory_on_helper = true;
         },
         [](HoldingSeam&) {}, {}},
        {"the ring is full: the helper waits for the sequencer", 2,
         [](std::vector<Entry>& e) {
             // Eight chunks, two more than the ring of one helper holds (two
             // for each thread that makes chunks, and two).
             while (e.size() < 8 * FramePipeline::kChunkFrames) e.push_back(slide(e.size() % 2 == 0));
         },
         [](HoldingSeam& seam) {
             // One helper, six chunks: it makes chunks 0 to 5 while the
             // sequencer is held, and chunk 6 only once chunk 0 is free,
             // which is when the sequencer is done with chunk 1.
             seam.wait_until_held(Step::kHelperMade, -2, 5);
             seam.let_go(Step::kHelperMade, -2, 5);
             seam.let_go(Step::kSequencerWants, -1, 0);
             seam.wait_until_held(Step::kHelperClaimed, -2, 6);
             seam.let_go(Step::kHelperClaimed, -2, 6);
             seam.wait_until_held(Step::kSequencerWants, -1, 2);
             seam.let_go(Step::kSequencerWants, -1, 2);
         },
         [](HoldingSeam& seam) {
             seam.hold(Step::kSequencerWants, -1, 0);
             seam.hold(Step::kHelperMade, -2, 5);
             seam.hold(Step::kHelperClaimed, -2, 6);
             seam.hold(Step::kSequencerWants, -1, 2);
         },
         [](HoldingSeam& seam, FakeList&) {
             EXPECT_GT(seam.position({Step::kHelperClaimed, 0, 6}), seam.position({Step::kSequencerReleased, -1, 1}));
             EXPECT_LT(seam.position({Step::kHelperClaimed, 0, 6}), seam.log().size());
         }},
        {"the sequencer runs short of descriptors the helpers hold, making a chunk itself", 2,
         [](std::vector<Entry>& e) {
             // The one helper gives up in chunk 0; chunk 2 is the sequencer's own.
             e[3].short_on_helper = true;
             e[17].short_while_helped = true;
         },
         helpers_ahead(0), hold_sequencer_until_made(0),
         [](HoldingSeam& seam, FakeList&) { EXPECT_LT(seam.position({Step::kHelpersStopped, -1, 2}), seam.log().size()); }},
        {"the sequencer runs out of memory the helpers hold, settling a helper's chunk", 2,
         [](std::vector<Entry>& e) {
             e[8].no_memory_while_helped = true;  // a slide drawn again in the colour frame 7 leaves
         },
         helpers_ahead(1), hold_sequencer_until_made(1),
         [](HoldingSeam& seam, FakeList&) { EXPECT_LT(seam.position({Step::kHelpersStopped, -1, 1}), seam.log().size()); }},
        {"a stop in the middle while helpers are ahead", 4,
         [](std::vector<Entry>& e) { e[13].stops = true; },
         helpers_ahead(3), hold_sequencer_until_made(3)},
    };
    for (const Interleaving& c : cases) {
        SCOPED_TRACE(c.name);
        auto entries = tangled_list();
        if (c.change_list) c.change_list(entries);
        const Outcome expected = one_thread(entries);
        FakeList list{entries};
        HoldingSeam seam;
        if (c.set_up) c.set_up(seam);
        const Outcome outcome = make_frames(list, c.threads, &seam, [&] { c.drive(seam); });
        EXPECT_EQ(outcome, expected);
        if (c.check) c.check(seam, list);
    }
}

// Helpers that cannot all be started: the k-th and those after it fail to
// start, for every k. Nothing is handed over twice or lost.
TEST(Pipeline, HelpersFailingFromTheKthOnHandOverWhatOneThreadDoes) {
    auto entries = tangled_list();
    entries[22].stops = true;
    const Outcome expected = one_thread(entries);
    for (int threads : {2, 5}) {
        for (int k = 0; k < threads; ++k) {
            FakeList list{entries};
            HoldingSeam seam;
            seam.fail_from(k);
            EXPECT_EQ(make_frames(list, threads, &seam), expected) << threads << " threads, failing from " << k;
            if (k == 0) {
                EXPECT_EQ(list.made_by_helpers.load(), 0);
            }
        }
    }
}

// The sequencer alone, out of descriptors: the conversion's stop, after the
// frames before; out of memory: std::bad_alloc, as one thread ends.
TEST(Pipeline, AloneAndShortItStops) {
    auto entries = tangled_list();
    entries[9].short_while_helped = true;
    {
        FakeList list{entries};
        list.sources_alive = 1;  // someone else holds what the sequencer lacks
        const Outcome outcome = make_frames(list, 1);
        EXPECT_EQ(outcome.stop, "Too many open files: FILE9\n");
        EXPECT_EQ(outcome.handed.size(), 10u);
    }
    entries[9].short_while_helped = false;
    entries[9].no_memory_while_helped = true;
    FakeList list{entries};
    list.sources_alive = 1;
    FramePipeline pipeline([&list] { return std::make_unique<FakeSource>(list, true); });
    EXPECT_THROW(pipeline.make(entries.size(), 1, [](std::span<FrameRecord* const>) { return std::nullopt; }),
                 std::bad_alloc);
}

// The first pass: records handed over in order, whatever the threads and
// whatever a helper runs short of.
TEST(Pipeline, GatheringHandsOverInListOrder) {
    std::vector<Entry> entries(21, replay());
    entries[4].short_on_helper = true;
    entries[10].no_memory_on_helper = true;
    entries[13].short_while_helped = true;
    std::vector<size_t> indexes;
    for (size_t i = 0; i < entries.size(); i += 1) indexes.push_back(i);
    const auto gather = [&](int threads, std::vector<std::string>& texts) {
        FakeList list{entries};
        FramePipeline pipeline(sources_of(list));
        auto stop = pipeline.gather(indexes, threads, [&](FrameRecord& record) -> std::optional<program_exit::Stop> {
            texts.push_back(record.transcript.texts().front().second);
            EXPECT_EQ(record.color_map.size(), 3u);
            return std::nullopt;
        });
        EXPECT_FALSE(stop.has_value());
    };
    std::vector<std::string> one;
    gather(1, one);
    ASSERT_EQ(one.size(), entries.size());
    for (int threads : {2, 4, 8}) {
        std::vector<std::string> many;
        gather(threads, many);
        EXPECT_EQ(many, one) << threads << " threads";
    }
}

// A turn of the first pass that runs out of memory while helpers hold
// theirs is done again once they are stopped; every record is delivered
// once, in list order.
TEST(Pipeline, GatheringTakesATurnAgainAfterRunningShort) {
    std::vector<Entry> entries(30, replay());
    std::vector<size_t> indexes(entries.size());
    for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
    for (const size_t short_at : {size_t{0}, size_t{6}, size_t{13}}) {
        FakeList list{entries};
        // The sequencer starts once a helper has made a chunk: helpers hold
        // their sources when the turn runs short.
        HoldingSeam seam;
        hold_sequencer_until_made(0)(seam);
        FramePipeline pipeline(sources_of(list), &seam);
        std::vector<std::string> texts;
        bool ran_short = false;
        std::optional<program_exit::Stop> stop;
        std::thread sequencer([&] {
            stop = pipeline.gather(indexes, 4, [&](FrameRecord& record) -> std::optional<program_exit::Stop> {
                const std::string text = record.transcript.texts().front().second;
                if (text == "gathered " + std::to_string(short_at) + "\n" && list.sources_alive.load() > 1) {
                    ran_short = true;
                    throw std::bad_alloc();
                }
                texts.push_back(text);
                return std::nullopt;
            });
        });
        helpers_ahead(0)(seam);
        sequencer.join();
        EXPECT_FALSE(stop.has_value());
        EXPECT_TRUE(ran_short) << short_at;
        EXPECT_EQ(list.sources_alive.load(), 1) << "the helpers' sources are given back";
        ASSERT_EQ(texts.size(), entries.size());
        for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], "gathered " + std::to_string(i) + "\n");
    }
}

}  // namespace
