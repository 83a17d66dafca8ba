#pragma once

#include <curl/curl.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/posix/CurlDriver.h"

// One libcurl multi handle that transfers running on many threads share. libcurl
// makes the transfers to one server streams of one HTTP/2 connection only when they
// sit in the same multi handle, and a multi handle may be used by one thread at a
// time; so a thread of its own drives it. The callbacks of its transfers run on that
// thread and take mutex() while they leave what they learn; a transfer's own thread
// reads it under the same lock, and hands every change of the multi handle (add,
// remove, go on after a pause) to the driver, which makes it between two rounds. A
// transfer added here learns that it ended through the CurlTransfer its easy handle's
// CURLOPT_PRIVATE points at.
namespace qw::posix {

class CurlStreams {
  public:
    // `maxConnections`: the connections it keeps open between transfers.
    explicit CurlStreams(long maxConnections);
    // Stops the thread and closes the connections; every transfer must be gone.
    ~CurlStreams();
    CurlStreams(const CurlStreams&) = delete;
    CurlStreams& operator=(const CurlStreams&) = delete;

    bool valid() const { return multi_ != nullptr; }
    std::mutex& mutex() { return mutex_; }

    // All three with mutex() held by `held`. add and remove return once the driver has
    // made the change (remove: no callback of `easy` runs any more); add fails when
    // curl refuses the handle or no thread can be started.
    bool add(std::unique_lock<std::mutex>& held, CURL* easy);
    void remove(std::unique_lock<std::mutex>& held, CURL* easy);
    // Lifts a pause the write callback asked for; does not wait.
    void resume(std::unique_lock<std::mutex>& held, CURL* easy);

  private:
    struct Order {
        bool add;  // else remove
        CURL* easy;
        bool done = false;
        CURLMcode result = CURLM_OK;
    };

    // Hands `order` to the driver and waits until it is made.
    void place(std::unique_lock<std::mutex>& held, Order& order);
    void run();

    CURLM* multi_;
    std::mutex mutex_;
    std::condition_variable progressed_;  // signalled after every round
    std::vector<Order*> orders_;          // each waited for by the thread that placed it
    std::vector<CURL*> resumes_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace qw::posix
