#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "dialog/QueuedDialogView.h"

namespace qw {
class ProgressModel;
}

namespace qw::test {

// What a download dialog showed, gathered from the states it was shown.
struct ShownRecord {
    std::vector<std::string> statuses;  // every status line, repeats included
    std::string source, timeLeft, rate;
    std::string caption = "Quellwind";
    std::uint32_t rangeUpper = 100;
    std::uint32_t position = 0;
    int rangeCalls = 0;
    bool animationOpen = false, animationPlaying = false, cancelDisabled = false;
    std::vector<std::string> errorBoxes;
    // Size and average rate of a completed download; empty: none was shown.
    std::string finishedSize, finishedRate;
    int doneMessages = 0;
    bool doneFailed = false;
    std::vector<std::string> order;  // "init", "done", "destroy", ...

    // Takes in `state`, shown after `previous`.
    void add(const DownloadState& previous, const DownloadState& state);
};

// A download view that records what the dialog shows and runs a real modal loop:
// queued messages (done, cancel, close) are delivered on the thread in RunModal.
class RecordingView : public QueuedDialogView {
  public:
    int RunModal(DialogLoop& loop) override;

    // Queues the Cancel command / a close request, as a user would from any thread.
    void PostCancel() { Post(DialogEvent::Cancel); }
    void PostClose() { Post(DialogEvent::Close); }
    void Post(DialogEvent event) override;
    // When set, a Cancel command is queued just before the done message.
    bool cancelJustBeforeDone = false;

    using Record = ShownRecord;
    Record record() const;

  protected:
    void Show(const DownloadState& state) override;
    void ShowErrorBox(const std::string& text) override;
    void Delivering(DialogEvent event) override;

  private:
    mutable std::mutex mutex_;
    DownloadState shown_;
    Record record_;
};

// Records the states a progress model made, for tests that drive the model (or a
// dialog's handlers) with no window: each record() takes in what was made since.
class ModelRecording {
  public:
    explicit ModelRecording(ProgressModel& model) : model_(model) {}
    ShownRecord record();

  private:
    ProgressModel& model_;
    DownloadState shown_;
    ShownRecord record_;
};

// Posts that go nowhere, for a model tested without a view.
class IgnoredPosts : public DialogPost {
  public:
    void Post(DialogEvent) override {}
};

}  // namespace qw::test
