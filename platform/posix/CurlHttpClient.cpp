// The Linux HTTP client over libcurl's multi interface, driven so that it behaves
// like WinInet for the download worker: send() returns as soon as the final
// response's headers are in, and read() pulls the body in the size asked. A read()
// that finds nothing waiting has the body written straight into its own buffer; the
// rest is held in a bounded buffer: once it holds its cap the write callback pauses
// the transfer (CURL_WRITEFUNC_PAUSE) until the reader has emptied it.
//
// Connection events: the open-socket callback reports resolving, resolved and
// connecting (name resolution is over when curl asks for the socket, so the three
// come together), the pre-request callback reports connected, and the header
// callback reports each redirect with its new URL.
//
// Connections outlive their requests. A plain http:// request takes an idle multi
// handle of its client (a new one only when none is idle), drives it on its own
// thread and hands it back when it goes; a connection stays in the cache of the multi
// handle that made it. So a pass reuses one connection per server while the server
// keeps it open (HTTP/1.1 keep-alive), and transfers that run at once on several
// threads use as many connections as run, no more. The connection cache itself is not
// shared between handles: libcurl does not support a shared one used by concurrent
// threads. Name lookups and TLS sessions are shared, under the share's locks.
//
// An https:// request offers HTTP/2 (ALPN) and joins the one multi handle of its
// client that a thread of its own drives (CurlStreams.h): there, the transfers to a
// server that takes HTTP/2 are streams of one connection, each new one waiting for
// the first connection's answer instead of opening another; a server that takes only
// HTTP/1.1 gets a connection per transfer running, as over plain http. Its callbacks
// then run on the driver's thread, so they only leave what they learn in the
// request, under the driver's lock, and the status events wait there for the
// request's own thread to report them.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/PercentEncoding.h"
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/HttpConditionLines.h"
#include "platform/LowSpeedWatch.h"
#include "platform/posix/CurlStreams.h"

namespace qw {

namespace {

constexpr std::size_t kBufferCap = 256 * 1024;
// A stream of the shared connection is paused and resumed through the driver thread,
// a round trip between two threads each time: a larger buffer makes a fast download
// take that trip eight times less often.
constexpr std::size_t kStreamBufferCap = 8 * kBufferCap;
constexpr long kCurlBufferSize = 128 * 1024;
constexpr int kPollMs = 100;

thread_local std::uint32_t t_lastError = 0;

bool failWith(std::uint32_t code) {
    t_lastError = code;
    return false;
}

std::uint32_t mapCurlError(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return kHttpErrorNameNotResolved;
        case CURLE_COULDNT_CONNECT:
            return kHttpErrorCannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return kHttpErrorTimeout;
        case CURLE_URL_MALFORMAT:
            return kHttpErrorInvalidUrl;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return kHttpErrorUnrecognizedScheme;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_GOT_NOTHING:
            return kHttpErrorConnectionAborted;
        case CURLE_SEND_ERROR:
            return kHttpErrorConnectionReset;
        case CURLE_WEIRD_SERVER_REPLY:
            return kHttpErrorInvalidResponse;
        case CURLE_TOO_MANY_REDIRECTS:
            return kHttpErrorRedirectFailed;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            return kHttpErrorSecurity;
        default:
            return kHttpErrorInternal;
    }
}

bool startsWithNoCase(const char* text, std::size_t size, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return size >= n && strncasecmp(text, prefix, n) == 0;
}

std::string trimmed(const char* text, std::size_t size) {
    std::size_t first = 0;
    while (first < size && (text[first] == ' ' || text[first] == '\t')) ++first;
    while (size > first && (text[size - 1] == '\r' || text[size - 1] == '\n' ||
                            text[size - 1] == ' ' || text[size - 1] == '\t'))
        --size;
    return std::string(text + first, size - first);
}

// Request bytes curl would refuse (blanks in a query) are escaped; the path is
// already canonical.
std::string escapeForRequest(const std::string& path) {
    return percentEncode(path, [](unsigned char c) { return c <= 0x20 || c >= 0x7F; });
}

// The host of an absolute URL curl has already checked.
std::string hostOf(const std::string& url) {
    std::string::size_type start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    const std::string::size_type end = url.find_first_of("/?#", start);
    std::string authority =
        url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string::size_type at = authority.rfind('@');
    if (at != std::string::npos) authority = authority.substr(at + 1);
    if (!authority.empty() && authority[0] == '[')
        return authority.substr(1, authority.find(']') - 1);
    return authority.substr(0, authority.find(':'));
}

// The idle multi handles (each with its kept connections), DNS cache and TLS sessions
// of one client, kept while any request of it lives.
class SharedConnections {
  public:
    SharedConnections() : share_(curl_share_init()) {
        if (!share_) return;
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedConnections::lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedConnections::unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~SharedConnections() {
        streams_.reset();
        for (CURLM* multi : idle_) curl_multi_cleanup(multi);
        if (share_) curl_share_cleanup(share_);
    }
    SharedConnections(const SharedConnections&) = delete;
    SharedConnections& operator=(const SharedConnections&) = delete;

    CURLSH* handle() const { return share_; }

    // An idle multi handle, with the connections it kept; a new one when none is idle.
    CURLM* takeMulti() {
        {
            std::lock_guard<std::mutex> guard(idleLock_);
            if (!idle_.empty()) {
                CURLM* multi = idle_.back();
                idle_.pop_back();
                return multi;
            }
        }
        return curl_multi_init();
    }
    // The multi handle that https:// requests share, started with the first; nothing
    // when it cannot be made.
    posix::CurlStreams* streams() {
        std::lock_guard<std::mutex> guard(idleLock_);
        if (!streams_)
            streams_ = std::make_unique<posix::CurlStreams>(static_cast<long>(kIdleLimit));
        return streams_->valid() ? streams_.get() : nullptr;
    }
    // Kept for the next request; beyond kIdleLimit, closed with its connections.
    void giveBack(CURLM* multi) {
        {
            std::lock_guard<std::mutex> guard(idleLock_);
            if (idle_.size() < kIdleLimit) {
                idle_.push_back(multi);
                return;
            }
        }
        curl_multi_cleanup(multi);
    }

  private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<SharedConnections*>(self)->locks_[slot(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<SharedConnections*>(self)->locks_[slot(data)].unlock();
    }
    static std::size_t slot(curl_lock_data data) {
        const auto index = static_cast<std::size_t>(data);
        return index < kSlots ? index : 0;
    }

    static constexpr std::size_t kSlots = CURL_LOCK_DATA_LAST;
    // More transfers than this never run at once.
    static constexpr std::size_t kIdleLimit = 32;
    CURLSH* share_;
    std::mutex locks_[kSlots];
    std::mutex idleLock_;
    std::vector<CURLM*> idle_;
    std::unique_ptr<posix::CurlStreams> streams_;
};

struct SessionState {
    std::shared_ptr<SharedConnections> connections;
    std::string agent;
    std::string caFile;
    HttpStatusCallback callback;
    HttpClientOptions options;

    void report(std::uint32_t status, const std::string& info) const {
        if (callback) callback(status, info);
    }
};

class CurlRequest : public HttpRequest, private posix::CurlStream {
  public:
    CurlRequest(std::shared_ptr<SessionState> session, std::string url, bool secure,
                std::string server, const std::string& user, const std::string& password)
        : session_(std::move(session)),
          url_(std::move(url)),
          secure_(secure),
          server_(std::move(server)),
          pace_(session_->options.lowSpeedBytesPerSecond, session_->options.lowSpeedSeconds) {
        easy_ = curl_easy_init();
        if (secure_ && session_->connections) streams_ = session_->connections->streams();
        if (!streams_)
            multi_ = session_->connections ? session_->connections->takeMulti() : curl_multi_init();
        headers_ = curl_slist_append(headers_, "Accept: */*");
        headers_ = curl_slist_append(headers_, "Cache-Control: no-cache");
        headers_ = curl_slist_append(headers_, "Pragma: no-cache");
        if (!easy_ || !(multi_ || streams_)) return;
        curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(easy_, CURLOPT_USERAGENT, session_->agent.c_str());
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
        if (streams_) {
            // HTTP/2 where the TLS handshake agrees on it, else HTTP/1.1. A transfer
            // that finds its server's first connection still being made waits for it,
            // since it may carry them all.
            curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
            curl_easy_setopt(easy_, CURLOPT_PIPEWAIT, 1L);
            curl_easy_setopt(easy_, CURLOPT_PRIVATE, static_cast<posix::CurlStream*>(this));
        } else {
            curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
        }
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
        // Never from https down to plain http.
        curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, secure_ ? "https" : "http,https");
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 20L);
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kCurlBufferSize);
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(session_->options.connectTimeoutMs));
        // Only which authorities are trusted changes: the certificate and its name
        // are checked as always.
        if (!session_->caFile.empty())
            curl_easy_setopt(easy_, CURLOPT_CAINFO, session_->caFile.c_str());
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlRequest::onHeader);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlRequest::onBody);
        curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &CurlRequest::onOpenSocket);
        curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &CurlRequest::onPrereq);
        bindCallbacks();
        if (session_->connections && session_->connections->handle())
            curl_easy_setopt(easy_, CURLOPT_SHARE, session_->connections->handle());
        if (!user.empty()) setLogin(user, password, false);
    }

    // One owner per curl handle, at one address: curl's callbacks, and the driver
    // thread of an https:// request, hold it.
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;
    CurlRequest(CurlRequest&&) = delete;
    CurlRequest& operator=(CurlRequest&&) = delete;

    ~CurlRequest() override { release(); }

    bool valid() const { return easy_ && (multi_ || streams_) && headers_; }
    std::size_t bufferCap() const { return streams_ ? kStreamBufferCap : kBufferCap; }

    bool multiplexed() override {
        const std::unique_lock<std::mutex> held = guard();
        return multiplexed_;
    }

    bool send() override {
        std::unique_lock<std::mutex> held = guard();
        detach(held);
        headersDone_ = transferDone_ = paused_ = connected_ = false;
        result_ = CURLE_OK;
        statusText_.clear();
        contentLength_.clear();
        hasContentLength_ = false;
        clearKeptHeaders();
        buffer_.clear();
        readPos_ = 0;
        downgrade_ = false;
        refusedScheme_ = false;
        responseCode_ = 0;
        multiplexed_ = false;
        if (!attach(held)) return failWith(kHttpErrorInternal);
        if (!drive(held, [this] { return headersDone_; })) return false;
        if (!headersDone_) {
            if (result_ == CURLE_WEIRD_SERVER_REPLY || result_ == CURLE_UNSUPPORTED_PROTOCOL) {
                if (!downgrade_ && !refusedScheme_) {
                    // A reply whose status line holds no number: like WinInet, hand it
                    // on with its status text for the worker to reject.
                    headersDone_ = true;
                    return true;
                }
            }
            return failWith(downgrade_ ? kHttpErrorHttpsToHttp : mapCurlError(result_));
        }
        return true;
    }

    bool queryStatusCode(std::string& text) override {
        const std::unique_lock<std::mutex> held = guard();
        if (!headersDone_) return failWith(kHttpErrorInvalidResponse);
        text = statusText_.substr(0, 31);
        return true;
    }

    bool queryContentLength(std::string& text) override {
        const std::unique_lock<std::mutex> held = guard();
        if (!hasContentLength_) return failWith(kHttpErrorHeaderNotFound);
        text = contentLength_.substr(0, 31);
        return true;
    }

    bool queryHeader(HttpHeader header, std::string& text) override {
        const std::unique_lock<std::mutex> held = guard();
        const KeptHeader& kept = keptHeaders_[static_cast<std::size_t>(header)];
        if (!kept.present) return failWith(kHttpErrorHeaderNotFound);
        text = kept.value;
        return true;
    }

    bool setConditions(const HttpConditions& conditions) override {
        std::vector<std::string> lines;
        if (!conditionHeaderLines(conditions, lines)) return failWith(kHttpErrorInvalidHeader);
        for (const std::string& line : lines) {
            curl_slist* grown = curl_slist_append(headers_, line.c_str());
            if (!grown) return failWith(kHttpErrorInternal);
            headers_ = grown;
        }
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
        return true;
    }

    // read() returns what the buffer holds, whatever was asked.
    std::size_t readBytes() const override { return bufferCap(); }

    bool read(void* buffer, std::size_t size, std::size_t& got) override {
        got = 0;
        std::unique_lock<std::mutex> held = guard();
        if (!added_) return failWith(kHttpErrorInternal);
        if (readPos_ == buffer_.size() && !transferDone_) {
            // Nothing is waiting: the bytes go straight into the caller's buffer as they
            // come, and only what does not fit there waits here.
            buffer_.clear();
            readPos_ = 0;
            direct_ = DirectRead{static_cast<char*>(buffer), size, 0};
            resume(held);
            const bool driven = drive(held, [this] { return direct_.got > 0; });
            got = std::exchange(direct_, DirectRead()).got;
            if (got > 0) return true;
            if (!driven) return false;
        }
        if (readPos_ < buffer_.size()) {
            got = std::min(size, buffer_.size() - readPos_);
            std::memcpy(buffer, buffer_.data() + readPos_, got);
            readPos_ += got;
            // A driver thread adds while this reads, so the buffer need never run
            // empty: what has been read goes once it is as large as the cap, and the
            // transfer goes on once half the cap is left, before this waits for it.
            if (readPos_ >= bufferCap()) {
                buffer_.erase(buffer_.begin(),
                              buffer_.begin() + static_cast<std::ptrdiff_t>(readPos_));
                readPos_ = 0;
            }
            if (streams_ && buffer_.size() - readPos_ < bufferCap() / 2) resume(held);
            return true;
        }
        if (result_ != CURLE_OK) return failWith(mapCurlError(result_));
        return true;
    }

    LoginAnswer askLogin() override {
        {
            // The login goes into the handle, which only its driver may touch while
            // it is added; send() adds it again.
            std::unique_lock<std::mutex> held = guard();
            if (streams_) detach(held);
        }
        LoginQuestion question;
        question.proxy = responseCode_ == 407;
        question.server = server_;
        const std::shared_ptr<LoginPrompt>& prompt = session_->options.loginPrompt;
        if (!prompt) return LoginAnswer::Cancelled;
        std::string user;
        std::string password;
        if (!prompt->askLogin(question, user, password)) return LoginAnswer::Cancelled;
        setLogin(user, password, question.proxy);
        return LoginAnswer::Retry;
    }

  private:
    struct KeptHeader {
        bool present = false;
        std::string value;
    };
    // In the order of HttpHeader. A value unfit to be sent back counts as absent.
    static constexpr std::array<const char*, 6> kKeptHeaderNames = {
        "ETag:",        "Last-Modified:", "Content-Range:",
        "Retry-After:", "Content-Type:",  "Accept-Ranges:"};

    void clearKeptHeaders() {
        for (KeptHeader& kept : keptHeaders_) kept = KeptHeader();
    }

    void bindCallbacks() {
        if (!easy_) return;
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
    }

    // The driver's lock for a request it drives; none for one driven here.
    std::unique_lock<std::mutex> guard() {
        return streams_ ? std::unique_lock<std::mutex>(streams_->mutex())
                        : std::unique_lock<std::mutex>();
    }

    bool attach(std::unique_lock<std::mutex>& held) {
        added_ = streams_ ? streams_->add(held, easy_)
                          : curl_multi_add_handle(multi_, easy_) == CURLM_OK;
        return added_;
    }

    // Once it returns, no callback of this request runs any more.
    void detach(std::unique_lock<std::mutex>& held) {
        if (!added_) return;
        if (streams_) {
            streams_->remove(held, easy_);
        } else {
            curl_multi_remove_handle(multi_, easy_);
        }
        added_ = false;
    }

    void resume(std::unique_lock<std::mutex>& held) {
        if (!paused_) return;
        paused_ = false;
        if (streams_) {
            streams_->resume(held, easy_);
        } else {
            curl_easy_pause(easy_, CURLPAUSE_CONT);
        }
    }

    // On the driver's thread, under its lock, for an https:// request.
    void finished(CURLcode result) override {
        transferDone_ = true;
        result_ = result;
        changed_.notify_one();
    }

    // Something happened to the transfer (in a callback).
    void stirred() {
        ++activity_;
        if (streams_) changed_.notify_one();
    }

    // The status events the callbacks left, reported on this thread, without the
    // driver's lock: the callback may take locks of its own.
    void reportEvents(std::unique_lock<std::mutex>& held) {
        if (events_.empty()) return;
        std::vector<std::pair<std::uint32_t, std::string>> due;
        due.swap(events_);
        if (held.owns_lock()) held.unlock();
        for (const auto& event : due) session_->report(event.first, event.second);
        if (held.mutex()) held.lock();
    }

    void release() noexcept {
        {
            std::unique_lock<std::mutex> held = guard();
            detach(held);
        }
        if (easy_) curl_easy_cleanup(easy_);
        if (multi_) {
            if (session_ && session_->connections) {
                session_->connections->giveBack(multi_);
            } else {
                curl_multi_cleanup(multi_);
            }
        }
        curl_slist_free_all(headers_);
    }

    void setLogin(const std::string& user, const std::string& password, bool proxy) {
        // Basic, sent with the request: any scheme that first wants a refusal of its
        // own would hide the final status from send().
        if (proxy) {
            curl_easy_setopt(easy_, CURLOPT_PROXYUSERNAME, user.c_str());
            curl_easy_setopt(easy_, CURLOPT_PROXYPASSWORD, password.c_str());
            curl_easy_setopt(easy_, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        } else {
            curl_easy_setopt(easy_, CURLOPT_USERNAME, user.c_str());
            curl_easy_setopt(easy_, CURLOPT_PASSWORD, password.c_str());
            curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        }
    }

    // Runs the transfer until `done` holds or it ends; false (with the error set) when
    // nothing arrived for the receive time-out or the transfer fell below its pace.
    // For an https:// request its driver runs it, and this waits for news.
    template <typename Done>
    bool drive(std::unique_lock<std::mutex>& held, Done done) {
        std::uint32_t lastActivity = tickCount();
        std::uint32_t activitySeen = activity_;
        reportEvents(held);
        while (!done() && !transferDone_) {
            if (streams_) {
                changed_.wait_for(held, std::chrono::milliseconds(kPollMs), [&] {
                    return done() || transferDone_ || activity_ != activitySeen || !events_.empty();
                });
            } else {
                int running = 0;
                curl_multi_perform(multi_, &running);
                int left = 0;
                while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
                        transferDone_ = true;
                        result_ = msg->data.result;
                    }
                }
            }
            reportEvents(held);
            if (done() || transferDone_) break;
            if (activity_ != activitySeen) {
                activitySeen = activity_;
                lastActivity = tickCount();
            } else if (connected_ &&
                       tickCount() - lastActivity > session_->options.receiveTimeoutMs) {
                return failWith(kHttpErrorTimeout);
            }
            if (connected_ && !pace_.keepsPace(std::exchange(arrived_, 0), tickCount()))
                return failWith(kHttpErrorTimeout);
            if (!streams_) curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr);
        }
        return true;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto* request = static_cast<CurlRequest*>(self);
        const size_t bytes = size * count;
        const std::unique_lock<std::mutex> held = request->guard();
        request->header(data, bytes);
        return bytes;
    }

    void header(const char* data, size_t size) {
        stirred();
        arrived_ += size;
        if (startsWithNoCase(data, size, "HTTP/")) {
            const std::string line = trimmed(data, size);
            const std::string::size_type space = line.find(' ');
            // curl writes an HTTP/2 answer's status line as "HTTP/2 200".
            multiplexed_ = streams_ && line.compare(0, 7, "HTTP/2 ") == 0;
            statusText_.clear();
            if (space != std::string::npos) {
                const std::string::size_type end = line.find(' ', space + 1);
                statusText_ = line.substr(
                    space + 1, end == std::string::npos ? std::string::npos : end - space - 1);
            }
            hasContentLength_ = false;
            contentLength_.clear();
            location_.clear();
            clearKeptHeaders();
            return;
        }
        for (std::size_t i = 0; i < kKeptHeaderNames.size(); ++i) {
            const char* name = kKeptHeaderNames[i];
            if (startsWithNoCase(data, size, name)) {
                const std::size_t skip = std::strlen(name);
                std::string value = trimmed(data + skip, size - skip);
                keptHeaders_[i].present = fitsHeaderLine(value);
                keptHeaders_[i].value = keptHeaders_[i].present ? std::move(value) : std::string();
                return;
            }
        }
        if (startsWithNoCase(data, size, "Location:")) {
            location_ = trimmed(data + 9, size - 9);
            return;
        }
        if (startsWithNoCase(data, size, "Content-Length:")) {
            hasContentLength_ = true;
            contentLength_ = trimmed(data + 15, size - 15);
            return;
        }
        if (trimmed(data, size).empty()) {
            long code = 0;
            curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
            responseCode_ = code;
            if (code >= 100 && code < 200) return;
            // curl follows every 3xx that names a Location, except 304.
            if (code >= 300 && code < 400 && code != 304 && !location_.empty()) {
                const std::string target = absoluteLocation();
                const bool toHttps = strncasecmp(target.c_str(), "https:", 6) == 0;
                if (secure_ && !toHttps) downgrade_ = true;
                if (!toHttps && strncasecmp(target.c_str(), "http:", 5) != 0) refusedScheme_ = true;
                events_.emplace_back(kStatusRedirect, target);
                return;
            }
            headersDone_ = true;
        }
    }

    // A relative Location resolved against the URL being fetched.
    std::string absoluteLocation() const {
        if (location_.find("://") != std::string::npos) return location_;
        char* effective = nullptr;
        curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
        const std::string base = effective ? effective : url_;
        const std::string::size_type hostStart = base.find("://");
        const std::string::size_type pathStart =
            base.find('/', hostStart == std::string::npos ? 0 : hostStart + 3);
        const std::string origin = base.substr(0, pathStart);
        if (!location_.empty() && location_[0] == '/') return origin + location_;
        const std::string::size_type lastSlash = base.rfind('/');
        return (lastSlash == std::string::npos || lastSlash < pathStart
                    ? origin + "/"
                    : base.substr(0, lastSlash + 1)) +
               location_;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        auto* request = static_cast<CurlRequest*>(self);
        const size_t bytes = size * count;
        const std::unique_lock<std::mutex> held = request->guard();
        request->stirred();
        request->headersDone_ = true;
        if (request->buffer_.size() - request->readPos_ >= request->bufferCap()) {
            request->paused_ = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        DirectRead& direct = request->direct_;
        const size_t taken = direct.into ? std::min(bytes, direct.room - direct.got) : 0;
        if (taken > 0) {
            std::memcpy(direct.into + direct.got, data, taken);
            direct.got += taken;
        }
        request->buffer_.insert(request->buffer_.end(), data + taken, data + bytes);
        request->arrived_ += bytes;
        return bytes;
    }

    static curl_socket_t onOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address) {
        auto* request = static_cast<CurlRequest*>(self);
        const std::unique_lock<std::mutex> held = request->guard();
        if (purpose == CURLSOCKTYPE_IPCXN) {
            char text[INET6_ADDRSTRLEN] = "";
            if (address->family == AF_INET) {
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address->addr)->sin_addr, text,
                          sizeof text);
            } else if (address->family == AF_INET6) {
                inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address->addr)->sin6_addr,
                          text, sizeof text);
            }
            std::string host = request->server_;
            char* effective = nullptr;
            curl_easy_getinfo(request->easy_, CURLINFO_EFFECTIVE_URL, &effective);
            if (effective) host = hostOf(effective);
            request->events_.emplace_back(kStatusResolvingName, host);
            request->events_.emplace_back(kStatusNameResolved, text);
            request->events_.emplace_back(kStatusConnectingToServer, text);
            request->newSocket_ = true;
            request->stirred();
        }
        return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    }

    static int onPrereq(void* self, char* primaryIp, char* /*localIp*/, int /*primaryPort*/,
                        int /*localPort*/) {
        auto* request = static_cast<CurlRequest*>(self);
        const std::unique_lock<std::mutex> held = request->guard();
        if (request->newSocket_) {
            request->newSocket_ = false;
            request->events_.emplace_back(kStatusConnectedToServer, primaryIp ? primaryIp : "");
        }
        request->connected_ = true;
        request->stirred();
        // The pace counts from the request on: name resolution and connecting have a
        // time-out of their own.
        request->pace_.start(tickCount());
        request->arrived_ = 0;
        return CURL_PREREQFUNC_OK;
    }

    std::shared_ptr<SessionState> session_;
    std::string url_;
    bool secure_ = false;
    std::string server_;
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;                 // for a plain http:// request, driven here
    posix::CurlStreams* streams_ = nullptr;  // for an https:// one, driven there
    std::condition_variable changed_;
    curl_slist* headers_ = nullptr;
    bool added_ = false;
    std::vector<std::pair<std::uint32_t, std::string>> events_;
    long responseCode_ = 0;

    bool headersDone_ = false;
    bool transferDone_ = false;
    bool paused_ = false;
    bool connected_ = false;
    bool newSocket_ = false;
    bool downgrade_ = false;
    bool refusedScheme_ = false;
    std::string location_;
    unsigned activity_ = 0;
    LowSpeedWatch pace_{0, 0};
    // Bytes (headers and body) that came since the pace last looked.
    std::uint64_t arrived_ = 0;
    CURLcode result_ = CURLE_OK;
    std::string statusText_;
    std::string contentLength_;
    bool hasContentLength_ = false;
    std::array<KeptHeader, kKeptHeaderNames.size()> keptHeaders_;
    std::vector<char> buffer_;
    bool multiplexed_ = false;
    std::size_t readPos_ = 0;
    // The caller's buffer while a read() waits for bytes with none buffered.
    struct DirectRead {
        char* into = nullptr;
        std::size_t room = 0;
        std::size_t got = 0;
    };
    DirectRead direct_;
};

static_assert(!std::is_copy_constructible_v<CurlRequest> &&
              !std::is_move_constructible_v<CurlRequest>);

class CurlConnection : public HttpConnection {
  public:
    CurlConnection(std::shared_ptr<SessionState> session, std::string server, std::uint16_t port,
                   std::string user, std::string password, bool secure)
        : session_(std::move(session)),
          server_(std::move(server)),
          port_(port),
          user_(std::move(user)),
          password_(std::move(password)),
          secure_(secure) {}

    std::unique_ptr<HttpRequest> openRequest(const std::string& objectPath) override {
        const bool literalV6 = server_.find(':') != std::string::npos;
        const std::string host = literalV6 ? "[" + server_ + "]" : server_;
        const std::string path =
            objectPath.empty() || objectPath[0] != '/' ? "/" + objectPath : objectPath;
        const std::string url = std::string(secure_ ? "https://" : "http://") + host + ":" +
                                std::to_string(port_) + escapeForRequest(path);
        auto request =
            std::make_unique<CurlRequest>(session_, url, secure_, server_, user_, password_);
        if (!request->valid()) {
            failWith(kHttpErrorInternal);
            return nullptr;
        }
        return request;
    }

  private:
    std::shared_ptr<SessionState> session_;
    std::string server_;
    std::uint16_t port_;
    std::string user_;
    std::string password_;
    bool secure_;
};

class CurlSession : public HttpSession {
  public:
    explicit CurlSession(std::shared_ptr<SessionState> state) : state_(std::move(state)) {}

    bool setStatusCallback(HttpStatusCallback callback) override {
        state_->callback = std::move(callback);
        return true;
    }

    std::unique_ptr<HttpConnection> connect(const std::string& server, std::uint16_t port,
                                            const std::string& user, const std::string& password,
                                            std::uint32_t serviceKind) override {
        if (serviceKind != kServiceHttp && serviceKind != kServiceHttps) {
            failWith(kHttpErrorUnrecognizedScheme);
            return nullptr;
        }
        if (server.empty()) {
            failWith(kHttpErrorInvalidUrl);
            return nullptr;
        }
        return std::make_unique<CurlConnection>(state_, server, port, user, password,
                                                serviceKind == kServiceHttps);
    }

  private:
    std::shared_ptr<SessionState> state_;
};

class CurlHttpClient : public HttpClient {
  public:
    explicit CurlHttpClient(const HttpClientOptions& options) : options_(options) {
        // The certificate authorities in the file SSL_CERT_FILE names, as OpenSSL and
        // the curl tool take them, instead of the system's (a company's own
        // authority); libcurl itself reads no variable for them.
        if (const char* file = std::getenv("SSL_CERT_FILE")) caFile_ = file;
    }

    std::unique_ptr<HttpSession> openSession(const std::string& agent) override {
        auto state = std::make_shared<SessionState>();
        state->connections = connections_;
        state->agent = agent;
        state->caFile = caFile_;
        state->options = options_;
        return std::make_unique<CurlSession>(state);
    }

    std::uint32_t lastError() const override { return t_lastError; }

  private:
    HttpClientOptions options_;
    std::string caFile_;
    std::shared_ptr<SharedConnections> connections_ = std::make_shared<SharedConnections>();
};

}  // namespace

std::unique_ptr<HttpClient> createHttpClient(const HttpClientOptions& options) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return std::make_unique<CurlHttpClient>(options);
}

}  // namespace qw
