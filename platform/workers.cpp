#include "platform/workers.hpp"

#include <sched.h>

#include <algorithm>
#include <utility>

namespace workers {

int available_cores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) return std::max(CPU_COUNT(&cores), 1);
    return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

Pool::Pool(int worker_count) : worker_count_(std::max(worker_count, 1)) {
    if (worker_count_ == 1) return;
    threads_.reserve(static_cast<size_t>(worker_count_));
    for (int worker = 0; worker < worker_count_; ++worker) threads_.emplace_back([this, worker] { work(worker); });
}

Pool::~Pool() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        urgent_jobs_.clear();
        jobs_.clear();
    }
    job_ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void Pool::submit(Job job, bool urgent) {
    if (threads_.empty()) {
        job(0);
        std::lock_guard lock(mutex_);
        ++finished_;
        return;
    }
    {
        std::lock_guard lock(mutex_);
        (urgent ? urgent_jobs_ : jobs_).push_back(std::move(job));
    }
    job_ready_.notify_one();
}

void Pool::wait_for_progress() {
    std::unique_lock lock(mutex_);
    job_finished_.wait(lock, [this] { return finished_ != finished_seen_ || failure_; });
    finished_seen_ = finished_;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void Pool::work(int worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
        job_ready_.wait(lock, [this] { return closing_ || !urgent_jobs_.empty() || !jobs_.empty(); });
        if (closing_) return;
        std::deque<Job>& queue = urgent_jobs_.empty() ? jobs_ : urgent_jobs_;
        Job job = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        std::exception_ptr thrown;
        try {
            job(worker);
        } catch (...) {
            thrown = std::current_exception();
        }
        lock.lock();
        ++finished_;
        if (thrown && !failure_) failure_ = thrown;
        job_finished_.notify_one();
    }
}

}  // namespace workers
