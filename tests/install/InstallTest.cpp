// Installing a plain file: download under the .tmp name, the put-aside loop over the
// backup names, the final rename, and what stays on disk in each situation.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "index/IndexReader.h"
#include "install/EntryInstaller.h"
#include "install/PassNames.h"
#include "tests/app/PassHarness.h"
#include "tests/support/ZipBuilder.h"

namespace qw {
namespace {

using test::bytesOf;
using test::PassHarness;
using test::writeFile;
using Files = std::map<std::string, std::string>;

// Checks how index entries are installed, first by the names derived for temporary and backup
// files, then by whole passes in a PassHarness. Each pass case prepares the folder, serves an
// index and scripts the downloads, runs the pass, and compares the exit status and the complete
// set of files left with its table row. The order matters: files, attributes and holds must be in
// place before run, and a held file is released before the folder is read.
const std::string kUrl = "http://127.0.0.1/files/readme.txt";
// Its 640 bytes give the size text in the backup names, as in readme.txt.640.bak.
const std::string kOld = bytesOf(640, 'o');
// 11 bytes long, the size an index record must state for it.
const std::string kNew = "NEW-VERSION";

TEST(InstallTest, DerivedNames) {
    EXPECT_EQ(tempName("readme.txt"), "readme.txt.tmp");
    EXPECT_EQ(backupName("readme.txt", "640"), "readme.txt.640.bak");
    // With no size known, the dots on both sides of the size text meet.
    EXPECT_EQ(backupName("readme.txt", ""), "readme.txt..bak");
    EXPECT_EQ(backupName("Data\\maps.zip", ""), "Data\\maps.zip..bak");
    // The text ".zip" counts anywhere in the name, not just at its end, so maps.zip.old and
    // a.zipper are archives. Letter case matters and the dot is needed: Manual.ZIP and mapszip are
    // not.
    for (const char* name : {"maps.zip", "maps.zip.old", "a.zipper", "Data\\maps.zip"})
        EXPECT_TRUE(isArchive(name)) << name;
    for (const char* name : {"Manual.ZIP", "maps.Zip", "mapszip", "readme.txt", ""})
        EXPECT_FALSE(isArchive(name)) << name;
}

// The temporary and backup names of an entry next to index entries named like them:
// the usual ones, byte for byte, unless the index lists one of them.
TEST(InstallTest, DerivedNamesAreNoneTheIndexLists) {
    // The candidates in the order they are tried, each one ".bak" longer than the one before.
    const std::vector<std::string> kUsual = {"readme.txt.640.bak", "readme.txt.640.bak.bak",
                                             "readme.txt.640.bak.bak.bak",
                                             "readme.txt.640.bak.bak.bak.bak"};
    // A listed temporary name makes room for a counted one, readme.txt.1.tmp.tmp. In the case with
    // three listed names, count 1 is itself listed, and count 2 would give readme.txt.2.tmp.tmp,
    // the usual temporary name of the listed readme.txt.2.tmp, so 3 is expected. Names match
    // whatever their letter case and separators, doubled ones too. Listed backup names are skipped
    // without shortening the list: four are still given.
    const struct {
        const char* name;
        std::vector<std::string> listed;
        std::string localName;
        std::string temp;
        std::vector<std::string> backups;
    } cases[] = {
        {"none like them",
         {"readme.txt", "readme.tmp", "a.txt.tmp.txt"},
         "readme.txt",
         "readme.txt.tmp",
         kUsual},
        {"the temporary name listed",
         {"readme.txt.tmp", "readme.txt"},
         "readme.txt",
         "readme.txt.1.tmp.tmp",
         kUsual},
        {"the listed one's own", {"readme.txt.tmp"}, "readme.txt.tmp", "readme.txt.tmp.tmp", {}},
        {"another case and separator",
         {"DATA//README.TXT.TMP"},
         "Data\\readme.txt",
         "Data\\readme.txt.1.tmp.tmp",
         {}},
        {"the first other names listed too",
         {"readme.txt.tmp", "readme.txt.1.tmp.tmp", "readme.txt.2.tmp"},
         "readme.txt",
         "readme.txt.3.tmp.tmp",
         kUsual},
        {"backup names listed",
         {"readme.txt.640.bak", "readme.txt.640.bak.bak.bak"},
         "readme.txt",
         "readme.txt.tmp",
         {"readme.txt.640.bak.bak", "readme.txt.640.bak.bak.bak.bak",
          "readme.txt.640.bak.bak.bak.bak.bak", "readme.txt.640.bak.bak.bak.bak.bak.bak"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchFolder folder(true);
        std::string index = "QUELLWIND_HEADER\n";
        // A record is three lines: URL, local name, size. Only the names matter here, so the
        // records share one URL and size.
        for (const std::string& name : c.listed) index += "http://127.0.0.1/f\n" + name + "\n1\n";
        writeFile("index.idx", index);
        IndexReader reader;
        ASSERT_EQ(reader.load(systemFileSystem(), "index.idx"), IndexReader::LoadResult::Loaded);
        PassNames names(reader.records());
        EXPECT_EQ(names.temp(c.localName), c.temp);
        EXPECT_EQ(names.temp(c.localName), c.temp);  // the same when asked again
        // tempMoved must be true exactly when the name differs from the plain .tmp form.
        EXPECT_EQ(names.tempMoved(c.localName), c.temp != tempName(c.localName));
        // An empty list in the table means that the backups are not checked for this case, not
        // that none are expected.
        if (!c.backups.empty()) {
            EXPECT_EQ(names.backups(c.localName, "640"), c.backups);
        }
    }
}

// What the scripted downloader does with the entry. In the table both failures leave the current
// file as it was, an empty .tmp file and exit status 1.
enum class Download { Ok, Fails, Cancelled };

struct PutAsideCase {
    const char* name;
    bool localPresent;
    bool localReadOnly;
    bool localHeld;   // open in another program for the whole pass
    Files leftovers;  // files there before the pass
    std::vector<std::string> readOnlyLeftovers;
    Download download;
    Files after;  // every file afterwards (the index is gone)
    // Files in `after` that are not named here must be writable.
    std::vector<std::string> readOnlyAfter;
    int exitStatus;
};

// Each of these is built from the one before, so their order must stay: constants in one file are
// initialised from top to bottom.
const std::string kBak1 = "readme.txt.640.bak";
const std::string kBak2 = kBak1 + ".bak";
const std::string kBak3 = kBak2 + ".bak";
const std::string kBak4 = kBak3 + ".bak";

TEST(InstallTest, PutAsideLoop) {
    // On success the old file's backup is gone again, so a case with a free backup name ends with
    // the new file alone. A read-only current file is the exception: its backup stays, still
    // read-only, and the pass succeeds. A writable leftover keeps its content and a later name is
    // used, but a read-only leftover at the first name fails the entry even though later names are
    // free. Where putting aside fails, the old file stays in place and the finished download stays
    // under its .tmp name.
    const PutAsideCase cases[] = {
        {"new file", false, false, false, {}, {}, Download::Ok, {{"readme.txt", kNew}}, {}, 0},
        {"free backup name",
         true,
         false,
         false,
         {},
         {},
         Download::Ok,
         {{"readme.txt", kNew}},
         {},
         0},
        {"leftover writable backup",
         true,
         false,
         false,
         {{kBak1, "LEFT1"}},
         {},
         Download::Ok,
         {{"readme.txt", kNew}, {kBak1, "LEFT1"}},
         {},
         0},
        {"leftover read-only backup",
         true,
         false,
         false,
         {{kBak1, "LEFT1"}},
         {kBak1},
         Download::Ok,
         {{"readme.txt", kOld}, {kBak1, "LEFT1"}, {"readme.txt.tmp", kNew}},
         {kBak1},
         1},
        {"three backup names taken, the fourth free",
         true,
         false,
         false,
         {{kBak1, "1"}, {kBak2, "2"}, {kBak3, "3"}},
         {},
         Download::Ok,
         {{"readme.txt", kNew}, {kBak1, "1"}, {kBak2, "2"}, {kBak3, "3"}},
         {},
         0},
        {"all four backup names taken",
         true,
         false,
         false,
         {{kBak1, "1"}, {kBak2, "2"}, {kBak3, "3"}, {kBak4, "4"}},
         {},
         Download::Ok,
         {{"readme.txt", kOld},
          {kBak1, "1"},
          {kBak2, "2"},
          {kBak3, "3"},
          {kBak4, "4"},
          {"readme.txt.tmp", kNew}},
         {},
         1},
        {"read-only current file",
         true,
         true,
         false,
         {},
         {},
         Download::Ok,
         {{"readme.txt", kNew}, {kBak1, kOld}},
         {kBak1},
         0},
        // Held open, it cannot be measured either: its size text is empty and the only
        // backup name tried is readme.txt..bak.
        {"current file that cannot be moved",
         true,
         false,
         true,
         {},
         {},
         Download::Ok,
         {{"readme.txt", kOld}, {"readme.txt.tmp", kNew}},
         {},
         1},
        {"download fails",
         true,
         false,
         false,
         {},
         {},
         Download::Fails,
         {{"readme.txt", kOld}, {"readme.txt.tmp", ""}},
         {},
         1},
        {"download cancelled",
         true,
         false,
         false,
         {{kBak1, "LEFT1"}},
         {},
         Download::Cancelled,
         {{"readme.txt", kOld}, {"readme.txt.tmp", ""}, {kBak1, "LEFT1"}},
         {},
         1},
        {"leftover .tmp from an earlier run",
         true,
         false,
         false,
         {{"readme.txt.tmp", "STALE"}},
         {},
         Download::Ok,
         {{"readme.txt", kNew}},
         {},
         0},
    };
    for (const PutAsideCase& c : cases) {
        SCOPED_TRACE(c.name);
        PassHarness pass;
        // The content is written before the attribute is set, as a read-only file could not be
        // written afterwards.
        if (c.localPresent) writeFile(pass.folder.at("readme.txt"), kOld);
        if (c.localReadOnly) pass.setReadOnly("readme.txt");
        for (const auto& [name, bytes] : c.leftovers) writeFile(pass.folder.at(name), bytes);
        for (const std::string& name : c.readOnlyLeftovers) pass.setReadOnly(name);
        if (c.localHeld) pass.hold("readme.txt");
        // One record of header, URL, name and size; the size is that of kNew even in the cases
        // whose download does not succeed.
        pass.serveIndex({"QUELLWIND_HEADER", kUrl, "readme.txt", std::to_string(kNew.size())});
        switch (c.download) {
            case Download::Ok:
                pass.downloader.serve(kUrl, kNew);
                break;
            case Download::Fails:
                pass.downloader.fail(kUrl);
                break;
            case Download::Cancelled:
                pass.downloader.cancel(kUrl);
                break;
        }

        EXPECT_EQ(pass.run(), c.exitStatus);
        // The hold lasts for the whole pass, and has to end before the contents are compared.
        pass.release();
        // Exactly one target in each case, also where the put-aside fails: the download goes to
        // the .tmp name and never straight to the final one.
        EXPECT_EQ(pass.entryTargets(), std::vector<std::string>{"readme.txt.tmp"});
        // The whole map is compared, so a backup left behind fails a case just as a missing file
        // does.
        EXPECT_EQ(pass.files(), c.after);
        // The attribute belongs to the file and not to the name: after a read-only readme.txt is
        // replaced, its backup is read-only and the new readme.txt is writable.
        for (const auto& [name, bytes] : c.after) {
            const bool readOnly = std::find(c.readOnlyAfter.begin(), c.readOnlyAfter.end(), name) !=
                                  c.readOnlyAfter.end();
            // The bare name is resolved against the current folder, which must therefore be the
            // pass's folder here.
            auto attributes = systemFileSystem().attributes(name);
            ASSERT_TRUE(attributes) << name;
            EXPECT_EQ((*attributes & kAttrReadOnly) != 0, readOnly) << name;
        }
    }
}

// The entry name may name a subfolder with '\' on every platform.
TEST(InstallTest, LocalNameInASubfolder) {
    PassHarness pass;
    std::filesystem::create_directory(pass.folder.at("Data"));
    writeFile(pass.folder.at("Data/readme.txt"), kOld);
    pass.serveIndex({"QUELLWIND_HEADER", kUrl, "Data\\readme.txt", "11"});
    pass.downloader.serve(kUrl, kNew);
    EXPECT_EQ(pass.run(), 0);
    // The names come back with '/' although the index used '\', and the single entry shows that no
    // backup or temporary file stays in the subfolder.
    EXPECT_EQ(pass.files(), (Files{{"Data/readme.txt", kNew}}));
}

// Every folder below `root`, '/'-separated, sorted; not .quellwind, which every pass
// makes for its lock.
std::vector<std::string> foldersBelow(const std::filesystem::path& root) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        // generic_string gives '/' on Windows as well, so one table of expected names serves every
        // platform.
        const std::string name = e.path().lexically_relative(root).generic_string();
        // The name is the path from the root, so only a top-level .quellwind is left out.
        if (e.is_directory() && name != ".quellwind") out.push_back(name);
    }
    // Directory iteration has no fixed order; sorting makes the list comparable and puts a folder
    // before those inside it.
    std::sort(out.begin(), out.end());
    return out;
}

// A release may bring files in folders the player does not have: the missing folders
// are made, one level at a time, before the download. A level that cannot be made
// fails that entry only.
TEST(InstallTest, MissingFoldersAreMadeBeforeTheDownload) {
    const std::string kRuins = "Maps\\DM_Ruins\\dm_ruins.mpk";
    struct Case {
        const char* name;
        std::vector<std::string> localNames;  // served from /files/0, /files/1, ...
        // Local names as the index spells them, not URLs.
        std::vector<std::string> failingDownloads;
        Files before;
        std::vector<std::string> foldersBefore;
        Files after;
        // The complete list afterwards, including folders that were there before.
        std::vector<std::string> foldersAfter;
        int exitStatus;
    };
    // The content tells which entry a file came from: in the case with three entries the second
    // fails, and Docs/guide.txt still holds "file 2". For the archive, its item lands in the top
    // folder and the archive itself is gone, while the folder made for its download remains.
    const Case cases[] = {
        {"two levels missing",
         {kRuins},
         {},
         {},
         {},
         {{"Maps/DM_Ruins/dm_ruins.mpk", "file 0"}},
         {"Maps", "Maps/DM_Ruins"},
         0},
        {"the first level there, '/' separators",
         {"Maps/DM_Ruins/dm_ruins.mpk"},
         {},
         {{"Maps/dm1.mpk", "mine"}},
         {"Maps"},
         {{"Maps/dm1.mpk", "mine"}, {"Maps/DM_Ruins/dm_ruins.mpk", "file 0"}},
         {"Maps", "Maps/DM_Ruins"},
         0},
        {"a doubled separator is one level",
         {"Docs\\\\guide.txt"},
         {},
         {},
         {},
         {{"Docs/guide.txt", "file 0"}},
         {"Docs"},
         0},
        {"a file where the first level must be: that entry fails, the others install",
         {"readme.txt", kRuins, "Docs\\guide.txt"},
         {},
         {{"Maps", "a file"}},
         {},
         {{"readme.txt", "file 0"}, {"Maps", "a file"}, {"Docs/guide.txt", "file 2"}},
         {"Docs"},
         1},
        {"a file where the second level must be",
         {kRuins},
         {},
         {{"Maps/DM_Ruins", "a file"}},
         {"Maps"},
         {{"Maps/DM_Ruins", "a file"}},
         {"Maps"},
         1},
        // With the empty temporary file that a failed download leaves anyway.
        {"the folders made for a failed download stay",
         {kRuins},
         {kRuins},
         {},
         {},
         {{"Maps/DM_Ruins/dm_ruins.mpk.tmp", ""}},
         {"Maps", "Maps/DM_Ruins"},
         1},
        {"an archive's download gets its folder too",
         {"Packs\\maps.zip"},
         {},
         {},
         {},
         {{"readme.txt", "FROM-ZIP"}},
         {"Packs"},
         0},
    };
    const std::string zip = test::buildZip({test::dosStoredItem("readme.txt", "FROM-ZIP")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassHarness pass;
        // Folders come first, because the files of `before` may lie in them.
        for (const std::string& folder : c.foldersBefore)
            std::filesystem::create_directories(pass.folder.at(folder));
        for (const auto& [name, bytes] : c.before) writeFile(pass.folder.at(name), bytes);
        std::vector<std::string> index = {"QUELLWIND_HEADER"};
        for (std::size_t i = 0; i < c.localNames.size(); ++i) {
            const std::string& name = c.localNames[i];
            const std::string url = "http://127.0.0.1/files/" + std::to_string(i);
            // The body depends on the entry's position, and the record below states its true size,
            // so a size mismatch cannot be what fails an entry.
            const std::string body = isArchive(name) ? zip : "file " + std::to_string(i);
            const bool fails = std::find(c.failingDownloads.begin(), c.failingDownloads.end(),
                                         name) != c.failingDownloads.end();
            if (fails) {
                pass.downloader.fail(url);
            } else {
                pass.downloader.serve(url, body);
            }
            index.insert(index.end(), {url, name, std::to_string(body.size())});
        }
        pass.serveIndex(index);

        EXPECT_EQ(pass.run(), c.exitStatus);
        // An entry whose folder cannot be made still counts as a target: the case with a file in
        // place of Maps expects three, although only two install.
        EXPECT_EQ(pass.entryTargets().size(), c.localNames.size());
        EXPECT_EQ(pass.files(), c.after);
        // Folders need a check of their own, since an empty one such as Packs does not appear
        // among the files.
        EXPECT_EQ(foldersBelow(pass.folder.path()), c.foldersAfter);
    }
}

}  // namespace
}  // namespace qw
