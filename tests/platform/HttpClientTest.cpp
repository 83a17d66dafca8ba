// The platform's HTTP client (libcurl on Linux, WinInet under Wine) against a loopback
// server: connections kept across requests, conditional and partial requests.
#include <gtest/gtest.h>

#include "platform/Http.h"
#include "tests/support/LoopbackServer.h"

namespace qw {
namespace {

using test::LoopbackServer;
using test::Route;

// The letters follow a fixed formula, so server and test agree on the bytes without a data file.
// The i / 13 term shifts the pattern as it goes: text 26 bytes on is two letters further, and it
// repeats only after 338 bytes. Offset 0 gives 'a' and offset 30000 gives 'r', so a range served
// from the wrong place shows up in a comparison.
std::string body(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return text;
}

const std::string kFile = body(40000);
// The quotes are part of the validator: it is compared and sent back with them.
const char kETag[] = "\"v1-40000\"";
const char kLastModified[] = "Tue, 03 Jun 2025 10:00:00 GMT";

// What one get() saw. A header the answer lacks stays an empty string, and after a failed send
// everything but sent keeps its default. readFailed tells a body that broke off from one that
// ended.
struct Response {
    bool sent = false;
    std::string status;
    std::string length;
    std::string etag;
    std::string lastModified;
    std::string contentRange;
    std::string contentType;
    std::string body;
    bool readFailed = false;
};

// One GET the way the download worker makes it: a session, a connection and a
// request of their own, all closed again before the next one.
class Client {
  public:
    // The one HttpClient lives as long as this object, while get() makes everything else anew. A
    // connection reused between two calls must therefore have been kept by it.
    explicit Client(const HttpClientOptions& options = {}) : http_(createHttpClient(options)) {}

    // A readLimit of 0 reads to the end. Any other value is checked after each read, so the body
    // may pass it by less than one buffer: 2048 stops at 3071 bytes at the latest. Without
    // conditions, the two condition fields keep what the last conditional call left in them.
    Response get(const LoopbackServer& server, const std::string& path,
                 const HttpConditions* conditions = nullptr, std::size_t readLimit = 0) {
        Response r;
        std::unique_ptr<HttpSession> session = http_->openSession("Quellwind");
        // Session, connection and request are destroyed in reverse order on every way out, so the
        // request goes before the connection it came from.
        std::unique_ptr<HttpConnection> connection = session->connect(
            "127.0.0.1", static_cast<std::uint16_t>(server.port()), "", "", kServiceHttp);
        std::unique_ptr<HttpRequest> request = connection->openRequest(path);
        if (conditions) {
            conditionsAccepted = request->setConditions(*conditions);
            // The error is fetched before send() can put another in its place. Refused conditions
            // do not stop the request, which lets a test see what goes out after a refusal.
            conditionsError = conditionsAccepted ? 0 : http_->lastError();
        }
        r.sent = request->send();
        if (!r.sent) return r;
        request->queryStatusCode(r.status);
        request->queryContentLength(r.length);
        request->queryHeader(HttpHeader::ETag, r.etag);
        request->queryHeader(HttpHeader::LastModified, r.lastModified);
        request->queryHeader(HttpHeader::ContentRange, r.contentRange);
        request->queryHeader(HttpHeader::ContentType, r.contentType);
        char buffer[1024];
        for (;;) {
            std::size_t got = 0;
            // A false return is a failure, true with got at 0 is the end of the body. Bytes read
            // before a failure stay in r.body.
            if (!request->read(buffer, sizeof buffer, got)) {
                r.readFailed = true;
                break;
            }
            if (got == 0) break;
            r.body.append(buffer, got);
            if (readLimit && r.body.size() >= readLimit) break;
        }
        return r;
    }

    bool conditionsAccepted = true;
    std::uint32_t conditionsError = 0;

  private:
    std::unique_ptr<HttpClient> http_;
};

Route fileRoute(Route::Ending ending = Route::Ending::KeepAlive) {
    Route route;
    route.body = kFile;
    route.etag = kETag;
    route.lastModified = kLastModified;
    route.ending = ending;
    return route;
}

TEST(HttpClient, OneConnectionServesAPassWhileTheServerKeepsItOpen) {
    struct Case {
        Route::Ending ending;
        bool reused;
    };
    for (const Case& c : {Case{Route::Ending::KeepAlive, true}, Case{Route::Ending::Close, false},
                          Case{Route::Ending::Http10, false}, Case{Route::Ending::Silent, false}}) {
        SCOPED_TRACE(static_cast<int>(c.ending));
        // A fresh server and client for each case, so that the connection count starts at zero and
        // nothing is left over from the case before.
        LoopbackServer server;
        Client client;
        for (int i = 0; i < 12; ++i) server.set("/f" + std::to_string(i), fileRoute(c.ending));
        for (int i = 0; i < 12; ++i) {
            const Response r = client.get(server, "/f" + std::to_string(i));
            ASSERT_TRUE(r.sent) << i;
            EXPECT_EQ(r.status, "200");
            EXPECT_FALSE(r.readFailed);
            EXPECT_EQ(r.body, kFile);
        }
        if (c.reused) {
            EXPECT_EQ(server.connections(), 1);
        } else {
            // One connection for each of the 12 requests. The checks above still demand a whole
            // body each time, so a connection the server has ended must not cost the next request
            // its answer.
            EXPECT_EQ(server.connections(), 12);
        }
    }
}

TEST(HttpClient, ARequestClosedBeforeItsEndLeavesNoBrokenConnectionBehind) {
    LoopbackServer server;
    Route big = fileRoute();
    // 4 MiB against a read limit of 2048 leaves nearly the whole body unread when the request is
    // closed.
    big.body = body(4 * 1024 * 1024);
    server.set("/big", big);
    server.set("/file", fileRoute());
    Client client;
    const Response partial = client.get(server, "/big", nullptr, 2048);
    EXPECT_EQ(partial.status, "200");
    for (int i = 0; i < 3; ++i) {
        const Response r = client.get(server, "/file");
        EXPECT_EQ(r.status, "200");
        EXPECT_EQ(r.body, kFile);
    }
    // Two allows for giving up the connection with the unread body and opening one more, which
    // then has to serve all three files. Unread bytes of /big on a reused connection would have
    // spoiled the status or body above.
    EXPECT_LE(server.connections(), 2);
}

TEST(HttpClient, ValidatorsAreReadAndAMatchingOneGives304WithoutABody) {
    LoopbackServer server;
    server.set("/file", fileRoute());
    Client client;
    const Response full = client.get(server, "/file");
    EXPECT_EQ(full.status, "200");
    EXPECT_EQ(full.etag, kETag);
    EXPECT_EQ(full.lastModified, kLastModified);
    EXPECT_EQ(full.contentRange, "");

    struct Case {
        const char* name;
        HttpConditions conditions;
        const char* status;
    };
    HttpConditions byTag;
    byTag.ifNoneMatch = kETag;
    HttpConditions byDate;
    byDate.ifModifiedSince = kLastModified;
    HttpConditions changedTag;
    changedTag.ifNoneMatch = "\"v0\"";
    // The date alone would give 304, as the "date" case shows, so the 200 here proves that the tag
    // that does not match wins.
    changedTag.ifModifiedSince = kLastModified;  // If-None-Match decides
    for (const Case& c : {Case{"etag", byTag, "304"}, Case{"date", byDate, "304"},
                          Case{"changed", changedTag, "200"}}) {
        SCOPED_TRACE(c.name);
        // The counter runs over all requests of this server, so a 304 is checked by its not having
        // moved.
        const std::uint64_t before = server.bodyBytesSent();
        const Response r = client.get(server, "/file", &c.conditions);
        EXPECT_TRUE(client.conditionsAccepted);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(r.readFailed);
        if (std::string(c.status) == "304") {
            EXPECT_EQ(r.body, "");
            EXPECT_EQ(server.bodyBytesSent(), before);
            EXPECT_EQ(r.etag, kETag);
        } else {
            EXPECT_EQ(r.body, kFile);
        }
        // A condition that is not set is an empty string, and so is a header the server did not
        // get. One comparison thus covers both sent and left out.
        EXPECT_EQ(server.lastRequestHeader("If-None-Match"), c.conditions.ifNoneMatch);
        EXPECT_EQ(server.lastRequestHeader("If-Modified-Since"), c.conditions.ifModifiedSince);
    }
    // Answers without a body keep the connection as well.
    EXPECT_EQ(server.connections(), 1);
}

TEST(HttpClient, ARangeGivesTheRestWhileIfRangeStillMatches) {
    LoopbackServer server;
    server.set("/file", fileRoute());
    Route deaf = fileRoute();
    // This route answers a range request with 200 and the whole file. A caller must go by the
    // status before adding the body to what it already has.
    deaf.honourRanges = false;
    server.set("/deaf", deaf);
    Client client;

    struct Case {
        const char* name;
        const char* path;
        std::string ifRange;
        const char* status;
    };
    for (const Case& c :
         {Case{"etag", "/file", kETag, "206"}, Case{"date", "/file", kLastModified, "206"},
          Case{"no validator", "/file", "", "206"}, Case{"changed", "/file", "\"v0\"", "200"},
          Case{"ignored", "/deaf", kETag, "200"}}) {
        SCOPED_TRACE(c.name);
        HttpConditions conditions;
        // Of 40000 bytes, 30000 to 39999 remain, which makes 10000. The range is sent open-ended,
        // and a changed validator turns the answer into the whole file with 200.
        conditions.rangeFrom = 30000;
        conditions.ifRange = c.ifRange;
        const Response r = client.get(server, c.path, &conditions);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(server.lastRequestHeader("Range"), "bytes=30000-");
        EXPECT_EQ(server.lastRequestHeader("If-Range"), c.ifRange);
        if (std::string(c.status) == "206") {
            EXPECT_EQ(r.contentRange, "bytes 30000-39999/40000");
            EXPECT_EQ(r.length, "10000");
            EXPECT_EQ(r.body, kFile.substr(30000));
        } else {
            EXPECT_EQ(r.contentRange, "");
            EXPECT_EQ(r.body, kFile);
        }
    }
}

TEST(HttpClient, NoRangeNoIfRangeAndNoHeaderThatCouldEndItsLine) {
    LoopbackServer server;
    server.set("/file", fileRoute());
    Client client;

    HttpConditions withoutRange;
    // If-Range means nothing without a range, so it is left out silently and the conditions still
    // count as accepted.
    withoutRange.ifRange = kETag;
    Response r = client.get(server, "/file", &withoutRange);
    EXPECT_TRUE(client.conditionsAccepted);
    EXPECT_EQ(server.lastRequestHeader("If-Range"), "");
    EXPECT_EQ(server.lastRequestHeader("Range"), "");
    EXPECT_EQ(r.body, kFile);

    // The first two would start a header line of their own, the third is refused for its length
    // alone. In each case the request goes out without the condition and brings the full file.
    for (const std::string& bad : {std::string("\"v1\"\r\nX-Injected: 1"),
                                   std::string("\"v1\"\nX-Injected: 1"), std::string(1100, 'e')}) {
        HttpConditions unfit;
        unfit.ifNoneMatch = bad;
        r = client.get(server, "/file", &unfit);
        EXPECT_FALSE(client.conditionsAccepted);
        EXPECT_EQ(client.conditionsError, kHttpErrorInvalidHeader);
        EXPECT_EQ(r.status, "200");
        EXPECT_EQ(server.lastRequestHeader("X-Injected"), "");
        EXPECT_EQ(server.lastRequestHeader("If-None-Match"), "");
        EXPECT_EQ(r.body, kFile);
    }
}

TEST(HttpClient, SeveralRangesGoOutInOneLineAndComeBackUntouched) {
    LoopbackServer server;
    server.set("/file", fileRoute());
    Client client;
    struct Case {
        std::string ranges;
        const char* status;
        const char* contentType;
    };
    // Exactly as long as the Range line allows.
    std::string longest = "0-0";
    while (longest.size() < kHttpRangeLineMax - 13) longest += ",1-1";
    // 13 is the length of "Range: bytes=". The list starts with 3 characters and grows by 4, so
    // the loop can overshoot. This check fails if the limit changes to a value the steps do not
    // hit exactly.
    ASSERT_EQ(longest.size(), kHttpRangeLineMax - 13);
    for (const Case& c :
         {Case{"100-199", "206", "application/octet-stream"},
          Case{"0-9,30000-30009", "206", "multipart/byteranges; boundary=00000000000000000042"},
          Case{longest, "206", "multipart/byteranges; boundary=00000000000000000042"}}) {
        SCOPED_TRACE(c.ranges.substr(0, 40));
        HttpConditions conditions;
        conditions.ranges = c.ranges;
        const Response r = client.get(server, "/file", &conditions);
        EXPECT_TRUE(client.conditionsAccepted);
        EXPECT_EQ(server.lastRequestHeader("Range"), "bytes=" + c.ranges);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.contentType, c.contentType);
        // For several ranges the length covers the part headers and boundaries too, not just the
        // bytes asked for.
        EXPECT_EQ(r.length, std::to_string(r.body.size()));
    }
    // The multipart body as the server sent it: no decoding, nothing cut.
    HttpConditions two;
    two.ranges = "0-9,30000-30009";
    const Response r = client.get(server, "/file", &two);
    EXPECT_NE(r.body.find("Content-Range: bytes 0-9/40000\r\n\r\n" + kFile.substr(0, 10)),
              std::string::npos);
    EXPECT_NE(r.body.find(kFile.substr(30000, 10) + "\r\n--00000000000000000042--"),
              std::string::npos);

    // Each range needs both ends in rising order, so "-5" and "5-" are refused here although
    // rangeFrom can ask for an open end. The list that just fitted is 4 characters too long with
    // one more range, and the last numbers do not fit 64 bits.
    for (const std::string& bad :
         {std::string("9-1"), std::string("1-2,"), std::string("-5"), std::string("5-"),
          std::string("1-2;3-4"), std::string("1-2\r\nX-Injected: 1"), longest + ",1-1",
          std::string("99999999999999999999-99999999999999999999")}) {
        SCOPED_TRACE(bad.substr(0, 40));
        HttpConditions unfit;
        unfit.ranges = bad;
        const Response refused = client.get(server, "/file", &unfit);
        EXPECT_FALSE(client.conditionsAccepted);
        EXPECT_EQ(client.conditionsError, kHttpErrorInvalidHeader);
        EXPECT_EQ(server.lastRequestHeader("Range"), "");
        EXPECT_EQ(server.lastRequestHeader("X-Injected"), "");
        EXPECT_EQ(refused.body, kFile);
    }
    // Both fields would fill the same Range header, so together they are refused, though each is
    // valid alone.
    HttpConditions both;
    both.ranges = "1-2";
    both.rangeFrom = 5;
    client.get(server, "/file", &both);
    EXPECT_FALSE(client.conditionsAccepted);
}

TEST(HttpClient, AResponseWithoutValidatorsHasNone) {
    LoopbackServer server;
    // The route sets no etag or date, and the missing headers must read as empty rather than as
    // leftovers or errors.
    Route plain;
    plain.body = "plain";
    server.set("/plain", plain);
    Client client;
    const Response r = client.get(server, "/plain");
    EXPECT_EQ(r.status, "200");
    EXPECT_EQ(r.etag, "");
    EXPECT_EQ(r.lastModified, "");
    EXPECT_EQ(r.contentRange, "");
}

}  // namespace
}  // namespace qw
