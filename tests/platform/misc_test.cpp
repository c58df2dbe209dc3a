/*
 * Exercises the allocation, screen, byte-clearing and program-ending calls of misc. Calls that end
 * the process run in a child whose callback returns 99 should the call come back, so the expected
 * status also proves that control never returned. The last test stays in its own process instead:
 * it installs an exit hook that throws, and removes it at the end because the hook would otherwise
 * still be set for later tests.
 */
#include "platform/misc.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "support/flicheck.hpp"

namespace {

TEST(Laskmem, GivesEvenBlocksAcrossItsWholeRange) {
    for (int32_t n : {1, 2, 768, 65060, 65535}) {
        auto* p = static_cast<uint8_t*>(misc::LASKMEM(n));
        ASSERT_NE(p, nullptr);
        // The address must be even whatever the size, so odd requests such as 1 and 65,535 are
        // tried too.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 2, 0u) << n;
        std::memset(p, 0xA5, static_cast<size_t>(n));  // the whole block is usable
        misc::FREEMEM(p);
    }
}

TEST(Laskmem, ARequestOutsideItsRangeEndsTheProgramWithStatus1) {
    // Sizes outside 1..65,535 never reach the heap, and screens whose
    // product is out of range fail the same way.
    const std::vector<std::function<void()>> requests = {
        [] { misc::LASKMEM(0); },
        [] { misc::LASKMEM(-1); },
        [] { misc::LASKMEM(65536); },
        [] { misc::LASKMEM(INT32_MAX); },
        [] { misc::LASKMEM(INT32_MIN); },
        [] { misc::ALLOC_BIG_SCREEN(-320, 200); },
        [] { misc::ALLOC_BIG_SCREEN(256, 256); },
    };
    // The two screen requests multiply to -64,000 and 65,536, so they miss the range at either end
    // through the product alone.
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        const auto r = flicheck::run_child([&] {
            std::fputs("before ", stdout);  // buffered output is flushed on the way out
            requests[i]();
            return 99;
        });
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "before Sorry, bub, not available.\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(Screens, AllocScreenShapeAndCopyFormExtent) {
    misc::VIDEO_FORM* s = misc::ALLOC_SCREEN();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->X, 0);
    EXPECT_EQ(s->Y, 0);
    EXPECT_EQ(s->W, 320);
    EXPECT_EQ(s->H, 200);
    EXPECT_EQ(s->BPR, 320);
    EXPECT_EQ(s->IX, 0);
    // A row of 320 is no multiple of 251, so rows differ: row 1 starts with 320 % 251 = 69, and a
    // copy shifted by one row would show.
    for (int i = 0; i < 64000; ++i) s->P[i] = static_cast<uint8_t>(i % 251);
    for (int i = 0; i < 768; ++i) s->CMAP[i] = static_cast<uint8_t>(i % 64);

    // A destination with larger blocks: only 64,000 and 768 bytes change.
    misc::VIDEO_FORM* d = misc::ALLOC_BIG_SCREEN(321, 200);
    EXPECT_EQ(d->W, 321);
    EXPECT_EQ(d->BPR, 321);
    // The 32 bytes past 768 are guards that must still hold 0xEE after the copy.
    std::vector<uint8_t> cmap(800, 0xEE);
    uint8_t* own_cmap = d->CMAP;
    d->CMAP = cmap.data();
    std::memset(d->P, 0xEE, 64200);
    // The copy is flat and ignores the wider rows of d: source row 1 lands at byte 320, not 321.
    // That leaves 64,200 - 64,000 = 200 guard bytes.
    misc::COPY_FORM(s, d);
    EXPECT_EQ(std::memcmp(d->P, s->P, 64000), 0);
    EXPECT_EQ(std::memcmp(d->CMAP, s->CMAP, 768), 0);
    for (int i = 64000; i < 64200; ++i) ASSERT_EQ(d->P[i], 0xEE) << i;
    for (int i = 768; i < 800; ++i) ASSERT_EQ(cmap[i], 0xEE) << i;
    // The vector owns the borrowed colour map, so the screen gets its own pointer back before
    // FREE_SCREEN sees it.
    d->CMAP = own_cmap;
    misc::FREE_SCREEN(d);
    misc::FREE_SCREEN(s);
    misc::FREE_SCREEN(nullptr);
}

TEST(ZeroBytes, ClearsExactlyCountBytes) {
    for (int16_t count : {-5, 0, 1, 7}) {
        std::vector<uint8_t> b(10, 9);
        misc::ZERO_BYTES(b.data(), count);
        // With -5 the condition i < count holds for no index, so a negative count must leave all
        // ten bytes at 9.
        for (int i = 0; i < 10; ++i) EXPECT_EQ(b[i], i < count ? 0 : 9) << count << " at " << i;
    }
}

TEST(ProgramEnd, ExitFlushesAndAbortDoesNot) {
    struct Case {
        const char* what;
        std::function<void()> end;
        int status;
        const char* out;
        const char* err;
    };
    // EXIT_PROGRAM delivers the buffered text, while the abort and both assertions lose it and
    // write to stderr alone. 255 is the largest status a parent can read from wait. Null texts
    // print as empty ones.
    const std::vector<Case> cases = {
        {"EXIT_PROGRAM", [] { misc::EXIT_PROGRAM(7); }, 7, "pending", ""},
        {"EXIT_PROGRAM 255", [] { misc::EXIT_PROGRAM(255); }, 255, "pending", ""},
        {"ABORT_PROGRAM", [] { misc::ABORT_PROGRAM(); }, 3, "", "Abnormal program termination\r\n"},
        {"ASSERT_FAILED", [] { misc::ASSERT_FAILED("nvert <= 10", "rasta.cpp", 331); }, 3, "",
         "Assertion failed: nvert <= 10, file rasta.cpp, line 331\nAbnormal program termination\r\n"},
        {"ASSERT_FAILED without texts", [] { misc::ASSERT_FAILED(nullptr, nullptr, 0); }, 3, "",
         "Assertion failed: , file , line 0\nAbnormal program termination\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = flicheck::run_child([&] {
            std::fputs("pending", stdout);  // stdout is a file here: fully buffered
            c.end();
            return 99;
        });
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

struct Ended {
    int status;
    bool abnormal;
};

// Throwing unwinds out of the ending call, which keeps the test process alive and hands both
// arguments to the catch below.
void throwing_hook(int status, bool abnormal) { throw Ended{status, abnormal}; }

TEST(ProgramEnd, TheHookSeesEveryEndInsteadOfTheProcessEnding) {
    misc::SET_EXIT_HOOK(throwing_hook);
    struct Case {
        std::function<void()> end;
        int status;
        bool abnormal;
    };
    // A refused allocation counts as an ordinary exit with status 1; only the abort and the failed
    // assertion are abnormal.
    const std::vector<Case> cases = {
        {[] { misc::EXIT_PROGRAM(0); }, 0, false},
        {[] { misc::EXIT_PROGRAM(255); }, 255, false},
        {[] { misc::ABORT_PROGRAM(); }, 3, true},
        {[] { misc::ASSERT_FAILED("x", "y", 1); }, 3, true},
        {[] { misc::LASKMEM(0); }, 1, false},
    };
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    for (size_t i = 0; i < cases.size(); ++i) {
        try {
            cases[i].end();
            ADD_FAILURE() << "case " << i << " returned";
        } catch (const Ended& e) {
            EXPECT_EQ(e.status, cases[i].status) << i;
            EXPECT_EQ(e.abnormal, cases[i].abnormal) << i;
        }
    }
    // Both captures must be ended here, since googletest allows one capture of each stream at a
    // time.
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    misc::SET_EXIT_HOOK(nullptr);
}

}  // namespace
