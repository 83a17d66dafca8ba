#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qw::e2e {

// What the server answers for one path: the body, sent at once or in chunks with a
// pause between them; with `holdAt` set, the body stops after that many bytes until
// the test releases the path.
struct Route {
    std::string body;
    std::size_t chunk = 0;  // 0: all at once
    int pauseMs = 0;
    std::size_t holdAt = std::string::npos;
};

// An HTTP update server on 127.0.0.1 at a fixed port (the program under test has
// its index URL built in), running in this process.
class UpdateServer {
public:
    explicit UpdateServer(int port);
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    bool listening() const;
    void set(const std::string& path, Route route);
    void clear();
    // Waits until a transfer of `path` has reached its hold point.
    bool waitHeld(const std::string& path, std::chrono::milliseconds timeout);
    // Lets a held transfer of `path` go on.
    void release(const std::string& path);
    // The paths requested so far, in order.
    std::vector<std::string> requests() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qw::e2e
