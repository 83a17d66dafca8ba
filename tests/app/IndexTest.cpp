// Reading the update index and the out-of-date test, through whole passes over real
// files: which entries get downloaded, what becomes of "index.idx", the exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "index/IndexReader.h"
#include "install/LocalFile.h"
#include "tests/app/PassHarness.h"

namespace qw {
namespace {

using test::bytesOf;
using test::PassHarness;
using test::writeFile;

const std::string kHeader = "QUELLWIND_HEADER";
const std::string kReadmeUrl = "http://127.0.0.1/files/readme.txt";
const std::string kPakUrl = "http://127.0.0.1/files/data.pak";
const std::string kNotesUrl = "http://127.0.0.1/files/notes.txt";

struct IndexCase {
    const char* name;
    std::vector<std::string> lines;
    std::string eol;                           // "" when the last line has no line end
    std::vector<std::string> expectedTargets;  // entry downloads, in order
    bool indexStays;
    int exitStatus;
};

// The server offers readme.txt (4 bytes), data.pak (3 bytes) and notes.txt (5 bytes);
// no local file exists, except notes.txt (2 bytes) where a case says so.
TEST(IndexTest, IndexVariants) {
    const std::vector<std::string> twoEntries = {kHeader, kReadmeUrl, "readme.txt", "4",
                                                 kPakUrl, "data.pak", "3"};
    auto with = [](std::vector<std::string> lines, std::vector<std::string> more) {
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    const IndexCase cases[] = {
        {"LF line ends", twoEntries, "\n", {"readme.txt.tmp", "data.pak.tmp"}, false, 0},
        {"CR LF line ends", twoEntries, "\r\n", {"readme.txt.tmp", "data.pak.tmp"}, false, 0},
        {"lower-case header",
         with({"quellwind_header"}, {kReadmeUrl, "readme.txt", "4"}),
         "\n",
         {},
         true,
         2},
        {"header followed by a blank",
         with({kHeader + " "}, {kReadmeUrl, "readme.txt", "4"}),
         "\n",
         {},
         true,
         2},
        {"byte-order mark before the header",
         with({"\xEF\xBB\xBF" + kHeader}, {kReadmeUrl, "readme.txt", "4"}),
         "\n",
         {},
         true,
         2},
        {"no header", {kReadmeUrl, "readme.txt", "4"}, "\n", {}, true, 2},
        {"header alone", {kHeader}, "\n", {}, true, 0},
        {"header alone without line end", {kHeader}, "", {}, true, 0},
        {"blank URL line after the header",
         {kHeader, "", kReadmeUrl, "readme.txt", "4"},
         "\n",
         {},
         true,
         0},
        {"last record with a URL only",
         with(twoEntries, {kNotesUrl}),
         "\n",
         {"readme.txt.tmp", "data.pak.tmp"},
         false,
         0},
        {"last record without size, local file absent",
         {kHeader, kNotesUrl, "absent.txt"},
         "",
         {},
         false,
         0},
        {"blank line after the second entry",
         with(twoEntries, {"", kNotesUrl, "notes.txt", "5"}),
         "\n",
         {"readme.txt.tmp", "data.pak.tmp"},
         false,
         0},
        {"end-of-text byte ends the list",
         with({kHeader, kReadmeUrl, "readme.txt", "4"}, {"\x1A" + kPakUrl, "data.pak", "3"}),
         "\n",
         {"readme.txt.tmp"},
         false,
         0},
        {"a name listed again after its download is current",
         with({kHeader, kReadmeUrl, "readme.txt", "4"}, {kReadmeUrl, "readme.txt", "4"}),
         "\n",
         {"readme.txt.tmp"},
         false,
         0},
        {"a name listed again with another size",
         with({kHeader, kPakUrl, "data.pak", ""}, {kPakUrl, "data.pak", "3"}),
         "\n",
         {"data.pak.tmp"},
         false,
         0},
        {"a failed entry does not stop the pass",
         with({kHeader, "http://127.0.0.1/files/missing.bin", "missing.bin", "9"},
              {kReadmeUrl, "readme.txt", "4"}),
         "\n",
         {"missing.bin.tmp", "readme.txt.tmp"},
         false,
         1},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        PassHarness pass;
        pass.serveIndex(c.lines, c.eol.empty() ? "\n" : c.eol, !c.eol.empty());
        pass.downloader.serve(kReadmeUrl, "RDME");
        pass.downloader.serve(kPakUrl, "PAK");
        pass.downloader.serve(kNotesUrl, "NOTES");

        EXPECT_EQ(pass.run(), c.exitStatus);
        EXPECT_EQ(pass.entryTargets(), c.expectedTargets);
        EXPECT_EQ(test::fileExists(pass.folder.at("index.idx")), c.indexStays);
        auto files = pass.files();
        for (const std::string& target : c.expectedTargets) {
            const std::string local = target.substr(0, target.size() - 4);
            if (local == "missing.bin") continue;
            const std::string expected = local == "readme.txt" ? "RDME" : "PAK";
            EXPECT_EQ(files[local], expected) << local;
        }
    }
}

// A record with URL and local name but no size line is out of date only when the
// local file can be opened.
TEST(IndexTest, RecordWithoutSizeFetchesAnExistingLocalFile) {
    PassHarness pass;
    writeFile(pass.folder.at("notes.txt"), "NO");
    pass.serveIndex({kHeader, kNotesUrl, "notes.txt"}, "\n", false);
    pass.downloader.serve(kNotesUrl, "NOTES");
    EXPECT_EQ(pass.run(), 0);
    EXPECT_EQ(pass.entryTargets(), std::vector<std::string>{"notes.txt.tmp"});
    EXPECT_EQ(pass.files(), (std::map<std::string, std::string>{{"notes.txt", "NOTES"}}));
}

// How the pass ends when the index itself is not usable: nothing listed is touched and
// whatever the download left stays on disk.
TEST(IndexTest, UnusableIndexEndsThePassWithStatusTwo) {
    const std::string index = kHeader + "\n" + kReadmeUrl + "\nreadme.txt\n4\n";
    const std::string url = test::kTestIndexUrl;
    const std::pair<const char*, std::function<void(PassHarness&)>> endings[] = {
        {"download failed", [&](PassHarness& p) { p.downloader.fail(url); }},
        {"download cancelled", [&](PassHarness& p) { p.downloader.cancel(url); }},
        {"empty file downloaded", [&](PassHarness& p) { p.downloader.serve(url, ""); }},
        {"index read-only after the download",
         [&](PassHarness& p) {
             p.downloader.serve(url, index, [&p](const std::string& t) { p.setReadOnly(t); });
         }},
        {"index held open by another program",
         [&](PassHarness& p) {
             p.downloader.serve(url, index, [&p](const std::string& t) { p.hold(t); });
         }},
    };
    for (const auto& [name, arrange] : endings) {
        SCOPED_TRACE(name);
        PassHarness pass;
        writeFile(pass.folder.at("readme.txt"), "OLD");
        pass.downloader.serve(kReadmeUrl, "RDME");
        arrange(pass);
        EXPECT_EQ(pass.run(), 2);
        EXPECT_FALSE(pass.initInstanceResult);
        pass.release();
        EXPECT_TRUE(pass.entryTargets().empty());
        EXPECT_EQ(pass.files()["readme.txt"], "OLD");
        EXPECT_TRUE(test::fileExists(pass.folder.at("index.idx")));
    }
}

// The index stays open, not shared, through every download of the pass.
TEST(IndexTest, IndexIsHeldOpenDuringEntryDownloads) {
    PassHarness pass;
    pass.serveIndex({kHeader, kReadmeUrl, "readme.txt", "4", kPakUrl, "data.pak", "3"});
    pass.downloader.serve(kReadmeUrl, "RDME");
    pass.downloader.serve(kPakUrl, "PAK");
    int openedDuringDownload = 0;
    pass.downloader.onEachDownload([&](const std::string& target) {
        if (target == "index.idx") return;
        FileOpenOptions options;
        options.access = FileAccess::Read;
        options.share = FileShare::Read;
        if (systemFileSystem().open("index.idx", options)) ++openedDuringDownload;
    });
    EXPECT_EQ(pass.run(), 0);
    EXPECT_EQ(openedDuringDownload, 0);
    EXPECT_EQ(pass.entryTargets().size(), 2u);
}

// Which names the pass refuses is pinned with the other users of the rule in
// NameRuleTest.cpp; here what a refusal does to a pass.
TEST(IndexTest, LocalNamesThatLeaveTheFolderAreRefused) {
    // The refused entries are neither measured nor fetched, the pass goes on with the
    // next one, and the status tells that an entry was not installed. A name-less
    // entry with a size is refused too (it was fetched into ".tmp" before).
    PassHarness pass;
    pass.serveIndex({kHeader, kPakUrl, "..\\escaped.pak", "3", kPakUrl, "INDEX.IDX", "3", kPakUrl,
                     "", "3", kReadmeUrl, "readme.txt", "4"});
    pass.downloader.serve(kPakUrl, "PAK");
    pass.downloader.serve(kReadmeUrl, "RDME");
    EXPECT_EQ(pass.run(), 1);
    EXPECT_EQ(pass.entryTargets(), std::vector<std::string>{"readme.txt.tmp"});
    EXPECT_FALSE(test::fileExists((pass.folder.path().parent_path() / "escaped.pak").string()));
    EXPECT_FALSE(test::fileExists((pass.folder.path().parent_path() / "escaped.pak.tmp").string()));
    EXPECT_EQ(pass.files(), (std::map<std::string, std::string>{{"readme.txt", "RDME"}}));
}

TEST(IndexTest, LocalSizeText) {
    test::ScratchFolder folder(true);
    FileSystem& files = systemFileSystem();
    writeFile(folder.at("empty.txt"), "");
    writeFile(folder.at("readme.txt"), bytesOf(812));
    writeFile(folder.at("locked.txt"), bytesOf(812));
    writeFile(folder.at("readonly.txt"), bytesOf(640));
    ASSERT_TRUE(files.setAttributes("readonly.txt", kAttrReadOnly));
    std::filesystem::create_directory(folder.at("Sub"));
    writeFile(folder.at("Sub/inner.txt"), bytesOf(17));
    // Sizes past 2 GiB keep their true value: a sparse file takes no disk space.
    { std::ofstream(folder.at("huge.pak"), std::ios::binary); }
    std::filesystem::resize_file(folder.at("huge.pak"), 3221225472ull);

    FileOpenOptions exclusive;
    exclusive.share = FileShare::None;
    OpenedFile holder = files.open("locked.txt", exclusive);
    ASSERT_TRUE(holder);

    const std::pair<const char*, const char*> cases[] = {
        {"absent.txt", ""},         {"empty.txt", "0"},
        {"readme.txt", "812"},      {"locked.txt", ""},
        {"readonly.txt", "640"},    {"Sub", ""},
        {"Sub\\inner.txt", "17"},   {"", ""},
        {"huge.pak", "3221225472"},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(localSizeText(files, name), expected);
    }
}

// The out-of-date decision is one exact text comparison.
TEST(IndexTest, OutOfDateDecisions) {
    struct Decision {
        const char* name;
        int localBytes;  // -1: absent, -2: held open by another program
        const char* expectedSize;
        bool fetched;
    };
    const Decision decisions[] = {
        {"812 bytes listed as 812", 812, "812", false},
        {"812 bytes listed as 0812", 812, "0812", true},
        {"812 bytes listed as '812 '", 812, "812 ", true},
        {"812 bytes listed as +812", 812, "+812", true},
        {"812 bytes listed as 813", 812, "813", true},
        {"empty file listed as 0", 0, "0", false},
        {"absent file listed as 812", -1, "812", true},
        {"absent file with an empty size", -1, "", false},
        {"file held open elsewhere", -2, "812", true},
    };
    for (const Decision& d : decisions) {
        SCOPED_TRACE(d.name);
        PassHarness pass;
        if (d.localBytes != -1)
            writeFile(pass.folder.at("readme.txt"), bytesOf(d.localBytes < 0 ? 812 : d.localBytes));
        if (d.localBytes == -2) pass.hold("readme.txt");
        pass.serveIndex({kHeader, kReadmeUrl, "readme.txt", d.expectedSize});
        pass.downloader.serve(kReadmeUrl, bytesOf(812, 'n'));
        pass.run();
        EXPECT_EQ(pass.entryTargets().size(), d.fetched ? 1u : 0u);
        EXPECT_FALSE(test::fileExists(pass.folder.at("index.idx")));
    }
}

}  // namespace
}  // namespace qw
