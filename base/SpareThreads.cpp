/*
 * Hands each job to a thread already waiting for work or to a new detached one, and gives the
 * caller a handle to wait on. A thread runs its first job directly, then takes others from a
 * shared queue until kIdleLife passes without one. One mutex guards the queue and the idle count,
 * while each handle guards its own finished flag.
 */
#include "base/SpareThreads.h"

#include <chrono>
#include <deque>
#include <system_error>
#include <thread>
#include <utility>

namespace qw {
namespace {

// How long a thread waits for the next job before it ends.
constexpr std::chrono::seconds kIdleLife{5};

}  // namespace

void SpareThreadJob::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return finished_; });
}

void SpareThreadJob::markDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    done_.notify_all();
}

class SpareThreads {
  public:
    // Never destroyed: its threads are detached and may still wait on it while the
    // process ends.
    static SpareThreads& instance() {
        static SpareThreads* const threads = new SpareThreads;
        return *threads;
    }

    std::shared_ptr<SpareThreadJob> run(std::function<void()> job) {
        auto started = std::make_shared<SpareThreadJob>();
        Work work{std::move(job), started};
        std::unique_lock<std::mutex> lock(mutex_);
        // A thread stays counted in idle_ until it has the lock again, so jobs already queued use
        // up idle threads: with idle_ at 2, one queued job leaves a thread free, two do not.
        if (idle_ > queued_.size()) {
            queued_.push_back(std::move(work));
            lock.unlock();
            available_.notify_one();
            return started;
        }
        lock.unlock();
        try {
            std::thread([this, first = std::move(work)]() mutable {
                serve(std::move(first));
            }).detach();
        } catch (const std::system_error&) {
            return nullptr;
        }
        return started;
    }

  private:
    struct Work {
        std::function<void()> job;
        std::shared_ptr<SpareThreadJob> started;
    };

    static void runWork(Work& work) {
        work.job();
        // What the job held goes before anyone waiting for it goes on.
        work.job = nullptr;
        // The first Work lives as long as its thread, so the handle is moved out to be released
        // when this call returns.
        std::shared_ptr<SpareThreadJob> started = std::move(work.started);
        started->markDone();
    }

    void serve(Work work) {
        runWork(work);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++idle_;
            // A job queued just as the time runs out is still taken, as the queue is checked once
            // more under the lock.
            const bool woken =
                available_.wait_for(lock, kIdleLife, [this] { return !queued_.empty(); });
            --idle_;
            if (!woken) return;
            Work next = std::move(queued_.front());
            queued_.pop_front();
            lock.unlock();
            runWork(next);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<Work> queued_;
    std::size_t idle_ = 0;
};

std::shared_ptr<SpareThreadJob> runOnSpareThread(std::function<void()> job) {
    return SpareThreads::instance().run(std::move(job));
}

}  // namespace qw
