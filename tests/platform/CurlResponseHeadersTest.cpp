// Linux only: the response header lines as the curl client reads them, and the
// Location of a redirect resolved against the URL that answered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/ResponseHeaders.h"

namespace qw::posix {
namespace {

using Line = ResponseHeaders::Line;

// Feeds header lines one by one to ResponseHeaders and checks the kind reported for each line and
// what is kept once all are taken; resolveLocation is tested on its own at the end. Each status
// line begins a new response, so after a redirect only the last response's fields can be read. An
// absent field is a null pointer, which the tests turn into "-" so that the tables can hold it as
// text.
std::string valueOr(const std::string* value, const char* absent) {
    return value ? *value : absent;
}

TEST(ResponseHeaders, EachStatusLineStartsTheFieldsAfresh) {
    // Blanks around a value are cut off but quotes stay, so the first case's ETag is "v1" with its
    // quotes. A field that is not kept, such as X-Other, is still reported as Field, and so is one
    // whose value is dropped for a control character. That ETag literal is written in two pieces
    // because "\x01b" would be read as a single, longer hex escape.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        // One kind for each line, in the same order.
        std::vector<Line> kinds;
        const char* status;
        bool http2;
        const char* length;  // "-": none
        const char* etag;    // "-": none
        // Empty when there is none, not "-": location() returns text and not a pointer.
        const char* location;
    } cases[] = {
        {"plain answer",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 12\r\n", "ETag:  \"v1\" \r\n", "\r\n"},
         {Line::Status, Line::Field, Line::Field, Line::End},
         "200",
         false,
         "12",
         "\"v1\"",
         ""},
        {"HTTP/2 status line, names in any case",
         {"HTTP/2 206\r\n", "content-length: 5\r\n", "etag: x\r\n", "\r\n"},
         {Line::Status, Line::Field, Line::Field, Line::End},
         "206",
         true,
         "5",
         "x",
         ""},
        {"a redirect's fields are gone with the next status line",
         {"HTTP/1.1 302 Found\r\n", "Location: /b\r\n", "Content-Length: 3\r\n", "ETag: a\r\n",
          "\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"},
         {Line::Status, Line::Field, Line::Field, Line::Field, Line::End, Line::Status, Line::End},
         "200",
         false,
         "-",
         "-",
         ""},
        {"redirect kept as the last response",
         {"HTTP/1.1 301 Moved\r\n", "Location:  http://h/x \r\n", "\r\n"},
         {Line::Status, Line::Field, Line::End},
         "301",
         false,
         "-",
         "-",
         "http://h/x"},
        {"status line without a number",
         {"HTTP/1.1\r\n", "\r\n"},
         {Line::Status, Line::End},
         "",
         false,
         "-",
         "-",
         ""},
        {"a value that could end a request line counts as absent",
         {"HTTP/1.1 200 OK\r\n",
          "ETag: a\x01"
          "b\r\n",
          "X-Other: 1\r\n", "\r\n"},
         {Line::Status, Line::Field, Line::Field, Line::End},
         "200",
         false,
         "-",
         "-",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResponseHeaders headers;
        std::vector<Line> kinds;
        // Lines are passed with their length and their line end still on, the way curl hands them
        // to a header callback.
        for (const std::string& line : c.lines)
            kinds.push_back(headers.take(line.data(), line.size()));
        EXPECT_EQ(kinds, c.kinds);
        // Text and not a number, so a status line without a code gives an empty string.
        EXPECT_EQ(headers.statusText(), c.status);
        EXPECT_EQ(headers.http2(), c.http2);
        EXPECT_EQ(valueOr(headers.contentLength(), "-"), c.length);
        EXPECT_EQ(valueOr(headers.value(HttpHeader::ETag), "-"), c.etag);
        EXPECT_EQ(headers.location(), c.location);
    }
}

TEST(ResponseHeaders, EveryKeptHeaderIsReadBack) {
    // No empty line closes this response: the fields can be read as soon as their lines are taken.
    // The Last-Modified value holds colons of its own, so the name must end at the first one.
    const std::vector<std::string> lines = {"HTTP/1.1 206 Partial Content\r\n",
                                            "ETag: \"e\"\r\n",
                                            "Last-Modified: Tue, 03 Jun 2025 10:00:00 GMT\r\n",
                                            "Content-Range: bytes 0-9/20\r\n",
                                            "Retry-After: 5\r\n",
                                            "Content-Type: text/plain\r\n",
                                            "Accept-Ranges: bytes\r\n"};
    ResponseHeaders headers;
    for (const std::string& line : lines) headers.take(line.data(), line.size());
    EXPECT_EQ(valueOr(headers.value(HttpHeader::ETag), "-"), "\"e\"");
    EXPECT_EQ(valueOr(headers.value(HttpHeader::LastModified), "-"),
              "Tue, 03 Jun 2025 10:00:00 GMT");
    EXPECT_EQ(valueOr(headers.value(HttpHeader::ContentRange), "-"), "bytes 0-9/20");
    EXPECT_EQ(valueOr(headers.value(HttpHeader::RetryAfter), "-"), "5");
    EXPECT_EQ(valueOr(headers.value(HttpHeader::ContentType), "-"), "text/plain");
    EXPECT_EQ(valueOr(headers.value(HttpHeader::AcceptRanges), "-"), "bytes");
}

TEST(ResponseHeaders, ALocationResolvesAgainstTheUrlThatAnswered) {
    struct Case {
        const char* location;
        const char* base;
        const char* expected;
    } cases[] = {
        {"https://other/x", "http://h:1/a/b", "https://other/x"},
        {"/root", "http://h:1/a/b?q", "http://h:1/root"},
        {"sib", "http://h:1/a/b", "http://h:1/a/sib"},
        {"sib", "http://h:1/", "http://h:1/sib"},
        {"sib", "http://h:1", "http://h:1/sib"},
        {"", "http://h/a/b", "http://h/a/"},
    };
    for (const Case& c : cases) {
        // The message shows both inputs, since the same location appears in several rows with
        // different bases.
        EXPECT_EQ(resolveLocation(c.location, c.base), c.expected) << c.location << " " << c.base;
    }
}

}  // namespace
}  // namespace qw::posix
