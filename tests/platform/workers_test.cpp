#include "platform/workers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Waits, without a timeout, until DONE jobs have come back.
void wait_until(workers::Pool& pool, const std::atomic<int>& done, int count) {
    while (done.load() < count) pool.wait_for_progress();
}

TEST(Workers, EveryJobRunsOnceOnAWorkerOfThePool) {
    for (int count : {1, 2, 7}) {
        workers::Pool pool(count);
        EXPECT_EQ(pool.worker_count(), count);
        constexpr int kJobs = 200;
        std::vector<std::atomic<int>> runs(kJobs);
        std::atomic<int> done{0};
        std::mutex mutex;
        std::set<int> seen_workers;
        for (int i = 0; i < kJobs; ++i) {
            pool.submit([&, i](int worker) {
                {
                    std::lock_guard lock(mutex);
                    seen_workers.insert(worker);
                }
                ++runs[static_cast<size_t>(i)];
                ++done;
            });
        }
        wait_until(pool, done, kJobs);
        for (const auto& r : runs) EXPECT_EQ(r.load(), 1) << count << " workers";
        for (int worker : seen_workers) {
            EXPECT_GE(worker, 0);
            EXPECT_LT(worker, count);
        }
    }
}

TEST(Workers, OneWorkerRunsEachJobAtOnceOnTheCallersThread) {
    workers::Pool pool(1);
    EXPECT_EQ(workers::Pool(0).worker_count(), 1);
    std::thread::id ran_on;
    bool ran = false;
    pool.submit([&](int worker) {
        EXPECT_EQ(worker, 0);
        ran_on = std::this_thread::get_id();
        ran = true;
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    pool.wait_for_progress();  // the job has come back: no wait
    EXPECT_THROW(pool.submit([](int) { throw std::runtime_error("job"); }), std::runtime_error);
}

TEST(Workers, UrgentJobsGoFirst) {
    workers::Pool pool(2);
    // Both workers held, so that the jobs after queue up.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> holding{0};
    std::atomic<int> done{0};
    for (int i = 0; i < 2; ++i)
        pool.submit([&](int) {
            ++holding;
            released.wait();
            ++done;
        });
    while (holding.load() < 2) std::this_thread::yield();
    std::mutex mutex;
    std::vector<char> order;
    auto job = [&](char name) {
        return [&, name](int) {
            std::lock_guard lock(mutex);
            order.push_back(name);
            ++done;
        };
    };
    pool.submit(job('a'));
    pool.submit(job('b'));
    pool.submit(job('U'), true);
    release.set_value();
    wait_until(pool, done, 5);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order.front(), 'U');
}

TEST(Workers, WhatAJobThrowsComesOutOfTheWait) {
    workers::Pool pool(3);
    pool.submit([](int) { throw std::runtime_error("out of it"); });
    EXPECT_THROW(
        {
            for (;;) pool.wait_for_progress();
        },
        std::runtime_error);
}

TEST(Workers, AvailableCoresIsAtLeastOne) { EXPECT_GE(workers::available_cores(), 1); }

}  // namespace
