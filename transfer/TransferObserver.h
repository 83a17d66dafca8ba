#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qw {

// What one transfer tells whoever shows it, in the order things happen. Every call
// comes on the transfer's own thread; an observer that shows them elsewhere carries
// each out (or queues it) before it returns.
class TransferObserver {
  public:
    virtual ~TransferObserver() = default;

    // A new status line, in the user's language ("Retrieving the file").
    virtual void transferStatus(const std::string& text) = 0;
    // The connection exists: the transfer is under way.
    virtual void transferConnected() = 0;
    // The whole file's length is known and is one the transfer takes.
    virtual void transferLength(std::uint64_t totalLength) = 0;
    // Bytes start coming now, counted from `alreadyThere` (kept bytes before them)
    // towards `totalLength` when that is known.
    virtual void transferCounting(std::uint64_t alreadyThere,
                                  std::optional<std::uint64_t> totalLength) = 0;
    // `received` bytes of the file are in place.
    virtual void transferProgress(std::uint64_t received) = 0;
    // The transfer has ended: `failed` with its failure text set, or not (a complete
    // file, or one broken off by abort()). Nothing is reported after it.
    virtual void transferDone(bool failed) = 0;
};

}  // namespace qw
