// The POSIX whole write over real pipes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/posix/PosixIo.h"
#include "tests/support/Pipe.h"

namespace qw {
namespace {

using test::Pipe;

TEST(PosixIo, WriteAllWritesEveryByteOrTellsTheError) {
    Pipe pipe;
    const std::string big(1 << 20, 'x');  // more than a pipe holds at once
    std::string received;
    // Drains the pipe during the write, which would otherwise block for good once the pipe is
    // full.
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pipe.fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, n);
    });
    EXPECT_TRUE(posix::writeAll(pipe.fds[1], big));
    // The reader sees end of file only once the write end is closed; joining first would wait
    // forever.
    pipe.closeWriteEnd();
    reader.join();
    EXPECT_EQ(received.size(), big.size());

    Pipe closed;
    ::close(closed.fds[0]);
    closed.fds[0] = -1;
    // By default SIGPIPE would end the test program at a write without a reader; ignored, the
    // write fails with EPIPE instead.
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    errno = 0;
    EXPECT_FALSE(posix::writeAll(closed.fds[1], std::string("lost")));
    EXPECT_EQ(errno, EPIPE);
    ::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace qw
