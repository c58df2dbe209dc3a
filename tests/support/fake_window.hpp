// A window for the preview's tests that shows nothing and records what it
// was given, and what it went through.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/frame.hpp"
#include "platform/preview_window.hpp"

namespace support {

// What a fake window was shown and asked, kept apart from it so that a test
// reads it after the window is gone.
struct WindowLog {
    struct Shown {
        std::array<uint8_t, core::kScreenBytes> screen;
        std::array<uint8_t, core::kPaletteBytes> palette;
    };
    int opened = 0;
    std::string title;  // the window's, when it was opened
    std::vector<Shown> shown;
    bool closed = false;
    // Set by the test: the next look at the window's events finds a request
    // to close it.
    bool close_asked = false;
    // Set by the test: a request to close is found once this many frames
    // were shown.
    size_t close_after_shown = SIZE_MAX;
    // Set by the test: each event is also written on standard error as
    // "window: opened\n", "window: shown\n" or "window: closed\n", in order
    // with the program's own messages there.
    bool narrate = false;

    void say(const char* line) const {
        if (!narrate) return;
        std::fflush(stdout);
        std::fputs(line, stderr);
    }
};

class FakeWindow final : public preview_window::Window {
public:
    FakeWindow(std::shared_ptr<WindowLog> log, const std::string& title) : log_(std::move(log)) {
        ++log_->opened;
        log_->title = title;
        log_->say("window: opened\n");
    }
    ~FakeWindow() override {
        log_->closed = true;
        log_->say("window: closed\n");
    }
    FakeWindow(const FakeWindow&) = delete;
    FakeWindow& operator=(const FakeWindow&) = delete;

    void show(core::Frame frame) override {
        WindowLog::Shown& s = log_->shown.emplace_back();
        std::copy(frame.screen.begin(), frame.screen.end(), s.screen.begin());
        std::copy(frame.palette.begin(), frame.palette.end(), s.palette.begin());
        log_->say("window: shown\n");
    }
    bool close_requested() override {
        const bool asked = log_->close_asked || log_->shown.size() >= log_->close_after_shown;
        log_->close_asked = false;
        return asked;
    }

private:
    std::shared_ptr<WindowLog> log_;
};

// Opens a fake window that records into LOG: the opener of the preview's
// parts.
inline std::function<preview_window::WindowOrWhyNot(const std::string&)> open_fake_window(
    std::shared_ptr<WindowLog> log) {
    return [log](const std::string& title) -> preview_window::WindowOrWhyNot {
        return std::make_unique<FakeWindow>(log, title);
    };
}

}  // namespace support
