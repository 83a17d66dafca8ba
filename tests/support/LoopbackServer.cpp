#include "tests/support/LoopbackServer.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qw::test {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
const Socket kNoSocket = INVALID_SOCKET;
// Windows has no SIGPIPE, so no flag is needed there.
const int kSendFlags = 0;
void closeSocket(Socket s) { closesocket(s); }
#else
using Socket = int;
const Socket kNoSocket = -1;
// A peer that went away must not end the test process with SIGPIPE.
const int kSendFlags = MSG_NOSIGNAL;
void closeSocket(Socket s) { close(s); }
#endif

// True also when the peer hung up or the socket failed; the recv or accept that follows then
// reports it. A timeout and a failed poll both give false.
bool waitReadable(Socket s, int ms) {
#ifdef _WIN32
    WSAPOLLFD fd{};
    fd.fd = s;
    fd.events = POLLRDNORM;
    return WSAPoll(&fd, 1, ms) > 0;
#else
    pollfd fd{};
    fd.fd = s;
    fd.events = POLLIN;
    return poll(&fd, 1, ms) > 0;
#endif
}

// The most one send hands the system at once.
constexpr std::size_t kSendPiece = 65536;

// Repeats because send may take less than it was given: 100000 bytes are offered as 65536 first,
// then whatever is left. False means the connection is of no more use.
bool sendAll(Socket s, const char* data, std::size_t size) {
    while (size > 0) {
        const int sent = static_cast<int>(
            ::send(s, data, static_cast<int>(std::min(size, kSendPiece)), kSendFlags));
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// "GET /path?query HTTP/1.1" gives "/path".
std::string requestPath(const std::string& head) {
    const std::size_t first = head.find(' ');
    // The empty path makes serve() end the connection.
    if (first == std::string::npos) return std::string();
    // A line end also closes the target, so a request line without a version, "GET /a", still
    // gives "/a".
    const std::size_t second = head.find_first_of(" \r\n", first + 1);
    const std::string target = head.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    return target.substr(0, target.find('?'));
}

// The value of header `name` (any case) in a request head, "" when absent.
std::string headerValue(const std::string& head, const std::string& name) {
    // Starting at the first line end skips the request line, which is no header.
    std::size_t lineStart = head.find("\r\n");
    while (lineStart != std::string::npos) {
        lineStart += 2;
        const std::size_t lineEnd = head.find("\r\n", lineStart);
        const std::string line = head.substr(
            lineStart, lineEnd == std::string::npos ? std::string::npos : lineEnd - lineStart);
        const std::size_t colon = line.find(':');
        // The colon must stand right after a name of the same length, which also ensures that the
        // line is long enough for the comparison. The first matching line wins.
        if (colon == name.size() &&
            std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            std::size_t start = colon + 1;
            while (start < line.size() && line[start] == ' ') ++start;
            return line.substr(start);
        }
        lineStart = lineEnd;
    }
    return std::string();
}

// "bytes=N-" gives N; anything else (several ranges, an end, a suffix) gives npos.
std::size_t openRangeStart(const std::string& range) {
    const std::string prefix = "bytes=";
    // The shortest form accepted is "bytes=5-", 8 characters, so "bytes=-" is turned down for want
    // of a digit.
    if (range.compare(0, prefix.size(), prefix) != 0 || range.size() < prefix.size() + 2 ||
        range.back() != '-')
        return std::string::npos;
    const std::string digits = range.substr(prefix.size(), range.size() - prefix.size() - 1);
    // Turns down "bytes=0-1,5-", which ends in a dash too but leaves "0-1,5" as its digits.
    if (digits.find_first_not_of("0123456789") != std::string::npos) return std::string::npos;
    return static_cast<std::size_t>(std::stoull(digits));
}

// What a route sends for one request: status, the slice of the body and the headers.
struct Answer {
    int status = 200;
    std::size_t from = 0;  // first body byte sent
    std::string headers;   // header lines beyond the length and the ending
    std::string contentType = "application/octet-stream";
    // A body made for this answer (a range answer), sent in place of the route's.
    bool ownBody = false;
    // Used just when ownBody is set; otherwise the route's body is sent, starting at `from`.
    std::string body;
};

// A range of the route's body, first and last byte, as a part of an answer names it;
// `data` may differ from the body's bytes there in hostile modes.
struct Part {
    std::size_t first = 0;
    // Inclusive, as in Content-Range: first 0 and last 3 are four bytes.
    std::size_t last = 0;
    std::size_t total = 0;
    std::string data;
    std::string head;  // header lines besides Content-Type and Content-Range
};

// "bytes=a-b,c-d,..." gives the ranges, the ends clamped to the body and those that
// start past it dropped; false for any other form ("bytes=N-", suffixes, no Range).
bool closedRanges(const std::string& range, std::size_t size,
                  std::vector<std::pair<std::size_t, std::size_t>>& spans) {
    const std::string prefix = "bytes=";
    if (range.compare(0, prefix.size(), prefix) != 0) return false;
    std::size_t at = prefix.size();
    // With at equal to the size there is an empty item left, as after "bytes=" or a trailing
    // comma; it has no dash and so fails the whole header. After the last item, at is one past the
    // size and the loop ends.
    while (at <= range.size()) {
        const std::size_t end = std::min(range.find(',', at), range.size());
        const std::string item = range.substr(at, end - at);
        const std::size_t dash = item.find('-');
        // Each item needs digits on both sides of a single dash. "5-" fails here, which lets
        // decide() try it as an open range.
        if (dash == std::string::npos || dash == 0 || dash + 1 == item.size() ||
            item.find_first_not_of("0123456789-") != std::string::npos ||
            item.find('-', dash + 1) != std::string::npos)
            return false;
        const std::size_t first = static_cast<std::size_t>(std::stoull(item.substr(0, dash)));
        const std::size_t last = static_cast<std::size_t>(std::stoull(item.substr(dash + 1)));
        if (first > last) return false;
        // For a body of 10 bytes, "bytes=0-3,8-20,12-15" gives 0-3 and 8-9. An empty body drops
        // each range, so size - 1 is not used on zero. When a later item is malformed, spans keeps
        // what was added before it, and the caller must ignore it.
        if (first < size) spans.emplace_back(first, std::min(last, size - 1));
        at = end + 1;
    }
    return true;
}

std::string contentRange(const Part& part) {
    return "bytes " + std::to_string(part.first) + "-" + std::to_string(part.last) + "/" +
           std::to_string(part.total);
}

// The parts a route sends for `spans`, with its mode's hostility applied.
std::vector<Part> rangeParts(const Route& route,
                             const std::vector<std::pair<std::size_t, std::size_t>>& spans) {
    using Ranges = Route::Ranges;
    // The spans must not be empty: some modes below touch the first or last part without asking.
    std::vector<Part> parts;
    for (const auto& span : spans) {
        // Joins a span to the part before it when fewer than mergeGap bytes lie between them.
        // After 0-3, a span 5-7 leaves a gap of one byte: with mergeGap 2, 5 < 3 + 1 + 2 holds and
        // the part becomes 0-7; with mergeGap 1 they stay apart.
        if (route.ranges == Ranges::Merge && !parts.empty() &&
            span.first < parts.back().last + 1 + route.mergeGap) {
            parts.back().last = std::max(parts.back().last, span.second);
            continue;
        }
        parts.push_back(Part{span.first, span.second, route.body.size(), "", ""});
    }
    // Cut after merging, so that a joined part also carries the bytes of the gap.
    for (Part& part : parts) part.data = route.body.substr(part.first, part.last - part.first + 1);
    const std::size_t size = route.body.size();
    switch (route.ranges) {
        case Ranges::OutOfOrder:
            std::reverse(parts.begin(), parts.end());
            break;
        case Ranges::Overlapping:
            if (parts.size() > 1) {
                // The second part now starts on the last byte of the first: 0-3 and 6-9 become 0-3
                // and 3-9. The data is cut again to agree with the new label.
                parts[1].first = parts[0].last;
                parts[1].data =
                    route.body.substr(parts[1].first, parts[1].last - parts[1].first + 1);
            }
            break;
        case Ranges::PastEnd:
            // The last valid index is size - 1, so this names one byte too many: 8-9 of 10 becomes
            // 8-10/10, with an extra 'x' as its data.
            parts.back().last = size;
            parts.back().data += 'x';
            break;
        case Ranges::WrongTotal:
            for (Part& part : parts) part.total = size + 1;
            break;
        case Ranges::EndlessHead:
            // Each line is 7 + 56 + 2 = 65 bytes, so the part's head grows by 66560 bytes. It
            // shows in multipart answers alone, since a single part is sent without its head.
            for (int i = 0; i < 1024; ++i)
                parts[0].head += "X-Pad: " + std::string(56, 'p') + "\r\n";
            break;
        case Ranges::LongPart:
            // The label keeps the true range while the data runs 10 bytes past it.
            if (parts.size() > 1) parts[0].data += std::string(10, 'z');
            break;
        case Ranges::MissingPart:
            // Of two parts one is left, and answerRanges then sends it as a plain 206 without
            // multipart.
            if (parts.size() > 1) parts.pop_back();
            break;
        case Ranges::LongSingle:
            // Content-Length is taken from the lengthened data, so it counts the 10 extra bytes,
            // while Content-Range does not.
            if (parts.size() == 1) parts[0].data += std::string(10, 'z');
            break;
        // Merge has done its work in the loop above, and the Refuse modes are handled in
        // answerRanges.
        default:
            break;
    }
    return parts;
}

// The answer to ranges with an end, nginx's way: one part plainly, several as
// multipart/byteranges.
void answerRanges(const Route& route, const std::vector<std::pair<std::size_t, std::size_t>>& spans,
                  Answer& answer) {
    using Ranges = Route::Ranges;
    answer.ownBody = true;
    if (spans.empty()) {
        answer.status = 416;
        answer.headers += "Content-Range: bytes */" + std::to_string(route.body.size()) + "\r\n";
        return;
    }
    // The refusing modes concern several ranges; a single one is still answered with its bytes.
    if (spans.size() > 1) {
        if (route.ranges == Ranges::Refuse200) {
            // Status and start are still 200 and 0, so answerRoute streams the whole body as if no
            // range had been asked for.
            answer.ownBody = false;
            return;
        }
        if (route.ranges == Ranges::Refuse416 || route.ranges == Ranges::Refuse501) {
            answer.status = route.ranges == Ranges::Refuse416 ? 416 : 501;
            answer.body = "no multiple ranges\n";
            answer.contentType = "text/plain";
            return;
        }
    }
    const std::vector<Part> parts = rangeParts(route, spans);
    answer.status = 206;
    // Counts the parts and not the spans: ranges merged into one go out plainly.
    if (parts.size() == 1) {
        answer.headers += "Content-Range: " + contentRange(parts[0]) + "\r\n";
        answer.body = parts[0].data;
        return;
    }
    // The boundary is fixed and not checked against the data, so a route's body must not contain
    // it as a delimiter line.
    const std::string boundary = "00000000000000000042";
    answer.contentType = "multipart/byteranges; boundary=" + boundary;
    for (const Part& part : parts) {
        // The line break before the dashes belongs to the delimiter, not to the part before it.
        // The empty line after part.head ends that part's headers.
        answer.body +=
            "\r\n--" + boundary +
            "\r\nContent-Type: application/octet-stream\r\nContent-Range: " + contentRange(part) +
            "\r\n" + part.head + "\r\n" + part.data;
    }
    answer.body += "\r\n--" + boundary + "--\r\n";
}

// Chooses what to send in a fixed order: a route's own status first, then the conditional headers,
// then the ranges. Each stage that applies returns, so a 304 wins over a range.
Answer decide(const Route& route, const std::string& head) {
    Answer answer;
    // Such a route ignores conditions and ranges and sends its whole body. Its extra headers go
    // out on this path alone.
    if (route.status != 200) {
        answer.status = route.status;
        answer.headers = route.headers;
        return answer;
    }
    std::string validators;
    if (!route.etag.empty()) validators += "ETag: " + route.etag + "\r\n";
    if (!route.lastModified.empty()) validators += "Last-Modified: " + route.lastModified + "\r\n";
    if (route.honourConditions) {
        const std::string noneMatch = headerValue(head, "If-None-Match");
        const std::string modifiedSince = headerValue(head, "If-Modified-Since");
        // If-None-Match, when sent, decides alone, and If-Modified-Since is then ignored, as HTTP
        // asks. Both are compared as plain text: a list of tags or the same date written
        // differently counts as changed.
        const bool unchanged =
            !noneMatch.empty()
                ? !route.etag.empty() && (noneMatch == route.etag || noneMatch == "*")
                : !modifiedSince.empty() && modifiedSince == route.lastModified;
        if (unchanged) {
            answer.status = 304;
            // Starting at the end leaves answerRoute no body bytes to send.
            answer.from = route.body.size();
            answer.headers = validators;
            return answer;
        }
    }
    answer.headers = validators;
    if (!route.honourRanges) return answer;
    const std::string range = headerValue(head, "Range");
    const std::string ifRange = headerValue(head, "If-Range");
    // The client's partial copy is of another version, so it gets the whole body with status 200.
    // Either validator may match.
    if (!ifRange.empty() && ifRange != route.etag && ifRange != route.lastModified) return answer;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    // Tried before the open form, since each of the two parsers turns down what the other accepts.
    // No Range header fails both and gives the full 200.
    if (closedRanges(range, route.body.size(), spans)) {
        answerRanges(route, spans, answer);
        return answer;
    }
    const std::size_t from = openRangeStart(range);
    // An open range that starts at or past the end gives the whole body with 200, where closed
    // ranges give 416.
    if (from == std::string::npos || from >= route.body.size()) return answer;
    answer.status = 206;
    answer.from = from;
    // For a body of 10 bytes, "bytes=4-" gives "bytes 4-9/10", and answerRoute then announces the
    // 6 bytes left.
    answer.headers += "Content-Range: bytes " + std::to_string(from) + "-" +
                      std::to_string(route.body.size() - 1) + "/" +
                      std::to_string(route.body.size()) + "\r\n";
    return answer;
}

const char* reason(int status) {
    switch (status) {
        case 206:
            return "Partial Content";
        case 304:
            return "Not Modified";
        case 416:
            return "Range Not Satisfiable";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        // Each status without a case above gets this text, whatever its number.
        default:
            return "OK";
    }
}

// Polling, not blocking, so that every thread sees the server stop within a moment.
constexpr int kPollMs = 50;

}  // namespace

// Everything the acceptor, the workers and the test's thread share. The listener, port, responder
// and holdMs are set before the acceptor starts and read without the lock; the fields that change
// while threads run are guarded by it.
struct LoopbackServer::State {
    Socket listener = kNoSocket;
    int port = 0;
    Responder responder;
    int holdMs = 0;
    std::thread acceptor;
    // Mutable because stopped() is const and still has to lock it.
    mutable std::mutex lock;
    // One signal for three events: a path held, a path released, the server stopping. Waiters
    // therefore check their own condition, and notifiers wake all of them.
    std::condition_variable changed;
    // Shared and const, so a worker keeps sending from its route without the lock while set() or
    // clear() changes the map.
    std::map<std::string, std::shared_ptr<const Route>> routes;
    // Paths stay in here, and in `released`, until clear(): a release does not take the held mark
    // away.
    std::set<std::string> held;
    std::set<std::string> released;
    std::vector<std::string> requests;
    std::string lastHead;
    int connections = 0;
    std::uint64_t bodyBytes = 0;
    std::map<std::string, std::uint64_t> bodyBytesOf;
    // Finished threads stay here too, until the destructor joins them.
    std::vector<std::thread> workers;
    bool stopping = false;

    bool stopped() const {
        std::lock_guard<std::mutex> guard(lock);
        return stopping;
    }

    // Reads up to the blank line that ends a request head. `quietLimitMs` > 0 gives
    // up waiting after that long without a byte (a TLS client sends no HTTP head).
    bool readHead(Socket s, std::string& pending, std::string& head, int quietLimitMs) {
        char buffer[4096];
        int quietMs = 0;
        std::size_t end;
        // Looks in pending before reading, so a second request that arrived along with the first
        // is answered without waiting for more bytes.
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            if (stopped()) return false;
            if (!waitReadable(s, kPollMs)) {
                // Counts whole polls without a byte: a limit of 1000 is reached after 20 of them.
                // The head handed on may then be incomplete or even empty.
                quietMs += kPollMs;
                if (quietLimitMs > 0 && quietMs >= quietLimitMs) {
                    head = pending;
                    pending.clear();
                    return true;
                }
                continue;
            }
            quietMs = 0;
            const int got = static_cast<int>(::recv(s, buffer, sizeof buffer, 0));
            if (got <= 0) {
                // With routes, a head cut short ends the connection; just a responder gets to see
                // it.
                if (!responder || pending.empty()) return false;
                head = pending;  // the peer stopped sending: answer what came
                pending.clear();
                return true;
            }
            pending.append(buffer, static_cast<std::size_t>(got));
        }
        // The 4 keeps the blank line in the head. What follows it stays in pending for the next
        // call.
        head = pending.substr(0, end + 4);
        pending.erase(0, end + 4);
        return true;
    }

    void record(const std::string& head) {
        std::lock_guard<std::mutex> guard(lock);
        lastHead = head;
        requests.push_back(requestPath(head));
    }

    // Counted piece by piece before each goes: once the client has them, a test that
    // asks must find them counted, and a body the client stops reading counts what
    // the system took of it, not all of it.
    bool sendBody(Socket s, const std::string& path, const char* data, std::size_t size) {
        while (size > 0) {
            const std::size_t piece = std::min<std::size_t>(size, kSendPiece);
            {
                std::lock_guard<std::mutex> guard(lock);
                // The piece is counted even if sending it then fails, so a broken connection can
                // add up to 65536 bytes that did not go out.
                bodyBytes += piece;
                bodyBytesOf[path] += piece;
            }
            if (!sendAll(s, data, piece)) return false;
            data += piece;
            size -= piece;
        }
        return true;
    }

    bool sendHead(Socket s, const Route& route, const std::string& head) {
        // A chunk of 0 would keep the loop below from advancing, so trickling needs a chunk size.
        if (!route.trickleHead || route.chunk == 0) return sendAll(s, head.data(), head.size());
        for (std::size_t at = 0; at < head.size(); at += route.chunk) {
            if (!sendAll(s, head.data() + at, std::min(route.chunk, head.size() - at)))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(route.pauseMs));
        }
        return true;
    }

    // Sends the routed body as the route says; false when the connection must end.
    bool answerRoute(Socket s, const std::string& path, const std::string& requestHead) {
        std::shared_ptr<const Route> route;
        {
            // The lock covers the lookup alone; sending can take long and must not stop the test
            // from asking or releasing.
            std::lock_guard<std::mutex> guard(lock);
            auto found = routes.find(path);
            if (found != routes.end()) route = found->second;
        }
        if (!route) {
            const std::string reply =
                "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nContent-Type: "
                "text/plain\r\n\r\nnot here\n";
            // An unknown path does not end the connection: the next request on it is read as
            // usual.
            return sendAll(s, reply.data(), reply.size());
        }
        const Answer answer = decide(*route, requestHead);
        const bool http10 = route->ending == Route::Ending::Http10;
        std::string head = std::string(http10 ? "HTTP/1.0 " : "HTTP/1.1 ") +
                           std::to_string(answer.status) + " " + reason(answer.status) +
                           "\r\nContent-Type: " + answer.contentType + "\r\n" + answer.headers;
        // An answer with its own body announces that body's length, a 304 announces none, and the
        // rest announce what is left of the route's body from the start chosen.
        if (answer.ownBody) {
            head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
        } else if (answer.status != 304) {
            head += "Content-Length: " + std::to_string(route->body.size() - answer.from) + "\r\n";
        }
        // As web servers tell of the files whose ranges they send.
        if (route->honourRanges && answer.status != 304) head += "Accept-Ranges: bytes\r\n";
        if (route->ending == Route::Ending::Close) head += "Connection: close\r\n";
        head += "\r\n";
        if (!sendHead(s, *route, head)) return false;
        if (answer.ownBody) {
            // Chunks, pauses, holds and breaks do not apply to a body made for the answer.
            return sendBody(s, path, answer.body.data(), answer.body.size()) &&
                   route->ending == Route::Ending::KeepAlive;
        }
        std::size_t offset = answer.from;
        // Counted from the first byte sent, while holdAt counts from the start of the body: a
        // range from 4 with breakAt 3 stops at offset 7. The test for npos keeps the sum from
        // wrapping round.
        const std::size_t breakAt =
            route->breakAt == std::string::npos ? std::string::npos : answer.from + route->breakAt;
        while (offset < route->body.size()) {
            // Ends the connection short of the announced length, so the client sees a body cut
            // off.
            if (offset >= breakAt) return false;
            if (offset >= route->holdAt) {
                std::unique_lock<std::mutex> guard(lock);
                held.insert(path);
                changed.notify_all();
                // Waiting gives up the lock, so release() and the destructor can get in. Once the
                // path is released, later chunks pass straight through here.
                changed.wait(guard, [&] { return stopping || released.count(path) > 0; });
                if (stopping) return false;
            }
            // Each step ends at the nearest of body end, chunk end, hold and break, so that
            // exactly the bytes before a hold or break go out. With 100 bytes, chunk 40 and holdAt
            // 50, the steps are 0-40, 40-50, the hold, 50-90 and 90-100.
            std::size_t end = route->body.size();
            if (route->chunk) end = std::min(end, offset + route->chunk);
            if (offset < route->holdAt) end = std::min(end, route->holdAt);
            if (offset < breakAt) end = std::min(end, breakAt);
            if (!sendBody(s, path, route->body.data() + offset, end - offset)) return false;
            offset = end;
            if (route->pauseMs && offset < route->body.size()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(route->pauseMs));
            }
        }
        // The other endings make serve() close the socket after this one answer.
        return route->ending == Route::Ending::KeepAlive;
    }

    // Runs on the connection's own thread. With a responder it gives one reply and closes; with
    // routes it answers requests until one side ends.
    void serve(Socket s) {
        std::string pending;
        std::string head;
        if (responder) {
            if (readHead(s, pending, head, 1000)) {
                record(head);
                // Called without the lock and from the worker's thread, so with several
                // connections a responder may run more than once at the same time.
                const std::string reply = responder(head);
                sendAll(s, reply.data(), reply.size());
                std::unique_lock<std::mutex> guard(lock);
                // Keeps the connection open after the reply, for holdMs at most; stopping the
                // server cuts the wait short.
                changed.wait_for(guard, std::chrono::milliseconds(holdMs),
                                 [&] { return stopping; });
            }
        } else {
            while (readHead(s, pending, head, 0)) {
                const std::string path = requestPath(head);
                // Recorded before the answer goes, so a client that has its answer finds the
                // request already listed.
                record(head);
                if (path.empty() || !answerRoute(s, path, head)) break;
            }
        }
        closeSocket(s);
    }

    void acceptLoop() {
        while (!stopped()) {
            if (!waitReadable(listener, kPollMs)) continue;
            const Socket connection = ::accept(listener, nullptr, nullptr);
            // The client may have gone between the poll and the accept; the loop just goes on.
            if (connection == kNoSocket) continue;
            // A head and a small body go out in two sends; without this the second waits
            // for the client's delayed acknowledgement of the first (40 ms on Linux).
            const int noDelay = 1;
            ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY,
                         reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
            // Guards the count and the list together. A worker that starts at once waits for this
            // lock if it needs it.
            std::lock_guard<std::mutex> guard(lock);
            ++connections;
            workers.emplace_back([this, connection] { serve(connection); });
        }
    }
};

LoopbackServer::LoopbackServer(int port) : LoopbackServer(port, Responder(), 0) {}

LoopbackServer::LoopbackServer(Responder responder, int holdMs)
    : LoopbackServer(0, std::move(responder), holdMs) {}

// The responder holds its own copy of the reply and gives it whatever the request says.
LoopbackServer::LoopbackServer(const std::string& reply, int holdMs)
    : LoopbackServer(0, Responder([reply](const std::string&) { return reply; }), holdMs) {}

LoopbackServer::LoopbackServer(int port, Responder responder, int holdMs)
    : state_(std::make_unique<State>()) {
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
    State& s = *state_;
    // Set before the acceptor starts, since the threads read it without the lock.
    s.responder = std::move(responder);
    s.holdMs = holdMs;
    s.listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the system choose a free one, and getsockname then writes the real number into
    // address. If any step fails, the object stays without a listener or thread, port() is 0 and
    // listening() is false.
    if (s.listener == kNoSocket ||
        ::bind(s.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s.listener, 16) != 0 ||
        ::getsockname(s.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (s.listener != kNoSocket) closeSocket(s.listener);
        s.listener = kNoSocket;
        return;
    }
    s.port = ntohs(address.sin_port);
    // The reference stays good because State lives on the heap and the destructor joins the thread
    // before freeing it.
    s.acceptor = std::thread([&s] { s.acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    State& s = *state_;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // Set under the lock, so a worker cannot check the flag, miss this signal and then go to
        // sleep.
        s.stopping = true;
        s.changed.notify_all();
    }
    // Not joinable when the setup failed, since no thread was started then.
    if (s.acceptor.joinable()) s.acceptor.join();
    // The acceptor has ended, so no worker is added any more.
    for (std::thread& worker : s.workers) worker.join();
    // Closed after the join, because the acceptor polls this socket until it ends.
    if (s.listener != kNoSocket) closeSocket(s.listener);
#ifdef _WIN32
    WSACleanup();
#endif
}

bool LoopbackServer::listening() const { return state_->listener != kNoSocket; }

int LoopbackServer::port() const { return state_->port; }

std::string LoopbackServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + path;
}

void LoopbackServer::set(const std::string& path, Route route) {
    std::lock_guard<std::mutex> guard(state_->lock);
    // Replaces a route already there; an answer under way goes on with the old one.
    state_->routes[path] = std::make_shared<const Route>(std::move(route));
}

// Forgets routes, marks and counts but leaves the listener and open connections alone, so the same
// server can serve the next case. Until set() is called again, requests get 404.
void LoopbackServer::clear() {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->routes.clear();
    state_->held.clear();
    state_->released.clear();
    state_->requests.clear();
    state_->lastHead.clear();
    state_->connections = 0;
    state_->bodyBytes = 0;
    state_->bodyBytesOf.clear();
}

bool LoopbackServer::waitHeld(const std::string& path, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(state_->lock);
    // Returns true at once if the path was held earlier, and false when the time runs out.
    return state_->changed.wait_for(guard, timeout, [&] { return state_->held.count(path) > 0; });
}

void LoopbackServer::release(const std::string& path) {
    std::lock_guard<std::mutex> guard(state_->lock);
    // May come before the request reaches its hold, which then does not stop it.
    state_->released.insert(path);
    state_->changed.notify_all();
}

std::vector<std::string> LoopbackServer::requests() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->requests;
}

std::string LoopbackServer::lastRequestHead() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->lastHead;
}

std::string LoopbackServer::lastRequestHeader(const std::string& name) const {
    // Takes the lock through lastRequestHead(), so it must not be called with the lock held.
    return headerValue(lastRequestHead(), name);
}

int LoopbackServer::connections() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->connections;
}

std::uint64_t LoopbackServer::bodyBytesSent() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    // Counts bodies sent from routes, over all paths; heads, 404 replies and a responder's replies
    // are not in it.
    return state_->bodyBytes;
}

std::uint64_t LoopbackServer::bodyBytesSent(const std::string& path) const {
    std::lock_guard<std::mutex> guard(state_->lock);
    const auto found = state_->bodyBytesOf.find(path);
    // Looked up with find, so asking about a path without bytes gives 0 and adds no entry.
    return found == state_->bodyBytesOf.end() ? 0 : found->second;
}

}  // namespace qw::test
