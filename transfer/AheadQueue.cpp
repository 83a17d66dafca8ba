/*
 * Runs transfers in the background and hands them over or removes them at their turn. Each one is
 * in held_ under its target's key and, until it starts, in queued_ too, while running_ counts the
 * slots taken. Whatever adds a transfer or frees a slot calls startQueuedLocked() under mutex_.
 * Waiting for a transfer and ending it happen outside that lock, because its done hook,
 * finished(), takes the same lock on the transfer's thread.
 */
#include "transfer/AheadQueue.h"

#include <vector>

#include "base/LocalNames.h"
#include "base/Trace.h"
#include "platform/Files.h"
#include "platform/QuietRemove.h"

namespace qw {
// Reads `transfer`, so it must not be called after discard() has reset it.
bool AheadTransfer::finishedWhole() {
    const TransferSnapshot seen = relay.snapshot();
    return seen.done && !seen.failed && !setupFailed && !transfer->abortRequested() &&
           !transfer->hashMismatch();
}

// False for a transfer still running, as finishedWhole() is too; claim() relies on that to hand
// over a running one. A failed setup is tested first, since such a transfer never ran and its
// relay need not say done.
bool AheadTransfer::endedUnused() {
    if (setupFailed) return true;
    const TransferSnapshot seen = relay.snapshot();
    return seen.done && !finishedWhole();
}

// One job is the download shown, the rest run behind it: 3 jobs give 2 in the background, while 1
// or less gives none and add() then ignores every plan.
AheadQueue::AheadQueue(HttpClient& http, FileSystem& files, int jobs, BusyBudget* busy)
    : http_(http),
      files_(files),
      busy_(busy),
      jobs_(jobs > 1 ? jobs : 1),
      background_(jobs > 1 ? static_cast<std::size_t>(jobs - 1) : 0) {}

// The done hooks hold `this`, so the transfers still held must end before the members go.
AheadQueue::~AheadQueue() { dropAll(); }

int AheadQueue::jobs() {
    std::lock_guard<std::mutex> guard(mutex_);
    return jobs_;
}

void AheadQueue::widen(int jobs) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The limit never shrinks. Going from 2 jobs to 4 raises background_ from 1 to 3, and up to
    // two more queued transfers start at once.
    if (jobs <= jobs_) return;
    jobs_ = jobs;
    background_ = static_cast<std::size_t>(jobs - 1);
    startQueuedLocked();
}

void AheadQueue::add(const FetchPlan& plan, bool first) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (background_ == 0) return;
    const std::string key = fileNameKey(plan.targetPath);
    // The first plan for a target stays, even when the new one differs; claim() sorts that out by
    // comparing plans.
    if (held_.count(key)) return;
    auto ahead = std::make_shared<AheadTransfer>();
    // Kept as given, for claim() to compare with the plan of the turn; only the copy below is
    // changed.
    ahead->plan = plan;
    FetchPlan background = plan;
    // Bytes of a break go with the file: the turn fetches again, and keeps its own.
    background.partialSlot.clear();
    ahead->transfer =
        std::make_unique<HttpTransfer>(http_, files_, std::move(background), ahead->relay, busy_);
    ahead->transfer->allowLogin(false);
    // The transfer's own relay holds the hook, so a shared pointer in it would keep the transfer
    // alive for good.
    std::weak_ptr<AheadTransfer> weak = ahead;
    ahead->relay.setDoneHook([this, weak](bool) {
        if (std::shared_ptr<AheadTransfer> ended = weak.lock()) finished(ended);
    });
    held_.emplace(key, ahead);
    // Behind those queued first before it, in the order they came.
    ahead->first = first;
    auto at = queued_.end();
    // With F1, F2, N1 queued, a new F3 marked first goes before N1.
    if (first) {
        at = queued_.begin();
        while (at != queued_.end() && (*at)->first) ++at;
    }
    queued_.insert(at, std::move(ahead));
    startQueuedLocked();
}

bool AheadQueue::holds(const std::string& targetPath) {
    std::lock_guard<std::mutex> guard(mutex_);
    return held_.count(fileNameKey(targetPath)) > 0;
}

bool AheadQueue::holdsWhole(const std::string& targetPath) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = held_.find(fileNameKey(targetPath));
    // The state is tested first, so a transfer still running is not asked for its result.
    return found != held_.end() && found->second->state == AheadTransfer::State::Done &&
           found->second->finishedWhole();
}

std::optional<FetchPlan> AheadQueue::plan(const std::string& targetPath) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = held_.find(fileNameKey(targetPath));
    if (found == held_.end()) return std::nullopt;
    return found->second->plan;
}

void AheadQueue::startQueuedLocked() {
    while (running_ < background_ && !queued_.empty()) {
        std::shared_ptr<AheadTransfer> next = std::move(queued_.front());
        queued_.pop_front();
        // claim() and drop() take an entry out of held_ only; what they leave in the queue is
        // skipped here.
        if (next->left) continue;
        // Remembered for discard(), which removes the target only when this transfer created it.
        next->targetCreated = next->transfer->prepare() == HttpTransfer::Setup::Ready;
        next->objectPath = next->transfer->objectPath();
        next->serverName = next->transfer->serverName();
        if (!next->targetCreated || !next->transfer->start()) {
            // A failed setup takes no slot, so the loop tries the next. The entry stays held as
            // Done until its turn or a drop clears it.
            next->setupFailed = true;
            next->state = AheadTransfer::State::Done;
            continue;
        }
        // A transfer that ends at once waits in finished() for the lock held here, so it finds
        // Running already set.
        next->state = AheadTransfer::State::Running;
        ++running_;
    }
}

void AheadQueue::finished(const std::shared_ptr<AheadTransfer>& ahead) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Only the step from Running to Done gives back a slot, so a repeated report cannot lower the
    // count twice.
    if (ahead->state != AheadTransfer::State::Running) return;
    ahead->state = AheadTransfer::State::Done;
    // One still held waits for its turn, which takes it or drops it.
    if (!ahead->left) --running_;
    startQueuedLocked();
}

void AheadQueue::leaveLocked(AheadTransfer& ahead) {
    // The slot is given back here even if the transfer runs on, and `left` keeps finished() from
    // giving it back again. running_ is unsigned: one step below 0 would wrap to a huge number and
    // nothing would start any more.
    if (ahead.state == AheadTransfer::State::Running && !ahead.left) --running_;
    ahead.left = true;
}

std::shared_ptr<AheadTransfer> AheadQueue::claim(const FetchPlan& plan, bool* mapAsked,
                                                 std::chrono::milliseconds grace) {
    std::shared_ptr<AheadTransfer> ahead;
    AheadTransfer::State state = AheadTransfer::State::Queued;
    {
        // Taken out under the lock: from here on only this thread looks at it.
        std::lock_guard<std::mutex> guard(mutex_);
        const auto found = held_.find(fileNameKey(plan.targetPath));
        if (found == held_.end()) return nullptr;
        ahead = found->second;
        held_.erase(found);
        // Copied under the lock, as finished() may change it from the transfer's thread
        // afterwards.
        state = ahead->state;
        leaveLocked(*ahead);
        startQueuedLocked();
    }
    // Never started, so there is no file to remove; the caller fetches by itself.
    if (state == AheadTransfer::State::Queued) return nullptr;
    const bool same = ahead->plan == plan;
    if (grace.count() > 0 && same) ahead->relay.waitDone(grace);
    if (!same || ahead->endedUnused()) {
        // Set only on this path; in all other cases the caller's value stays as it was.
        if (mapAsked) *mapAsked = same && ahead->transfer->blockMapAsked();
        QW_TRACE("The transfer run ahead for %s is not used\n", plan.targetPath.c_str());
        discard(*ahead);
        return nullptr;
    }
    return ahead;
}

void AheadQueue::drop(const std::string& targetPath) {
    std::shared_ptr<AheadTransfer> ahead;
    bool started = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto found = held_.find(fileNameKey(targetPath));
        if (found == held_.end()) return;
        ahead = found->second;
        held_.erase(found);
        // A transfer still queued has no thread and no file, so discard() is not needed for it.
        started = ahead->state != AheadTransfer::State::Queued;
        leaveLocked(*ahead);
        startQueuedLocked();
    }
    if (started) discard(*ahead);
}

void AheadQueue::dropAll() {
    std::vector<std::shared_ptr<AheadTransfer>> started;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto& entry : held_) {
            // `started` shares ownership, so these outlive the clearing of held_ and can be ended
            // after the lock is released.
            if (entry.second->state != AheadTransfer::State::Queued)
                started.push_back(entry.second);
            leaveLocked(*entry.second);
        }
        held_.clear();
        queued_.clear();
    }
    for (const std::shared_ptr<AheadTransfer>& ahead : started) discard(*ahead);
}

// Call it without mutex_ held: ending the transfer waits for its thread, which may itself be
// waiting for that lock in finished().
void AheadQueue::discard(AheadTransfer& ahead) {
    ahead.transfer->abort();
    // Gone with its thread and its file handle (a transfer stopped early keeps its
    // target open), so the file can be removed.
    ahead.transfer.reset();
    // A target that was never created may be someone else's file.
    if (!ahead.targetCreated) return;
    removeQuietly(files_, ahead.plan.targetPath, "The file of a transfer run ahead");
}

}  // namespace qw
