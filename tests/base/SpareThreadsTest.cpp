// Jobs on spare threads run at once and side by side, however many wait, and wait()
// returns only after the job's end.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "base/SpareThreads.h"

namespace qw {
namespace {

TEST(SpareThreads, WaitReturnsAfterTheJobRan) {
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> ran{0};
        std::shared_ptr<SpareThreadJob> job = runOnSpareThread([&ran] { ++ran; });
        ASSERT_TRUE(job);
        job->wait();
        EXPECT_EQ(ran, 1);
    }
}

// Each job waits for the last one to start: they must not queue behind each other,
// whether a thread is new or kept from an earlier job.
TEST(SpareThreads, JobsRunSideBySide) {
    for (int round = 0; round < 3; ++round) {
        constexpr int kJobs = 8;
        std::mutex mutex;
        std::condition_variable changed;
        int started = 0;
        std::vector<std::shared_ptr<SpareThreadJob>> jobs;
        for (int i = 0; i < kJobs; ++i) {
            jobs.push_back(runOnSpareThread([&] {
                std::unique_lock<std::mutex> lock(mutex);
                ++started;
                changed.notify_all();
                changed.wait(lock, [&] { return started == kJobs; });
            }));
            ASSERT_TRUE(jobs.back());
        }
        for (const auto& job : jobs) job->wait();
        EXPECT_EQ(started, kJobs);
    }
}

// What the job holds is gone by the time wait() returns.
TEST(SpareThreads, WhatTheJobHoldsIsReleasedBeforeWaitReturns) {
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    std::shared_ptr<SpareThreadJob> job = runOnSpareThread([kept = std::move(held)] {});
    ASSERT_TRUE(job);
    job->wait();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace qw
