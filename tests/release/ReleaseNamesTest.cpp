// The names a release writes. It may write one name twice: a base pack and a patch that
// both hold a file, or a listed file and an archive that holds it too; the later writer in
// list order wins, as one entry after another would end, and every later start and
// release installs. Names the pass derives never collide with what the release names, no
// name is written through what held it, and a release names no more than its switch's
// journal can hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/Encoding.h"
#include "platform/Sha256.h"
#include "tests/app/PassHarness.h"
#include "tests/support/ZipBuilder.h"

namespace qw {
namespace {

using test::PassHarness;

// The release's entries in list order: local name and bytes (an archive's bytes are
// its zip).
using Listed = std::vector<std::pair<std::string, std::string>>;

std::string hexSha256(const std::string& bytes) {
    std::unique_ptr<Sha256> hasher = createSha256();
    hasher->update(bytes.data(), bytes.size());
    const Sha256Digest digest = hasher->finish();
    return toHex(digest.data(), digest.size());
}

std::string urlOf(const std::string& name) { return "http://127.0.0.1/files/" + name; }

void serve(PassHarness& pass, const Listed& release, int number) {
    std::string index = "QUELLWIND_HEADER\n";
    for (const auto& [name, bytes] : release)
        index += urlOf(name) + "\n" + name + "\n" + std::to_string(bytes.size()) + "\n";
    index += "\nQUELLWIND_MANIFEST 1\nrelease " + std::to_string(number) +
             "\nexpires 2099-01-01T00:00:00Z\n";
    for (const auto& [name, bytes] : release)
        index += "sha256 " + hexSha256(bytes) + " " + name + "\n";
    pass.downloader.serve(test::kTestIndexUrl, index);
    for (const auto& [name, bytes] : release) pass.downloader.serve(urlOf(name), bytes);
}

std::string zipOf(const std::vector<std::pair<std::string, std::string>>& items) {
    std::vector<test::ZipItem> zipped;
    for (const auto& [name, bytes] : items) zipped.push_back(test::dosStoredItem(name, bytes));
    return test::buildZip(zipped);
}

// Every file the game reads (no staged or backup name, nothing of the program's own).
std::map<std::string, std::string> gameFiles(const PassHarness& pass) {
    std::map<std::string, std::string> files;
    for (const auto& [name, bytes] : pass.files()) {
        if (name.rfind(".quellwind/", 0) == 0) continue;
        files.emplace(name, bytes);
    }
    return files;
}

TEST(ReleaseNamesTest, TheLaterWriterWinsAtEveryStartAndTheNextReleaseInstalls) {
    struct Case {
        const char* name;
        Listed release;
        std::map<std::string, std::string> after;
    };
    const Case cases[] = {
        {"a base pack and a patch",
         {{"base.zip", zipOf({{"x.txt", "x of base"}, {"b.txt", "b of base"}})},
          {"patch.zip", zipOf({{"x.txt", "x of the patch"}})}},
         {{"x.txt", "x of the patch"}, {"b.txt", "b of base"}}},
        {"a listed file and then an archive",
         {{"x.txt", "x as listed"}, {"pack.zip", zipOf({{"x.txt", "x of the pack"}})}},
         {{"x.txt", "x of the pack"}}},
        {"an archive and then a listed file",
         {{"pack.zip", zipOf({{"x.txt", "x of the pack"}})}, {"x.txt", "x as listed"}},
         {{"x.txt", "x as listed"}}},
        {"three archives",
         {{"a.zip", zipOf({{"x.txt", "x of a"}, {"y.txt", "y of a"}})},
          {"b.zip", zipOf({{"x.txt", "x of b"}, {"y.txt", "y of b"}})},
          {"c.zip", zipOf({{"x.txt", "x of c"}})}},
         {{"x.txt", "x of c"}, {"y.txt", "y of b"}}},
        // Names the pass would derive for another: each keeps its own bytes.
        {"an item named as a listed file's temporary name",
         {{"b.txt", "b as listed"}, {"pack.zip", zipOf({{"b.txt.tmp", "an item"}})}},
         {{"b.txt", "b as listed"}, {"b.txt.tmp", "an item"}}},
        {"the same, the file listed after the archive",
         {{"pack.zip", zipOf({{"b.txt.tmp", "an item"}})}, {"b.txt", "b as listed"}},
         {{"b.txt", "b as listed"}, {"b.txt.tmp", "an item"}}},
        {"an item and its temporary name in one archive",
         {{"pack.zip", zipOf({{"e.txt.tmp", "e's temporary"}, {"e.txt", "e"}})}},
         {{"e.txt", "e"}, {"e.txt.tmp", "e's temporary"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassHarness pass;
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            serve(pass, c.release, 1);
            EXPECT_EQ(pass.run(), 0);
            EXPECT_TRUE(pass.errors.empty()) << pass.errors.front();
            EXPECT_EQ(gameFiles(pass), c.after);
        }
        // A release that changes another file only.
        Listed next = c.release;
        next.emplace_back("n.txt", "new in release 2");
        serve(pass, next, 2);
        EXPECT_EQ(pass.run(), 0);
        EXPECT_TRUE(pass.errors.empty()) << pass.errors.front();
        std::map<std::string, std::string> after = c.after;
        after["n.txt"] = "new in release 2";
        EXPECT_EQ(gameFiles(pass), after);
    }
}

// A name the pass stages or puts aside under is made anew: what holds it (a hard link to
// a file outside the mod folder) loses the name, and the file it names keeps its bytes.
TEST(ReleaseNamesTest, AHardLinkAtAStagedOrBackupNameIsNotWrittenThrough) {
    struct Case {
        const char* name;
        const char* linked;
    };
    const Case cases[] = {{"the staged name", "x.txt.tmp"}, {"the backup name", "x.txt.5.bak"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchFolder outside;
        const std::string secret = outside.at("secret.txt");
        test::writeFile(secret, "the player's own file, elsewhere");
        PassHarness pass;
        test::writeFile("x.txt", "old x");
        std::filesystem::create_hard_link(secret, c.linked);
        serve(pass, {{"x.txt", "x of release 1"}}, 1);
        EXPECT_EQ(pass.run(), 0);
        EXPECT_EQ(test::readFile(secret), "the player's own file, elsewhere");
        EXPECT_EQ(test::readFile("x.txt"), "x of release 1");
    }
}

// Names that differ only in the case of their letters are two files where the file
// system tells them apart (Linux): both are installed in one start. Where it takes them
// as one (Windows), the release is refused before anything changes.
TEST(ReleaseNamesTest, CaseTwinsAreTwoFilesOrTheReleaseIsRefused) {
    struct Case {
        const char* name;
        Listed release;
        std::map<std::string, std::string> apart;
        std::string oneFile;  // the names the refusal gives
    };
    const Case cases[] = {
        {"two listed files",
         {{"X.txt", "upper"}, {"x.txt", "lower"}},
         {{"X.txt", "upper"}, {"x.txt", "lower"}},
         "X.txt and x.txt"},
        {"two items of an archive",
         {{"pack.zip", zipOf({{"Maps/A.map", "upper"}, {"Maps/a.map", "lower"}})}},
         {{"Maps/A.map", "upper"}, {"Maps/a.map", "lower"}},
         "Maps/A.map and Maps/a.map"},
        {"a listed file and an item",
         {{"Y.txt", "listed"}, {"pack.zip", zipOf({{"y.txt", "item"}})}},
         {{"Y.txt", "listed"}, {"y.txt", "item"}},
         "Y.txt and y.txt"},
    };
    const bool oneFile = systemFileSystem().foldsCase();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassHarness pass;
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            pass.errors.clear();
            serve(pass, c.release, 1);
            if (oneFile) {
                EXPECT_EQ(pass.run(), 1);
                EXPECT_EQ(pass.errors,
                          std::vector<std::string>{"Release 1 was not installed: " + c.oneFile +
                                                   " are one file name on this "
                                                   "system. No file was changed."});
                // Staged files may wait for the next start; nothing the game reads changed.
                for (const auto& [name, bytes] : gameFiles(pass))
                    EXPECT_EQ(name.substr(name.size() - 4), ".tmp") << name;
            } else {
                EXPECT_EQ(pass.run(), 0);
                EXPECT_TRUE(pass.errors.empty()) << pass.errors.front();
                EXPECT_EQ(gameFiles(pass), c.apart);
            }
        }
    }
}

TEST(ReleaseNamesTest, AReleaseThatNamesTooManyFilesIsRefusedBeforeAnythingIsFetched) {
    PassHarness pass;
    std::string index = "QUELLWIND_HEADER\n";
    for (int i = 0; i <= 100000; ++i) index += urlOf("f") + "\nf" + std::to_string(i) + ".txt\n1\n";
    index += "\nQUELLWIND_MANIFEST 1\nrelease 3\nexpires 2099-01-01T00:00:00Z\n";
    const std::string hash = hexSha256("x");
    for (int i = 0; i <= 100000; ++i)
        index += "sha256 " + hash + " f" + std::to_string(i) + ".txt\n";
    pass.downloader.serve(test::kTestIndexUrl, index);
    EXPECT_EQ(pass.run(), 1);
    EXPECT_EQ(pass.errors, std::vector<std::string>{
                               "Release 3 was not installed: it names more files than one release "
                               "may have (at most 100000 files and 10 MB of names). No file was "
                               "changed."});
    EXPECT_EQ(pass.downloader.calls.size(), 1u);  // the index alone
}

}  // namespace
}  // namespace qw
