#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dialog/DialogLoop.h"
#include "dialog/DownloadView.h"
#include "dialog/ProgressModel.h"
#include "transfer/HttpTransfer.h"

namespace qw {

class BusyBudget;
class FileSystem;
class HttpClient;
class TransferRelay;

// The modal dialog that shows one transfer (transfer/HttpTransfer.h) of one URL into one local
// file: its source, status, caption percentage, bar, rate and time left, and a Cancel
// button. The owner gives it a plan, runs DoModal and gets IDOK_RESULT only when
// the file was written completely; a failure is reported by results, never by an
// exception. It is the dialog's controller: the transfer reports to its progress
// model, which the view shows, and the view's loop calls its handlers.
class CHttpDownloadDlg : private DialogController {
  public:
    // `parent` is the window the dialog shows through.
    // `busy`: the waits for busy servers, shared with the pass's other transfers.
    CHttpDownloadDlg(DownloadView& parent, HttpClient& http, FileSystem& files, FetchPlan plan,
                     BusyBudget* busy = nullptr);
    // Shows a transfer that already runs (started before its turn, reporting to
    // `relay`) from where it is, by the URL path and server it started with; Cancel
    // aborts it. The transfer outlives the dialog.
    CHttpDownloadDlg(DownloadView& parent, HttpTransfer& running, TransferRelay& relay,
                     const std::string& objectPath, const std::string& serverName);
    ~CHttpDownloadDlg();
    CHttpDownloadDlg(const CHttpDownloadDlg&) = delete;
    CHttpDownloadDlg& operator=(const CHttpDownloadDlg&) = delete;

    int DoModal();

    // After the run: the transfer's failure text ("" when it did not fail), the URL
    // as fetched ("http://" put in front of one that named no scheme), and whether the
    // whole file arrived but did not match the plan's SHA-256 (it is then deleted).
    const std::string& FailureText() const { return m_transfer.failureText(); }
    // After the run: where the file came from, the server's validators and length,
    // and whether a transfer that broke off left its bytes in the partial slot.
    const DownloadReport& Report() const { return m_transfer.report(); }
    const std::string& SourceUrl() const { return m_transfer.sourceUrl(); }
    bool HashMismatch() const { return m_transfer.hashMismatch(); }

    // Handlers the dialog's loop calls on the window's thread.
    bool OnInitDialog() override;
    void OnCancel() override;
    // True when the view should run its default close handling.
    bool OnClose() override;
    long OnDownloadDone(unsigned long failed, long unused) override;
    void OnDestroy() override;

    // What the dialog shows, for tests that call its handlers without a window.
    ProgressModel& Progress() { return m_progress; }

    // Tests replace the tick count.
    void SetTickSource(std::function<std::uint32_t()> tickSource);
    // Tests step in at the transfer's points (on its thread).
    void SetPointHook(std::function<void(WorkerPoint point)> hook);
    void RequestAbort() { m_transfer.abort(); }

    // What the dialog parsed from the URL (read by tests).
    const std::string& ServerName() const { return m_transfer.serverName(); }
    const std::string& ObjectPath() const { return m_transfer.objectPath(); }
    const std::string& ShownFileName() const { return m_progress.shownFileName(); }
    std::uint16_t ServerPort() const { return m_transfer.serverPort(); }
    bool TargetFileOpen() const { return m_transfer.targetFileOpen(); }

  private:
    DownloadView& m_view;
    // Declared before the transfer, so it outlives the thread that reports to it.
    ProgressModel m_progress;
    DialogLoop m_loop;
    // The dialog's own transfer; none when it shows a running one.
    std::unique_ptr<HttpTransfer> m_ownTransfer;
    HttpTransfer& m_transfer;
    TransferRelay* m_relay = nullptr;
    std::string m_runningPath, m_runningServer;
    bool m_finished = false;
};

}  // namespace qw
