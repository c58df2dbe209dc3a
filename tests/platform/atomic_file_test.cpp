// The record of new files not yet in place, as the process ends: a guarded
// signal takes them away, a deferred one waits until the end.
#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/run.hpp"
#include "support/slidewriter.hpp"

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

TEST(AtomicFile, AGuardedSignalRemovesTheNewFilesAndEndsAsTheSignalWould) {
    for (const int sig : kEndingSignals) {
        SCOPED_TRACE(sig);
        support::ScratchDir dir;
        support::write_text(dir / "anim.fli", "earlier");
        const std::string target = (dir / "anim.fli").string();
        const std::string other = (dir / "other.fli").string();
        // The signal ends the process that raises it, so each round runs in a child. 98 is
        // returned only if raise comes back and 99 only if a create failed; exited being false
        // with a status equal to sig shows that the signal itself ended the child, not an ordinary
        // exit.
        const auto r = support::run_child([&] {
            atomic_file::guard_signals(kEndingSignals);
            if (atomic_file::create(target.c_str()) < 0 || atomic_file::create(other.c_str()) < 0) return 99;
            ::raise(sig);
            return 98;
        });
        EXPECT_FALSE(r.exited);
        EXPECT_EQ(r.status, sig);
        EXPECT_EQ(support::hidden_files(dir.path().string()), std::vector<std::string>{});
        EXPECT_EQ(support::read_text(target), "earlier");
        EXPECT_FALSE(std::filesystem::exists(other));
    }
}

TEST(AtomicFile, ADeferredSignalLetsTheFinishedFileTakeItsPlace) {
    support::ScratchDir dir;
    const std::string target = (dir / "anim.fli").string();
    const auto r = support::run_child([&] {
        atomic_file::guard_signals(kEndingSignals);
        const int fd = atomic_file::create(target.c_str());
        if (fd < 0 || ::write(fd, "new", 3) != 3) return 99;
        // The order matters: the signals are deferred once the bytes are written and before one
        // arrives, so finish still runs. Without this call SIGTERM would end the child and take
        // the new file away, as in the test above.
        atomic_file::defer_signals();
        ::raise(SIGTERM);  // held back: the run goes on to put its file in place
        return atomic_file::finish(fd) ? 0 : 98;
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(support::read_text(target), "new");
    EXPECT_EQ(support::hidden_files(dir.path().string()), std::vector<std::string>{});
}

TEST(AtomicFile, AtMostEightNewFilesAreHeldAtOnce) {
    support::ScratchDir dir;
    std::vector<int> held;
    for (int i = 0; i < 8; ++i) {
        held.push_back(atomic_file::create((dir / ("f" + std::to_string(i))).c_str()));
        ASSERT_GE(held.back(), 0) << i;
    }
    // The ninth is refused and leaves no file of its own, so the hidden count stays at eight.
    EXPECT_EQ(atomic_file::create((dir / "ninth").c_str()), -1);
    EXPECT_EQ(support::hidden_files(dir.path().string()).size(), 8u);
    // A slot let go is used again.
    atomic_file::close(held.back());
    // The freed slot goes to the new file, whose descriptor replaces the closed one in held. The
    // loop below then closes eight live descriptors and none twice.
    held.back() = atomic_file::create((dir / "ninth").c_str());
    EXPECT_GE(held.back(), 0);
    for (int fd : held) atomic_file::close(fd);
    EXPECT_EQ(support::hidden_files(dir.path().string()), std::vector<std::string>{});
}

}  // namespace
