// The -v preview: the frames shown in a window while the conversion makes
// them, each held for the animation's delay.
//
// Three pieces, each replaceable on its own:
// - Window: where frames are shown. The program's window is made by
//   open_sdl_window, through SDL2 loaded at run time (platform/sdl_library);
//   where none can be had, the preview has no window and shows nothing, and
//   the animation written is the same either way.
// - Clock: what the holding of frames is timed by; the steady clock in the
//   program.
// - Preview: the pacing. It shows each frame on the window and holds it
//   there for the animation's delay, and ends when the person closes the
//   window or presses Escape.
//
// How a frame is drawn on a window: each palette component c (0 to 63)
// becomes the 8-bit intensity (c << 2) | (c >> 4), so 0 stays 0 and 63
// becomes 255 with even steps in between. The 320 by 200 screen is drawn
// 960 by 720, the 4:3 shape the monitors these animations were made for gave
// a 320 by 200 screen: every pixel is 3 window pixels wide, and window row r
// shows screen row r * 5 / 18 (rounded down), so every five screen rows take
// 18 window rows in the fixed pattern 4, 4, 3, 4, 3.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "core/error.hpp"
#include "core/frame.hpp"

namespace preview_window {

// The window's size: the screen at a 4:3 shape, three window pixels to a
// screen pixel across and 3.6 down. Pinned by
// PreviewPicture.FollowsTheFourByThreePattern and by
// SdlWindow.ShowsEachFrameAtTheFourByThreeScale.
inline constexpr int kWindowWidth = 960;
inline constexpr int kWindowHeight = 720;
inline constexpr size_t kWindowPixels = static_cast<size_t>(kWindowWidth) * kWindowHeight;

// A picture the size of the window, 0xAARRGGBB, top row first.
using WindowPicture = std::span<uint32_t, kWindowPixels>;

// Draws FRAME into PICTURE at the window's scale, opaque, through its
// palette as described above.
void draw_picture(core::Frame frame, WindowPicture picture);

// Where the preview shows its frames. Destroying a window closes it.
class Window {
public:
    virtual ~Window() = default;
    // Puts FRAME on the window at once.
    virtual void show(core::Frame frame) = 0;
    // Handles the events that came for the window since it was last asked;
    // returns true when one of them asked it to close (its close button, or
    // Escape).
    virtual bool close_requested() = 0;
};

// Why no window could be had for the preview.
enum class NoWindow {
    kNotBuiltIn,        // this build has no SDL2 to make one with
    kNoDisplay,         // there is no desktop to show one on
    kLibraryNotLoaded,  // SDL2 was not loaded; subject: the dynamic loader's
                        // account, or the library's name when it gave none
    kFunctionNotFound,  // SDL2 lacks a function; subject: its name
    kVideoFailed,       // SDL2 could not make the window; subject: SDL's own
                        // account, which may be empty
};
using Unavailable = core::Error<NoWindow>;
using WindowOrWhyNot = std::variant<std::unique_ptr<Window>, Unavailable>;

// Whether this build can show a window at all (SDL2 built in).
bool window_supported();

// The preview's window, made with SDL2. It shows a black screen until the
// first frame, and closes when destroyed.
class SdlWindow final : public Window {
public:
    // Opens the window, titled TITLE, with SDL2 loaded by SONAME (the name
    // the dynamic loader finds it by); or returns why no window can be had.
    static WindowOrWhyNot open(const char* soname, const std::string& title);
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    void show(core::Frame frame) override;
    bool close_requested() override;

    struct Parts;

private:
    explicit SdlWindow(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

// The program's window, titled TITLE: SDL2 loaded by its soname.
WindowOrWhyNot open_sdl_window(const std::string& title);

// The time the preview paces its frames by.
class Clock {
public:
    // The time now, from any fixed start; it never goes back.
    virtual std::chrono::nanoseconds now() = 0;
    // Lets about D pass.
    virtual void wait(std::chrono::nanoseconds d) = 0;

protected:
    ~Clock() = default;
};

// The steady clock of the machine; a wait sleeps.
class SteadyClock final : public Clock {
public:
    std::chrono::nanoseconds now() override;
    void wait(std::chrono::nanoseconds d) override;
};

// The unit of the animation's speed, the delay between its frames: 1/70 s,
// the unit of the delay the animation file itself holds, so that the preview
// plays at the speed players will. Pinned by
// PacedRun.TheAnimationsSpeedReachesThePreview.
using Tick = std::chrono::duration<int64_t, std::ratio<1, 70>>;

// The longest single wait while a frame is held: the window's events (a
// close, Escape) are handled at least this often. Pinned by
// Pacing.EachFrameIsHeldForTheDelayLessTheTimeItTookToMake.
inline constexpr std::chrono::milliseconds kWaitSlice{10};

// The frames of one conversion on a window, at the animation's speed.
class Preview {
public:
    // Shows frames on WINDOW, or nowhere when it is null, timed by CLOCK.
    // SPEED is the animation's delay between frames in Ticks: each
    // frame is held on the window that long, so that the preview plays at the
    // animation's speed. A SPEED of 0 (or less) shows frames as fast as they
    // come.
    Preview(std::unique_ptr<Window> window, Clock& clock, int speed);
    // Closes the window, unless left_open was called.
    ~Preview();
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;

    // Shows FRAME, once the frame shown before has been held for its delay,
    // counted from when it was shown, so that the time spent making the new
    // frame counts toward it.
    void show(core::Frame frame);
    // Waits until the frame shown last has been held for its delay, handling
    // the window's events meanwhile. A close asked for on the window (or
    // Escape) ends the wait and closes the window: from then on nothing waits
    // and nothing is shown. Returns at once when there is no window.
    void hold();
    // Closes the window; the preview shows nothing from then on.
    void close();
    // Leaves the window as it is, open until the process ends: for a run
    // that ends at once, without closing anything. The preview shows nothing
    // from then on.
    void leave_open();
    // Whether there is a window: until close, a close asked for on it, or
    // from the start when none could be had.
    bool window_open() const { return window_ != nullptr; }

private:
    // Handles the window's events; closes it when one asked for that.
    void handle_events();

    std::unique_ptr<Window> window_;
    Clock& clock_;
    std::chrono::nanoseconds frame_delay_;
    bool holding_ = false;  // a frame is on the window and its delay may not be over
    std::chrono::nanoseconds shown_at_{0};
};

}  // namespace preview_window
