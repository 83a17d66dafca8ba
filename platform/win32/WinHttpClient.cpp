// The Windows HTTP client over WinInet, in blocking mode. Status events arrive on the
// thread inside the WinInet call; each handle's context points at a small record
// that knows the session's callback and, for a request, whether a redirect went from
// https down to plain http (WinInet under Wine does not refuse that itself).
#include <windows.h>
#include <wininet.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/SpareThreads.h"
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/HttpConditionLines.h"
#include "platform/LowSpeedWatch.h"

namespace qw {

namespace {

thread_local std::uint32_t t_lastError = 0;

// Wine's WinInet passes a socket time-out through as WSAETIMEDOUT; Windows says
// ERROR_INTERNET_TIMEOUT.
void keepLastError() {
    const DWORD error = GetLastError();
    t_lastError = error == WSAETIMEDOUT ? kHttpErrorTimeout : error;
}

struct SessionState {
    HttpStatusCallback callback;
    HttpClientOptions options;
};

// A handle's record. `session` is dropped (under the lock) when a request is given up
// while WinInet may still call back on it: no event then reaches a transfer that has
// gone.
struct HandleContext {
    std::mutex lock;
    std::shared_ptr<SessionState> session;
    bool secure = false;
    bool downgraded = false;
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength) {
    // Only these come with a request's or connection's record; the handle-closing
    // event of a connection that outlived its object (a request given up still holds
    // it) must not touch the record at all.
    switch (status) {
        case INTERNET_STATUS_RESOLVING_NAME:
        case INTERNET_STATUS_NAME_RESOLVED:
        case INTERNET_STATUS_CONNECTING_TO_SERVER:
        case INTERNET_STATUS_CONNECTED_TO_SERVER:
        case INTERNET_STATUS_REDIRECT:
            break;
        default:
            return;
    }
    auto* handle = reinterpret_cast<HandleContext*>(context);
    if (!handle) return;
    std::lock_guard<std::mutex> guard(handle->lock);
    if (!handle->session) return;
    std::string text;
    if (info) {
        const char* chars = static_cast<const char*>(info);
        std::size_t length = 0;
        while (length < infoLength && chars[length] != '\0') ++length;
        if (infoLength == 0) length = std::strlen(chars);
        text.assign(chars, length);
    }
    if (status == INTERNET_STATUS_REDIRECT && handle->secure &&
        _strnicmp(text.c_str(), "https:", 6) != 0) {
        handle->downgraded = true;
    }
    if (handle->session->callback) handle->session->callback(status, text);
}

// The parent for the login dialog: a visible window of this process, which is the
// download dialog while a download runs.
HWND loginOwnerWindow() {
    struct Search {
        DWORD process;
        HWND found;
    } search{GetCurrentProcessId(), nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == s->process && IsWindowVisible(window)) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found ? search.found : GetDesktopWindow();
}

void setTimeouts(HINTERNET handle, const HttpClientOptions& options) {
    DWORD connect = options.connectTimeoutMs;
    DWORD receive = options.receiveTimeoutMs;
    InternetSetOptionA(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &connect, sizeof connect);
    InternetSetOptionA(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &receive, sizeof receive);
    InternetSetOptionA(handle, INTERNET_OPTION_SEND_TIMEOUT, &receive, sizeof receive);
    InternetSetOptionA(handle, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, &receive, sizeof receive);
}

// One HttpSendRequest on a thread of its own, so that the caller can stop waiting.
// WinInet's time-outs count each receive alone: a server that sends its response head
// a byte now and then would hold a blocking send for ever, and closing the handle
// from another thread does not end the call under Wine.
struct PendingSend {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    BOOL sent = FALSE;
    DWORD error = 0;
};

class WinRequest : public HttpRequest {
  public:
    WinRequest(HINTERNET handle, std::unique_ptr<HandleContext> context)
        : handle_(handle),
          context_(std::move(context)),
          pace_(context_->session->options.lowSpeedBytesPerSecond,
                context_->session->options.lowSpeedSeconds) {}
    ~WinRequest() override {
        if (handle_) InternetCloseHandle(handle_);
    }

    bool send() override {
        if (givenUp()) return false;
        {
            std::lock_guard<std::mutex> guard(context_->lock);
            context_->downgraded = false;
        }
        if (!sendWithinPace()) return false;
        bool downgraded = false;
        {
            std::lock_guard<std::mutex> guard(context_->lock);
            downgraded = context_->downgraded;
        }
        if (downgraded || (context_->secure && !finalUrlSecure())) {
            t_lastError = kHttpErrorHttpsToHttp;
            return false;
        }
        pace_.start(tickCount());
        return true;
    }

    bool queryStatusCode(std::string& text) override { return query(HTTP_QUERY_STATUS_CODE, text); }
    bool queryContentLength(std::string& text) override {
        return query(HTTP_QUERY_CONTENT_LENGTH, text);
    }

    bool queryHeader(HttpHeader header, std::string& text) override {
        DWORD what = HTTP_QUERY_ETAG;
        if (header == HttpHeader::LastModified) what = HTTP_QUERY_LAST_MODIFIED;
        if (header == HttpHeader::ContentRange) what = HTTP_QUERY_CONTENT_RANGE;
        if (header == HttpHeader::RetryAfter) what = HTTP_QUERY_RETRY_AFTER;
        if (header == HttpHeader::ContentType) what = HTTP_QUERY_CONTENT_TYPE;
        if (header == HttpHeader::AcceptRanges) what = HTTP_QUERY_ACCEPT_RANGES;
        char buffer[kHttpHeaderValueMax + 1] = "";
        DWORD length = sizeof buffer;
        if (givenUp()) return false;
        if (!HttpQueryInfoA(handle_, what, buffer, &length, nullptr)) {
            keepLastError();
            return false;
        }
        std::string value(buffer, strnlen(buffer, sizeof buffer));
        // A value unfit to be sent back counts as absent, as on Linux.
        if (!fitsHeaderLine(value)) {
            t_lastError = kHttpErrorHeaderNotFound;
            return false;
        }
        text = std::move(value);
        return true;
    }

    bool setConditions(const HttpConditions& conditions) override {
        std::vector<std::string> lines;
        if (givenUp()) return false;
        if (!conditionHeaderLines(conditions, lines)) {
            t_lastError = kHttpErrorInvalidHeader;
            return false;
        }
        std::string block;
        for (const std::string& line : lines) block += line + "\r\n";
        if (block.empty()) return true;
        if (!HttpAddRequestHeadersA(handle_, block.c_str(), static_cast<DWORD>(block.size()),
                                    HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE)) {
            keepLastError();
            return false;
        }
        return true;
    }

    // WinInet has no low-speed limit of its own: each read may wait only until the
    // pace's window is over, and the window is judged after every read. The time-out
    // is set again only when it moved by a second or more; a read that waits up to a
    // second too long is judged right after it.
    bool read(void* buffer, std::size_t size, std::size_t& got) override {
        got = 0;
        if (givenUp()) return false;
        DWORD wait = pace_.waitLeft(tickCount(), context_->session->options.receiveTimeoutMs);
        if (wait > readWait_ || readWait_ - wait >= 1000) {
            readWait_ = wait;
            InternetSetOptionA(handle_, INTERNET_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
            InternetSetOptionA(handle_, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, &wait, sizeof wait);
        }
        DWORD count = 0;
        if (!InternetReadFile(handle_, buffer, static_cast<DWORD>(size), &count)) {
            keepLastError();
            return false;
        }
        if (count != 0 && !pace_.keepsPace(count, tickCount())) {
            t_lastError = kHttpErrorTimeout;
            return false;
        }
        got = count;
        return true;
    }

    LoginAnswer askLogin() override {
        if (givenUp()) return LoginAnswer::Cancelled;
        std::string status;
        const bool proxy = query(HTTP_QUERY_STATUS_CODE, status) && status == "407";
        const std::shared_ptr<LoginPrompt>& prompt = context_->session->options.loginPrompt;
        if (!prompt) {
            const DWORD result = InternetErrorDlg(
                loginOwnerWindow(), handle_, ERROR_INTERNET_INCORRECT_PASSWORD,
                FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                    FLAGS_ERROR_UI_FLAGS_GENERATE_DATA,
                nullptr);
            return result == ERROR_INTERNET_FORCE_RETRY ? LoginAnswer::Retry
                                                        : LoginAnswer::Cancelled;
        }
        LoginQuestion question;
        question.proxy = proxy;
        char host[256] = "";
        DWORD length = sizeof host;
        if (HttpQueryInfoA(handle_, HTTP_QUERY_HOST | HTTP_QUERY_FLAG_REQUEST_HEADERS, host,
                           &length, nullptr))
            question.server = host;
        std::string user;
        std::string password;
        if (!prompt->askLogin(question, user, password)) return LoginAnswer::Cancelled;
        InternetSetOptionA(handle_,
                           proxy ? INTERNET_OPTION_PROXY_USERNAME : INTERNET_OPTION_USERNAME,
                           const_cast<char*>(user.c_str()), static_cast<DWORD>(user.size() + 1));
        InternetSetOptionA(
            handle_, proxy ? INTERNET_OPTION_PROXY_PASSWORD : INTERNET_OPTION_PASSWORD,
            const_cast<char*>(password.c_str()), static_cast<DWORD>(password.size() + 1));
        return LoginAnswer::Retry;
    }

  private:
    // Sends; a send that has not come back within the pace's window (the head of an
    // answer is far smaller than the pace's bytes) is given up as timed out. Its
    // thread (kept for the next send) is left to end the call when the server lets go; the
    // request's handle and record stay with it, since WinInet may still name them.
    bool sendWithinPace() {
        const HttpClientOptions& options = context_->session->options;
        const std::uint32_t limitMs =
            options.lowSpeedBytesPerSecond == 0 ? 0 : options.lowSpeedSeconds * 1000u;
        auto call = std::make_shared<PendingSend>();
        bool threaded = false;
        if (limitMs != 0) {
            // Without a thread the send is as unwatched as WinInet leaves it.
            threaded = runOnSpareThread([call, handle = handle_] {
                           const BOOL sent = HttpSendRequestA(handle, nullptr, 0, nullptr, 0);
                           const DWORD error = GetLastError();
                           std::lock_guard<std::mutex> guard(call->mutex);
                           call->sent = sent;
                           call->error = error;
                           call->done = true;
                           call->finished.notify_all();
                       }) != nullptr;
        }
        if (!threaded) {
            call->sent = HttpSendRequestA(handle_, nullptr, 0, nullptr, 0);
            call->error = GetLastError();
        } else {
            std::unique_lock<std::mutex> lock(call->mutex);
            if (!call->finished.wait_for(lock, std::chrono::milliseconds(limitMs),
                                         [&call] { return call->done; })) {
                lock.unlock();
                giveUp();
                t_lastError = kHttpErrorTimeout;
                return false;
            }
        }
        if (!call->sent) {
            SetLastError(call->error);
            keepLastError();
            return false;
        }
        return true;
    }

    void giveUp() {
        {
            std::lock_guard<std::mutex> guard(context_->lock);
            context_->session.reset();
        }
        InternetCloseHandle(handle_);
        handle_ = nullptr;
        // Named by the handle for as long as WinInet keeps it: never freed.
        context_.release();
    }

    // After a send was given up every call fails as it did.
    bool givenUp() {
        if (handle_) return false;
        t_lastError = kHttpErrorTimeout;
        return true;
    }

    bool query(DWORD what, std::string& text) {
        if (givenUp()) return false;
        char buffer[32] = "";
        DWORD length = sizeof buffer;
        if (!HttpQueryInfoA(handle_, what, buffer, &length, nullptr)) {
            keepLastError();
            return false;
        }
        text.assign(buffer, strnlen(buffer, sizeof buffer));
        return true;
    }

    bool finalUrlSecure() {
        char url[2048] = "";
        DWORD length = sizeof url;
        if (!InternetQueryOptionA(handle_, INTERNET_OPTION_URL, url, &length)) return true;
        return _strnicmp(url, "https:", 6) == 0;
    }

    HINTERNET handle_;
    std::unique_ptr<HandleContext> context_;
    LowSpeedWatch pace_;
    // The receive time-out last set for a read.
    DWORD readWait_ = 0;
};

class WinConnection : public HttpConnection {
  public:
    WinConnection(HINTERNET handle, std::unique_ptr<HandleContext> context)
        : handle_(handle), context_(std::move(context)) {}
    ~WinConnection() override { InternetCloseHandle(handle_); }

    std::unique_ptr<HttpRequest> openRequest(const std::string& objectPath) override {
        auto context = std::make_unique<HandleContext>();
        context->session = context_->session;
        context->secure = context_->secure;
        const char* accept[] = {"*/*", nullptr};
        DWORD flags =
            INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION;
        if (context->secure) flags |= INTERNET_FLAG_SECURE;
        HINTERNET request =
            HttpOpenRequestA(handle_, nullptr, objectPath.c_str(), nullptr, nullptr, accept, flags,
                             reinterpret_cast<DWORD_PTR>(context.get()));
        if (!request) {
            keepLastError();
            return nullptr;
        }
        setTimeouts(request, context->session->options);
        // Bodies reach the reader as the server sent them: a multipart/byteranges body
        // is parsed above, and a length checked against the bytes that came.
        BOOL decode = FALSE;
        InternetSetOptionA(request, INTERNET_OPTION_HTTP_DECODING, &decode, sizeof decode);
        // WinInet sends no cache directives for INTERNET_FLAG_RELOAD; proxies on the way
        // should not answer from their caches either.
        HttpAddRequestHeadersA(request, "Cache-Control: no-cache\r\nPragma: no-cache\r\n",
                               static_cast<DWORD>(-1),
                               HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE);
        return std::make_unique<WinRequest>(request, std::move(context));
    }

  private:
    HINTERNET handle_;
    std::unique_ptr<HandleContext> context_;
};

class WinSession : public HttpSession {
  public:
    WinSession(HINTERNET handle, std::shared_ptr<SessionState> state)
        : handle_(handle), state_(std::move(state)) {}
    ~WinSession() override {
        if (callbackSet_) InternetSetStatusCallbackA(handle_, nullptr);
        InternetCloseHandle(handle_);
    }

    bool setStatusCallback(HttpStatusCallback callback) override {
        state_->callback = std::move(callback);
        if (InternetSetStatusCallbackA(handle_, &onStatus) == INTERNET_INVALID_STATUS_CALLBACK) {
            keepLastError();
            return false;
        }
        callbackSet_ = true;
        return true;
    }

    std::unique_ptr<HttpConnection> connect(const std::string& server, std::uint16_t port,
                                            const std::string& user, const std::string& password,
                                            std::uint32_t serviceKind) override {
        if (serviceKind != kServiceHttp && serviceKind != kServiceHttps) {
            t_lastError = kHttpErrorUnrecognizedScheme;
            return nullptr;
        }
        auto context = std::make_unique<HandleContext>();
        context->session = state_;
        context->secure = serviceKind == kServiceHttps;
        // The URL's pieces are the index's code-page bytes (download/UrlParse.cpp), put
        // on the wire as the publisher wrote them: the ANSI calls take them as such.
        HINTERNET connection =
            InternetConnectA(handle_, server.c_str(), port, user.empty() ? nullptr : user.c_str(),
                             user.empty() ? nullptr : password.c_str(), INTERNET_SERVICE_HTTP, 0,
                             reinterpret_cast<DWORD_PTR>(context.get()));
        if (!connection) {
            keepLastError();
            return nullptr;
        }
        return std::make_unique<WinConnection>(connection, std::move(context));
    }

  private:
    HINTERNET handle_;
    std::shared_ptr<SessionState> state_;
    bool callbackSet_ = false;
};

class WinHttpClient : public HttpClient {
  public:
    explicit WinHttpClient(const HttpClientOptions& options) : options_(options) {}

    std::unique_ptr<HttpSession> openSession(const std::string& agent) override {
        HINTERNET handle =
            InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
        if (!handle) {
            keepLastError();
            return nullptr;
        }
        setTimeouts(handle, options_);
        // HTTP/2 where the server offers it and the system's WinInet can speak it
        // (asked per session, Windows 10 and later); a system that cannot refuses the
        // option, and the session speaks HTTP/1.1 as before.
        DWORD protocols = HTTP_PROTOCOL_FLAG_HTTP2;
        InternetSetOptionA(handle, INTERNET_OPTION_ENABLE_HTTP_PROTOCOL, &protocols,
                           sizeof protocols);
        auto state = std::make_shared<SessionState>();
        state->options = options_;
        return std::make_unique<WinSession>(handle, state);
    }

    std::uint32_t lastError() const override { return t_lastError; }

  private:
    HttpClientOptions options_;
};

}  // namespace

std::unique_ptr<HttpClient> createHttpClient(const HttpClientOptions& options) {
    // Process-wide, and read when a session opens: set before any.
    if (options.connectionsPerServer != 0) {
        DWORD connections = options.connectionsPerServer;
        InternetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &connections,
                           sizeof connections);
        InternetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, &connections,
                           sizeof connections);
    }
    return std::make_unique<WinHttpClient>(options);
}

}  // namespace qw
