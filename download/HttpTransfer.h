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

#include "delta/MapMemory.h"
#include "delta/RangeSource.h"
#include "download/Downloader.h"
#include "platform/Sha256.h"

namespace qw {

class BusyBudget;
class File;
class FileSystem;
struct BlockMap;
struct BlockMatch;
class HashPipeline;
class HttpClient;
class HttpConnection;
class HttpRequest;
class HttpSession;
class SpareThreadJob;
class TransferObserver;

// What one transfer fetches and where to: its inputs, fixed before it runs. The order
// (Downloader.h) says what each of its fields does.
struct DownloadRequest : DownloadOrder {
    // Sent with the request when loginName is not empty.
    std::string loginName;
    std::string loginPassword;
    // The waits for busy servers, shared with the pass's other transfers; none: the
    // transfer keeps a budget of its own.
    BusyBudget* busyBudget = nullptr;
};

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
// A failure is reported by results, never by an exception: transferDone(true) with
// the failure text. The file layer's errors are caught around the writes, and the
// HTTP client's last error becomes the text.
//
// When the URL fails in a way another server may not (DownloadOrder::alternatives),
// the transfer starts again from the next alternative, and so on; it reports done
// once, after the last one it tried.
//
// A busy server's 503 or 429 whose Retry-After asks for at most kLongestBusyWait
// seconds is waited out (Cancel still works) and asked once more, as far as the
// request's BusyBudget grants it: once per server, and not past the pass's limit.
//
// With a kept copy or kept partial (DownloadOrder), the request asks whether the file
// changed or for its rest. A 304 makes the file from the copy, a 206 that is exactly
// the rest appends to the partial's bytes; a 206 that is not, or kept bytes that
// cannot be read, start over with a plain request on the same connection.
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

    HttpTransfer(HttpClient& http, FileSystem& files, DownloadRequest request,
                 TransferObserver& observer);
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
    // did not match the request's SHA-256 (it is then deleted).
    const std::string& failureText() const { return failureText_; }
    const DownloadReport& report() const { return report_; }
    bool hashMismatch() const { return hashMismatch_; }

    // The URL as fetched, and its parts (after prepare()).
    const std::string& sourceUrl() const { return sourceUrl_; }
    const std::string& serverName() const { return serverName_; }
    const std::string& objectPath() const { return objectPath_; }
    std::uint16_t serverPort() const { return serverPort_; }
    bool targetFileOpen() const;

    // Tests step in at the transfer's points (on its thread).
    void setPointHook(std::function<void(WorkerPoint point)> hook) { pointHook_ = std::move(hook); }
    void setRangeSourceFactory(RangeSourceFactory factory) { rangeSources_ = std::move(factory); }
    // What the delta update's map may hold, shared with the pass's other transfers
    // (passMapMemory() unless set).
    void setMapMemory(MapMemory& memory) { mapMemory_ = &memory; }
    // Whether the transfer asked for its block map: a later try of the same order
    // fetches the file whole rather than the map again.
    bool blockMapAsked() const { return blockMapAsked_; }

  private:
    // The transfer, step by step. Each step returns false once it has ended the
    // transfer (after done()), true to go on with the next.
    void run();
    // One try of the current URL.
    void runSource();
    // A delta update of the order's file (TransferDelta.cpp): true when it ended the
    // transfer (the file made, a local failure, Cancel), false when the plain request
    // is to follow, the target empty again.
    bool tryDelta();
    // Its steps: the map, checked against its hash, read into `memory` taken for it and
    // its matching; nothing when it cannot be had or would cost more than the pass
    // allows.
    std::optional<BlockMap> fetchBlockMap(const DeltaSource& delta,
                                          std::optional<MapMemory::Grant>& memory);
    // The file from the base's blocks and the fetched `ranges` (`toFetch` bytes):
    // true when the transfer ended (the file made and matching its hash, a local
    // failure, Cancel), false when the plain request is to follow.
    bool assembleFromDelta(File& base, const BlockMap& map, const BlockMatch& match,
                           const std::vector<ByteRange>& ranges, std::uint64_t toFetch);
    // The server's validators of the file made, for a copy kept to revalidate.
    void askValidators();
    // Back to the start for the plain request: the target empty, the request open.
    // True when that ended the transfer (Cancel came, the target cannot be opened).
    bool leaveDelta();
    // Whether the try that just failed is worth another from an alternative.
    bool worthAnotherSource() const;
    // Takes the next alternative that parses, with a fresh target; false when none is
    // left (or the target cannot be opened again: the transfer has failed then).
    bool nextSource();
    bool takeUrl(const std::string& url);
    bool openSession();
    bool connect();
    bool openRequest(bool conditional);
    // Sends until a status other than 401/407 (or no login) comes; true with the
    // status when the transfer can go on with it (200, and 304 or 206 when asked for).
    bool sendWithLogin(std::uint32_t& status);
    // After a 206: whether it is exactly the bytes from `from` of a file of `total`.
    bool rangeFits(std::uint64_t from, std::uint64_t total);
    // The wait before asking again after a 503 or 429: the first of this source,
    // short enough and granted by the budget; nothing when the status fails as any
    // other.
    std::optional<std::chrono::steady_clock::duration> busyWait();
    // Counts the wait down on the status line; false when Cancel came meanwhile.
    bool waitOut(std::chrono::steady_clock::duration wait);
    // Whether a transfer broken off after `received` of `total` bytes with `code`
    // goes on at once from there.
    bool mayResumeNow(std::uint32_t code, std::uint64_t received, std::uint64_t total) const;
    // Asks for the rest after `received` of `total` bytes, the target keeping what it
    // has, and copies it; a whole new file instead when the server sends one.
    void resumeNow(std::uint64_t received, std::uint64_t total);
    // The kept file's bytes into the target, as progress like the body's. True when
    // all of them are there; otherwise the transfer has gone on without them (started
    // over when they could not be read) or ended.
    bool copyKeptBytes(const KeptFile& kept);
    void finishFromKeptCopy();
    void resumeFromKeptPartial();
    // The end of a complete file: closed (deleted when an abort came), done().
    void closeCompleteTarget();
    // Drops the conditional request and sends a plain one, then copies the server's
    // file, all of it; or ends the transfer when that cannot be done.
    void startOver();
    // The body into the target: the rest of a resumed file of `total` bytes after
    // `alreadyThere` kept ones, or (total 0) the whole file.
    void copyBody(std::uint64_t alreadyThere, std::uint64_t total);
    // Whether a file of `length` bytes is one the order's size limit lets in.
    bool sizeFits(std::uint64_t length) const;
    // Ends the transfer on a file the size limit refuses; nothing of it is kept.
    void refuseSize(std::uint64_t length);
    // Writes one piece of the file to the target; false after failing the transfer.
    bool writeToTarget(const char* data, std::size_t size);
    // A transfer that broke off after `received` of `total` bytes (0: length unknown):
    // its bytes go to the partial slot when they can be resumed, else as every failure.
    void breakOff(std::uint32_t code, std::uint64_t received, std::uint64_t total);
    void readValidators();
    // A fresh hasher when a hash is expected; false once the transfer has ended.
    bool startHashing();
    bool reopenTargetFile();
    void reached(WorkerPoint point);
    // An abort point: reached(), then ends the transfer (done without failure, the
    // target file left open and empty) when the flag is up; true then.
    bool abortAt(WorkerPoint point);
    void status(unsigned stringId);
    void statusWith(unsigned stringId, const std::string& text);
    void showConnectionStatus(std::uint32_t status, const std::string& info);
    void done(bool failed);
    // Cancel came: the target goes, and the transfer ends without failing.
    void endCancelled();
    void failWithCode(unsigned stringId, std::uint32_t code);
    void failWithText(unsigned stringId);
    void closeTargetFile();
    void deleteTargetFile();
    void discardTargetFile();

    HttpClient& http_;
    FileSystem& files_;
    TransferObserver& observer_;

    std::string sourceUrl_;
    std::string targetPath_;
    std::string loginName_;
    std::string loginPassword_;
    std::optional<Sha256Digest> expectedSha256_;
    std::optional<std::uint64_t> sizeLimit_;
    bool exactSize_ = false;
    std::optional<KeptFile> keptCopy_;
    std::optional<KeptFile> keptPartial_;
    std::string partialSlot_;
    std::vector<std::string> alternatives_;
    std::optional<DeltaSource> delta_;
    RangeSourceFactory rangeSources_;
    MapMemory* mapMemory_ = &passMapMemory();
    std::atomic<bool> blockMapAsked_{false};
    std::size_t nextAlternative_ = 0;
    int resumesNow_ = 0;
    int resumesLeft_ = 0;
    bool waitedOutBusy_ = false;
    std::unique_ptr<BusyBudget> ownBudget_;
    BusyBudget* busyBudget_ = nullptr;
    // While a resume in the same pass sends its request: the bytes the target holds,
    // which a failure then keeps as a broken-off transfer would.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> resuming_;

    std::string serverName_;
    std::string objectPath_;
    std::uint16_t serverPort_ = 0;
    std::uint32_t serviceKind_ = 0;
    std::uint32_t targetError_ = 0;

    std::string failureText_;
    bool hashMismatch_ = false;
    // How the current try ended: done() was called, and with what.
    bool failed_ = false;
    // The final status of the current try (0 before one came), and whether it failed
    // on this side (the target file, the session) or on the bytes the server sent (a
    // broken body, a wrong size or hash).
    std::uint32_t lastStatus_ = 0;
    bool localFault_ = false;
    bool bytesFault_ = false;
    DownloadReport report_;
    // What the request asked beyond a plain GET.
    bool askedIfChanged_ = false;
    bool askedRange_ = false;
    std::unique_ptr<HashPipeline> hasher_;

    // Closed in this order by wait(): request, connection, session.
    std::unique_ptr<HttpSession> session_;
    std::unique_ptr<HttpConnection> connection_;
    std::unique_ptr<HttpRequest> request_;

    std::atomic<bool> abortRequested_{false};
    std::atomic<bool> loginAllowed_{true};
    std::unique_ptr<File> targetFile_;
    std::shared_ptr<SpareThreadJob> job_;
    std::function<void(WorkerPoint)> pointHook_;
};

}  // namespace qw
