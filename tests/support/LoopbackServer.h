#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qw::test {

// What a routed path answers: 200 with the body, sent at once or in chunks with a
// pause between them; with `holdAt` set, the body stops after that many bytes until
// the test releases the path.
struct Route {
    std::string body;
    std::size_t chunk = 0;  // 0: all at once
    int pauseMs = 0;
    std::size_t holdAt = std::string::npos;
};

// An HTTP server on 127.0.0.1 in the test process, on plain sockets (Winsock in the
// Windows build), so both builds run the same server. It answers in one of two ways:
// - routes (set): GET of a routed path gives its body, any other path 404; the
//   connection is kept alive, as a browser-like client expects;
// - a responder: the request head gives the reply's bytes, sent as they are, so a
//   test can also send replies no HTTP library would. The connection then stays
//   open for `holdMs` (or until the server stops) and is closed: one request each.
// One thread per connection; the destructor ends them all.
class LoopbackServer {
  public:
    using Responder = std::function<std::string(const std::string& requestHead)>;

    // Routes; port 0 picks a free one.
    explicit LoopbackServer(int port = 0);
    explicit LoopbackServer(Responder responder, int holdMs = 0);
    // The same reply to every request.
    explicit LoopbackServer(const std::string& reply, int holdMs = 0);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // False when the port could not be bound.
    bool listening() const;
    int port() const;
    std::string url(const std::string& path) const;

    void set(const std::string& path, Route route);
    // Forgets routes, holds and the request log.
    void clear();
    // Waits until a transfer of `path` has reached its hold point.
    bool waitHeld(const std::string& path, std::chrono::milliseconds timeout);
    // Lets a held transfer of `path` go on.
    void release(const std::string& path);
    // The paths requested so far (without query), in order.
    std::vector<std::string> requests() const;
    // The head of the latest request, request line and headers.
    std::string lastRequestHead() const;

  private:
    struct State;
    LoopbackServer(int port, Responder responder, int holdMs);
    std::unique_ptr<State> state_;
};

}  // namespace qw::test
