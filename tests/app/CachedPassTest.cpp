// Whole update passes with the cache, through the real downloader and HTTP client
// against a loopback server that honours validators and ranges: archives revalidated
// instead of fetched, broken downloads resumed, and a cache that cannot be used
// changing nothing but the economy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "app/UpdatePass.h"
#include "app/UpdateServices.h"
#include "base/Encoding.h"
#include "base/FileError.h"
#include "cache/DownloadCache.h"
#include "delta/BlockMap.h"
#include "dialog/DialogDownloader.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Sha256.h"
#include "tests/app/PassHarness.h"
#include "tests/delta/StringSources.h"
#include "tests/dialog/RecordingView.h"
#include "tests/support/ForwardingFiles.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ZipBuilder.h"

namespace qw {
namespace {

using test::LoopbackServer;
using test::Route;

std::string bytes(std::size_t size, int seed) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('A' + (i * 11 + i / 7 + static_cast<std::size_t>(seed)) % 26);
    return text;
}

std::string archive(const std::map<std::string, std::string>& items) {
    std::vector<test::ZipItem> list;
    for (const auto& [name, data] : items) {
        test::ZipItem item;
        item.name = name;
        item.data = data;
        list.push_back(item);
    }
    return test::buildZip(list);
}

std::string hexSha256(const std::string& data) {
    std::unique_ptr<Sha256> hasher = createSha256();
    hasher->update(data.data(), data.size());
    const Sha256Digest digest = hasher->finish();
    return toHex(digest.data(), digest.size());
}

const std::map<std::string, std::string> kMaps = {{"maps/one.map", bytes(30000, 1)},
                                                  {"maps/two.map", bytes(20000, 2)}};

struct Published {
    std::string path;       // on the server
    std::string localName;  // in the index
    std::string body;
    std::string etag;
    // Every answer's body breaks off after these bytes (of the rest, for a range).
    std::size_t breakAt = std::string::npos;
    // The server ignores ranges while its bodies break: a break that persists through
    // the pass's own resumes.
    bool breakPersists = true;
    // Listed in the index but not on the server (404).
    bool served = true;
};

// A disk that something else fills while the pass runs: the space it reports stays,
// but writes past `room` bytes (counted from when it was set) fail as on a full disk.
class FillingDisk : public test::ForwardingFileSystem {
  public:
    OpenedFile open(const std::string& path, const FileOpenOptions& options) override {
        OpenedFile opened = ForwardingFileSystem::open(path, options);
        if (opened && options.access != FileAccess::Read)
            opened.file = std::make_unique<File>(*this, std::move(opened.file), path);
        return opened;
    }
    std::optional<std::uint64_t> room;

  private:
    class File : public test::ForwardingFile {
      public:
        File(FillingDisk& disk, std::unique_ptr<qw::File> inner, std::string path)
            : ForwardingFile(std::move(inner)), disk_(disk), path_(std::move(path)) {}
        void write(const void* data, std::size_t size) override {
            if (disk_.room && size > *disk_.room) throw FileError(ENOSPC, "write", path_);
            if (disk_.room) *disk_.room -= size;
            ForwardingFile::write(data, size);
        }

      private:
        FillingDisk& disk_;
        std::string path_;
    };
};

class CachedPass : public ::testing::Test {
  protected:
    // Serves the index of `files`, each with its validators; with `manifest`, the
    // index lists each file's SHA-256.
    void publish(const std::vector<Published>& files, bool manifest = false,
                 const std::string& moreManifestLines = "") {
        std::string index = "QUELLWIND_HEADER\n";
        for (const Published& f : files) {
            Route route;
            route.body = f.body;
            route.etag = f.etag;
            route.lastModified = "Tue, 03 Jun 2025 10:00:00 GMT";
            route.breakAt = f.breakAt;
            route.honourRanges = f.breakAt == std::string::npos || !f.breakPersists;
            if (f.served) server.set(f.path, route);
            index += server.url(f.path) + "\n" + f.localName + "\n" +
                     std::to_string(f.body.size()) + "\n";
        }
        if (manifest) {
            index += "\nQUELLWIND_MANIFEST 1\nrelease 1\n";
            for (const Published& f : files)
                index += "sha256 " + hexSha256(f.body) + " " + f.localName + "\n";
            index += moreManifestLines;
        }
        Route indexRoute;
        indexRoute.body = index;
        server.set("/index.idx", indexRoute);
        indexBytes = index.size();
    }

    int pass() {
        bodyBefore = server.bodyBytesSent();
        return runUpdatePass(services, server.url("/index.idx"));
    }
    // Body bytes of the last pass's entries (its index not counted).
    std::uint64_t entryBytes() const { return server.bodyBytesSent() - bodyBefore - indexBytes; }

    // The mod folder without Quellwind's own files.
    std::map<std::string, std::string> modFiles() const {
        std::map<std::string, std::string> out;
        for (const std::string& name : test::listFiles(mod.path().string()))
            if (name.rfind(".quellwind/", 0) != 0) out[name] = test::readFile(name);
        return out;
    }
    // What the game reads: without the staged files waiting under temporary names.
    std::map<std::string, std::string> gameFiles() const {
        std::map<std::string, std::string> out = modFiles();
        for (auto it = out.begin(); it != out.end();)
            it = it->first.size() > 4 && it->first.compare(it->first.size() - 4, 4, ".tmp") == 0
                     ? out.erase(it)
                     : std::next(it);
        return out;
    }
    std::size_t cacheFiles() const {
        return test::fileExists(kCacheFolder) ? test::listFiles(kCacheFolder).size() : 0;
    }

    test::ScratchFolder mod{true};
    LoopbackServer server;
    FillingDisk disk;
    std::unique_ptr<HttpClient> http = createHttpClient();
    DialogDownloader downloader{[] { return std::make_unique<test::RecordingView>(); }, *http,
                                disk};
    test::ScriptedPrompt prompt;
    DownloadCache cache{disk};
    std::vector<std::string> errors;
    UpdateServices services{disk,
                            prompt,
                            downloader,
                            nullptr,
                            [this](const std::string& text) { errors.push_back(text); },
                            "",
                            &cache};
    std::uint64_t bodyBefore = 0;
    std::size_t indexBytes = 0;
};

TEST_F(CachedPass, AnUnchangedArchiveIsUnpackedFromItsCopyWithoutABody) {
    const std::string zip = archive(kMaps);
    publish({{"/maps.zip", "maps.zip", zip, "\"m1\""}});
    ASSERT_EQ(pass(), kPassCompleted);
    EXPECT_EQ(entryBytes(), zip.size());
    const std::map<std::string, std::string> installed = modFiles();
    EXPECT_EQ(installed.size(), 2u);

    // A player deletes one item and changes the other: the unpacking restores both.
    systemFileSystem().remove("maps/one.map");
    test::writeFile("maps/two.map", "edited");
    ASSERT_EQ(pass(), kPassCompleted);
    EXPECT_EQ(entryBytes(), 0u);
    EXPECT_EQ(server.lastRequestHeader("If-None-Match"), "\"m1\"");
    EXPECT_TRUE(modFiles() == installed);
    EXPECT_EQ(cacheFiles(), 2u);
}

TEST_F(CachedPass, AChangedArchiveComesWholeAndReplacesTheCopy) {
    publish({{"/maps.zip", "maps.zip", archive(kMaps), "\"m1\""}});
    ASSERT_EQ(pass(), kPassCompleted);

    std::map<std::string, std::string> newer = kMaps;
    newer["maps/one.map"] = bytes(31000, 5);
    const std::string zip = archive(newer);
    publish({{"/maps.zip", "maps.zip", zip, "\"m2\""}});
    ASSERT_EQ(pass(), kPassCompleted);
    EXPECT_EQ(entryBytes(), zip.size());
    EXPECT_TRUE(test::readFile("maps/one.map") == newer["maps/one.map"]);
    const std::optional<KeptFile> copy = cache.archiveCopy("maps.zip", server.url("/maps.zip"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->validators.etag, "\"m2\"");
    EXPECT_EQ(cacheFiles(), 2u);
}

// The block map of `file` served at `path`, and its manifest line for `localName`.
std::string publishMap(LoopbackServer& server, const std::string& path, const std::string& file,
                       const std::string& localName, bool rightHash = true) {
    test::StringSource source(file);
    const std::string map = blockMapBytes(*buildBlockMap(source, file.size()));
    Route route;
    route.body = map;
    server.set(path, route);
    return "blockmap " + hexSha256(rightHash ? map : map + "x") + " " + path.substr(1) + " " +
           localName + "\n";
}

std::map<std::string, std::string> largeItems(int changed) {
    std::map<std::string, std::string> items;
    for (int i = 0; i < 20; ++i)
        items["maps/item" + std::to_string(i) + ".dat"] =
            test::noise(40000 + 1000 * static_cast<std::size_t>(i)).substr(i == changed ? 7 : 0);
    return items;
}

TEST_F(CachedPass, AChangedArchiveWithAMapIsMadeFromItsCopyAndItsChangedBlocks) {
    const std::string first = archive(largeItems(-1));
    publish({{"/maps.zip", "maps.zip", first, "\"m1\""}}, true);
    ASSERT_EQ(pass(), kPassCompleted);

    const std::map<std::string, std::string> newer = largeItems(10);
    const std::string zip = archive(newer);
    publish({{"/maps.zip", "maps.zip", zip, "\"m2\""}}, true,
            publishMap(server, "/maps/m.qwmap", zip, "maps.zip"));
    ASSERT_EQ(pass(), kPassCompleted);
    EXPECT_LT(entryBytes(), zip.size() / 5);
    for (const auto& [name, data] : newer) EXPECT_TRUE(test::readFile(name) == data) << name;
    // Kept with the server's name for the new version: the next start costs no body.
    const std::optional<KeptFile> copy = cache.archiveCopy("maps.zip", server.url("/maps.zip"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->validators.etag, "\"m2\"");
    EXPECT_TRUE(test::readFile(copy->dataPath) == zip);
    ASSERT_EQ(pass(), kPassCompleted);
    EXPECT_EQ(entryBytes(), 0u);
}

TEST_F(CachedPass, AChangedFileWithAMapCostsItsChangesOrComesWhole) {
    const std::string old = test::noise(600000);
    std::string changed = old;
    changed.replace(300000, 100, std::string(100, 'x'));
    const struct {
        const char* name;
        bool rightHash;
        bool delta;
    } cases[] = {{"a good map", true, true}, {"a map of another hash", false, false}};
    // With transfers running ahead, the pack's delta runs while the small file before it
    // is shown.
    for (const int jobs : {1, 6}) {
        downloader.setJobs(jobs);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
            test::writeFile("pack.pak", old);
            std::filesystem::remove("a.txt");
            publish({{"/a.txt", "a.txt", "new a", "\"a\""},
                     {"/pack.pak", "pack.pak", changed, "\"p2\""}},
                    true, publishMap(server, "/maps/p.qwmap", changed, "pack.pak", c.rightHash));
            ASSERT_EQ(pass(), kPassCompleted);
            EXPECT_TRUE(test::readFile("pack.pak") == changed);
            EXPECT_TRUE(test::readFile("a.txt") == "new a");
            EXPECT_FALSE(test::fileExists("pack.pak.tmp"));
            if (c.delta) {
                EXPECT_LT(entryBytes(), changed.size() / 20);
            } else {
                EXPECT_GE(entryBytes(), changed.size());
            }
        }
    }
}

// A delta update that ran ahead of its turn and failed has had its map: the turn fetches
// the file whole rather than the map once more.
TEST_F(CachedPass, AMapFetchedAheadIsFetchedOnce) {
    const std::string old = test::noise(600000);
    std::string changed = old;
    changed.replace(300000, 100, std::string(100, 'x'));
    downloader.setJobs(6);
    test::writeFile("pack.pak", old);
    Published pack{"/pack.pak", "pack.pak", changed, "\"p2\""};
    pack.served = false;
    publish({{"/a.txt", "a.txt", "new a", "\"a\""}, pack}, true,
            publishMap(server, "/maps/p.qwmap", changed, "pack.pak"));
    // The small file's dialog stays open until the pack has failed in the background.
    Route held;
    held.body = "new a";
    held.holdAt = 1;
    server.set("/a.txt", held);
    std::future<int> result = std::async(std::launch::async, [this] { return pass(); });
    ASSERT_TRUE(server.waitHeld("/a.txt", std::chrono::seconds(20)));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto asked = [this](const std::string& path) {
        const std::vector<std::string> seen = server.requests();
        return std::count(seen.begin(), seen.end(), path);
    };
    while ((asked("/pack.pak") == 0 || test::fileExists("pack.pak.tmp")) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(test::fileExists("pack.pak.tmp"));
    Route served;
    served.body = changed;
    server.set("/pack.pak", served);
    server.release("/a.txt");
    ASSERT_EQ(result.get(), kPassCompleted);
    EXPECT_TRUE(test::readFile("pack.pak") == changed);
    EXPECT_EQ(asked("/maps/p.qwmap"), 1);
}

TEST_F(CachedPass, ABrokenDownloadIsResumedByTheNextStart) {
    const std::string file = bytes(300000, 3);
    const std::size_t cut = file.size() * 60 / 100;
    publish({{"/big.pak", "big.pak", file, "\"b1\"", cut}});
    EXPECT_EQ(pass(), kEntryFailed);
    EXPECT_FALSE(test::fileExists("big.pak"));
    EXPECT_FALSE(test::fileExists("big.pak.tmp"));
    EXPECT_TRUE(cache.partial(server.url("/big.pak")));

    publish({{"/big.pak", "big.pak", file, "\"b1\""}});
    ASSERT_EQ(pass(), kPassCompleted);
    EXPECT_EQ(entryBytes(), file.size() - cut);
    EXPECT_TRUE(test::readFile("big.pak") == file);
    EXPECT_FALSE(cache.partial(server.url("/big.pak")));
    EXPECT_EQ(cacheFiles(), 0u);
}

TEST_F(CachedPass, AConnectionLostMidFileGoesOnAtOnceEachByteFetchedOnce) {
    // Two breaks, two resumes: the file completes in the same pass, its hash checked
    // over bytes from three answers.
    const std::string file = bytes(300000, 6);
    const std::size_t cut = file.size() * 40 / 100;
    publish({{"/big.pak", "big.pak", file, "\"b1\"", cut, false}}, true);
    ASSERT_EQ(pass(), kPassCompleted);
    EXPECT_EQ(entryBytes(), file.size());
    EXPECT_TRUE(test::readFile("big.pak") == file);
    EXPECT_FALSE(cache.partial(server.url("/big.pak")));
    EXPECT_EQ(cacheFiles(), 0u);
}

TEST_F(CachedPass, AMirrorTakesOverAFileItsServerHasLostOnlyThroughAValidManifest) {
    const std::string file = bytes(30000, 8);
    test::LoopbackServer mirror;
    mirror.set("/pk/big.pak", Route{file});
    const std::string mirrorLine = "mirror " + server.url("/") + " " + mirror.url("/pk/") + "\n";
    Published lost{"/big.pak", "big.pak", file, "\"b1\""};
    lost.served = false;

    publish({lost}, true, mirrorLine);
    ASSERT_EQ(pass(), kPassCompleted);
    EXPECT_TRUE(test::readFile("big.pak") == file);
    EXPECT_EQ(mirror.requests(), std::vector<std::string>{"/pk/big.pak"});

    // A manifest that does not hold (here: a hash for no record) names no mirror.
    systemFileSystem().remove("big.pak");
    publish({lost}, true, mirrorLine + "sha256 " + std::string(64, 'a') + " other.pak\n");
    EXPECT_EQ(pass(), kEntryFailed);
    EXPECT_FALSE(test::fileExists("big.pak"));
    EXPECT_EQ(mirror.requests().size(), 1u);
}

TEST_F(CachedPass, TheIndexComesFromTheFirstOfItsUrlsThatGivesIt) {
    EXPECT_EQ(splitIndexUrls(" a  b\tc "), (std::vector<std::string>{"a", "b", "c"}));
    const std::string file = bytes(1000, 9);
    publish({{"/a.pak", "a.pak", file, "\"a1\""}});
    // No server, then no index, then the index.
    const std::string urls = "http://127.0.0.1:1/index.idx  " + server.url("/none.idx") + "\t" +
                             server.url("/index.idx");
    EXPECT_EQ(runUpdatePass(services, urls), kPassCompleted);
    EXPECT_TRUE(test::readFile("a.pak") == file);
    EXPECT_FALSE(test::fileExists("index.idx"));
}

TEST_F(CachedPass, ACacheThatCannotBeUsedChangesNothingButTheEconomy) {
    const std::string zip = archive(kMaps);
    const std::string file = bytes(50000, 4);
    std::vector<Published> release = {{"/maps.zip", "maps.zip", zip, "\"m1\""},
                                      {"/big.pak", "big.pak", file, "\"b1\""}};
    // A file where the cache's folder would be, at either level.
    for (const char* blocker : {".quellwind", ".quellwind/cache"}) {
        SCOPED_TRACE(blocker);
        if (std::string(blocker) != ".quellwind") systemFileSystem().createFolder(".quellwind");
        test::writeFile(blocker, "in the way");
        release[1].breakAt = 20000;
        publish(release);
        EXPECT_EQ(pass(), kEntryFailed);  // the archive arrives, the file breaks off
        release[1].breakAt = std::string::npos;
        publish(release);
        ASSERT_EQ(pass(), kPassCompleted);
        EXPECT_EQ(entryBytes(), zip.size() + file.size());
        EXPECT_TRUE(test::readFile("big.pak") == file);
        EXPECT_TRUE(test::readFile("maps/one.map") == kMaps.at("maps/one.map"));
        ASSERT_EQ(pass(), kPassCompleted);
        EXPECT_EQ(entryBytes(), zip.size());
        EXPECT_EQ(test::readFile(blocker), "in the way");
        systemFileSystem().remove(blocker);
        systemFileSystem().remove("big.pak");
    }
}

TEST_F(CachedPass, ACopyGoneBadOnDiskIsFetchedAgainNotFailed) {
    const std::string zip = archive(kMaps);
    publish({{"/maps.zip", "maps.zip", zip, "\"m1\""}});
    ASSERT_EQ(pass(), kPassCompleted);
    const std::optional<KeptFile> copy = cache.archiveCopy("maps.zip", server.url("/maps.zip"));
    ASSERT_TRUE(copy);
    test::writeFile(copy->dataPath, std::string(zip.size(), 'x'));  // same length, no archive
    systemFileSystem().remove("maps/one.map");

    ASSERT_EQ(pass(), kPassCompleted);
    EXPECT_EQ(entryBytes(), zip.size());
    EXPECT_TRUE(test::readFile("maps/one.map") == kMaps.at("maps/one.map"));
    EXPECT_TRUE(test::readFile(copy->dataPath) == zip);
}

TEST_F(CachedPass, KeptBytesThatDoNotMakeTheListedFileAreCaughtAndFetchedAgain) {
    // The server changes its files without changing their validators; the manifest's
    // hashes catch what the validators let through.
    const std::string v1 = bytes(300000, 7);
    std::string v2 = v1;
    for (std::size_t i = 0; i < v2.size(); i += 1000) v2[i] = '#';
    const std::size_t cut = v1.size() * 60 / 100;
    publish({{"/big.pak", "big.pak", v1, "\"same\"", cut}}, true);
    EXPECT_EQ(pass(), kEntryFailed);
    ASSERT_TRUE(cache.partial(server.url("/big.pak")));

    publish({{"/big.pak", "big.pak", v2, "\"same\""}}, true);
    ASSERT_EQ(pass(), kPassCompleted);
    EXPECT_EQ(entryBytes(), (v2.size() - cut) + v2.size());  // the resumed try, then all
    EXPECT_TRUE(test::readFile("big.pak") == v2);
    EXPECT_EQ(cacheFiles(), 0u);

    // An archive's kept copy that the server still calls current.
    const std::string zip1 = archive(kMaps);
    std::map<std::string, std::string> changed = kMaps;
    changed["maps/two.map"] = bytes(20000, 9);
    const std::string zip2 = archive(changed);
    publish({{"/maps.zip", "maps.zip", zip1, "\"m\""}}, true);
    ASSERT_EQ(pass(), kPassCompleted);
    publish({{"/maps.zip", "maps.zip", zip2, "\"m\""}}, true);
    ASSERT_EQ(pass(), kPassCompleted);
    EXPECT_EQ(entryBytes(), zip2.size());
    EXPECT_TRUE(test::readFile("maps/two.map") == changed["maps/two.map"]);
    EXPECT_TRUE(test::readFile(cache.archiveCopy("maps.zip", server.url("/maps.zip"))->dataPath) ==
                zip2);
}

TEST_F(CachedPass, EntriesThatLeaveTheIndexLeaveTheCache) {
    const std::string file = bytes(100000, 6);
    publish({{"/a.zip", "a.zip", archive({{"a.txt", "a"}}), "\"a\""},
             {"/b.zip", "b.zip", archive({{"b.txt", "b"}}), "\"b\""},
             {"/big.pak", "big.pak", file, "\"p\"", 30000}});
    EXPECT_EQ(pass(), kEntryFailed);
    EXPECT_EQ(cacheFiles(), 6u);

    publish({{"/a.zip", "a.zip", archive({{"a.txt", "a"}}), "\"a\""}});
    ASSERT_EQ(pass(), kPassCompleted);
    EXPECT_EQ(cacheFiles(), 2u);
    EXPECT_TRUE(cache.archiveCopy("a.zip", server.url("/a.zip")));
}

TEST_F(CachedPass, APassOfManyFilesTakesOneConnection) {
    std::vector<Published> files;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(i) + ".dat";
        files.push_back({"/" + name, name, bytes(3000 + static_cast<std::size_t>(i), i), ""});
    }
    publish(files);
    ASSERT_EQ(pass(), kPassCompleted);
    EXPECT_EQ(modFiles().size(), 40u);
    EXPECT_EQ(server.connections(), 1);
}

// The disk fills up while a release is staged: the files the game reads stay as they
// were, the bytes that arrived are kept, and a start with room again only fetches the
// rest and switches the whole release in.
TEST_F(CachedPass, ADiskThatFillsUpDuringStagingKeepsTheOldReleaseAndTheBytesThatArrived) {
    const std::string oldPack = bytes(200000, 1);
    const std::string newPack = bytes(400000, 2);
    const std::string zip = archive(kMaps);
    publish({{"/a.txt", "a.txt", "a of release 1", "\"a1\""},
             {"/pack.dat", "pack.dat", oldPack, "\"p1\""}},
            true);
    ASSERT_EQ(pass(), kPassCompleted);
    const std::map<std::string, std::string> release1 = modFiles();

    struct Case {
        const char* name;
        std::uint64_t room;
        const char* why;
        // Bytes fetched again by the next start.
        std::uint64_t packAgain;
        std::uint64_t zipAgain;
    } const cases[] = {
        {"the pack's download", 150000, "pack.dat could not be downloaded", newPack.size(), 0},
        {"the archive's items", 20000, "maps.zip could not be unpacked", newPack.size(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pack is written in one gathered piece larger than the room: it fails
        // without taking any, whenever it runs beside the archive.
        publish({{"/a.txt", "a.txt", "a of release 2!", "\"a2\""},
                 {"/maps.zip", "maps.zip", zip, "\"m1\""},
                 {"/pack.dat", "pack.dat", newPack, "\"p2\""}},
                true);
        errors.clear();
        disk.room = c.room;
        EXPECT_EQ(pass(), kEntryFailed);
        EXPECT_TRUE(gameFiles() == release1);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(),
                  std::string("Release 1 was not installed: ") + c.why + ". No file was changed.");

        disk.room.reset();
        errors.clear();
        std::map<std::string, std::uint64_t> sent;
        for (const char* path : {"/a.txt", "/pack.dat", "/maps.zip"})
            sent[path] = server.bodyBytesSent(path);
        ASSERT_EQ(pass(), kPassCompleted) << ::testing::PrintToString(errors);
        for (auto& [path, before] : sent) before = server.bodyBytesSent(path) - before;
        // What was staged whole is not fetched again; a download the full disk cut
        // short is (its bytes were let go to give the disk its room back).
        EXPECT_EQ(sent, (std::map<std::string, std::uint64_t>{
                            {"/a.txt", 0}, {"/maps.zip", c.zipAgain}, {"/pack.dat", c.packAgain}}));
        EXPECT_EQ(test::readFile("pack.dat"), newPack);
        EXPECT_EQ(test::readFile("maps/two.map"), kMaps.at("maps/two.map"));

        // Back to release 1 for the next case.
        publish({{"/a.txt", "a.txt", "a of release 1", "\"a1\""},
                 {"/pack.dat", "pack.dat", oldPack, "\"p1\""}},
                true);
        ASSERT_EQ(pass(), kPassCompleted);
        for (const char* item : {"maps/one.map", "maps/two.map"}) systemFileSystem().remove(item);
    }
}

}  // namespace
}  // namespace qw
