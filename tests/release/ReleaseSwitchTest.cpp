// A release with a manifest installs as a unit: every out-of-date file is staged and
// checked first, then all switch in together under a journal. A failure anywhere, or a
// kill at any step (of the pass or of the start that recovers it), leaves one whole
// release: the old one or the new one.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "base/Encoding.h"
#include "base/FileError.h"
#include "platform/Sha256.h"
#include "release/ReleaseJournal.h"
#include "release/ReleaseSpace.h"
#include "tests/app/PassHarness.h"
#include "tests/support/CrashingFiles.h"
#include "tests/support/ZipBuilder.h"
#include "verify/MinisignSigner.h"
#include "verify/ReleaseState.h"

namespace qw {
namespace {

using test::Crash;
using test::CrashingFiles;
using test::PassHarness;
using test::writeFile;

using Files = std::map<std::string, std::string>;

// Release 1 as the player has it, release 2 as published: two changed files (one in a
// folder), one unchanged, one new in a new folder.
const Files kOld = {{"a.txt", "a of release 1"},
                    {"Data/c.pak", "c of release 1, a pack"},
                    {"d.txt", "d, the same in both"}};
const Files kNew = {{"a.txt", "a of release 2!"},
                    {"Data/c.pak", "c of release 2, a longer pack"},
                    {"d.txt", "d, the same in both"},
                    {"New/e.txt", "e, new in release 2"}};

std::string urlOf(const std::string& path) { return "http://127.0.0.1/files/" + path; }

std::string listedName(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string hexSha256(const std::string& bytes) {
    std::unique_ptr<Sha256> hasher = createSha256();
    hasher->update(bytes.data(), bytes.size());
    const Sha256Digest digest = hasher->finish();
    return toHex(digest.data(), digest.size());
}

std::string indexOf(const Files& release, const std::string& number) {
    std::string index = "QUELLWIND_HEADER\n";
    for (const auto& [path, bytes] : release)
        index += urlOf(path) + "\n" + listedName(path) + "\n" + std::to_string(bytes.size()) + "\n";
    index += "\nQUELLWIND_MANIFEST 1\nrelease " + number + "\nexpires 2099-01-01T00:00:00Z\n";
    for (const auto& [path, bytes] : release)
        index += "sha256 " + hexSha256(bytes) + " " + listedName(path) + "\n";
    return index;
}

void putInPlace(PassHarness& pass, const Files& release) {
    for (const auto& [path, bytes] : release) {
        std::filesystem::create_directories(
            std::filesystem::path(pass.folder.at(path)).parent_path());
        writeFile(pass.folder.at(path), bytes);
    }
}

// Serves release 2 and its files.
void serveNew(PassHarness& pass) {
    pass.downloader.serve(test::kTestIndexUrl, indexOf(kNew, "2"));
    for (const auto& [path, bytes] : kNew) pass.downloader.serve(urlOf(path), bytes);
}

// "1" or "2" when the files of the two releases are exactly those of one of them,
// else what differs.
std::string releaseIn(const Files& after) {
    std::set<std::string> names;
    for (const auto& one : kOld) names.insert(one.first);
    for (const auto& one : kNew) names.insert(one.first);
    const auto matches = [&](const Files& release) {
        for (const std::string& name : names) {
            const auto want = release.find(name);
            const auto have = after.find(name);
            if ((want == release.end()) != (have == after.end())) return false;
            if (want != release.end() && want->second != have->second) return false;
        }
        return true;
    };
    if (matches(kOld)) return "1";
    if (matches(kNew)) return "2";
    std::string mix = "a mix:";
    for (const std::string& name : names) {
        const auto have = after.find(name);
        mix += " " + name + "=" + (have == after.end() ? "(missing)" : have->second);
    }
    return mix;
}

std::vector<std::string> fileUrls(const PassHarness& pass) {
    std::vector<std::string> out;
    for (const auto& call : pass.downloader.calls)
        if (call.first != test::kTestIndexUrl) out.push_back(call.first);
    return out;
}

// A start that cannot reach the server.
int runOffline(PassHarness& pass) {
    pass.downloader.fail(test::kTestIndexUrl);
    return pass.run();
}

TEST(ReleaseSwitchTest, AReleaseSwitchesInWholeAndLeavesNoStagedFileOrJournal) {
    PassHarness pass;
    putInPlace(pass, kOld);
    serveNew(pass);
    std::vector<std::string> told;
    pass.services.showStatus = [&told](const std::string& text) { told.push_back(text); };
    EXPECT_EQ(pass.run(), 0);
    EXPECT_TRUE(pass.errors.empty()) << pass.errors.front();
    const Files after = pass.files();
    EXPECT_EQ(releaseIn(after), "2");
    for (const auto& [name, bytes] : after) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        EXPECT_EQ(name.find(".bak"), std::string::npos) << name;
    }
    EXPECT_EQ(after.count(kJournalFile), 0u);
    EXPECT_EQ(told,
              (std::vector<std::string>{"Installing release 2: 3 files", "Release 2 installed"}));
}

// A file that the game holds: it cannot be replaced, renamed or given a second name.
class HeldFile : public test::ForwardingFileSystem {
  public:
    explicit HeldFile(std::string path) : path_(std::move(path)) {}
    void rename(const std::string& from, const std::string& to) override {
        refuse(from);
        ForwardingFileSystem::rename(from, to);
    }
    void replace(const std::string& from, const std::string& to) override {
        refuse(to);
        ForwardingFileSystem::replace(from, to);
    }
    void link(const std::string& from, const std::string& to) override {
        refuse(from);
        ForwardingFileSystem::link(from, to);
    }
    void remove(const std::string& path) override {
        refuse(path);
        ForwardingFileSystem::remove(path);
    }
    bool held = true;

  private:
    void refuse(const std::string& path) {
        if (held && path == path_) throw FileError(32, "in use", path);
    }
    std::string path_;
};

struct FailureCase {
    const char* name;
    std::function<void(PassHarness&)> breakIt;
    const char* why;  // the reason told, after "Release 2 was not installed: "
    std::vector<std::string> fetchedAgain;  // on the next start, with everything served
};

TEST(ReleaseSwitchTest, AFailedFileKeepsTheOldReleaseWholeAndTheNextStartFetchesOnlyWhatIsMissing) {
    const std::string pak = urlOf("Data/c.pak");
    const FailureCase cases[] = {
        {"404",
         [&](PassHarness& pass) { pass.downloader.fail(pak); },
         "Data\\c.pak could not be downloaded",
         {pak}},
        {"Cancel",
         [&](PassHarness& pass) { pass.downloader.cancel(pak); },
         "Data\\c.pak could not be downloaded",
         {pak}},
        {"hash",
         [&](PassHarness& pass) {
             pass.downloader.serve(pak, std::string(kNew.at("Data/c.pak").size(), 'x'));
         },
         "Data\\c.pak does not match the update's checksum",
         {pak}},
        {"the last file",
         [&](PassHarness& pass) { pass.downloader.fail(urlOf("a.txt")); },
         "a.txt could not be downloaded",
         {urlOf("a.txt")}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        PassHarness pass;
        putInPlace(pass, kOld);
        serveNew(pass);
        c.breakIt(pass);
        EXPECT_EQ(pass.run(), 1);
        EXPECT_EQ(releaseIn(pass.files()), "1");
        ASSERT_FALSE(pass.errors.empty());
        EXPECT_EQ(pass.errors.back(),
                  std::string("Release 2 was not installed: ") + c.why + ". No file was changed.");
        EXPECT_EQ(pass.files().count(kJournalFile), 0u);

        // The staged files wait, checked again by their hash: only the rest comes.
        pass.errors.clear();
        pass.downloader.calls.clear();
        serveNew(pass);
        EXPECT_EQ(pass.run(), 0);
        EXPECT_TRUE(pass.errors.empty());
        EXPECT_EQ(releaseIn(pass.files()), "2");
        EXPECT_EQ(fileUrls(pass), c.fetchedAgain);
    }
}

TEST(ReleaseSwitchTest, AFileInUseTakesTheSwitchBackAndNamesTheFile) {
    HeldFile files("Data\\c.pak");
    PassHarness pass(files);
    putInPlace(pass, kOld);
    serveNew(pass);
    EXPECT_EQ(pass.run(), 1);
    EXPECT_EQ(releaseIn(pass.files()), "1");
    ASSERT_EQ(pass.errors.size(), 1u);
    EXPECT_EQ(
        pass.errors.front(),
        "Release 2 was not installed: Data\\c.pak could not be replaced, perhaps the game has "
        "it open. Close the game and start Quellwind again. No file was changed.");
    EXPECT_EQ(pass.files().count(kJournalFile), 0u);

    // The game closed: the next start switches what it kept, fetching nothing again.
    files.held = false;
    pass.errors.clear();
    pass.downloader.calls.clear();
    EXPECT_EQ(pass.run(), 0);
    EXPECT_EQ(releaseIn(pass.files()), "2");
    EXPECT_TRUE(fileUrls(pass).empty());
}

// Runs the pass, killed at its `crashAt`-th step. Whether it died.
bool killedRun(CrashingFiles& files, PassHarness& pass, int crashAt) {
    files.arm(crashAt);
    try {
        pass.run();
    } catch (const Crash&) {
        return true;
    }
    return false;
}

// Kills the pass that switches release 1 to 2 at its `crashAt`-th step. Whether it died.
bool killedSwitch(CrashingFiles& files, PassHarness& pass, int crashAt) {
    putInPlace(pass, kOld);
    serveNew(pass);
    return killedRun(files, pass, crashAt);
}

TEST(ReleaseSwitchTest, AKillAtAnyStepLeavesOneWholeReleaseOnlineOrNot) {
    // What the starts without the server found: kills before the journal leave release
    // 1, kills after it are finished to release 2.
    std::set<std::string> offlineReleases;
    for (int crashAt = 1;; ++crashAt) {
        SCOPED_TRACE("killed at step " + std::to_string(crashAt));
        CrashingFiles files;
        PassHarness pass(files);
        const bool killed = killedSwitch(files, pass, crashAt);
        SCOPED_TRACE("at " + (files.log().empty() ? std::string() : files.log().back()));
        if (!killed) {
            EXPECT_EQ(releaseIn(pass.files()), "2");
        }

        // A start without the server finishes the switch or takes it back.
        files.arm(0);
        runOffline(pass);
        const std::string offline = releaseIn(pass.files());
        EXPECT_TRUE(offline == "1" || offline == "2") << offline;
        EXPECT_EQ(pass.files().count(kJournalFile), 0u);
        if (killed) offlineReleases.insert(offline);

        // One with it gives release 2.
        serveNew(pass);
        EXPECT_EQ(pass.run(), 0);
        EXPECT_EQ(releaseIn(pass.files()), "2");
        if (!killed) break;
    }
    EXPECT_EQ(offlineReleases, (std::set<std::string>{"1", "2"}));
}

// The running program ships in the release (a.txt here, held as Windows holds a
// running program: it moves aside, but nothing replaces or deletes it). Its step moves
// it aside and the new version in; a kill between the two is finished by the next start.
TEST(ReleaseSwitchTest, TheRunningProgramIsOneStepOfTheSwitchThroughAKillAtAnyStep) {
    for (int crashAt = 1;; ++crashAt) {
        SCOPED_TRACE("killed at step " + std::to_string(crashAt));
        CrashingFiles files;
        files.holdRunning("a.txt");
        PassHarness pass(files);
        const bool killed = killedSwitch(files, pass, crashAt);
        SCOPED_TRACE("at " + (files.log().empty() ? std::string() : files.log().back()));
        files.arm(0);
        runOffline(pass);
        const std::string offline = releaseIn(pass.files());
        EXPECT_TRUE(offline == "1" || offline == "2") << offline;
        serveNew(pass);
        EXPECT_EQ(pass.run(), 0);
        EXPECT_EQ(releaseIn(pass.files()), "2");
        if (!killed) break;
    }
}

TEST(ReleaseSwitchTest, ARecoveryKilledAtAnyStepIsRecoveredByTheNextStart) {
    int recoveries = 0;
    for (int crashAt = 1;; ++crashAt) {
        bool journalLeft = false;
        bool killed = false;
        {
            CrashingFiles files;
            PassHarness pass(files);
            killed = killedSwitch(files, pass, crashAt);
            journalLeft = pass.files().count(kJournalFile) > 0;
        }
        if (!killed) break;
        if (!journalLeft) continue;
        for (int recoveryCrash = 1;; ++recoveryCrash) {
            SCOPED_TRACE("killed at step " + std::to_string(crashAt) + ", its recovery at step " +
                         std::to_string(recoveryCrash));
            CrashingFiles files;
            PassHarness pass(files);
            ASSERT_TRUE(killedSwitch(files, pass, crashAt));
            files.arm(recoveryCrash);
            bool recoveryKilled = false;
            try {
                runOffline(pass);
            } catch (const Crash&) {
                recoveryKilled = true;
            }
            files.arm(0);
            runOffline(pass);
            const std::string offline = releaseIn(pass.files());
            EXPECT_TRUE(offline == "1" || offline == "2") << offline;
            EXPECT_EQ(pass.files().count(kJournalFile), 0u);
            serveNew(pass);
            EXPECT_EQ(pass.run(), 0);
            EXPECT_EQ(releaseIn(pass.files()), "2");
            ++recoveries;
            if (!recoveryKilled) break;
        }
    }
    EXPECT_GT(recoveries, 0);
}

TEST(ReleaseSwitchTest, WithoutAManifestAFailedFileLeavesTheOthersInstalledAsBefore) {
    PassHarness pass;
    putInPlace(pass, kOld);
    std::string index = "QUELLWIND_HEADER\n";
    for (const auto& [path, bytes] : kNew)
        index += urlOf(path) + "\n" + listedName(path) + "\n" + std::to_string(bytes.size()) + "\n";
    pass.downloader.serve(test::kTestIndexUrl, index);
    for (const auto& [path, bytes] : kNew) pass.downloader.serve(urlOf(path), bytes);
    pass.downloader.fail(urlOf("Data/c.pak"));
    EXPECT_EQ(pass.run(), 1);
    Files after = pass.files();
    EXPECT_EQ(after["a.txt"], kNew.at("a.txt"));
    EXPECT_EQ(after["Data/c.pak"], kOld.at("Data/c.pak"));
    EXPECT_EQ(after["New/e.txt"], kNew.at("New/e.txt"));
    EXPECT_TRUE(pass.errors.empty());
}

// A file system with `free` bytes left, as the system tells it.
class LimitedSpace : public test::ForwardingFileSystem {
  public:
    explicit LimitedSpace(std::uint64_t free) : free_(free) {}
    std::optional<std::uint64_t> freeSpace(const std::string&) override { return free_; }
    std::uint64_t free_;
};

std::uint64_t sizeOf(const Files& release, const std::vector<std::string>& names) {
    std::uint64_t total = 0;
    for (const std::string& name : names) total += release.at(name).size();
    return total;
}

TEST(ReleaseSwitchTest, TooLittleSpaceIsRefusedBeforeAnyFileIsFetched) {
    // The three out-of-date files of release 2 need their listed sizes: the old
    // versions stay until the switch is done.
    const std::uint64_t needed = sizeOf(kNew, {"a.txt", "Data/c.pak", "New/e.txt"});
    LimitedSpace files(needed - 1);
    PassHarness pass(files);
    putInPlace(pass, kOld);
    serveNew(pass);
    EXPECT_EQ(pass.run(), 1);
    EXPECT_TRUE(fileUrls(pass).empty());
    EXPECT_EQ(releaseIn(pass.files()), "1");
    EXPECT_EQ(pass.errors, std::vector<std::string>{"Release 2 was not installed: it needs 0.1 MB "
                                                    "on the disk and 0.0 MB are free. No file "
                                                    "was changed."});

    // Exactly enough space: it installs.
    files.free_ = needed;
    pass.errors.clear();
    EXPECT_EQ(pass.run(), 0);
    EXPECT_EQ(releaseIn(pass.files()), "2");
}

// An archive's directory tells what it unpacks once it is here: a small download of
// a large item is refused before the switch, nothing changed, and the staged files wait.
TEST(ReleaseSwitchTest, WhatAnArchiveUnpacksMustFitBeforeTheSwitch) {
    const std::string zip =
        test::buildZip({test::zipItem("maps/big.map", std::string(1536 * 1024, 'z'))});
    Files withArchive = kNew;
    withArchive["maps.zip"] = zip;
    const std::uint64_t listed =
        sizeOf(withArchive, {"a.txt", "Data/c.pak", "New/e.txt", "maps.zip"});
    LimitedSpace files(listed + 1000);
    PassHarness pass(files);
    putInPlace(pass, kOld);
    pass.downloader.serve(test::kTestIndexUrl, indexOf(withArchive, "2"));
    for (const auto& [path, bytes] : withArchive) pass.downloader.serve(urlOf(path), bytes);
    EXPECT_EQ(pass.run(), 1);
    EXPECT_EQ(releaseIn(pass.files()), "1");
    EXPECT_EQ(pass.files().count("maps/big.map"), 0u);
    EXPECT_EQ(pass.errors, std::vector<std::string>{"Release 2 was not installed: it needs 1.5 MB "
                                                    "on the disk and 0.0 MB are free. No file "
                                                    "was changed."});

    files.free_ = 64 << 20;
    pass.errors.clear();
    pass.downloader.calls.clear();
    EXPECT_EQ(pass.run(), 0);
    EXPECT_EQ(releaseIn(pass.files()), "2");
    EXPECT_EQ(pass.files()["maps/big.map"].size(), 1536u * 1024);
    EXPECT_TRUE(fileUrls(pass).empty());
}

TEST(ReleaseSwitchTest, FilesStagedByAnEarlierStartNeedNoSpaceAgain) {
    LimitedSpace files(1 << 20);
    PassHarness pass(files);
    putInPlace(pass, kOld);
    serveNew(pass);
    pass.downloader.fail(urlOf("Data/c.pak"));
    EXPECT_EQ(pass.run(), 1);

    files.free_ = kNew.at("Data/c.pak").size();
    pass.errors.clear();
    serveNew(pass);
    EXPECT_EQ(pass.run(), 0) << ::testing::PrintToString(pass.errors);
    EXPECT_EQ(releaseIn(pass.files()), "2");
}

TEST(ReleaseSwitchTest, MegabytesAreShownWithOneDecimalRoundedTowardsTheRefusal) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    const struct {
        std::uint64_t bytes;
        bool up;
        const char* text;
    } cases[] = {
        {0, true, "0.0"},
        {1, true, "0.1"},
        {1, false, "0.0"},
        {kMiB * 24 / 10, true, "2.4"},
        {2 * kMiB - 1, false, "1.9"},
        {2 * kMiB - 1, true, "2.0"},
        {2 * kMiB, true, "2.0"},
        {1536 * kMiB, false, "1536.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(megabytesText(c.bytes, c.up), c.text) << c.bytes;
}

// Signed: the release becomes the accepted one as the switch's last step, and only then.
TEST(ReleaseSwitchTest, TheAcceptedReleaseChangesWithTheFilesAlone) {
    const MinisignSecretKey key = generateSecretKey();
    PassHarness pass;
    pass.services.publicKey = publicKeyLine(publicKeyOf(key));
    const auto serveSigned = [&](const Files& release, const std::string& number) {
        const std::string index = indexOf(release, number);
        pass.downloader.serve(test::kTestIndexUrl, index);
        pass.downloader.serve(std::string(test::kTestIndexUrl) + ".minisig",
                              signMessage(key, index, SignatureAlgorithm::Prehashed, "t"));
        for (const auto& [path, bytes] : release) pass.downloader.serve(urlOf(path), bytes);
    };
    serveSigned(kOld, "1");
    EXPECT_EQ(pass.run(), 0);
    EXPECT_EQ(releaseIn(pass.files()), "1");
    EXPECT_EQ(loadAcceptedRelease(systemFileSystem()), 1u);

    serveSigned(kNew, "2");
    pass.downloader.fail(urlOf("a.txt"));
    EXPECT_EQ(pass.run(), 1);
    EXPECT_EQ(releaseIn(pass.files()), "1");
    EXPECT_EQ(loadAcceptedRelease(systemFileSystem()), 1u);
    EXPECT_EQ(pass.errors, std::vector<std::string>{"Release 2 was not installed: a.txt could not "
                                                    "be downloaded. The files are still release "
                                                    "1."});

    serveSigned(kNew, "2");
    EXPECT_EQ(pass.run(), 0);
    EXPECT_EQ(releaseIn(pass.files()), "2");
    EXPECT_EQ(loadAcceptedRelease(systemFileSystem()), 2u);
}

// Release 2 with an archive whose items change the old maps and add one.
const Files kOldMaps = {{"maps/dm1.map", "MAP 1"}};
const std::string kMapsZip = test::buildZip({test::dosStoredItem("maps/dm1.map", "MAP 2"),
                                             test::dosStoredItem("maps/dm2.map", "MAP 2 TOO")});

void serveWithMaps(PassHarness& pass, Files release = kNew) {
    release["maps.zip"] = kMapsZip;
    pass.downloader.serve(test::kTestIndexUrl, indexOf(release, "2"));
    for (const auto& [path, bytes] : release) pass.downloader.serve(urlOf(path), bytes);
}

// "old", "new", or what the maps are.
std::string mapsIn(const Files& after) {
    const auto at = [&after](const char* name) {
        const auto one = after.find(name);
        return one == after.end() ? std::string("(missing)") : one->second;
    };
    if (at("maps/dm1.map") == "MAP 1" && at("maps/dm2.map") == "(missing)") return "old";
    if (at("maps/dm1.map") == "MAP 2" && at("maps/dm2.map") == "MAP 2 TOO") return "new";
    return "dm1=" + at("maps/dm1.map") + " dm2=" + at("maps/dm2.map");
}

// An archive's items are staged with the files and switch in as steps of their own: a
// kill at any step leaves the old release with the old maps, or the new with the new.
TEST(ReleaseSwitchTest, AnArchivesItemsAreStepsOfTheSwitchThroughAKillAtAnyStep) {
    std::set<std::string> offlineReleases;
    for (int crashAt = 1;; ++crashAt) {
        SCOPED_TRACE("killed at step " + std::to_string(crashAt));
        CrashingFiles files;
        PassHarness pass(files);
        putInPlace(pass, kOld);
        putInPlace(pass, kOldMaps);
        serveWithMaps(pass);
        const bool killed = killedRun(files, pass, crashAt);
        files.arm(0);
        runOffline(pass);
        Files after = pass.files();
        const std::string offline = releaseIn(after) + " " + mapsIn(after);
        EXPECT_TRUE(offline == "1 old" || offline == "2 new") << offline;
        offlineReleases.insert(offline);

        serveWithMaps(pass);
        EXPECT_EQ(pass.run(), 0);
        after = pass.files();
        EXPECT_EQ(releaseIn(after) + " " + mapsIn(after), "2 new");
        if (!killed) break;
    }
    EXPECT_EQ(offlineReleases, (std::set<std::string>{"1 old", "2 new"}));
}

TEST(ReleaseSwitchTest, AnItemTheGameHoldsTakesTheWholeSwitchBack) {
    HeldFile files("maps/dm1.map");
    PassHarness pass(files);
    putInPlace(pass, kOld);
    putInPlace(pass, kOldMaps);
    serveWithMaps(pass);
    EXPECT_EQ(pass.run(), 1);
    Files after = pass.files();
    EXPECT_EQ(releaseIn(after) + " " + mapsIn(after), "1 old");
    EXPECT_EQ(pass.errors, std::vector<std::string>{
                               "Release 2 was not installed: maps/dm1.map could not be replaced, "
                               "perhaps the game has it open. Close the game and start Quellwind "
                               "again. No file was changed."});

    files.held = false;
    pass.errors.clear();
    serveWithMaps(pass);
    EXPECT_EQ(pass.run(), 0);
    after = pass.files();
    EXPECT_EQ(releaseIn(after) + " " + mapsIn(after), "2 new");
}

// Every start unpacks the archive again (from the cache's copy where there is one):
// items that are already the player's files need no switch.
TEST(ReleaseSwitchTest, AnArchiveWhoseItemsAreInPlaceSwitchesNothing) {
    PassHarness pass;
    putInPlace(pass, kOld);
    serveWithMaps(pass);
    ASSERT_EQ(pass.run(), 0);
    std::vector<std::string> told;
    pass.services.showStatus = [&told](const std::string& text) { told.push_back(text); };
    serveWithMaps(pass);
    EXPECT_EQ(pass.run(), 0);
    const Files after = pass.files();
    EXPECT_EQ(releaseIn(after) + " " + mapsIn(after), "2 new");
    EXPECT_TRUE(told.empty()) << told.front();
    for (const auto& [name, bytes] : after) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// Entry by entry, an item over a file listed after its archive was fetched again when
// that file's turn came: the listed file is what stays.
TEST(ReleaseSwitchTest, AFileListedAfterAnArchiveStaysAsListedOverTheArchivesItem) {
    Files release = kNew;
    release["z.txt"] = "z as listed";
    PassHarness pass;
    putInPlace(pass, kOld);
    putInPlace(pass, {{"z.txt", "z as listed"}});
    release["maps.zip"] = test::buildZip({test::dosStoredItem("z.txt", "z of the archive")});
    pass.downloader.serve(test::kTestIndexUrl, indexOf(release, "2"));
    for (const auto& [path, bytes] : release) pass.downloader.serve(urlOf(path), bytes);
    EXPECT_EQ(pass.run(), 0);
    const Files after = pass.files();
    EXPECT_EQ(releaseIn(after), "2");
    EXPECT_EQ(after.at("z.txt"), "z as listed");
    EXPECT_EQ(after.count("z.txt.tmp"), 0u);
}

}  // namespace
}  // namespace qw
