// The preview plays at the animation's speed: each frame stays on the window
// for the animation's delay, counted from when it was shown, and a request
// to close the window (its close button, Escape) ends the waiting and the
// preview. Timed by a clock the test drives, which records every wait asked
// of it, on a fake window that records what it was shown.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "core/frame.hpp"
#include "platform/preview_window.hpp"
#include "support/fake_window.hpp"
#include "support/headless.hpp"

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using support::ticks;

// A frame whose screen and palette say which one it is.
struct NumberedFrame {
    std::array<uint8_t, core::kScreenBytes> screen{};
    std::array<uint8_t, core::kPaletteBytes> palette{};
    explicit NumberedFrame(uint8_t n) {
        screen.fill(n);
        palette.fill(static_cast<uint8_t>(n & 63));
    }
    core::Frame frame() const { return {screen, palette}; }
};

class Pacing : public ::testing::Test {
protected:
    std::unique_ptr<preview_window::Window> window() { return std::make_unique<support::FakeWindow>(log_, "preview"); }
    std::shared_ptr<support::WindowLog> log_ = std::make_shared<support::WindowLog>();
    support::FakeClock clock_;
};

TEST_F(Pacing, EachFrameIsHeldForTheDelayLessTheTimeItTookToMake) {
    struct Case {
        const char* what;
        int16_t speed;
        std::vector<nanoseconds> making;  // time spent making frames 2, 3 ... and after the last
    };
    const Case cases[] = {
        {"speed 4, frames made at once", 4, {nanoseconds(0), nanoseconds(0), nanoseconds(0)}},
        {"speed 4, frames that take a while", 4, {milliseconds(20), milliseconds(57), milliseconds(1)}},
        {"speed 4, frames slower than the delay", 4, {milliseconds(58), milliseconds(500), milliseconds(100)}},
        {"speed 70: one second, in slices", 70, {milliseconds(250), nanoseconds(0)}},
        {"speed 0: as fast as frames come", 0, {nanoseconds(0), nanoseconds(0)}},
        {"negative speed: no delay", -1, {nanoseconds(0), nanoseconds(0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock_.waits.clear();
        log_ = std::make_shared<support::WindowLog>();
        preview_window::Preview preview(window(), clock_, c.speed);
        preview.show(NumberedFrame(0).frame());
        EXPECT_TRUE(clock_.waits.empty()) << "the first frame is shown at once";
        const nanoseconds delay = c.speed > 0 ? ticks(c.speed) : nanoseconds(0);
        for (size_t k = 0; k < c.making.size(); ++k) {
            SCOPED_TRACE(k);
            clock_.time += c.making[k];
            const size_t first = clock_.waits.size();
            const nanoseconds shown = clock_.time - c.making[k];
            if (k + 1 < c.making.size())
                preview.show(NumberedFrame(static_cast<uint8_t>(k + 1)).frame());
            else
                preview.hold();  // the last frame, before the preview ends
            EXPECT_EQ(clock_.waited_since(first), std::max(delay - c.making[k], nanoseconds(0)));
            EXPECT_EQ(clock_.time, std::max(shown + delay, shown + c.making[k]));
            for (size_t i = first; i < clock_.waits.size(); ++i) {
                EXPECT_GT(clock_.waits[i], nanoseconds(0));
                EXPECT_LE(clock_.waits[i], preview_window::kWaitSlice) << "events must be handled during the wait";
            }
        }
        // Held once: a second hold waits no more.
        const size_t before = clock_.waits.size();
        preview.hold();
        EXPECT_EQ(clock_.waits.size(), before);
        // Every frame reached the window, whole and in order.
        ASSERT_EQ(log_->shown.size(), c.making.size());
        for (size_t k = 0; k < log_->shown.size(); ++k) {
            EXPECT_EQ(log_->shown[k].screen, NumberedFrame(static_cast<uint8_t>(k)).screen) << k;
            EXPECT_EQ(log_->shown[k].palette, NumberedFrame(static_cast<uint8_t>(k)).palette) << k;
        }
    }
}

TEST_F(Pacing, WithoutAWindowNothingWaits) {
    // No window could be had: the conversion goes on at full speed.
    preview_window::Preview preview(nullptr, clock_, 70);
    EXPECT_FALSE(preview.window_open());
    for (int k = 0; k < 3; ++k) preview.show(NumberedFrame(1).frame());
    preview.hold();
    EXPECT_TRUE(clock_.waits.empty());
}

TEST_F(Pacing, AskingTheWindowToCloseEndsTheWaitAndThePreview) {
    preview_window::Preview preview(window(), clock_, 70);  // a second a frame
    preview.show(NumberedFrame(1).frame());
    // Three slices into the second frame's wait the request comes.
    clock_.on_wait = [&] {
        if (clock_.waits.size() == 3) log_->close_asked = true;
    };
    preview.show(NumberedFrame(2).frame());
    clock_.on_wait = nullptr;
    EXPECT_EQ(clock_.waits.size(), 3u);
    EXPECT_FALSE(preview.window_open());
    EXPECT_TRUE(log_->closed);
    EXPECT_EQ(log_->shown.size(), 1u) << "the frame that was waiting is not shown";
    // The conversion goes on at full speed, showing nothing.
    preview.show(NumberedFrame(3).frame());
    preview.show(NumberedFrame(4).frame());
    preview.hold();
    EXPECT_EQ(clock_.waits.size(), 3u);
    EXPECT_EQ(log_->shown.size(), 1u);
}

TEST_F(Pacing, ARequestSeenRightAfterAFrameIsShownEndsThePreviewAtOnce) {
    preview_window::Preview preview(window(), clock_, 70);
    log_->close_after_shown = 1;
    preview.show(NumberedFrame(1).frame());
    EXPECT_FALSE(preview.window_open());
    preview.show(NumberedFrame(2).frame());
    preview.hold();
    EXPECT_TRUE(clock_.waits.empty());
    EXPECT_EQ(log_->shown.size(), 1u);
}

TEST_F(Pacing, TheWindowClosesWithThePreviewUnlessLeftOpen) {
    struct Case {
        const char* what;
        void (*end)(preview_window::Preview&);
        bool closed_before_the_end;
        bool closed_after_the_end;
    };
    const Case cases[] = {
        {"closed", [](preview_window::Preview& p) { p.close(); }, true, true},
        {"destroyed", [](preview_window::Preview&) {}, false, true},
        {"left open", [](preview_window::Preview& p) { p.leave_open(); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log_ = std::make_shared<support::WindowLog>();
        {
            preview_window::Preview preview(window(), clock_, 4);
            preview.show(NumberedFrame(1).frame());
            c.end(preview);
            EXPECT_EQ(log_->closed, c.closed_before_the_end);
        }
        EXPECT_EQ(log_->closed, c.closed_after_the_end);
    }
}

}  // namespace
