#include "programs/terminal/Output.h"

#include <unistd.h>

#include <cerrno>

namespace qw::term {

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nobody to tell; retrying a write that takes nothing would spin
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void printError(const std::string& text) { writeAll(STDERR_FILENO, "Quellwind: " + text + "\n"); }

}  // namespace qw::term
