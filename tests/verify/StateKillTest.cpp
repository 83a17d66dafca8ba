// The state file under real kills: a child process writes increasing releases as fast
// as it can and is killed at many moments; every time, the file that remains reads as
// a complete state, never half of one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/Files.h"
#include "tests/support/TestFiles.h"
#include "verify/ReleaseState.h"

namespace qw {
namespace {

TEST(StateKillTest, AKillDuringTheWriteNeverLeavesHalfAState) {
    test::ScratchFolder folder(true);
    FileSystem& files = systemFileSystem();
    ASSERT_TRUE(saveAcceptedRelease(files, 1));
    std::uint64_t highest = 1;
    for (int round = 0; round < 40; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (std::uint64_t release = highest + 1;; ++release)
                saveAcceptedRelease(systemFileSystem(), release);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300 + round * 137));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        const std::string text = test::readFile(folder.at(".quellwind/state"));
        const std::uint64_t release = loadAcceptedRelease(files).value_or(0);
        EXPECT_EQ(text, "QUELLWIND_STATE 1\nrelease " + std::to_string(release) + "\n");
        EXPECT_GE(release, highest) << "round " << round;
        highest = release;
    }
    EXPECT_GT(highest, 1u) << "the child never got to write";
}

}  // namespace
}  // namespace qw
