// Whole passes with downloads running ahead (several transfers at once), through the
// real downloader and HTTP client against a loopback server: each entry still has its
// turn in order with the outcome it has one at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/UpdatePass.h"
#include "app/UpdateServices.h"
#include "base/Encoding.h"
#include "cache/DownloadCache.h"
#include "dialog/DialogDownloader.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Sha256.h"
#include "tests/app/PassHarness.h"
#include "tests/dialog/RecordingView.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ZipBuilder.h"

namespace qw {
namespace {

using test::LoopbackServer;
using test::Route;

constexpr auto kLong = std::chrono::seconds(20);

std::string hexSha256(const std::string& data) {
    std::unique_ptr<Sha256> hasher = createSha256();
    hasher->update(data.data(), data.size());
    const Sha256Digest digest = hasher->finish();
    return toHex(digest.data(), digest.size());
}

std::string content(const std::string& name) { return name + " version 2 " + name + "\n"; }

// Cancels the dialog of the file named `cancelled` as soon as it shows it.
class CancellingView : public test::RecordingView {
  public:
    explicit CancellingView(std::string cancelled) : cancelled_(std::move(cancelled)) {}

  protected:
    void Show(const DownloadState& state) override {
        RecordingView::Show(state);
        if (!cancelled_.empty() && state.source != source_ &&
            state.source.rfind(cancelled_ + " ", 0) == 0)
            PostCancel();
        source_ = state.source;
    }

  private:
    std::string cancelled_;
    std::string source_;
};

class RunAhead : public ::testing::Test {
  protected:
    void SetUp() override {
        downloader.setJobs(6);
        downloader.setFinishedSink([this](const std::string&, std::uint64_t) { ++unshown; });
    }

    // Lists `names` (each served as /<name> with content(name), unless `unserved`), in
    // order; with `manifest`, with their hashes.
    void publish(const std::vector<std::string>& names, bool manifest = false,
                 const std::vector<std::string>& unserved = {}) {
        std::string index = "QUELLWIND_HEADER\n";
        for (const std::string& name : names) {
            if (std::find(unserved.begin(), unserved.end(), name) == unserved.end())
                serve(name, content(name));
            index += server.url("/" + name) + "\n" + name + "\n" +
                     std::to_string(content(name).size()) + "\n";
        }
        if (manifest) {
            index += "\nQUELLWIND_MANIFEST 1\nrelease 1\n";
            for (const std::string& name : names)
                index += "sha256 " + hexSha256(content(name)) + " " + name + "\n";
        }
        Route route;
        route.body = index;
        server.set("/index.idx", route);
    }
    // Lists `listed` (name and body, served or not) in order, with a manifest of their
    // hashes.
    void publishRelease(const std::vector<std::pair<std::string, std::string>>& listed) {
        std::string index = "QUELLWIND_HEADER\n";
        std::string hashes;
        for (const auto& [name, body] : listed) {
            index +=
                server.url("/" + name) + "\n" + name + "\n" + std::to_string(body.size()) + "\n";
            hashes += "sha256 " + hexSha256(body) + " " + name + "\n";
        }
        Route route;
        route.body = index + "\nQUELLWIND_MANIFEST 1\nrelease 1\n" + hashes;
        server.set("/index.idx", route);
    }
    // Waits until a download running ahead has brought `name` whole.
    void waitWhole(const std::string& name, std::size_t size) {
        const auto until = std::chrono::steady_clock::now() + kLong;
        while ((!test::fileExists(name) || std::filesystem::file_size(name) != size) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void serve(const std::string& name, const std::string& body, bool hold = false) {
        Route route;
        route.body = body;
        if (hold) route.holdAt = 1;
        server.set("/" + name, route);
    }
    std::future<int> startPass() {
        return std::async(std::launch::async,
                          [this] { return runUpdatePass(services, server.url("/index.idx")); });
    }
    // Waits until the server has been asked for each of `paths`.
    bool waitRequested(const std::vector<std::string>& paths) {
        const auto until = std::chrono::steady_clock::now() + kLong;
        for (;;) {
            const std::vector<std::string> seen = server.requests();
            bool all = true;
            for (const std::string& path : paths)
                all = all && std::find(seen.begin(), seen.end(), path) != seen.end();
            if (all) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    bool waitExists(const std::string& name, std::chrono::milliseconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!test::fileExists(name)) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    bool waitGone(const std::string& name) {
        const auto until = std::chrono::steady_clock::now() + kLong;
        while (test::fileExists(name)) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    std::vector<std::string> strayTemps() const {
        std::vector<std::string> out;
        for (const std::string& name : test::listFiles(mod.path().string()))
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
                out.push_back(name);
        return out;
    }
    int count(const std::string& path) const {
        const std::vector<std::string> seen = server.requests();
        return static_cast<int>(std::count(seen.begin(), seen.end(), path));
    }

    test::ScratchFolder mod{true};
    LoopbackServer server;
    std::unique_ptr<HttpClient> http = createHttpClient();
    std::atomic<int> shown{0};
    std::atomic<int> unshown{0};
    // Cancels the dialog of this file's download, when set.
    std::string cancelled;
    DialogDownloader downloader{[this] {
                                    ++shown;
                                    return std::make_unique<CancellingView>(cancelled);
                                },
                                *http, systemFileSystem()};
    test::ScriptedPrompt prompt;
    DownloadCache cache{systemFileSystem()};
    UpdateServices services{systemFileSystem(), prompt, downloader, nullptr, nullptr, "", &cache};
};

TEST_F(RunAhead, ManySmallFilesArriveInOrderWhileTheFirstIsShown) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("file" + std::to_string(i) + ".txt");
    publish(names, true);
    // The first holds its dialog open until the next ones have been asked for: all of
    // them, as the background jobs go on while one long turn lasts.
    serve(names[0], content(names[0]), true);
    std::future<int> pass = startPass();
    ASSERT_TRUE(server.waitHeld("/" + names[0], kLong));
    EXPECT_TRUE(waitRequested({"/" + names[1], "/" + names[2], "/" + names[5], "/" + names[39]}));
    server.release("/" + names[0]);
    ASSERT_EQ(pass.get(), kPassCompleted);

    for (const std::string& name : names) EXPECT_EQ(test::readFile(name), content(name)) << name;
    EXPECT_TRUE(strayTemps().empty());
    for (const std::string& name : names) EXPECT_EQ(count("/" + name), 1) << name;
    // Every download had its turn: in a dialog, or none when it had already finished.
    // (The index's own download is shown as well.)
    EXPECT_EQ(shown + unshown, static_cast<int>(names.size()) + 1);
    EXPECT_GE(shown, 1);
}

// The folders a release brings are made for the downloads that run ahead into them, as
// their turns would make them.
TEST_F(RunAhead, FilesInAFolderNewToThePlayerRunAheadToo) {
    const std::vector<std::string> names = {"first.txt", "Maps/a.txt", "Maps/Arena/b.txt",
                                            "Maps/c.txt"};
    publish(names, true);
    serve(names[0], content(names[0]), true);
    std::future<int> pass = startPass();
    ASSERT_TRUE(server.waitHeld("/" + names[0], kLong));
    EXPECT_TRUE(waitRequested({"/Maps/a.txt", "/Maps/Arena/b.txt", "/Maps/c.txt"}));
    server.release("/" + names[0]);
    ASSERT_EQ(pass.get(), kPassCompleted);
    for (const std::string& name : names) {
        EXPECT_EQ(test::readFile(name), content(name)) << name;
        EXPECT_EQ(count("/" + name), 1) << name;
    }
}

// A download that ran ahead and did not bring its file fetches it again at its turn, in
// a dialog, as one at a time would.
TEST_F(RunAhead, ADownloadThatFailedAheadRunsAgainAtItsTurn) {
    struct Case {
        const char* what;
        std::string firstBody;  // what the server gives while the first entry holds
        bool firstServed;
    };
    const std::string wrong(content("b.txt").size(), 'x');
    const Case cases[] = {
        {"not found at first", "", false},
        {"other content of the listed size", wrong, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.clear();
        shown = unshown = 0;
        for (const char* name : {"a.txt", "b.txt", "a.txt.tmp", "b.txt.tmp"})
            if (test::fileExists(name)) systemFileSystem().remove(name);
        publish({"a.txt", "b.txt"}, true, {"b.txt"});
        if (c.firstServed) serve("b.txt", c.firstBody);
        serve("a.txt", content("a.txt"), true);
        std::future<int> pass = startPass();
        ASSERT_TRUE(server.waitHeld("/a.txt", kLong));
        ASSERT_TRUE(waitRequested({"/b.txt"}));
        // Its file goes as it fails; a turn that finds it still running would show
        // its failure instead, as a dialog of its own does.
        ASSERT_TRUE(waitGone("b.txt.tmp"));
        serve("b.txt", content("b.txt"));
        server.release("/a.txt");
        ASSERT_EQ(pass.get(), kPassCompleted);
        EXPECT_EQ(test::readFile("b.txt"), content("b.txt"));
        EXPECT_TRUE(strayTemps().empty());
    }
}

TEST_F(RunAhead, CancelAtOneTurnLeavesTheOthersAlone) {
    publish({"a.txt", "b.txt", "c.txt"});
    cancelled = "a.txt";
    ASSERT_EQ(startPass().get(), kEntryFailed);
    EXPECT_FALSE(test::fileExists("a.txt"));
    EXPECT_EQ(test::readFile("b.txt"), content("b.txt"));
    EXPECT_EQ(test::readFile("c.txt"), content("c.txt"));
    // A Cancel that comes before the transfer connects may leave its target empty, as
    // one at a time does; nothing else stays.
    for (const std::string& name : strayTemps()) EXPECT_EQ(name, "a.txt.tmp");
}

TEST_F(RunAhead, AnEntryFoundCurrentAtItsTurnIsNotInstalled) {
    publish({"a.txt", "b.txt"});
    serve("a.txt", content("a.txt"), true);
    std::future<int> pass = startPass();
    ASSERT_TRUE(server.waitHeld("/a.txt", kLong));
    ASSERT_TRUE(waitRequested({"/b.txt"}));
    // Meanwhile the player's own b.txt gets the listed size: current at its turn.
    const std::string players(content("b.txt").size(), 'p');
    test::writeFile("b.txt", players);
    server.release("/a.txt");
    ASSERT_EQ(pass.get(), kPassCompleted);
    EXPECT_EQ(test::readFile("b.txt"), players);
    EXPECT_EQ(test::readFile("a.txt"), content("a.txt"));
    EXPECT_TRUE(strayTemps().empty());
}

// Names another entry may change are measured at their turn, not ahead.
TEST_F(RunAhead, NothingRunsAheadOfANameAnEarlierEntryWrites) {
    // b.txt's temporary name is an entry of its own, and a.txt is listed twice (the
    // second time current, so never fetched again).
    publish({"a.txt", "b.txt.tmp", "b.txt", "a.txt"});
    serve("a.txt", content("a.txt"), true);
    std::future<int> pass = startPass();
    ASSERT_TRUE(server.waitHeld("/a.txt", kLong));
    ASSERT_TRUE(waitRequested({"/b.txt.tmp"}));
    EXPECT_EQ(count("/b.txt"), 0);
    server.release("/a.txt");
    pass.get();
    EXPECT_EQ(count("/a.txt"), 1);
}

// Staged, an archive writes no name the game reads, so the files listed after it run
// ahead while it is fetched; its item of a name listed after it (running ahead to the
// same temporary name) is left to the listed file, as one entry after another would end.
TEST_F(RunAhead, WithAManifestFilesListedAfterAnArchiveRunAheadOfIt) {
    const std::string zip = test::buildZip({test::dosStoredItem("b.txt", "b of the archive\n"),
                                            test::dosStoredItem("maps/one.map", "one\n")});
    serve("maps.zip", zip, true);
    std::string index = "QUELLWIND_HEADER\n" + server.url("/maps.zip") + "\nmaps.zip\n" +
                        std::to_string(zip.size()) + "\n";
    std::string hashes = "sha256 " + hexSha256(zip) + " maps.zip\n";
    for (const std::string name : {"b.txt", "c.txt"}) {
        serve(name, content(name));
        index += server.url("/" + name) + "\n" + name + "\n" +
                 std::to_string(content(name).size()) + "\n";
        hashes += "sha256 " + hexSha256(content(name)) + " " + name + "\n";
    }
    Route route;
    route.body = index + "\nQUELLWIND_MANIFEST 1\nrelease 1\n" + hashes;
    server.set("/index.idx", route);

    std::future<int> pass = startPass();
    ASSERT_TRUE(server.waitHeld("/maps.zip", kLong));
    EXPECT_TRUE(waitRequested({"/b.txt", "/c.txt"}));
    server.release("/maps.zip");
    ASSERT_EQ(pass.get(), kPassCompleted);
    EXPECT_EQ(test::readFile("b.txt"), content("b.txt"));
    EXPECT_EQ(test::readFile("c.txt"), content("c.txt"));
    EXPECT_EQ(test::readFile("maps/one.map"), "one\n");
    EXPECT_TRUE(strayTemps().empty());
}

// With a manifest, an archive whose download ran ahead and arrived has its items staged
// at the next turn, before its own; unless an entry listed before it, still to come,
// has an item's name: that entry's file loses the name to the item, as one after
// another, so the archive waits for its turn.
TEST_F(RunAhead, WithAManifestAnArchiveThatArrivedIsStagedBeforeItsTurn) {
    const struct {
        const char* name;
        const char* between;  // listed between the held first file and the archive
        bool early;           // the archive's items staged during the turn of `between`
    } cases[] = {
        {"no name in common", "b.txt", true},
        {"an item named as an entry before the archive", "x.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& left : std::filesystem::directory_iterator(mod.path()))
            std::filesystem::remove_all(left.path());
        server.clear();
        const std::string zip = test::buildZip({test::dosStoredItem("x.txt", "x of the archive\n"),
                                                test::dosStoredItem("maps/one.map", "one\n")});
        serve("maps.zip", zip);
        serve("a.txt", content("a.txt"), true);
        serve(c.between, content(c.between), true);
        serve("c.txt", content("c.txt"));
        publishRelease({{"a.txt", content("a.txt")},
                        {c.between, content(c.between)},
                        {"maps.zip", zip},
                        {"c.txt", content("c.txt")}});

        std::future<int> pass = startPass();
        ASSERT_TRUE(server.waitHeld("/a.txt", kLong));
        // The archive, queued behind the files before it, is fetched first and arrives.
        ASSERT_TRUE(waitRequested({"/maps.zip"}));
        waitWhole("maps.zip.tmp", zip.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server.release("/a.txt");
        ASSERT_TRUE(server.waitHeld("/" + std::string(c.between), kLong));
        const bool staged = waitExists("maps/one.map.tmp", std::chrono::seconds(c.early ? 20 : 1));
        EXPECT_EQ(staged, c.early);
        server.release("/" + std::string(c.between));
        ASSERT_EQ(pass.get(), kPassCompleted);
        EXPECT_EQ(test::readFile("x.txt"), "x of the archive\n");
        EXPECT_EQ(test::readFile("maps/one.map"), "one\n");
        EXPECT_EQ(test::readFile("c.txt"), content("c.txt"));
        EXPECT_TRUE(strayTemps().empty());
    }
}

// Two archives that hold one name: the later one in list order wins, as one entry after
// another would end, also when it arrives first and the earlier one is still on its way.
TEST_F(RunAhead, WithAManifestTheLaterOfTwoArchivesWinsANameBothHold) {
    const std::string base = test::buildZip(
        {test::dosStoredItem("x.txt", "x of base\n"), test::dosStoredItem("b.txt", "b of base\n")});
    const std::string patch = test::buildZip({test::dosStoredItem("x.txt", "x of the patch\n")});
    serve("a.txt", content("a.txt"), true);
    serve("base.zip", base, true);
    serve("patch.zip", patch);
    const std::vector<std::pair<std::string, std::string>> release = {
        {"a.txt", content("a.txt")}, {"base.zip", base}, {"patch.zip", patch}};
    publishRelease(release);

    std::future<int> pass = startPass();
    ASSERT_TRUE(server.waitHeld("/a.txt", kLong));
    // The patch, queued with the base before the files, arrives while the base is held.
    waitWhole("patch.zip.tmp", patch.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server.release("/a.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server.release("/base.zip");
    ASSERT_EQ(pass.get(), kPassCompleted);
    EXPECT_EQ(test::readFile("x.txt"), "x of the patch\n");
    EXPECT_EQ(test::readFile("b.txt"), "b of base\n");
    EXPECT_TRUE(strayTemps().empty());
    // And every start after it.
    server.clear();
    serve("a.txt", content("a.txt"));
    serve("base.zip", base);
    serve("patch.zip", patch);
    publishRelease(release);
    ASSERT_EQ(startPass().get(), kPassCompleted);
    EXPECT_EQ(test::readFile("x.txt"), "x of the patch\n");
}

// Names that are another entry's temporary or backup name: every listed file ends
// new, one at a time or run ahead, whatever is there before, and nothing else stays.
TEST_F(RunAhead, NamesLikeAnotherEntrysTemporaryOrBackupNameAllEndNew) {
    using Files = std::map<std::string, std::string>;
    // "old" has 3 bytes: b.txt's first backup name is b.txt.3.bak.
    const struct {
        const char* name;
        std::vector<std::string> listed;
        Files before;
    } cases[] = {
        {"the temporary name first", {"b.txt.tmp", "b.txt"}, {}},
        {"the temporary name after", {"b.txt", "b.txt.tmp"}, {}},
        {"both old", {"b.txt.tmp", "b.txt"}, {{"b.txt", "old"}, {"b.txt.tmp", "old"}}},
        {"the backup name first", {"b.txt.3.bak", "b.txt"}, {{"b.txt", "old"}}},
        {"the backup name after", {"b.txt", "b.txt.3.bak"}, {{"b.txt", "old"}}},
        {"the backup name there, old",
         {"b.txt", "b.txt.3.bak"},
         {{"b.txt", "old"}, {"b.txt.3.bak", "old"}}},
        {"each the other's temporary name",
         {"a", "a.tmp", "a.tmp.tmp", "a.1.tmp.tmp", "a.tmp.3.bak"},
         {{"a", "old"}, {"a.tmp", "old"}}},
    };
    for (const int jobs : {1, 6}) {
        downloader.setJobs(jobs);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
            for (const std::string& name : test::listFiles(mod.path().string()))
                if (name.rfind(".quellwind/", 0) != 0) systemFileSystem().remove(name);
            for (const auto& [name, bytes] : c.before) test::writeFile(name, bytes);
            publish(c.listed);
            ASSERT_EQ(startPass().get(), kPassCompleted);
            Files expected;
            for (const std::string& name : c.listed) expected[name] = content(name);
            Files after;
            for (const std::string& name : test::listFiles(mod.path().string()))
                if (name.rfind(".quellwind/", 0) != 0) after[name] = test::readFile(name);
            EXPECT_EQ(after, expected);
            for (const std::string& name : c.listed) EXPECT_EQ(count("/" + name), 1) << name;
            server.clear();
        }
    }
}

// Every request for a file answers 503 with Retry-After: 1, on its server and on the 16
// mirrors the manifest lists there. The server is waited out once for the whole pass:
// then each file tries every mirror once at each of its runs (ahead, and again at its
// turn), and the pass ends.
TEST_F(RunAhead, SixteenBusyMirrorsAreWaitedOutOnceForAllFiles) {
    std::mutex mutex;
    std::vector<std::string> asked;
    LoopbackServer busy([&](const std::string& head) {
        const std::size_t from = head.find(' ') + 1;
        std::lock_guard<std::mutex> lock(mutex);
        asked.push_back(head.substr(from, head.find(' ', from) - from));
        return std::string(
            "HTTP/1.1 503 Busy\r\nRetry-After: 1\r\nContent-Length: 4\r\n"
            "Connection: close\r\n\r\nbusy");
    });
    const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt"};
    std::string index = "QUELLWIND_HEADER\n";
    for (const std::string& name : names)
        index += busy.url("/f/" + name) + "\n" + name + "\n" +
                 std::to_string(content(name).size()) + "\n";
    index += "\nQUELLWIND_MANIFEST 1\nrelease 1\n";
    for (int i = 0; i < 16; ++i)
        index +=
            "mirror " + busy.url("/f/") + " " + busy.url("/m" + std::to_string(i) + "/") + "\n";
    for (const std::string& name : names)
        index += "sha256 " + hexSha256(content(name)) + " " + name + "\n";
    Route route;
    route.body = index;
    server.set("/index.idx", route);

    // One at a time, each file's 17 places are asked once, and the first once more after
    // the wait. Run ahead, a file that heard the server busy while its wait ran asks
    // once more after it too, and one that failed ahead runs again at its turn.
    const struct {
        int jobs;
        std::size_t least, most;
    } cases[] = {{1, 3 * 17 + 1, 3 * 17 + 1}, {6, 3 * 17 + 1, 5 * 17 + 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE("jobs " + std::to_string(c.jobs));
        downloader.setJobs(c.jobs);
        {
            std::lock_guard<std::mutex> lock(mutex);
            asked.clear();
        }
        ASSERT_EQ(startPass().get(), kEntryFailed);
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_GE(asked.size(), c.least);
        EXPECT_LE(asked.size(), c.most);
        for (const std::string& name : names) {
            EXPECT_FALSE(test::fileExists(name)) << name;
            EXPECT_GE(std::count(asked.begin(), asked.end(), "/m15/" + name), 1) << name;
        }
        EXPECT_TRUE(strayTemps().empty());
    }
}

}  // namespace
}  // namespace qw
