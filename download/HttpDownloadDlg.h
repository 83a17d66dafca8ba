#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "download/DownloadView.h"
#include "platform/Sha256.h"

namespace qw {

class File;
class FileSystem;
class HttpClient;
class HttpConnection;
class HttpRequest;
class HttpSession;

// The worker's progress record; the display reads and updates it.
struct TransferProgress {
    std::uint32_t startTick = 0;
    std::uint32_t lastUpdateTick = 0;
    std::uint32_t bytesAtLastUpdate = 0;
    std::int32_t lastPercent = 0;
    bool lengthKnown = false;
    std::uint32_t totalLength = 0;
};

// The download layer reports a failure by results, never by an exception: the
// dialog's modal result (IDOK_RESULT only for a complete file) with its failure
// text, and DialogDownloader's DownloadResult. The worker catches the file layer's
// errors around its writes and turns the HTTP client's last error into the text.
//
// The modal dialog that downloads one URL into one local file on a worker thread.
// The owner sets m_sourceUrl and m_targetPath (optionally a login), runs DoModal and
// gets IDOK_RESULT only when the file was written completely.
class CHttpDownloadDlg {
  public:
    // `parent` is the window the dialog shows through.
    CHttpDownloadDlg(DownloadView& parent, HttpClient& http, FileSystem& files);
    ~CHttpDownloadDlg();
    CHttpDownloadDlg(const CHttpDownloadDlg&) = delete;
    CHttpDownloadDlg& operator=(const CHttpDownloadDlg&) = delete;

    int DoModal();

    std::string m_sourceUrl;
    std::string m_targetPath;
    std::string m_loginName;
    std::string m_loginPassword;
    // When set, the file is hashed as its bytes arrive and kept only when it matches.
    std::optional<Sha256Digest> m_expectedSha256;
    // The worker's failure text; readable after the run.
    std::string m_failureText;
    // Set when the whole file arrived but did not match m_expectedSha256 (the file is
    // then deleted); readable after the run.
    bool m_hashMismatch = false;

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
    void SetProgressRange(std::uint32_t totalLength);
    void ReportProgress(TransferProgress& progress, std::uint32_t received);
    void SetFailureText(const std::string& text);
    void PostDone(bool failed);

    // The progress texts behind ReportProgress.
    void ShowPercent(int percent);
    void ShowRate(double rate);
    void ShowAmountAndTimeLeft(std::uint32_t totalLength, std::uint32_t received,
                               std::uint32_t secondsLeft);
    static std::string FormatSize(std::uint32_t bytes);
    static std::string RateText(double rate);
    static std::string TimeLeftText(std::uint32_t totalLength, std::uint32_t received,
                                    std::uint32_t secondsLeft);
    // The error code of a failure text: the number, followed by the platform's
    // description in parentheses where it has one ("28 (No space left on device)").
    static std::string ErrorCodeText(std::uint32_t code);

    // Tests replace the tick count.
    void SetTickSource(std::function<std::uint32_t()> tickSource);
    // Tests raise the abort flag at chosen points of the worker's sequence: called
    // with the step number before steps 2, 4, 6, 9, 10 and after each read.
    void SetStepHook(std::function<void(int step)> hook);
    void RequestAbort() { m_abortRequested = true; }

    // What the dialog parsed from the URL (read by tests).
    const std::string& ServerName() const { return m_serverName; }
    const std::string& ObjectPath() const { return m_objectPath; }
    const std::string& ShownFileName() const { return m_shownFileName; }
    std::uint16_t ServerPort() const { return m_serverPort; }
    bool TargetFileOpen() const;

  private:
    static unsigned DownloadThreadEntry(CHttpDownloadDlg* owner);
    void RunDownload();
    bool AbortPoint();
    void FailWithCode(unsigned stringId, std::uint32_t code);
    void FailWithText(unsigned stringId);
    void ShowConnectionStatus(std::uint32_t status, const std::string& info);
    void CloseTargetFile();
    void DeleteTargetFile();
    void Step(int step);

    DownloadView& m_view;
    HttpClient& m_http;
    FileSystem& m_files;

    std::string m_serverName;
    std::string m_objectPath;
    std::string m_shownFileName;
    std::uint16_t m_serverPort = 0;
    std::uint32_t m_serviceKind = 0;

    // Closed in OnDestroy: request, then connection, then session.
    std::unique_ptr<HttpSession> m_internetHandle;
    std::unique_ptr<HttpConnection> m_connectionHandle;
    std::unique_ptr<HttpRequest> m_requestHandle;

    std::atomic<bool> m_abortRequested{false};
    bool m_finished = false;
    std::unique_ptr<File> m_targetFile;
    std::unique_ptr<std::thread> m_workerThread;

    std::function<std::uint32_t()> m_tickSource;
    std::function<void(int)> m_stepHook;
};

}  // namespace qw
