// A small HTTP/1.1 server over Winsock: GET only, keep-alive, one thread per
// connection. Enough for a WinInet client on loopback, and it needs no library the
// cross build lacks.
#include "tests/win-e2e/UpdateServer.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace qw::e2e {

// Shared by the test's thread, the acceptor and the workers. The lock guards the routes, the path
// sets, the request list, the connections and the stopping flag; `changed` announces a new held
// path, a release or the stop. The listener is set before the acceptor starts.
struct UpdateServer::State {
    SOCKET listener = INVALID_SOCKET;
    std::thread acceptor;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, std::shared_ptr<const Route>> routes;
    std::set<std::string> held;
    std::set<std::string> released;
    std::vector<std::string> requests;
    std::vector<SOCKET> connections;
    std::vector<std::thread> workers;
    bool stopping = false;

    bool sendAll(SOCKET s, const char* data, std::size_t size) {
        while (size > 0) {
            // send may take only part of the data, so the loop advances by what was accepted. The
            // cap keeps the size within an int.
            const int sent = ::send(s, data, static_cast<int>(std::min<std::size_t>(size, 65536)), 0);
            if (sent <= 0) return false;
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    // Sends the body as the route says; false when the connection must end.
    bool answer(SOCKET s, const std::string& path) {
        std::shared_ptr<const Route> route;
        {
            std::lock_guard<std::mutex> guard(lock);
            // Recorded before the lookup, so paths that get a 404 are listed too.
            requests.push_back(path);
            auto found = routes.find(path);
            // Sharing ownership lets the transfer finish with this route without holding the lock,
            // even if set() or clear() replaces the table meanwhile.
            if (found != routes.end()) route = found->second;
        }
        if (!route) {
            const std::string reply =
                "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nContent-Type: text/plain\r\n\r\nnot here\n";
            return sendAll(s, reply.data(), reply.size());
        }
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                 "Content-Length: " + std::to_string(route->body.size()) + "\r\n\r\n";
        if (!sendAll(s, head.data(), head.size())) return false;
        std::size_t offset = 0;
        while (offset < route->body.size()) {
            // With a body of 100, chunk 40 and holdAt 50, the pieces end at 40 and 50, then the
            // transfer waits, then they end at 90 and 100. A holdAt at or past the body's end
            // never holds, and a holdAt of 0 holds after the headers.
            if (offset >= route->holdAt) {
                std::unique_lock<std::mutex> guard(lock);
                held.insert(path);
                changed.notify_all();
                // A path stays in `released` until clear(), so a release that comes before the
                // hold point still counts, and later transfers of that path pass without stopping.
                changed.wait(guard, [&] { return stopping || released.count(path) > 0; });
                if (stopping) return false;
            }
            std::size_t end = route->body.size();
            if (route->chunk) end = std::min(end, offset + route->chunk);
            if (offset < route->holdAt) end = std::min(end, route->holdAt);
            if (!sendAll(s, route->body.data() + offset, end - offset)) return false;
            offset = end;
            if (route->pauseMs && offset < route->body.size()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(route->pauseMs));
            }
        }
        return true;
    }

    // Answers one connection's requests in turn until the client closes, sending fails or the
    // server stops.
    void serve(SOCKET s) {
        std::string pending;
        char buffer[4096];
        for (;;) {
            std::size_t headEnd;
            while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
                const int got = ::recv(s, buffer, sizeof buffer, 0);
                if (got <= 0) return;
                pending.append(buffer, static_cast<std::size_t>(got));
            }
            const std::string head = pending.substr(0, headEnd);
            // Bytes after the blank line belong to the next request and stay in `pending`. No
            // request body is expected.
            pending.erase(0, headEnd + 4);
            // "GET /path?query HTTP/1.1"
            const std::size_t first = head.find(' ');
            const std::size_t second = head.find(' ', first + 1);
            if (first == std::string::npos || second == std::string::npos) return;
            std::string path = head.substr(first + 1, second - first - 1);
            // The query is dropped, so "/index.idx?a=1" finds the route "/index.idx"; without a
            // '?' the whole path stays.
            path = path.substr(0, path.find('?'));
            if (!answer(s, path)) return;
        }
    }
};

UpdateServer::UpdateServer(int port) : state_(std::make_unique<State>()) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    State& s = *state_;
    s.listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s.listener == INVALID_SOCKET ||
        ::bind(s.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s.listener, 16) != 0) {
        if (s.listener != INVALID_SOCKET) closesocket(s.listener);
        // Marks the failure for listening(). The destructor still runs for this object and
        // balances WSAStartup.
        s.listener = INVALID_SOCKET;
        return;
    }
    s.acceptor = std::thread([&s] {
        for (;;) {
            SOCKET connection = ::accept(s.listener, nullptr, nullptr);
            if (connection == INVALID_SOCKET) return;
            std::lock_guard<std::mutex> guard(s.lock);
            // A connection accepted while the destructor was taking the lock would miss its
            // shutdown loop; a worker started for it could block in recv and hang the join.
            if (s.stopping) {
                closesocket(connection);
                return;
            }
            s.connections.push_back(connection);
            s.workers.emplace_back([&s, connection] { s.serve(connection); });
        }
    });
}

UpdateServer::~UpdateServer() {
    State& s = *state_;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.stopping = true;
        s.changed.notify_all();
        if (s.listener != INVALID_SOCKET) closesocket(s.listener);
        // Shutdown wakes workers blocked in recv or send, while the notification above wakes those
        // waiting at a hold point.
        for (SOCKET c : s.connections) shutdown(c, SD_BOTH);
    }
    // The acceptor goes first, because it adds to `workers` and `connections`; after this join
    // both lists are final and can be read without the lock.
    if (s.acceptor.joinable()) s.acceptor.join();
    for (std::thread& worker : s.workers) worker.join();
    // Closed only after the workers have ended, so none of them can use a socket handle that has
    // been given out again.
    for (SOCKET c : s.connections) closesocket(c);
    WSACleanup();
}

bool UpdateServer::listening() const { return state_->listener != INVALID_SOCKET; }

void UpdateServer::set(const std::string& path, Route route) {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->routes[path] = std::make_shared<const Route>(std::move(route));
}

// Does not wake a transfer waiting at its hold point; that one still needs release() or the
// server's end.
void UpdateServer::clear() {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->routes.clear();
    state_->held.clear();
    state_->released.clear();
    state_->requests.clear();
}

bool UpdateServer::waitHeld(const std::string& path, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(state_->lock);
    // True at once if an earlier transfer of the path was held since the last clear(), as entries
    // in `held` are not removed on release.
    return state_->changed.wait_for(guard, timeout, [&] { return state_->held.count(path) > 0; });
}

void UpdateServer::release(const std::string& path) {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->released.insert(path);
    state_->changed.notify_all();
}

std::vector<std::string> UpdateServer::requests() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->requests;
}

}  // namespace qw::e2e
