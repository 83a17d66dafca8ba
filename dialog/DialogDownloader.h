#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dialog/DownloadView.h"
#include "transfer/AheadQueue.h"
#include "transfer/BusyBudget.h"
#include "transfer/Downloader.h"

namespace qw {

class FileSystem;
class HttpClient;

// The update pass's downloader: one modal CHttpDownloadDlg per download, shown
// through a fresh view from the factory. Its transfers, those run ahead too, share one
// BusyBudget, new for each pass.
class DialogDownloader : public Downloader {
  public:
    using ViewFactory = std::function<std::unique_ptr<DownloadView>()>;
    // Receives the dialog's failure text after a download that failed.
    using FailureSink = std::function<void(const std::string& failureText)>;

    // Told of a download that had already finished in the background when its turn
    // came, for which no dialog showed: the file's name and size.
    using FinishedSink = std::function<void(const std::string& fileName, std::uint64_t size)>;

    DialogDownloader(ViewFactory makeView, HttpClient& http, FileSystem& files);
    ~DialogDownloader() override;

    using Downloader::download;
    DownloadResult download(const FetchPlan& plan, DownloadReport& report) override;

    // Up to `jobs` transfers at once (1: one at a time): the next downloads run in the
    // background while the dialog shows one, and a dialog whose transfer has already
    // finished is not shown at all. Once a server answers as a stream of a shared
    // connection (HTTP/2), up to `streams` (when more than `jobs`): they cost the
    // server no connection of their own.
    void setJobs(int jobs, int streams = 0);
    void newPass() override { busy_.reset(); }
    AheadTransfers* ahead() override { return ahead_.get(); }

    // A download that runs ahead and is still running at its turn gets up to `grace`
    // to arrive before its dialog shows, where a window costs more than the last round
    // trips of a small file (Wine draws it through the X server and a window manager).
    void setWindowGrace(std::chrono::milliseconds grace) { windowGrace_ = grace; }

    void setFailureSink(FailureSink sink) { failureSink_ = std::move(sink); }
    void setFinishedSink(FinishedSink sink) { finishedSink_ = std::move(sink); }
    // The failure text of the last download ("" when it did not fail).
    const std::string& lastFailureText() const { return lastFailureText_; }

  private:
    DownloadResult downloadOnce(const FetchPlan& plan, DownloadReport& report);

    ViewFactory makeView_;
    HttpClient& http_;
    FileSystem& files_;
    FailureSink failureSink_;
    FinishedSink finishedSink_;
    std::string lastFailureText_;
    BusyBudget busy_;
    std::chrono::milliseconds windowGrace_{0};
    std::unique_ptr<AheadQueue> ahead_;
    int streams_ = 0;
};

}  // namespace qw
