// Quellwind's own files in .quellwind/: the accepted release survives any interruption
// of its write, and nothing garbled there stops a pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "ownfiles/OwnFiles.h"
#include "platform/Files.h"
#include "tests/support/CrashingFiles.h"
#include "tests/support/TestFiles.h"
#include "verify/ReleaseState.h"

namespace qw {
namespace {

using test::Crash;
using test::CrashingFiles;
using test::readFile;
using test::ScratchFolder;
using test::writeFile;

TEST(OwnFilesTest, AcceptedReleaseRoundTrips) {
    ScratchFolder folder(true);
    FileSystem& files = systemFileSystem();
    EXPECT_EQ(loadAcceptedRelease(files), 0u);  // no folder, no file
    ASSERT_TRUE(saveAcceptedRelease(files, 20261217041500ull));
    EXPECT_EQ(loadAcceptedRelease(files), 20261217041500ull);
    ASSERT_TRUE(saveAcceptedRelease(files, 7));
    EXPECT_EQ(loadAcceptedRelease(files), 7u);
    EXPECT_EQ(test::listFiles(folder.path().string()),
              std::vector<std::string>{".quellwind/state"});
}

// A state that is there but does not read as one never reads as a lower floor: it
// reads as unknown, which refuses the update. Only no state at all is release 0.
TEST(OwnFilesTest, AStateThatCannotBeReadIsUnknownNeverZero) {
    const std::optional<std::uint64_t> unknown;
    const std::pair<const char*, std::optional<std::uint64_t>> texts[] = {
        {"QUELLWIND_STATE 1\r\nrelease 42\r\n", 42},
        {"QUELLWIND_STATE 1\nsomething 1\nrelease 42", 42},
        {"QUELLWIND_STATE 1\nrelease 0\n", 0},
        {"QUELLWIND_STATE 1\nrelease 4x2\n", unknown},
        {"QUELLWIND_STATE 1\nrelease 99999999999999999999\n", unknown},
        {"QUELLWIND_STATE 1\nrelease \n", unknown},
        {"QUELLWIND_STATE 2\nrelease 42\n", unknown},
        {"release 42\n", unknown},
        {"", unknown},  // what a power cut left of a write that was never synced
        {"QUELLWIND_STATE 1\nrel", unknown},
        {"QUELLWIND_STATE 1\n", unknown},
        {"QUELLWIND_STATE 1", unknown},
    };
    ScratchFolder folder(true);
    FileSystem& files = systemFileSystem();
    std::filesystem::create_directory(folder.at(".quellwind"));
    for (const auto& [text, expected] : texts) {
        writeFile(folder.at(".quellwind/state"), text);
        EXPECT_EQ(loadAcceptedRelease(files), expected) << text;
    }
    writeFile(folder.at(".quellwind/state"), std::string(5000, '1'));  // beyond any state
    EXPECT_EQ(loadAcceptedRelease(files), unknown);

    // A folder in the file's place is there and unreadable; a file in the folder's
    // place leaves no state at all.
    std::filesystem::remove(folder.at(".quellwind/state"));
    std::filesystem::create_directory(folder.at(".quellwind/state"));
    EXPECT_EQ(loadAcceptedRelease(files), unknown);
    EXPECT_FALSE(saveAcceptedRelease(files, 9));
    std::filesystem::remove_all(folder.at(".quellwind"));
    writeFile(folder.at(".quellwind"), "not a folder");
    EXPECT_EQ(loadAcceptedRelease(files), 0u);
    EXPECT_FALSE(saveAcceptedRelease(files, 9));
}

TEST(OwnFilesTest, AnInterruptedWriteLeavesTheOldStateOrTheNew) {
    // Dies at every step of the write in turn; the step after the last is a clean run.
    for (int crashAt = 1;; ++crashAt) {
        SCOPED_TRACE(crashAt);
        ScratchFolder folder(true);
        ASSERT_TRUE(saveAcceptedRelease(systemFileSystem(), 100));
        CrashingFiles files(crashAt);
        bool crashed = false;
        try {
            saveAcceptedRelease(files, 20261217041500ull);
        } catch (const Crash&) {
            crashed = true;
        }
        const std::uint64_t after = loadAcceptedRelease(systemFileSystem()).value_or(0);
        if (crashed) {
            EXPECT_TRUE(after == 100 || after == 20261217041500ull) << after;
        } else {
            EXPECT_EQ(after, 20261217041500ull);
        }
        // The next write succeeds, over whatever the interrupted one left.
        ASSERT_TRUE(saveAcceptedRelease(systemFileSystem(), 20261217041501ull));
        EXPECT_EQ(loadAcceptedRelease(systemFileSystem()), 20261217041501ull);
        EXPECT_EQ(readFile(folder.at(".quellwind/state")),
                  "QUELLWIND_STATE 1\nrelease 20261217041501\n");
        if (!crashed) {
            EXPECT_GE(crashAt, 6);  // open, write, sync, close, replace and flush were passed
            break;
        }
    }
}

TEST(OwnFilesTest, ReadSmallFileKeepsToItsLimit) {
    ScratchFolder folder(true);
    FileSystem& files = systemFileSystem();
    writeFile(folder.at("ten.txt"), "0123456789");
    EXPECT_EQ(readSmallFile(files, "ten.txt", 10), "0123456789");
    EXPECT_EQ(readSmallFile(files, "ten.txt", 9), std::nullopt);
    EXPECT_EQ(readSmallFile(files, "absent.txt", 10), std::nullopt);
}

}  // namespace
}  // namespace qw
