#include "platform/posix/CurlStreamDriver.h"

#include <chrono>

#include "platform/posix/CurlStreams.h"

namespace qw::posix {

namespace {

// A stream is paused and resumed through the driver thread, a round trip between two
// threads each time: a buffer eight times that of a request running alone makes a
// fast download take that trip eight times less often.
constexpr std::size_t kBufferCap = 2 * 1024 * 1024;

}  // namespace

std::size_t CurlStreamDriver::bufferCap() const { return kBufferCap; }

void CurlStreamDriver::bind(CURL* easy, CurlTransfer& transfer) {
    easy_ = easy;
    // HTTP/2 where the TLS handshake agrees on it, else HTTP/1.1. A transfer that finds
    // its server's first connection still being made waits for it, since it may carry
    // them all.
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
    curl_easy_setopt(easy_, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, &transfer);
}

std::unique_lock<std::mutex> CurlStreamDriver::guard() {
    return std::unique_lock<std::mutex>(streams_.mutex());
}

void CurlStreamDriver::resume(std::unique_lock<std::mutex>& held) { streams_.resume(held, easy_); }

void CurlStreamDriver::run(std::unique_lock<std::mutex>& held, const std::function<bool()>& news) {
    changed_.wait_for(held, std::chrono::milliseconds(kRoundMs), news);
}

bool CurlStreamDriver::add(std::unique_lock<std::mutex>& held) { return streams_.add(held, easy_); }

void CurlStreamDriver::remove(std::unique_lock<std::mutex>& held) { streams_.remove(held, easy_); }

}  // namespace qw::posix
