// What the writer writes, the reader reads back: the records byte for byte and every
// manifest line, also with lines a later writer may add.
#include <gtest/gtest.h>

#include <map>

#include "base/SystemText.h"
#include "index/IndexReader.h"
#include "index/IndexWriter.h"
#include "index/ListedHashes.h"
#include "index/Manifest.h"
#include "platform/Files.h"
#include "tests/support/TestFiles.h"

namespace qw {
namespace {

// Writes index texts with indexText and manifestText, reads them back through IndexReader and
// compares records and manifest, then checks how releaseFileUrl escapes names. A text goes into a
// scratch file, its records are walked, and the trailer behind them is parsed as the manifest
// against the local names just read. Block maps also take a second path, through ListedHashes.
// Test digests repeat a single byte, so a hash attached to the wrong name shows as a mismatch.
Sha256Digest digestOf(std::uint8_t fill) {
    Sha256Digest digest;
    digest.fill(fill);
    return digest;
}

// The entries stay empty when start reports something other than Entries; the manifest fields
// count only if status is Valid.
struct ReadBack {
    std::vector<IndexEntry> entries;
    ManifestStatus status = ManifestStatus::Missing;
    Manifest manifest;
};

// The load is checked with EXPECT because gtest's ASSERT macros return without a value and so need
// a void function.
ReadBack readBack(const std::string& text) {
    test::ScratchFolder folder;
    const std::string path = folder.at("index.idx");
    test::writeFile(path, text);
    ReadBack back;
    IndexReader reader;
    EXPECT_EQ(reader.load(systemFileSystem(), path), IndexReader::LoadResult::Loaded);
    if (reader.start() == IndexReader::StartResult::Entries) {
        IndexEntry entry;
        while (reader.next(entry)) back.entries.push_back(entry);
    }
    // The names come from the records as read, not as written, because the manifest's hashes must
    // match the names in the reader's own encoding.
    std::vector<std::string> names;
    for (const IndexEntry& entry : back.entries) names.push_back(entry.localName);
    back.status = parseManifest(reader.trailer(), names, back.manifest);
    reader.close();
    return back;
}

// The size is compared as text, so "0" and "00" would count as different.
bool operator==(const IndexEntry& a, const IndexEntry& b) {
    return a.url == b.url && a.localName == b.localName && a.expectedSize == b.expectedSize;
}

TEST(IndexRoundTrip, WhatIsWrittenIsReadBack) {
    struct Case {
        const char* name;
        std::vector<IndexEntry> entries;
        std::optional<std::int64_t> expires;
        std::optional<std::string> channel;
        std::vector<Manifest::Mirror> mirrors;
        std::string laterLines;  // lines a later writer adds after the manifest's own
    };
    // The names hold a space, a non-ASCII letter, '#' and '?', which the URL escapes and the local
    // name keeps. The sizes include 4294967296, one more than 32 bits hold, and
    // 18446744073709551615, the largest 64-bit value.
    const std::vector<IndexEntry> awkward = {
        {releaseFileUrl("http://h/m/", {"LScripts", "mod lua.lua"}), "LScripts\\mod lua.lua", "0"},
        {releaseFileUrl("https://h:8080/a%20b/", {"Maps", "\xC3\xBC#1?.pkm"}),
         "Maps\\\xC3\xBC#1?.pkm", "18446744073709551615"},
        {"http://h/q?file=a&x=%2F", "deep\\er\\still\\data.pak", "4294967296"},
    };
    // An expiry or channel left out must come back absent, and the last case's expiry of 0 must
    // come back as a zero, not as none. Its later lines include an empty line, a keyword with
    // nothing after it and one that names a listed file.
    const Case cases[] = {
        {"no records", {}, std::nullopt, std::nullopt, {}, ""},
        {"awkward records, every line kind",
         awkward,
         1800057600,
         "beta-2.x_y",
         {{"http://h/", "https://mirror.example/pk/"}, {"http://h/m/", "http://[::1]:81/m?x="}},
         ""},
        {"no expiry, no channel", awkward, std::nullopt, std::nullopt, {}, ""},
        {"unknown keywords skipped",
         awkward,
         0,
         "stable",
         {},
         "later-line http://mirror.example/m/\nblocks 4096 " + std::string(64, 'c') +
             " deep\\er\\still\\data.pak\n\nlater-keyword-alone\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Manifest manifest;
        // Needs more than 32 bits, so a release cut short on the way would not compare equal.
        manifest.release = 20261217041500ull;
        manifest.expires = c.expires;
        manifest.channel = c.channel;
        manifest.mirrors = c.mirrors;
        // Record 0 gets a digest of 01 bytes, record 1 of 02 bytes, and so on.
        for (std::size_t i = 0; i < c.entries.size(); ++i)
            manifest.hashes[c.entries[i].localName] = digestOf(static_cast<std::uint8_t>(i + 1));

        const ReadBack back = readBack(indexText(c.entries, manifest) + c.laterLines);
        // The reader gives the text in UTF-8: on Windows, the bytes taken in the ANSI
        // code page.
        ASSERT_EQ(back.entries.size(), c.entries.size());
        // Rebuilt under the converted names, since the manifest read back is keyed by those and
        // not by the names the writer was given.
        std::map<std::string, Sha256Digest> hashes;
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            const IndexEntry expected{fromSystemText(c.entries[i].url),
                                      fromSystemText(c.entries[i].localName),
                                      c.entries[i].expectedSize};
            // The operator above sits in an unnamed namespace, where argument-dependent lookup
            // from inside gtest's EXPECT_EQ would not find it, so the comparison is made here.
            EXPECT_TRUE(back.entries[i] == expected) << back.entries[i].localName;
            hashes[expected.localName] = manifest.hashes[c.entries[i].localName];
        }
        ASSERT_EQ(back.status, ManifestStatus::Valid);
        EXPECT_EQ(back.manifest.release, manifest.release);
        EXPECT_EQ(back.manifest.expires, manifest.expires);
        EXPECT_EQ(back.manifest.channel, manifest.channel);
        EXPECT_EQ(back.manifest.mirrors, manifest.mirrors);
        EXPECT_EQ(back.manifest.hashes, hashes);
    }
}

// Block map lines come back through both readers: the one over the trailer's lines and
// the pass's own over the index's bytes; a program that knows none skips them.
TEST(IndexRoundTrip, BlockMapsAreReadBack) {
    const std::vector<IndexEntry> entries = {
        {"http://h/big%20pack.pak", "Data\\big pack.pak", "300000000"},
        {"http://h/small.txt", "small.txt", "12"},
    };
    Manifest manifest;
    manifest.release = 3;
    manifest.hashes["Data\\big pack.pak"] = digestOf(1);
    manifest.hashes["small.txt"] = digestOf(2);
    // Only the first record gets a block map; the second must come back without one.
    manifest.blockMaps["Data\\big pack.pak"] = {"maps/" + std::string(64, 'e') + ".qwmap",
                                                digestOf(9)};
    const std::string text = indexText(entries, manifest);
    // The digest follows the keyword, each byte of 9 written as 09, and the newline in the search
    // pins the keyword to the start of a line.
    EXPECT_NE(text.find("\nblockmap 0909090909"), std::string::npos);

    const ReadBack back = readBack(text);
    ASSERT_EQ(back.status, ManifestStatus::Valid);
    EXPECT_EQ(back.manifest.blockMaps, manifest.blockMaps);

    test::ScratchFolder folder;
    test::writeFile(folder.at("index.idx"), text);
    IndexReader reader;
    ASSERT_EQ(reader.load(systemFileSystem(), folder.at("index.idx")),
              IndexReader::LoadResult::Loaded);
    // The records are not walked with next here: ListedHashes gets the reader straight after
    // start.
    reader.start();
    ListedHashes listed;
    Manifest read;
    ASSERT_EQ(listed.read(reader, read), ManifestStatus::Valid);
    EXPECT_EQ(read.blockMaps, manifest.blockMaps);
}

// A hash for a name no record has would make the manifest invalid, so the writer lists
// only the records' own, in their order.
TEST(IndexRoundTrip, OnlyTheRecordsHashesAreWritten) {
    Manifest manifest;
    manifest.release = 7;
    manifest.hashes["a"] = digestOf(0xAB);
    manifest.hashes["b"] = digestOf(0x01);
    manifest.hashes["gone"] = digestOf(0x02);
    const std::string ones = "0101010101010101010101010101010101010101010101010101010101010101";
    const std::string abs = "abababababababababababababababababababababababababababababababab";
    // The map would give a before b; asking for b first shows that the order comes from the list
    // of names. Expiry, channel and mirrors are unset and leave no line.
    EXPECT_EQ(manifestText(manifest, {"b", "a"}),
              "QUELLWIND_MANIFEST 1\nrelease 7\nsha256 " + ones + " b\nsha256 " + abs + " a\n");
}

TEST(IndexRoundTrip, ReleaseFileUrls) {
    struct Case {
        std::vector<std::string> parts;
        std::string url;
    };
    // Each part is escaped on its own and the parts are joined with '/'. Letters, '-', '.', '_'
    // and '~' stay as they are; other bytes become '%' and two upper-case hex digits, so the two
    // bytes of one UTF-8 letter give %C3%BC.
    const Case cases[] = {
        {{"readme.txt"}, "http://h/m/readme.txt"},
        {{"LScripts", "mod lua.lua"}, "http://h/m/LScripts/mod%20lua.lua"},
        {{"a#b?c%d&e+f", "~x-y_z."}, "http://h/m/a%23b%3Fc%25d%26e%2Bf/~x-y_z."},
        {{"\xC3\xBC\x7F"}, "http://h/m/%C3%BC%7F"},
    };
    for (const Case& c : cases) EXPECT_EQ(releaseFileUrl("http://h/m/", c.parts), c.url);
}

}  // namespace
}  // namespace qw
