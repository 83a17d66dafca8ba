// The hash cache over real files: hits only while size and time are unchanged, misses
// read the file again, and what is written back follows the current pass.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/Encoding.h"
#include "platform/Files.h"
#include "platform/Sha256.h"
#include "tests/support/TestFiles.h"
#include "verify/HashCache.h"

namespace qw {
namespace {

using test::readFile;
using test::ScratchFolder;
using test::writeFile;

// A missing digest becomes a text that can't equal 64 hex digits, so a failed lookup shows up as a
// readable mismatch.
std::string hexOf(const std::optional<Sha256Digest>& digest) {
    return digest ? toHex(digest->data(), digest->size()) : "<none>";
}

// SHA-256 of the five bytes "hello"; the next constant is that of "world".
const std::string kHelloHash = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
const std::string kWorldHash = "486ea46224d1bb4fb680f34f7c9ad96a8f24ec88be73ea8e5a6c65260e9cb8a7";

class HashCacheTest : public ::testing::Test {
  protected:
    // Tests write through folder.at(name) but open by the bare name through files, so both forms
    // have to reach the same file.
    ScratchFolder folder{true};
    FileSystem& files = systemFileSystem();

    // The hash through a fresh cache loaded from disk, as at a new start.
    std::optional<Sha256Digest> ask(HashCache& cache, const std::string& name) {
        // Returns nothing when the file can't be opened. Otherwise the status comes from the same
        // open handle that the cache may read, so size, time and content belong to one file.
        FileOpenOptions options;
        options.access = FileAccess::Read;
        OpenedFile opened = files.open(name, options);
        if (!opened) return std::nullopt;
        return cache.hashOf(name, *opened.file, opened.file->status());
    }

    // Pins the modification time, which a plain write would set to the current time. Without it,
    // the tests couldn't rewrite a file and still present the time the cache had recorded.
    void setTime(const std::string& name, std::uint64_t fileTime) {
        FileOpenOptions options;
        options.access = FileAccess::Write;
        OpenedFile opened = files.open(name, options);
        ASSERT_TRUE(opened);
        FileTimes times;
        times.modification = fileTime;
        ASSERT_TRUE(opened.file->setTimes(times));
    }
};

TEST_F(HashCacheTest, HitsWhileSizeAndTimeStayAndRehashesOtherwise) {
    writeFile(folder.at("a.txt"), "hello");
    writeFile(folder.at("b b.txt"), "world");
    setTime("a.txt", 133000000000000000ull);
    setTime("b b.txt", 133000000000000000ull);
    {
        HashCache cache(files);
        cache.load();
        EXPECT_EQ(hexOf(ask(cache, "a.txt")), kHelloHash);
        EXPECT_EQ(hexOf(ask(cache, "b b.txt")), kWorldHash);
        // No saved hashes exist yet, so both files had to be read. The counter tells a hit from a
        // miss where the digest alone would look the same.
        EXPECT_EQ(cache.filesHashed(), 2u);
        EXPECT_TRUE(cache.save());
    }
    {
        // A new object shares no memory with the first, so its hits can only come from what save
        // wrote to disk.
        HashCache cache(files);
        cache.load();
        EXPECT_EQ(hexOf(ask(cache, "a.txt")), kHelloHash);
        EXPECT_EQ(hexOf(ask(cache, "b b.txt")), kWorldHash);
        EXPECT_EQ(cache.filesHashed(), 0u);
    }
    // Same size, same time, other bytes: the cache cannot see it (the price of not
    // reading); a changed time or size is seen.
    writeFile(folder.at("a.txt"), "HELLO");
    setTime("a.txt", 133000000000000000ull);
    writeFile(folder.at("b b.txt"), "world");
    // The content is the same as before and the time is higher by one, so only the time can cause
    // the miss.
    setTime("b b.txt", 133000000000000001ull);
    {
        HashCache cache(files);
        cache.load();
        // The file now holds "HELLO", yet the answer is the hash of "hello": size 5 and the pinned
        // time both match the record. The single file counted below is "b b.txt".
        EXPECT_EQ(hexOf(ask(cache, "a.txt")), kHelloHash);
        EXPECT_EQ(hexOf(ask(cache, "b b.txt")), kWorldHash);
        EXPECT_EQ(cache.filesHashed(), 1u);
        // The size goes from 5 to 6 after this cache has already answered for the file. The next
        // lookup must compare the status again and not reuse its earlier answer, which moves the
        // count from 1 to 2.
        writeFile(folder.at("a.txt"), "hello!");
        EXPECT_NE(hexOf(ask(cache, "a.txt")), kHelloHash);
        EXPECT_EQ(cache.filesHashed(), 2u);
    }
}

TEST_F(HashCacheTest, WritesBackOnlyWhatThisPassUsed) {
    writeFile(folder.at("a.txt"), "hello");
    writeFile(folder.at("b.txt"), "world");
    {
        HashCache cache(files);
        cache.load();
        ask(cache, "a.txt");
        ask(cache, "b.txt");
        ASSERT_TRUE(cache.save());
    }
    // Kept as the two-entry reference; the next pass asks for b.txt alone, so its saved text has
    // to be shorter.
    const std::string full = readFile(folder.at(".quellwind/hashes"));
    {
        HashCache cache(files);
        cache.load();
        ask(cache, "b.txt");
        ASSERT_TRUE(cache.save());
    }
    const std::string text = readFile(folder.at(".quellwind/hashes"));
    EXPECT_EQ(text.find("a.txt"), std::string::npos) << text;
    // The hash is followed by the file's size, 5 for "world".
    EXPECT_NE(text.find(kWorldHash + " 5 "), std::string::npos) << text;
    EXPECT_LT(text.size(), full.size());
    // Nothing changed: the file is not written again.
    std::filesystem::remove(folder.at(".quellwind/hashes"));
    writeFile(folder.at(".quellwind/hashes"), text);
    // Taken after the rewrite above, so that a later save is the only thing that could move it.
    const auto before = std::filesystem::last_write_time(folder.at(".quellwind/hashes"));
    {
        HashCache cache(files);
        cache.load();
        ask(cache, "b.txt");
        EXPECT_EQ(cache.filesHashed(), 0u);
        ASSERT_TRUE(cache.save());
    }
    EXPECT_EQ(std::filesystem::last_write_time(folder.at(".quellwind/hashes")), before);
}

TEST_F(HashCacheTest, RememberedDownloadsAndGarbledLines) {
    writeFile(folder.at("new.txt"), "hello");
    Sha256Digest digest{};
    // Fills the digest from its hex form, so that it can be handed to the cache as if a download
    // had just computed it.
    fromLowerHex(kHelloHash, digest.data(), digest.size());
    {
        HashCache cache(files);
        cache.load();
        // Records a hash without asking the cache to read the file. The last block proves the
        // record usable: new.txt is answered with no file hashed.
        cache.remember("new.txt", digest);
        cache.remember("absent.txt", digest);  // nothing to remember
        ASSERT_TRUE(cache.save());
    }
    std::string text = readFile(folder.at(".quellwind/hashes"));
    EXPECT_EQ(text.find("absent.txt"), std::string::npos);
    // Garbled lines around the good one are skipped.
    text += "zz\n" + std::string(64, 'g') + " 5 1 x.txt\n" + kHelloHash + " 5 x\n";
    // The junk goes in front of the proper first line, so even the good entry behind it is
    // dropped. The appended lines differ in kind: too few fields, 64 characters that aren't hex,
    // and a real hash with a broken remainder.
    writeFile(folder.at(".quellwind/hashes"), "junk\n" + text);
    {
        HashCache cache(files);
        cache.load();  // wrong first line: empty cache
        EXPECT_EQ(hexOf(ask(cache, "new.txt")), kHelloHash);
        // The right hash came back, but from reading the file: the entry for it was not used.
        EXPECT_EQ(cache.filesHashed(), 1u);
    }
    // The same text with its proper first line back in front, so one bad line costs only itself
    // and new.txt is a hit again.
    writeFile(folder.at(".quellwind/hashes"), text);
    {
        HashCache cache(files);
        cache.load();
        EXPECT_EQ(hexOf(ask(cache, "new.txt")), kHelloHash);
        EXPECT_EQ(cache.filesHashed(), 0u);
    }
}

}  // namespace
}  // namespace qw
