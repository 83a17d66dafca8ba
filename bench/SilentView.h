#pragma once

// A download view that shows nothing: the benchmarks measure the transfer, not the
// drawing.
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "download/DownloadView.h"
#include "download/HttpDownloadDlg.h"

namespace qw::bench {

class SilentView : public qw::DownloadView {
  public:
    int RunModal(qw::CHttpDownloadDlg& dialog) override {
        dialog.OnInitDialog();
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return ended_ || !done_.empty(); });
            if (ended_) break;
            const bool failed = done_.front();
            done_.pop_front();
            lock.unlock();
            dialog.OnDownloadDone(failed ? 1 : 0, 0);
        }
        dialog.OnDestroy();
        return result_;
    }
    void EndDialog(int result) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        result_ = result;
        wake_.notify_all();
    }
    void PostDone(bool failed) override {
        std::lock_guard<std::mutex> lock(mutex_);
        done_.push_back(failed);
        wake_.notify_all();
    }
    void SetStatusText(const std::string&) override {}
    void SetSourceText(const std::string&) override {}
    void SetTimeLeftText(const std::string&) override {}
    void SetRateText(const std::string&) override {}
    void SetCaption(const std::string&) override {}
    void SetProgressRange(std::uint32_t) override {}
    void SetProgressPosition(std::uint32_t) override {}
    void OpenAnimation() override {}
    void PlayAnimation() override {}
    void StopAnimation() override {}
    void DisableCancel() override {}
    void ShowErrorBox(const std::string& text) override {
        std::fprintf(stderr, "%s\n", text.c_str());
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<bool> done_;
    bool ended_ = false;
    int result_ = 0;
};

}  // namespace qw::bench
