/*
 * Runs one download per call and turns its outcome into a DownloadResult. It first tries to claim
 * a transfer that already runs ahead: a finished one is reported at once, and an unfinished one
 * gets a dialog attached to its relay. With nothing to claim, the dialog owns a new transfer made
 * from the plan. The queue and the dialogs' own transfers share the HTTP client, the files and the
 * busy budget.
 */
#include "dialog/DialogDownloader.h"

#include "dialog/HttpDownloadDlg.h"
#include "transfer/TransferTexts.h"

namespace qw {

DialogDownloader::DialogDownloader(ViewFactory makeView, HttpClient& http, FileSystem& files)
    : makeView_(std::move(makeView)), http_(http), files_(files) {}

DialogDownloader::~DialogDownloader() = default;

void DialogDownloader::setJobs(int jobs, int streams) {
    // The old queue goes before a new one is built, so two never share busy_, and a `jobs` of 1 or
    // less leaves none at all.
    ahead_.reset();
    streams_ = streams;
    if (jobs > 1) ahead_ = std::make_unique<AheadQueue>(http_, files_, jobs, &busy_);
}

DownloadResult DialogDownloader::download(const FetchPlan& plan, DownloadReport& report) {
    const DownloadResult result = downloadOnce(plan, report);
    if (report.multiplexed && ahead_) ahead_->widen(streams_);
    return result;
}

DownloadResult DialogDownloader::downloadOnce(const FetchPlan& plan, DownloadReport& report) {
    bool mapAsked = false;
    std::shared_ptr<AheadTransfer> ahead =
        ahead_ ? ahead_->claim(plan, &mapAsked, windowGrace_) : nullptr;
    if (ahead && ahead->finishedWhole()) {
        // As if its dialog had ended with OK, without the time a window costs.
        ahead->transfer->wait();
        report = ahead->transfer->report();
        lastFailureText_.clear();
        if (finishedSink_)
            finishedSink_(shownFileName(ahead->objectPath), ahead->relay.snapshot().received);
        return DownloadResult::Ok;
    }
    std::unique_ptr<DownloadView> view = makeView_();
    int result = IDCANCEL_RESULT;
    bool mismatch = false;
    {
        // The dialog refers to the view, so it lives in this inner block and is gone before the
        // view is.
        std::unique_ptr<CHttpDownloadDlg> dialog;
        if (ahead) {
            dialog = std::make_unique<CHttpDownloadDlg>(*view, *ahead->transfer, ahead->relay,
                                                        ahead->objectPath, ahead->serverName);
        } else {
            FetchPlan own = plan;
            // The map came once this pass, for a try that ran ahead: the file comes
            // whole rather than the map again.
            if (mapAsked) own.delta.reset();
            dialog =
                std::make_unique<CHttpDownloadDlg>(*view, http_, files_, std::move(own), &busy_);
        }
        result = dialog->DoModal();
        // A claimed transfer outlives its dialog, so its thread must have ended before the text
        // and the report are read.
        if (ahead) ahead->transfer->wait();
        lastFailureText_ = dialog->FailureText();
        mismatch = dialog->HashMismatch();
        report = dialog->Report();
    }
    if (!lastFailureText_.empty() && failureSink_) failureSink_(lastFailureText_);
    // Tested before the modal result, so a file with the wrong hash is not taken for a plain
    // Cancel.
    if (mismatch) return DownloadResult::Mismatch;
    return result == IDOK_RESULT ? DownloadResult::Ok : DownloadResult::Cancel;
}

}  // namespace qw
