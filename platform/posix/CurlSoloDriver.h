#pragma once

#include <memory>

#include "platform/posix/CurlDriver.h"

namespace qw::posix {

class CurlConnections;

// A plain http:// request's transfer: run on the request's own thread, in a multi
// handle taken from the client's idle ones, which keeps the connection for the next
// request when this one goes.
class CurlSoloDriver final : public CurlDriver {
  public:
    // Without `connections`, a multi handle of its own, closed with it.
    explicit CurlSoloDriver(std::shared_ptr<CurlConnections> connections);
    ~CurlSoloDriver() override;
    CurlSoloDriver(const CurlSoloDriver&) = delete;
    CurlSoloDriver& operator=(const CurlSoloDriver&) = delete;

    bool valid() const override { return multi_ != nullptr; }
    bool shared() const override { return false; }
    std::size_t bufferCap() const override;
    void bind(CURL* easy, CurlTransfer& transfer) override;
    std::unique_lock<std::mutex> guard() override { return std::unique_lock<std::mutex>(); }
    void resume(std::unique_lock<std::mutex>& held) override;
    void run(std::unique_lock<std::mutex>& held, const std::function<bool()>& news) override;
    void rest() override;
    void wake() override {}

  protected:
    bool add(std::unique_lock<std::mutex>& held) override;
    void remove(std::unique_lock<std::mutex>& held) override;

  private:
    std::shared_ptr<CurlConnections> connections_;
    CURLM* multi_;
    CURL* easy_ = nullptr;
    CurlTransfer* transfer_ = nullptr;
};

}  // namespace qw::posix
