#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Http.h"

namespace qw::posix {

class CurlConnections;

// What the requests of one session share.
struct SessionState {
    std::shared_ptr<CurlConnections> connections;
    std::string agent;
    std::string caFile;
    HttpStatusCallback callback;
    HttpClientOptions options;

    void report(std::uint32_t status, const std::string& info) const {
        if (callback) callback(status, info);
    }
};

// A GET of the absolute `url` on `server`, with a login when `user` is not empty;
// nothing, with the error set, when curl cannot make one.
std::unique_ptr<HttpRequest> openCurlRequest(std::shared_ptr<SessionState> session, std::string url,
                                             bool secure, std::string server,
                                             const std::string& user, const std::string& password);

}  // namespace qw::posix
