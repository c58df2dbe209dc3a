/*
 * Counts the usable cores and runs a group of threads, calling the stop callback before joining
 * them.
 */
#include "platform/workers.hpp"

#include <sched.h>

#include <algorithm>
#include <utility>

namespace workers {

int available_cores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) return std::max(CPU_COUNT(&cores), 1);
    // hardware_concurrency may give 0 when the count is unknown.
    return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

Crew::Crew(int count, const std::function<void(int worker)>& work, std::function<void()> stop)
    : stop_(std::move(stop)) {
    // Unclamped, a count of -1 would become a huge size_t.
    threads_.reserve(static_cast<size_t>(std::max(count, 0)));
    try {
        for (int worker = 0; worker < count; ++worker) threads_.emplace_back(work, worker);
    } catch (...) {
        // A thread that cannot be had: those started are stopped and joined.
        stop_();
        // No destructor runs after this constructor throws, and destroying a joinable thread
        // terminates the program.
        for (std::thread& thread : threads_) thread.join();
        throw;
    }
}

Crew::~Crew() {
    stop_();
    for (std::thread& thread : threads_) thread.join();
}

}  // namespace workers
