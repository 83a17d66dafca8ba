// What a start does to the mod folder before its pass: one pass at a time, and the
// leftovers of the program's own self-updates removed.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/PassLock.h"
#include "app/SelfUpdateLeftovers.h"
#include "tests/app/PassHarness.h"

namespace qw {
namespace {

using test::PassHarness;
using test::writeFile;
using Files = std::map<std::string, std::string>;

const std::string kUrl = "http://127.0.0.1/files/readme.txt";

// Another pass holds the folder: this one says so, fetches nothing, asks nothing and
// changes nothing. Once that one is done, the next pass runs.
TEST(FolderStartTest, ASecondPassEndsAtOnceWhileTheFirstHoldsTheFolder) {
    PassHarness pass;
    std::filesystem::create_directory(pass.folder.at("LScripts"));
    writeFile(pass.folder.at("readme.txt"), "old");
    writeFile(pass.folder.at("LScripts/loader.lua"), "stale");
    pass.serveIndex({"QUELLWIND_HEADER", kUrl, "readme.txt", "5"});
    pass.downloader.serve(kUrl, "newer");
    PassLock first = lockFolder(systemFileSystem());
    ASSERT_TRUE(first.lock);
    // Without the lock file, which Windows lets no one read while it is held.
    const auto unlocked = [&pass] {
        Files files;
        for (const std::string& name : test::listFiles(pass.folder.path().string())) {
            if (name != kLockFile) files[name] = test::readFile(pass.folder.at(name));
        }
        return files;
    };
    const Files before = unlocked();

    EXPECT_EQ(pass.run(), 2);
    EXPECT_EQ(pass.errors, std::vector<std::string>{"Another Quellwind is updating this folder. "
                                                    "Nothing was changed; start it again when "
                                                    "that one has finished."});
    EXPECT_TRUE(pass.downloader.calls.empty());
    EXPECT_TRUE(pass.prompt.asked.empty());
    EXPECT_EQ(unlocked(), before);

    first.lock.reset();
    pass.errors.clear();
    EXPECT_EQ(pass.run(), 0);
    EXPECT_TRUE(pass.errors.empty());
    EXPECT_EQ(pass.files(), (Files{{"readme.txt", "newer"}}));
}

TEST(FolderStartTest, SelfUpdateLeftoverNames) {
    const std::pair<const char*, bool> names[] = {
        {"Quellwind.exe.1234.bak", true},
        {"Quellwind.exe.1234.bak.bak.bak", true},
        {"Quellwind.exe..bak", true},  // the size could not be measured
        {"QUELLWIND.EXE.7.bak", true},
        {"quellwind.exe.7.bak.bak", true},
        {"Quellwind.exe", false},
        {"Quellwind.exe.tmp", false},
        {"Quellwind.exe.1234", false},
        {"Quellwind.exe.1234.bak.old", false},
        {"Quellwind.exe.1234.bakbak", false},
        {"Quellwind.exe.12a4.bak", false},
        {"Quellwind.exe.1234.BAK", false},
        {"Quellwind.exe1234.bak", false},
        {"Other.exe.1234.bak", false},
        {"readme.txt.640.bak", false},
    };
    for (const auto& [name, leftover] : names)
        EXPECT_EQ(isSelfUpdateLeftover(name, "Quellwind.exe"), leftover) << name;
    EXPECT_FALSE(isSelfUpdateLeftover(".1.bak", ""));
}

// The ones that can be deleted go before anything else happens; a read-only one and
// every other backup stay.
TEST(FolderStartTest, AStartRemovesItsOwnSelfUpdateLeftovers) {
    PassHarness pass;
    std::filesystem::create_directory(pass.folder.at("Data"));
    pass.services.programName = "Quellwind.exe";
    const Files kept = {{"Quellwind.exe.99.bak", "read-only"},
                        {"readme.txt.640.bak", "other"},
                        {"Data/Quellwind.exe.5.bak", "in a subfolder"}};
    for (const auto& [name, bytes] : kept) writeFile(pass.folder.at(name), bytes);
    pass.setReadOnly("Quellwind.exe.99.bak");
    for (const char* name :
         {"Quellwind.exe.1234.bak", "Quellwind.exe.1234.bak.bak", "quellwind.exe..bak"})
        writeFile(pass.folder.at(name), "old program");
    pass.downloader.fail(test::kTestIndexUrl);  // offline: the leftovers go all the same

    EXPECT_EQ(pass.run(), 2);
    Files after = kept;
    after["index.idx"] = "";  // what the failed download left
    EXPECT_EQ(pass.files(), after);
}

}  // namespace
}  // namespace qw
