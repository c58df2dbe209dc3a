#include "platform/workers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <latch>
#include <string>
#include <vector>

namespace {

// Runs BODY in a forked child, so that it may set limits, change its user or
// the heap's settings without touching the test process. What BODY returns
// (empty: all went well) comes back through a pipe; a child that threw or
// was killed says so.
std::string in_child(const std::function<std::string()>& body) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return std::string("pipe: ") + std::strerror(errno);
    const pid_t pid = fork();
    if (pid < 0) return std::string("fork: ") + std::strerror(errno);
    if (pid == 0) {
        close(pipe_ends[0]);
        std::string report;
        try {
            report = body();
        } catch (const std::exception& e) {
            report = std::string("threw: ") + e.what();
        } catch (...) {
            report = "threw";
        }
        for (size_t at = 0; at < report.size();) {
            const ssize_t wrote = write(pipe_ends[1], report.data() + at, report.size() - at);
            if (wrote <= 0) break;
            at += static_cast<size_t>(wrote);
        }
        _exit(0);
    }
    close(pipe_ends[1]);
    std::string report;
    std::array<char, 512> chunk;
    for (ssize_t got; (got = read(pipe_ends[0], chunk.data(), chunk.size())) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        report.append(chunk.data(), static_cast<size_t>(got));
    }
    close(pipe_ends[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) report += " (child ended by signal " + std::to_string(WTERMSIG(status)) + ")";
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " (child failed)";
    return report;
}

// The address space this process has mapped, in bytes (what RLIMIT_AS is
// held against), read without allocating.
size_t mapped_bytes() {
    const int fd = open("/proc/self/statm", O_RDONLY);
    if (fd < 0) return 0;
    std::array<char, 128> text{};
    const ssize_t got = read(fd, text.data(), text.size() - 1);
    close(fd);
    if (got <= 0) return 0;
    return std::strtoull(text.data(), nullptr, 10) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

bool set_address_space_limit(size_t bytes) {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) return false;
    limit.rlim_cur = bytes;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// Whether BYTES of address space can be had now (and given back at once).
bool can_map(size_t bytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return false;
    munmap(block, bytes);
    return true;
}

// The tasks (threads) of every process whose real user is UID, as far as
// this process sees them: what RLIMIT_NPROC counts.
long tasks_of_user(uid_t uid) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    long tasks = 0;
    while (const dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const std::string path = std::string("/proc/") + entry->d_name + "/status";
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) continue;
        std::array<char, 4096> text{};
        const ssize_t got = read(fd, text.data(), text.size() - 1);
        close(fd);
        if (got <= 0) continue;
        const char* real_uid = std::strstr(text.data(), "\nUid:");
        const char* threads = std::strstr(text.data(), "\nThreads:");
        if (real_uid == nullptr || threads == nullptr) continue;
        if (std::strtoul(real_uid + 5, nullptr, 10) == uid) tasks += std::strtol(threads + 9, nullptr, 10);
    }
    closedir(proc);
    return tasks;
}

// A crew whose workers each note that they started, then wait to be let go,
// so that a test sees every thread running at once, then lets them return.
struct HeldCrew {
    explicit HeldCrew(int count, const std::function<void(int)>& also = {})
        : started(count),
          crew(count, [this, also](int worker) {
              if (also) also(worker);
              ++runs[static_cast<size_t>(worker)];
              started.count_down();
              while (!let_go.load()) let_go.wait(false);
              ++returned;
          }) {}
    // Let go and joined, however the test ends.
    ~HeldCrew() {
        release();
        crew.join();
    }
    void release() {
        let_go.store(true);
        let_go.notify_all();
    }

    std::array<std::atomic<int>, 16> runs{};
    std::atomic<bool> let_go{false};
    std::atomic<int> returned{0};
    std::latch started;
    workers::Crew crew;
};

TEST(Workers, EveryWorkerRunsOnceWithItsOwnNumberAndJoinWaitsForItsReturn) {
    for (int count : {1, 2, 7, 16}) {
        SCOPED_TRACE(std::to_string(count) + " workers");
        HeldCrew held(count);
        ASSERT_EQ(held.crew.size(), count);
        held.started.wait();  // every thread is running at once
        EXPECT_EQ(held.returned.load(), 0);
        held.release();
        held.crew.join();
        EXPECT_EQ(held.returned.load(), count);
        for (int worker = 0; worker < 16; ++worker)
            EXPECT_EQ(held.runs[static_cast<size_t>(worker)].load(), worker < count ? 1 : 0) << "worker " << worker;
        held.crew.join();  // joined already: nothing to wait for
        EXPECT_EQ(held.crew.size(), count);
    }
}

TEST(Workers, AdmitReturningFalseForAThreadEndsTheCrewBeforeIt) {
    constexpr int kCount = 5;
    struct Case {
        int count;
        int declined;  // the first worker ADMIT says no to (none: -1)
        int started;
    };
    std::vector<Case> cases = {{kCount, -1, kCount}, {0, -1, 0}, {-3, -1, 0}};
    for (int k = 0; k <= kCount; ++k) cases.push_back({kCount, k, k});
    for (const Case& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + ", declined from " + std::to_string(c.declined));
        std::array<std::atomic<int>, kCount> runs{};
        std::vector<int> asked;
        workers::Crew::Admit admit;
        if (c.declined >= 0) {
            admit = [&](int worker) {
                asked.push_back(worker);
                return worker != c.declined;
            };
        }
        workers::Crew crew(c.count, [&](int worker) { ++runs[static_cast<size_t>(worker)]; }, admit);
        EXPECT_EQ(crew.size(), c.started);
        crew.join();
        for (int worker = 0; worker < kCount; ++worker)
            EXPECT_EQ(runs[static_cast<size_t>(worker)].load(), worker < c.started ? 1 : 0) << "worker " << worker;
        // Asked for each thread in turn, up to the one declined, never after it.
        if (c.declined >= 0) {
            std::vector<int> expected;
            for (int worker = 0; worker <= std::min(c.declined, c.count - 1); ++worker) expected.push_back(worker);
            EXPECT_EQ(asked, expected);
        }
    }
}

TEST(Workers, ThreadsTheSystemRefusesMeanFewerThreads) {
    const std::string report = in_child([]() -> std::string {
        // The limit on processes binds only a user without privileges: as
        // root the child becomes "nobody" first.
        if (getuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                return std::string("cannot become nobody: ") + std::strerror(errno);
        }
        // Space for a few threads beside the tasks the user has already.
        const long tasks_allowed = tasks_of_user(getuid()) + 3;
        const rlimit limit{static_cast<rlim_t>(tasks_allowed), static_cast<rlim_t>(tasks_allowed)};
        if (setrlimit(RLIMIT_NPROC, &limit) != 0) return std::string("setrlimit: ") + std::strerror(errno);

        // The threads are held until the crew has started all it could:
        // one that returned would leave a task free for the next.
        HeldCrew held(16);
        const int started = held.crew.size();
        held.release();
        held.crew.join();
        if (started >= 16) return "all 16 threads started with a limit of " + std::to_string(tasks_allowed) + " tasks";
        for (int worker = 0; worker < 16; ++worker) {
            const int runs = held.runs[static_cast<size_t>(worker)].load();
            if (runs != (worker < started ? 1 : 0))
                return "worker " + std::to_string(worker) + " ran " + std::to_string(runs) + " times, with " +
                       std::to_string(started) + " started";
        }
        return "";
    });
    EXPECT_EQ(report, "");
}

// Under a limit on the address space that holds a big block beside either
// the crew's stacks or nothing much: the block does not fit while the crew
// runs and fits again once it is joined, round after round. Each worker
// allocates on the heap, small and large, so that a heap of its own (which
// keeps 64 MiB of address space when the thread is gone) would show too.
// Not with AddressSanitizer, whose allocator is not the C library's and
// keeps the blocks freed aside for a while, mapped, to catch late uses.
TEST(Workers, AJoinedCrewGivesItsAddressSpaceBack) {
    constexpr int kCount = 8;
    const std::string report = in_child([]() -> std::string {
        workers::share_one_heap();
        const size_t big = (size_t{256} << 20) + kCount * workers::kStackBytes;
        const size_t slack = workers::kStackBytes / 2;  // less than the stacks of the crew
        if (!set_address_space_limit(mapped_bytes() + big + slack)) return "cannot set the limit";
        for (int round = 0; round < 3; ++round) {
            const std::string in_round = " (round " + std::to_string(round) + ")";
            HeldCrew held(kCount, [](int worker) {
#if !defined(WORKERS_ADDRESS_SANITIZER)
                std::vector<char> large(200'000, static_cast<char>(worker));
                std::vector<char> small(100, static_cast<char>(worker));
#endif
                (void)worker;
            });
            if (held.crew.size() != kCount)
                return "started " + std::to_string(held.crew.size()) + " of " + std::to_string(kCount) + in_round;
            held.started.wait();
            const bool fits_beside_stacks = can_map(big);
            held.release();
            held.crew.join();
            if (fits_beside_stacks) return "the big block fits beside the stacks: the limit shows nothing" + in_round;
            if (!can_map(big)) return "the big block does not fit once the crew is joined" + in_round;
        }
        return "";
    });
    EXPECT_EQ(report, "");
}

TEST(Workers, NoStackToBeHadMeansNoThreads) {
    const std::string report = in_child([]() -> std::string {
        if (!set_address_space_limit(mapped_bytes() + workers::kStackBytes / 2)) return "cannot set the limit";
        std::atomic<int> runs{0};
        workers::Crew crew(4, [&](int) { ++runs; });
        const int started = crew.size();
        crew.join();
        if (started != 0) return "started " + std::to_string(started) + " threads";
        if (runs.load() != 0) return "work ran without a thread";
        return "";
    });
    EXPECT_EQ(report, "");
}

#if defined(__GLIBC__) && !defined(WORKERS_ADDRESS_SANITIZER)
#if __GLIBC_PREREQ(2, 33)
// Once the heap is shared, blocks the size of a frame's record do not make
// the heap grow: they are mappings of their own, given back when freed, the
// second time round as well as the first (the C library's own threshold
// would have grown past the blocks freed, and they would then come from the
// heap).
TEST(Workers, SharedHeapGivesFrameSizedBlocksMappingsOfTheirOwn) {
    const std::string report = in_child([]() -> std::string {
        workers::share_one_heap();
        constexpr size_t kRecordBytes = 129'240;  // a frame's record
        constexpr int kBlocks = 8;
        for (int round = 0; round < 2; ++round) {
            const std::string in_round = " (round " + std::to_string(round) + ")";
            const struct mallinfo2 before = mallinfo2();
            std::array<void*, kBlocks> blocks{};
            for (void*& block : blocks) block = std::malloc(kRecordBytes);
            const struct mallinfo2 allocated = mallinfo2();
            for (void* block : blocks) std::free(block);
            const struct mallinfo2 after = mallinfo2();
            // Freed memory of the heap may hold one of them, no more.
            if (allocated.arena > before.arena + kRecordBytes)
                return "the heap grew by " + std::to_string(allocated.arena - before.arena) + " bytes" + in_round;
            if (allocated.hblks < before.hblks + kBlocks - 1)
                return std::to_string(allocated.hblks - before.hblks) + " of the blocks were mappings" + in_round;
            if (after.hblks != before.hblks || after.hblkhd != before.hblkhd)
                return "the mappings were not given back" + in_round;
        }
        return "";
    });
    EXPECT_EQ(report, "");
}
#endif
#endif

// The cores are those the process may run on, not those the machine has:
// pinned to one or two of its cores, a child counts one or two.
TEST(Workers, AvailableCoresAreThoseTheProcessMayUse) {
    EXPECT_GE(workers::available_cores(), 1);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    for (size_t pinned = 1; pinned <= std::min<size_t>(2, cpus.size()); ++pinned) {
        const std::string report = in_child([&]() -> std::string {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (size_t i = 0; i < pinned; ++i) CPU_SET(cpus[i], &some);
            if (sched_setaffinity(0, sizeof some, &some) != 0) return std::string("sched_setaffinity: ") + std::strerror(errno);
            const int counted = workers::available_cores();
            return counted == static_cast<int>(pinned) ? "" : "counted " + std::to_string(counted);
        });
        EXPECT_EQ(report, "") << pinned << " pinned";
    }
}

}  // namespace
