#include "download/HashPipeline.h"

#include "base/SpareThreads.h"

namespace qw {
namespace {

constexpr std::size_t kBatchBytes = 256 * 1024;
// Batches in flight: the one filling and up to this many full ones.
constexpr std::size_t kQueuedBatches = 3;

}  // namespace

HashPipeline::HashPipeline(std::unique_ptr<Sha256> hasher) : hasher_(std::move(hasher)) {
    filling_.reserve(kBatchBytes);
}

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
        std::vector<char>& batch = full_.front();
        lock.unlock();
        hasher_->update(batch.data(), batch.size());
        lock.lock();
        spare_.push_back(std::move(full_.front()));
        full_.pop_front();
        changed_.notify_all();
    }
}

void HashPipeline::handOver() {
    // The thread comes with the first full batch: a file smaller than a batch is
    // hashed at its end, quicker than a thread would start.
    if (!job_ && !inline_) {
        job_ = runOnSpareThread([this] { run(); });
        // Without a second thread the batches are hashed in line: slower, still right.
        inline_ = !job_;
    }
    if (inline_) {
        hasher_->update(filling_.data(), filling_.size());
        filling_.clear();
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return full_.size() < kQueuedBatches; });
    full_.push_back(std::move(filling_));
    if (spare_.empty()) {
        filling_ = std::vector<char>();
        filling_.reserve(kBatchBytes);
    } else {
        filling_ = std::move(spare_.back());
        spare_.pop_back();
        filling_.clear();
    }
    changed_.notify_all();
}

void HashPipeline::update(const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    filling_.insert(filling_.end(), bytes, bytes + size);
    if (filling_.size() >= kBatchBytes) handOver();
}

Sha256Digest HashPipeline::finish() {
    // No thread: nothing was handed over, or all of it was hashed in line.
    if (!job_) {
        hasher_->update(filling_.data(), filling_.size());
        filling_.clear();
        return hasher_->finish();
    }
    if (!filling_.empty()) handOver();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return full_.empty(); });
        ending_ = true;
    }
    changed_.notify_all();
    job_->wait();
    job_.reset();
    return hasher_->finish();
}

}  // namespace qw
