// The transfer's run and its HTTP side: open the session, connect, send (again after
// a login or a busy server's wait), and how the last outcome ends the transfer. The
// body is in TransferBody.cpp, kept bytes in TransferKeptBytes.cpp, mirrors and busy
// waits in TransferSources.cpp, the delta update in TransferDelta.cpp.
#include "transfer/HttpTransfer.h"

#include <atomic>

#include "base/Decimal.h"
#include "base/SpareThreads.h"
#include "base/Trace.h"
#include "platform/Http.h"
#include "transfer/BusyBudget.h"
#include "transfer/DeltaRangeSource.h"
#include "transfer/TransferObserver.h"
#include "transfer/TransferTexts.h"
#include "transfer/UrlParse.h"

namespace qw {

namespace {

// Drained bytes are thrown away, so a small stack buffer does. At 50 bytes a read, the 65536 of
// kRefusalBytes are passed after at most 1311 full reads, or 65550 bytes: the limit is checked
// after a read and may be overshot by up to 49.
constexpr std::size_t kDrainBytes = 50;
// A refusal's page is a few hundred bytes; one that goes on is not read to its end.
constexpr std::uint64_t kRefusalBytes = 64 * 1024;

// Reads the refusal of a 401 or 407, whatever the reads report, so the request can be
// sent again: to its end, or kRefusalBytes of it (the client then sends again on a new
// connection). False when Cancel came meanwhile.
bool drainRefusal(HttpRequest& request, const std::atomic<bool>& abortRequested) {
    char drain[kDrainBytes];
    std::uint64_t drained = 0;
    std::size_t got = 0;
    do {
        // Looked at before each read, so a Cancel waits for one read at most, not for the whole
        // page.
        if (abortRequested) return false;
        // Zeroed each round because the read's result is ignored: a failed read that leaves `got`
        // alone then ends the loop instead of counting the last round's bytes again.
        got = 0;
        request.read(drain, sizeof drain, got);
        drained += got;
    } while (got != 0 && drained < kRefusalBytes);
    return true;
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order here. plan_
// must stay declared before target_, which takes its path from it, and ownBudget_ before
// busyBudget_, which may point into it.
HttpTransfer::HttpTransfer(HttpClient& http, FileSystem& files, FetchPlan plan,
                           TransferObserver& observer, BusyBudget* busy)
    : http_(http),
      files_(files),
      observer_(observer),
      plan_(std::move(plan)),
      ownBudget_(busy ? nullptr : std::make_unique<BusyBudget>()),
      busyBudget_(busy ? busy : ownBudget_.get()),
      rangeSources_(&openHttpRangeSource),
      target_(files, plan_.targetPath) {
    // plan_ is const and stays as given; what changes from one server to the next lives in
    // source_, which starts out with the plan's first URL and its kept bytes.
    source_.url = plan_.url;
    source_.keptCopy = plan_.keptCopy;
    source_.keptPartial = plan_.keptPartial;
    source_.resumesLeft = plan_.resumesNow;
}

HttpTransfer::~HttpTransfer() {
    // A transfer nobody waited for must still not run over a destroyed object.
    wait();
}

// On false `source` is untouched. prepare() passes source_.url along with source_ itself, so `url`
// may alias source.url: the parsing works on a copy, and the fields are written only once nothing
// reads `url` any more.
bool HttpTransfer::takeUrl(const std::string& url, Source& source) {
    ParsedUrl parsed;
    std::string fetched = url;
    if (!parseUrl(fetched, parsed)) {
        fetched = "http://" + fetched;
        if (!parseUrl(fetched, parsed)) {
            QW_TRACE("Failed to parse the URL: %s\n", url.c_str());
            return false;
        }
    }
    source.url = fetched;
    source.serviceKind = parsed.serviceKind;
    source.serverName = parsed.serverName;
    source.objectPath = parsed.objectPath;
    source.port = parsed.port;
    return true;
}

HttpTransfer::Setup HttpTransfer::prepare() {
    if (!takeUrl(source_.url, source_)) {
        // Shown as fetched, as a URL that names no scheme is.
        source_.url = "http://" + source_.url;
        return Setup::BadUrl;
    }
    // Reached only with a URL that parses, so BadUrl leaves no target file behind. Zero means
    // created; any other value is kept for targetError().
    targetError_ = target_.create();
    return targetError_ == 0 ? Setup::Ready : Setup::TargetNotOpened;
}

bool HttpTransfer::start() {
    // The thread may be running before job_ is assigned, so run() must not touch job_. The lambda
    // holds a bare `this`: the object has to outlive the job, which the destructor's wait()
    // ensures.
    job_ = runOnSpareThread([this] { run(); });
    if (!job_) {
        QW_TRACE("Failed to create the transfer's thread\n");
        return false;
    }
    return true;
}

// The job has to end before the handles are closed, since its thread uses them without a lock. May
// be called again: an empty job_ and empty handles are passed over, as after a start() that
// failed.
void HttpTransfer::wait() {
    if (job_) {
        job_->wait();
        job_.reset();
    }
    request_.reset();
    connection_.reset();
    session_.reset();
}

bool HttpTransfer::targetFileOpen() const { return target_.isOpen(); }

void HttpTransfer::run() {
    Outcome outcome = fetchFromSource();
    while (worthAnotherSource(outcome) && nextSource(outcome)) outcome = fetchFromSource();
    // `outcome` may no longer be what the fetch returned: nextSource() takes it by reference and
    // puts its own failure there when the target cannot be made again. That one is then reported.
    end(outcome);
    // The connection goes back to the client's keeping now, not when someone waits for
    // the thread: a transfer that finished ahead of its turn must not hold it while
    // the next ones run.
    request_.reset();
    connection_.reset();
    session_.reset();
    // Comes last: end() has settled the results by now, and run() touches no member after it, so
    // the owner may go on to wait() and read them.
    observer_.transferDone(failed_);
}

// Each step gives nothing to go on, or the outcome that ends this source. A mirror runs through
// all of it again, from a new session on.
HttpTransfer::Outcome HttpTransfer::fetchFromSource() {
    if (auto ended = openSession()) return *ended;
    if (auto ended = connect()) return *ended;
    // Tried once, with the first URL: an alternative gets the plain request.
    if (plan_.delta && !deltaTried_) {
        // Set before the try, so that it counts as made however it ends.
        deltaTried_ = true;
        if (auto ended = tryDelta()) return *ended;
    }
    const Outcome answer = sendRequest();
    if (answer.ended()) return answer;
    if (auto ended = startHashing()) return *ended;
    // An answer that did not end the transfer is Body, NotModified or Rest, so the default is the
    // plain 200: nothing there yet, and a total of 0 for the whole file.
    switch (answer.kind) {
        case Kind::NotModified:
            return fromKeptCopy();
        case Kind::Rest:
            return fromKeptPartial();
        default:
            return copyBody(0, 0);
    }
}

// Starts from failure; only Complete, Stopped and Cancelled take it back, and these leave
// failureText_ empty. Stopped does not discard the target, Cancelled does.
void HttpTransfer::end(const Outcome& outcome) {
    failed_ = true;
    switch (outcome.kind) {
        case Kind::Complete:
        case Kind::Stopped:
            failed_ = false;
            return;
        case Kind::Cancelled:
            target_.discard();
            failed_ = false;
            return;
        case Kind::Broken:
            failureText_ = loadFormatted(IDS_DOWNLOAD_FAILED, {errorCodeText(outcome.code)});
            // keepAs() is tried only for bytes that may be kept. When it does not succeed the file
            // is discarded like any other failure's, and partialKept stays unset.
            if (keepable(outcome) && target_.keepAs(plan_.partialSlot)) {
                report_.total = outcome.total;
                report_.partialKept = true;
            } else {
                target_.discard();
            }
            return;
        default:
            failureText_ = outcome.text;
            hashMismatch_ = outcome.hashMismatch;
            target_.discard();
            return;
    }
}

HttpTransfer::Outcome HttpTransfer::fault(Kind kind, unsigned stringId, std::uint32_t code) {
    // Has to be read before another call to the client can change it, so fault() belongs right
    // after the call that failed. A refusal passes its status instead: a 404 is named as 404, not
    // as a leftover client error.
    if (code == 0) code = http_.lastError();
    Outcome outcome = Outcome::failure(kind, loadFormatted(stringId, {errorCodeText(code)}), code);
    outcome.status = source_.lastStatus;
    return outcome;
}

std::optional<HttpTransfer::Outcome> HttpTransfer::recreateTarget() {
    // Only a nonzero error gets here, so localFault() names the file's error and never falls back
    // on the HTTP client's.
    if (const std::uint32_t error = target_.create()) return localFault(error);
    return std::nullopt;
}

std::optional<HttpTransfer::Outcome> HttpTransfer::startHashing() {
    // A fresh start hashes afresh.
    if (!target_.startHashing(plan_.expected)) return localFault(0);
    return std::nullopt;
}

void HttpTransfer::reached(WorkerPoint point) {
    // Called on the transfer's thread without a lock: a hook has to be set before start().
    if (pointHook_) pointHook_(point);
}

std::optional<HttpTransfer::Outcome> HttpTransfer::abortAt(WorkerPoint point) {
    // The hook runs before the flag is read, so a test that raises the flag at a point stops the
    // transfer at that same point.
    reached(point);
    if (!abortRequested_) return std::nullopt;
    return Outcome::of(Kind::Stopped);
}

std::optional<HttpTransfer::Outcome> HttpTransfer::openSession() {
    session_ = http_.openSession(loadString(IDS_APP_TITLE));
    if (!session_) {
        QW_TRACE("Failed in call to InternetOpen, Error:%d\n", static_cast<int>(http_.lastError()));
        return fault(Kind::LocalFault, IDS_DOWNLOAD_START_FAILED);
    }
    if (auto stopped = abortAt(WorkerPoint::SessionOpened)) return stopped;

    // Installed before connect(), so that the connection's own steps, such as resolving the name,
    // can reach the status line. The callback holds `this`; wait() closes the session before the
    // object goes.
    if (!session_->setStatusCallback([this](std::uint32_t status, const std::string& info) {
            showConnectionStatus(status, info);
        })) {
        QW_TRACE("Failed in call to InternetSetStatusCallback, Error:%d\n",
                 static_cast<int>(http_.lastError()));
        return fault(Kind::LocalFault, IDS_DOWNLOAD_START_FAILED);
    }
    return abortAt(WorkerPoint::CallbackInstalled);
}

std::optional<HttpTransfer::Outcome> HttpTransfer::connect() {
    // Without a login name the password is not passed on either.
    const bool withLogin = !plan_.loginName.empty();
    connection_ = session_->connect(
        source_.serverName, source_.port, withLogin ? plan_.loginName : std::string(),
        withLogin ? plan_.loginPassword : std::string(), source_.serviceKind);
    if (!connection_) {
        QW_TRACE("Failed in call to InternetConnect, Error:%d\n",
                 static_cast<int>(http_.lastError()));
        return fault(Kind::Refused, IDS_CONNECT_FAILED);
    }
    if (auto stopped = abortAt(WorkerPoint::Connected)) return stopped;

    observer_.transferConnected();

    if (auto failed = openRequest(true)) return failed;
    return abortAt(WorkerPoint::RequestOpened);
}

std::optional<HttpTransfer::Outcome> HttpTransfer::openRequest(bool conditional) {
    request_ = connection_->openRequest(source_.objectPath);
    if (!request_) {
        QW_TRACE("Failed in call to HttpOpenRequest, Error:%d\n",
                 static_cast<int>(http_.lastError()));
        return fault(Kind::Refused, IDS_CONNECT_FAILED);
    }
    // Cleared before any return below: sendRequest() accepts a 304 or 206 only by these flags, and
    // those of an earlier request would let in an answer nobody asked for.
    source_.askedIfChanged = source_.askedRange = false;
    if (!conditional) return std::nullopt;
    HttpConditions conditions;
    // Kept bytes of a size the plan does not let in are of no use.
    const std::optional<KeptFile>& copy = source_.keptCopy;
    const std::optional<KeptFile>& partial = source_.keptPartial;
    if (copy && sizeFits(copy->length)) {
        conditions.ifNoneMatch = copy->validators.etag;
        conditions.ifModifiedSince = copy->validators.lastModified;
    }
    // The partial must have something in it and something missing: 4000 bytes of 10000 ask for the
    // rest from offset 4000, while 10000 of 10000 have no rest to ask for. The limit is held
    // against the total, the size the finished file will have. Without a validator for If-Range a
    // file changed on the server could be joined to the old bytes; with one, the server answers
    // 200 and the whole file.
    if (partial && partial->length > 0 && partial->length < partial->total &&
        sizeFits(partial->total) && !partial->validators.forRange().empty()) {
        conditions.rangeFrom = partial->length;
        conditions.ifRange = partial->validators.forRange();
    }
    if (conditions.ifNoneMatch.empty() && conditions.ifModifiedSince.empty() &&
        conditions.rangeFrom == 0)
        return std::nullopt;
    // Values that cannot be sent leave a plain request, which fetches the whole file.
    if (!request_->setConditions(conditions)) {
        QW_TRACE("Kept validators not sent, Error:%d\n", static_cast<int>(http_.lastError()));
        return std::nullopt;
    }
    // Set only once the conditions are in the request. Both may be up together: the answer then
    // decides between the kept copy, the rest and the whole file.
    source_.askedIfChanged = !conditions.ifNoneMatch.empty() || !conditions.ifModifiedSince.empty();
    source_.askedRange = conditions.rangeFrom > 0;
    return std::nullopt;
}

HttpTransfer::Outcome HttpTransfer::sendRequest() {
    HttpRequest& request = *request_;
    // The same request is sent again each round, after its last answer was drained. A round
    // repeats after a busy wait or a login to retry; everything else returns.
    for (;;) {
        reached(WorkerPoint::BeforeSend);
        if (!request.send()) {
            QW_TRACE("Failed in call to HttpSendRequest, Error:%d\n",
                     static_cast<int>(http_.lastError()));
            return fault(Kind::Refused, IDS_CONNECT_FAILED);
        }
        std::string statusText;
        if (!request.queryStatusCode(statusText)) {
            QW_TRACE("Failed in call to HttpQueryInfo for HTTP query status code, Error:%d\n",
                     static_cast<int>(http_.lastError()));
            // Not made by fault(), as this text takes no error code. The status is that of an
            // earlier answer from this source, or 0.
            Outcome refused = Outcome::failure(Kind::Refused, loadString(IDS_NO_VALID_RESPONSE));
            refused.status = source_.lastStatus;
            return refused;
        }
        const auto status = static_cast<std::uint32_t>(leadingDecimal(statusText));
        source_.lastStatus = status;
        // A 304 or 206 that was not asked for is no use here: it falls through to the refusal
        // below, like a 404.
        if (status == 200 || (status == 304 && source_.askedIfChanged) ||
            (status == 206 && source_.askedRange)) {
            readValidators();
            return Outcome::of(status == 200   ? Kind::Body
                               : status == 304 ? Kind::NotModified
                                               : Kind::Rest);
        }
        if (status == 503 || status == 429) {
            // No wait granted leaves the 503 or 429 to be refused below, where a mirror may still
            // take over.
            if (const auto wait = busyWait()) {
                // Drained first, so the connection is done with this answer before the wait
                // begins. Either call gives false only for a Cancel.
                if (!drainRefusal(request, abortRequested_) || !waitOut(*wait))
                    return Outcome::of(Kind::Cancelled);
                continue;
            }
        }
        if (status != 401 && status != 407) {
            QW_TRACE("Failed to retrieve a HTTP 200 status, Status Code:%d\n",
                     static_cast<int>(status));
            return fault(Kind::Refused, IDS_NO_VALID_HTTP_RESPONSE, status);
        }
        if (!drainRefusal(request, abortRequested_)) return Outcome::of(Kind::Cancelled);
        // The flag is read anew each round, since allowLogin() may change it from another thread.
        // When it is down askLogin() is not called at all, so no dialog can appear.
        if (!loginAllowed_ || request.askLogin() != LoginAnswer::Retry) {
            // Without a login the body read was the server's refusal, never the file.
            QW_TRACE("No login given for HTTP status %d\n", static_cast<int>(status));
            return fault(Kind::Refused, IDS_NO_VALID_HTTP_RESPONSE, status);
        }
    }
}

void HttpTransfer::readValidators() {
    report_.multiplexed = request_->multiplexed();
    // Emptied first: a header this answer lacks must not leave the value of an earlier answer or
    // another server in the report.
    report_.validators = Validators();
    request_->queryHeader(HttpHeader::ETag, report_.validators.etag);
    request_->queryHeader(HttpHeader::LastModified, report_.validators.lastModified);
}

void HttpTransfer::status(unsigned stringId) { observer_.transferStatus(loadString(stringId)); }

void HttpTransfer::statusWith(unsigned stringId, const std::string& text) {
    observer_.transferStatus(loadFormatted(stringId, {text}));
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
        // Other status codes change nothing on the status line: the last text stays.
        default:
            break;
    }
}

}  // namespace qw
