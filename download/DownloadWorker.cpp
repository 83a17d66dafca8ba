// The download worker: one HTTP GET into the dialog's open target file, on its own
// thread, reporting through the dialog's owner operations. It runs in four steps:
// open the session, connect, send (again after a login), copy the body.
//
// With a kept copy or kept partial (DownloadOrder), the request asks whether the file
// changed or for its rest. A 304 makes the file from the copy, a 206 that is exactly
// the rest appends to the partial's bytes; a 206 that is not, or kept bytes that
// cannot be read, start over with a plain request on the same connection.
#include <atomic>
#include <cctype>

#include "base/Decimal.h"
#include "base/FileError.h"
#include "base/Strings.h"
#include "base/Trace.h"
#include "download/HashPipeline.h"
#include "download/HttpDownloadDlg.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Sha256.h"

namespace qw {

namespace {

constexpr std::size_t kChunkBytes = 1024;
constexpr std::size_t kDrainBytes = 50;
// A refusal's page is a few hundred bytes; one that goes on is not read to its end.
constexpr std::uint64_t kRefusalBytes = 64 * 1024;

// Leading decimal digits; text without any gives 0.
template <typename Number>
Number decimalValue(const std::string& text) {
    Number value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        value = value * 10 + static_cast<Number>(c - '0');
    }
    return value;
}

// Reads the refusal of a 401 or 407, whatever the reads report, so the request can be
// sent again: to its end, or kRefusalBytes of it (the client then sends again on a new
// connection). False when Cancel came meanwhile.
bool drainRefusal(HttpRequest& request, const std::atomic<bool>& abortRequested) {
    char drain[kDrainBytes];
    std::uint64_t drained = 0;
    std::size_t got = 0;
    do {
        if (abortRequested) return false;
        got = 0;
        request.read(drain, sizeof drain, got);
        drained += got;
    } while (got != 0 && drained < kRefusalBytes);
    return true;
}

}  // namespace

unsigned CHttpDownloadDlg::DownloadThreadEntry(CHttpDownloadDlg* owner) {
    owner->RunDownload();
    return 0;
}

void CHttpDownloadDlg::Reached(WorkerPoint point) {
    if (m_pointHook) m_pointHook(point);
}

bool CHttpDownloadDlg::AbortAt(WorkerPoint point) {
    Reached(point);
    if (!m_abortRequested) return false;
    PostDone(false);
    return true;
}

void CHttpDownloadDlg::RunDownload() {
    if (!OpenSession()) return;
    if (!Connect()) return;
    std::uint32_t status = 0;
    if (!SendWithLogin(status)) return;
    if (!StartHashing()) return;
    if (status == 304) {
        FinishFromKeptCopy();
    } else if (status == 206) {
        ResumeFromKeptPartial();
    } else {
        CopyBody(0, 0);
    }
}

bool CHttpDownloadDlg::OpenSession() {
    m_internetHandle = m_http.openSession(loadString(IDS_APP_TITLE));
    if (!m_internetHandle) {
        QW_TRACE("Failed in call to InternetOpen, Error:%d\n",
                 static_cast<int>(m_http.lastError()));
        FailWithCode(IDS_DOWNLOAD_START_FAILED, 0);
        return false;
    }
    if (AbortAt(WorkerPoint::SessionOpened)) return false;

    if (!m_internetHandle->setStatusCallback([this](std::uint32_t status, const std::string& info) {
            ShowConnectionStatus(status, info);
        })) {
        QW_TRACE("Failed in call to InternetSetStatusCallback, Error:%d\n",
                 static_cast<int>(m_http.lastError()));
        FailWithCode(IDS_DOWNLOAD_START_FAILED, 0);
        return false;
    }
    return !AbortAt(WorkerPoint::CallbackInstalled);
}

bool CHttpDownloadDlg::Connect() {
    const bool withLogin = !m_loginName.empty();
    m_connectionHandle = m_internetHandle->connect(
        m_serverName, m_serverPort, withLogin ? m_loginName : std::string(),
        withLogin ? m_loginPassword : std::string(), m_serviceKind);
    if (!m_connectionHandle) {
        QW_TRACE("Failed in call to InternetConnect, Error:%d\n",
                 static_cast<int>(m_http.lastError()));
        FailWithCode(IDS_CONNECT_FAILED, 0);
        return false;
    }
    if (AbortAt(WorkerPoint::Connected)) return false;

    StartAnimation();

    if (!OpenRequest(true)) return false;
    return !AbortAt(WorkerPoint::RequestOpened);
}

bool CHttpDownloadDlg::OpenRequest(bool conditional) {
    m_requestHandle = m_connectionHandle->openRequest(m_objectPath);
    if (!m_requestHandle) {
        QW_TRACE("Failed in call to HttpOpenRequest, Error:%d\n",
                 static_cast<int>(m_http.lastError()));
        FailWithCode(IDS_CONNECT_FAILED, 0);
        return false;
    }
    m_askedIfChanged = m_askedRange = false;
    if (!conditional) return true;
    HttpConditions conditions;
    // Kept bytes of a size the order does not let in are of no use.
    if (m_keptCopy && SizeFits(m_keptCopy->length)) {
        conditions.ifNoneMatch = m_keptCopy->validators.etag;
        conditions.ifModifiedSince = m_keptCopy->validators.lastModified;
    }
    if (m_keptPartial && m_keptPartial->length > 0 &&
        m_keptPartial->length < m_keptPartial->total && SizeFits(m_keptPartial->total) &&
        !m_keptPartial->validators.forRange().empty()) {
        conditions.rangeFrom = m_keptPartial->length;
        conditions.ifRange = m_keptPartial->validators.forRange();
    }
    if (conditions.ifNoneMatch.empty() && conditions.ifModifiedSince.empty() &&
        conditions.rangeFrom == 0)
        return true;
    // Values that cannot be sent leave a plain request, which fetches the whole file.
    if (!m_requestHandle->setConditions(conditions)) {
        QW_TRACE("Kept validators not sent, Error:%d\n", static_cast<int>(m_http.lastError()));
        return true;
    }
    m_askedIfChanged = !conditions.ifNoneMatch.empty() || !conditions.ifModifiedSince.empty();
    m_askedRange = conditions.rangeFrom > 0;
    return true;
}

bool CHttpDownloadDlg::SendWithLogin(std::uint32_t& status) {
    HttpRequest& request = *m_requestHandle;
    for (;;) {
        Reached(WorkerPoint::BeforeSend);
        if (!request.send()) {
            QW_TRACE("Failed in call to HttpSendRequest, Error:%d\n",
                     static_cast<int>(m_http.lastError()));
            FailWithCode(IDS_CONNECT_FAILED, 0);
            return false;
        }
        std::string statusText;
        if (!request.queryStatusCode(statusText)) {
            QW_TRACE("Failed in call to HttpQueryInfo for HTTP query status code, Error:%d\n",
                     static_cast<int>(m_http.lastError()));
            FailWithText(IDS_NO_VALID_RESPONSE);
            return false;
        }
        status = decimalValue<std::uint32_t>(statusText);
        if (status == 200 || (status == 304 && m_askedIfChanged) ||
            (status == 206 && m_askedRange)) {
            ReadValidators();
            return true;
        }
        if (status != 401 && status != 407) {
            QW_TRACE("Failed to retrieve a HTTP 200 status, Status Code:%d\n",
                     static_cast<int>(status));
            FailWithCode(IDS_NO_VALID_HTTP_RESPONSE, status);
            return false;
        }
        if (!drainRefusal(request, m_abortRequested)) {
            DiscardTargetFile();
            PostDone(false);
            return false;
        }
        if (request.askLogin() != LoginAnswer::Retry) {
            // Without a login the body read was the server's refusal, never the file.
            QW_TRACE("No login given for HTTP status %d\n", static_cast<int>(status));
            FailWithCode(IDS_NO_VALID_HTTP_RESPONSE, status);
            return false;
        }
    }
}

bool CHttpDownloadDlg::StartHashing() {
    // Hashed as the bytes are written, kept ones too: a second read of the file would
    // cost as much again. A fresh start hashes afresh.
    m_hasher.reset();
    if (!m_expectedSha256) return true;
    std::unique_ptr<Sha256> sha256 = createSha256();
    if (!sha256) {
        QW_TRACE("No SHA-256 to check the download with\n");
        FailWithCode(IDS_DOWNLOAD_FAILED, 0);
        return false;
    }
    m_hasher = std::make_unique<HashPipeline>(std::move(sha256));
    return true;
}

void CHttpDownloadDlg::ReadValidators() {
    m_report.validators = Validators();
    m_requestHandle->queryHeader(HttpHeader::ETag, m_report.validators.etag);
    m_requestHandle->queryHeader(HttpHeader::LastModified, m_report.validators.lastModified);
}

bool CHttpDownloadDlg::WriteToTarget(const char* data, std::size_t size) {
    try {
        m_targetFile->write(data, size);
        if (m_hasher) m_hasher->update(data, size);
        return true;
    } catch (const FileError& error) {
        QW_TRACE("An exception occured while writing to the download file\n");
        FailWithCode(IDS_DOWNLOAD_FAILED, error.code());
        return false;
    }
}

void CHttpDownloadDlg::CopyBody(std::uint64_t alreadyThere, std::uint64_t total) {
    HttpRequest& request = *m_requestHandle;
    TransferProgress progress;
    if (total != 0) {
        // The rest of a resumed file, under the resuming status: the progress counts
        // the whole file.
        progress.lengthKnown = true;
        progress.totalLength = total;
    } else {
        ShowStatus(IDS_GETTING_FILE_INFO);
        std::string lengthText;
        if (request.queryContentLength(lengthText)) {
            progress.lengthKnown = true;
            progress.totalLength = decimalValue<std::uint64_t>(lengthText);
            // Refused before the body; with a limit, a length that is no number too.
            std::uint64_t length = 0;
            if (m_sizeLimit && (!parseDecimal64(lengthText, length) || !SizeFits(length))) {
                RefuseSize(progress.totalLength);
                return;
            }
            m_report.total = progress.totalLength;
            SetProgressRange(progress.totalLength);
        }
        ShowStatus(IDS_RETRIEVING_FILE);
    }

    progress.startTick = m_tickSource();
    progress.lastUpdateTick = progress.startTick;
    progress.bytesAtLastUpdate = alreadyThere;
    std::uint64_t received = alreadyThere;

    char buffer[kChunkBytes];
    for (;;) {
        std::size_t got = 0;
        if (!request.read(buffer, sizeof buffer, got)) {
            QW_TRACE("Failed in call to InternetReadFile, Error:%d\n",
                     static_cast<int>(m_http.lastError()));
            BreakOff(0, received, progress);
            return;
        }
        if (got == 0) break;
        Reached(WorkerPoint::ChunkRead);
        if (m_abortRequested) break;
        if (m_sizeLimit && got > *m_sizeLimit - received) {
            RefuseSize(received + got);
            return;
        }
        if (!WriteToTarget(buffer, got)) return;
        received += got;
        ReportProgress(progress, received);
    }

    Reached(WorkerPoint::BodyEnded);
    if (!m_abortRequested && progress.lengthKnown && received < progress.totalLength) {
        QW_TRACE("The body ended after %llu of %llu bytes\n",
                 static_cast<unsigned long long>(received),
                 static_cast<unsigned long long>(progress.totalLength));
        BreakOff(kHttpErrorConnectionAborted, received, progress);
        return;
    }
    CloseCompleteTarget();
}

void CHttpDownloadDlg::CloseCompleteTarget() {
    if (!m_abortRequested) {
        try {
            m_targetFile->close();
        } catch (const FileError& error) {
            // The last gathered bytes could not be written.
            QW_TRACE("An exception occured while writing to the download file\n");
            FailWithCode(IDS_DOWNLOAD_FAILED, error.code());
            return;
        }
    }
    // Also when the abort came while the file was being closed.
    if (m_abortRequested) {
        DiscardTargetFile();
    } else if (m_hasher && m_hasher->finish() != *m_expectedSha256) {
        QW_TRACE("The download does not match its SHA-256\n");
        m_hashMismatch = true;
        DeleteTargetFile();
        PostDone(true);
        return;
    }
    PostDone(false);
}

bool CHttpDownloadDlg::SizeFits(std::uint64_t length) const {
    if (!m_sizeLimit) return true;
    return m_exactSize ? length == *m_sizeLimit : length <= *m_sizeLimit;
}

void CHttpDownloadDlg::RefuseSize(std::uint64_t length) {
    QW_TRACE("Refused %s: %llu bytes where the limit is %s%llu\n", m_sourceUrl.c_str(),
             static_cast<unsigned long long>(length), m_exactSize ? "" : "at most ",
             static_cast<unsigned long long>(*m_sizeLimit));
    SetFailureText(loadString(IDS_DOWNLOAD_WRONG_SIZE));
    DiscardTargetFile();
    PostDone(true);
}

void CHttpDownloadDlg::FailWithCode(unsigned stringId, std::uint32_t code) {
    if (code == 0) code = m_http.lastError();
    SetFailureText(loadFormatted(stringId, {ErrorCodeText(code)}));
    DiscardTargetFile();
    PostDone(true);
}

void CHttpDownloadDlg::FailWithText(unsigned stringId) {
    SetFailureText(loadString(stringId));
    PostDone(true);
}

void CHttpDownloadDlg::CloseTargetFile() {
    // The file is deleted right after, so a failure to write out gathered bytes
    // does not matter here.
    try {
        if (m_targetFile) m_targetFile->close();
    } catch (const FileError&) {
    }
}

void CHttpDownloadDlg::DeleteTargetFile() {
    try {
        m_files.remove(m_targetPath);
    } catch (const FileError& error) {
        QW_TRACE("Failed to delete the download file, Error:%d\n", static_cast<int>(error.code()));
    }
}

void CHttpDownloadDlg::DiscardTargetFile() {
    CloseTargetFile();
    DeleteTargetFile();
}

void CHttpDownloadDlg::ShowConnectionStatus(std::uint32_t status, const std::string& info) {
    switch (status) {
        case kStatusResolvingName:
            ShowStatusWith(IDS_RESOLVING_NAME, info);
            break;
        case kStatusNameResolved:
            ShowStatusWith(IDS_RESOLVED_NAME, info);
            break;
        case kStatusConnectingToServer:
            ShowStatusWith(IDS_CONNECTING_TO, info);
            break;
        case kStatusConnectedToServer:
            ShowStatusWith(IDS_CONNECTED_TO, info);
            break;
        case kStatusRedirect:
            ShowStatusWith(IDS_REDIRECTING_TO, info);
            break;
        default:
            break;
    }
}

}  // namespace qw
