// Archive entries: unpacked into the working folder with the real zip reader, the
// downloaded archive removed, and how leftovers and broken downloads end.
#include <gtest/gtest.h>

#include "tests/app/PassHarness.h"
#include "tests/support/ZipBuilder.h"

namespace qw {
namespace {

using test::PassHarness;
using test::writeFile;
using Files = std::map<std::string, std::string>;

// The URL carries no archive suffix, so the choice to unpack follows the local name: the same
// bytes are unpacked as maps.zip and as maps.zip.old, but stay one file as Manual.ZIP.
const std::string kUrl = "http://127.0.0.1/files/archive";

// The last item is empty on purpose: an item of zero bytes must still appear as a file after
// unpacking.
const std::string kMapsZip = test::buildZip({
    test::dosStoredItem("readme.txt", "FROM-ZIP"),
    test::dosStoredItem("maps/dm1.map", "MAP-ONE"),
    test::dosStoredItem("maps/dm2.map", ""),
});

// One pass over an index with a single entry. The names in `readOnlyBefore` must also stand in
// `before`, since the files are written first and then locked.
struct ArchiveCase {
    const char* name;
    std::string localName;
    std::string downloaded;
    Files before;
    std::vector<std::string> readOnlyBefore;
    Files after;
    int exitStatus;
};

TEST(ArchiveTest, ArchiveEntries) {
    // The archive itself is absent here, and `after` is compared as a whole map, so a maps.zip
    // left behind fails the case.
    const Files unpacked = {
        {"readme.txt", "FROM-ZIP"}, {"maps/dm1.map", "MAP-ONE"}, {"maps/dm2.map", ""}};
    // Takes `files` by value, so `unpacked` stays as it is for the later cases. A name present in
    // both maps keeps the bytes from `files`, because insert skips existing keys.
    auto plus = [](Files files, Files more) {
        files.insert(more.begin(), more.end());
        return files;
    };
    const ArchiveCase cases[] = {
        {"maps.zip overwrites files of the same names",
         "maps.zip",
         kMapsZip,
         {{"readme.txt", "OLD"}, {"other.txt", "KEEP"}},
         {},
         plus(unpacked, {{"other.txt", "KEEP"}}),
         0},
        {"maps.zip.old is an archive too", "maps.zip.old", kMapsZip, {}, {}, unpacked, 0},
        {"Manual.ZIP is installed as a plain file",
         "Manual.ZIP",
         kMapsZip,
         {},
         {},
         {{"Manual.ZIP", kMapsZip}},
         0},
        {"not a zip archive: nothing extracted, download removed",
         "maps.zip",
         "this is not an archive",
         {{"readme.txt", "OLD"}},
         {},
         {{"readme.txt", "OLD"}},
         1},
        {"empty download", "maps.zip", "", {}, {}, {}, 1},
        {"a count of 2^63 items is no archive: the pass goes on and ends",
         "maps.zip",
         test::buildZip({test::dosStoredItem("readme.txt", "FROM-ZIP")},
                        test::ZipEnd{std::uint64_t{1} << 63, true}),
         {{"readme.txt", "OLD"}},
         {},
         {{"readme.txt", "OLD"}},
         1},
        {"leftover maps.zip..bak: four attempts, one unpacking",
         "maps.zip",
         kMapsZip,
         {{"maps.zip..bak", "LEFT"}},
         {},
         plus(unpacked, {{"maps.zip..bak", "LEFT"}}),
         0},
        {"an item that cannot be written does not stop the others",
         "maps.zip",
         kMapsZip,
         {{"readme.txt", "OLD"}},
         {"readme.txt"},
         {{"readme.txt", "OLD"}, {"maps/dm1.map", "MAP-ONE"}, {"maps/dm2.map", ""}},
         1},
    };
    for (const ArchiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        PassHarness pass;
        for (const auto& [name, bytes] : c.before) writeFile(pass.folder.at(name), bytes);
        for (const std::string& name : c.readOnlyBefore) pass.setReadOnly(name);
        // The listed size is 900 in each case, whatever is served, so the empty download has the
        // same kind of index as the good ones.
        pass.serveIndex({"QUELLWIND_HEADER", kUrl, c.localName, "900"});
        pass.downloader.serve(kUrl, c.downloaded);

        EXPECT_EQ(pass.run(), c.exitStatus);
        // Exactly one download is expected, also where unpacking fails or a leftover forces
        // several attempts: none of these may fetch the archive again.
        EXPECT_EQ(pass.entryTargets(), std::vector<std::string>{c.localName + ".tmp"});
        EXPECT_EQ(pass.files(), c.after);
    }
}

// The archive's own name never exists locally, so every start fetches and unpacks it
// again.
TEST(ArchiveTest, ArchiveIsFetchedAgainOnEveryStart) {
    PassHarness pass;
    // The size listed here is the archive's real one, so the second fetch cannot be put down to a
    // size mismatch.
    pass.serveIndex({"QUELLWIND_HEADER", kUrl, "maps.zip", std::to_string(kMapsZip.size())});
    pass.downloader.serve(kUrl, kMapsZip);
    EXPECT_EQ(pass.run(), 0);
    // The same harness runs again, so this pass starts with the items that the first one unpacked.
    EXPECT_EQ(pass.run(), 0);
    EXPECT_EQ(pass.entryTargets(), (std::vector<std::string>{"maps.zip.tmp", "maps.zip.tmp"}));
    EXPECT_EQ(pass.files().count("maps/dm1.map"), 1u);
}

}  // namespace
}  // namespace qw
