#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "transfer/AheadTransfers.h"
#include "transfer/FetchPlan.h"
#include "transfer/HttpTransfer.h"
#include "transfer/TransferRelay.h"

namespace qw {

class BusyBudget;
class FileSystem;
class HttpClient;

// A transfer started before its turn, with what it told so far.
struct AheadTransfer {
    enum class State { Queued, Running, Done };

    FetchPlan plan;
    TransferRelay relay;
    std::unique_ptr<HttpTransfer> transfer;
    // Guarded by the pool's lock.
    State state = State::Queued;
    bool left = false;  // claimed or dropped: no longer the pool's to count
    bool setupFailed = false;
    bool targetCreated = false;
    bool first = false;  // queued ahead of the others
    // The URL's path and server as the transfer started with them: read while it runs,
    // when it may be moving on to a mirror.
    std::string objectPath, serverName;

    // The transfer has ended with its file complete (and matching its hash).
    bool finishedWhole();
    // The transfer has ended in any other way: it has to run again at its turn.
    bool endedUnused();
};

// The one record of the downloads started before their turn: transfers of the files
// that come next, run in the background while the one whose turn it is shows, at most
// `jobs` at once, the one shown counted. They are known by their target under the rule
// by which two names are one file (base/LocalNames.h). Each writes only its plan's
// target (the download's temporary name); one that breaks off keeps no bytes for a
// later resume, and none asks for a login. At its turn the download takes its
// transfer, finished or still running; what the pass no longer wants is dropped, its
// file removed.
//
// Threads: the pass's thread calls every method; a transfer's done report (on its own
// thread) only moves the count under the lock and starts the next queued one.
class AheadQueue : public AheadTransfers {
  public:
    // `busy`: the waits for busy servers, shared with the pass's other transfers.
    AheadQueue(HttpClient& http, FileSystem& files, int jobs, BusyBudget* busy = nullptr);
    // Drops every transfer still held.
    ~AheadQueue();
    AheadQueue(const AheadQueue&) = delete;
    AheadQueue& operator=(const AheadQueue&) = delete;

    int jobs() override;
    // From now on up to `jobs` at once, when that is more.
    void widen(int jobs);
    // Queues `plan` to run when fewer than jobs - 1 run in the background.
    void add(const FetchPlan& plan, bool first = false) override;
    bool holds(const std::string& targetPath) override;
    bool holdsWhole(const std::string& targetPath) override;
    std::optional<FetchPlan> plan(const std::string& targetPath) override;
    // The transfer of `plan`, handed over at its turn: running, or finished whole.
    // Nothing when none was started for it, or it ended in any other way, or it was
    // started for another plan into the same target; such a one is dropped first.
    // `mapAsked` tells whether the transfer of the same plan that ended unused asked
    // for its block map: its turn does not ask again. One still running gets up to
    // `grace` to end before it is judged.
    std::shared_ptr<AheadTransfer> claim(const FetchPlan& plan, bool* mapAsked = nullptr,
                                         std::chrono::milliseconds grace = {});
    void drop(const std::string& targetPath) override;
    void dropAll() override;

  private:
    void startQueuedLocked();
    void finished(const std::shared_ptr<AheadTransfer>& ahead);
    // Takes `ahead` out of the pool's count.
    void leaveLocked(AheadTransfer& ahead);
    // Stops a transfer that left the pool and removes what it wrote.
    void discard(AheadTransfer& ahead);

    HttpClient& http_;
    FileSystem& files_;
    BusyBudget* busy_;
    int jobs_;
    std::size_t background_;
    std::mutex mutex_;
    // By fileNameKey() of the target.
    std::map<std::string, std::shared_ptr<AheadTransfer>> held_;
    std::deque<std::shared_ptr<AheadTransfer>> queued_;
    std::size_t running_ = 0;
};

}  // namespace qw
