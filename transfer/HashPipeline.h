#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Sha256.h"

namespace qw {

class SpareThreadJob;

// Hashes a download on a thread of its own while the worker goes on receiving, so a
// checked download takes little longer than an unchecked one. The worker hands over
// the batch it has just written out and fills another meanwhile: the bytes are never
// copied for the hash, and the worker waits only when the thread is kQueued batches
// behind. A download that ends within its first batch is hashed at its end, without a
// thread.
class HashPipeline {
  public:
    using Batch = std::unique_ptr<char[]>;

    // Batches of `batchBytes` each.
    HashPipeline(std::unique_ptr<Sha256> hasher, std::size_t batchBytes);
    ~HashPipeline();
    HashPipeline(const HashPipeline&) = delete;
    HashPipeline& operator=(const HashPipeline&) = delete;

    // Hashes the first `size` bytes of `batch` after the bytes taken before; `batch`
    // comes back as an emptied one of batchBytes to fill next.
    void take(Batch& batch, std::size_t size);
    // Hashes the `size` bytes at `tail` last and gives the digest of everything; the
    // pipeline is spent afterwards.
    Sha256Digest finish(const char* tail, std::size_t size);

  private:
    void run();

    std::unique_ptr<Sha256> hasher_;
    const std::size_t batchBytes_;
    // Batches taken, in order, the front one being hashed; and emptied ones kept for
    // reuse, so a download allocates its batches once.
    std::deque<std::pair<Batch, std::size_t>> full_;
    std::vector<Batch> spare_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ending_ = false;
    bool inline_ = false;  // no thread could be started
    std::shared_ptr<SpareThreadJob> job_;
};

}  // namespace qw
