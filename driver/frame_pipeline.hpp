// The frames of a pass, made ahead on helper threads and handed over in list
// order on the caller's thread.
//
// The list is cut into chunks of kChunkFrames consecutive entries. A helper
// claims the next chunk, makes its frames into a chunk of the ring and, in a
// pass that codes, settles and codes each frame after the chunk's first
// against the one it made just before ("provisionally": right unless the
// frame before changes when it is settled for good). The caller's thread, the
// sequencer, handles the chunks in list order. It settles each frame for good
// against the frame before it (the colour a slide starts drawing in, the rows
// a replay frame did not draw), codes each chunk's first frame and every frame
// that settling changed, and hands the frames to the conversion, which prints
// and writes them. When the next chunk has not been claimed yet the sequencer
// makes it itself, one frame at a time; with no helper that is every chunk.
// While it waits for a chunk a helper is making, it makes a later one.
//
// Invariants (who writes what, and when a chunk may be reused):
// - next_claim_ only goes up; a chunk number is claimed exactly once, by the
//   compare-and-swap that moves next_claim_ past it (a helper or the
//   sequencer).
// - Only the sequencer writes free_limit_: chunk n may be claimed only when
//   n < free_limit_. It moves up when the sequencer has finished with a chunk
//   (the frames of chunk n - 1 serve until chunk n's first frame is coded),
//   so a helper that claims chunk n writes a slot no-one else reads.
// - Whoever claimed chunk n for the ring (a helper, or the sequencer while
//   it waits for an earlier chunk) writes only slot n % ring size, then
//   publishes it by storing n + 1 in the slot's `ready` (release); it never
//   waits between claiming and publishing, so the sequencer's wait for a
//   claimed chunk always ends. From then on only the sequencer touches it.
//   The sequencer claims the chunk it needs itself, to make it alone, when
//   no-one has claimed it yet.
// - Only the sequencer writes done_chunks_, the chunks it has finished, after
//   the frame it settles the next chunk against (previous_ and its colour).
//   A maker that finds done_chunks_ equal to its own chunk once it has made
//   it reads that frame to code its chunk's first frame: the sequencer cannot
//   go past that frame before the chunk is published, and reads it only.
// - A frame a helper could not make (it ran short of memory or descriptors)
//   is published as not made, and the helper stops; the sequencer makes the
//   frame itself. Nothing a helper made is written unless the sequencer
//   accepted it, and it accepts each frame once, in list order.
// - When the sequencer itself runs short while helpers run, it writes what it
//   has settled, stops and joins the helpers, gives back the ring and goes on
//   alone from the frame that failed: the same frames, the same output. Alone
//   and short, it ends the conversion with a failure as one thread would.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "driver/frame_maker.hpp"
#include "driver/program_exit.hpp"
#include "fli/writer.hpp"
#include "platform/workers.hpp"

namespace reelsmith {

// Points where a test may hold a thread, or keep one from starting; the
// program passes none.
class PipelineSeam {
public:
    enum class Step {
        kHelperClaimed,      // a helper claimed a chunk
        kHelperMade,         // a helper made a chunk's frames, not yet published
        kSequencerWants,     // the sequencer is about to receive a chunk or claim it
        kSequencerWaits,     // the sequencer waits for a chunk a helper claimed
        kSequencerReceived,      // the sequencer received a chunk and is about to settle it
        kSequencerMakes,     // the sequencer claimed the chunk it needs, to make it alone
        kSequencerHelps,     // waiting for a chunk, the sequencer claimed a later one to make
        kFirstCodedEarly,    // a chunk's first frame was coded by the thread that made it
        kSequencerReleased,  // the sequencer is done with the chunk before this one
        kHelpersStopped,     // the sequencer stopped the helpers to go on alone
    };
    virtual ~PipelineSeam() = default;
    // THREAD is the helper's number, or -1 for the sequencer.
    virtual void at(Step step, int thread, size_t chunk) = 0;
    // Whether helper WORKER may be started.
    virtual bool may_start(int worker) = 0;
};

class FramePipeline {
public:
    // What the conversion does with each record of the first pass, in list
    // order; a failure it returns ends the pass there.
    using DeliverGathered = std::function<std::optional<program_exit::Stop>(FrameRecord&)>;
    // What it does with the frames of the second pass: a run of records in
    // list order, each coded unless it holds a failure (which ends the pass).
    using DeliverFrames = std::function<std::optional<program_exit::Stop>(std::span<FrameRecord* const> records)>;
    // One frame source for each thread that makes frames; called on the
    // helpers' threads too, at once.
    using NewSource = std::function<std::unique_ptr<FrameSource>()>;

    // The entries a helper claims at once: enough that claiming costs little
    // beside making the frames, few enough that the threads share a short
    // list evenly. Only the speed depends on it: any chunk size hands over
    // the frames one thread makes (shown by
    // Pipeline.AnyThreadCountHandsOverWhatOneThreadDoes).
    static constexpr size_t kChunkFrames = 8;

    explicit FramePipeline(NewSource new_source, PipelineSeam* seam = nullptr);
    ~FramePipeline();
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // The first pass: the headers and colour maps of the replay files at the
    // list's ENTRIES, read by THREADS threads (the caller's among them).
    std::optional<program_exit::Stop> gather(std::span<const size_t> entries, int threads, const DeliverGathered& deliver);
    // The second pass: the COUNT entries of the list made into frames by
    // THREADS threads, settled and coded, and handed over in list order.
    std::optional<program_exit::Stop> make(size_t count, int threads, const DeliverFrames& deliver);
    // After make handed over every frame: the first frame and the last, which the
    // loop frame joins; nothing when there was no frame.
    std::optional<fli::Writer::LoopEnds> loop_ends() const;

private:
    struct Chunk;
    struct Ring;
    struct Picture;
    struct ShortOf;  // thrown inside the sequencer when it runs short with helpers running

    // How a helper makes a chunk it claimed; true when it gave up.
    // THREAD is the helper's number, or -1 for the sequencer.
    using MakeChunk = bool (FramePipeline::*)(FrameSource& source, int thread, size_t chunk, Chunk& into);

    // Sets up the helpers of a pass of COUNT frames for THREADS threads, as
    // many as the memory and the system give; WORK makes a claimed chunk.
    void start_helpers(size_t count, int threads, MakeChunk work);
    void stop_helpers();
    bool helping() const;
    std::optional<size_t> claim_for_helper(int helper);
    void help(int helper);
    Chunk* receive_chunk(size_t chunk);
    bool make_next_chunk();
    void release_before(size_t chunk);
    void keep_only(const Chunk* kept);

    bool gather_chunk(FrameSource& source, int thread, size_t chunk, Chunk& into);
    bool make_chunk(FrameSource& source, int thread, size_t chunk, Chunk& into);
    void code_first_if_final(int thread, size_t chunk, Chunk& into);

    std::optional<program_exit::Stop> gather_in_order(const DeliverGathered& deliver);
    std::optional<program_exit::Stop> make_in_order(const DeliverFrames& deliver);
    std::optional<program_exit::Stop> deliver_made_chunk(Chunk& chunk, size_t first, size_t end, const DeliverFrames& deliver);
    std::optional<program_exit::Stop> make_alone(size_t first, size_t end, const DeliverFrames& deliver);
    std::optional<program_exit::Stop> go_on_alone(size_t frame, std::span<FrameRecord* const> settled,
                                          const DeliverFrames& deliver);

    void gather_here(size_t entry, FrameRecord& record);
    void make_here(size_t frame, uint8_t start_color, FrameRecord& record);
    void ran_short(FrameRecord& record);
    bool settle(size_t frame, FrameRecord& record, uint8_t& color_leaving);
    void code(size_t frame, FrameRecord& record);
    void follow(size_t frame, const FrameRecord& record, uint8_t color_leaving, bool changed);

    NewSource new_source_;
    PipelineSeam* seam_;
    std::unique_ptr<FrameSource> own_source_;  // the sequencer's

    // The pass: its entries (the first pass's are indexes into the list), the
    // chunks they make, and the ring and helpers while there are helpers.
    std::span<const size_t> gather_entries_;
    size_t count_ = 0;
    size_t chunks_ = 0;
    std::unique_ptr<Ring> ring_;
    std::vector<std::unique_ptr<FrameSource>> helper_sources_;
    MakeChunk work_ = nullptr;
    std::unique_ptr<workers::Crew> crew_;

    // Shared with the helpers (see the invariants above).
    std::atomic<uint32_t> next_claim_{0};
    std::atomic<uint32_t> free_limit_{0};
    std::atomic<uint32_t> done_chunks_{0};  // the chunks the sequencer has finished
    std::atomic<bool> closing_{false};
    std::atomic<uint8_t> latest_color_{0};  // the colour the last settled frame leaves: a helper's guess

    // The sequencer's own: the records it makes a chunk's frames in alone
    // (a chunk and the frame before it), the
    // frame before the next (in one of them, or in a chunk of the ring), the
    // colour it leaves, whether settling changed it from what its helper made,
    // and the first frame, kept for the loop frame.
    std::array<std::unique_ptr<FrameRecord>, kChunkFrames + 1> own_;
    const FrameRecord* previous_ = nullptr;
    uint8_t previous_color_ = 0;
    bool previous_changed_ = false;
    std::unique_ptr<Picture> first_;
};

}  // namespace reelsmith
