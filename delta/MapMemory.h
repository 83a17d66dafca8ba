#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace qw {

// The memory the block maps of a pass may hold together, shared by its transfers
// (those that run ahead too): each delta update takes what its map will cost
// (matchingMemory) before it holds any of it, in the order they ask, and gives it back
// when it ends. So a few big maps are matched one after another rather than at once.
class MapMemory {
  public:
    class Grant {
      public:
        Grant(Grant&& other) noexcept : owner_(other.owner_), bytes_(other.bytes_) {
            other.owner_ = nullptr;
        }
        Grant& operator=(Grant&& other) noexcept {
            std::swap(owner_, other.owner_);
            std::swap(bytes_, other.bytes_);
            return *this;
        }
        ~Grant();
        std::uint64_t bytes() const { return bytes_; }

      private:
        friend class MapMemory;
        Grant(MapMemory* owner, std::uint64_t bytes) : owner_(owner), bytes_(bytes) {}
        MapMemory* owner_;
        std::uint64_t bytes_;
    };

    explicit MapMemory(std::uint64_t capacity) : capacity_(capacity) {}

    // Waits until `bytes` are free and every earlier asker was served, looking at
    // `abort` every few milliseconds. Nothing when `bytes` is more than the whole
    // capacity (such a map is never held) or abort came first.
    std::optional<Grant> take(std::uint64_t bytes, const std::atomic<bool>& abort);

    std::uint64_t capacity() const { return capacity_; }
    // The most bytes held at once so far.
    std::uint64_t peak() const;

  private:
    void release(std::uint64_t bytes);
    // The next ticket is served, passing over those whose askers left.
    void serveNextLocked();

    const std::uint64_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t used_ = 0;
    std::uint64_t peak_ = 0;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t serving_ = 0;
    std::set<std::uint64_t> left_;
};

// What the maps of a pass may hold together: 64 MiB, twice a map at its cap.
constexpr std::uint64_t kPassMapMemory = 64 * 1024 * 1024;

// The pass's (the process runs one): kPassMapMemory.
MapMemory& passMapMemory();

}  // namespace qw
