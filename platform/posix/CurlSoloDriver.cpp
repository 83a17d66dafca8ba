/*
 * Runs one transfer on a multi handle it holds alone, on the calling thread, and leaves the lock
 * passed in unused. bind() comes first, since the later calls use the easy handle it stores; the
 * request then alternates run() and rest() until its transfer settles.
 */
#include "platform/posix/CurlSoloDriver.h"

#include <utility>

#include "platform/posix/CurlConnections.h"

namespace qw::posix {

namespace {

constexpr std::size_t kBufferCap = 256 * 1024;

}  // namespace

CurlSoloDriver::CurlSoloDriver(std::shared_ptr<CurlConnections> connections)
    : connections_(std::move(connections)),
      multi_(connections_ ? connections_->takeMulti() : curl_multi_init()) {}

CurlSoloDriver::~CurlSoloDriver() {
    if (!multi_) return;
    if (connections_) {
        connections_->giveBack(multi_);
    } else {
        curl_multi_cleanup(multi_);
    }
}

std::size_t CurlSoloDriver::bufferCap() const { return kBufferCap; }

void CurlSoloDriver::bind(CURL* easy, CurlTransfer& transfer) {
    easy_ = easy;
    transfer_ = &transfer;
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
}

void CurlSoloDriver::resume(std::unique_lock<std::mutex>& /*held*/) {
    // curl may hand the bytes it kept to the write callback before this returns, so read() lends
    // its buffer first.
    curl_easy_pause(easy_, CURLPAUSE_CONT);
}

void CurlSoloDriver::run(std::unique_lock<std::mutex>& /*held*/,
                         const std::function<bool()>& /*news*/) {
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_)
            transfer_->finished(message->data.result);
    }
}

// Ends early on socket activity, else after kRoundMs, so a silent server cannot keep drive() from
// its time-out checks.
void CurlSoloDriver::rest() { curl_multi_poll(multi_, nullptr, 0, kRoundMs, nullptr); }

bool CurlSoloDriver::add(std::unique_lock<std::mutex>& /*held*/) {
    return curl_multi_add_handle(multi_, easy_) == CURLM_OK;
}

void CurlSoloDriver::remove(std::unique_lock<std::mutex>& /*held*/) {
    curl_multi_remove_handle(multi_, easy_);
}

}  // namespace qw::posix
