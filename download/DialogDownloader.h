#pragma once

#include <functional>
#include <memory>
#include <string>

#include "download/DownloadView.h"
#include "download/Downloader.h"

namespace qw {

class FileSystem;
class HttpClient;

// The update pass's downloader: one modal CHttpDownloadDlg per download, shown
// through a fresh view from the factory.
class DialogDownloader : public Downloader {
  public:
    using ViewFactory = std::function<std::unique_ptr<DownloadView>()>;
    // Receives the dialog's failure text after a download that failed.
    using FailureSink = std::function<void(const std::string& failureText)>;

    DialogDownloader(ViewFactory makeView, HttpClient& http, FileSystem& files);

    using Downloader::download;
    DownloadResult download(const DownloadOrder& order, DownloadReport& report) override;

    void setFailureSink(FailureSink sink) { failureSink_ = std::move(sink); }
    // The failure text of the last download ("" when it did not fail).
    const std::string& lastFailureText() const { return lastFailureText_; }

  private:
    ViewFactory makeView_;
    HttpClient& http_;
    FileSystem& files_;
    FailureSink failureSink_;
    std::string lastFailureText_;
};

}  // namespace qw
