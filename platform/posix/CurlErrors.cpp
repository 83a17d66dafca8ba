/*
 * Keeps the reason for a failed HTTP call in a slot per thread and turns libcurl's results into
 * the numbers kept there. A failing method returns failWith(mapCurlError(result)), and its caller
 * then asks lastHttpError() on the same thread.
 */
#include "platform/posix/CurlErrors.h"

#include "platform/Http.h"

namespace qw::posix {

namespace {

// A success does not reset it, so it tells something only right after a call has failed.
thread_local std::uint32_t t_lastError = 0;

}  // namespace

bool failWith(std::uint32_t code) {
    t_lastError = code;
    return false;
}

std::uint32_t lastHttpError() { return t_lastError; }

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
        // CURLE_OK lands here too, so read() has to test for it before mapping.
        default:
            return kHttpErrorInternal;
    }
}

}  // namespace qw::posix
