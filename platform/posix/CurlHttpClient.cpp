// The Linux HTTP client over libcurl's multi interface, made to give the download
// worker what WinInet gives it (CurlRequest.cpp). A client keeps its connections, name
// lookups and TLS sessions for all its sessions' requests (CurlConnections.h).
#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/PercentEncoding.h"
#include "platform/Http.h"
#include "platform/posix/CurlConnections.h"
#include "platform/posix/CurlErrors.h"
#include "platform/posix/CurlRequest.h"

namespace qw {

namespace {

using posix::failWith;
using posix::SessionState;

// Request bytes curl would refuse (blanks in a query) are escaped; the path is
// already canonical.
std::string escapeForRequest(const std::string& path) {
    return percentEncode(path, [](unsigned char c) { return c <= 0x20 || c >= 0x7F; });
}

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
        return posix::openCurlRequest(session_, url, secure_, server_, user_, password_);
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

    std::uint32_t lastError() const override { return posix::lastHttpError(); }

  private:
    HttpClientOptions options_;
    std::string caFile_;
    std::shared_ptr<posix::CurlConnections> connections_ =
        std::make_shared<posix::CurlConnections>();
};

}  // namespace

std::unique_ptr<HttpClient> createHttpClient(const HttpClientOptions& options) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return std::make_unique<CurlHttpClient>(options);
}

}  // namespace qw
