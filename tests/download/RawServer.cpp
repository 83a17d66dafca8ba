/*
 * A small TCP server on the loopback address that answers each connection with whatever bytes its
 * responder returns, well-formed or not. One thread accepts clients one after another, reads up to
 * the end of the request head, sends the reply and holds the connection open for a while. The
 * waits are kept short so that the thread notices `stop_` soon. The last head is shared with the
 * test under the mutex.
 */
#include "RawServer.h"

#include <chrono>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using SocketHandle = SOCKET;
static void closeSocket(SocketHandle s) { closesocket(s); }
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
using SocketHandle = int;
static void closeSocket(SocketHandle s) { close(s); }
#endif

namespace qw::test {

namespace {

bool waitReadable(SocketHandle s, int ms) {
#ifdef _WIN32
    WSAPOLLFD fd{};
    fd.fd = s;
    fd.events = POLLRDNORM;
    // Zero is a timeout and a negative result an error; both count as not readable.
    return WSAPoll(&fd, 1, ms) > 0;
#else
    pollfd fd{};
    fd.fd = s;
    fd.events = POLLIN;
    return poll(&fd, 1, ms) > 0;
#endif
}

}  // namespace

RawServer::RawServer(std::string reply, int holdMs)
    : RawServer(Responder([reply](const std::string&) { return reply; }), holdMs) {}

std::string RawServer::lastRequestHead() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastHead_;
}

RawServer::RawServer(Responder responder, int holdMs) : responder_(std::move(responder)), holdMs_(holdMs) {
#ifdef _WIN32
    WSADATA data;
    // Winsock has to be started before the first socket call.
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
    SocketHandle listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname() reads back below.
    address.sin_port = 0;
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 8);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listener_ = static_cast<long long>(listener);
    // Started last, since serve() uses the listener at once.
    thread_ = std::thread([this] { serve(); });
}

RawServer::~RawServer() {
    stop_ = true;
    // The listener is closed after the join, as the thread may still be waiting on it.
    thread_.join();
    closeSocket(static_cast<SocketHandle>(listener_));
}

void RawServer::serve() {
    const auto listener = static_cast<SocketHandle>(listener_);
    while (!stop_) {
        if (!waitReadable(listener, 50)) continue;
        SocketHandle client = accept(listener, nullptr, nullptr);
        std::string head;
        char buffer[1024];
        // A client that sends no HTTP head (a TLS handshake) gets the reply after a second.
        int quietRounds = 0;
        // Twenty quiet rounds of 50 ms make the second; they add up over the whole head and are
        // not reset when bytes arrive.
        while (head.find("\r\n\r\n") == std::string::npos && !stop_ && quietRounds < 20) {
            if (!waitReadable(client, 50)) {
                ++quietRounds;
                continue;
            }
            const int n = static_cast<int>(recv(client, buffer, sizeof buffer, 0));
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lastHead_ = head;
        }
        // Called outside the lock, so a responder may take its time without blocking
        // lastRequestHead().
        const std::string reply = responder_(head);
        std::size_t sent = 0;
        while (sent < reply.size()) {
            // send() may take part of the data, so the loop goes on from what was sent.
            const int n = static_cast<int>(send(client, reply.data() + sent, static_cast<int>(reply.size() - sent), 0));
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(holdMs_);
        while (!stop_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        closeSocket(client);
    }
}

}  // namespace qw::test
