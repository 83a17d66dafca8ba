/*
 * Runs parseUrl over a table of URLs and compares the split parts with fixed expectations, then
 * does the same for a URL that travels from an index file through IndexReader into parseUrl. A
 * last group checks canonicalizeUrl, which returns one rewritten string instead of parts. The
 * tests share no state; within the index test, load, start and next must succeed in that order
 * before there is an entry to parse.
 */
#include <gtest/gtest.h>

#include "index/IndexReader.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "tests/support/TestFiles.h"
#include "transfer/UrlParse.h"

namespace qw {
namespace {

// One row of the table: the input and the parts expected from it. The four fields after ok count
// only when ok is true.
struct UrlCase {
    const char* url;
    bool ok;
    std::uint32_t service;
    const char* server;
    const char* path;
    int port;
};

TEST(UrlParse, SplitsAbsoluteUrlsTheSameOnEveryPlatform) {
    // A URL without a port gets its scheme's own (80 for http, 443 for https) and an unknown
    // scheme gets 0. Explicit ports must lie in 1 to 65535, so 0 and 65536 both fail. The server
    // keeps its letter case and loses IPv6 brackets, and dot segments are resolved: /a/../b/./c
    // becomes /b/c.
    const UrlCase cases[] = {
        {"http://host/path/file.idx", true, kServiceHttp, "host", "/path/file.idx", 80},
        {"HTTP://host:8080", true, kServiceHttp, "host", "/", 8080},
        {"https://Host:8443/a b/c?x y#frag", true, kServiceHttps, "Host", "/a%20b/c?x y", 8443},
        {"https://host/", true, kServiceHttps, "host", "/", 443},
        {"ftp://files.example/f.zip", true, kServiceFtp, "files.example", "/f.zip", 21},
        {"gopher://g/x", true, kServiceGopher, "g", "/x", 70},
        {"mailx://h/x", true, kServiceUnknown, "h", "/x", 0},
        {"http://h/a/../b/./c", true, kServiceHttp, "h", "/b/c", 80},
        {"http://h/a/..", true, kServiceHttp, "h", "/", 80},
        {"http://h\\dir\\f.txt", true, kServiceHttp, "h", "/dir/f.txt", 80},
        {"http://user:pw@h:81/x", true, kServiceHttp, "h", "/x", 81},
        {"http://[::1]:8080/x", true, kServiceHttp, "::1", "/x", 8080},
        {"  http://h/x  ", true, kServiceHttp, "h", "/x", 80},
        {"http://h/x#only-fragment", true, kServiceHttp, "h", "/x", 80},
        {"http://h/\x01\xe4<>", true, kServiceHttp, "h", "/%01%E4%3C%3E", 80},
        {"host/file", false, 0, "", "", 0},
        {"127.0.0.1:8080/file", false, 0, "", "", 0},
        {"", false, 0, "", "", 0},
        {"http://", false, 0, "", "", 0},
        {"http://:80/x", false, 0, "", "", 0},
        {"http://h:0/x", false, 0, "", "", 0},
        {"http://h:65536/x", false, 0, "", "", 0},
        {"http://h:8a/x", false, 0, "", "", 0},
        {"http://[::1/x", false, 0, "", "", 0},
        {"1http://h/x", false, 0, "", "", 0},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        ParsedUrl parsed;
        ASSERT_EQ(parseUrl(c.url, parsed), c.ok);
        // After a refusal the test says nothing about what parsed holds.
        if (!c.ok) continue;
        EXPECT_EQ(parsed.serviceKind, c.service);
        EXPECT_EQ(parsed.serverName, c.server);
        EXPECT_EQ(parsed.objectPath, c.path);
        EXPECT_EQ(parsed.port, c.port);
    }
}

// A URL that the index writes in its code page ("Música.ogg" in 1252) is asked for
// with the same bytes on every platform, whatever text the program holds inside.
TEST(UrlParse, AUrlFromTheIndexGoesOnTheWireAsWritten) {
    test::ScratchFolder folder;
    test::writeFile(folder.at("index.idx"),
                    "QUELLWIND_HEADER\r\nhttp://h/M\xfasica.ogg?\xe9\r\nM\xfasica.ogg\r\n1\r\n");
    IndexReader reader;
    ASSERT_EQ(reader.load(systemFileSystem(), folder.at("index.idx")),
              IndexReader::LoadResult::Loaded);
    ASSERT_EQ(reader.start(), IndexReader::StartResult::Entries);
    IndexEntry entry;
    ASSERT_TRUE(reader.next(entry));
    ParsedUrl parsed;
    ASSERT_TRUE(parseUrl(entry.url, parsed));
    // The byte FA stands in the path and is escaped as %FA; E9 comes after the question mark and
    // stays a raw byte.
    EXPECT_EQ(parsed.objectPath, "/M%FAsica.ogg?\xe9");
}

TEST(UrlParse, CanonicalFormEscapesOnlyBeforeQueryOrFragment) {
    EXPECT_EQ(canonicalizeUrl("http://h/a b?c d#e f"), "http://h/a%20b?c d#e f");
    // An escape already present is neither decoded to A nor escaped again to %2541; only the
    // scheme's case changes.
    EXPECT_EQ(canonicalizeUrl("Http://h/%41"), "http://h/%41");
    EXPECT_EQ(canonicalizeUrl("no scheme"), "");
}

}  // namespace
}  // namespace qw
