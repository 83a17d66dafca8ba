#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/posix/CurlStreams.h"

namespace qw::posix {

// The idle multi handles (each with its kept connections), the name lookups and the
// TLS sessions of one client, kept while any request of it lives.
//
// Connections outlive their requests. A plain http:// request takes an idle multi
// handle (a new one only when none is idle), drives it on its own thread and hands it
// back when it goes; a connection stays in the cache of the multi handle that made
// it. So a pass reuses one connection per server while the server keeps it open
// (HTTP/1.1 keep-alive), and transfers that run at once on several threads use as many
// connections as run, no more. The connection cache itself is not shared between
// handles: libcurl does not support a shared one used by concurrent threads. Name
// lookups and TLS sessions are shared, under the share's locks.
class CurlConnections {
  public:
    CurlConnections();
    ~CurlConnections();
    CurlConnections(const CurlConnections&) = delete;
    CurlConnections& operator=(const CurlConnections&) = delete;

    // What every request of the client shares (CURLOPT_SHARE); null when it cannot be
    // made.
    CURLSH* handle() const { return share_; }

    // An idle multi handle, with the connections it kept; a new one when none is idle.
    CURLM* takeMulti();
    // Kept for the next request; beyond kIdleLimit, closed with its connections.
    void giveBack(CURLM* multi);
    // The multi handle that https:// requests share, started with the first; nothing
    // when it cannot be made.
    CurlStreams* streams();

  private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void unlock(CURL*, curl_lock_data data, void* self);
    static std::size_t slot(curl_lock_data data);

    static constexpr std::size_t kSlots = CURL_LOCK_DATA_LAST;
    // More transfers than this never run at once.
    static constexpr std::size_t kIdleLimit = 32;
    CURLSH* share_;
    std::mutex locks_[kSlots];
    std::mutex idleLock_;
    std::vector<CURLM*> idle_;
    std::unique_ptr<CurlStreams> streams_;
};

}  // namespace qw::posix
