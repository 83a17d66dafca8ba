// The POSIX descriptor helpers over real pipes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/posix/PosixIo.h"

namespace qw {
namespace {

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        closeWriteEnd();
        if (fds[0] >= 0) ::close(fds[0]);
    }
    void closeWriteEnd() {
        if (fds[1] >= 0) ::close(fds[1]);
        fds[1] = -1;
    }
};

TEST(PosixIo, ReadLineTakesOneLineAndNothingAfterIt) {
    const struct {
        const char* input;
        posix::LineRead first;
        const char* line;
        const char* rest;  // what the next read finds
    } cases[] = {
        {"yes\nno\n", posix::LineRead::Line, "yes", "no"},
        {"a\r\n", posix::LineRead::Line, "a\r", ""},
        {"\n", posix::LineRead::Line, "", ""},
        {"cut short", posix::LineRead::Unterminated, "cut short", ""},
        {"", posix::LineRead::Nothing, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        Pipe pipe;
        ASSERT_TRUE(posix::writeAll(pipe.fds[1], std::string(c.input)));
        pipe.closeWriteEnd();
        std::string line = "old";
        EXPECT_EQ(posix::readLine(pipe.fds[0], line), c.first);
        EXPECT_EQ(line, c.line);
        posix::readLine(pipe.fds[0], line);
        EXPECT_EQ(line, c.rest);
    }
}

TEST(PosixIo, WriteAllWritesEveryByteOrTellsTheError) {
    Pipe pipe;
    const std::string big(1 << 20, 'x');  // more than a pipe holds at once
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pipe.fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, n);
    });
    EXPECT_TRUE(posix::writeAll(pipe.fds[1], big));
    pipe.closeWriteEnd();
    reader.join();
    EXPECT_EQ(received.size(), big.size());

    Pipe closed;
    ::close(closed.fds[0]);
    closed.fds[0] = -1;
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    errno = 0;
    EXPECT_FALSE(posix::writeAll(closed.fds[1], std::string("lost")));
    EXPECT_EQ(errno, EPIPE);
    ::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace qw
