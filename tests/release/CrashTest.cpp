// A pass killed at any step of putting files in place, and a power cut after any of
// them: every listed file is whole under its own name, the old version or the new,
// and the next pass brings it up to date.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "install/FilePlacement.h"
#include "tests/app/PassHarness.h"
#include "tests/support/CrashingFiles.h"

namespace qw {
namespace {

using test::bytesOf;
using test::Crash;
using test::CrashingFiles;
using test::PassHarness;
using test::writeFile;

const std::string kUrl = "http://127.0.0.1/files/readme.txt";
const std::string kOld = bytesOf(640, 'o');
const std::string kNew = "NEW-VERSION";

struct CrashCase {
    const char* name;
    std::string localName;  // as the index lists it
    std::string path;       // the same with '/'
    bool present;
    bool readOnly;
    std::map<std::string, std::string> leftovers;
    bool running = false;  // held as Windows holds a running program
};

TEST(CrashTest, AKillAtAnyStepLeavesEveryListedFileWhole) {
    const CrashCase cases[] = {
        {"replacing a file", "readme.txt", "readme.txt", true, false, {}},
        {"a new file", "readme.txt", "readme.txt", false, false, {}},
        {"a leftover writable backup",
         "readme.txt",
         "readme.txt",
         true,
         false,
         {{"readme.txt.640.bak", "LEFT"}}},
        {"a read-only current file", "readme.txt", "readme.txt", true, true, {}},
        {"in a subfolder", "Data\\readme.txt", "Data/readme.txt", true, false, {}},
        {"the running program", "readme.txt", "readme.txt", true, false, {}, true},
    };
    for (const CrashCase& c : cases) {
        for (int crashAt = 1;; ++crashAt) {
            SCOPED_TRACE(std::string(c.name) + ", killed at step " + std::to_string(crashAt));
            CrashingFiles files(crashAt);
            if (c.running) files.holdRunning(c.path);
            PassHarness pass(files);
            std::filesystem::create_directories(pass.folder.at("Data"));
            if (c.present) writeFile(pass.folder.at(c.path), kOld);
            if (c.readOnly) pass.setReadOnly(c.path);
            for (const auto& [name, bytes] : c.leftovers) writeFile(pass.folder.at(name), bytes);
            pass.serveIndex({"QUELLWIND_HEADER", kUrl, c.localName, std::to_string(kNew.size())});
            pass.downloader.serve(kUrl, kNew);

            bool killed = false;
            try {
                pass.run();
            } catch (const Crash&) {
                killed = true;
            }
            const std::string step = files.log().empty() ? "" : files.log().back();
            SCOPED_TRACE("at " + step);
            auto after = pass.files();
            if (after.count(c.path)) {
                EXPECT_TRUE(after[c.path] == kOld || after[c.path] == kNew) << after[c.path];
            } else if (c.running && step == "rename readme.txt.tmp readme.txt") {
                // The one moment a running program's name is free: killed after its
                // move aside, before the new version's move in. Both versions are whole.
                EXPECT_EQ(after["readme.txt.640.bak"], kOld);
                EXPECT_EQ(after["readme.txt.tmp"], kNew);
            } else {
                // Only a file that was not there may be missing.
                EXPECT_FALSE(c.present);
            }
            for (const auto& [name, bytes] : c.leftovers) EXPECT_EQ(after[name], bytes) << name;

            // The next start, not killed, brings it up to date.
            files.arm(0);
            test::TraceRecorder traces;
            EXPECT_EQ(pass.run(), 0) << ::testing::PrintToString(traces.texts());
            after = pass.files();
            EXPECT_EQ(after[c.path], kNew);
            if (!killed) break;
        }
    }
}

// An index that also lists readme.txt's temporary and first backup names as files of
// their own: a kill at any step leaves each listed file whole, and the next start
// brings them all up to date and leaves no temporary file behind.
TEST(CrashTest, NamesLikeAnotherEntrysTemporaryOrBackupNameSurviveAKillAtAnyStep) {
    // The old readme.txt has 640 bytes: its first backup name is readme.txt.640.bak.
    const std::vector<std::string> listed = {"readme.txt.tmp", "readme.txt", "readme.txt.640.bak"};
    const auto fresh = [](const std::string& name) { return "new " + name; };
    for (int crashAt = 1;; ++crashAt) {
        SCOPED_TRACE("killed at step " + std::to_string(crashAt));
        CrashingFiles files(crashAt);
        PassHarness pass(files);
        std::vector<std::string> index = {"QUELLWIND_HEADER"};
        for (const std::string& name : listed) {
            writeFile(pass.folder.at(name), kOld);
            const std::string url = "http://127.0.0.1/files/" + name;
            index.insert(index.end(), {url, name, std::to_string(fresh(name).size())});
            pass.downloader.serve(url, fresh(name));
        }
        pass.serveIndex(index);

        bool killed = false;
        try {
            pass.run();
        } catch (const Crash&) {
            killed = true;
        }
        auto after = pass.files();
        for (const std::string& name : listed)
            EXPECT_TRUE(after[name] == kOld || after[name] == fresh(name)) << name;

        files.arm(0);
        EXPECT_EQ(pass.run(), 0);
        after = pass.files();
        for (const std::string& name : listed) EXPECT_EQ(after[name], fresh(name)) << name;
        for (const auto& [name, bytes] : after) {
            const bool isListed = std::find(listed.begin(), listed.end(), name) != listed.end();
            EXPECT_TRUE(isListed || name.size() < 4 || name.compare(name.size() - 4, 4, ".tmp"))
                << name;
        }
        if (!killed) break;
    }
}

// Each kill between the current version's second name and the replace leaves that
// name; the next start drops it and gives it again. More such kills than there are
// backup names to try still leave the update to the start that is not killed, and
// nothing behind.
TEST(CrashTest, KillsBeforeTheReplaceNeverBlockTheUpdate) {
    using Files = std::map<std::string, std::string>;
    CrashingFiles files;
    PassHarness pass(files);
    writeFile(pass.folder.at("readme.txt"), kOld);
    pass.serveIndex({"QUELLWIND_HEADER", kUrl, "readme.txt", std::to_string(kNew.size())});
    pass.downloader.serve(kUrl, kNew);
    for (int start = 1; start <= kAttemptLimit; ++start) {
        SCOPED_TRACE("killed start " + std::to_string(start));
        files.armBefore("replace ");
        EXPECT_THROW(pass.run(), Crash);
        Files after = pass.files();
        after.erase("index.idx");  // the next start fetches it again
        EXPECT_EQ(
            after,
            (Files{{"readme.txt", kOld}, {"readme.txt.640.bak", kOld}, {"readme.txt.tmp", kNew}}));
    }
    files.arm(0);
    EXPECT_EQ(pass.run(), 0);
    EXPECT_EQ(pass.files(), (Files{{"readme.txt", kNew}}));
}

// What reaches the disk in which order, for a power cut: the new version's bytes
// before its name, the name before the old version goes. A running program cannot be
// replaced or deleted on Windows, only renamed: it goes aside, the new version takes
// its name right after, and the old one stays aside (a later start removes it) rather
// than being given a second name it would keep.
TEST(CrashTest, TheNewVersionIsOnTheDiskBeforeTheOldOneGoes) {
    using Files = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        bool running;
        std::vector<std::string> steps;
        Files after;
    };
    const Case cases[] = {
        {"a file",
         false,
         {"sync readme.txt.tmp", "link readme.txt readme.txt.640.bak",
          "replace readme.txt.tmp readme.txt", "flush ", "remove readme.txt.640.bak"},
         {{"readme.txt", kNew}}},
        {"the running program",
         true,
         {"sync readme.txt.tmp", "rename readme.txt readme.txt.640.bak",
          "rename readme.txt.tmp readme.txt", "flush ", "remove readme.txt.640.bak"},
         {{"readme.txt", kNew}, {"readme.txt.640.bak", kOld}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CrashingFiles files;
        if (c.running) files.holdRunning("readme.txt");
        PassHarness pass(files);
        writeFile(pass.folder.at("readme.txt"), kOld);
        pass.serveIndex({"QUELLWIND_HEADER", kUrl, "readme.txt", std::to_string(kNew.size())});
        pass.downloader.serve(kUrl, kNew);
        EXPECT_EQ(pass.run(), 0);
        std::vector<std::string> steps;
        for (const std::string& step : files.log()) {
            for (const char* kind :
                 {"sync ", "link ", "replace ", "rename readme", "flush ", "remove readme"}) {
                if (step.rfind(kind, 0) == 0) steps.push_back(step);
            }
        }
        EXPECT_EQ(steps, c.steps) << ::testing::PrintToString(files.log());
        EXPECT_EQ(pass.files(), c.after);
    }
}

}  // namespace
}  // namespace qw
