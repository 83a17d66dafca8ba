#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Sha256.h"

namespace qw {

class SpareThreadJob;

// Hashes a download on a thread of its own while the worker goes on receiving, so a
// checked download takes little longer than an unchecked one (a download smaller
// than a batch is hashed at its end, without a thread). The worker's chunks are
// gathered into batches; one batch is hashed while the next one fills (the worker
// waits only when both are full).
class HashPipeline {
  public:
    explicit HashPipeline(std::unique_ptr<Sha256> hasher);
    ~HashPipeline();
    HashPipeline(const HashPipeline&) = delete;
    HashPipeline& operator=(const HashPipeline&) = delete;

    void update(const void* data, std::size_t size);
    // The digest of everything given; the pipeline is spent afterwards.
    Sha256Digest finish();

  private:
    void run();
    void handOver();

    std::unique_ptr<Sha256> hasher_;
    std::vector<char> filling_;
    // Full batches in the order they came, the front one being hashed; and emptied
    // ones kept for reuse, so a download allocates its batches once.
    std::deque<std::vector<char>> full_;
    std::vector<std::vector<char>> spare_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ending_ = false;
    bool inline_ = false;  // no thread could be started
    std::shared_ptr<SpareThreadJob> job_;
};

}  // namespace qw
