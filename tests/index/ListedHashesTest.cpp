// The manifest read in place from an index's bytes says what the manifest reader says
// of the same trailer and record names.
#include <gtest/gtest.h>

#include "index/IndexReader.h"
#include "index/ListedHashes.h"
#include "index/Manifest.h"
#include "platform/Files.h"
#include "tests/support/TestFiles.h"

namespace qw {
namespace {

// Two different hashes, so that a hash found under the wrong name shows up as a mismatch.
const std::string kHashA(64, 'a');
const std::string kHashB = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

std::string sha(const std::string& hash, const std::string& name) {
    return "sha256 " + hash + " " + name + "\n";
}

// Many records before the trailer: the names are sorted and found far from the start.
std::string longList() {
    std::string records;
    std::string hashes;
    for (int i = 0; i < 3000; ++i) {
        // 7919 and 3000 have no common factor, so each number from 0 to 2999 comes up exactly
        // once, but out of order: i = 1 gives 1919, i = 2 gives 838. A repeated name would make
        // the manifest invalid.
        const std::string name = "data\\" + std::to_string(i * 7919 % 3000) + ".pak";
        records += "http://h/" + std::to_string(i) + "\n" + name + "\n" + std::to_string(i) + "\n";
        hashes += sha(i % 2 ? kHashA : kHashB, name);
    }
    // The extra line break after the records makes the empty line that ends the list.
    return "QUELLWIND_HEADER\n" + records + "\nQUELLWIND_MANIFEST 1\nrelease 3\n" + hashes;
}

TEST(ListedHashes, AgreeWithTheManifestReader) {
    // Each record is three lines: address, name, size. The empty line that ends the list is left
    // to the text added after it, so head alone is a list that runs to the end of the file.
    const std::string head = "QUELLWIND_HEADER\nhttp://h/a\na.txt\n1\nhttp://h/b\nsub\\b.zip\n2\n";
    const std::string good = "\nQUELLWIND_MANIFEST 1\nrelease 5\nchannel beta\n" +
                             sha(kHashA, "a.txt") + sha(kHashB, "sub\\b.zip");
    struct Case {
        const char* name;
        std::string text;
        ManifestStatus expected;
    };
    // A 0x1A ends the text: the hash line for "c" after it is ignored, while the same line without
    // the 0x1A names no record and makes the manifest invalid. The case with a second release puts
    // the fault after the channel, when good values have already been read.
    const Case cases[] = {
        {"valid", head + good, ManifestStatus::Valid},
        {"valid, CR LF lines",
         "QUELLWIND_HEADER\r\nhttp://h/a\r\na.txt\r\n1\r\n\r\n"
         "QUELLWIND_MANIFEST 1\r\nrelease 5\r\n" +
             sha(kHashA, "a.txt"),
         ManifestStatus::Valid},
        {"valid, ended by 0x1A", head + good + "\x1a" + sha(kHashA, "c"), ManifestStatus::Valid},
        {"a record cut by 0x1A", "QUELLWIND_HEADER\nhttp://h/a\na.t\x1axt\n1\n",
         ManifestStatus::Missing},
        {"a long list", longList(), ManifestStatus::Valid},
        // "Música.ogg" in code page 1252: found by the name the reader gives.
        {"a name in the code page",
         "QUELLWIND_HEADER\nhttp://h/m\nM\xfasica.ogg\n1\n\nQUELLWIND_MANIFEST 1\nrelease 5\n" +
             sha(kHashA, "M\xfasica.ogg"),
         ManifestStatus::Valid},
        {"list runs to the end of the file", head, ManifestStatus::Missing},
        {"a last record without its size", "QUELLWIND_HEADER\nhttp://h/a\na.txt",
         ManifestStatus::Missing},
        {"no manifest after the list", head + "\nnotes\n", ManifestStatus::Missing},
        {"a later version", head + "\nQUELLWIND_MANIFEST 2\nrelease 5\n", ManifestStatus::Invalid},
        {"a hash missing", head + "\nQUELLWIND_MANIFEST 1\nrelease 5\n" + sha(kHashA, "a.txt"),
         ManifestStatus::Invalid},
        {"a hash twice", head + good + sha(kHashA, "a.txt"), ManifestStatus::Invalid},
        {"a hash of no record", head + good + sha(kHashA, "c"), ManifestStatus::Invalid},
        {"two records of one name",
         "QUELLWIND_HEADER\nhttp://h/a\na.txt\n1\nhttp://h/b\na.txt\n2\n\n"
         "QUELLWIND_MANIFEST 1\nrelease 5\n" +
             sha(kHashA, "a.txt"),
         ManifestStatus::Invalid},
        {"a bad release after the channel", head + good + "release 6\n", ManifestStatus::Invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchFolder folder;
        test::writeFile(folder.at("index.idx"), c.text);
        IndexReader reader;
        ASSERT_EQ(reader.load(systemFileSystem(), folder.at("index.idx")),
                  IndexReader::LoadResult::Loaded);
        // Other results of start() are let through, since the cases include lists that are cut
        // short or have no end.
        ASSERT_NE(reader.start(), IndexReader::StartResult::WrongHeader);
        std::vector<IndexEntry> entries;
        IndexEntry entry;
        while (reader.next(entry)) entries.push_back(entry);
        std::vector<std::string> names;
        for (const IndexEntry& e : entries) names.push_back(e.localName);
        Manifest expected;
        // The manifest reader gives the values to compare with, so its own status is checked
        // against the table first.
        ASSERT_EQ(parseManifest(reader.trailer(), names, expected), c.expected);

        ListedHashes listed;
        Manifest manifest;
        // Called with the reader at the end of its records, after the loop above has read them
        // all.
        ASSERT_EQ(listed.read(reader, manifest), c.expected);
        // Compared for invalid and missing manifests too: both readers must leave the same values
        // behind, whatever the status.
        EXPECT_EQ(manifest.release, expected.release);
        EXPECT_EQ(manifest.expires, expected.expires);
        EXPECT_EQ(manifest.channel, expected.channel);
        // The hashes stay with ListedHashes and are asked for through find(); the manifest gets
        // only the other values.
        EXPECT_TRUE(manifest.hashes.empty());
        // The hashes of a manifest that is not valid are never used: none are kept.
        for (const IndexEntry& e : entries) {
            const auto hash = expected.hashes.find(e.localName);
            if (c.expected != ManifestStatus::Valid || hash == expected.hashes.end()) {
                EXPECT_FALSE(listed.find(e.localName)) << e.localName;
            } else {
                EXPECT_EQ(listed.find(e.localName), hash->second) << e.localName;
            }
        }
        // A name no record has must come back empty even when the manifest is valid.
        EXPECT_FALSE(listed.find("not listed"));
        // The reader starts over: the records read again as before.
        std::size_t again = 0;
        while (reader.next(entry)) ++again;
        // Compares the count with the first pass, so a reader left at the trailer or in the middle
        // of the list fails here.
        EXPECT_EQ(again, entries.size());
    }
}

}  // namespace
}  // namespace qw
