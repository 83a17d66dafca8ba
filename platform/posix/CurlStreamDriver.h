#pragma once

#include <condition_variable>

#include "platform/posix/CurlDriver.h"

namespace qw::posix {

class CurlStreams;

// An https:// request's transfer: added to the multi handle the client's https://
// requests share (CurlStreams.h), whose thread runs it. There the transfers to a
// server that takes HTTP/2 are streams of one connection, each new one waiting for
// the first connection's answer instead of opening another; a server that takes only
// HTTP/1.1 gets a connection per transfer running, as over plain http. The request's
// thread waits for what the callbacks leave under the driver's lock.
class CurlStreamDriver final : public CurlDriver {
  public:
    explicit CurlStreamDriver(CurlStreams& streams) : streams_(streams) {}
    CurlStreamDriver(const CurlStreamDriver&) = delete;
    CurlStreamDriver& operator=(const CurlStreamDriver&) = delete;

    bool valid() const override { return true; }
    bool shared() const override { return true; }
    std::size_t bufferCap() const override;
    void bind(CURL* easy, CurlTransfer& transfer) override;
    std::unique_lock<std::mutex> guard() override;
    void resume(std::unique_lock<std::mutex>& held) override;
    void run(std::unique_lock<std::mutex>& held, const std::function<bool()>& news) override;
    void rest() override {}
    void wake() override { changed_.notify_one(); }

  protected:
    bool add(std::unique_lock<std::mutex>& held) override;
    void remove(std::unique_lock<std::mutex>& held) override;

  private:
    CurlStreams& streams_;
    CURL* easy_ = nullptr;
    std::condition_variable changed_;
};

}  // namespace qw::posix
