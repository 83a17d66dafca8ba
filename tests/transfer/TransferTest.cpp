// The transfer engine on its own, with no dialog or view around it: what it reports,
// in order, to an observer, over real HTTP on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "RecordingObserver.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Sha256.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestFiles.h"
#include "transfer/BusyBudget.h"
#include "transfer/HttpTransfer.h"
#include "transfer/TransferObserver.h"

namespace qw {
namespace {

using test::RecordingObserver;

// Members are built in the order declared: the target's path comes from the scratch folder, so the
// folder must stand before it. An HttpTransfer made in a test body is destroyed before the client
// and observer it refers to.
class Transfer : public ::testing::Test {
  protected:
    Transfer() : client(createHttpClient()), target(scratch.at("target.bin")) {}

    // A plan with just a source and a target. Tests that need a size, a digest or mirrors add them
    // to the returned copy.
    FetchPlan request(const std::string& path) {
        FetchPlan r;
        r.url = server.url(path);
        r.targetPath = target;
        return r;
    }

    test::LoopbackServer server;
    test::ScratchFolder scratch;
    std::unique_ptr<HttpClient> client;
    std::string target;
    RecordingObserver observer;
};

TEST_F(Transfer, AFileArrivesThroughTheEngineAlone) {
    // Sent in pieces with a pause between them: each piece is reported as it comes.
    const std::string body = test::noise(200 * 1024 + 5);
    // 204805 bytes in pieces of 65536: three full ones and a rest of 8197, so the end does not
    // fall on a piece boundary.
    server.set("/data.bin",
               test::Route{body, 64 * 1024, 5, std::string::npos, std::string::npos, "\"v1\""});
    HttpTransfer transfer(*client, systemFileSystem(), request("/data.bin"), observer);
    // prepare comes before start. The server name and object path below can be read as soon as it
    // returns Ready, before any traffic.
    ASSERT_EQ(transfer.prepare(), HttpTransfer::Setup::Ready);
    EXPECT_EQ(transfer.serverName(), "127.0.0.1");
    EXPECT_EQ(transfer.objectPath(), "/data.bin");
    ASSERT_TRUE(transfer.start());
    ASSERT_TRUE(observer.waitDone());
    // waitDone returns on the done report, which the transfer sends from its own thread; wait then
    // lets the transfer finish before its results and the file are looked at.
    transfer.wait();

    const std::string size = std::to_string(body.size());
    // The full order of reports apart from status lines. "counting 0" says that nothing of the
    // file was there before.
    EXPECT_EQ(observer.steps(), (std::vector<std::string>{"connected", "length " + size,
                                                          "counting 0 of " + size, "done"}));
    const std::vector<std::string> lines = observer.lines();
    // Must stop the test on failure, since the next line counts back from the end.
    ASSERT_GE(lines.size(), 4u);
    // The last three lines are this status, the counting line and "done", so the status comes just
    // before counting starts.
    EXPECT_EQ(lines[lines.size() - 3], "status Retrieving the file");
    EXPECT_EQ(observer.lastReceived(), body.size());
    // Zero means that every progress report was larger than the one before it.
    EXPECT_EQ(observer.backwards(), 0);
    // A single report at the end would satisfy the checks above; more than one shows that progress
    // came while the file was arriving.
    EXPECT_GT(observer.progressCalls(), 1);
    EXPECT_EQ(transfer.failureText(), "");
    // The entity tag is kept with its quotes, exactly as the server sent it.
    EXPECT_EQ(transfer.report().validators.etag, "\"v1\"");
    EXPECT_EQ(transfer.report().total, body.size());
    EXPECT_EQ(test::readFile(target), body);
}

// Every way a transfer ends without a file: it reports done once, last, and leaves
// no target behind.
TEST_F(Transfer, EndsWithoutAFileReportDoneOnceAndLeaveNothing) {
    // Sent in pieces of 1 KiB, which gives the aborted case plenty of file left to come after its
    // first progress report.
    server.set("/data.bin", test::Route{test::noise(64 * 1024), 1024, 0});
    // An abort is no failure: it ends in plain "done" with an empty failure text, and only the
    // missing target tells it from a success. In "other size" 1000 bytes are expected and the
    // server has 65536.
    const struct {
        const char* name;
        const char* path;
        std::optional<std::uint64_t> exactSize;
        bool abortOnProgress;
        const char* done;
        const char* failure;
    } cases[] = {
        {"missing file", "/none", std::nullopt, false, "done failed",
         "Failed to receive a valid HTTP response from the server"},
        {"other size", "/data.bin", 1000, false, "done failed",
         "The file on the server does not have the expected size"},
        {"aborted", "/data.bin", std::nullopt, true, "done", ""},
    };
    for (const auto& c : cases) {
        // Each case needs its own observer, as the fixture's would keep the lines and the end flag
        // of the case before.
        RecordingObserver seen;
        FetchPlan r = request(c.path);
        if (c.exactSize) {
            // sizeLimit alone is a limit; exactSize turns it into the size the file must have.
            r.sizeLimit = c.exactSize;
            r.exactSize = true;
        }
        HttpTransfer transfer(*client, systemFileSystem(), std::move(r), seen);
        // Set after the transfer is built, as the hook refers to it, and before start, as it runs
        // on the transfer's thread. It aborts at the first progress report.
        if (c.abortOnProgress) seen.onProgress = [&transfer] { transfer.abort(); };
        ASSERT_EQ(transfer.prepare(), HttpTransfer::Setup::Ready) << c.name;
        ASSERT_TRUE(transfer.start()) << c.name;
        ASSERT_TRUE(seen.waitDone()) << c.name;
        transfer.wait();
        const std::vector<std::string> steps = seen.steps();
        EXPECT_EQ(steps.back(), c.done) << c.name;
        // The last line must also be the only one of its kind.
        EXPECT_EQ(std::count(steps.begin(), steps.end(), steps.back()), 1) << c.name;
        EXPECT_EQ(transfer.failureText(), c.failure) << c.name;
        EXPECT_FALSE(test::fileExists(target)) << c.name;
    }
}

// A busy server's answers, in order, then the file; each answer closes its connection.
std::string busyReply(int status, const std::string& retryAfter) {
    // Four bytes, matching the Content-Length written below.
    const std::string body = "busy";
    std::string head = "HTTP/1.1 " + std::to_string(status) + " Busy\r\nContent-Length: 4\r\n";
    // An empty argument leaves the header out, which is a case of its own: without Retry-After
    // there is no wait.
    if (!retryAfter.empty()) head += "Retry-After: " + retryAfter + "\r\n";
    return head + "Connection: close\r\n\r\n" + body;
}

// One retry after a short wait, under the limits of a budget shared with other transfers. The
// number of requests is the main evidence: it shows whether the transfer asked again, went on to
// mirrors or gave up.
TEST(BusyServer, AShortRetryAfterIsWaitedOutOnceThenTheStatusFails) {
    const std::string file = "the file itself";
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(file.size()) +
                           "\r\nConnection: close\r\n\r\n" + file;
    // The whole line for a wait of one second. Cases that wait zero seconds, or 30, do not match
    // it.
    const char kBusy[] = "status The server is busy: asking again in 1 sec";
    // What the pass's other transfers did with the budget before this one.
    enum class Before { Nothing, ServerWaitedOut, PassWaitsSpent };
    // How the request counts arise: with 16 mirrors, the first URL is asked twice around its one
    // wait and each mirror once, 2 + 16 = 18. With the budget spent there is no second asking: a
    // 503 moves on to the mirrors, 1 + 16 = 17, while a 429 ends the transfer at 1. A wait of 61
    // seconds is over the budget's minute and is refused at once.
    const struct {
        const char* name;
        std::vector<std::string> replies;
        bool cancelWhileWaiting;
        std::size_t requests;
        const char* done;
        bool shownBusy;
        // These two have defaults so that rows without mirrors or earlier waits can stop short of
        // them.
        std::size_t mirrors = 0;  // alternatives on the same server
        Before before = Before::Nothing;
    } cases[] = {
        {"503, one second", {busyReply(503, "1"), ok}, false, 2, "done", true},
        {"429, a date gone by",
         {busyReply(429, "Wed, 21 Oct 2015 07:28:00 GMT"), ok},
         false,
         2,
         "done",
         false},
        {"asked once more only",
         {busyReply(503, "0"), busyReply(503, "0"), ok},
         false,
         2,
         "done failed",
         false},
        {"too long a wait", {busyReply(503, "61"), ok}, false, 1, "done failed", false},
        {"no Retry-After", {busyReply(503, ""), ok}, false, 1, "done failed", false},
        {"not a wait", {busyReply(503, "soon"), ok}, false, 1, "done failed", false},
        {"Cancel while waiting", {busyReply(503, "30"), ok}, true, 1, "done", false},
        {"16 mirrors on the busy server: one wait",
         {busyReply(503, "1")},
         false,
         18,
         "done failed",
         true,
         16},
        {"after the wait, the mirror",
         {busyReply(503, "1"), busyReply(503, "1"), ok},
         false,
         3,
         "done",
         true,
         1},
        {"the server waited out before",
         {busyReply(503, "1"), ok},
         false,
         1,
         "done failed",
         false,
         0,
         Before::ServerWaitedOut},
        {"the pass's waits spent, 16 mirrors",
         {busyReply(429, "1")},
         false,
         1,
         "done failed",
         false,
         16,
         Before::PassWaitsSpent},
        {"the pass's waits spent, 16 mirrors, 503",
         {busyReply(503, "1")},
         false,
         17,
         "done failed",
         false,
         16,
         Before::PassWaitsSpent},
    };
    for (const auto& c : cases) {
        // Guards `asked`, which the server's handler changes while the test body reads it at the
        // end.
        std::mutex mutex;
        std::size_t asked = 0;
        test::LoopbackServer server([&](const std::string&) {
            std::lock_guard<std::mutex> lock(mutex);
            // The last reply repeats for all further requests, so a row with one reply describes a
            // server that stays busy. `asked` keeps counting past the list.
            const std::size_t at = std::min(asked++, c.replies.size() - 1);
            return c.replies[at];
        });
        test::ScratchFolder scratch;
        auto client = createHttpClient();
        RecordingObserver seen;
        FetchPlan r;
        r.url = server.url("/file");
        r.targetPath = scratch.at("target.bin");
        // The paths differ but host and port are the same, so the budget sees a single server and
        // grants it a single wait.
        for (std::size_t i = 0; i < c.mirrors; ++i)
            r.alternatives.push_back(server.url("/m" + std::to_string(i) + "/file"));
        BusyBudget budget;
        const auto now = BusyBudget::Clock::now();
        // Claims a one-second wait as of two seconds ago. It is over by now, so the budget will
        // not grant this server another. The key must be written as the transfer writes it, host
        // and port.
        if (c.before == Before::ServerWaitedOut)
            budget.claim("127.0.0.1:" + std::to_string(server.port()), 1,
                         now - std::chrono::seconds(2));
        // Sixty seconds for some other server use up the whole minute, so this transfer's server
        // gets no wait though it has had none.
        if (c.before == Before::PassWaitsSpent) budget.claim("elsewhere:80", 60, now);
        // The budget is passed by pointer and shared, so it is declared first and outlives the
        // transfer.
        HttpTransfer transfer(*client, systemFileSystem(), std::move(r), seen, &budget);
        if (c.cancelWhileWaiting) {
            seen.onStatus = [&transfer](const std::string& text) {
                // Aborts from within the status report that announces the wait, so the 30 seconds
                // must be cut short. The hook gets the bare text, without the recorder's "status "
                // prefix.
                if (text.rfind("The server is busy", 0) == 0) transfer.abort();
            };
        }
        ASSERT_EQ(transfer.prepare(), HttpTransfer::Setup::Ready) << c.name;
        ASSERT_TRUE(transfer.start()) << c.name;
        ASSERT_TRUE(seen.waitDone()) << c.name;
        transfer.wait();
        // All lines rather than steps, because the busy message is itself a status line.
        const std::vector<std::string> lines = seen.lines();
        EXPECT_EQ(lines.back(), c.done) << c.name;
        {
            std::lock_guard<std::mutex> lock(mutex);
            EXPECT_EQ(asked, c.requests) << c.name;
        }
        // Compares two truths: the message shown exactly once, or not so. A row with false would
        // also accept it shown twice.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), kBusy) == 1, c.shownBusy) << c.name;
        // A cancelled transfer ends in "done" as well but leaves no file, so it has to be told
        // apart here.
        const bool complete = std::string(c.done) == "done" && !c.cancelWhileWaiting;
        EXPECT_EQ(test::fileExists(scratch.at("target.bin")), complete) << c.name;
        if (complete) {
            EXPECT_EQ(test::readFile(scratch.at("target.bin")), file) << c.name;
        }
    }
}

// Computes the expected digest with the platform's own Sha256, from bytes held in memory.
Sha256Digest digestOf(const std::string& bytes) {
    std::unique_ptr<Sha256> sha256 = createSha256();
    sha256->update(bytes.data(), bytes.size());
    return sha256->finish();
}

// The first URL fails in one way or another; the mirror has the file.
TEST(Mirrors, AreTriedInTurnWhenTheServerFailsNotWhenItRefuses) {
    const std::string file = test::noise(20000);
    test::LoopbackServer mirror;
    mirror.set("/pk/data.bin", test::Route{file});
    mirror.set("/second/data.bin", test::Route{file});
    // 19999 + 1 bytes, the same length as the real file: the size check passes and only the digest
    // can tell them apart.
    test::LoopbackServer wrongBytes;
    wrongBytes.set("/data.bin", test::Route{test::noise(19999) + "x"});
    // A complete raw reply with a two-byte body. A server built from it answers every path this
    // way, so "/other.bin" on `missing` is a 404 as well.
    const auto answering = [](int status) {
        return "HTTP/1.1 " + std::to_string(status) +
               " No\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno";
    };
    test::LoopbackServer missing(answering(404)), failing(answering(503)),
        forbidden(answering(403));
    // Port 1 on loopback, where no server is expected to listen, so connecting fails.
    const std::string dead = "http://127.0.0.1:1/data.bin";
    const std::string kMirrorShown = "status Trying the mirror 127.0.0.1";
    // A 404, a 503, a failed connection or wrong bytes lead on to the next source; a 403 ends the
    // transfer with the mirror never asked. "::" is no usable URL and is passed over, as is the
    // dead address after it. When every source fails, another was tried and shown, but it was not
    // `mirror`, hence 0 requests there and yet true.
    const struct {
        const char* name;
        std::string url;
        std::vector<std::string> alternatives;
        bool checked;
        const char* done;
        std::size_t mirrorAsked;  // the mirror's requests
        bool anotherTried;        // "Trying the mirror" was shown
    } cases[] = {
        {"404", missing.url("/data.bin"), {mirror.url("/pk/data.bin")}, false, "done", 1, true},
        {"503", failing.url("/data.bin"), {mirror.url("/pk/data.bin")}, false, "done", 1, true},
        {"no connection", dead, {mirror.url("/pk/data.bin")}, false, "done", 1, true},
        {"wrong bytes",
         wrongBytes.url("/data.bin"),
         {mirror.url("/pk/data.bin")},
         true,
         "done",
         1,
         true},
        {"a bad alternative, then the next",
         missing.url("/data.bin"),
         {"::", dead, mirror.url("/second/data.bin")},
         false,
         "done",
         1,
         true},
        {"403 is an answer",
         forbidden.url("/data.bin"),
         {mirror.url("/pk/data.bin")},
         false,
         "done failed",
         0,
         false},
        {"every source fails",
         missing.url("/data.bin"),
         {missing.url("/other.bin")},
         false,
         "done failed",
         0,
         true},
    };
    for (const auto& c : cases) {
        // The mirror serves all cases, so its record of requests must start empty for each count
        // to hold. Clearing takes the routes too, which is why they are set again.
        mirror.clear();
        mirror.set("/pk/data.bin", test::Route{file});
        mirror.set("/second/data.bin", test::Route{file});
        test::ScratchFolder scratch;
        auto client = createHttpClient();
        RecordingObserver seen;
        FetchPlan r;
        r.url = c.url;
        r.targetPath = scratch.at("target.bin");
        r.alternatives = c.alternatives;
        // Only the wrong-bytes case gives a digest and size; without them the first server's 20000
        // bytes would be accepted.
        if (c.checked) {
            r.expected = digestOf(file);
            r.sizeLimit = file.size();
            r.exactSize = true;
        }
        HttpTransfer transfer(*client, systemFileSystem(), std::move(r), seen);
        ASSERT_EQ(transfer.prepare(), HttpTransfer::Setup::Ready) << c.name;
        ASSERT_TRUE(transfer.start()) << c.name;
        ASSERT_TRUE(seen.waitDone()) << c.name;
        transfer.wait();
        const std::vector<std::string> lines = seen.lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(c.done)), 1) << c.name;
        EXPECT_EQ(lines.back(), c.done) << c.name;
        EXPECT_EQ(mirror.requests().size(), c.mirrorAsked) << c.name;
        const bool fetched = std::string(c.done) == "done";
        // Greater than zero, not exactly one, since a row with several alternatives may show the
        // line more than once.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), kMirrorShown) > 0, c.anotherTried)
            << c.name;
        // Holds for the wrong-bytes case too: a mismatch at one source is not the transfer's
        // outcome once a mirror has delivered the right file.
        EXPECT_FALSE(transfer.hashMismatch()) << c.name;
        EXPECT_EQ(test::fileExists(scratch.at("target.bin")), fetched) << c.name;
        if (fetched) {
            // In the wrong-bytes case this also shows that nothing of the first server's bytes
            // stayed in the target.
            EXPECT_EQ(test::readFile(scratch.at("target.bin")), file) << c.name;
            EXPECT_EQ(transfer.failureText(), "") << c.name;
        }
    }
}

// The target is a new file: a hard link that held its name (to a file elsewhere) loses
// the name, and the file it named keeps its bytes.
TEST_F(Transfer, AHardLinkAtTheTargetIsNotWrittenThrough) {
    const std::string body = "the new version";
    server.set("/data.bin", test::Route{body});
    // A second scratch folder, so that the linked file lies outside the one holding the target.
    test::ScratchFolder outside;
    const std::string secret = outside.at("secret.txt");
    test::writeFile(secret, "a file outside the mod folder");
    // Now both names lead to the same file on disk. Opening the target and overwriting it in place
    // would change the bytes seen through the other name.
    std::filesystem::create_hard_link(secret, target);
    HttpTransfer transfer(*client, systemFileSystem(), request("/data.bin"), observer);
    ASSERT_EQ(transfer.prepare(), HttpTransfer::Setup::Ready);
    ASSERT_TRUE(transfer.start());
    ASSERT_TRUE(observer.waitDone());
    transfer.wait();
    EXPECT_EQ(test::readFile(target), body);
    // Checked along with the target: the new content alone would also be there if the transfer had
    // written through the link.
    EXPECT_EQ(test::readFile(secret), "a file outside the mod folder");
}

// A target that cannot be opened is found out by prepare, before start, so no route is set on the
// server.
TEST_F(Transfer, SetupRefusesAnUnusableTarget) {
    FetchPlan r = request("/data.bin");
    // The parent folder does not exist, and prepare is expected to fail rather than create it.
    r.targetPath = scratch.at("no-such-folder/target.bin");
    HttpTransfer transfer(*client, systemFileSystem(), std::move(r), observer);
    EXPECT_EQ(transfer.prepare(), HttpTransfer::Setup::TargetNotOpened);
    // Carries an error code for the caller; the test asks only that it is not zero, as its value
    // depends on the platform.
    EXPECT_NE(transfer.targetError(), 0u);
    // A setup failure is told by the return value alone. The observer hears nothing, not even
    // "done failed", so a caller must not wait for an end here.
    EXPECT_TRUE(observer.lines().empty());
}

}  // namespace
}  // namespace qw
