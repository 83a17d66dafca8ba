/*
 * Shares a fixed number of bytes among threads, first come, first served. A caller of take() draws
 * a ticket and sleeps until it is the one being served and its bytes fit; the Grant it gets
 * returns them when destroyed.
 */
#include "delta/MapMemory.h"

#include <chrono>

namespace qw {

// A grant that was moved from has no owner, so its bytes are given back once.
MapMemory::Grant::~Grant() {
    if (owner_) owner_->release(bytes_);
}

std::optional<MapMemory::Grant> MapMemory::take(std::uint64_t bytes,
                                                const std::atomic<bool>& abort) {
    // Such a request could never fit and would block every later ticket.
    if (bytes > capacity_) return std::nullopt;
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    while (serving_ != ticket || used_ + bytes > capacity_) {
        if (abort) {
            if (serving_ == ticket) {
                serveNextLocked();
            } else {
                // Remembered so that its turn is skipped: if 4 leaves while 3 is served, 5 comes
                // after 3.
                left_.insert(ticket);
            }
            changed_.notify_all();
            return std::nullopt;
        }
        // Abort comes from another thread without a word to this one: looked at often.
        changed_.wait_for(lock, std::chrono::milliseconds(10));
    }
    used_ += bytes;
    peak_ = std::max(peak_, used_);
    serveNextLocked();
    changed_.notify_all();
    return Grant(this, bytes);
}

std::uint64_t MapMemory::peak() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return peak_;
}

void MapMemory::release(std::uint64_t bytes) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        used_ -= bytes;
    }
    changed_.notify_all();
}

void MapMemory::serveNextLocked() {
    ++serving_;
    while (left_.erase(serving_) > 0) ++serving_;
}

MapMemory& passMapMemory() {
    static MapMemory memory(kPassMapMemory);
    return memory;
}

}  // namespace qw
