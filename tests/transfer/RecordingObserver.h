/*
 * Turns a transfer's callbacks into text lines and counters that a test compares afterwards. The
 * callbacks write under one mutex, which waitDone, steps and lines take too. transferDone sets the
 * end flag and wakes waitDone. The plain counter getters take no lock, so read them once waitDone
 * has returned true.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "transfer/TransferObserver.h"

namespace qw::test {

// Records every report as a line ("length 5", "done failed") and lets the test wait
// for the end. `onProgress` runs on the transfer's thread.
class RecordingObserver : public TransferObserver {
  public:
    void transferStatus(const std::string& text) override {
        add("status " + text);
        // Called after add has released the mutex, so the hook may read the recorded lines.
        if (onStatus) onStatus(text);
    }
    void transferConnected() override { add("connected"); }
    void transferLength(std::uint64_t totalLength) override {
        add("length " + std::to_string(totalLength));
    }
    void transferCounting(std::uint64_t alreadyThere,
                          std::optional<std::uint64_t> totalLength) override {
        add("counting " + std::to_string(alreadyThere) + " of " +
            (totalLength ? std::to_string(*totalLength) : "?"));
    }
    void transferProgress(std::uint64_t received) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // An unchanged count is a step back too: each report must exceed the last, and the first
        // must exceed 0.
        if (received <= lastReceived_) ++backwards_;
        lastReceived_ = received;
        ++progressCalls_;
        // Runs with the mutex held: a hook that called lines, steps or waitDone would lock up.
        if (onProgress) onProgress();
    }
    void transferDone(bool failed) override {
        // Comes before the lock because add takes the same mutex. The line is thus recorded before
        // the waiter wakes.
        add(failed ? "done failed" : "done");
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        ended.notify_all();
    }

    bool waitDone() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers a transfer that ended before the wait began. False means 60 seconds
        // passed.
        return ended.wait_for(lock, std::chrono::seconds(60), [this] { return ended_; });
    }
    // Every line but the status lines, which depend on the platform's client.
    std::vector<std::string> steps() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const std::string& line : lines_)
            if (line.rfind("status ", 0) != 0) out.push_back(line);
        return out;
    }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    std::uint64_t lastReceived() const { return lastReceived_; }
    int backwards() const { return backwards_; }
    int progressCalls() const { return progressCalls_; }

    std::function<void()> onProgress;
    std::function<void(const std::string&)> onStatus;

  private:
    void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    }
    mutable std::mutex mutex_;
    std::condition_variable ended;
    std::vector<std::string> lines_;
    std::uint64_t lastReceived_ = 0;
    int backwards_ = 0;
    int progressCalls_ = 0;
    bool ended_ = false;
};

}  // namespace qw::test
