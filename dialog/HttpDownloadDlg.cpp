/*
 * Ties one transfer to one modal window: the transfer reports to the progress model, and the loop
 * brings window events to the handlers here. The dialog either owns its transfer, which
 * OnInitDialog prepares and starts, or borrows a running one and attaches to its relay. The run
 * normally ends in OnDownloadDone, and OnDestroy then waits for the transfer's thread.
 */
#include "dialog/HttpDownloadDlg.h"

#include "base/Strings.h"
#include "base/Trace.h"
#include "transfer/TransferRelay.h"
#include "transfer/TransferTexts.h"

namespace qw {

// Members are initialised in declaration order, so m_ownTransfer must stay declared ahead of
// m_transfer, which is bound to the object it points to.
CHttpDownloadDlg::CHttpDownloadDlg(DownloadView& parent, HttpClient& http, FileSystem& files,
                                   FetchPlan plan, BusyBudget* busy)
    : m_view(parent),
      m_progress(parent.Events()),
      m_loop(*this, m_progress),
      m_ownTransfer(std::make_unique<HttpTransfer>(http, files, std::move(plan), m_progress, busy)),
      m_transfer(*m_ownTransfer) {}

CHttpDownloadDlg::CHttpDownloadDlg(DownloadView& parent, HttpTransfer& running,
                                   TransferRelay& relay, const std::string& objectPath,
                                   const std::string& serverName)
    : m_view(parent),
      m_progress(parent.Events()),
      m_loop(*this, m_progress),
      m_transfer(running),
      m_relay(&relay),
      m_runningPath(objectPath),
      m_runningServer(serverName) {}

// The transfer member waits for its thread: a view that never ran its loop to the
// end still must not leave it running over a destroyed dialog.
CHttpDownloadDlg::~CHttpDownloadDlg() = default;

int CHttpDownloadDlg::DoModal() { return m_view.RunModal(m_loop); }

void CHttpDownloadDlg::SetTickSource(std::function<std::uint32_t()> tickSource) {
    m_progress.setTickSource(std::move(tickSource));
}

void CHttpDownloadDlg::SetPointHook(std::function<void(WorkerPoint)> hook) {
    m_transfer.setPointHook(std::move(hook));
}

bool CHttpDownloadDlg::OnInitDialog() {
    m_progress.openAnimation();

    if (m_relay) {
        // The name must be in place before attach(): the caption uses it, and the transfer's
        // thread reads it without a lock once reports arrive.
        m_progress.showSource(m_runningPath, m_runningServer);
        // Shown now: a login it needs from here on is asked in this dialog.
        m_transfer.allowLogin(true);
        m_relay->attach(m_progress,
                        [this](const TransferSnapshot& seen) { m_progress.replay(seen); });
        return true;
    }

    switch (m_transfer.prepare()) {
        case HttpTransfer::Setup::Ready:
            break;
        case HttpTransfer::Setup::BadUrl:
            m_loop.EndDialog(IDCANCEL_RESULT);
            return true;
        case HttpTransfer::Setup::TargetNotOpened:
            m_loop.ShowErrorBox(
                loadFormatted(IDS_TARGET_OPEN_FAILED, {errorCodeText(m_transfer.targetError())}));
            m_loop.EndDialog(IDCANCEL_RESULT);
            return true;
    }

    // Comes after prepare(), and before start() for the same reason as with a running transfer:
    // the new thread reads the shown name without a lock.
    m_progress.showSource(m_transfer.objectPath(), m_transfer.serverName());

    if (!m_transfer.start()) {
        QW_TRACE("Failed to create download thread, dialog is aborting\n");
        m_loop.EndDialog(IDCANCEL_RESULT);
    }
    return true;
}

long CHttpDownloadDlg::OnDownloadDone(unsigned long failed, long /*unused*/) {
    m_finished = true;
    // An abort asked for while the transfer was ending still gives IDCANCEL_RESULT, even when
    // `failed` is 0.
    const bool completed = !m_transfer.abortRequested() && failed == 0;
    m_progress.finish(completed);
    m_loop.EndDialog(completed ? IDOK_RESULT : IDCANCEL_RESULT);
    return 0;
}

// Does not end the window. It stays open, with Cancel disabled, until the transfer posts its end
// and OnDownloadDone sets the result.
void CHttpDownloadDlg::OnCancel() {
    m_transfer.abort();
    m_progress.aborting();
}

bool CHttpDownloadDlg::OnClose() {
    // Until the transfer has ended, a close acts as a Cancel and false keeps the window open;
    // afterwards the default close may go ahead.
    if (m_finished) return true;
    OnCancel();
    return false;
}

void CHttpDownloadDlg::OnDestroy() { m_transfer.wait(); }

}  // namespace qw
