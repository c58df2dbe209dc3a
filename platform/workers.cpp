#include "platform/workers.hpp"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <thread>
#include <utility>

namespace workers {

namespace {

size_t page_bytes() {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<size_t>(page) : 4096;
}

}  // namespace

int available_cores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) return std::max(CPU_COUNT(&cores), 1);
    // hardware_concurrency may give 0 when the count is unknown.
    return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

void share_one_heap() {
#if defined(__GLIBC__)
    // One arena: a thread's first allocation would otherwise get an arena of
    // its own, which reserves 64 MiB of address space for the rest of the
    // run. Threads keep their small caches of freed blocks, so that sharing
    // the arena costs little.
    mallopt(M_ARENA_MAX, 1);
    // Setting the threshold also turns off its growth with the blocks freed.
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
#endif
}

namespace {

// Whether ADMIT lets thread WORKER start. What it throws ends the program: a
// constructor left by an exception would leave the threads started running
// on a crew that is gone.
bool admitted(const Crew::Admit& admit, int worker) noexcept { return !admit || admit(worker); }

}  // namespace

Crew::Crew(int count, std::function<void(int worker)> work, Admit admit) : work_(std::move(work)) {
    // Reserved before any thread starts: nothing below allocates, so nothing
    // below throws, and each thread's entry stays where it was put.
    threads_.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int worker = 0; worker < count; ++worker) {
        if (!admitted(admit, worker)) break;
        Thread& thread = threads_.emplace_back();
        thread.crew = this;
        thread.worker = worker;
        if (!start(thread)) {
            threads_.pop_back();
            break;
        }
        ++started_;
    }
}

Crew::~Crew() { join(); }

// Maps THREAD's stack, with a guard page below it that no access may touch
// (a stack that runs over faults there instead of writing into whatever lies
// below), and starts the thread on it. False, with nothing left mapped, when
// either cannot be had.
bool Crew::start(Thread& thread) {
    const size_t page = page_bytes();
    const size_t stack = (kStackBytes + page - 1) / page * page;
    const size_t bytes = stack + page;
    void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return false;
    bool started = false;
    if (mprotect(mapping, page, PROT_NONE) == 0) {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) == 0) {
            // The C library takes the stack as it is: it neither maps nor
            // caches one of its own, nor adds a guard of its own.
            if (pthread_attr_setstack(&attributes, static_cast<char*>(mapping) + page, stack) == 0)
                started = pthread_create(&thread.id, &attributes, &Crew::run, &thread) == 0;
            pthread_attr_destroy(&attributes);
        }
    }
    if (!started) {
        munmap(mapping, bytes);
        return false;
    }
    thread.mapping = mapping;
    thread.mapping_bytes = bytes;
    return true;
}

// A worker's thread. What WORK throws ends the program, as it would on any
// thread it was not caught on.
void* Crew::run(void* thread) noexcept {
    const Thread& self = *static_cast<const Thread*>(thread);
    self.crew->work_(self.worker);
    return nullptr;
}

void Crew::join() {
    for (Thread& thread : threads_) {
        pthread_join(thread.id, nullptr);
        // Joined, the thread no longer runs on its stack, nor does the C
        // library keep anything of it there.
        munmap(thread.mapping, thread.mapping_bytes);
    }
    threads_.clear();
}

}  // namespace workers
