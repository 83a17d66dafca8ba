#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The HTTP client. One rule for how it reports a failure, as WinInet does: the call's
// result says that it failed (false, or no object), and lastError() then gives the
// calling thread's code for it, with WinInet's numbers on both platforms (the
// kHttpError... constants below). Nothing here throws.
namespace qw {

// Service kinds of a parsed URL, with the values the Windows URL parser gives.
constexpr std::uint32_t kServiceFtp = 1;
constexpr std::uint32_t kServiceGopher = 2;
constexpr std::uint32_t kServiceHttp = 3;
constexpr std::uint32_t kServiceHttps = 0x1008;
constexpr std::uint32_t kServiceFile = 0x1009;
constexpr std::uint32_t kServiceUnknown = 0x1000;

// Connection events reported to the status callback, with WinInet's numbers.
constexpr std::uint32_t kStatusResolvingName = 10;
constexpr std::uint32_t kStatusNameResolved = 11;
constexpr std::uint32_t kStatusConnectingToServer = 20;
constexpr std::uint32_t kStatusConnectedToServer = 21;
constexpr std::uint32_t kStatusRedirect = 110;

// Error codes the clients report through lastError(), WinInet's numbers on both
// platforms so that failure texts read the same everywhere.
constexpr std::uint32_t kHttpErrorTimeout = 12002;             // ERROR_INTERNET_TIMEOUT
constexpr std::uint32_t kHttpErrorInternal = 12004;            // ERROR_INTERNET_INTERNAL_ERROR
constexpr std::uint32_t kHttpErrorInvalidUrl = 12005;          // ERROR_INTERNET_INVALID_URL
constexpr std::uint32_t kHttpErrorUnrecognizedScheme = 12006;  // ERROR_INTERNET_UNRECOGNIZED_SCHEME
constexpr std::uint32_t kHttpErrorNameNotResolved = 12007;     // ERROR_INTERNET_NAME_NOT_RESOLVED
constexpr std::uint32_t kHttpErrorCannotConnect = 12029;       // ERROR_INTERNET_CANNOT_CONNECT
constexpr std::uint32_t kHttpErrorConnectionAborted = 12030;   // ERROR_INTERNET_CONNECTION_ABORTED
constexpr std::uint32_t kHttpErrorConnectionReset = 12031;     // ERROR_INTERNET_CONNECTION_RESET
constexpr std::uint32_t kHttpErrorHttpsToHttp = 12040;      // ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR
constexpr std::uint32_t kHttpErrorHeaderNotFound = 12150;   // ERROR_HTTP_HEADER_NOT_FOUND
constexpr std::uint32_t kHttpErrorInvalidResponse = 12152;  // ERROR_HTTP_INVALID_SERVER_RESPONSE
constexpr std::uint32_t kHttpErrorInvalidHeader = 12153;    // ERROR_HTTP_INVALID_HEADER
constexpr std::uint32_t kHttpErrorRedirectFailed = 12156;   // ERROR_HTTP_REDIRECT_FAILED
constexpr std::uint32_t kHttpErrorSecurity = 12175;         // ERROR_INTERNET_SECURE_FAILURE

// What a status event carries: the host name, the address or the new URL.
using HttpStatusCallback = std::function<void(std::uint32_t status, const std::string& info)>;

// Asks the user for a login when a server (or proxy) answers 401 (or 407).
struct LoginQuestion {
    std::string server;  // host (and port) that asks
    bool proxy = false;  // true for 407
};

class LoginPrompt {
  public:
    virtual ~LoginPrompt() = default;
    // False when the user cancelled or nothing can be asked.
    virtual bool askLogin(const LoginQuestion& question, std::string& user,
                          std::string& password) = 0;
};

enum class LoginAnswer { Retry, Cancelled };

// What makes a GET conditional or partial (HttpRequest::setConditions). Empty texts
// are not sent.
struct HttpConditions {
    // Revalidation of a copy kept from an earlier answer: while the server's file still
    // matches, it answers 304 Not Modified, without a body.
    std::string ifNoneMatch;      // the copy's ETag
    std::string ifModifiedSince;  // the copy's Last-Modified date
    // The rest of a file whose first `rangeFrom` bytes are here (206 Partial Content),
    // asked only for as long as the file still matches `ifRange` (an ETag or a
    // Last-Modified date); a server that finds it changed sends all of it (200).
    // 0: the whole file.
    std::uint64_t rangeFrom = 0;
    // Byte ranges of the file instead ("0-99,4096-8191": first and last byte of each,
    // ascending), sent as "Range: bytes=..." (If-Range applies to them too); the
    // server answers 206, a single range or multipart/byteranges. Only digits, '-' and
    // ',' in that form, the header line at most kHttpRangeLineMax characters, and
    // never together with rangeFrom.
    std::string ranges;
    std::string ifRange;
};

// The longest "Range:" header line a request carries: servers refuse request heads
// past a few KiB (8 KiB is common), and the rest of the head needs room too.
constexpr std::size_t kHttpRangeLineMax = 4000;

// Response headers the download reads besides the status and the length.
enum class HttpHeader { ETag, LastModified, ContentRange, RetryAfter, ContentType, AcceptRanges };

// One GET request. Destroying it closes it.
class HttpRequest {
  public:
    virtual ~HttpRequest() = default;
    // Sends the request (again, after a login) and returns once the response's
    // headers are in; redirects are followed within, each reported as an event.
    virtual bool send() = 0;
    // The status code / content length as decimal text (from at most 31 characters);
    // false when the response has none.
    virtual bool queryStatusCode(std::string& text) = 0;
    virtual bool queryContentLength(std::string& text) = 0;
    // The response's value of `header` (from at most 1023 characters); false when the
    // response has none.
    virtual bool queryHeader(HttpHeader header, std::string& text) = 0;
    // Before send(): the headers of `conditions`, kept for a send() after a login.
    // False, with nothing added, when a value cannot stand in a header line (a control
    // character, more than 1023 characters): the request then stays a plain GET.
    virtual bool setConditions(const HttpConditions& conditions) = 0;
    // Up to `size` bytes of the body; `got` is 0 at its end. False on failure
    // (`got` is then 0).
    virtual bool read(void* buffer, std::size_t size, std::size_t& got) = 0;
    // The most a read() should ask for. WinInet fills a read's whole buffer before it
    // returns, which on a slow link would hold back both the progress and the pace
    // check, so reads stay small there; a client whose read returns what has arrived
    // takes larger ones, and its bytes go through in fewer steps.
    virtual std::size_t readBytes() const { return 1024; }
    // After a 401 or 407 whose body has been drained: asks for a login for this
    // request; Retry means send() again.
    virtual LoginAnswer askLogin() = 0;
    // After send(): whether the answer came as one stream of a connection that carries
    // the client's other requests to that server too (HTTP/2).
    virtual bool multiplexed() { return false; }
};

// A connection to one server. Destroying it closes it.
class HttpConnection {
  public:
    virtual ~HttpConnection() = default;
    // A GET of `objectPath` accepting "*/*", always from the server, never cached,
    // keeping the connection alive. Nothing on failure.
    virtual std::unique_ptr<HttpRequest> openRequest(const std::string& objectPath) = 0;
};

// The root of one transfer, with the agent name and the system's proxy settings.
class HttpSession {
  public:
    virtual ~HttpSession() = default;
    // Installs the callback for all connections and requests made from here.
    virtual bool setStatusCallback(HttpStatusCallback callback) = 0;
    // `serviceKind` as the URL parser gave it: only kServiceHttp and kServiceHttps
    // (TLS with certificate checks) are served. Credentials are used when `user` is
    // not empty. Nothing on failure.
    virtual std::unique_ptr<HttpConnection> connect(const std::string& server, std::uint16_t port,
                                                    const std::string& user,
                                                    const std::string& password,
                                                    std::uint32_t serviceKind) = 0;
};

struct HttpClientOptions {
    // Giving up on a connection attempt, and on a response or body that sends nothing.
    std::uint32_t connectTimeoutMs = 30000;
    std::uint32_t receiveTimeoutMs = 60000;
    // A transfer that brings fewer than lowSpeedBytesPerSecond * lowSpeedSeconds bytes
    // in lowSpeedSeconds is broken off as timed out (kHttpErrorTimeout), however
    // often a byte comes (LowSpeedWatch.h). Either 0: no such limit.
    std::uint32_t lowSpeedBytesPerSecond = 1024;
    std::uint32_t lowSpeedSeconds = 60;
    // Asked on 401/407. Empty: on Windows the system's login dialog; on Linux none,
    // and the login counts as cancelled (the terminal program gives its own).
    std::shared_ptr<LoginPrompt> loginPrompt;
    // How many connections to one server transfers running at once may hold; 0: the
    // platform's own limit. (WinInet's is 2 for HTTP/1.1 and 4 for HTTP/1.0, and
    // process-wide; each libcurl transfer here holds one connection, so the number of
    // transfers bounds it there.)
    std::uint32_t connectionsPerServer = 0;
};

// The platform's HTTP client (WinInet on Windows, libcurl on Linux).
class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // Nothing on failure.
    virtual std::unique_ptr<HttpSession> openSession(const std::string& agent) = 0;
    // The error code of the calling thread's last failed operation.
    virtual std::uint32_t lastError() const = 0;
};

std::unique_ptr<HttpClient> createHttpClient(const HttpClientOptions& options = {});

}  // namespace qw
