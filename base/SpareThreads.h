#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace qw {

// A job started by runOnSpareThread(); wait() returns once it has run to its end.
class SpareThreadJob {
  public:
    void wait();

  private:
    friend class SpareThreads;
    void markDone();

    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
};

// Runs `job` on a thread kept from an earlier job where one is idle, else on a new
// thread. A thread costs far more to start than to keep: under Wine each new one
// clears its megabyte of stack and tells every loaded library, which for a pass over
// many small files is more than their downloads cost. Idle threads end after a few
// seconds without work. Nothing when no thread can be started; the job does not run
// then.
std::shared_ptr<SpareThreadJob> runOnSpareThread(std::function<void()> job);

}  // namespace qw
