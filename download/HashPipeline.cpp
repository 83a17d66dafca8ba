#include "download/HashPipeline.h"

#include <system_error>

namespace qw {
namespace {

constexpr std::size_t kBatchBytes = 256 * 1024;

}  // namespace

HashPipeline::HashPipeline(std::unique_ptr<Sha256> hasher) : hasher_(std::move(hasher)) {
    filling_.reserve(kBatchBytes);
    hashing_.reserve(kBatchBytes);
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // Without a second thread the batches are hashed in line: slower, still right.
        inline_ = true;
    }
}

HashPipeline::~HashPipeline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void HashPipeline::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return busy_ || ending_; });
        if (!busy_) return;
        lock.unlock();
        hasher_->update(hashing_.data(), hashing_.size());
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

void HashPipeline::handOver() {
    if (inline_) {
        hasher_->update(filling_.data(), filling_.size());
        filling_.clear();
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    hashing_.swap(filling_);
    filling_.clear();
    busy_ = true;
    changed_.notify_all();
}

void HashPipeline::update(const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    filling_.insert(filling_.end(), bytes, bytes + size);
    if (filling_.size() >= kBatchBytes) handOver();
}

Sha256Digest HashPipeline::finish() {
    if (!filling_.empty()) handOver();
    if (inline_) return hasher_->finish();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
    return hasher_->finish();
}

}  // namespace qw
