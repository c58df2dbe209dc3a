// Worker threads for the jobs of one conversion.
//
// The conversion hands jobs to a pool and waits for them to come back; each
// job is told which worker runs it, so that it can use the readers that
// worker owns. A pool of one worker has no thread at all: every job runs at
// once, on the thread that hands it over.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace workers {

// The cores this process may run on (at least 1).
int available_cores();

class Pool {
public:
    using Job = std::function<void(int worker)>;

    // WORKER_COUNT workers (at least 1); threads only for more than one.
    explicit Pool(int worker_count);
    // Jobs not yet started are dropped; those running are waited for.
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    int worker_count() const { return worker_count_; }

    // Runs JOB on a worker; an urgent job goes before every job that is not.
    // With one worker the job has run when this returns, and what it throws
    // comes out of here.
    void submit(Job job, bool urgent = false);

    // Blocks until a job has finished since the last call returned (returns
    // at once if one has). What a job threw is thrown here.
    void wait_for_progress();

private:
    void work(int worker);

    int worker_count_;
    std::mutex mutex_;
    std::condition_variable job_ready_;
    std::condition_variable job_finished_;
    std::deque<Job> urgent_jobs_;
    std::deque<Job> jobs_;
    long finished_ = 0;       // jobs finished so far
    long finished_seen_ = 0;  // as wait_for_progress last saw it
    bool closing_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

}  // namespace workers
