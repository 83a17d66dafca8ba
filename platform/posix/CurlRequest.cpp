// One GET over libcurl's multi interface, driven so that it behaves like WinInet for
// the download worker: send() returns as soon as the final response's headers are in,
// and read() pulls the body in the size asked (BodyBuffer.h). Its transfer runs alone
// or as a stream of the client's shared connection (CurlDriver.h); either way this
// thread waits for it in rounds and checks the time-outs between them.
//
// Connection events: the open-socket callback reports resolving, resolved and
// connecting (name resolution is over when curl asks for the socket, so the three
// come together), the pre-request callback reports connected, and the header
// callback reports each redirect with its new URL. The callbacks may run on the
// driver's thread, so they only leave what they learn here, under the driver's lock,
// and the status events wait there for the request's own thread to report them.
#include "platform/posix/CurlRequest.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/HttpConditionLines.h"
#include "platform/LowSpeedWatch.h"
#include "platform/posix/BodyBuffer.h"
#include "platform/posix/CurlConnections.h"
#include "platform/posix/CurlDriver.h"
#include "platform/posix/CurlErrors.h"
#include "platform/posix/CurlSoloDriver.h"
#include "platform/posix/CurlStreamDriver.h"
#include "platform/posix/ResponseHeaders.h"

namespace qw::posix {

namespace {

constexpr long kCurlBufferSize = 128 * 1024;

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

// An https:// request joins the client's shared multi handle where there is one.
std::unique_ptr<CurlDriver> driverFor(const std::shared_ptr<CurlConnections>& connections,
                                      bool secure) {
    if (secure && connections) {
        if (CurlStreams* streams = connections->streams())
            return std::make_unique<CurlStreamDriver>(*streams);
    }
    return std::make_unique<CurlSoloDriver>(connections);
}

// The worst of the redirects followed, in rising order: one to a scheme other than
// http or https, which curl refuses; one away from https, which WinInet reports as an
// error of its own.
enum class RedirectFault { None, Scheme, Downgrade };

// What one send() and the reads after it learn; the next send() starts a new one.
struct Exchange {
    explicit Exchange(std::size_t bodyCap) : body(bodyCap) {}

    ResponseHeaders headers;
    BodyBuffer body;
    long responseCode = 0;
    // The final response's headers are in.
    bool headersDone = false;
    // The request went out on a connection: the receive time-out and the pace count.
    bool connected = false;
    // The transfer ended, with `result`.
    bool finished = false;
    CURLcode result = CURLE_OK;
    RedirectFault redirectFault = RedirectFault::None;
};

class CurlRequest : public HttpRequest, private CurlTransfer {
  public:
    CurlRequest(std::shared_ptr<SessionState> session, std::string url, bool secure,
                std::string server, const std::string& user, const std::string& password)
        : session_(std::move(session)),
          url_(std::move(url)),
          secure_(secure),
          server_(std::move(server)),
          driver_(driverFor(session_->connections, secure_)),
          exchange_(driver_->bufferCap()),
          pace_(session_->options.lowSpeedBytesPerSecond, session_->options.lowSpeedSeconds) {
        easy_ = curl_easy_init();
        headers_ = curl_slist_append(headers_, "Accept: */*");
        headers_ = curl_slist_append(headers_, "Cache-Control: no-cache");
        headers_ = curl_slist_append(headers_, "Pragma: no-cache");
        if (!easy_ || !driver_->valid()) return;
        curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(easy_, CURLOPT_USERAGENT, session_->agent.c_str());
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
        driver_->bind(easy_, *this);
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
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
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

    ~CurlRequest() override {
        {
            std::unique_lock<std::mutex> held = driver_->guard();
            driver_->detach(held);
        }
        if (easy_) curl_easy_cleanup(easy_);
        // The multi handle goes back to the client's idle ones without this handle.
        driver_.reset();
        curl_slist_free_all(headers_);
    }

    bool valid() const { return easy_ && driver_->valid() && headers_; }

    bool multiplexed() override {
        const std::unique_lock<std::mutex> held = driver_->guard();
        return driver_->shared() && exchange_.headers.http2();
    }

    bool send() override {
        std::unique_lock<std::mutex> held = driver_->guard();
        driver_->detach(held);
        exchange_ = Exchange(driver_->bufferCap());
        if (!driver_->attach(held)) return failWith(kHttpErrorInternal);
        if (!drive(held, [this] { return exchange_.headersDone; })) return false;
        if (exchange_.headersDone) return true;
        const bool noNumber = exchange_.result == CURLE_WEIRD_SERVER_REPLY ||
                              exchange_.result == CURLE_UNSUPPORTED_PROTOCOL;
        if (noNumber && exchange_.redirectFault == RedirectFault::None) {
            // A reply whose status line holds no number: like WinInet, hand it on with
            // its status text for the worker to reject.
            exchange_.headersDone = true;
            return true;
        }
        return failWith(exchange_.redirectFault == RedirectFault::Downgrade
                            ? kHttpErrorHttpsToHttp
                            : mapCurlError(exchange_.result));
    }

    bool queryStatusCode(std::string& text) override {
        const std::unique_lock<std::mutex> held = driver_->guard();
        if (!exchange_.headersDone) return failWith(kHttpErrorInvalidResponse);
        text = exchange_.headers.statusText().substr(0, 31);
        return true;
    }

    bool queryContentLength(std::string& text) override {
        const std::unique_lock<std::mutex> held = driver_->guard();
        const std::string* length = exchange_.headers.contentLength();
        if (!length) return failWith(kHttpErrorHeaderNotFound);
        text = length->substr(0, 31);
        return true;
    }

    bool queryHeader(HttpHeader header, std::string& text) override {
        const std::unique_lock<std::mutex> held = driver_->guard();
        const std::string* value = exchange_.headers.value(header);
        if (!value) return failWith(kHttpErrorHeaderNotFound);
        text = *value;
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
    std::size_t readBytes() const override { return driver_->bufferCap(); }

    bool read(void* buffer, std::size_t size, std::size_t& got) override {
        got = 0;
        std::unique_lock<std::mutex> held = driver_->guard();
        if (!driver_->attached()) return failWith(kHttpErrorInternal);
        BodyBuffer& body = exchange_.body;
        if (body.held() == 0 && !exchange_.finished) {
            // Nothing is waiting: the bytes go straight into the caller's buffer as they
            // come, and only what does not fit there waits here.
            body.lend(static_cast<char*>(buffer), size);
            resume(held);
            const bool driven = drive(held, [&body] { return body.lent() > 0; });
            got = body.endLend();
            if (got > 0) return true;
            if (!driven) return false;
        }
        if (body.held() > 0) {
            got = body.take(static_cast<char*>(buffer), size);
            // Where a driver thread adds while this reads, the transfer goes on once half
            // the cap is left, before this waits for it.
            if (driver_->shared() && body.held() < body.cap() / 2) resume(held);
            return true;
        }
        if (exchange_.result != CURLE_OK) return failWith(mapCurlError(exchange_.result));
        return true;
    }

    LoginAnswer askLogin() override {
        {
            // The login goes into the handle, which only its driver may touch while
            // it is added; send() adds it again.
            std::unique_lock<std::mutex> held = driver_->guard();
            if (driver_->shared()) driver_->detach(held);
        }
        LoginQuestion question;
        question.proxy = exchange_.responseCode == 407;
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
    template <typename Done>
    bool drive(std::unique_lock<std::mutex>& held, Done done) {
        std::uint32_t lastActivity = tickCount();
        unsigned activitySeen = activity_;
        const auto settled = [&] { return done() || exchange_.finished; };
        reportEvents(held);
        while (!settled()) {
            driver_->run(
                held, [&] { return settled() || activity_ != activitySeen || !events_.empty(); });
            reportEvents(held);
            if (settled()) break;
            if (activity_ != activitySeen) {
                activitySeen = activity_;
                lastActivity = tickCount();
            } else if (exchange_.connected &&
                       tickCount() - lastActivity > session_->options.receiveTimeoutMs) {
                return failWith(kHttpErrorTimeout);
            }
            if (exchange_.connected && !pace_.keepsPace(std::exchange(arrived_, 0), tickCount()))
                return failWith(kHttpErrorTimeout);
            driver_->rest();
        }
        return true;
    }

    void resume(std::unique_lock<std::mutex>& held) {
        if (exchange_.body.takePause()) driver_->resume(held);
    }

    // Under the driver's lock where it has one, while the handle is still added.
    void finished(CURLcode result) override {
        exchange_.finished = true;
        exchange_.result = result;
        driver_->wake();
    }

    // Something happened to the transfer (in a callback).
    void stirred() {
        ++activity_;
        driver_->wake();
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

    std::string effectiveUrl() const {
        char* effective = nullptr;
        curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
        return effective ? effective : url_;
    }

    void header(const char* data, std::size_t size) {
        stirred();
        arrived_ += size;
        if (exchange_.headers.take(data, size) != ResponseHeaders::Line::End) return;
        long code = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
        exchange_.responseCode = code;
        if (code >= 100 && code < 200) return;
        // curl follows every 3xx that names a Location, except 304.
        const std::string& location = exchange_.headers.location();
        if (code >= 300 && code < 400 && code != 304 && !location.empty()) {
            redirected(resolveLocation(location, effectiveUrl()));
            return;
        }
        exchange_.headersDone = true;
    }

    void redirected(const std::string& target) {
        const bool toHttps = strncasecmp(target.c_str(), "https:", 6) == 0;
        RedirectFault fault = RedirectFault::None;
        if (!toHttps && strncasecmp(target.c_str(), "http:", 5) != 0) fault = RedirectFault::Scheme;
        if (secure_ && !toHttps) fault = RedirectFault::Downgrade;
        exchange_.redirectFault = std::max(exchange_.redirectFault, fault);
        events_.emplace_back(kStatusRedirect, target);
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto* request = static_cast<CurlRequest*>(self);
        const size_t bytes = size * count;
        const std::unique_lock<std::mutex> held = request->driver_->guard();
        request->header(data, bytes);
        return bytes;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        auto* request = static_cast<CurlRequest*>(self);
        const size_t bytes = size * count;
        const std::unique_lock<std::mutex> held = request->driver_->guard();
        request->stirred();
        request->exchange_.headersDone = true;
        if (!request->exchange_.body.put(data, bytes)) return CURL_WRITEFUNC_PAUSE;
        request->arrived_ += bytes;
        return bytes;
    }

    static curl_socket_t onOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address) {
        auto* request = static_cast<CurlRequest*>(self);
        const std::unique_lock<std::mutex> held = request->driver_->guard();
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
        const std::unique_lock<std::mutex> held = request->driver_->guard();
        if (request->newSocket_) {
            request->newSocket_ = false;
            request->events_.emplace_back(kStatusConnectedToServer, primaryIp ? primaryIp : "");
        }
        request->exchange_.connected = true;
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
    std::unique_ptr<CurlDriver> driver_;
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    Exchange exchange_;
    // Left by the callbacks for this thread to report.
    std::vector<std::pair<std::uint32_t, std::string>> events_;
    // A connection was opened whose making is not yet reported.
    bool newSocket_ = false;
    unsigned activity_ = 0;
    LowSpeedWatch pace_{0, 0};
    // Bytes (headers and body) that came since the pace last looked.
    std::uint64_t arrived_ = 0;
};

static_assert(!std::is_copy_constructible_v<CurlRequest> &&
              !std::is_move_constructible_v<CurlRequest>);

}  // namespace

std::unique_ptr<HttpRequest> openCurlRequest(std::shared_ptr<SessionState> session, std::string url,
                                             bool secure, std::string server,
                                             const std::string& user, const std::string& password) {
    auto request = std::make_unique<CurlRequest>(std::move(session), std::move(url), secure,
                                                 std::move(server), user, password);
    if (!request->valid()) {
        failWith(kHttpErrorInternal);
        return nullptr;
    }
    return request;
}

}  // namespace qw::posix
