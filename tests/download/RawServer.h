#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qw::test {

// A loopback HTTP server on 127.0.0.1 (port 0) that also sends replies no HTTP
// library would: it reads each request's head, answers with the responder's bytes as
// they are, then keeps the connection open for `holdMs` (or until it stops) before
// closing it. One connection at a time.
class RawServer {
public:
    using Responder = std::function<std::string(const std::string& requestHead)>;
    explicit RawServer(std::string reply, int holdMs = 0);
    explicit RawServer(Responder responder, int holdMs = 0);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string lastRequestHead() const;

private:
    void serve();

    Responder responder_;
    mutable std::mutex mutex_;
    std::string lastHead_;
    int holdMs_;
    std::atomic<bool> stop_{false};
    long long listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace qw::test
