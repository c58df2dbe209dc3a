/*
 * Starts crews of 1, 2 and 7 workers that block on a shared atomic flag until the crew's stop
 * callback raises it, and counts how often each ran and how many got out. A second test bounds the
 * core count.
 */
#include "platform/workers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

TEST(Workers, EveryWorkerRunsOnceWithItsOwnNumberAndIsStoppedAtTheEnd) {
    for (int count : {1, 2, 7}) {
        std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
        std::atomic<bool> stopping{false};
        std::atomic<int> stopped{0};
        {
            workers::Crew crew(
                count,
                [&](int worker) {
                    ++runs[static_cast<size_t>(worker)];
                    // Each worker goes on until the crew is told to stop.
                    while (!stopping.load()) stopping.wait(false);
                    ++stopped;
                },
                [&] {
                    stopping.store(true);
                    stopping.notify_all();
                });
        }
        // The inner block has destroyed the crew by here, so its end must have waited for every
        // worker.
        EXPECT_EQ(stopped.load(), count);
        for (const auto& r : runs) EXPECT_EQ(r.load(), 1) << count << " workers";
    }
}

TEST(Workers, AvailableCoresIsAtLeastOne) { EXPECT_GE(workers::available_cores(), 1); }

}  // namespace
