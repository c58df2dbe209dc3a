// The threads a conversion makes its frames with. They are helpers: a
// thread, or the memory for its stack, that cannot be had means fewer
// threads, never a failure, and the address space a thread took is given
// back once it is joined.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace workers {

// The cores this process may run on (at least 1).
int available_cores();

// Sets the heap up for worker threads; called once at the start of the
// program, before any thread. Every thread allocates from the one heap they
// all share (no heap of a thread's own that keeps its address space after
// the thread is gone). A block of kOwnMappingBytes or more never makes the
// heap grow: unless freed memory of the heap holds it, it is a mapping of its
// own, given back to the system when freed. The threshold is fixed: the C
// library's own one grows to the size of each such block freed, and the
// frames freed after that would stay in the heap. It is below a frame's
// record (about 126 KiB, under the library's 128 KiB default). Nothing on a
// C library that is not glibc.
void share_one_heap();
inline constexpr int kOwnMappingBytes = 64 * 1024;

// The stack each worker thread gets, besides its guard page. What runs on a
// worker (a slide read and drawn, a replay file read and its polygons
// rendered, the frame coded, frames written to the file with the messages
// they print) keeps its large buffers in the objects it works on and
// recurses nowhere; its deepest calls go through the C library's formatted
// printing and file opening. A conversion of long reels of slides, of replay
// files and of both, with files missing and damaged, touched at most 12 KiB
// of a worker's stack: 1 MiB is a wide margin. Built with AddressSanitizer,
// every frame is larger (redzones around the locals, the sanitizer's own
// calls on the same stack; 28 KiB touched on the same reels), and a report
// of the sanitizer is made on the stack of the thread it is about: 8 MiB
// there, the size those builds ran their threads with before.
#if defined(__SANITIZE_ADDRESS__)
#define WORKERS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WORKERS_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(WORKERS_ADDRESS_SANITIZER)
inline constexpr size_t kStackBytes = size_t{8} << 20;
#else
inline constexpr size_t kStackBytes = size_t{1} << 20;
#endif

// Up to COUNT threads, each running WORK(worker) with its own number 0, 1,
// and so on. A thread that cannot be had (the system does not start it, or the
// memory for its stack cannot be mapped, or ADMIT says no) ends the starting
// there: the crew is the threads started before it, maybe none. Nothing of
// that throws; std::bad_alloc from reserving the crew's own list of threads
// may, before any thread is started. What WORK throws ends the program, as
// on any thread it is not caught on.
class Crew {
public:
    // Asked before each thread is started, with its number; false declines
    // that thread and every one after it. It must not throw: what it throws
    // ends the program.
    using Admit = std::function<bool(int worker)>;

    Crew(int count, std::function<void(int worker)> work, Admit admit = {});
    // join()
    ~Crew();
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // The threads that were started.
    int size() const { return started_; }
    // Waits for every thread started to return (the owner must have told
    // WORK to return), then unmaps their stacks, so that the address space
    // they took is given back. Once joined, a crew has no threads left to
    // join: a second call does nothing.
    void join();

private:
    struct Thread {
        Crew* crew = nullptr;
        int worker = 0;
        pthread_t id{};
        void* mapping = nullptr;  // the guard page and the stack above it
        size_t mapping_bytes = 0;
    };

    bool start(Thread& thread);
    static void* run(void* thread) noexcept;

    std::function<void(int worker)> work_;
    std::vector<Thread> threads_;  // reserved once: each thread keeps a pointer to its own
    int started_ = 0;
};

}  // namespace workers
