#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qw::test {

// What a routed path answers: 200 with the body, sent at once or in chunks with a
// pause between them; with `holdAt` set, the body stops after that many bytes until
// the test releases the path.
//
// With validators set, the server answers as a caching-aware one does: 304 without a
// body to an If-None-Match naming the ETag (or, without If-None-Match, to an
// If-Modified-Since equal to Last-Modified), and 206 with the rest of the body to
// "Range: bytes=N-" while an If-Range (if any) names the current ETag or date. Each
// can be switched off, as on servers that ignore them. Ranges with an end are served
// as `ranges` says, and while they are, answers say so (Accept-Ranges: bytes).
struct Route {
    enum class Ending {
        KeepAlive,  // HTTP/1.1, the connection stays open for the next request
        Close,      // HTTP/1.1 with "Connection: close", then closed
        Http10,     // an HTTP/1.0 answer without keep-alive, then closed
        Silent,     // HTTP/1.1 without a word about it, then closed all the same
    };
    std::string body;
    std::size_t chunk = 0;  // 0: all at once
    int pauseMs = 0;
    std::size_t holdAt = std::string::npos;
    // The body breaks off after this many of the bytes an answer sends (of the rest,
    // for a 206): the connection is closed although the announced length is not
    // reached.
    std::size_t breakAt = std::string::npos;
    std::string etag{};
    std::string lastModified{};
    bool honourConditions = true;
    bool honourRanges = true;
    Ending ending = Ending::KeepAlive;
    // The head goes out like the body: in chunks with the pause between them.
    bool trickleHead = false;
    // How ranges with an end ("bytes=a-b,c-d,...") are answered while honourRanges
    // holds (without it the whole body goes out with 200, as from a server that
    // ignores Range). One range: 206 with its Content-Range; several: by the mode.
    enum class Ranges {
        Multipart,  // 206 multipart/byteranges, one part per range, as nginx sends it
        Merge,      // ranges less than mergeGap bytes apart go out as one part
        Refuse200,  // several: 200 with the whole body
        Refuse416,  // several: 416 Range Not Satisfiable
        Refuse501,  // several: 501 Not Implemented
        // Hostile answers (multipart unless said otherwise):
        OutOfOrder,   // the parts in descending order
        Overlapping,  // the second part starts on the first one's last byte
        PastEnd,      // the last part runs one byte past the end of the file
        WrongTotal,   // every part names a total one byte larger than the file
        EndlessHead,  // the first part's head goes on for 64 KiB
        LongPart,     // the first part holds 10 bytes more than its Content-Range says
        MissingPart,  // the last part is left out
        LongSingle,   // one range: 10 bytes more than its Content-Range says
    };
    Ranges ranges = Ranges::Multipart;
    std::size_t mergeGap = 0;
    // Any other status is answered as it is, with the body and these header lines
    // ("Name: value\r\n" each), without validators or ranges: a busy server's 503 with
    // its Retry-After, say.
    int status = 200;
    std::string headers{};
};

// An HTTP server on 127.0.0.1 in the test process, on plain sockets (Winsock in the
// Windows build), so both builds run the same server. It answers in one of two ways:
// - routes (set): GET of a routed path gives its body, any other path 404; the
//   connection is kept alive, as a browser-like client expects (unless the route
//   says otherwise);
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
    // Forgets routes, holds, the request log and the counts.
    void clear();
    // Waits until a transfer of `path` has reached its hold point.
    bool waitHeld(const std::string& path, std::chrono::milliseconds timeout);
    // Lets a held transfer of `path` go on.
    void release(const std::string& path);
    // The paths requested so far (without query), in order.
    std::vector<std::string> requests() const;
    // The head of the latest request, request line and headers.
    std::string lastRequestHead() const;
    // The value of header `name` in the latest request ("" when it has none).
    std::string lastRequestHeader(const std::string& name) const;
    // Connections accepted so far.
    int connections() const;
    // Body bytes sent (or being sent) on routed paths so far (heads not counted): all,
    // or those of `path`. A body the client stopped reading counts what went before,
    // at most a send's 64 KiB more.
    std::uint64_t bodyBytesSent() const;
    std::uint64_t bodyBytesSent(const std::string& path) const;

  private:
    struct State;
    LoopbackServer(int port, Responder responder, int holdMs);
    std::unique_ptr<State> state_;
};

}  // namespace qw::test
