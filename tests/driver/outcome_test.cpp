// A run either finishes the animation or leaves everything as it was, however
// it is run: signals at any moment of a long conversion, a frame list from a
// pipe or a FIFO, closed standard descriptors, two runs writing one name at
// once, a name that is a link, a device or a file with its own permissions,
// and lists longer than an animation or the program can hold. Through the
// real binary, on the bundled example; a run that ends with status 0 must
// leave exactly the animation of an undisturbed run (whose soundness the
// example's own tests hold against the checker and ffmpeg), and a run that
// fails must leave the earlier file byte for byte and no new file beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fli/writer.hpp"
#include "support/child.hpp"
#include "support/files.hpp"
#include "support/flicheck.hpp"
#include "support/run.hpp"
#include "support/slidewriter.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kBanner = "REELSMITH V1.0\n";
const std::string kEarlier = "an earlier animation, to be left as it is by a run that fails";

// The bundled example in a scratch directory: its own list, and LONG.LST,
// the same entries many times over, for a conversion long enough to be
// interrupted at many moments.
struct Example {
    support::ScratchDir dir;
    std::string list;       // show.lst's text
    std::string reference;  // the animation of show.lst, as an undisturbed run makes it
    std::string long_reference;
    static constexpr int kRepeats = 6;

    Example() {
        for (const auto& e : fs::directory_iterator(fs::path(REELSMITH_SOURCE_DIR) / "examples"))
            if (e.path().extension() != ".cpp") fs::copy_file(e.path(), dir / e.path().filename());
        list = support::read_text(dir / "show.lst");
        std::string many;
        for (int i = 0; i < kRepeats; ++i) many += list;
        support::write_text(dir / "long.lst", many);
        reference = convert("show.lst", "ref.fli");
        long_reference = convert("long.lst", "long-ref.fli");
    }
    std::string convert(const std::string& lst, const std::string& fli) const {
        const support::RunResult r = support::run_reelsmith({lst, fli}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        const flicheck::File f = flicheck::check_file(support::read_file((dir / fli).string()));
        EXPECT_TRUE(f.errors.empty()) << f.errors.front();
        return support::read_text(dir / fli);
    }
    support::ChildSetup setup(std::vector<std::string> args) const {
        support::ChildSetup s;
        s.program = REELSMITH_BIN;
        s.args = std::move(args);
        s.dir = dir.path();
        return s;
    }
    std::vector<std::string> hidden(const std::string& sub = "") const {
        return support::hidden_files((dir / sub).string());
    }
};

bool is_hidden(const std::string& name) { return !name.empty() && name.front() == '.'; }

// Holds CHILD still (SIGSTOP) and waits until it is stopped or has ended;
// true when it is stopped. The state of its files then stays as seen until
// SIGCONT, and a signal sent meanwhile is acted on before it runs on.
bool hold_still(support::Child& child) {
    child.signal(SIGSTOP);
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WSTOPPED | WEXITED | WNOWAIT) != 0)
        if (errno != EINTR) return false;
    return info.si_code == CLD_STOPPED;
}

TEST(Outcome, ASignalAtAnyMomentLeavesTheEarlierFileOrTheFinishedOne) {
    const Example ex;
    // Past the start of the last counted frame, the run may be finishing
    // the file, when signals wait for the end.
    const flicheck::File ref = flicheck::check_file(std::vector<uint8_t>(ex.long_reference.begin(), ex.long_reference.end()));
    ASSERT_GE(ref.frames.size(), 2u);
    const uintmax_t last_frame = static_cast<uintmax_t>(ref.frames[ref.frames.size() - 2].offset);
    struct Moment {
        const char* what;
        int signal;
        uint32_t event;   // the file event that sends the signal; 0 at once
        uintmax_t bytes;  // with IN_MODIFY: once the new file holds this many bytes
    };
    const Moment moments[] = {
        {"at once", SIGTERM, 0, 0},
        {"in the first pass, at a replay file", SIGINT, IN_OPEN, 0},
        {"the new file just made", SIGHUP, IN_CREATE, 0},
        {"after a few frames", SIGPIPE, IN_MODIFY, 20000},
        {"late in the second pass", SIGTERM, IN_MODIFY, last_frame / 2},
        {"the new file put in place", SIGINT, IN_MOVED_FROM, 0},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.what);
        support::write_text(ex.dir / "out.fli", kEarlier);
        support::ChildSetup setup = ex.setup({"long.lst", "out.fli"});
        setup.watch = true;
        support::Child child(setup);
        if (m.event != 0) {
            const bool came = child.await([&](uint32_t mask, const std::string& name) {
                if (m.event == IN_OPEN) return (mask & IN_OPEN) != 0 && name == "prism1.rnd";
                if (!is_hidden(name) || (mask & m.event) == 0) return false;
                std::error_code ec;
                return m.event != IN_MODIFY || fs::file_size(ex.dir / name, ec) >= m.bytes;
            });
            ASSERT_TRUE(came) << "the run ended before the moment came";
        }
        // What the run has done when the signal comes tells how it must end.
        const bool stopped = hold_still(child);
        const std::vector<std::string> hidden = ex.hidden();
        std::error_code ec;
        const uintmax_t written = hidden.size() == 1 ? fs::file_size(ex.dir / hidden[0], ec) : 0;
        const bool put_in_place = support::read_text(ex.dir / "out.fli") == ex.long_reference;
        child.signal(m.signal);
        child.signal(SIGCONT);
        const support::ChildEnd end = child.finish();

        EXPECT_EQ(ex.hidden(), std::vector<std::string>{});
        const bool finished = end.exited && end.status == 0;
        if (finished) {
            EXPECT_TRUE(support::read_text(ex.dir / "out.fli") == ex.long_reference);
        } else {
            EXPECT_FALSE(end.exited) << "status " << end.status << ": " << end.err;
            EXPECT_EQ(end.status, m.signal);
            EXPECT_EQ(support::read_text(ex.dir / "out.fli"), kEarlier);
        }
        if (!stopped) continue;
        // Before the new file or before its last frame the signal ends the
        // run; once the file is in place the run finishes all the same.
        if (put_in_place) {
            EXPECT_TRUE(finished);
        } else if (hidden.empty() || written < last_frame) {
            EXPECT_FALSE(finished) << written << " bytes written";
        }
    }
}

TEST(Outcome, AListFromAPipeOrAFifoGivesTheAnimationOfTheFile) {
    const Example ex;
    {
        support::ChildSetup setup = ex.setup({"/dev/stdin", "pipe.fli"});
        setup.input_pipe = true;
        support::Child child(setup);
        child.send_input(ex.list);
        const support::ChildEnd end = child.finish();
        EXPECT_EQ(end.status, 0) << end.err;
        EXPECT_TRUE(support::read_text(ex.dir / "pipe.fli") == ex.reference);
    }
    {
        ASSERT_EQ(::mkfifo((ex.dir / "list.fifo").c_str(), 0600), 0);
        support::Child child(ex.setup({"list.fifo", "fifo.fli"}));
        // Opening blocks until the child opens its end for reading.
        const int fifo = ::open((ex.dir / "list.fifo").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fifo, 0);
        EXPECT_EQ(::write(fifo, ex.list.data(), ex.list.size()), static_cast<ssize_t>(ex.list.size()));
        ::close(fifo);
        const support::ChildEnd end = child.finish();
        EXPECT_EQ(end.status, 0) << end.err;
        EXPECT_TRUE(support::read_text(ex.dir / "fifo.fli") == ex.reference);
    }
    {
        // The list names the animation's own file: an error, as for a list in a file.
        const std::string source = support::read_text(ex.dir / "prism1.rnd");
        support::ChildSetup setup = ex.setup({"/dev/stdin", "prism1.rnd"});
        setup.input_pipe = true;
        support::Child child(setup);
        child.send_input("prism1.rnd\n");
        const support::ChildEnd end = child.finish();
        EXPECT_EQ(end.status, 255);
        EXPECT_EQ(end.err, "Cannot create FLI file: prism1.rnd\n");
        EXPECT_EQ(support::read_text(ex.dir / "prism1.rnd"), source);
    }
    EXPECT_EQ(ex.hidden(), std::vector<std::string>{});
}

TEST(Outcome, ClosedStandardDescriptorsTakeNoPartInTheAnimation) {
    const Example ex;
    // A list whose progress lines overflow any output buffer, so that they
    // go out in the middle of the run.
    std::string longer;
    for (int i = 0; i < 30; ++i) longer += ex.list;
    support::write_text(ex.dir / "longer.lst", longer);
    const std::string reference = ex.convert("longer.lst", "longer-ref.fli");
    const std::vector<std::vector<int>> closings = {{0, 1}, {1}, {0, 1, 2}};
    for (const std::vector<int>& closed : closings) {
        SCOPED_TRACE(closed.size());
        fs::remove(ex.dir / "closed.fli");
        support::ChildSetup setup = ex.setup({"longer.lst", "closed.fli"});
        setup.closed = closed;
        const support::ChildEnd end = support::Child(setup).finish();
        EXPECT_TRUE(end.exited);
        EXPECT_EQ(end.status, 0) << end.err;
        EXPECT_EQ(end.out, "");
        EXPECT_TRUE(support::read_text(ex.dir / "closed.fli") == reference);
    }
}

TEST(Outcome, TwoRunsOnOneNameBothFinishAndTheLastWins) {
    const Example ex;
    // A, the long list, is held still once its new file is made, while B,
    // the short one, runs to its end; then A goes on and finishes last.
    support::ChildSetup a_setup = ex.setup({"long.lst", "same.fli"});
    a_setup.watch = true;
    support::Child a(a_setup);
    ASSERT_TRUE(a.await([](uint32_t mask, const std::string& name) { return (mask & IN_CREATE) && is_hidden(name); }));
    a.signal(SIGSTOP);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(a.pid()), &info, WSTOPPED | WEXITED | WNOWAIT), 0);
    // A could have finished before it was stopped: then B is the last.
    const bool a_held = info.si_code == CLD_STOPPED && ex.hidden().size() == 1;

    const support::ChildEnd b = support::Child(ex.setup({"show.lst", "same.fli"})).finish();
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_TRUE(support::read_text(ex.dir / "same.fli") == ex.reference);
    a.signal(SIGCONT);
    const support::ChildEnd a_end = a.finish();
    EXPECT_EQ(a_end.status, 0) << a_end.err;
    EXPECT_TRUE(support::read_text(ex.dir / "same.fli") == (a_held ? ex.long_reference : ex.reference));
    EXPECT_EQ(ex.hidden(), std::vector<std::string>{});
}

TEST(Outcome, TheNameIsReplacedAsItStands) {
    const Example ex;
    // A file with its own permissions keeps them.
    support::write_text(ex.dir / "own.fli", kEarlier);
    ::chmod((ex.dir / "own.fli").c_str(), 0640);
    // A link: the file it points to is replaced, the link stays.
    fs::create_directory(ex.dir / "films");
    support::write_text(ex.dir / "films" / "real.fli", kEarlier);
    fs::create_symlink("films/real.fli", ex.dir / "link.fli");
    for (const char* name : {"own.fli", "link.fli", "/dev/null"}) {
        SCOPED_TRACE(name);
        const support::ChildEnd end = support::Child(ex.setup({"show.lst", name})).finish();
        EXPECT_EQ(end.status, 0) << end.err;
    }
    struct stat st {};
    ASSERT_EQ(::stat((ex.dir / "own.fli").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(support::read_text(ex.dir / "own.fli") == ex.reference);
    EXPECT_TRUE(fs::is_symlink(ex.dir / "link.fli"));
    EXPECT_TRUE(support::read_text(ex.dir / "films" / "real.fli") == ex.reference);
    EXPECT_EQ(ex.hidden(), std::vector<std::string>{});
    EXPECT_EQ(ex.hidden("films"), std::vector<std::string>{});
}

TEST(Outcome, AListLongerThanAnAnimationOrTheProgramHoldsStopsBeforeAnyFile) {
    const Example ex;
    struct Case {
        const char* what;
        size_t entries;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"more frames than a file holds", 65536, kBanner + "Palette contains 0 entries from 0 files.\n",
         "Too many frames: an FLI file holds at most 65535.\n"},
        {"more entries than are held", 262145, kBanner,
         "Frame list too long (more than 262144 entries): big.lst\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string big;
        for (size_t i = 0; i < c.entries; ++i) big += "title.sld\n";
        support::write_text(ex.dir / "big.lst", big);
        support::write_text(ex.dir / "out.fli", kEarlier);
        const support::ChildEnd end = support::Child(ex.setup({"big.lst", "out.fli"})).finish();
        EXPECT_EQ(end.status, 255);
        EXPECT_EQ(end.out, c.out);
        EXPECT_EQ(end.err, c.err);
        EXPECT_EQ(support::read_text(ex.dir / "out.fli"), kEarlier);
        EXPECT_EQ(ex.hidden(), std::vector<std::string>{});
    }
}

}  // namespace
