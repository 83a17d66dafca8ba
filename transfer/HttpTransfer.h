#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Strings.h"
#include "delta/MapMemory.h"
#include "delta/RangeSource.h"
#include "platform/Sha256.h"
#include "transfer/Downloader.h"
#include "transfer/FetchPlan.h"
#include "transfer/TransferOutcome.h"
#include "transfer/TransferTarget.h"

namespace qw {

class BusyBudget;
class File;
class FileSystem;
struct BlockMap;
struct BlockMatch;
class HttpClient;
class HttpConnection;
class HttpRequest;
class HttpSession;
class SpareThreadJob;
class TransferObserver;

// Points of the transfer's sequence, in their order, where a test can step in (raise
// the abort flag, post a Cancel). The first four are the abort points: the transfer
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

// One HTTP GET of one URL into one local file, on a thread of its own: connect,
// request, login, status check, body, kept bytes and resume, byte limit, and the
// SHA-256 as the bytes arrive. It reports through a TransferObserver and knows
// nothing of how it is shown.
//
// The transfer is a sequence of steps that each return an outcome (TransferOutcome.h):
// a request's answer, or how the file's bytes ended. From outcomes run() decides what
// comes next: the body, the kept bytes, a resume, a wait for a busy server, the next
// mirror, the end. A failure is reported by results, never by an exception:
// transferDone(true) with the failure text.
//
// Threads and ownership: the owner makes the transfer, calls prepare() and start()
// and, after the done report, wait() and the results, all on one thread. Everything
// else runs on the transfer's own thread, which alone touches the target, the
// request and the report until it ends; abort() and allowLogin() may come from any
// thread. The plan, the observer and the busy budget outlive the transfer.
//
// The plan says what each of its fields does (FetchPlan.h): kept bytes are offered
// to the first URL, the delta update is tried once, mirrors follow a failure another
// server may not have, and a busy server's short Retry-After is waited out as far as
// the shared BusyBudget grants it.
class HttpTransfer {
  public:
    static constexpr std::uint64_t kLongestBusyWait = 60;
    // Where a delta update's ranges come from (HttpRangeSource), on the file's
    // connection; tests put other sources in.
    using RangeSourceFactory = std::function<std::unique_ptr<RangeSource>(
        HttpConnection& connection, const std::string& objectPath, const std::atomic<bool>& abort)>;

    enum class Setup {
        Ready,
        BadUrl,           // not a URL, even with "http://" put in front
        TargetNotOpened,  // the target file cannot be created: targetError()
    };

    // `busy`: the waits for busy servers, shared with the pass's other transfers;
    // none: the transfer keeps a budget of its own.
    HttpTransfer(HttpClient& http, FileSystem& files, FetchPlan plan, TransferObserver& observer,
                 BusyBudget* busy = nullptr);
    // Waits for the thread.
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Parses the URL ("http://" put in front of one that names no scheme) and creates
    // the target file, empty.
    Setup prepare();
    std::uint32_t targetError() const { return targetError_; }
    // After prepare() gave Ready: runs the transfer on its thread. False when the
    // thread cannot be started; nothing is reported then.
    bool start();
    // Asks the running transfer to stop; it ends without failing, its file deleted
    // (or left open and empty at an abort point).
    void abort() { abortRequested_ = true; }
    bool abortRequested() const { return abortRequested_; }
    // A transfer nobody watches must not ask for a login: without it, a 401 or 407
    // fails as any other refusal. It may be allowed again while it runs, once a dialog
    // shows it.
    void allowLogin(bool allowed) { loginAllowed_ = allowed; }
    // Waits for the thread, then closes the request, the connection and the session.
    void wait();

    // After the run: the failure text ("" when it did not fail), where the file came
    // from, the server's validators and length, and whether the whole file arrived but
    // did not match the plan's SHA-256 (it is then deleted).
    const std::string& failureText() const { return failureText_; }
    const DownloadReport& report() const { return report_; }
    bool hashMismatch() const { return hashMismatch_; }

    // The URL as fetched, and its parts (after prepare()).
    const std::string& sourceUrl() const { return source_.url; }
    const std::string& serverName() const { return source_.serverName; }
    const std::string& objectPath() const { return source_.objectPath; }
    std::uint16_t serverPort() const { return source_.port; }
    bool targetFileOpen() const;

    // Tests step in at the transfer's points (on its thread).
    void setPointHook(std::function<void(WorkerPoint point)> hook) { pointHook_ = std::move(hook); }
    void setRangeSourceFactory(RangeSourceFactory factory) { rangeSources_ = std::move(factory); }
    // What the delta update's map may hold, shared with the pass's other transfers
    // (passMapMemory() unless set).
    void setMapMemory(MapMemory& memory) { mapMemory_ = &memory; }
    // Whether the transfer asked for its block map: a later try of the same plan
    // fetches the file whole rather than the map again.
    bool blockMapAsked() const { return blockMapAsked_; }

  private:
    using Outcome = TransferOutcome;
    using Kind = TransferOutcome::Kind;

    // The place the transfer fetches from now and what it learnt there; made anew
    // when it moves on to a mirror.
    struct Source {
        std::string url;
        std::string serverName;
        std::string objectPath;
        std::uint16_t port = 0;
        std::uint32_t serviceKind = 0;
        // Kept bytes and their validators belong to the first server.
        std::optional<KeptFile> keptCopy;
        std::optional<KeptFile> keptPartial;
        // The last status that came (0 before one came).
        std::uint32_t lastStatus = 0;
        int resumesLeft = 0;
        bool waitedOutBusy = false;
        // What the open request asked beyond a plain GET.
        bool askedIfChanged = false;
        bool askedRange = false;
    };

    // The steps, in HttpTransfer.cpp: one source from session to the file's end, and
    // how the last outcome ends the transfer.
    void run();
    Outcome fetchFromSource();
    void end(const Outcome& outcome);
    // Parses `url` ("http://" put in front of one that names no scheme) into `source`.
    static bool takeUrl(const std::string& url, Source& source);
    std::optional<Outcome> openSession();
    std::optional<Outcome> connect();
    std::optional<Outcome> openRequest(bool conditional);
    // Sends until a usable answer (Body, NotModified when asked if changed, Rest when
    // asked for a range) or the end: a login asked and sent, a busy server waited out.
    Outcome sendRequest();
    // A failure of `kind` with the text `stringId` names; a code of 0 names the HTTP
    // client's last error.
    Outcome fault(Kind kind, unsigned stringId, std::uint32_t code = 0);
    Outcome localFault(std::uint32_t code) {
        return fault(Kind::LocalFault, IDS_DOWNLOAD_FAILED, code);
    }
    // The target emptied for the file to be written again from its start.
    std::optional<Outcome> recreateTarget();
    std::optional<Outcome> startHashing();

    // The body (TransferBody.cpp): the rest of a resumed file of `total` bytes after
    // `alreadyThere` kept ones, or (total 0) the whole file; a break mid-body goes on
    // at once from there while the plan allows.
    Outcome copyBody(std::uint64_t alreadyThere, std::uint64_t total);
    Outcome copyBodyOnce(std::uint64_t alreadyThere, std::uint64_t total);
    bool mayResumeNow(const Outcome& broken) const;
    Outcome resumeNow(std::uint64_t received, std::uint64_t total);
    Outcome closeComplete();
    bool sizeFits(std::uint64_t length) const;
    Outcome refuseSize(std::uint64_t length);
    // Whether the bytes of a transfer broken as `broken` may wait in the partial slot.
    bool keepable(const Outcome& broken) const;
    void readValidators();

    // Kept bytes (TransferKeptBytes.cpp).
    Outcome fromKeptCopy();
    Outcome fromKeptPartial();
    // The kept file's bytes into the target, as progress like the body's: nothing when
    // all of them are there, else how the transfer went on without them.
    std::optional<Outcome> copyKeptBytes(const KeptFile& kept);
    // A plain request instead, and the server's file, all of it.
    Outcome startOver();
    // After a 206: whether it is exactly the bytes from `from` of a file of `total`.
    bool rangeFits(std::uint64_t from, std::uint64_t total);

    // Mirrors and busy servers (TransferSources.cpp).
    bool worthAnotherSource(const Outcome& outcome) const;
    // Moves on to the next alternative that parses, with a fresh target: false when
    // none is left, or when the target cannot be made again (`outcome` says so then).
    bool nextSource(Outcome& outcome);
    std::optional<std::chrono::steady_clock::duration> busyWait();
    // Counts the wait down on the status line; false when Cancel came meanwhile.
    bool waitOut(std::chrono::steady_clock::duration wait);

    // The delta update (TransferDelta.cpp): an outcome when it ended the transfer's
    // try (the file made, a local failure, Cancel); nothing when the plain request is
    // to follow, the target empty again and the request open.
    std::optional<Outcome> tryDelta();
    std::optional<BlockMap> fetchBlockMap(const DeltaSource& delta,
                                          std::optional<MapMemory::Grant>& memory);
    std::optional<Outcome> assembleFromDelta(File& base, const BlockMap& map,
                                             const BlockMatch& match,
                                             const std::vector<ByteRange>& ranges,
                                             std::uint64_t toFetch);
    void askValidators();
    std::optional<Outcome> leaveDelta();

    void reached(WorkerPoint point);
    // An abort point: Stopped when the flag is up.
    std::optional<Outcome> abortAt(WorkerPoint point);
    void status(unsigned stringId);
    void statusWith(unsigned stringId, const std::string& text);
    void showConnectionStatus(std::uint32_t status, const std::string& info);

    HttpClient& http_;
    FileSystem& files_;
    TransferObserver& observer_;
    const FetchPlan plan_;
    std::unique_ptr<BusyBudget> ownBudget_;
    BusyBudget* busyBudget_;
    RangeSourceFactory rangeSources_;
    MapMemory* mapMemory_ = &passMapMemory();

    Source source_;
    std::size_t nextAlternative_ = 0;
    bool deltaTried_ = false;
    std::atomic<bool> blockMapAsked_{false};
    TransferTarget target_;
    std::uint32_t targetError_ = 0;

    // The results.
    std::string failureText_;
    bool hashMismatch_ = false;
    bool failed_ = false;
    DownloadReport report_;

    // Closed in this order by wait(): request, connection, session.
    std::unique_ptr<HttpSession> session_;
    std::unique_ptr<HttpConnection> connection_;
    std::unique_ptr<HttpRequest> request_;

    std::atomic<bool> abortRequested_{false};
    std::atomic<bool> loginAllowed_{true};
    std::shared_ptr<SpareThreadJob> job_;
    std::function<void(WorkerPoint)> pointHook_;
};

}  // namespace qw
