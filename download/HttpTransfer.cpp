// The transfer's HTTP side: it runs in four steps on its own thread: open the session,
// connect, send (again after a login), copy the body. Kept bytes are in
// TransferKeptBytes.cpp, busy waits and mirrors in TransferSources.cpp.
#include "download/HttpTransfer.h"

#include <atomic>
#include <cctype>

#include "base/Decimal.h"
#include "base/FileError.h"
#include "base/SpareThreads.h"
#include "base/Strings.h"
#include "base/Trace.h"
#include "download/BusyBudget.h"
#include "download/DeltaRangeSource.h"
#include "download/HashPipeline.h"
#include "download/TransferObserver.h"
#include "download/TransferTexts.h"
#include "download/UrlParse.h"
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

// The target file gathers the 1024-byte chunks into writes of this size: on a fast
// link most of a download's time goes into writing it out. (The chunks stay small:
// WinInet fills a read's whole buffer before it returns, which on a slow link would
// hold back both the progress and the pace check.)
constexpr std::size_t kTargetGatherBytes = 1024 * 1024;

}  // namespace

HttpTransfer::HttpTransfer(HttpClient& http, FileSystem& files, DownloadRequest request,
                           TransferObserver& observer)
    : http_(http),
      files_(files),
      observer_(observer),
      sourceUrl_(std::move(request.url)),
      targetPath_(std::move(request.targetPath)),
      loginName_(std::move(request.loginName)),
      loginPassword_(std::move(request.loginPassword)),
      expectedSha256_(request.expected),
      sizeLimit_(request.sizeLimit),
      exactSize_(request.exactSize && request.sizeLimit),
      keptCopy_(std::move(request.keptCopy)),
      keptPartial_(std::move(request.keptPartial)),
      partialSlot_(std::move(request.partialSlot)),
      alternatives_(std::move(request.alternatives)),
      delta_(std::move(request.delta)),
      rangeSources_(&openHttpRangeSource),
      resumesNow_(request.resumesNow),
      resumesLeft_(request.resumesNow),
      ownBudget_(request.busyBudget ? nullptr : std::make_unique<BusyBudget>()),
      busyBudget_(request.busyBudget ? request.busyBudget : ownBudget_.get()) {}

HttpTransfer::~HttpTransfer() {
    // A transfer nobody waited for must still not run over a destroyed object.
    wait();
    // Destroying the file object closes a target that is still open.
}

bool HttpTransfer::takeUrl(const std::string& url) {
    ParsedUrl parsed;
    std::string fetched = url;
    if (!parseUrl(fetched, parsed)) {
        fetched = "http://" + fetched;
        if (!parseUrl(fetched, parsed)) {
            QW_TRACE("Failed to parse the URL: %s\n", url.c_str());
            return false;
        }
    }
    sourceUrl_ = fetched;
    serviceKind_ = parsed.serviceKind;
    serverName_ = parsed.serverName;
    objectPath_ = parsed.objectPath;
    serverPort_ = parsed.port;
    return true;
}

HttpTransfer::Setup HttpTransfer::prepare() {
    if (!takeUrl(sourceUrl_)) {
        // Shown as fetched, as a URL that names no scheme is.
        sourceUrl_ = "http://" + sourceUrl_;
        return Setup::BadUrl;
    }

    OpenedFile opened =
        files_.open(targetPath_, FileOpenOptions::createSharedRead(kTargetGatherBytes));
    if (!opened) {
        QW_TRACE("Failed to open the file to download into, Error:%d\n",
                 static_cast<int>(opened.error));
        targetError_ = opened.error;
        return Setup::TargetNotOpened;
    }
    targetFile_ = std::move(opened.file);
    return Setup::Ready;
}

bool HttpTransfer::start() {
    job_ = runOnSpareThread([this] { run(); });
    if (!job_) {
        QW_TRACE("Failed to create the transfer's thread\n");
        return false;
    }
    return true;
}

void HttpTransfer::wait() {
    if (job_) {
        job_->wait();
        job_.reset();
    }
    request_.reset();
    connection_.reset();
    session_.reset();
}

bool HttpTransfer::targetFileOpen() const { return targetFile_ && targetFile_->isOpen(); }

bool HttpTransfer::reopenTargetFile() {
    // Emptied for the file to be written again from its start.
    closeTargetFile();
    OpenedFile opened =
        files_.open(targetPath_, FileOpenOptions::createSharedRead(kTargetGatherBytes));
    if (!opened) {
        QW_TRACE("Failed to open the file to download into again, Error:%d\n",
                 static_cast<int>(opened.error));
        targetFile_.reset();
        localFault_ = true;
        failWithCode(IDS_DOWNLOAD_FAILED, opened.error);
        return false;
    }
    targetFile_ = std::move(opened.file);
    return true;
}

void HttpTransfer::reached(WorkerPoint point) {
    if (pointHook_) pointHook_(point);
}

bool HttpTransfer::abortAt(WorkerPoint point) {
    reached(point);
    if (!abortRequested_) return false;
    done(false);
    return true;
}

void HttpTransfer::run() {
    runSource();
    while (worthAnotherSource() && nextSource()) runSource();
    // The connection goes back to the client's keeping now, not when someone waits for
    // the thread: a transfer that finished ahead of its turn must not hold it while
    // the next ones run.
    request_.reset();
    connection_.reset();
    session_.reset();
    observer_.transferDone(failed_);
}

void HttpTransfer::runSource() {
    if (!openSession()) return;
    if (!connect()) return;
    if (delta_ && tryDelta()) return;
    std::uint32_t status = 0;
    if (!sendWithLogin(status)) return;
    if (!startHashing()) return;
    if (status == 304) {
        finishFromKeptCopy();
    } else if (status == 206) {
        resumeFromKeptPartial();
    } else {
        copyBody(0, 0);
    }
}

bool HttpTransfer::openSession() {
    session_ = http_.openSession(loadString(IDS_APP_TITLE));
    if (!session_) {
        QW_TRACE("Failed in call to InternetOpen, Error:%d\n", static_cast<int>(http_.lastError()));
        localFault_ = true;
        failWithCode(IDS_DOWNLOAD_START_FAILED, 0);
        return false;
    }
    if (abortAt(WorkerPoint::SessionOpened)) return false;

    if (!session_->setStatusCallback([this](std::uint32_t status, const std::string& info) {
            showConnectionStatus(status, info);
        })) {
        QW_TRACE("Failed in call to InternetSetStatusCallback, Error:%d\n",
                 static_cast<int>(http_.lastError()));
        localFault_ = true;
        failWithCode(IDS_DOWNLOAD_START_FAILED, 0);
        return false;
    }
    return !abortAt(WorkerPoint::CallbackInstalled);
}

bool HttpTransfer::connect() {
    const bool withLogin = !loginName_.empty();
    connection_ =
        session_->connect(serverName_, serverPort_, withLogin ? loginName_ : std::string(),
                          withLogin ? loginPassword_ : std::string(), serviceKind_);
    if (!connection_) {
        QW_TRACE("Failed in call to InternetConnect, Error:%d\n",
                 static_cast<int>(http_.lastError()));
        failWithCode(IDS_CONNECT_FAILED, 0);
        return false;
    }
    if (abortAt(WorkerPoint::Connected)) return false;

    observer_.transferConnected();

    if (!openRequest(true)) return false;
    return !abortAt(WorkerPoint::RequestOpened);
}

bool HttpTransfer::openRequest(bool conditional) {
    request_ = connection_->openRequest(objectPath_);
    if (!request_) {
        QW_TRACE("Failed in call to HttpOpenRequest, Error:%d\n",
                 static_cast<int>(http_.lastError()));
        failWithCode(IDS_CONNECT_FAILED, 0);
        return false;
    }
    askedIfChanged_ = askedRange_ = false;
    if (!conditional) return true;
    HttpConditions conditions;
    // Kept bytes of a size the order does not let in are of no use.
    if (keptCopy_ && sizeFits(keptCopy_->length)) {
        conditions.ifNoneMatch = keptCopy_->validators.etag;
        conditions.ifModifiedSince = keptCopy_->validators.lastModified;
    }
    if (keptPartial_ && keptPartial_->length > 0 && keptPartial_->length < keptPartial_->total &&
        sizeFits(keptPartial_->total) && !keptPartial_->validators.forRange().empty()) {
        conditions.rangeFrom = keptPartial_->length;
        conditions.ifRange = keptPartial_->validators.forRange();
    }
    if (conditions.ifNoneMatch.empty() && conditions.ifModifiedSince.empty() &&
        conditions.rangeFrom == 0)
        return true;
    // Values that cannot be sent leave a plain request, which fetches the whole file.
    if (!request_->setConditions(conditions)) {
        QW_TRACE("Kept validators not sent, Error:%d\n", static_cast<int>(http_.lastError()));
        return true;
    }
    askedIfChanged_ = !conditions.ifNoneMatch.empty() || !conditions.ifModifiedSince.empty();
    askedRange_ = conditions.rangeFrom > 0;
    return true;
}

bool HttpTransfer::sendWithLogin(std::uint32_t& status) {
    HttpRequest& request = *request_;
    for (;;) {
        reached(WorkerPoint::BeforeSend);
        if (!request.send()) {
            QW_TRACE("Failed in call to HttpSendRequest, Error:%d\n",
                     static_cast<int>(http_.lastError()));
            failWithCode(IDS_CONNECT_FAILED, 0);
            return false;
        }
        std::string statusText;
        if (!request.queryStatusCode(statusText)) {
            QW_TRACE("Failed in call to HttpQueryInfo for HTTP query status code, Error:%d\n",
                     static_cast<int>(http_.lastError()));
            failWithText(IDS_NO_VALID_RESPONSE);
            return false;
        }
        status = decimalValue<std::uint32_t>(statusText);
        lastStatus_ = status;
        if (status == 200 || (status == 304 && askedIfChanged_) || (status == 206 && askedRange_)) {
            readValidators();
            return true;
        }
        if (status == 503 || status == 429) {
            if (const auto wait = busyWait()) {
                if (!drainRefusal(request, abortRequested_) || !waitOut(*wait)) {
                    endCancelled();
                    return false;
                }
                continue;
            }
        }
        if (status != 401 && status != 407) {
            QW_TRACE("Failed to retrieve a HTTP 200 status, Status Code:%d\n",
                     static_cast<int>(status));
            failWithCode(IDS_NO_VALID_HTTP_RESPONSE, status);
            return false;
        }
        if (!drainRefusal(request, abortRequested_)) {
            endCancelled();
            return false;
        }
        if (!loginAllowed_ || request.askLogin() != LoginAnswer::Retry) {
            // Without a login the body read was the server's refusal, never the file.
            QW_TRACE("No login given for HTTP status %d\n", static_cast<int>(status));
            failWithCode(IDS_NO_VALID_HTTP_RESPONSE, status);
            return false;
        }
    }
}

bool HttpTransfer::startHashing() {
    // Hashed as the bytes are written, kept ones too: a second read of the file would
    // cost as much again. A fresh start hashes afresh.
    hasher_.reset();
    if (!expectedSha256_) return true;
    std::unique_ptr<Sha256> sha256 = createSha256();
    if (!sha256) {
        QW_TRACE("No SHA-256 to check the download with\n");
        localFault_ = true;
        failWithCode(IDS_DOWNLOAD_FAILED, 0);
        return false;
    }
    hasher_ = std::make_unique<HashPipeline>(std::move(sha256));
    return true;
}

void HttpTransfer::readValidators() {
    report_.validators = Validators();
    request_->queryHeader(HttpHeader::ETag, report_.validators.etag);
    request_->queryHeader(HttpHeader::LastModified, report_.validators.lastModified);
}

bool HttpTransfer::writeToTarget(const char* data, std::size_t size) {
    try {
        targetFile_->write(data, size);
        if (hasher_) hasher_->update(data, size);
        return true;
    } catch (const FileError& error) {
        QW_TRACE("An exception occured while writing to the download file\n");
        localFault_ = true;
        failWithCode(IDS_DOWNLOAD_FAILED, error.code());
        return false;
    }
}

void HttpTransfer::copyBody(std::uint64_t alreadyThere, std::uint64_t total) {
    HttpRequest& request = *request_;
    // Known for the rest of a resumed file, which the progress counts whole, under
    // the resuming status.
    std::optional<std::uint64_t> length;
    if (total != 0) {
        length = total;
    } else {
        status(IDS_GETTING_FILE_INFO);
        std::string lengthText;
        if (request.queryContentLength(lengthText)) {
            length = decimalValue<std::uint64_t>(lengthText);
            // Refused before the body; with a limit, a length that is no number too.
            std::uint64_t announced = 0;
            if (sizeLimit_ && (!parseDecimal64(lengthText, announced) || !sizeFits(announced))) {
                refuseSize(*length);
                return;
            }
            report_.total = *length;
            observer_.transferLength(*length);
        }
        status(IDS_RETRIEVING_FILE);
    }
    const std::uint64_t knownTotal = length.value_or(0);

    observer_.transferCounting(alreadyThere, length);
    std::uint64_t received = alreadyThere;

    char buffer[kChunkBytes];
    for (;;) {
        std::size_t got = 0;
        if (!request.read(buffer, sizeof buffer, got)) {
            const std::uint32_t code = http_.lastError();
            QW_TRACE("Failed in call to InternetReadFile, Error:%d\n", static_cast<int>(code));
            if (mayResumeNow(code, received, knownTotal)) {
                resumeNow(received, knownTotal);
            } else {
                breakOff(code, received, knownTotal);
            }
            return;
        }
        if (got == 0) break;
        reached(WorkerPoint::ChunkRead);
        if (abortRequested_) break;
        if (sizeLimit_ && got > *sizeLimit_ - received) {
            refuseSize(received + got);
            return;
        }
        if (!writeToTarget(buffer, got)) return;
        received += got;
        observer_.transferProgress(received);
    }

    reached(WorkerPoint::BodyEnded);
    if (!abortRequested_ && received < knownTotal) {
        QW_TRACE("The body ended after %llu of %llu bytes\n",
                 static_cast<unsigned long long>(received),
                 static_cast<unsigned long long>(knownTotal));
        if (mayResumeNow(kHttpErrorConnectionAborted, received, knownTotal)) {
            resumeNow(received, knownTotal);
        } else {
            breakOff(kHttpErrorConnectionAborted, received, knownTotal);
        }
        return;
    }
    closeCompleteTarget();
}

void HttpTransfer::closeCompleteTarget() {
    if (!abortRequested_) {
        try {
            targetFile_->close();
        } catch (const FileError& error) {
            // The last gathered bytes could not be written.
            QW_TRACE("An exception occured while writing to the download file\n");
            localFault_ = true;
            failWithCode(IDS_DOWNLOAD_FAILED, error.code());
            return;
        }
    }
    // Also when the abort came while the file was being closed.
    if (abortRequested_) {
        discardTargetFile();
    } else if (hasher_ && hasher_->finish() != *expectedSha256_) {
        QW_TRACE("The download does not match its SHA-256\n");
        hashMismatch_ = bytesFault_ = true;
        deleteTargetFile();
        done(true);
        return;
    }
    done(false);
}

bool HttpTransfer::sizeFits(std::uint64_t length) const {
    if (!sizeLimit_) return true;
    return exactSize_ ? length == *sizeLimit_ : length <= *sizeLimit_;
}

void HttpTransfer::refuseSize(std::uint64_t length) {
    QW_TRACE("Refused %s: %llu bytes where the limit is %s%llu\n", sourceUrl_.c_str(),
             static_cast<unsigned long long>(length), exactSize_ ? "" : "at most ",
             static_cast<unsigned long long>(*sizeLimit_));
    failureText_ = loadString(IDS_DOWNLOAD_WRONG_SIZE);
    bytesFault_ = true;
    discardTargetFile();
    done(true);
}

void HttpTransfer::failWithCode(unsigned stringId, std::uint32_t code) {
    if (resuming_) {
        // The bytes before the break are still good: kept as any broken-off transfer's.
        const auto [received, total] = *resuming_;
        resuming_.reset();
        breakOff(code, received, total);
        return;
    }
    if (code == 0) code = http_.lastError();
    failureText_ = loadFormatted(stringId, {errorCodeText(code)});
    discardTargetFile();
    done(true);
}

void HttpTransfer::failWithText(unsigned stringId) {
    if (resuming_) {
        failWithCode(stringId, 0);
        return;
    }
    failureText_ = loadString(stringId);
    done(true);
}

void HttpTransfer::closeTargetFile() {
    // The file is deleted right after, so a failure to write out gathered bytes
    // does not matter here.
    try {
        if (targetFile_) targetFile_->close();
    } catch (const FileError&) {
    }
}

void HttpTransfer::deleteTargetFile() {
    try {
        files_.remove(targetPath_);
    } catch (const FileError& error) {
        QW_TRACE("Failed to delete the download file, Error:%d\n", static_cast<int>(error.code()));
    }
}

void HttpTransfer::discardTargetFile() {
    closeTargetFile();
    deleteTargetFile();
}

void HttpTransfer::status(unsigned stringId) { observer_.transferStatus(loadString(stringId)); }

void HttpTransfer::statusWith(unsigned stringId, const std::string& text) {
    observer_.transferStatus(loadFormatted(stringId, {text}));
}

void HttpTransfer::done(bool failed) { failed_ = failed; }

void HttpTransfer::endCancelled() {
    discardTargetFile();
    done(false);
}

void HttpTransfer::showConnectionStatus(std::uint32_t status, const std::string& info) {
    switch (status) {
        case kStatusResolvingName:
            statusWith(IDS_RESOLVING_NAME, info);
            break;
        case kStatusNameResolved:
            statusWith(IDS_RESOLVED_NAME, info);
            break;
        case kStatusConnectingToServer:
            statusWith(IDS_CONNECTING_TO, info);
            break;
        case kStatusConnectedToServer:
            statusWith(IDS_CONNECTED_TO, info);
            break;
        case kStatusRedirect:
            statusWith(IDS_REDIRECTING_TO, info);
            break;
        default:
            break;
    }
}

}  // namespace qw
