#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "download/DownloadView.h"
#include "download/Downloader.h"
#include "platform/Sha256.h"

namespace qw {

class File;
class FileSystem;
class HttpClient;
class HttpConnection;
class HttpRequest;
class HashPipeline;
class HttpSession;

// What one dialog downloads and where to: its inputs, fixed before it runs. The
// order (Downloader.h) says what each of its fields does.
struct DownloadRequest : DownloadOrder {
    // Sent with the request when loginName is not empty.
    std::string loginName;
    std::string loginPassword;
};

// The worker's progress record; the display reads and updates it. Byte counts are
// 64-bit like every other length in the program.
struct TransferProgress {
    std::uint32_t startTick = 0;
    std::uint32_t lastUpdateTick = 0;
    std::uint64_t bytesAtLastUpdate = 0;
    std::int32_t lastPercent = 0;
    bool lengthKnown = false;
    std::uint64_t totalLength = 0;
};

// Points of the worker's sequence, in their order, where a test can step in (raise
// the abort flag, post a Cancel). The first four are the abort points: the worker
// ends there, leaving the target file open and empty, when the flag is up.
enum class WorkerPoint {
    SessionOpened,      // the session is open
    CallbackInstalled,  // the status callback is installed
    Connected,          // the connection exists
    RequestOpened,      // the request is open; the flag is next looked at after a read
    BeforeSend,         // before each send, again after a login
    ChunkRead,          // a chunk has arrived; the flag is looked at next
    BodyEnded,          // the body has ended; the target file is closed next
};

// The download layer reports a failure by results, never by an exception: the
// dialog's modal result (IDOK_RESULT only for a complete file) with its failure
// text, and DialogDownloader's DownloadResult. The worker catches the file layer's
// errors around its writes and turns the HTTP client's last error into the text.
//
// The modal dialog that downloads one URL into one local file on a worker thread.
// The owner gives it a request, runs DoModal and gets IDOK_RESULT only when the file
// was written completely.
class CHttpDownloadDlg {
  public:
    // `parent` is the window the dialog shows through.
    CHttpDownloadDlg(DownloadView& parent, HttpClient& http, FileSystem& files,
                     DownloadRequest request);
    ~CHttpDownloadDlg();
    CHttpDownloadDlg(const CHttpDownloadDlg&) = delete;
    CHttpDownloadDlg& operator=(const CHttpDownloadDlg&) = delete;

    int DoModal();

    // After the run: the worker's failure text ("" when it did not fail), the URL as
    // fetched ("http://" put in front of one that named no scheme), and whether the
    // whole file arrived but did not match the request's SHA-256 (it is then deleted).
    const std::string& FailureText() const { return m_failureText; }
    // After the run: where the file came from, the server's validators and length,
    // and whether a transfer that broke off left its bytes in the partial slot.
    const DownloadReport& Report() const { return m_report; }
    const std::string& SourceUrl() const { return m_sourceUrl; }
    bool HashMismatch() const { return m_hashMismatch; }

    // Handlers the view calls on the user-interface thread.
    bool OnInitDialog();
    void OnCancel();
    // True when the view should run its default close handling.
    bool OnClose();
    long OnDownloadDone(unsigned long failed, long unused);
    void OnDestroy();

    // Owner operations the worker calls (from its thread).
    void ShowStatus(unsigned stringId);
    void ShowStatusWith(unsigned stringId, const std::string& text);
    void StartAnimation();
    void SetProgressRange(std::uint64_t totalLength);
    void ReportProgress(TransferProgress& progress, std::uint64_t received);
    void SetFailureText(const std::string& text);
    void PostDone(bool failed);

    // The progress texts behind ReportProgress.
    void ShowPercent(int percent);
    void ShowRate(double rate);
    void ShowAmountAndTimeLeft(std::uint64_t totalLength, std::uint64_t received,
                               std::uint32_t secondsLeft);
    static std::string FormatSize(std::uint64_t bytes);
    static std::string RateText(double rate);
    static std::string TimeLeftText(std::uint64_t totalLength, std::uint64_t received,
                                    std::uint32_t secondsLeft);
    // The error code of a failure text: the number, followed by the platform's
    // description in parentheses where it has one ("28 (No space left on device)").
    static std::string ErrorCodeText(std::uint32_t code);

    // Tests replace the tick count.
    void SetTickSource(std::function<std::uint32_t()> tickSource);
    // Tests step in at the worker's points (on the worker's thread).
    void SetPointHook(std::function<void(WorkerPoint point)> hook);
    void RequestAbort() { m_abortRequested = true; }

    // What the dialog parsed from the URL (read by tests).
    const std::string& ServerName() const { return m_serverName; }
    const std::string& ObjectPath() const { return m_objectPath; }
    const std::string& ShownFileName() const { return m_shownFileName; }
    std::uint16_t ServerPort() const { return m_serverPort; }
    bool TargetFileOpen() const;

  private:
    static unsigned DownloadThreadEntry(CHttpDownloadDlg* owner);
    // The worker, step by step. Each step returns false once it has ended the worker
    // (after PostDone), true to go on with the next.
    void RunDownload();
    bool OpenSession();
    bool Connect();
    bool OpenRequest(bool conditional);
    // Sends until a status other than 401/407 (or no login) comes; true with the
    // status when the worker can go on with it (200, and 304 or 206 when asked for).
    bool SendWithLogin(std::uint32_t& status);
    // After a 206: whether it is the rest of the kept partial, as asked for.
    bool RangeFitsPartial();
    // The kept file's bytes into the target, as progress like the body's. True when
    // all of them are there; otherwise the worker has gone on without them (started
    // over when they could not be read) or ended.
    bool CopyKeptBytes(const KeptFile& kept, TransferProgress& progress);
    // Progress over a file of known length whose bytes start coming now: the bar's
    // range is set.
    TransferProgress StartKnownProgress(std::uint64_t totalLength);
    void FinishFromKeptCopy();
    void ResumeFromKeptPartial();
    // The end of a complete file: closed (deleted when an abort came), PostDone.
    void CloseCompleteTarget();
    // Drops the conditional request and sends a plain one, then copies the server's
    // file, all of it; or ends the worker when that cannot be done.
    void StartOver();
    void CopyBody(std::uint64_t alreadyThere, std::uint64_t total);
    // Whether a file of `length` bytes is one the order's size limit lets in.
    bool SizeFits(std::uint64_t length) const;
    // Ends the worker on a file the size limit refuses; nothing of it is kept.
    void RefuseSize(std::uint64_t length);
    // Writes one piece of the file to the target; false after failing the worker.
    bool WriteToTarget(const char* data, std::size_t size);
    // A transfer that broke off: its bytes go to the partial slot when they can be
    // resumed, else as every failure.
    void BreakOff(std::uint32_t code, std::uint64_t received, const TransferProgress& progress);
    void ReadValidators();
    // A fresh hasher when a hash is expected; false once the worker has ended.
    bool StartHashing();
    bool ReopenTargetFile();
    // Calls the test hook.
    void Reached(WorkerPoint point);
    // An abort point: Reached, then ends the worker (PostDone without failure, the
    // target file left open and empty) when the flag is up; true then.
    bool AbortAt(WorkerPoint point);
    void FailWithCode(unsigned stringId, std::uint32_t code);
    void FailWithText(unsigned stringId);
    void ShowConnectionStatus(std::uint32_t status, const std::string& info);
    void CloseTargetFile();
    void DeleteTargetFile();
    void DiscardTargetFile();
    // Waits for the worker, then closes the request, the connection and the session.
    void ReleaseWorker();

    DownloadView& m_view;
    HttpClient& m_http;
    FileSystem& m_files;

    std::string m_sourceUrl;
    std::string m_targetPath;
    std::string m_loginName;
    std::string m_loginPassword;
    std::optional<Sha256Digest> m_expectedSha256;
    std::optional<std::uint64_t> m_sizeLimit;
    bool m_exactSize = false;
    std::string m_failureText;
    bool m_hashMismatch = false;
    std::optional<KeptFile> m_keptCopy;
    std::optional<KeptFile> m_keptPartial;
    std::string m_partialSlot;
    // What the request asked beyond a plain GET.
    bool m_askedIfChanged = false;
    bool m_askedRange = false;
    DownloadReport m_report;
    std::unique_ptr<HashPipeline> m_hasher;

    std::string m_serverName;
    std::string m_objectPath;
    std::string m_shownFileName;
    std::uint16_t m_serverPort = 0;
    std::uint32_t m_serviceKind = 0;

    // Closed in this order by ReleaseWorker: request, connection, session.
    std::unique_ptr<HttpSession> m_internetHandle;
    std::unique_ptr<HttpConnection> m_connectionHandle;
    std::unique_ptr<HttpRequest> m_requestHandle;

    std::atomic<bool> m_abortRequested{false};
    bool m_finished = false;
    // The latest progress report: bytes in place and milliseconds since they began
    // to count, for the finished download's size and average rate.
    std::uint64_t m_reportedBytes = 0;
    std::uint32_t m_reportedTicks = 0;
    std::unique_ptr<File> m_targetFile;
    std::unique_ptr<std::thread> m_workerThread;

    std::function<std::uint32_t()> m_tickSource;
    std::function<void(WorkerPoint)> m_pointHook;
};

}  // namespace qw
