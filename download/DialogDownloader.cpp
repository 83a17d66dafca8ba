#include "download/DialogDownloader.h"

#include "download/HttpDownloadDlg.h"

namespace qw {

DialogDownloader::DialogDownloader(ViewFactory makeView, HttpClient& http, FileSystem& files)
    : makeView_(std::move(makeView)), http_(http), files_(files) {}

DownloadResult DialogDownloader::download(const DownloadOrder& order, DownloadReport& report) {
    std::unique_ptr<DownloadView> view = makeView_();
    int result = IDCANCEL_RESULT;
    bool mismatch = false;
    {
        DownloadRequest request;
        static_cast<DownloadOrder&>(request) = order;
        CHttpDownloadDlg dialog(*view, http_, files_, std::move(request));
        result = dialog.DoModal();
        lastFailureText_ = dialog.FailureText();
        mismatch = dialog.HashMismatch();
        report = dialog.Report();
    }
    if (!lastFailureText_.empty() && failureSink_) failureSink_(lastFailureText_);
    if (mismatch) return DownloadResult::Mismatch;
    return result == IDOK_RESULT ? DownloadResult::Ok : DownloadResult::Cancel;
}

}  // namespace qw
