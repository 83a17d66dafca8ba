// The transfer engine on its own, with no dialog or view around it: what it reports,
// in order, to an observer, over real HTTP on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "download/HttpTransfer.h"
#include "download/TransferObserver.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestFiles.h"

namespace qw {
namespace {

// Records every report as a line ("length 5", "done failed") and lets the test wait
// for the end. `onProgress` runs on the transfer's thread.
class RecordingObserver : public TransferObserver {
  public:
    void transferStatus(const std::string& text) override { add("status " + text); }
    void transferConnected() override { add("connected"); }
    void transferLength(std::uint64_t totalLength) override {
        add("length " + std::to_string(totalLength));
    }
    void transferCounting(std::uint64_t alreadyThere,
                          std::optional<std::uint64_t> totalLength) override {
        add("counting " + std::to_string(alreadyThere) + " of " +
            (totalLength ? std::to_string(*totalLength) : "?"));
    }
    void transferProgress(std::uint64_t received) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counts must rise strictly from 0: a repeated count, or a first report of 0, is counted
        // here as well as a real step back.
        if (received <= lastReceived_) ++backwards_;
        lastReceived_ = received;
        ++progressCalls_;
        // Runs with mutex_ held, so the callback must not reach a method of this observer that
        // takes the lock, or it would deadlock.
        if (onProgress) onProgress();
    }
    void transferDone(bool failed) override {
        // The line is added before ended_ is set, so a test woken by waitDone finds it in the
        // list. add() takes the lock itself and so has to come before the lock below.
        add(failed ? "done failed" : "done");
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        ended.notify_all();
    }

    // False after 60 seconds without an end, so a transfer that hangs fails the test and does not
    // block it forever.
    bool waitDone() {
        std::unique_lock<std::mutex> lock(mutex_);
        return ended.wait_for(lock, std::chrono::seconds(60), [this] { return ended_; });
    }
    // Every line but the status lines, which depend on the platform's client.
    std::vector<std::string> steps() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const std::string& line : lines_)
            if (line.rfind("status ", 0) != 0) out.push_back(line);
        return out;
    }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // These three read without the lock. Call them once waitDone() has returned true: its lock
    // makes the counts written before the done report visible.
    std::uint64_t lastReceived() const { return lastReceived_; }
    int backwards() const { return backwards_; }
    int progressCalls() const { return progressCalls_; }

    std::function<void()> onProgress;

  private:
    void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    }
    mutable std::mutex mutex_;
    std::condition_variable ended;
    std::vector<std::string> lines_;
    std::uint64_t lastReceived_ = 0;
    int backwards_ = 0;
    int progressCalls_ = 0;
    bool ended_ = false;
};

// target is built from scratch, so scratch must stay declared before it. A test's own HttpTransfer
// is a local and is gone before the client, folder and server it works with.
class Transfer : public ::testing::Test {
  protected:
    Transfer() : client(createHttpClient()), target(scratch.at("target.bin")) {}

    DownloadRequest request(const std::string& path) {
        DownloadRequest r;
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
    // 204805 bytes, an odd size that is no multiple of 1024.
    const std::string body = test::noise(200 * 1024 + 5);
    server.set("/data.bin",
               test::Route{body, 4096, 0, std::string::npos, std::string::npos, "\"v1\""});
    HttpTransfer transfer(*client, systemFileSystem(), request("/data.bin"), observer);
    ASSERT_EQ(transfer.prepare(), HttpTransfer::Setup::Ready);
    EXPECT_EQ(transfer.serverName(), "127.0.0.1");
    EXPECT_EQ(transfer.objectPath(), "/data.bin");
    ASSERT_TRUE(transfer.start());
    ASSERT_TRUE(observer.waitDone());
    // The done report comes from inside the transfer, which may still be finishing when waitDone()
    // returns; wait() comes before its results are read.
    transfer.wait();

    const std::string size = std::to_string(body.size());
    EXPECT_EQ(observer.steps(), (std::vector<std::string>{"connected", "length " + size,
                                                          "counting 0 of " + size, "done"}));
    const std::vector<std::string> lines = observer.lines();
    // Keeps the index below from wrapping around on a short list.
    ASSERT_GE(lines.size(), 4u);
    // The list ends with this status, "counting 0 of 204805" and "done", so the status comes just
    // before counting starts, and no status follows it.
    EXPECT_EQ(lines[lines.size() - 3], "status Retrieving the file");
    EXPECT_EQ(observer.lastReceived(), body.size());
    EXPECT_EQ(observer.backwards(), 0);
    // More than one report shows that progress is told while the data arrives, not just once at
    // the end.
    EXPECT_GT(observer.progressCalls(), 1);
    EXPECT_EQ(transfer.failureText(), "");
    EXPECT_EQ(transfer.report().validators.etag, "\"v1\"");
    EXPECT_EQ(transfer.report().total, body.size());
    EXPECT_EQ(test::readFile(target), body);
}

// Every way a transfer ends without a file: it reports done once, last, and leaves
// no target behind.
TEST_F(Transfer, EndsWithoutAFileReportDoneOnceAndLeaveNothing) {
    server.set("/data.bin", test::Route{test::noise(64 * 1024), 1024, 0});
    // An abort is not a failure: it ends with a plain "done" and an empty failure text. The size
    // case asks for exactly 1000 bytes of a file of 65536.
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
        // A fresh observer for each case: in a shared one ended_ would still be set from the case
        // before, and waitDone() would return at once. It is declared before the transfer so that
        // it outlives it.
        RecordingObserver seen;
        DownloadRequest r = request(c.path);
        if (c.exactSize) {
            r.sizeLimit = c.exactSize;
            r.exactSize = true;
        }
        HttpTransfer transfer(*client, systemFileSystem(), std::move(r), seen);
        // Set after the transfer exists, which it captures by reference, and before start(), so
        // the first progress report already aborts.
        if (c.abortOnProgress) seen.onProgress = [&transfer] { transfer.abort(); };
        // Ready even for the path the server does not have: that failure shows only after start(),
        // as a report.
        ASSERT_EQ(transfer.prepare(), HttpTransfer::Setup::Ready) << c.name;
        ASSERT_TRUE(transfer.start()) << c.name;
        ASSERT_TRUE(seen.waitDone()) << c.name;
        transfer.wait();
        const std::vector<std::string> steps = seen.steps();
        EXPECT_EQ(steps.back(), c.done) << c.name;
        // Together with the check above, this proves the closing line is the last one and appears
        // no second time.
        EXPECT_EQ(std::count(steps.begin(), steps.end(), steps.back()), 1) << c.name;
        EXPECT_EQ(transfer.failureText(), c.failure) << c.name;
        EXPECT_FALSE(test::fileExists(target)) << c.name;
    }
}

TEST_F(Transfer, SetupRefusesAnUnusableTarget) {
    DownloadRequest r = request("/data.bin");
    r.targetPath = scratch.at("no-such-folder/target.bin");
    // No route is set and start() is not called: the missing folder alone makes prepare() fail,
    // with an error code and without a single report.
    HttpTransfer transfer(*client, systemFileSystem(), std::move(r), observer);
    EXPECT_EQ(transfer.prepare(), HttpTransfer::Setup::TargetNotOpened);
    EXPECT_NE(transfer.targetError(), 0u);
    EXPECT_TRUE(observer.lines().empty());
}

}  // namespace
}  // namespace qw
