#include "download/DialogDownloader.h"

#include "download/HttpDownloadDlg.h"

namespace qw {

DialogDownloader::DialogDownloader(ViewFactory makeView, HttpClient& http, FileSystem& files)
    : makeView_(std::move(makeView)), http_(http), files_(files) {}

DownloadResult DialogDownloader::download(const std::string& url, const std::string& targetPath,
                                          const Sha256Digest* expected) {
    std::unique_ptr<DownloadView> view = makeView_();
    int result = IDCANCEL_RESULT;
    bool mismatch = false;
    {
        DownloadRequest request{url, targetPath, "", "", std::nullopt};
        if (expected) request.expectedSha256 = *expected;
        CHttpDownloadDlg dialog(*view, http_, files_, std::move(request));
        result = dialog.DoModal();
        lastFailureText_ = dialog.FailureText();
        mismatch = dialog.HashMismatch();
    }
    if (!lastFailureText_.empty() && failureSink_) failureSink_(lastFailureText_);
    if (mismatch) return DownloadResult::Mismatch;
    return result == IDOK_RESULT ? DownloadResult::Ok : DownloadResult::Cancel;
}

}  // namespace qw
