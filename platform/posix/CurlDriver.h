#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <functional>
#include <mutex>

// The two ways a request's transfer runs: alone, on the request's own thread, in a
// multi handle of its own (CurlSoloDriver), or as a stream of the multi handle the
// client's https:// requests share, which a thread of its own drives
// (CurlStreamDriver). The request waits for its transfer in rounds the same way over
// either; what differs is who runs curl, and so which lock its callbacks take.
namespace qw::posix {

// What a transfer learns when it ends; the driver that runs it tells it.
class CurlTransfer {
  public:
    // Under the driver's lock where it has one, while the handle is still added.
    virtual void finished(CURLcode result) = 0;

  protected:
    ~CurlTransfer() = default;
};

class CurlDriver {
  public:
    // The longest a round waits for news: the request checks its time-outs between
    // rounds.
    static constexpr int kRoundMs = 100;

    virtual ~CurlDriver() = default;

    virtual bool valid() const = 0;
    // Whether the transfer runs in the shared multi handle, on the driver's thread:
    // the callbacks run there, bytes keep coming while the request reads, the handle
    // may change only while it is not added, and an answer may come as an HTTP/2
    // stream of a connection other transfers use too.
    virtual bool shared() const = 0;
    // The body bytes the request holds before the transfer pauses.
    virtual std::size_t bufferCap() const = 0;
    // Sets the options this way of running asks of `easy`, the handle of `transfer`,
    // which it drives from now on.
    virtual void bind(CURL* easy, CurlTransfer& transfer) = 0;

    // The lock the callbacks run under, which the request holds whenever it looks at
    // what they leave (none when they run on its own thread).
    virtual std::unique_lock<std::mutex> guard() = 0;

    // With guard() held by `held`. attach starts the transfer; false when it cannot
    // be started. Once detach returns, no callback of the handle runs any more.
    bool attach(std::unique_lock<std::mutex>& held);
    void detach(std::unique_lock<std::mutex>& held);
    bool attached() const { return attached_; }
    // Lifts a pause the write callback asked for.
    virtual void resume(std::unique_lock<std::mutex>& held) = 0;

    // One round: runs curl, or waits up to kRoundMs until `news` holds.
    virtual void run(std::unique_lock<std::mutex>& held, const std::function<bool()>& news) = 0;
    // Between two rounds: waits up to kRoundMs for traffic where run() did not wait.
    virtual void rest() = 0;
    // A callback left news: wakes a round that waits for it.
    virtual void wake() = 0;

  protected:
    virtual bool add(std::unique_lock<std::mutex>& held) = 0;
    virtual void remove(std::unique_lock<std::mutex>& held) = 0;

  private:
    bool attached_ = false;
};

inline bool CurlDriver::attach(std::unique_lock<std::mutex>& held) {
    attached_ = add(held);
    return attached_;
}

inline void CurlDriver::detach(std::unique_lock<std::mutex>& held) {
    if (!attached_) return;
    remove(held);
    attached_ = false;
}

}  // namespace qw::posix
