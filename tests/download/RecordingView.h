#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "download/DownloadView.h"

namespace qw::test {

// A download view that records what the dialog shows and runs a real modal loop:
// queued messages (done, cancel, close) are delivered on the thread in RunModal.
class RecordingView : public DownloadView {
  public:
    int RunModal(CHttpDownloadDlg& dialog) override;
    void EndDialog(int result) override;

    void SetStatusText(const std::string& text) override;
    void SetSourceText(const std::string& text) override;
    void SetTimeLeftText(const std::string& text) override;
    void SetRateText(const std::string& text) override;
    void SetCaption(const std::string& text) override;
    void SetProgressRange(std::uint32_t upper) override;
    void SetProgressPosition(std::uint32_t position) override;
    void OpenAnimation() override;
    void PlayAnimation() override;
    void StopAnimation() override;
    void DisableCancel() override;
    void ShowFinished(const std::string& size, const std::string& averageRate) override;
    void ShowErrorBox(const std::string& text) override;
    void PostDone(bool failed) override;

    // Queues the Cancel command / a close request, as a user would from any thread.
    void PostCancel();
    void PostClose();
    // When set, a Cancel command is queued just before the done message.
    bool cancelJustBeforeDone = false;

    struct Record {
        std::vector<std::string> statuses;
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
    };
    Record record() const;

  private:
    enum class Message { Done, DoneFailed, Cancel, Close };
    void post(Message message);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Message> queue_;
    bool ended_ = false;
    int result_ = 0;
    Record record_;
};

}  // namespace qw::test
