#include "transfer/HashPipeline.h"

#include "base/SpareThreads.h"

namespace qw {
namespace {

// Batches waiting or being hashed: with the one the worker fills, the memory a checked
// download holds for its hash (2 MiB in batches of 256 KiB). The network and the hash
// both come in bursts on a busy machine: a deep queue of small batches lets either run
// ahead of the other for a while instead of waiting for it.
constexpr std::size_t kQueued = 7;

}  // namespace

HashPipeline::HashPipeline(std::unique_ptr<Sha256> hasher, std::size_t batchBytes)
    : hasher_(std::move(hasher)), batchBytes_(batchBytes) {}

HashPipeline::~HashPipeline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    if (job_) job_->wait();
}

void HashPipeline::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !full_.empty() || ending_; });
        if (full_.empty()) return;
        const auto& [batch, size] = full_.front();
        lock.unlock();
        hasher_->update(batch.get(), size);
        lock.lock();
        spare_.push_back(std::move(full_.front().first));
        full_.pop_front();
        changed_.notify_all();
    }
}

void HashPipeline::take(Batch& batch, std::size_t size) {
    // The thread comes with the first batch: a file smaller than one is hashed at its
    // end, quicker than a thread would start.
    if (!job_ && !inline_) {
        job_ = runOnSpareThread([this] { run(); });
        // Without a second thread the batches are hashed in line: slower, still right.
        inline_ = !job_;
    }
    if (inline_) {
        hasher_->update(batch.get(), size);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return full_.size() < kQueued; });
    full_.emplace_back(std::move(batch), size);
    if (spare_.empty()) {
        batch.reset(new char[batchBytes_]);
    } else {
        batch = std::move(spare_.back());
        spare_.pop_back();
    }
    changed_.notify_all();
}

Sha256Digest HashPipeline::finish(const char* tail, std::size_t size) {
    if (job_) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return full_.empty(); });
            ending_ = true;
        }
        changed_.notify_all();
        job_->wait();
        job_.reset();
    }
    // The thread is gone: the hasher is this thread's again.
    hasher_->update(tail, size);
    return hasher_->finish();
}

}  // namespace qw
