// Transfers run ahead of their turn (AheadQueue), through the real HTTP client
// against loopback servers: what is handed over at the turn, what is not, and what
// a background transfer must never do.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Sha256.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestFiles.h"
#include "transfer/AheadQueue.h"

namespace qw {
namespace {

using test::LoopbackServer;
using test::Route;

class CountingLogin : public LoginPrompt {
  public:
    bool askLogin(const LoginQuestion&, std::string& user, std::string& password) override {
        ++asked;
        user = "player";
        password = "secret";
        return true;
    }
    std::atomic<int> asked{0};
};

FetchPlan orderFor(const std::string& url, const std::string& target) {
    FetchPlan order;
    order.url = url;
    order.targetPath = target;
    return order;
}

// The transfer as its turn finds it, waited for to its end.
bool handedOverWhole(AheadQueue& pool, const FetchPlan& order) {
    std::shared_ptr<AheadTransfer> ahead = pool.claim(order);
    if (!ahead) return false;
    ahead->transfer->wait();
    return ahead->finishedWhole();
}

class Pool : public ::testing::Test {
  protected:
    Pool() {
        Route route;
        route.body = "the file's bytes\n";
        server.set("/f", route);
        HttpClientOptions options;
        options.loginPrompt = login;
        http = createHttpClient(options);
    }

    // "/held" answers its headers and holds its body until released.
    void serveHeld() {
        Route held;
        held.body = "held back\n";
        held.holdAt = 1;
        server.set("/held", held);
    }

    test::ScratchFolder folder{true};
    LoopbackServer server;
    std::shared_ptr<CountingLogin> login = std::make_shared<CountingLogin>();
    std::unique_ptr<HttpClient> http;
};

TEST_F(Pool, ATransferIsHandedOverAtItsTurnWithItsFile) {
    AheadQueue pool(*http, systemFileSystem(), 6);
    const FetchPlan order = orderFor(server.url("/f"), "f.tmp");
    pool.add(order);
    EXPECT_TRUE(pool.holds("f.tmp"));
    EXPECT_TRUE(handedOverWhole(pool, order));
    EXPECT_FALSE(pool.holds("f.tmp"));
    EXPECT_EQ(test::readFile("f.tmp"), "the file's bytes\n");
}

TEST_F(Pool, WhatTheTurnDoesNotTakeGoesWithItsFile) {
    struct Case {
        const char* what;
        std::function<void(AheadQueue&, FetchPlan&)> atTurn;
    };
    const Case cases[] = {
        {"another order into the same target",
         [](AheadQueue&, FetchPlan& order) { order.sizeLimit = 3; }},
        {"dropped", [](AheadQueue& pool, FetchPlan& order) { pool.drop(order.targetPath); }},
        {"dropped with all others", [](AheadQueue& pool, FetchPlan&) { pool.dropAll(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AheadQueue pool(*http, systemFileSystem(), 6);
        FetchPlan order = orderFor(server.url("/f"), "f.tmp");
        pool.add(order);
        c.atTurn(pool, order);
        EXPECT_FALSE(pool.claim(order));
        EXPECT_FALSE(test::fileExists("f.tmp"));
    }
}

TEST_F(Pool, ABackgroundTransferNeverAsksForALogin) {
    LoopbackServer guarded([](const std::string& head) {
        if (head.find("Authorization:") != std::string::npos)
            return std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nyes");
        return std::string(
            "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"mod\"\r\n"
            "Content-Length: 0\r\n\r\n");
    });
    AheadQueue pool(*http, systemFileSystem(), 6);
    const FetchPlan order = orderFor(guarded.url("/f"), "f.tmp");
    pool.add(order);
    EXPECT_FALSE(handedOverWhole(pool, order));
    EXPECT_EQ(login->asked, 0);
}

// Widened (a server that answers as streams of one connection), the queue starts
// what waited at once, beside the transfers already running.
TEST_F(Pool, AtMostJobsTransfersRunWithTheOneShownUntilWidened) {
    serveHeld();
    // Two jobs: the one shown and one in the background.
    AheadQueue pool(*http, systemFileSystem(), 2);
    const FetchPlan first = orderFor(server.url("/held"), "held.tmp");
    const FetchPlan second = orderFor(server.url("/f"), "f.tmp");
    pool.add(first);
    pool.add(second);
    ASSERT_TRUE(server.waitHeld("/held", std::chrono::seconds(20)));
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/held"});
    pool.widen(1);  // never narrower
    EXPECT_EQ(pool.jobs(), 2);
    pool.widen(3);
    EXPECT_EQ(pool.jobs(), 3);
    EXPECT_TRUE(handedOverWhole(pool, second));
    EXPECT_EQ(test::readFile("f.tmp"), "the file's bytes\n");
    server.release("/held");
    EXPECT_TRUE(handedOverWhole(pool, first));
}

// Transfers queued first start before the others queued, among themselves in the order
// they came; holdsWhole tells a held transfer that has arrived whole, which stays held.
TEST_F(Pool, TransfersQueuedFirstStartBeforeTheOthers) {
    // Every body held: one background job, so each transfer starts only once the one
    // before it is claimed.
    for (const char* name : {"/w", "/a", "/b", "/x", "/y"}) {
        Route route;
        route.body = std::string(name) + "\n";
        route.holdAt = 1;
        server.set(name, route);
    }
    const auto order = [this](const std::string& name) {
        return orderFor(server.url("/" + name), name + ".tmp");
    };
    AheadQueue pool(*http, systemFileSystem(), 2);
    pool.add(order("w"));
    pool.add(order("a"));
    pool.add(order("b"));
    pool.add(order("x"), true);
    pool.add(order("y"), true);
    std::vector<std::shared_ptr<AheadTransfer>> claimed;
    std::vector<std::string> expected;
    for (const std::string name : {"w", "x", "y", "a", "b"}) {
        ASSERT_TRUE(server.waitHeld("/" + name, std::chrono::seconds(20))) << name;
        expected.push_back("/" + name);
        EXPECT_EQ(server.requests(), expected);
        EXPECT_FALSE(pool.holdsWhole(name + ".tmp"));
        if (name == "b") break;
        claimed.push_back(pool.claim(order(name)));
        ASSERT_TRUE(claimed.back()) << name;
    }
    server.release("/b");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pool.holdsWhole("b.tmp") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(pool.holdsWhole("b.tmp"));
    EXPECT_TRUE(pool.holds("b.tmp"));
    for (const char* name : {"/w", "/x", "/y", "/a"}) server.release(name);
    for (const auto& ahead : claimed) ahead->transfer->wait();
}

// A transfer still running at its turn may be given a while to end: it is handed
// over finished when it ends within it.
TEST_F(Pool, ATransferThatEndsWithinTheGraceIsHandedOverFinished) {
    serveHeld();
    AheadQueue pool(*http, systemFileSystem(), 2);
    const FetchPlan order = orderFor(server.url("/held"), "held.tmp");
    pool.add(order);
    ASSERT_TRUE(server.waitHeld("/held", std::chrono::seconds(20)));
    std::thread releaser([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        server.release("/held");
    });
    std::shared_ptr<AheadTransfer> ahead = pool.claim(order, nullptr, std::chrono::minutes(2));
    releaser.join();
    ASSERT_TRUE(ahead);
    EXPECT_TRUE(ahead->finishedWhole());
    ahead->transfer->wait();
    EXPECT_EQ(test::readFile("held.tmp"), "held back\n");
}

}  // namespace
}  // namespace qw
