/*
 * Collects bytes into the caller's string until a newline, the end or a failure stops it.
 */
#include "programs/terminal/LineInput.h"

#include <unistd.h>

#include <cerrno>

namespace qw::term {

LineRead readLine(int fd, std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return any ? LineRead::Unterminated : LineRead::Nothing;
        // The bytes "no" and then the end give Unterminated, with "no" kept.
        any = true;
        if (c == '\n') return LineRead::Line;
        line += c;
    }
}

}  // namespace qw::term
