// The cache of downloads in a real scratch mod folder: what it keeps, what it hands
// back, what it refuses, and what a prune leaves.
#include <gtest/gtest.h>

#include <algorithm>

#include "cache/DownloadCache.h"
#include "platform/Files.h"
#include "tests/support/TestFiles.h"

namespace qw {
namespace {

using test::fileExists;
using test::readFile;
using test::writeFile;

// Two hosts with the same path, so only a comparison of the full URL tells them apart.
const char kUrl[] = "http://updates.example/mod/maps.zip";
const char kOtherUrl[] = "http://mirror.example/mod/maps.zip";

// The date is set whatever the etag is, so tagged("") stands for a server that sends a date but no
// etag.
Validators tagged(const std::string& etag) {
    Validators v;
    v.etag = etag;
    v.lastModified = "Tue, 03 Jun 2025 10:00:00 GMT";
    return v;
}

// The scratch folder is the first member, so it exists before the cache is built and goes away
// after it. Each test gets a new one and starts without kept files.
class CacheTest : public ::testing::Test {
  protected:
    // A cache folder that was never created counts as empty, so a test can count files without
    // knowing whether anything was kept.
    std::vector<std::string> cacheFiles() const {
        if (!fileExists(kCacheFolder)) return {};
        return test::listFiles(kCacheFolder);
    }

    test::ScratchFolder mod{true};
    FileSystem& files = systemFileSystem();
    DownloadCache cache{files};
};

TEST_F(CacheTest, AKeptArchiveComesBackForItsNameAndUrlOnly) {
    writeFile("maps.zip.tmp", "archive bytes");
    ASSERT_TRUE(cache.keepArchive("maps.zip", kUrl, "maps.zip.tmp", tagged("\"v1\"")));
    // Keeping takes the file away from the caller's path. When keeping fails, as tests below show,
    // the file stays where it was.
    EXPECT_FALSE(fileExists("maps.zip.tmp"));

    const std::optional<KeptFile> copy = cache.archiveCopy("maps.zip", kUrl);
    ASSERT_TRUE(copy);
    EXPECT_EQ(readFile(copy->dataPath), "archive bytes");
    // "archive bytes" is 13 characters, and for a whole archive length and total agree.
    EXPECT_EQ(copy->length, 13u);
    EXPECT_EQ(copy->total, 13u);
    EXPECT_EQ(copy->validators.etag, "\"v1\"");
    EXPECT_FALSE(cache.archiveCopy("maps.zip", kOtherUrl));
    EXPECT_FALSE(cache.archiveCopy("other.zip", kUrl));
    // The same URL kept as an archive must not be offered for resuming: the kinds do not answer
    // for each other.
    EXPECT_FALSE(cache.partial(kUrl));

    // A newer version replaces the copy.
    writeFile("maps.zip.tmp", "newer archive bytes");
    ASSERT_TRUE(cache.keepArchive("maps.zip", kUrl, "maps.zip.tmp", tagged("\"v2\"")));
    EXPECT_EQ(readFile(cache.archiveCopy("maps.zip", kUrl)->dataPath), "newer archive bytes");
    EXPECT_EQ(cache.archiveCopy("maps.zip", kUrl)->validators.etag, "\"v2\"");
    // One data file and its record. A replacement that left the older pair behind would give more.
    EXPECT_EQ(cacheFiles().size(), 2u);
}

TEST_F(CacheTest, DataThatDisagreesWithItsRecordIsNotHandedBack) {
    writeFile("maps.zip.tmp", "archive bytes");
    ASSERT_TRUE(cache.keepArchive("maps.zip", kUrl, "maps.zip.tmp", tagged("\"v1\"")));
    const std::string data = cache.archiveCopy("maps.zip", kUrl)->dataPath;

    // The record still says 13 bytes, so longer data is refused by its size.
    writeFile(data, "archive bytes, grown");
    EXPECT_FALSE(cache.archiveCopy("maps.zip", kUrl));
    files.remove(data);
    EXPECT_FALSE(cache.archiveCopy("maps.zip", kUrl));
    // Only the data is put back here, yet the copy is valid again: the two refusals above left the
    // record in place.
    writeFile(data, "archive bytes");
    EXPECT_TRUE(cache.archiveCopy("maps.zip", kUrl));
    // The data is whole now, but the record stops after its second line and no longer parses,
    // which is enough to refuse the copy.
    writeFile(data + ".meta", "QUELLWIND_CACHE_RECORD 1\nkind archive\n");
    EXPECT_FALSE(cache.archiveCopy("maps.zip", kUrl));
}

// Without an etag or a date there is nothing to ask the server about later. The refusal must leave
// the caller's file untouched, since it is still to be used.
TEST_F(CacheTest, AnArchiveWithoutValidatorsIsNotKept) {
    writeFile("maps.zip.tmp", "archive bytes");
    EXPECT_FALSE(cache.keepArchive("maps.zip", kUrl, "maps.zip.tmp", Validators()));
    EXPECT_EQ(readFile("maps.zip.tmp"), "archive bytes");
    EXPECT_FALSE(cache.archiveCopy("maps.zip", kUrl));
}

// Resuming needs a validator that is good for a range request, a known total, and some but not all
// of the bytes. HTTP does not allow a weak etag for this, so "W/" alone fails, while a date alone
// passes. With 100 of 100 bytes there is nothing left to ask for.
TEST_F(CacheTest, APartialIsKeptOnlyWhenItCanBeResumed) {
    const struct {
        const char* name;
        std::string bytes;
        Validators validators;
        std::uint64_t total;
        bool kept;
    } cases[] = {
        {"etag", "first bytes", tagged("\"v1\""), 100, true},
        {"date only", "first bytes", tagged(""), 100, true},
        {"weak etag only", "first bytes", Validators{"W/\"v1\"", ""}, 100, false},
        {"no validators", "first bytes", Validators(), 100, false},
        {"nothing there", "", tagged("\"v1\""), 100, false},
        {"everything there", std::string(100, 'x'), tagged("\"v1\""), 100, false},
        {"unknown total", "first bytes", tagged("\"v1\""), 0, false},
    };
    // The order is the one a download follows: get the slot, write the bytes into it, then record
    // them. All cases share one URL and so depend on the case before having left nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string slot = cache.partialSlot(kUrl);
        // An empty slot name means the cache cannot be used, so this stops before a write to no
        // path.
        ASSERT_NE(slot, "");
        writeFile(slot, c.bytes);
        EXPECT_EQ(cache.recordPartial(kUrl, c.validators, c.total), c.kept);
        const std::optional<KeptFile> partial = cache.partial(kUrl);
        ASSERT_EQ(partial.has_value(), c.kept);
        if (c.kept) {
            EXPECT_EQ(partial->dataPath, slot);
            EXPECT_EQ(partial->length, c.bytes.size());
            EXPECT_EQ(partial->total, c.total);
            EXPECT_EQ(partial->validators.forRange(), c.validators.forRange());
            cache.dropPartial(kUrl);
            EXPECT_FALSE(cache.partial(kUrl));
        }
        // Holds for refused cases too: recordPartial removes the data it will not record, so no
        // file is left without a record.
        EXPECT_TRUE(cacheFiles().empty());
    }
}

TEST_F(CacheTest, PruneLeavesTheWholeEntriesOfTheIndexOnly) {
    for (const char* name : {"maps.zip", "gone.zip", "sub\\skins.zip"}) {
        // The three archives share one URL and differ by name alone, so the name must be part of
        // what tells entries apart.
        writeFile("a.tmp", name);
        ASSERT_TRUE(cache.keepArchive(name, kUrl, "a.tmp", tagged("\"v1\"")));
    }
    for (const char* url : {"http://u/kept.bin", "http://u/gone.bin"}) {
        writeFile(cache.partialSlot(url), "some bytes");
        ASSERT_TRUE(cache.recordPartial(url, tagged("\"v1\""), 1000));
    }
    // Leftovers of a crash and strangers.
    writeFile(std::string(kCacheFolder) + "/a-0000000000000000", "data without a record");
    writeFile(std::string(kCacheFolder) + "/a-0000000000000001.meta.tmp", "half a record");
    writeFile(std::string(kCacheFolder) + "/notes.txt", "stranger");
    // Taken before the prune, because afterwards archiveCopy gives nothing to read the path from.
    const std::string orphanedRecord = cache.archiveCopy("gone.zip", kUrl)->dataPath + ".meta";

    // The lists may name what was never kept, such as never.zip, or a URL without a partial, such
    // as kUrl. Neither creates anything.
    cache.prune({"maps.zip", "sub\\skins.zip", "never.zip"}, {"http://u/kept.bin", kUrl});
    EXPECT_TRUE(cache.archiveCopy("maps.zip", kUrl));
    EXPECT_TRUE(cache.archiveCopy("sub\\skins.zip", kUrl));
    EXPECT_FALSE(cache.archiveCopy("gone.zip", kUrl));
    EXPECT_TRUE(cache.partial("http://u/kept.bin"));
    EXPECT_FALSE(cache.partial("http://u/gone.bin"));
    EXPECT_FALSE(fileExists(orphanedRecord));
    // Two archives and one partial remain, each as data and record: 3 * 2 = 6. The crash leftovers
    // and the stranger are gone, so the folder must hold nothing but the cache's own files.
    EXPECT_EQ(cacheFiles().size(), 6u);

    cache.prune({}, {});
    EXPECT_TRUE(cacheFiles().empty());
}

TEST_F(CacheTest, TheIndexCopiesComeBackForTheirUrlAndOutlastEveryPrune) {
    const std::string indexUrl = "http://updates.example/mod/index.idx";
    writeFile("index.idx", "QUELLWIND_HEADER\n");
    writeFile("index.idx.minisig", "signature");
    // As with archives, no validators means not kept, and the file stays in place for the second
    // try below.
    EXPECT_FALSE(cache.keepIndex("index.idx", indexUrl, Validators()));
    EXPECT_TRUE(fileExists("index.idx"));
    ASSERT_TRUE(cache.keepIndex("index.idx", indexUrl, tagged("\"i\"")));
    ASSERT_TRUE(cache.keepIndex("index.idx.minisig", indexUrl + ".minisig", tagged("\"s\"")));
    EXPECT_FALSE(fileExists("index.idx"));
    EXPECT_FALSE(fileExists("index.idx.minisig"));

    const std::optional<KeptFile> copy = cache.indexCopy("index.idx", indexUrl);
    ASSERT_TRUE(copy);
    EXPECT_EQ(readFile(copy->dataPath), "QUELLWIND_HEADER\n");
    EXPECT_EQ(copy->validators.etag, "\"i\"");
    EXPECT_FALSE(cache.indexCopy("index.idx", "http://mirror.example/mod/index.idx"));
    // The index is kept under its own kind: neither the archive lookup nor the partial one finds
    // it, even with the right name and URL.
    EXPECT_FALSE(cache.archiveCopy("index.idx", indexUrl));
    EXPECT_FALSE(cache.partial(indexUrl));

    // The same call that empties the cache of archives and partials leaves both index entries, 2 *
    // 2 = 4 files.
    cache.prune({}, {});
    EXPECT_TRUE(cache.indexCopy("index.idx", indexUrl));
    EXPECT_TRUE(cache.indexCopy("index.idx.minisig", indexUrl + ".minisig"));
    EXPECT_EQ(cacheFiles().size(), 4u);
    // The index and its signature are separate entries. Dropping one leaves the data and record of
    // the other, and a caller that wants both gone has to drop both.
    cache.dropIndex("index.idx");
    EXPECT_FALSE(cache.indexCopy("index.idx", indexUrl));
    EXPECT_EQ(cacheFiles().size(), 2u);
}

// Sizes are keyed by name for archives and by URL for partials. A partial is judged by its total
// of 1000, not by the 10 bytes it has so far: 1000 stays and 999 goes. The archive has 7 bytes
// where 8 are listed and goes although its name is listed. An entry without a listed size is not
// judged by size.
TEST_F(CacheTest, PruneDropsKeptFilesOfAnotherSizeThanTheListedOne) {
    writeFile("a.tmp", "archive");  // 7 bytes
    ASSERT_TRUE(cache.keepArchive("maps.zip", kUrl, "a.tmp", tagged("\"v1\"")));
    for (const char* url : {"http://u/listed.bin", "http://u/other.bin", "http://u/free.bin"}) {
        writeFile(cache.partialSlot(url), "some bytes");
        ASSERT_TRUE(cache.recordPartial(url, tagged("\"v1\""), 1000));
    }
    // A listed size for the partials of two URLs and the archive; none for the third.
    cache.prune({"maps.zip"},
                {kUrl, "http://u/listed.bin", "http://u/other.bin", "http://u/free.bin"},
                {{"maps.zip", 8}, {"http://u/listed.bin", 1000}, {"http://u/other.bin", 999}});
    EXPECT_FALSE(cache.archiveCopy("maps.zip", kUrl));
    EXPECT_TRUE(cache.partial("http://u/listed.bin"));
    EXPECT_FALSE(cache.partial("http://u/other.bin"));
    EXPECT_TRUE(cache.partial("http://u/free.bin"));
    EXPECT_EQ(cacheFiles().size(), 4u);
}

TEST_F(CacheTest, ACacheThatCannotBeUsedIsEmpty) {
    // A file where a folder should be, at either level.
    for (const char* blocker : {".quellwind", ".quellwind/cache"}) {
        SCOPED_TRACE(blocker);
        // The second round needs a real .quellwind folder to put the blocker in. That works
        // because the first round removed its file of the same name at the end.
        if (std::string(blocker) == ".quellwind/cache") {
            ASSERT_TRUE(files.createFolder(".quellwind"));
        }
        writeFile(blocker, "not a folder");
        writeFile("maps.zip.tmp", "archive bytes");
        EXPECT_FALSE(cache.keepArchive("maps.zip", kUrl, "maps.zip.tmp", tagged("\"v1\"")));
        EXPECT_EQ(readFile("maps.zip.tmp"), "archive bytes");
        EXPECT_FALSE(cache.archiveCopy("maps.zip", kUrl));
        EXPECT_EQ(cache.partialSlot(kUrl), "");
        EXPECT_FALSE(cache.recordPartial(kUrl, tagged("\"v1\""), 100));
        EXPECT_FALSE(cache.partial(kUrl));
        cache.prune({}, {});
        // Prune must not take the blocker for a leftover of its own and delete it.
        EXPECT_EQ(readFile(blocker), "not a folder");
        files.remove(blocker);
    }
}

TEST_F(CacheTest, ACopyThatCannotBeReplacedStaysAndTheNewArchiveIsLeftAlone) {
    writeFile("maps.zip.tmp", "archive bytes");
    ASSERT_TRUE(cache.keepArchive("maps.zip", kUrl, "maps.zip.tmp", tagged("\"v1\"")));
    const std::string data = cache.archiveCopy("maps.zip", kUrl)->dataPath;
    // The read-only attribute makes replacing the data fail while reading it still works.
    ASSERT_TRUE(files.setAttributes(data, kAttrReadOnly));

    writeFile("maps.zip.tmp", "newer archive bytes");
    EXPECT_FALSE(cache.keepArchive("maps.zip", kUrl, "maps.zip.tmp", tagged("\"v2\"")));
    EXPECT_EQ(readFile("maps.zip.tmp"), "newer archive bytes");
    // The old copy lost its record, so its stale validators are never sent again.
    EXPECT_FALSE(cache.archiveCopy("maps.zip", kUrl));
}

}  // namespace
}  // namespace qw
