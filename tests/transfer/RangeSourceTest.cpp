// Ranges of a file over real HTTP on loopback (libcurl on Linux, WinInet under Wine):
// the server modes met in the wild, each answer's bytes checked against the file.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/Http.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestFiles.h"
#include "transfer/HttpRangeSource.h"

namespace qw {
namespace {

using test::LoopbackServer;
using test::Route;
using Result = RangeSource::Result;
using Ranges = Route::Ranges;

// Bytes of every value, with the server's multipart delimiter inside: only the
// parts' lengths may tell where their bytes end.
std::string fileBytes(std::size_t size) {
    // Noise has no structure of its own; the loop below then plants the delimiter over it in
    // place, so the length stays `size`.
    std::string bytes = test::noise(size);
    const std::string delimiter = "\r\n--00000000000000000042\r\n";
    // The delimiter recurs every 777 bytes, so each range of a few thousand bytes holds some: a
    // reader that searched for it would cut the part short. The loop condition keeps every
    // replacement within the string, which therefore never grows.
    for (std::size_t at = 0; at + delimiter.size() < size; at += 777)
        bytes.replace(at, delimiter.size(), delimiter);
    return bytes;
}

// 300000 bytes, so valid offsets run from 0 to 299999. Routes serve it and the sink compares
// against it; the range lists below are laid out for this size.
const std::string kFile = fileBytes(300 * 1000);

// Starts at 5 so that no range begins the file. With (800, 64, 370) the ranges are 5-68, 375-438
// and so on to 295635-295698, still inside the file, with 306 unasked bytes between neighbours.
// `step` must be at least `length`, or the ranges would overlap and the source would refuse them.
std::vector<ByteRange> spread(std::size_t count, std::uint64_t length, std::uint64_t step) {
    std::vector<ByteRange> ranges;
    for (std::size_t i = 0; i < count; ++i) ranges.push_back(ByteRange{i * step + 5, length});
    return ranges;
}

// Bytes 1000-5999: a lone range is answered without multipart framing.
const std::vector<ByteRange> kOne = {{1000, 5000}};
// The edges in one list: the file's first byte, a single byte, and a range ending exactly at the
// file's end (299000 + 1000 = 300000). Together 4101 bytes. The gap after the first range is 4900
// bytes, the others are over 60000, so a merge gap of 6000 joins only the first two.
const std::vector<ByteRange> kSeveral = {{0, 100}, {5000, 3000}, {70000, 1}, {299000, 1000}};
// Far more than one Range line holds.
const std::vector<ByteRange> kMany = spread(800, 64, 370);

// The yardstick for traffic limits: 4101 for kSeveral, 800 * 64 = 51200 for kMany.
std::uint64_t askedBytes(const std::vector<ByteRange>& ranges) {
    std::uint64_t sum = 0;
    for (const ByteRange& range : ranges) sum += range.length;
    return sum;
}

// Keeps what a source delivers and whether it kept the sink's rules.
class RecordingSink : public RangeSink {
  public:
    // Only the first call's answer is kept, but each call is counted, so a second begin shows up
    // in `begins` and makes later bytes break the rule.
    bool begin(bool wholeFile) override {
        if (begins++ == 0) this->wholeFile = wholeFile;
        return acceptBegin;
    }
    // Called with pieces of any size; takes them all, since only begin can decline here.
    bool bytes(std::uint64_t offset, const char* data, std::size_t size) override {
        // The rules: exactly one begin before any bytes, and offsets that never go back behind
        // what was delivered. Gaps are allowed.
        if (begins != 1 || offset < end) ruleBroken = true;
        // Bytes that follow on directly join the last piece, so a range that came in several reads
        // is still found whole by covers. The emptiness check is needed because `end` starts at 0:
        // a first piece at offset 0 would otherwise be appended to a piece that does not exist.
        if (!data_.empty() && offset == end) {
            data_.back().second.append(data, size);
        } else {
            data_.emplace_back(offset, std::string(data, size));
        }
        end = offset + size;
        delivered += size;
        // Runs after the counts are updated, still inside the source's delivery, so a test can act
        // in the middle of a fetch.
        if (onBytes) onBytes();
        return true;
    }

    // Whether every byte of `ranges` came, equal to the file's.
    bool covers(const std::vector<ByteRange>& ranges) const {
        // Each range must lie within one recorded piece. That is enough because adjacent bytes
        // were joined: a range split over two pieces has a hole in it. Pieces may be larger than
        // the range, as when a server merges: for 5000-7999 in a piece 0-7999 the comparison
        // starts 5000 bytes into the piece.
        for (const ByteRange& range : ranges) {
            bool found = false;
            for (const auto& piece : data_) {
                const std::uint64_t first = piece.first;
                // Skips pieces that start after the range or stop before its end.
                if (range.offset < first ||
                    range.offset + range.length > first + piece.second.size())
                    continue;
                // Compares the range's slice of the piece with the same slice of the file. The
                // first piece that holds the range decides.
                found = piece.second.compare(range.offset - first, range.length, kFile,
                                             range.offset, range.length) == 0;
                break;
            }
            if (!found) return false;
        }
        return true;
    }
    bool hasWholeFile() const {
        // A whole file delivered without holes has been joined into a single piece from offset 0,
        // however many reads it took.
        return data_.size() == 1 && data_[0].first == 0 && data_[0].second == kFile;
    }

    int begins = 0;
    bool wholeFile = false;
    // Set to false by a test to play a sink that declines the delivery.
    bool acceptBegin = true;
    bool ruleBroken = false;
    // One past the last byte delivered: the lowest offset the next call may have.
    std::uint64_t end = 0;
    // Counts the bytes handed over, also when a rule was broken or they are wrong.
    std::uint64_t delivered = 0;
    std::function<void()> onBytes;

  private:
    std::vector<std::pair<std::uint64_t, std::string>> data_;
};

// A source for /file on a loopback server, over a connection as a pass makes one.
struct SourceOn {
    // Each initializer uses members declared before it: the client opens the session, the session
    // makes the connection, and the source works on that connection and watches `abort`.
    explicit SourceOn(int port)
        : session(client->openSession("Quellwind")),
          connection(session->connect("127.0.0.1", static_cast<std::uint16_t>(port), "", "",
                                      kServiceHttp)),
          source(*connection, "/file", abort) {}

    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse, so the source goes before the connection and the flag it refers to, and the
    // connection before its session and client.
    std::atomic<bool> abort{false};
    std::unique_ptr<HttpClient> client = createHttpClient();
    std::unique_ptr<HttpSession> session;
    std::unique_ptr<HttpConnection> connection;
    HttpRangeSource source;
};

// The file on /file of a server answering as `route` says, and a source for it.
class RangeFetch {
  public:
    // The route is in place before the source exists, so no request can find the path empty.
    explicit RangeFetch(const Route& route) {
        server_.set("/file", route);
        on_ = std::make_unique<SourceOn>(server_.port());
    }
    Result fetch(const std::vector<ByteRange>& ranges, RecordingSink& sink) {
        // The file size passed is the true one; a server that states another total is thus caught
        // by the source.
        return on_->source.fetch(ranges, kFile.size(), sink);
    }
    HttpRangeSource& source() { return on_->source; }
    LoopbackServer& server() { return server_; }
    std::atomic<bool>& abort() { return on_->abort; }

  private:
    // Declared before the source, so it is up when its port is asked for and outlives the
    // connection made to it.
    LoopbackServer server_;
    // Held by pointer because it can be built only once the port is known.
    std::unique_ptr<SourceOn> on_;
};

// By default the server honours Range and merges nothing. With `mergeGap` it may send neighbouring
// ranges as one part, the bytes between them included.
Route fileRoute(Ranges ranges, bool honourRanges = true, std::size_t mergeGap = 0) {
    Route route;
    route.body = kFile;
    route.ranges = ranges;
    route.honourRanges = honourRanges;
    route.mergeGap = mergeGap;
    return route;
}

// Runs one fetch per server mode and checks the result, the bytes, and the price: requests,
// connections and body bytes read. The limits matter as much as the bytes, since a source that
// fetched the file twice would still deliver it correctly.
TEST(RangeSource, EveryServerModeGivesTheFilesBytesOrRefuses) {
    struct Case {
        const char* name;
        Route route;
        // Points at one of the lists above, which outlive the table.
        const std::vector<ByteRange>* ranges;
        Result result;
        // Requests the fetch may make, and the body bytes beyond those asked that it
        // may read (part heads, merged gaps).
        std::size_t minRequests;
        std::size_t maxRequests;
        std::uint64_t overhead;
    };
    // 800. When several ranges are refused, each is asked for alone: 801 requests with the refused
    // one.
    const std::size_t many = kMany.size();
    // How the numbers arise: 120 bytes are allowed for each part's head. "merged neighbours" turns
    // four ranges into three parts, 0-7999, 70000 and 299000-299999, so it pays for the 4900 bytes
    // between the first two (5000 allowed) and three heads. A refusal of kSeveral costs 1 + 4 = 5
    // requests. In "merged into one" the gaps of 306 bytes are below 400, so the ranges of one
    // request come as one part.
    const std::vector<Case> cases = {
        {"one range", fileRoute(Ranges::Multipart), &kOne, Result::Ok, 1, 1, 0},
        {"multipart", fileRoute(Ranges::Multipart), &kSeveral, Result::Ok, 1, 1, 4 * 120},
        {"many in a few lines", fileRoute(Ranges::Multipart), &kMany, Result::Ok, 3, 4, many * 120},
        {"merged into one", fileRoute(Ranges::Merge, true, 400), &kMany, Result::Ok, 3, 4,
         many * 400},
        {"merged neighbours", fileRoute(Ranges::Merge, true, 6000), &kSeveral, Result::Ok, 1, 1,
         5000 + 3 * 120},
        {"200 to several", fileRoute(Ranges::Refuse200), &kSeveral, Result::Ok, 5, 5, 0},
        {"416 to several", fileRoute(Ranges::Refuse416), &kSeveral, Result::Ok, 5, 5, 0},
        {"501 to several", fileRoute(Ranges::Refuse501), &kMany, Result::Ok, many + 1, many + 1, 0},
        {"Range ignored", fileRoute(Ranges::Multipart, false), &kSeveral, Result::WholeFile, 1, 1,
         kFile.size() / 10},
        {"Range ignored, one range", fileRoute(Ranges::Multipart, false), &kOne, Result::WholeFile,
         1, 1, kFile.size() / 10},
        {"parts out of order", fileRoute(Ranges::OutOfOrder), &kSeveral, Result::Failed, 1, 1, 0},
        {"parts overlapping", fileRoute(Ranges::Overlapping), &kSeveral, Result::Failed, 1, 1, 0},
        {"part past the end", fileRoute(Ranges::PastEnd), &kSeveral, Result::Failed, 1, 1, 0},
        {"wrong total", fileRoute(Ranges::WrongTotal), &kSeveral, Result::Failed, 1, 1, 0},
        {"wrong total, one range", fileRoute(Ranges::WrongTotal), &kOne, Result::Failed, 1, 1, 0},
        {"endless part head", fileRoute(Ranges::EndlessHead), &kSeveral, Result::Failed, 1, 1, 0},
        {"part longer than said", fileRoute(Ranges::LongPart), &kSeveral, Result::Failed, 1, 1, 0},
        {"part missing", fileRoute(Ranges::MissingPart), &kSeveral, Result::Failed, 1, 1, 0},
        {"body longer than said", fileRoute(Ranges::LongSingle), &kOne, Result::Failed, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and source for each case: what a source has learned about its server, and
        // the request counts, must not carry over.
        RangeFetch fetch(c.route);
        RecordingSink sink;
        EXPECT_EQ(fetch.fetch(*c.ranges, sink), c.result);
        EXPECT_FALSE(sink.ruleBroken);
        // Not exactly one, as a failed fetch may end before it has anything to begin.
        EXPECT_LE(sink.begins, 1);
        const std::size_t requests = fetch.server().requests().size();
        EXPECT_GE(requests, c.minRequests);
        EXPECT_LE(requests, c.maxRequests);
        const std::uint64_t asked = askedBytes(*c.ranges);
        if (c.result == Result::Ok) {
            EXPECT_FALSE(sink.wholeFile);
            EXPECT_TRUE(sink.covers(*c.ranges));
            // Counts what was read off the wire, so skipped gaps and part heads show here though
            // the sink never sees them.
            EXPECT_LE(fetch.source().bytesReceived(), asked + c.overhead);
            // One connection for all, but where a refusal's body was left unread.
            const bool refusal =
                c.route.ranges != Ranges::Multipart && c.route.ranges != Ranges::Merge;
            EXPECT_LE(fetch.server().connections(), refusal ? 2 : 1);
        } else if (c.result == Result::WholeFile) {
            EXPECT_TRUE(sink.wholeFile);
            EXPECT_TRUE(sink.hasWholeFile());
            // For this mode the overhead is a tenth of the file: at most 330000 bytes for 300000.
            EXPECT_LE(fetch.source().bytesReceived(), kFile.size() + c.overhead);
            // The whole file once: no answer of it was sent only to be left unread.
            EXPECT_LE(fetch.server().bodyBytesSent("/file"), kFile.size() * 11 / 10);
        } else {
            // Nothing of a hostile part reaches the sink beyond the file's own bytes.
            EXPECT_LE(sink.delivered, asked);
            // A failed answer must be given up soon after the fault is seen: 68 KiB past the bytes
            // asked leaves room for reads already under way, not for reading an endless body.
            EXPECT_LE(fetch.source().bytesReceived(), asked + 64 * 1024 + 4096);
        }
        // A failed fetch may stop anywhere, so only the other results have a lower bound.
        EXPECT_GE(fetch.source().bytesReceived(), c.result == Result::Failed ? 0 : asked);
    }
}

// The refusal is remembered in the source, so both fetches must go through the same one.
TEST(RangeSource, AServerThatRefusedSeveralRangesIsAskedForOneAtATimeFromThenOn) {
    RangeFetch fetch(fileRoute(Ranges::Refuse501));
    RecordingSink first;
    ASSERT_EQ(fetch.fetch(kSeveral, first), Result::Ok);
    // One request for all four ranges, refused, then one for each: 5.
    EXPECT_EQ(fetch.server().requests().size(), kSeveral.size() + 1);
    RecordingSink second;
    ASSERT_EQ(fetch.fetch(kSeveral, second), Result::Ok);
    // The second fetch adds only 4, making 9: it does not try several ranges again.
    EXPECT_EQ(fetch.server().requests().size(), 2 * kSeveral.size() + 1);
    EXPECT_TRUE(second.covers(kSeveral));
    // Single ranges are asked for in the order given, and the end in a Range header is inclusive:
    // 299000 + 1000 - 1.
    EXPECT_EQ(fetch.server().lastRequestHeader("Range"), "bytes=299000-299999");
}

TEST(RangeSource, AbortAndADecliningSinkEndTheFetch) {
    {
        RangeFetch fetch(fileRoute(Ranges::Multipart));
        RecordingSink sink;
        // Raises the flag from within the first delivery. kMany takes at least three requests, so
        // a source that did not look at the flag would go on to the next.
        sink.onBytes = [&] { fetch.abort() = true; };
        EXPECT_EQ(fetch.fetch(kMany, sink), Result::Failed);
        // Stopped within the read in hand: the first of several requests.
        EXPECT_EQ(fetch.server().requests().size(), 1u);
        EXPECT_LT(sink.delivered, askedBytes(kMany));
    }
    {
        RangeFetch fetch(fileRoute(Ranges::Multipart));
        // Raised before the fetch, the flag must keep even the first request from being sent.
        fetch.abort() = true;
        RecordingSink sink;
        EXPECT_EQ(fetch.fetch(kSeveral, sink), Result::Failed);
        EXPECT_TRUE(fetch.server().requests().empty());
    }
    {
        RangeFetch fetch(fileRoute(Ranges::Multipart));
        RecordingSink sink;
        // A sink that answers false to begin must get no bytes after it, and the fetch reports
        // failure.
        sink.acceptBegin = false;
        EXPECT_EQ(fetch.fetch(kSeveral, sink), Result::Failed);
        EXPECT_EQ(sink.delivered, 0u);
    }
}

// Answers no route makes, as raw replies to a request for bytes 0-9 and 100-109.
TEST(RangeSource, RawMultipartAnswersAreReadByTheirRulesOnly) {
    // One part's headers, blank line and ten bytes, without a delimiter. For 100 the header reads
    // "bytes 100-109/300000". The line end is a parameter so that the same part can be sent with
    // bare line feeds.
    const auto part = [](const std::string& lineEnd, std::uint64_t first) {
        return "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(first + 9) +
               "/" + std::to_string(kFile.size()) + lineEnd + lineEnd + kFile.substr(first, 10);
    };
    // Content-Length is computed from the body, so the HTTP framing is right in these replies and
    // only the multipart content is on trial.
    const auto reply = [](const std::string& head, const std::string& body) {
        return "HTTP/1.1 206 Partial Content\r\n" + head +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // The boundary has a space and so must be quoted; the quotes are not part of it, and the
    // delimiter in the body is "--b 1".
    const std::string typed = "Content-Type: multipart/byteranges; boundary=\"b 1\"\r\n";
    // A well-formed body that begins at once with a delimiter. The closing line "--b 1--" and its
    // line end are 9 bytes, which is what the "no close delimiter" case cuts off.
    const std::string both =
        "--b 1\r\n" + part("\r\n", 0) + "\r\n--b 1\r\n" + part("\r\n", 100) + "\r\n--b 1--\r\n";
    struct Case {
        const char* name;
        std::string reply;
        Result result;
    };
    // The accepted variants are a quoted boundary, bare line feeds, spaces after a delimiter and a
    // close without a line end. Junk before the first or after the last part fails when it runs to
    // 4000 bytes. The 206 without Content-Range holds the bytes of both ranges, but nothing says
    // where they belong in the file.
    for (const Case& c : {
             Case{"quoted boundary, no preamble", reply(typed, both), Result::Ok},
             Case{"bare line ends",
                  reply(typed, "\n--b 1\n" + part("\n", 0) + "\n--b 1  \n" + part("\n", 100) +
                                   "\n--b 1--"),
                  Result::Ok},
             Case{"no boundary", reply("Content-Type: multipart/byteranges\r\n", both),
                  Result::Failed},
             Case{"no Content-Range", reply("", kFile.substr(0, 110)), Result::Failed},
             Case{"no close delimiter", reply(typed, both.substr(0, both.size() - 9)),
                  Result::Failed},
             Case{"endless preamble", reply(typed, std::string(4000, 'x') + "\r\n" + both),
                  Result::Failed},
             Case{"long epilogue", reply(typed, both + std::string(4000, 'x')), Result::Failed},
             Case{"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
                  Result::Failed},
         }) {
        SCOPED_TRACE(c.name);
        // This server sends the same reply whatever is asked, so the cases need no route.
        LoopbackServer server(c.reply);
        SourceOn fetch(server.port());
        HttpRangeSource& source = fetch.source;
        RecordingSink sink;
        const std::vector<ByteRange> ranges = {{0, 10}, {100, 10}};
        EXPECT_EQ(source.fetch(ranges, kFile.size(), sink), c.result);
        // Both ranges go in one request. As this is also the last request seen, none of the faulty
        // answers made the source ask again range by range.
        EXPECT_EQ(server.lastRequestHeader("Range"), "bytes=0-9,100-109");
        if (c.result == Result::Ok) {
            EXPECT_TRUE(sink.covers(ranges));
        }
    }
}

// A 200 to several ranges is a refusal of several from a server that says it sends
// ranges, and the file itself from any other: asking the latter for one range would
// bring the whole file once more.
TEST(RangeSource, AWholeFileToSeveralRangesIsTheDownloadUnlessTheServerSaysItSendsRanges) {
    struct Case {
        const char* acceptRanges;  // nullptr: no such header
        Result result;
    };
    // The header is read as a comma-separated list of names: case and surrounding spaces do not
    // matter, but the name must match whole, so "bytesx" does not count and an empty value is like
    // no header.
    for (const Case& c : {
             Case{nullptr, Result::WholeFile},
             Case{"none", Result::WholeFile},
             Case{"", Result::WholeFile},
             Case{"bytesx", Result::WholeFile},
             Case{"bytes", Result::Ok},
             Case{"Bytes", Result::Ok},
             Case{"x-pages, bytes ", Result::Ok},
         }) {
        SCOPED_TRACE(c.acceptRanges ? c.acceptRanges : "(none)");
        // This server answers one request a connection, so it says so: a client that
        // sent its next request on a connection closing meanwhile would fail it.
        LoopbackServer server([&c](const std::string& head) {
            // 13 is the length of "Range: bytes=", so `range` becomes the text after it up to the
            // line end, such as "5000-7999".
            const std::size_t at = head.find("Range: bytes=");
            const std::string range = head.substr(at + 13, head.find("\r\n", at) - at - 13);
            // No comma means a single range, which this server does serve: that is what lets the
            // fetch succeed once the source falls back to asking one at a time.
            if (range.find(',') == std::string::npos) {
                const std::size_t dash = range.find('-');
                const std::uint64_t first = std::stoull(range.substr(0, dash));
                const std::uint64_t last = std::stoull(range.substr(dash + 1));
                // The asked range is echoed as it came. Both ends are inclusive, hence the + 1:
                // 5000-7999 is 3000 bytes.
                return "HTTP/1.1 206 Partial Content\r\nConnection: close\r\n"
                       "Content-Range: bytes " +
                       range + "/" + std::to_string(kFile.size()) +
                       "\r\nContent-Length: " + std::to_string(last - first + 1) + "\r\n\r\n" +
                       kFile.substr(first, last - first + 1);
            }
            // Several ranges get the whole file. A null value leaves the header out, while an
            // empty one still sends "Accept-Ranges: " with nothing after it.
            return "HTTP/1.1 200 OK\r\nConnection: close\r\n" +
                   (c.acceptRanges ? "Accept-Ranges: " + std::string(c.acceptRanges) + "\r\n"
                                   : std::string()) +
                   "Content-Length: " + std::to_string(kFile.size()) + "\r\n\r\n" + kFile;
        });
        SourceOn fetch(server.port());
        RecordingSink sink;
        EXPECT_EQ(fetch.source.fetch(kSeveral, kFile.size(), sink), c.result);
        EXPECT_FALSE(sink.ruleBroken);
        if (c.result == Result::WholeFile) {
            // The first answer was taken as the download, so nothing more was asked.
            EXPECT_EQ(server.requests().size(), 1u);
            EXPECT_TRUE(sink.wholeFile);
            EXPECT_TRUE(sink.hasWholeFile());
        } else {
            // The 200 was taken as a refusal and dropped: 1 + 4 requests, and the sink was told of
            // ranges, not of a whole file.
            EXPECT_EQ(server.requests().size(), kSeveral.size() + 1);
            EXPECT_FALSE(sink.wholeFile);
            EXPECT_TRUE(sink.covers(kSeveral));
        }
    }
}

TEST(RangeSource, TheWholeFileAfterSomeRangesWentOnFails) {
    // Refuses several ranges, gives the first one and then ignores Range; one request a
    // connection, as it says.
    LoopbackServer server([](const std::string& head) {
        // The comma after "0-9" marks the request for both ranges; the single one below has the
        // line end there instead.
        if (head.find("Range: bytes=0-9,") != std::string::npos) {
            return std::string(
                "HTTP/1.1 501 Not Implemented\r\nConnection: close\r\n"
                "Content-Length: 0\r\n\r\n");
        }
        if (head.find("Range: bytes=0-9\r\n") != std::string::npos) {
            return "HTTP/1.1 206 Partial Content\r\nConnection: close\r\n"
                   "Content-Range: bytes 0-9/" +
                   std::to_string(kFile.size()) + "\r\nContent-Length: 10\r\n\r\n" +
                   kFile.substr(0, 10);
        }
        // Reached by the third request, for bytes 100-109, which gets the whole file with status
        // 200.
        return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
               std::to_string(kFile.size()) + "\r\n\r\n" + kFile;
    });
    SourceOn fetch(server.port());
    HttpRangeSource& source = fetch.source;
    RecordingSink sink;
    // By then the sink has begun with ranges and holds ten bytes, and begin may come only once, so
    // there is no way left to hand it a whole file. The fetch has to fail.
    EXPECT_EQ(source.fetch({{0, 10}, {100, 10}}, kFile.size(), sink), Result::Failed);
    // Both ranges together, then 0-9, then 100-109.
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_FALSE(sink.wholeFile);
    EXPECT_EQ(sink.delivered, 10u);
    // The 300000 bytes of the last answer are not read: its status is enough to give up.
    EXPECT_LT(source.bytesReceived(), 100u);
}

TEST(RangeSource, RangesOutsideTheFileOrOutOfOrderAreNotAsked) {
    const std::uint64_t size = kFile.size();
    // In turn: one byte past the end (299990 + 11 = 300001), a start at the end, a step backwards,
    // an overlap (105 lies within 100-109), and an empty range.
    for (const std::vector<ByteRange>& bad :
         {std::vector<ByteRange>{{size - 10, 11}}, std::vector<ByteRange>{{size, 1}},
          std::vector<ByteRange>{{100, 10}, {50, 10}}, std::vector<ByteRange>{{100, 10}, {105, 10}},
          std::vector<ByteRange>{{100, 0}}}) {
        RangeFetch fetch(fileRoute(Ranges::Multipart));
        RecordingSink sink;
        EXPECT_EQ(fetch.fetch(bad, sink), Result::Failed);
        // The list is checked before anything is sent, so the caller's error costs no traffic.
        EXPECT_TRUE(fetch.server().requests().empty());
    }
}

}  // namespace
}  // namespace qw
