#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "download/DownloadView.h"
#include "download/HttpTransfer.h"
#include "download/TransferObserver.h"

namespace qw {

class BusyBudget;
class FileSystem;
class HttpClient;
class TransferRelay;
struct TransferSnapshot;

// The display's progress record, updated as bytes arrive. Byte counts are 64-bit
// like every other length in the program.
struct TransferProgress {
    std::uint32_t startTick = 0;
    std::uint32_t lastUpdateTick = 0;
    std::uint64_t bytesAtLastUpdate = 0;
    std::int32_t lastPercent = 0;
    bool lengthKnown = false;
    std::uint64_t totalLength = 0;
};

// The modal dialog that shows one transfer (HttpTransfer.h) of one URL into one local
// file: its source, status, caption percentage, bar, rate and time left, and a Cancel
// button. The owner gives it a plan, runs DoModal and gets IDOK_RESULT only when
// the file was written completely; a failure is reported by results, never by an
// exception.
class CHttpDownloadDlg : private TransferObserver {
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
    ~CHttpDownloadDlg() override;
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

    // Handlers the view calls on the user-interface thread.
    bool OnInitDialog();
    void OnCancel();
    // True when the view should run its default close handling.
    bool OnClose();
    long OnDownloadDone(unsigned long failed, long unused);
    void OnDestroy();

    // The progress display: the bar's range for a file of `totalLength` bytes, and
    // caption, bar, rate and time left after `received` of them.
    void SetProgressRange(std::uint64_t totalLength);
    void ReportProgress(TransferProgress& progress, std::uint64_t received);

    // Tests replace the tick count.
    void SetTickSource(std::function<std::uint32_t()> tickSource);
    // Tests step in at the transfer's points (on its thread).
    void SetPointHook(std::function<void(WorkerPoint point)> hook);
    void RequestAbort() { m_transfer.abort(); }

    // What the dialog parsed from the URL (read by tests).
    const std::string& ServerName() const { return m_transfer.serverName(); }
    const std::string& ObjectPath() const { return m_transfer.objectPath(); }
    const std::string& ShownFileName() const { return m_shownFileName; }
    std::uint16_t ServerPort() const { return m_transfer.serverPort(); }
    bool TargetFileOpen() const { return m_transfer.targetFileOpen(); }

  private:
    // What the transfer reports, on its thread.
    void transferStatus(const std::string& text) override;
    void transferConnected() override;
    void transferLength(std::uint64_t totalLength) override;
    void transferCounting(std::uint64_t alreadyThere,
                          std::optional<std::uint64_t> totalLength) override;
    void transferProgress(std::uint64_t received) override;
    void transferDone(bool failed) override;

    void ShowPercent(int percent);
    // The file's name and server on the source line.
    void ShowSource(const std::string& objectPath, const std::string& serverName);
    // What the running transfer did before the dialog showed it.
    void Replay(const TransferSnapshot& seen);

    DownloadView& m_view;
    // The dialog's own transfer; none when it shows a running one.
    std::unique_ptr<HttpTransfer> m_ownTransfer;
    HttpTransfer& m_transfer;
    TransferRelay* m_relay = nullptr;
    std::string m_runningPath, m_runningServer;
    std::string m_shownFileName;
    bool m_finished = false;
    // Touched only on the transfer's thread once it runs.
    TransferProgress m_progress;
    // The latest progress report: bytes in place, of them those there before the
    // counting began (kept bytes), and milliseconds since it began; for the finished
    // download's size and average rate.
    std::uint64_t m_reportedBytes = 0;
    std::uint64_t m_countedFrom = 0;
    std::uint32_t m_reportedTicks = 0;
    std::function<std::uint32_t()> m_tickSource;
};

}  // namespace qw
