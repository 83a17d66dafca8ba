#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "transfer/TransferObserver.h"

namespace qw {

// What a transfer has told so far: enough to show it from where it is.
struct TransferSnapshot {
    std::string status;
    bool connected = false;
    std::optional<std::uint64_t> length;
    // Counting has begun (transferCounting came), towards `countingTotal`.
    bool counting = false;
    std::optional<std::uint64_t> countingTotal;
    std::uint64_t received = 0;
    bool done = false;
    bool failed = false;
};

// The observer of a transfer that runs before anyone shows it: it keeps what the
// transfer told, and once a viewer is attached, hands each report on to it. Reports
// come on the transfer's thread; attach() comes from another.
class TransferRelay : public TransferObserver {
  public:
    // Called on the transfer's thread after the done report has been handed on.
    void setDoneHook(std::function<void(bool failed)> hook) { doneHook_ = std::move(hook); }

    // Shows what happened so far through `replay` (on the calling thread), then hands
    // every later report to `viewer`. A report that comes meanwhile makes it replay
    // again: the viewer is never called from two threads at once, and never while a
    // lock is held (a window may need its own thread to draw).
    void attach(TransferObserver& viewer,
                const std::function<void(const TransferSnapshot&)>& replay);

    TransferSnapshot snapshot();
    // Waits until the transfer has reported done, at most `longest`; whether it has.
    bool waitDone(std::chrono::milliseconds longest);

    void transferStatus(const std::string& text) override;
    void transferConnected() override;
    void transferLength(std::uint64_t totalLength) override;
    void transferCounting(std::uint64_t alreadyThere,
                          std::optional<std::uint64_t> totalLength) override;
    void transferProgress(std::uint64_t received) override;
    void transferDone(bool failed) override;

  private:
    // Takes the report into the snapshot; returns the viewer to hand it to, if any.
    TransferObserver* record(const std::function<void(TransferSnapshot&)>& change);

    std::mutex mutex_;
    std::condition_variable doneSeen_;
    TransferSnapshot state_;
    unsigned long long reports_ = 0;
    TransferObserver* viewer_ = nullptr;
    std::function<void(bool)> doneHook_;
};

}  // namespace qw
