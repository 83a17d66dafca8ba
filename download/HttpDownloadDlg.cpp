#include "download/HttpDownloadDlg.h"

#include <future>
#include <system_error>

#include "base/Strings.h"
#include "base/Trace.h"
#include "download/HashPipeline.h"
#include "download/UrlParse.h"
#include "platform/Clock.h"
#include "platform/ErrorText.h"
#include "platform/Files.h"
#include "platform/Http.h"

namespace qw {

namespace {

// The target file gathers the 1024-byte chunks into writes of this size.
constexpr std::size_t kTargetGatherBytes = 64 * 1024;

}  // namespace

CHttpDownloadDlg::CHttpDownloadDlg(DownloadView& parent, HttpClient& http, FileSystem& files,
                                   DownloadRequest request)
    : m_view(parent),
      m_http(http),
      m_files(files),
      m_sourceUrl(std::move(request.url)),
      m_targetPath(std::move(request.targetPath)),
      m_loginName(std::move(request.loginName)),
      m_loginPassword(std::move(request.loginPassword)),
      m_expectedSha256(request.expected),
      m_sizeLimit(request.sizeLimit),
      m_exactSize(request.exactSize && request.sizeLimit),
      m_keptCopy(std::move(request.keptCopy)),
      m_keptPartial(std::move(request.keptPartial)),
      m_partialSlot(std::move(request.partialSlot)),
      m_tickSource(&tickCount) {}

CHttpDownloadDlg::~CHttpDownloadDlg() {
    // A view that never ran its loop to the end still must not leave the worker
    // running over a destroyed object.
    ReleaseWorker();
    // Destroying the file object closes a target that is still open.
}

void CHttpDownloadDlg::ReleaseWorker() {
    if (m_workerThread) {
        if (m_workerThread->joinable()) m_workerThread->join();
        m_workerThread.reset();
    }
    m_requestHandle.reset();
    m_connectionHandle.reset();
    m_internetHandle.reset();
}

bool CHttpDownloadDlg::ReopenTargetFile() {
    // Emptied for the file to be written again from its start.
    CloseTargetFile();
    OpenedFile opened =
        m_files.open(m_targetPath, FileOpenOptions::createSharedRead(kTargetGatherBytes));
    if (!opened) {
        QW_TRACE("Failed to open the file to download into again, Error:%d\n",
                 static_cast<int>(opened.error));
        m_targetFile.reset();
        FailWithCode(IDS_DOWNLOAD_FAILED, opened.error);
        return false;
    }
    m_targetFile = std::move(opened.file);
    return true;
}

int CHttpDownloadDlg::DoModal() { return m_view.RunModal(*this); }

bool CHttpDownloadDlg::TargetFileOpen() const { return m_targetFile && m_targetFile->isOpen(); }

void CHttpDownloadDlg::SetTickSource(std::function<std::uint32_t()> tickSource) {
    m_tickSource = std::move(tickSource);
}

void CHttpDownloadDlg::SetPointHook(std::function<void(WorkerPoint)> hook) {
    m_pointHook = std::move(hook);
}

bool CHttpDownloadDlg::OnInitDialog() {
    m_view.OpenAnimation();

    ParsedUrl parsed;
    if (!parseUrl(m_sourceUrl, parsed)) {
        m_sourceUrl = "http://" + m_sourceUrl;
        if (!parseUrl(m_sourceUrl, parsed)) {
            QW_TRACE("Failed to parse the URL: %s\n", m_sourceUrl.c_str());
            m_view.EndDialog(IDCANCEL_RESULT);
            return true;
        }
    }
    m_serviceKind = parsed.serviceKind;
    m_serverName = parsed.serverName;
    m_objectPath = parsed.objectPath;
    m_serverPort = parsed.port;

    OpenedFile opened =
        m_files.open(m_targetPath, FileOpenOptions::createSharedRead(kTargetGatherBytes));
    if (!opened) {
        QW_TRACE("Failed to open the file to download into, Error:%d\n",
                 static_cast<int>(opened.error));
        m_view.ShowErrorBox(loadFormatted(IDS_TARGET_OPEN_FAILED, {ErrorCodeText(opened.error)}));
        m_view.EndDialog(IDCANCEL_RESULT);
        return true;
    }
    m_targetFile = std::move(opened.file);

    std::string::size_type slash = m_objectPath.rfind('/');
    if (slash == std::string::npos) slash = m_objectPath.rfind('\\');
    if (slash != std::string::npos && m_objectPath.size() > 1) {
        m_shownFileName = m_objectPath.substr(slash + 1);
    } else {
        m_shownFileName = m_objectPath;
    }

    m_view.SetSourceText(loadFormatted(IDS_SOURCE_LINE, {m_shownFileName, m_serverName}));

    // The worker waits at the gate until its thread object is kept, so OnDestroy can
    // always wait for it.
    std::promise<void> gate;
    std::shared_future<void> released = gate.get_future().share();
    try {
        m_workerThread = std::make_unique<std::thread>([this, released] {
            released.wait();
            DownloadThreadEntry(this);
        });
    } catch (const std::system_error&) {
        QW_TRACE("Failed to create download thread, dialog is aborting\n");
        m_view.EndDialog(IDCANCEL_RESULT);
        return true;
    }
    gate.set_value();
    return true;
}

long CHttpDownloadDlg::OnDownloadDone(unsigned long failed, long /*unused*/) {
    m_finished = true;
    const bool completed = !m_abortRequested && failed == 0;
    if (completed) {
        // A transfer quicker than the clock's step took one millisecond.
        const double rate =
            static_cast<double>(m_reportedBytes) / (m_reportedTicks > 0 ? m_reportedTicks : 1);
        m_view.ShowFinished(FormatSize(m_reportedBytes), RateText(rate));
    }
    m_view.StopAnimation();
    m_view.EndDialog(completed ? IDOK_RESULT : IDCANCEL_RESULT);
    return 0;
}

void CHttpDownloadDlg::OnCancel() {
    m_abortRequested = true;
    m_view.DisableCancel();
    m_view.SetStatusText(loadString(IDS_ABORTING));
}

bool CHttpDownloadDlg::OnClose() {
    if (m_finished) return true;
    OnCancel();
    return false;
}

void CHttpDownloadDlg::OnDestroy() { ReleaseWorker(); }

void CHttpDownloadDlg::ShowStatus(unsigned stringId) { m_view.SetStatusText(loadString(stringId)); }

void CHttpDownloadDlg::ShowStatusWith(unsigned stringId, const std::string& text) {
    m_view.SetStatusText(loadFormatted(stringId, {text}));
}

void CHttpDownloadDlg::StartAnimation() { m_view.PlayAnimation(); }

void CHttpDownloadDlg::SetFailureText(const std::string& text) { m_failureText = text; }

std::string CHttpDownloadDlg::ErrorCodeText(std::uint32_t code) {
    std::string text = printfText("%d", static_cast<int>(code));
    const std::string description = describeErrorCode(code);
    if (!description.empty()) text += " (" + description + ")";
    return text;
}

void CHttpDownloadDlg::PostDone(bool failed) { m_view.PostDone(failed); }

}  // namespace qw
