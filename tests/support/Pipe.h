#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

namespace qw::test {

// A POSIX pipe whose ends close with it; the write end may be closed earlier, to
// make the reader see the end of its input.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        closeWriteEnd();
        if (fds[0] >= 0) ::close(fds[0]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void closeWriteEnd() {
        if (fds[1] >= 0) ::close(fds[1]);
        fds[1] = -1;
    }
};

}  // namespace qw::test
