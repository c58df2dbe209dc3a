// Short of descriptors or of address space, a run ends as it does with one
// thread: at every limit, -j2, -j4, -j8 and -j16 leave the same animation,
// standard output, standard error and exit status as -j1, and no hidden
// file beside the animation. The limits are set in the child before the
// program starts (they bind root as well) and run from too few for
// anything to more than enough, through the values at which -j1 still
// converts and workers that each hold a file or a stack of their own would
// not. The reels are short ones of the bench reel writer: slides, most of
// them from a library, replay files, and the two in turn; the animation is
// written into a directory of its own.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/files.hpp"
#include "support/run.hpp"
#include "support/slidewriter.hpp"

namespace fs = std::filesystem;

// Whether the program is built with the sanitizers (AddressSanitizer and
// UndefinedBehaviorSanitizer always come together in this build).
#if defined(__SANITIZE_ADDRESS__)
#define SHORTAGE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SHORTAGE_SANITIZED 1
#endif
#endif

#if defined(REELSMITH_MAKE_BENCH_REELS)
namespace {

using support::ScratchDir;

// What a user sees of one run that writes out.fli over an earlier file.
struct Outcome {
    bool exited = false;  // false: ended by a signal
    int status = -1;      // the exit status, or the signal's number
    std::string out;
    std::string err;
    std::string animation;          // out.fli afterwards
    std::vector<std::string> left;  // hidden files left beside it
};

const std::string kEarlier = "an earlier out.fli, left as it is by a run that fails";
const char* const kThreadWords[] = {"-j2", "-j4", "-j8", "-j16"};
const char* const kReels[] = {"slides.lst", "replay.lst", "mix.lst"};

struct Limit {
    std::optional<rlim_t> nofile;
    std::optional<rlim_t> address_space;

    std::string shown() const {
        return nofile ? "descriptors below " + std::to_string(*nofile)
                      : "address space " + std::to_string(*address_space) + " bytes";
    }
};

[[maybe_unused]] const char* const kNoAddressSpaceLimit =
    "an address space limit cannot be tested with AddressSanitizer, whose shadow memory takes terabytes of address "
    "space";

bool converted(const Outcome& o) { return o.exited && o.status == 0 && o.animation != kEarlier; }

// The bench reels, 40 entries each, in a directory of their own, converted
// into out.fli in another, so that the animation's hidden file never appears
// among the frames' files while the list is read.
class BenchReels {
public:
    BenchReels() {
        const support::RunResult r = support::run_program(
            REELSMITH_MAKE_BENCH_REELS, {"--frames", "40", reels_.path().string()}, reels_.path());
        made_ = r.status == 0;
        if (!made_) {
            ADD_FAILURE() << "make_bench_reels: " << r.err;
            return;
        }
    }
    bool made() const { return made_; }
    const fs::path& path() const { return reels_.path(); }

    // Converts REEL with THREADS under LIMIT. Hidden files the run leaves
    // are reported and removed, so that the next run is not blamed for them.
    Outcome convert(const std::string& reel, const std::string& threads, const Limit& limit) const {
        return convert_in(reels_.path(), reel, threads, limit);
    }
    // The same with the list REEL in directory DIR.
    Outcome convert_in(const fs::path& dir, const std::string& reel, const std::string& threads,
                       const Limit& limit) const {
        const fs::path animation = out_ / "out.fli";
        support::write_text(animation, kEarlier);
        support::ChildSetup setup;
        setup.program = REELSMITH_BIN;
        setup.args = {threads, reel, animation.string()};
        setup.dir = dir;
        setup.nofile = limit.nofile;
        setup.address_space = limit.address_space;
        const support::ChildEnd end = support::Child(setup).finish();
        Outcome o{end.exited, end.status, end.out, end.err, support::read_text(animation),
                  support::hidden_files(out_.path().string())};
        std::sort(o.left.begin(), o.left.end());
        for (const std::string& name : o.left) fs::remove(out_ / name);
        return o;
    }

    // Converts REEL under LIMIT with -j1 and with every other thread count;
    // each must end exactly as -j1 did, and none may leave a hidden file.
    // Returns the -j1 outcome.
    Outcome expect_same_with_threads(const std::string& reel, const Limit& limit) const {
        SCOPED_TRACE(reel + ", " + limit.shown());
        const Outcome one = convert(reel, "-j1", limit);
        EXPECT_EQ(one.left, std::vector<std::string>{}) << "-j1";
        for (const char* threads : kThreadWords) {
            SCOPED_TRACE(threads);
            const Outcome many = convert(reel, threads, limit);
            EXPECT_EQ(many.exited, one.exited);
            EXPECT_EQ(many.status, one.status);
            EXPECT_EQ(many.out, one.out);
            EXPECT_EQ(many.err, one.err);
            EXPECT_TRUE(many.animation == one.animation) << "the animation differs (" << many.animation.size()
                                                         << " bytes, " << one.animation.size() << " with -j1)";
            EXPECT_EQ(many.left, std::vector<std::string>{});
        }
        return one;
    }

private:
    ScratchDir reels_;
    ScratchDir out_;
    bool made_ = false;
};

// From three descriptors, too few to load the program, to more than any
// thread count here needs.
TEST(Shortage, ShortOfDescriptorsARunEndsAsWithOneThread) {
#ifdef SHORTAGE_SANITIZED
    GTEST_SKIP() << "under a descriptor limit the sanitizers' runtime, which opens a pipe of its own to probe memory "
                    "before it reports, reports faults that are not there and ends the run";
#endif
    BenchReels reels;
    ASSERT_TRUE(reels.made());
    // -j1 converts with eight descriptors, while eight workers holding a
    // frame's file each would already want more than that.
    constexpr rlim_t kStarved = 8;
    // With four, the first entry's file is one too many: the run stops and
    // says so, rather than call the file missing or damaged.
    constexpr rlim_t kNoneLeft = 4;
    const std::map<std::string, std::string> none_left = {
        {"slides.lst", "Too many open files: GEAR00.SLD\n"},
        {"replay.lst", "Too many open files: SURF00.RND\n"},
        {"mix.lst", "Too many open files: GEAR00.SLD\n"},
    };
    std::vector<rlim_t> limits;
    for (rlim_t n = 3; n <= 12; ++n) limits.push_back(n);
    limits.insert(limits.end(), {16, 32});
    for (const char* reel : kReels) {
        for (const rlim_t n : limits) {
            const Outcome one = reels.expect_same_with_threads(reel, Limit{n, std::nullopt});
            if (n == kStarved) {
                EXPECT_TRUE(converted(one)) << reel << " with -j1 below " << n << ": " << one.err;
            }
            if (n == kNoneLeft) {
                const std::string& last = none_left.at(reel);
                EXPECT_EQ(one.status, 255) << reel;
                EXPECT_TRUE(one.err.size() >= last.size() && one.err.ends_with(last)) << reel << ": " << one.err;
                EXPECT_EQ(one.animation, kEarlier) << reel;
            }
        }
    }
}

// Around the least address space with which -j1 converts each reel, found
// by bisection (with the reels' directory left alone, a run maps the same
// every time): just below it, at it, and from a little to far above it,
// where every thread count has address space for its stacks.
TEST(Shortage, ShortOfAddressSpaceARunEndsAsWithOneThread) {
#ifdef SHORTAGE_SANITIZED
    GTEST_SKIP() << kNoAddressSpaceLimit;
#endif
    BenchReels reels;
    ASSERT_TRUE(reels.made());
    const auto page = static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    constexpr rlim_t kAmple = rlim_t{1} << 30;
    for (const char* reel : kReels) {
        const auto converts_at = [&](rlim_t bytes) {
            return converted(reels.convert(reel, "-j1", Limit{std::nullopt, bytes}));
        };
        // LOW never converts, HIGH always does.
        rlim_t low = 0, high = kAmple;
        ASSERT_TRUE(converts_at(high)) << reel << ": -j1 does not convert with " << high << " bytes";
        ASSERT_FALSE(converts_at(low)) << reel << ": -j1 converts with no address space";
        while (high - low > page) {
            const rlim_t mid = (low + high) / 2 / page * page;
            (converts_at(mid) ? high : low) = mid;
        }
        const rlim_t threshold = high;
        bool some_converted = false, some_failed = false;
        for (const rlim_t bytes : {threshold - 64 * page, threshold - page, threshold, threshold + page,
                                   threshold + (rlim_t{1} << 20), threshold + (rlim_t{8} << 20),
                                   threshold + (rlim_t{64} << 20), threshold + (rlim_t{512} << 20)}) {
            const bool ok = converted(reels.expect_same_with_threads(reel, Limit{std::nullopt, bytes}));
            (ok ? some_converted : some_failed) = true;
        }
        EXPECT_TRUE(some_converted && some_failed)
            << reel << ": -j1 converted at every limit tried or at none, from " << threshold << " bytes on";
    }
}

// Below the least address space a conversion needs lies a band in which the
// animation's writer cannot get the memory for its frames when the file is
// created: the run stops with the writer's own message on standard output,
// status 1, no file made, whatever the thread count. Found by stepping down
// from where -j1 converts to where the program cannot even start, with one
// slide in a directory of its own, so that looking its name up needs less
// memory than the writer.
TEST(Shortage, NoMemoryForTheWriterIsTheWritersStop) {
#ifdef SHORTAGE_SANITIZED
    GTEST_SKIP() << kNoAddressSpaceLimit;
#endif
    BenchReels reels;
    ASSERT_TRUE(reels.made());
    constexpr rlim_t kStep = 8 << 10;
    const std::string sorry = "Sorry, bub, not available.\n";
    ScratchDir alone;
    fs::copy_file(reels.path() / "gear00.sld", alone.path() / "gear00.sld");
    support::write_text(alone.path() / "one.lst", "gear00.sld\n");
    const auto outcome_at = [&](rlim_t bytes) {
        return reels.convert_in(alone.path(), "one.lst", "-j1", Limit{std::nullopt, bytes});
    };
    // The least limit -j1 converts with, to a step.
    rlim_t low = 0, high = rlim_t{64} << 20;
    ASSERT_TRUE(converted(outcome_at(high)));
    while (high - low > kStep) {
        const rlim_t mid = (low + high) / 2;
        (converted(outcome_at(mid)) ? high : low) = mid;
    }
    std::optional<rlim_t> failed_at;
    for (rlim_t bytes = low; bytes > kStep && !failed_at; bytes -= kStep) {
        const Outcome o = outcome_at(bytes);
        if (o.exited && o.status == 1 && o.out.ends_with(sorry)) {
            failed_at = bytes;
            EXPECT_EQ(o.err.find("Cannot create FLI file"), std::string::npos) << o.err;
            EXPECT_EQ(o.animation, kEarlier);
        }
        // Past where the program starts at all, there is no writer whose memory could fail.
        if (!o.exited || o.status == 127 || o.status == 134) break;
    }
    ASSERT_TRUE(failed_at.has_value()) << "no limit below " << low << " bytes gave the writer's stop";
    const Outcome one = outcome_at(*failed_at);
    for (const char* threads : kThreadWords) {
        const Outcome many = reels.convert_in(alone.path(), "one.lst", threads, Limit{std::nullopt, *failed_at});
        EXPECT_EQ(many.status, one.status) << threads;
        EXPECT_EQ(many.out, one.out) << threads;
        EXPECT_EQ(many.err, one.err) << threads;
    }
}

}  // namespace
#endif
