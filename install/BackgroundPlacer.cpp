/*
 * Moves placement jobs between the pass's thread and one placing thread. place queues a job, run
 * takes it, places it with the lock released and puts it into finished_, and collect hands the
 * result to the job's callback on the caller's thread. The mutex guards the queue, working_,
 * finished_, failure_ and stopping_; unfinished_ and thread_ belong to the calling side. An
 * exception on the placing thread ends that thread and surfaces in collect. The pass should end
 * with drain, as only that finishes the placements.
 */
#include "install/BackgroundPlacer.h"

#include <system_error>
#include <utility>

#include "base/LocalNames.h"
#include "install/FilePlacement.h"

namespace qw {

BackgroundPlacer::BackgroundPlacer(FileSystem& files) : files_(files) {}

BackgroundPlacer::~BackgroundPlacer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // run leaves on stopping_ only once the queue is empty, so this waits for the remaining jobs.
    // Without a started thread there is nothing to join.
    if (thread_.joinable()) thread_.join();
}

bool BackgroundPlacer::startThread() {
    // Made on first use: a pass with nothing to install makes none.
    if (thread_.joinable()) return true;
    try {
        thread_ = std::thread([this] { run(); });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void BackgroundPlacer::place(const std::string& localName, const std::string& temp,
                             std::vector<std::string> backups, Done done) {
    // Comes first so that an earlier failure is thrown before another job is queued for a thread
    // that has ended.
    collect();
    if (!startThread()) {
        // Without a second thread the file is placed right here: slower, still right.
        Job job{localName, temp, std::move(backups), std::move(done)};
        job.placed = placeDownloadedFile(files_, job.localName, job.temp, job.backups, job.finish);
        std::lock_guard<std::mutex> lock(mutex_);
        finished_.push_back(std::move(job));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.push_back(Job{localName, temp, std::move(backups), std::move(done)});
    }
    changed_.notify_all();
}

void BackgroundPlacer::collect() {
    std::vector<Job> finished;
    std::exception_ptr failure;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapped out under the lock so that the callbacks run without it; one that calls pending
        // would otherwise lock the mutex twice.
        finished.swap(finished_);
        failure = failure_;
    }
    for (Job& job : finished) {
        unfinished_.push_back(job.finish);
        job.done(job.placed);
    }
    // Thrown after the callbacks, so files placed before the failure are still reported. failure_
    // stays set, and later calls throw again.
    if (failure) std::rethrow_exception(failure);
}

void BackgroundPlacer::drain() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The failure must end the wait too, because the thread then stops with jobs possibly
        // still queued.
        changed_.wait(lock, [this] { return (queued_.empty() && working_.empty()) || failure_; });
    }
    // If this throws, the flush and the deletion of old versions below do not happen.
    collect();
    finishPlacements(files_, unfinished_);
    unfinished_.clear();
}

bool BackgroundPlacer::pending(const std::string& localName) {
    // One lock covers both places, so a job on its way from the queue to working_ cannot be
    // missed.
    std::lock_guard<std::mutex> lock(mutex_);
    // Under the pass's one rule for names: on Windows "A.txt" waits for "a.txt".
    if (!working_.empty() && sameFileName(working_, localName)) return true;
    for (const Job& job : queued_) {
        if (sameFileName(job.localName, localName)) return true;
    }
    return false;
}

void BackgroundPlacer::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queued_.empty() || stopping_; });
        if (queued_.empty() || failure_) return;
        Job job = std::move(queued_.front());
        queued_.pop_front();
        // Set under the same lock as the pop; otherwise drain could see an empty queue and no work
        // while a file is still to be placed.
        working_ = job.localName;
        lock.unlock();
        std::exception_ptr failure;
        try {
            job.placed =
                placeDownloadedFile(files_, job.localName, job.temp, job.backups, job.finish);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        working_.clear();
        if (failure) {
            // The failed job is not added to finished_, so its callback never runs.
            failure_ = failure;
        } else {
            finished_.push_back(std::move(job));
        }
        changed_.notify_all();
        if (failure_) return;
    }
}

}  // namespace qw
