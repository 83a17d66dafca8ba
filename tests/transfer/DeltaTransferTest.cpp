// The transfer's delta update: the map over real HTTP on loopback, the ranges from a
// source that reads the server's file (the HTTP range source has tests of its own), and
// every way back to the whole file.
#include <gtest/gtest.h>

#include <string>

#include "RecordingObserver.h"
#include "delta/BlockMap.h"
#include "delta/BlockMatcher.h"
#include "delta/Checksums.h"
#include "delta/MapMemory.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Sha256.h"
#include "tests/delta/StringSources.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestFiles.h"
#include "transfer/HttpTransfer.h"

namespace qw {
namespace {

using test::RecordingObserver;
using test::StringRangeSource;
using test::StringSource;

Sha256Digest sha256Of(const std::string& bytes) {
    std::unique_ptr<Sha256> hasher = createSha256();
    hasher->update(bytes.data(), bytes.size());
    return hasher->finish();
}

std::string flipped(std::string bytes, std::size_t at, std::size_t length) {
    for (std::size_t i = at; i < at + length; ++i) bytes[i] = static_cast<char>(~bytes[i]);
    return bytes;
}

const std::string kOld = test::noise(3 * 1024 * 1024 + 11);
const std::string kNew =
    flipped(kOld.substr(0, 5000) + "inserted" + kOld.substr(5000), 2000000, 3000);

std::string mapOf(const std::string& file) {
    StringSource source(file);
    return blockMapBytes(*buildBlockMap(source, file.size()));
}

// An order for `file` at `url` (into `target`) with its map at `mapUrl`, said to hash as
// `mapHash` does, and the current version at `base`.
FetchPlan deltaRequest(const std::string& url, const std::string& target, const std::string& file,
                       const std::string& mapUrl, const std::string& mapHash,
                       const std::string& base) {
    FetchPlan request;
    request.url = url;
    request.targetPath = target;
    request.expected = sha256Of(file);
    request.sizeLimit = file.size();
    request.exactSize = true;
    request.delta = DeltaSource{mapUrl, sha256Of(mapHash), base};
    return request;
}

// Runs the transfer to its end.
void runToEnd(HttpTransfer& transfer, RecordingObserver& observer) {
    ASSERT_EQ(transfer.prepare(), HttpTransfer::Setup::Ready);
    ASSERT_TRUE(transfer.start());
    ASSERT_TRUE(observer.waitDone());
    transfer.wait();
}

// A map of `file` that proposes every block wherever the base holds zeros, and confirms
// none: its hash holds, yet it is worth nothing but work.
std::string hostileMapOf(const std::string& file) {
    StringSource source(file);
    BlockMap map = *buildBlockMap(source, file.size());
    const std::string zeros(map.blockSize, '\0');
    for (std::size_t i = 0; i < map.blockCount(); ++i) {
        map.weak[i] =
            weakChecksum(reinterpret_cast<const std::uint8_t*>(zeros.data()), map.blockSize);
        map.strong[i] = i;
    }
    return blockMapBytes(map);
}

TEST(DeltaTransfer, MakesTheFileOrFallsBackToTheWholeOne) {
    const std::string map = mapOf(kNew);
    const std::string hostile = hostileMapOf(kNew);
    const struct {
        const char* name;
        std::string base;     // "" : none
        std::string mapBody;  // "" : 404
        std::string mapHash;  // what the order says the map hashes to
        std::string served;   // what the range source reads
        StringRangeSource::Answer answer;
        bool delta;  // made from the ranges, without a whole GET
        // What the pass lets maps hold.
        std::uint64_t memory = kPassMapMemory;
    } cases[] = {
        {"ranges", kOld, map, map, kNew, StringRangeSource::Answer::Ranges, true},
        {"ranges merged by the server", kOld, map, map, kNew, StringRangeSource::Answer::Merged,
         true},
        {"no map", kOld, "", map, kNew, StringRangeSource::Answer::Ranges, false},
        {"a map of another hash", kOld, map, map + "x", kNew, StringRangeSource::Answer::Ranges,
         false},
        {"a map of another file", kOld, mapOf(kOld), mapOf(kOld), kNew,
         StringRangeSource::Answer::Ranges, false},
        {"no current version", "", map, map, kNew, StringRangeSource::Answer::Ranges, false},
        {"a current version that holds nothing", std::string(kOld.size(), '\x5A'), map, map, kNew,
         StringRangeSource::Answer::Ranges, false},
        {"ranges that break off", kOld, map, map, kNew, StringRangeSource::Answer::Fail, false},
        {"ranges of another file", kOld, map, map, flipped(kNew, 5000, 8),
         StringRangeSource::Answer::Ranges, false},
        {"a map that proposes every block at every offset", std::string(kOld.size(), '\0'), hostile,
         hostile, kNew, StringRangeSource::Answer::Ranges, false},
        {"a map that would hold more than the pass allows", kOld, map, map, kNew,
         StringRangeSource::Answer::Ranges, false,
         matchingMemory(kNew.size() / 2048 + 1, 2048) - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopbackServer server;
        test::ScratchFolder scratch;
        server.set("/mod/new.pak", test::Route{kNew});
        if (!c.mapBody.empty()) server.set("/mod/maps/new.qwmap", test::Route{c.mapBody});
        const std::string base = scratch.at("new.pak");
        if (!c.base.empty()) test::writeFile(base, c.base);

        std::unique_ptr<HttpClient> client = createHttpClient();
        RecordingObserver observer;
        HttpTransfer transfer(
            *client, systemFileSystem(),
            deltaRequest(server.url("/mod/new.pak"), scratch.at("new.pak.tmp"), kNew,
                         server.url("/mod/maps/new.qwmap"), c.mapHash, base),
            observer);
        MapMemory memory(c.memory);
        transfer.setMapMemory(memory);
        transfer.setRangeSourceFactory(
            [&](HttpConnection&, const std::string& path, const std::atomic<bool>&) {
                EXPECT_EQ(path, "/mod/new.pak");
                auto source = std::make_unique<StringRangeSource>(c.served, c.answer);
                return std::unique_ptr<RangeSource>(std::move(source));
            });
        runToEnd(transfer, observer);

        EXPECT_EQ(observer.steps().back(), "done");
        EXPECT_TRUE(test::readFile(scratch.at("new.pak.tmp")) == kNew);
        if (!c.base.empty()) {
            EXPECT_TRUE(test::readFile(base) == c.base);
        }
        const std::vector<std::string> paths = server.requests();
        const bool wholeFetched =
            std::find(paths.begin(), paths.end(), "/mod/new.pak") != paths.end();
        EXPECT_EQ(wholeFetched, !c.delta);
        EXPECT_EQ(transfer.report().reused > 0, c.delta) << transfer.report().reused;
        EXPECT_LE(memory.peak(), c.memory);
        if (c.delta) {
            if (c.answer == StringRangeSource::Answer::Ranges) {
                EXPECT_LT(transfer.report().fetched, kNew.size() / 50);
            }
            EXPECT_GT(transfer.report().reused, kNew.size() * 9 / 10);
            // The progress counts the bytes fetched, not the file's.
            EXPECT_LE(observer.lastReceived(), transfer.report().fetched);
            bool told = false;
            for (const std::string& line : observer.lines())
                told = told || line.find("reused") != std::string::npos;
            EXPECT_TRUE(told);
        }
    }
}

// The platform's own client against servers as they answer ranges: several in one
// multipart answer, one at a time after a refusal, or the whole file.
TEST(DeltaTransfer, RealServersOfEveryKind) {
    const std::string map = mapOf(kNew);
    using Ranges = test::Route::Ranges;
    const struct {
        const char* name;
        Ranges ranges;
        bool honourRanges;
        bool reused;
    } cases[] = {
        {"multipart", Ranges::Multipart, true, true},
        {"merging", Ranges::Merge, true, true},
        {"refusing several with 200", Ranges::Refuse200, true, true},
        {"refusing several with 416", Ranges::Refuse416, true, true},
        {"refusing several with 501", Ranges::Refuse501, true, true},
        {"ignoring ranges", Ranges::Multipart, false, false},
    };
    // Two changes far apart: two ranges.
    const std::string target = flipped(kNew, 3000000, 100);
    const std::string targetMap = mapOf(target);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopbackServer server;
        test::ScratchFolder scratch;
        test::Route file{target};
        file.etag = "\"v2\"";
        file.ranges = c.ranges;
        file.mergeGap = 1 << 20;
        file.honourRanges = c.honourRanges;
        server.set("/new.pak", file);
        server.set("/new.qwmap", test::Route{targetMap});
        test::writeFile(scratch.at("new.pak"), kOld);
        std::unique_ptr<HttpClient> client = createHttpClient();
        RecordingObserver observer;
        HttpTransfer transfer(
            *client, systemFileSystem(),
            deltaRequest(server.url("/new.pak"), scratch.at("new.pak.tmp"), target,
                         server.url("/new.qwmap"), targetMap, scratch.at("new.pak")),
            observer);
        runToEnd(transfer, observer);
        EXPECT_EQ(observer.steps().back(), "done");
        EXPECT_TRUE(test::readFile(scratch.at("new.pak.tmp")) == target);
        EXPECT_EQ(transfer.report().reused > 0, c.reused);
        // A 200 the client stops reading may have been sent whole on loopback; on a
        // real link only what is in flight goes. What the client took is bounded.
        EXPECT_LE(transfer.report().fetched, target.size() * 11 / 10);
        // So is what the server sent of the file, whatever it does with ranges.
        EXPECT_LE(server.bodyBytesSent("/new.pak"), target.size() * 11 / 10);
        // The progress stays within the length shown last: the ranges', or the file's
        // where the server sends all of it.
        std::uint64_t shownLength = 0;
        for (const std::string& step : observer.steps())
            if (step.rfind("length ", 0) == 0) shownLength = std::stoull(step.substr(7));
        EXPECT_EQ(shownLength == target.size(), !c.reused);
        EXPECT_LE(observer.lastReceived(), shownLength);
        const bool answeredWhole = !c.honourRanges || c.ranges == Ranges::Refuse200;
        if (c.reused && !answeredWhole && c.ranges != Ranges::Merge) {
            EXPECT_LT(server.bodyBytesSent(), target.size() / 20);
        }
    }
}

// Transfers that each need the whole of what maps may hold take their turns: each
// makes its file from its map, and never more is held at once.
TEST(DeltaTransfer, MapsThatFillThePassesMemoryTakeTurns) {
    const std::string map = mapOf(kNew);
    MapMemory memory(matchingMemory(kNew.size() / 2048 + 1, 2048));
    test::LoopbackServer server;
    test::ScratchFolder scratch;
    server.set("/new.pak", test::Route{kNew});
    server.set("/new.qwmap", test::Route{map});
    test::writeFile(scratch.at("new.pak"), kOld);
    std::unique_ptr<HttpClient> client = createHttpClient();
    constexpr int kTransfers = 3;
    std::vector<std::unique_ptr<RecordingObserver>> observers;
    std::vector<std::unique_ptr<HttpTransfer>> transfers;
    for (int i = 0; i < kTransfers; ++i) {
        observers.push_back(std::make_unique<RecordingObserver>());
        const std::string target = scratch.at("new" + std::to_string(i) + ".tmp");
        transfers.push_back(std::make_unique<HttpTransfer>(
            *client, systemFileSystem(),
            deltaRequest(server.url("/new.pak"), target, kNew, server.url("/new.qwmap"), map,
                         scratch.at("new.pak")),
            *observers.back()));
        transfers.back()->setMapMemory(memory);
        ASSERT_EQ(transfers.back()->prepare(), HttpTransfer::Setup::Ready);
    }
    for (auto& transfer : transfers) ASSERT_TRUE(transfer->start());
    for (int i = 0; i < kTransfers; ++i) {
        ASSERT_TRUE(observers[i]->waitDone());
        transfers[i]->wait();
        EXPECT_TRUE(test::readFile(scratch.at("new" + std::to_string(i) + ".tmp")) == kNew);
        EXPECT_GT(transfers[i]->report().reused, kNew.size() * 9 / 10);
    }
    EXPECT_EQ(memory.peak(), memory.capacity());
}

TEST(DeltaTransfer, CancelWhileTheRangesComeLeavesNoFileAndTheBaseAsItWas) {
    test::LoopbackServer server;
    test::ScratchFolder scratch;
    const std::string map = mapOf(kNew);
    server.set("/new.pak", test::Route{kNew});
    server.set("/new.qwmap", test::Route{map});
    test::writeFile(scratch.at("new.pak"), kOld);
    std::unique_ptr<HttpClient> client = createHttpClient();
    RecordingObserver observer;
    HttpTransfer transfer(*client, systemFileSystem(),
                          deltaRequest(server.url("/new.pak"), scratch.at("new.pak.tmp"), kNew,
                                       server.url("/new.qwmap"), map, scratch.at("new.pak")),
                          observer);
    observer.onProgress = [&transfer] { transfer.abort(); };
    transfer.setRangeSourceFactory(
        [](HttpConnection&, const std::string&, const std::atomic<bool>&) {
            return std::unique_ptr<RangeSource>(
                std::make_unique<StringRangeSource>(kNew, StringRangeSource::Answer::Ranges));
        });
    ASSERT_EQ(transfer.prepare(), HttpTransfer::Setup::Ready);
    ASSERT_TRUE(transfer.start());
    ASSERT_TRUE(observer.waitDone());
    transfer.wait();
    EXPECT_EQ(observer.steps().back(), "done");
    EXPECT_EQ(transfer.failureText(), "");
    EXPECT_FALSE(test::fileExists(scratch.at("new.pak.tmp")));
    EXPECT_TRUE(test::readFile(scratch.at("new.pak")) == kOld);
    const std::vector<std::string> paths = server.requests();
    EXPECT_EQ(std::find(paths.begin(), paths.end(), "/new.pak"), paths.end());
}

}  // namespace
}  // namespace qw
