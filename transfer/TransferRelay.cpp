/*
 * Records each report of a transfer in a snapshot and passes it on to the viewer, if one is
 * attached. The reporting methods go through record(), which changes the snapshot under the mutex
 * and returns the viewer, so that the viewer is called after the lock is released. The report
 * count lets attach() see whether the snapshot it replayed is still current.
 */
#include "transfer/TransferRelay.h"

namespace qw {

void TransferRelay::attach(TransferObserver& viewer,
                           const std::function<void(const TransferSnapshot&)>& replay) {
    for (;;) {
        TransferSnapshot seen;
        unsigned long long reportsSeen = 0;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            seen = state_;
            reportsSeen = reports_;
        }
        // Runs without the lock, so reports may arrive meanwhile. It can run several times, each
        // time with the full state so far.
        replay(seen);
        std::lock_guard<std::mutex> guard(mutex_);
        // If the count was 7 before the replay and is 8 now, the viewer has missed a report and
        // the loop replays again. Checking and setting the viewer under one lock leaves no gap for
        // a report to slip through.
        if (reports_ == reportsSeen) {
            viewer_ = &viewer;
            return;
        }
    }
}

TransferSnapshot TransferRelay::snapshot() {
    std::lock_guard<std::mutex> guard(mutex_);
    return state_;
}

TransferObserver* TransferRelay::record(const std::function<void(TransferSnapshot&)>& change) {
    std::lock_guard<std::mutex> guard(mutex_);
    change(state_);
    ++reports_;
    return viewer_;
}

bool TransferRelay::waitDone(std::chrono::milliseconds longest) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is checked before waiting, so a transfer that is already done returns at once.
    return doneSeen_.wait_for(lock, longest, [this] { return state_.done; });
}

void TransferRelay::transferStatus(const std::string& text) {
    if (TransferObserver* viewer = record([&](TransferSnapshot& s) { s.status = text; }))
        viewer->transferStatus(text);
}

void TransferRelay::transferConnected() {
    if (TransferObserver* viewer = record([](TransferSnapshot& s) { s.connected = true; }))
        viewer->transferConnected();
}

void TransferRelay::transferLength(std::uint64_t totalLength) {
    if (TransferObserver* viewer = record([&](TransferSnapshot& s) { s.length = totalLength; }))
        viewer->transferLength(totalLength);
}

void TransferRelay::transferCounting(std::uint64_t alreadyThere,
                                     std::optional<std::uint64_t> totalLength) {
    if (TransferObserver* viewer = record([&](TransferSnapshot& s) {
            s.counting = true;
            s.countingTotal = totalLength;
            s.received = alreadyThere;
        }))
        viewer->transferCounting(alreadyThere, totalLength);
}

void TransferRelay::transferProgress(std::uint64_t received) {
    if (TransferObserver* viewer = record([&](TransferSnapshot& s) { s.received = received; }))
        viewer->transferProgress(received);
}

void TransferRelay::transferDone(bool failed) {
    if (TransferObserver* viewer = record([&](TransferSnapshot& s) {
            s.done = true;
            s.failed = failed;
        }))
        viewer->transferDone(failed);
    doneSeen_.notify_all();
    if (doneHook_) doneHook_(failed);
}

}  // namespace qw
