// SDL2 is the preview's alone: the program is not linked to it and loads it
// only when a run asks for the window, so every other run starts without
// mapping SDL2 and the libraries it pulls in. Seen from outside, by the
// dynamic loader's own account of the files it loads (LD_DEBUG=files).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/preview_window.hpp"
#include "support/run.hpp"
#include "support/slidewriter.hpp"

namespace {

TEST(PreviewLibrary, LoadedOnlyByARunThatShowsThePreview) {
    support::ScratchDir dir;
    support::SlideLayout layout;
    layout.records = {support::color(3), support::full_vector(0, 0, 319, 199)};
    support::write_file(dir / "frame.sld", support::build_slide(layout));
    support::write_text(dir / "frame.lst", "frame.sld\n");

    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool loads;
    };
    const Case cases[] = {
        {"the usage text", {}, false},
        {"a conversion", {"frame.lst", "frame.fli"}, false},
        {"a conversion that stops", {"missing.lst", "frame.fli"}, false},
        {"a palette count", {"-c", "frame.lst", "frame.fli"}, false},
        // The control: where SDL2 is built in, the loader's account shows it.
        {"a conversion with the preview", {"-v", "frame.lst", "frame.fli", "0"}, preview_window::window_supported()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const support::RunResult r =
            support::run_reelsmith(c.args, dir.path(), {"LD_DEBUG=files", "SDL_VIDEODRIVER=dummy"});
        if (r.err.find("file=") == std::string::npos) GTEST_SKIP() << "the dynamic loader gives no account";
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.err.find("file=libSDL2") != std::string::npos, c.loads) << r.err.substr(0, 4000);
    }
}

}  // namespace
