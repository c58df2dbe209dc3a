// The frames in flight: made ahead from their entries on worker threads,
// each settled against the frame before it in list order, coded against it,
// and handed to the conversion in list order.
//
// A worker takes a few entries in a row at a time and makes their frames,
// each into a slot of its own, settling and coding each after the first
// against the one it made before it. A frame is settled for good (its
// slide's starting color, its replay frame's undrawn rows) by whichever
// worker finds both it and the frame before it ready: settling runs down the
// list one frame after the other, and is cheap; it keeps a frame's first
// settling and coding unless the frame before changed. Any worker codes the
// settled frames that still need it. The coded frames are handed to the conversion in list
// order, by whichever thread finds the next one done (the caller's own
// thread is one of the workers), one thread at a time: a frame and the one
// before it stay in their slots until then, and no more frames are begun than
// the slots hold, so the memory stays the same however long the list.
//
// With one worker there are no threads: every frame is made, settled, coded
// and handed over in turn on the caller's thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "driver/colortable.hpp"
#include "driver/commandline.hpp"
#include "driver/framelist.hpp"
#include "driver/frames.hpp"
#include "fli/fli.hpp"
#include "platform/misc.hpp"
#include "platform/workers.hpp"

namespace reelsmith {

class FrameFlow {
public:
    // What the conversion does with each record of the first pass, in list
    // order; a stop ends the flow there.
    using TakeOne = std::function<std::optional<misc::Stop>(FrameRecord&)>;
    // What it does with the frames of the second pass: a run of records in
    // list order, each after the one before (a stop ends the flow there).
    using Take = std::function<std::optional<misc::Stop>(std::span<FrameRecord* const> records)>;
    // The most frames handed over at once.
    static constexpr size_t kMostTaken = 16;

    FrameFlow(const Options& options, const FrameList& list, const ColorTable& colors);
    ~FrameFlow();
    FrameFlow(const FrameFlow&) = delete;
    FrameFlow& operator=(const FrameFlow&) = delete;

    // The first pass: the header and color map of each replay file REPLAYS
    // names, read by WORKERS workers; TAKE gets the records in their order.
    std::optional<misc::Stop> gather(const std::vector<const std::string*>& replays, int workers,
                                     const TakeOne& take);
    // The second pass: every entry of the list made into a frame, settled and
    // coded by WORKERS workers; TAKE gets the records in list order, each
    // coded (unless it holds a stop), on whichever worker's thread, never two
    // at once; a run of the frames that are done at once.
    std::optional<misc::Stop> make(int workers, const Take& take);
    // Once make has handed over FRAMES_TAKEN frames (at least one): the
    // first of them and the last, which the loop frame joins.
    fli::Writer::LoopEnds loop_ends(size_t frames_taken);

private:
    struct Slot;

    void prepare(int workers);
    Slot& slot_of(size_t frame) { return *slots_[frame % slots_.size()]; }
    // The end of a crew, however its pass ends: the workers are told to
    // stop, then joined.
    struct CrewEnd {
        FrameFlow* flow;
        void operator()(workers::Crew* crew) const;
    };
    using CrewPtr = std::unique_ptr<workers::Crew, CrewEnd>;
    // Up to THREADS threads running WORK, as many as the system gives; none
    // when THREADS is 0, or when it gives no thread.
    CrewPtr start_crew(int threads, const std::function<void(int)>& work);
    void stop_workers();
    void tell_workers();
    void allow_up_to(size_t limit, size_t count);
    std::optional<std::pair<size_t, size_t>> claim_frames(size_t count);
    std::optional<size_t> claim_coding();

    void gather_on_worker(int worker, const std::vector<const std::string*>& replays);
    void work_on_frames(int worker);
    void wait_for_news(uint32_t news);
    void hand_over();
    void finish_handing_over();
    void make_claim(size_t first, size_t end, FrameMaker& maker);
    void keep_rows_from(std::optional<size_t> before, FrameRecord& record);
    void settle_from(size_t frame, FrameMaker& maker);
    bool settled(size_t frame);
    void settle(size_t frame, FrameMaker& maker);
    void code(size_t frame);
    void code_frame(size_t frame);

    const Options& options_;
    const FrameList& list_;
    const ColorTable& colors_;

    // One maker for each worker. Every frame from the last one handed over
    // to the last one begun holds a slot.
    std::vector<std::unique_ptr<FrameMaker>> makers_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::array<uint8_t, misc::kScreenBytes> first_screen_{};  // the first frame, for the loop frame
    misc::PaletteView first_palette_;

    // Shared with the workers: the next frame to begin, the first frame not
    // yet to be begun, the frames settled so far, the next frame to code, a
    // count that goes up whenever there may be new work (which idle workers
    // wait on), the end, and the drawing color of the slide settled last (the
    // best guess for the slides begun next). 32-bit, the width the system's
    // wait on an address takes as it is.
    std::atomic<uint32_t> next_claim_{0};
    std::atomic<uint32_t> limit_{0};
    std::atomic<uint32_t> settled_count_{0};
    std::atomic<uint32_t> next_coding_{0};
    std::atomic<uint32_t> news_{0};
    std::atomic<bool> closing_{false};
    std::atomic<uint8_t> latest_color_{0};

    // The hand-over of the frames to the caller's TAKE, in list order, by one
    // thread at a time: the frames taken, whether it is over (which the
    // caller's thread waits on), and the stop or the failure that ended it.
    std::mutex handover_;
    const Take* take_ = nullptr;
    std::atomic<size_t> taken_{0};
    std::atomic<uint32_t> finished_{0};
    std::optional<misc::Stop> handover_stop_;
    std::exception_ptr handover_failure_;
};

}  // namespace reelsmith
