// Downloads that reuse what an earlier one left: a kept copy revalidated (304), the
// first bytes of a broken download resumed (206), and a transfer that breaks off
// keeping its bytes. Through the real HTTP client against loopback servers.
#include <gtest/gtest.h>

#include <atomic>

#include "RecordingView.h"
#include "dialog/HttpDownloadDlg.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestFiles.h"

namespace qw {
namespace {

using test::LoopbackServer;
using test::RecordingView;
using test::Route;

// Repeatable letters without a random source. The i / 13 term stretches the repeat from 26 bytes
// to 338, so a piece joined at the wrong offset does not match by accident as easily; `seed`
// shifts the letters to give different content of the same size.
std::string body(std::size_t size, int seed = 0) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 13 + static_cast<std::size_t>(seed)) % 26);
    return text;
}

const std::string kFile = body(200 * 1024);
// 204800 * 60 / 100 = 122880 bytes, or 120 KB, which leaves a rest of 81920.
const std::size_t kCut = kFile.size() * 60 / 100;
// The quotes belong to the tag as HTTP sends it.
const char kETag[] = "\"v1\"";
const char kDate[] = "Tue, 03 Jun 2025 10:00:00 GMT";

// The unchanged file with both validators; tests alter the returned copy to make the server behave
// differently.
Route fileRoute() {
    Route route;
    route.body = kFile;
    route.etag = kETag;
    route.lastModified = kDate;
    return route;
}

// Copies of what a run left behind, since the dialog and the view are gone when the test looks at
// them.
struct Outcome {
    int result = 0;
    DownloadReport report;
    std::string failure;
    RecordingView::Record record;
    bool targetExists = false;
    std::string content;
};

class Reuse : public ::testing::Test {
  protected:
    // Runs one whole download and collects its results. The plan is taken by value and its URL and
    // target are filled in here, so a test can use the same plan for several runs.
    Outcome run(const std::string& url, FetchPlan request,
                const std::function<void(CHttpDownloadDlg&, RecordingView&)>& setup = {}) {
        auto client = createHttpClient(options);
        RecordingView view;
        Outcome outcome;
        request.url = url;
        request.targetPath = target;
        {
            CHttpDownloadDlg dialog(view, *client, systemFileSystem(), std::move(request));
            // Has to come before DoModal(), which returns when the download is over.
            if (setup) setup(dialog, view);
            outcome.result = dialog.DoModal();
            outcome.failure = dialog.FailureText();
            outcome.report = dialog.Report();
        }
        outcome.record = view.record();
        outcome.targetExists = test::fileExists(target);
        // Stays empty when there is no target; `targetExists` tells that apart from an empty file.
        if (outcome.targetExists) outcome.content = test::readFile(target);
        return outcome;
    }

    // A kept file with `bytes` in the scratch folder.
    KeptFile kept(const std::string& name, const std::string& bytes, std::uint64_t total,
                  Validators validators = Validators{kETag, kDate}) {
        KeptFile file;
        file.dataPath = scratch.at(name);
        test::writeFile(file.dataPath, bytes);
        // The length is what the file holds and the total what the whole file should have: equal
        // for a full copy, smaller for a partial.
        file.length = bytes.size();
        file.total = total;
        file.validators = validators;
        return file;
    }

    static bool showed(const Outcome& outcome, const std::string& status) {
        for (const std::string& s : outcome.record.statuses)
            if (s == status) return true;
        return false;
    }

    // Declared ahead of the two paths, which are built from it.
    test::ScratchFolder scratch;
    const std::string target = scratch.at("target.tmp");
    const std::string slot = scratch.at("slot");
    HttpClientOptions options;
    LoopbackServer server;
};

// The kept ETag and date match the route, so the answer has no body and the target is filled from
// the copy.
TEST_F(Reuse, AnUnchangedFileIsMadeFromTheKeptCopyWithoutABody) {
    server.set("/file", fileRoute());
    FetchPlan request;
    request.keptCopy = kept("copy", kFile, kFile.size());
    const Outcome o = run(server.url("/file"), request);
    EXPECT_EQ(o.result, IDOK_RESULT);
    // Compared inside EXPECT_TRUE, so that a mismatch does not print 200 KB of letters.
    EXPECT_TRUE(o.content == kFile);
    EXPECT_EQ(o.report.source, DownloadReport::Source::KeptCopy);
    EXPECT_EQ(o.report.validators.etag, kETag);
    EXPECT_EQ(server.bodyBytesSent(), 0u);
    EXPECT_EQ(server.lastRequestHeader("If-None-Match"), kETag);
    EXPECT_EQ(server.lastRequestHeader("If-Modified-Since"), kDate);
    EXPECT_TRUE(showed(o, "Unchanged on the server: using the kept copy"));
    EXPECT_EQ(o.record.caption, "Quellwind - 100% of file Completed");
    // The copy is still there and unaltered: it was copied to the target, not moved.
    EXPECT_TRUE(test::readFile(scratch.at("copy")) == kFile);
}

// The route keeps the old date, so the ETag is what tells the change. The kept bytes have another
// seed, and any of them left in the target would break the comparison.
TEST_F(Reuse, AChangedFileComesWholeWithItsNewValidators) {
    Route changed = fileRoute();
    changed.etag = "\"v2\"";
    server.set("/file", changed);
    FetchPlan request;
    request.keptCopy = kept("copy", body(1000, 3), 1000);
    const Outcome o = run(server.url("/file"), request);
    EXPECT_EQ(o.result, IDOK_RESULT);
    EXPECT_TRUE(o.content == kFile);
    EXPECT_EQ(o.report.source, DownloadReport::Source::Server);
    EXPECT_EQ(o.report.validators.etag, "\"v2\"");
    EXPECT_EQ(o.report.total, kFile.size());
}

// The first request is answered as unchanged, but the 5000 bytes on disk fall short of the 204800
// promised. A second request then goes out without validators, so the server has to send the file
// itself.
TEST_F(Reuse, AKeptCopyThatCannotBeReadStartsOver) {
    server.set("/file", fileRoute());
    // The copy's record promises more bytes than its file holds.
    FetchPlan request;
    request.keptCopy = kept("copy", kFile.substr(0, 5000), kFile.size());
    request.keptCopy->length = kFile.size();
    const Outcome o = run(server.url("/file"), request);
    EXPECT_EQ(o.result, IDOK_RESULT);
    EXPECT_TRUE(o.content == kFile);
    EXPECT_EQ(o.report.source, DownloadReport::Source::Server);
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.lastRequestHeader("If-None-Match"), "");
}

// The two resumed cases transfer 81920 bytes, the other two the full 204800. In all four the
// client asks the same way, and the server's answer decides whether the kept bytes are used.
TEST_F(Reuse, APartialIsResumedOnlyWhereTheServerSendsItsExactRest) {
    struct Case {
        const char* name;
        bool honourRanges;
        Validators keptWith;
        DownloadReport::Source source;
        std::size_t bodyBytes;
    };
    const Case cases[] = {
        {"resumed by etag", true, Validators{kETag, kDate}, DownloadReport::Source::Resumed,
         kFile.size() - kCut},
        {"resumed by date", true, Validators{"", kDate}, DownloadReport::Source::Resumed,
         kFile.size() - kCut},
        {"file changed", true, Validators{"\"v0\"", kDate}, DownloadReport::Source::Server,
         kFile.size()},
        {"server ignores ranges", false, Validators{kETag, kDate}, DownloadReport::Source::Server,
         kFile.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Byte counts are checked per case, so they must not carry over from the one before.
        server.clear();
        Route route = fileRoute();
        route.honourRanges = c.honourRanges;
        server.set("/file", route);
        FetchPlan request;
        request.keptPartial = kept("part", kFile.substr(0, kCut), kFile.size(), c.keptWith);
        const Outcome o = run(server.url("/file"), request);
        EXPECT_EQ(o.result, IDOK_RESULT);
        EXPECT_TRUE(o.content == kFile);
        EXPECT_EQ(o.report.source, c.source);
        EXPECT_EQ(server.bodyBytesSent(), c.bodyBytes);
        EXPECT_EQ(server.lastRequestHeader("Range"), "bytes=" + std::to_string(kCut) + "-");
        // If-Range takes a single validator: the ETag where there is one, otherwise the date.
        EXPECT_EQ(server.lastRequestHeader("If-Range"), c.keptWith.forRange());
        if (c.source == DownloadReport::Source::Resumed) {
            EXPECT_TRUE(showed(o, "Resuming the file after 120.0 KB"));
            EXPECT_EQ(o.record.caption, "Quellwind - 100% of file Completed");
        }
    }
}

// Each case answers 206 with a Content-Length that fits its body, so the Content-Range is what
// gives the mismatch away. The right one would be "bytes 122880-204799/204800"; "no end", for
// example, stops at 204798 and leaves the file one byte short.
TEST_F(Reuse, AnAnswerThatIsNotTheRestStartsOver) {
    const std::string total = std::to_string(kFile.size());
    const std::string from = std::to_string(kCut);
    const struct {
        const char* name;
        std::string contentRange;
        std::string rest;
    } cases[] = {
        {"another start", "bytes 100-" + std::to_string(kFile.size() - 1) + "/" + total,
         kFile.substr(100)},
        {"another total",
         "bytes " + from + "-" + std::to_string(kFile.size()) + "/" +
             std::to_string(kFile.size() + 1),
         kFile.substr(kCut) + "x"},
        {"no end", "bytes " + from + "-" + std::to_string(kFile.size() - 2) + "/" + total,
         kFile.substr(kCut, kFile.size() - kCut - 1)},
        {"unknown total", "bytes " + from + "-" + std::to_string(kFile.size() - 1) + "/*",
         kFile.substr(kCut)},
        {"no range at all", "", kFile.substr(kCut)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Atomic because the responder runs on the server's thread while the test reads the count.
        std::atomic<int> ranged{0};
        LoopbackServer odd([&](const std::string& head) {
            // A request without a Range is the fresh start after the odd answer, and it gets the
            // whole file.
            if (head.find("\r\nRange: ") == std::string::npos)
                return "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nContent-Length: " +
                       std::to_string(kFile.size()) + "\r\n\r\n" + kFile;
            ++ranged;
            std::string reply = "HTTP/1.1 206 Partial Content\r\nETag: \"v1\"\r\n";
            if (!c.contentRange.empty()) reply += "Content-Range: " + c.contentRange + "\r\n";
            return reply + "Content-Length: " + std::to_string(c.rest.size()) + "\r\n\r\n" + c.rest;
        });
        FetchPlan request;
        request.keptPartial = kept("part", kFile.substr(0, kCut), kFile.size());
        const Outcome o = run(odd.url("/file"), request);
        // One ranged request in total: the second try must not ask for the rest again.
        EXPECT_EQ(ranged, 1);
        EXPECT_EQ(o.result, IDOK_RESULT);
        EXPECT_TRUE(o.content == kFile);
        EXPECT_EQ(o.report.source, DownloadReport::Source::Server);
    }
}

// Bytes are kept when there is both a validator to resume with later and a slot to put them in;
// the other two cases take away one of these each.
TEST_F(Reuse, ABrokenTransferKeepsItsBytesWhereTheyCanBeResumed) {
    struct Case {
        const char* name;
        bool withValidators;
        bool withSlot;
        bool kept;
    };
    for (const Case& c : {Case{"kept", true, true, true}, Case{"no validators", false, true, false},
                          Case{"no slot", true, false, false}}) {
        SCOPED_TRACE(c.name);
        server.clear();
        Route route = c.withValidators ? fileRoute() : Route();
        // Needed for the case without validators, whose plain Route() has no body.
        route.body = kFile;
        route.breakAt = kCut;
        server.set("/file", route);
        FetchPlan request;
        if (c.withSlot) request.partialSlot = slot;
        const Outcome o = run(server.url("/file"), request);
        EXPECT_EQ(o.result, IDCANCEL_RESULT);
        // rfind() from position 0 tests for a prefix; the error that follows it is left open.
        EXPECT_EQ(o.failure.rfind("An error occurred while downloading the file, Error:", 0), 0u)
            << o.failure;
        EXPECT_FALSE(o.targetExists);
        EXPECT_EQ(o.report.partialKept, c.kept);
        EXPECT_EQ(test::fileExists(slot), c.kept);
        if (c.kept) {
            EXPECT_TRUE(test::readFile(slot) == kFile.substr(0, kCut));
            EXPECT_EQ(o.report.total, kFile.size());
            EXPECT_EQ(o.report.validators.etag, kETag);
            // Clears the slot for the next case, which checks whether the file exists.
            systemFileSystem().remove(slot);
        }
    }
}

TEST_F(Reuse, AResumedTransferThatBreaksAgainKeepsAllItHas) {
    Route route = fileRoute();
    route.breakAt = 10000;  // of the rest
    server.set("/file", route);
    FetchPlan request;
    // The kept bytes lie at the same path as the slot, so the file being resumed is also the one
    // that receives the longer partial: 122880 + 10000 = 132880 bytes.
    request.keptPartial = kept("slot", kFile.substr(0, kCut), kFile.size());
    request.partialSlot = slot;
    const Outcome o = run(server.url("/file"), request);
    EXPECT_EQ(o.result, IDCANCEL_RESULT);
    EXPECT_TRUE(o.report.partialKept);
    EXPECT_TRUE(test::readFile(slot) == kFile.substr(0, kCut + 10000));
    EXPECT_FALSE(o.targetExists);
}

TEST_F(Reuse, CancelAndRefusalsDiscardAsEver) {
    Route route = fileRoute();
    // 204800 bytes in chunks of 4096 are 50 chunks, 5 ms apart, so the abort falls well inside the
    // transfer.
    route.chunk = 4096;
    route.pauseMs = 5;
    server.set("/file", route);
    FetchPlan request;
    request.partialSlot = slot;
    request.keptPartial = kept("earlier", kFile.substr(0, 1000), kFile.size());
    request.keptPartial->validators.etag = "\"v0\"";  // the server sends the whole file
    // Validators and a slot are both present, so a broken transfer would be kept here; the cancel
    // is what discards the bytes. The hook asks for the abort from within the transfer, as soon as
    // a chunk has been read.
    Outcome o = run(server.url("/file"), request, [](CHttpDownloadDlg& d, RecordingView&) {
        d.SetPointHook([&d](WorkerPoint point) {
            if (point == WorkerPoint::ChunkRead) d.RequestAbort();
        });
    });
    EXPECT_EQ(o.result, IDCANCEL_RESULT);
    EXPECT_FALSE(o.report.partialKept);
    EXPECT_FALSE(o.targetExists);
    EXPECT_FALSE(test::fileExists(slot));
    // The earlier bytes are still there for the next try.
    EXPECT_EQ(test::readFile(scratch.at("earlier")), kFile.substr(0, 1000));

    // The same plan again, now for a path that has no route: a refusal leaves nothing in the slot
    // either.
    o = run(server.url("/missing"), request);
    EXPECT_EQ(o.result, IDCANCEL_RESULT);
    EXPECT_FALSE(o.report.partialKept);
    EXPECT_FALSE(test::fileExists(slot));
}

// The range "0-3/4" is complete and fits the four bytes sent, yet the 206 still fails because the
// empty plan asked for no range.
TEST_F(Reuse, UnaskedAnswersFailAsEver) {
    // A 304 or 206 the request did not ask for is no file.
    for (const char* status : {"304 Not Modified", "206 Partial Content"}) {
        SCOPED_TRACE(status);
        LoopbackServer odd("HTTP/1.1 " + std::string(status) +
                           "\r\nContent-Range: bytes 0-3/4\r\nContent-Length: 4\r\n\r\nabcd");
        const Outcome o = run(odd.url("/file"), FetchPlan{});
        EXPECT_EQ(o.result, IDCANCEL_RESULT);
        EXPECT_EQ(o.failure, "Failed to receive a valid HTTP response from the server");
        EXPECT_FALSE(o.targetExists);
    }
}

}  // namespace
}  // namespace qw
