// The system calls that reading files makes, counted for real: the code runs
// in a forked child that the test process traces with ptrace, and each system
// call the child enters between two marks (a getppid() before and after) is
// counted by its kind. Calls that only manage memory (mmap, brk, madvise, ...)
// are left out, as an allocator makes them when it likes. Where this process
// may not trace its child (a tracer of its own, a sandbox), count() gives
// nothing, for the test to be skipped.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace syscalltest {

struct Counts {
    int opens = 0;            // openat (and open)
    int stats = 0;            // fstat, newfstatat, statx (and stat, lstat)
    int reads = 0;            // read, pread64, readv, preadv
    int closes = 0;
    int directory_reads = 0;  // getdents64
    std::vector<long> others;  // the numbers of any other calls

    int total() const { return opens + stats + reads + closes + directory_reads + static_cast<int>(others.size()); }
    std::string text() const {
        std::string t = std::to_string(opens) + " opens, " + std::to_string(stats) + " stats, " + std::to_string(reads) +
                        " reads, " + std::to_string(closes) + " closes, " + std::to_string(directory_reads) +
                        " directory reads";
        for (long n : others) t += ", call " + std::to_string(n);
        return t;
    }
};

namespace detail {

inline void add(Counts& counts, long number) {
    switch (number) {
#ifdef SYS_open
        case SYS_open:
#endif
        case SYS_openat:
            ++counts.opens;
            return;
#ifdef SYS_stat
        case SYS_stat:
        case SYS_lstat:
#endif
        case SYS_fstat:
        case SYS_newfstatat:
        case SYS_statx:
            ++counts.stats;
            return;
        case SYS_read:
        case SYS_pread64:
        case SYS_readv:
        case SYS_preadv:
            ++counts.reads;
            return;
        case SYS_close:
            ++counts.closes;
            return;
        case SYS_getdents64:
            ++counts.directory_reads;
            return;
        case SYS_mmap:
        case SYS_munmap:
        case SYS_mremap:
        case SYS_madvise:
        case SYS_mprotect:
        case SYS_brk:
            return;
        default:
            counts.others.push_back(number);
    }
}

}  // namespace detail

// Runs WARM and then MEASURED in a forked child and counts the system calls
// MEASURED makes. Each says whether what it did went as it should; a false
// from either fails the test. Nothing when the child cannot be traced here.
inline std::optional<Counts> count(const std::function<bool()>& warm, const std::function<bool()>& measured) {
    constexpr int kCannotTrace = 77, kWarmFailed = 78, kMeasuredFailed = 79;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << errno;
        return std::nullopt;
    }
    if (pid == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(kCannotTrace);
        ::raise(SIGSTOP);
        if (!warm()) ::_exit(kWarmFailed);
        ::syscall(SYS_getppid);
        const bool ok = measured();
        ::syscall(SYS_getppid);
        ::_exit(ok ? 0 : kMeasuredFailed);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return std::nullopt;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotTrace) return std::nullopt;
    if (!WIFSTOPPED(status) || ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return std::nullopt;
    }
    Counts counts;
    int marks = 0;
    int signal = 0;  // to hand on to the child at its next start
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal))) != 0) break;
        signal = 0;
        if (::waitpid(pid, &status, 0) != pid || WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (!WIFSTOPPED(status)) continue;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0) continue;
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
        const auto number = static_cast<long>(info.entry.nr);
        if (number == SYS_getppid) {
            ++marks;
        } else if (marks == 1) {
            detail::add(counts, number);
        }
    }
    if (!WIFEXITED(status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the traced child did not end normally";
        return std::nullopt;
    }
    EXPECT_NE(WEXITSTATUS(status), kWarmFailed) << "the reading before the count went wrong";
    EXPECT_NE(WEXITSTATUS(status), kMeasuredFailed) << "the reading counted went wrong";
    EXPECT_EQ(marks, 2);
    return counts;
}

}  // namespace syscalltest
