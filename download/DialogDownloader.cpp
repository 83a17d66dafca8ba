/*
 * Turns a download order into a result, with a modal dialog where one is needed. With more than
 * one job a pool runs orders ahead, and download claims its order there first: a transfer finished
 * whole returns at once, another claimed one gets a dialog attached to it, and an unclaimed order
 * is fetched by a dialog of its own. The pool and such dialogs share busy_. Without a pool the
 * ahead calls do nothing.
 */
#include "download/DialogDownloader.h"

#include "download/HttpDownloadDlg.h"
#include "download/TransferPool.h"
#include "download/TransferTexts.h"

namespace qw {

DialogDownloader::DialogDownloader(ViewFactory makeView, HttpClient& http, FileSystem& files)
    : makeView_(std::move(makeView)), http_(http), files_(files) {}

DialogDownloader::~DialogDownloader() = default;

void DialogDownloader::setJobs(int jobs) {
    // The old pool goes before jobs_ changes and a new one is built. setJobs(0) gives jobs_ 1 and
    // no pool, setJobs(4) a pool made with 4.
    pool_.reset();
    jobs_ = jobs > 1 ? jobs : 1;
    if (jobs_ > 1) pool_ = std::make_unique<TransferPool>(http_, files_, jobs_, &busy_);
}

void DialogDownloader::startAhead(const DownloadOrder& order) {
    if (pool_) pool_->add(order);
}

void DialogDownloader::dropAhead(const std::string& targetPath) {
    if (pool_) pool_->drop(targetPath);
}

bool DialogDownloader::heldAhead(const std::string& targetPath) {
    return pool_ && pool_->holds(targetPath);
}

void DialogDownloader::dropAllAhead() {
    if (pool_) pool_->dropAll();
}

DownloadResult DialogDownloader::download(const DownloadOrder& order, DownloadReport& report) {
    bool mapAsked = false;
    std::shared_ptr<AheadTransfer> ahead =
        pool_ ? pool_->claim(order, &mapAsked, windowGrace_) : nullptr;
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
        // The block destroys the dialog before the failure sink runs and before the view it refers
        // to.
        std::unique_ptr<CHttpDownloadDlg> dialog;
        if (ahead) {
            dialog = std::make_unique<CHttpDownloadDlg>(*view, *ahead->transfer, ahead->relay,
                                                        ahead->objectPath, ahead->serverName);
        } else {
            DownloadRequest request;
            static_cast<DownloadOrder&>(request) = order;
            request.busyBudget = &busy_;
            // The map came once this pass, for a try that ran ahead: the file comes
            // whole rather than the map again.
            if (mapAsked) request.delta.reset();
            dialog = std::make_unique<CHttpDownloadDlg>(*view, http_, files_, std::move(request));
        }
        result = dialog->DoModal();
        // The claimed transfer must be over before its outcome is read below.
        if (ahead) ahead->transfer->wait();
        lastFailureText_ = dialog->FailureText();
        mismatch = dialog->HashMismatch();
        report = dialog->Report();
    }
    if (!lastFailureText_.empty() && failureSink_) failureSink_(lastFailureText_);
    // A hash mismatch outranks the modal result.
    if (mismatch) return DownloadResult::Mismatch;
    return result == IDOK_RESULT ? DownloadResult::Ok : DownloadResult::Cancel;
}

}  // namespace qw
