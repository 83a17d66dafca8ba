/*
 * Runs a modal download dialog on top of a transfer that works on its own thread. OnInitDialog
 * either prepares and starts the dialog's own transfer or attaches to one already running; from
 * then on the transfer's reports go to the view as they come. The end is posted with PostDone and
 * handled in OnDownloadDone, which picks the result DoModal gives back. Cancelling only asks the
 * transfer to stop, so the dialog stays up until that end arrives.
 */
#include "download/HttpDownloadDlg.h"

#include "base/Strings.h"
#include "base/Trace.h"
#include "download/TransferRelay.h"
#include "download/TransferTexts.h"
#include "platform/Clock.h"

namespace qw {

// m_transfer is bound to *m_ownTransfer, so m_ownTransfer must stay declared before it in the
// class.
CHttpDownloadDlg::CHttpDownloadDlg(DownloadView& parent, HttpClient& http, FileSystem& files,
                                   FetchPlan plan, BusyBudget* busy)
    : m_view(parent),
      m_ownTransfer(std::make_unique<HttpTransfer>(http, files, std::move(plan),
                                                   static_cast<TransferObserver&>(*this), busy)),
      m_transfer(*m_ownTransfer),
      m_tickSource(&tickCount) {}

CHttpDownloadDlg::CHttpDownloadDlg(DownloadView& parent, HttpTransfer& running,
                                   TransferRelay& relay, const std::string& objectPath,
                                   const std::string& serverName)
    : m_view(parent),
      m_transfer(running),
      m_relay(&relay),
      m_runningPath(objectPath),
      m_runningServer(serverName),
      m_tickSource(&tickCount) {}

// The transfer member waits for its thread: a view that never ran its loop to the
// end still must not leave it running over a destroyed dialog.
CHttpDownloadDlg::~CHttpDownloadDlg() = default;

int CHttpDownloadDlg::DoModal() { return m_view.RunModal(*this); }

// To be set before the transfer runs: transferCounting calls it on the transfer's thread, without
// a lock.
void CHttpDownloadDlg::SetTickSource(std::function<std::uint32_t()> tickSource) {
    m_tickSource = std::move(tickSource);
}

void CHttpDownloadDlg::SetPointHook(std::function<void(WorkerPoint)> hook) {
    m_transfer.setPointHook(std::move(hook));
}

bool CHttpDownloadDlg::OnInitDialog() {
    m_view.OpenAnimation();

    if (m_relay) {
        ShowSource(m_runningPath, m_runningServer);
        // Shown now: a login it needs from here on is asked in this dialog.
        m_transfer.allowLogin(true);
        m_relay->attach(*this, [this](const TransferSnapshot& seen) { Replay(seen); });
        return true;
    }

    // No thread runs yet, so no transferDone will come to close the dialog: each failure here has
    // to end it itself.
    switch (m_transfer.prepare()) {
        case HttpTransfer::Setup::Ready:
            break;
        case HttpTransfer::Setup::BadUrl:
            m_view.EndDialog(IDCANCEL_RESULT);
            return true;
        case HttpTransfer::Setup::TargetNotOpened:
            m_view.ShowErrorBox(
                loadFormatted(IDS_TARGET_OPEN_FAILED, {errorCodeText(m_transfer.targetError())}));
            m_view.EndDialog(IDCANCEL_RESULT);
            return true;
    }

    ShowSource(m_transfer.objectPath(), m_transfer.serverName());

    if (!m_transfer.start()) {
        QW_TRACE("Failed to create download thread, dialog is aborting\n");
        m_view.EndDialog(IDCANCEL_RESULT);
    }
    return true;
}

void CHttpDownloadDlg::ShowSource(const std::string& objectPath, const std::string& serverName) {
    m_shownFileName = shownFileName(objectPath);
    m_view.SetSourceText(loadFormatted(IDS_SOURCE_LINE, {m_shownFileName, serverName}));
}

// Goes through the same handlers as live reports, in their usual order. Counting comes before
// ReportProgress because it resets m_progress, and done comes last because it leads to the
// dialog's end.
void CHttpDownloadDlg::Replay(const TransferSnapshot& seen) {
    if (!seen.status.empty()) transferStatus(seen.status);
    if (seen.connected) transferConnected();
    if (seen.length) transferLength(*seen.length);
    if (seen.counting) {
        // The rate counts from now: the bytes so far came while nobody watched.
        transferCounting(seen.received, seen.countingTotal);
        ReportProgress(m_progress, seen.received);
    }
    if (seen.done) transferDone(seen.failed);
}

long CHttpDownloadDlg::OnDownloadDone(unsigned long failed, long /*unused*/) {
    m_finished = true;
    // A cancelled transfer also ends with failed == 0, so the abort flag has to be checked as
    // well.
    const bool completed = !m_transfer.abortRequested() && failed == 0;
    if (completed) {
        // The rate of the bytes that came while counting; a transfer quicker than the
        // clock's step took one millisecond.
        const std::uint64_t counted =
            m_reportedBytes > m_countedFrom ? m_reportedBytes - m_countedFrom : 0;
        // Bytes per millisecond: with 3,000,000 bytes in place, 1,000,000 of them there before
        // counting, and 4,000 ms, the rate is 500. The unsigned difference is taken only when it
        // is positive, as it would wrap otherwise.
        const double rate =
            static_cast<double>(counted) / (m_reportedTicks > 0 ? m_reportedTicks : 1);
        m_view.ShowFinished(formatSize(m_reportedBytes), rateText(rate));
    }
    m_view.StopAnimation();
    m_view.EndDialog(completed ? IDOK_RESULT : IDCANCEL_RESULT);
    return 0;
}

void CHttpDownloadDlg::OnCancel() {
    m_transfer.abort();
    m_view.DisableCancel();
    m_view.SetStatusText(loadString(IDS_ABORTING));
}

// Before the end has been handled, closing the window acts as Cancel and the window stays.
bool CHttpDownloadDlg::OnClose() {
    if (m_finished) return true;
    OnCancel();
    return false;
}

// Blocks until the transfer's thread has ended, then lets go of its request, connection and
// session.
void CHttpDownloadDlg::OnDestroy() { m_transfer.wait(); }

void CHttpDownloadDlg::transferStatus(const std::string& text) { m_view.SetStatusText(text); }

void CHttpDownloadDlg::transferConnected() { m_view.PlayAnimation(); }

void CHttpDownloadDlg::transferLength(std::uint64_t totalLength) { SetProgressRange(totalLength); }

void CHttpDownloadDlg::transferCounting(std::uint64_t alreadyThere,
                                        std::optional<std::uint64_t> totalLength) {
    // A fresh record, with kept bytes as the baseline so that they don't count as speed.
    // lengthKnown tells an announced length of 0 from no length at all.
    m_progress = TransferProgress();
    m_progress.lengthKnown = totalLength.has_value();
    m_progress.totalLength = totalLength.value_or(0);
    m_progress.startTick = m_tickSource();
    m_progress.lastUpdateTick = m_progress.startTick;
    m_progress.bytesAtLastUpdate = alreadyThere;
    m_countedFrom = alreadyThere;
}

void CHttpDownloadDlg::transferProgress(std::uint64_t received) {
    ReportProgress(m_progress, received);
}

// Called on the transfer's thread, so the end is only posted here; m_finished and the result are
// left to OnDownloadDone on the user-interface thread.
void CHttpDownloadDlg::transferDone(bool failed) { m_view.PostDone(failed); }

}  // namespace qw
