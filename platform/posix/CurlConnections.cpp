/*
 * Keeps curl multi handles, with their open connections, between requests and lets threads share
 * name lookups and TLS sessions. idleLock_ guards the idle list and the creation of streams_;
 * libcurl guards the shared data through the lock callbacks, with a mutex per kind of data.
 */
#include "platform/posix/CurlConnections.h"

namespace qw::posix {

CurlConnections::CurlConnections() : share_(curl_share_init()) {
    if (!share_) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlConnections::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlConnections::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

CurlConnections::~CurlConnections() {
    streams_.reset();
    for (CURLM* multi : idle_) curl_multi_cleanup(multi);
    // Last, because libcurl refuses to free a share that a handle still uses.
    if (share_) curl_share_cleanup(share_);
}

CURLM* CurlConnections::takeMulti() {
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

void CurlConnections::giveBack(CURLM* multi) {
    {
        std::lock_guard<std::mutex> guard(idleLock_);
        if (idle_.size() < kIdleLimit) {
            idle_.push_back(multi);
            return;
        }
    }
    // Reached with 32 already idle; closing connections can take time, so idleLock_ is released
    // first.
    curl_multi_cleanup(multi);
}

CurlStreams* CurlConnections::streams() {
    std::lock_guard<std::mutex> guard(idleLock_);
    if (!streams_) streams_ = std::make_unique<CurlStreams>(static_cast<long>(kIdleLimit));
    // An invalid object stays in streams_, so later calls return null without another attempt.
    return streams_->valid() ? streams_.get() : nullptr;
}

void CurlConnections::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<CurlConnections*>(self)->locks_[slot(data)].lock();
}

void CurlConnections::unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CurlConnections*>(self)->locks_[slot(data)].unlock();
}

std::size_t CurlConnections::slot(curl_lock_data data) {
    const auto index = static_cast<std::size_t>(data);
    // An index past the array falls back to mutex 0, for locking and unlocking alike.
    return index < kSlots ? index : 0;
}

}  // namespace qw::posix
