// Runs one download through CHttpDownloadDlg and the platform's HTTP client with a
// silent view: download-bench <url> <target>. Exit code 0 when the file is complete.
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "download/DownloadView.h"
#include "download/HttpDownloadDlg.h"
#include "platform/Files.h"
#include "platform/Http.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: download-bench <url> <target>\n");
        return 2;
    }
    auto client = qw::createHttpClient();
    SilentView view;
    qw::CHttpDownloadDlg dialog(view, *client, qw::systemFileSystem());
    dialog.m_sourceUrl = argv[1];
    dialog.m_targetPath = argv[2];
    const int result = dialog.DoModal();
    if (result != qw::IDOK_RESULT)
        std::fprintf(stderr, "failed: %s\n", dialog.m_failureText.c_str());
    return result == qw::IDOK_RESULT ? 0 : 1;
}
